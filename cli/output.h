// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <ostream>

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

  private:
    void checkWritten();

    std::ostream& out_;
    std::ostream& err_;
    int outFd_ = -1;
    bool failed_ = false;
    QString failure_;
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

// Local time, ISO 8601 with milliseconds and the offset: 2026-12-31T09:15:02.123+01:00.
QString isoTimestamp();
// Time of day with milliseconds: 09:15:02.123.
QString timeOfDay();
// "01 03 00 00 00 01"
QString hexText(const ByteArray& bytes);
