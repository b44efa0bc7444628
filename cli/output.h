// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/types.h"

// Results go to stdout, everything else (progress, warnings, errors, traffic) to stderr, so a
// script can take stdout as it stands.
class Output {
  public:
    // outFd: the descriptor behind out when there is one, to notice a reader that went away
    // while nothing is written.
    Output(std::ostream& out, std::ostream& err, int outFd = -1)
        : out_(out), err_(err), outFd_(outFd) {}

    bool json = false;     // --json: results as JSON
    bool verbose = false;  // -v: traffic on stderr

    // One line of results.
    void result(const QString& line);
    // A JSON document on stdout: indented, or on one line (JSON Lines of watch).
    void resultJson(const QJsonValue& value, bool oneLine = false);
    // "tm60e-cli: text" on stderr.
    void message(const QString& text);
    // Part of a line on stderr, no newline (countdowns); flushed.
    void progress(const QString& text);
    // -v: "HH:mm:ss.zzz TX 01 03 ..." when verbose; wallMs is the time of the event in ms
    // since the epoch.
    void traffic(bool tx, const ByteArray& frame, std::int64_t wallMs);

    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

    // A result could not be written (full disk, closed pipe): what follows is lost, so long
    // commands end; the program then exits with kExitOutput.
    bool failed() const { return failed_; }
    // Why, as the system says it ("No space left on device").
    QString failure() const { return failure_; }
    // failed(), or the reader of a pipe on stdout is gone though nothing was written yet.
    bool closed();
    // The failure is a pipe whose reader went away (watch | head): the end the reader asked
    // for, not a fault worth a message.
    bool readerGone() const { return failed_ && failedErrno_ == EPIPE; }

  private:
    void checkWritten();

    std::ostream& out_;
    std::ostream& err_;
    int outFd_ = -1;
    bool failed_ = false;
    int failedErrno_ = 0;
    QString failure_;
};

// A log that rows are appended to whole: what is put between two flushes goes to the file in
// one write, and a write that fails part-way (a full disk) is cut off again, so the file never
// ends in half a row for the next run to continue.
class AppendFileBuf final : public std::streambuf {
  public:
    AppendFileBuf() = default;
    AppendFileBuf(const AppendFileBuf&) = delete;
    AppendFileBuf& operator=(const AppendFileBuf&) = delete;
    ~AppendFileBuf() override;

    // Opens (creates) path for appending; false with errno set when it cannot.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    int fd_ = -1;
    std::string pending_;
};

class QDateTime;

// How a row of a log gives its time.
enum class TimeStyle {
    Local,  // 2026-12-31 09:15:02.123: what spreadsheets read as a date and time
    Iso,    // 2026-12-31T09:15:02.123+01:00
    Epoch,  // 1798704902.123: seconds since 1970 (UTC)
};
QString formatTime(TimeStyle style, const QDateTime& t);
// Columns on a terminal: how many cells text takes (CJK characters two, combining marks none),
// and text padded with spaces to at least width cells.
int displayWidth(const QString& text);
QString padded(const QString& text, int width);

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text);

class QLocale;

// How CSV is written for the program that opens it. The plain form (commas, decimal points)
// is what every program reads the same way; --csv-for excel gives what Excel opens by a double
// click: a UTF-8 byte-order mark (else it takes the file for the ANSI code page and breaks °C),
// and where the locale writes a decimal comma, ';' between fields and decimal commas, as Excel
// there expects.
struct CsvStyle {
    QChar separator = QLatin1Char(',');
    QChar decimal = QLatin1Char('.');
    bool byteOrderMark = false;

    // Quoted when it holds the separator, a quote or a line break.
    QString field(const QString& text) const;
    // A number written with a point ("23.4", "-1.5"), with this style's decimal mark.
    QString number(const QString& text) const;
    // A time stamp: the local form and epoch seconds with this style's decimal mark.
    QString time(TimeStyle style, const QDateTime& t) const;
    // Fields already made with field() or number(), as one row.
    QString row(const QStringList& fields) const;
};
// --csv-for: "" (the plain form) or "excel", for the locale's decimal mark; nullopt otherwise.
std::optional<CsvStyle> csvStyleFor(const std::string& program, const QLocale& locale);
// The byte-order mark, at the start of a file or stream only.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// Local time, ISO 8601 with milliseconds and the offset: 2026-12-31T09:15:02.123+01:00.
QString isoTimestamp();
// Time of day with milliseconds: 09:15:02.123.
QString timeOfDay();
// "01 03 00 00 00 01"
QString hexText(const ByteArray& bytes);
