// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cells.h"
#include "protocol/codec.h"

void Output::checkWritten() {
    if (failed_ || out_.good()) {
        return;
    }
    failed_ = true;
    failedErrno_ = errno;
    failure_ =
        errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
}

bool Output::closed() {
    if (!failed_ && outFd_ >= 0) {
        pollfd p{outFd_, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) {
            failed_ = true;
            failedErrno_ = EPIPE;
            failure_ = QString::fromLocal8Bit(std::strerror(EPIPE));
        }
    }
    return failed_;
}

void Output::result(const QString& line) {
    if (failed_) {
        return;
    }
    errno = 0;
    out_ << line.toStdString() << '\n';
    out_.flush();
    checkWritten();
}

void Output::resultJson(const QJsonValue& value, bool oneLine) {
    const auto format = oneLine ? QJsonDocument::Compact : QJsonDocument::Indented;
    QByteArray text;
    if (value.isObject()) {
        text = QJsonDocument(value.toObject()).toJson(format);
    } else if (value.isArray()) {
        text = QJsonDocument(value.toArray()).toJson(format);
    } else {
        // A bare value: wrapped and unwrapped, so it prints the way JSON writes it.
        text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        text = text.mid(1, text.size() - 2);
    }
    if (!text.endsWith('\n')) {
        text += '\n';
    }
    if (failed_) {
        return;
    }
    errno = 0;
    out_ << text.toStdString();
    out_.flush();
    checkWritten();
}

void Output::message(const QString& text) {
    err_ << "tm60e-cli: " << text.toStdString() << std::endl;
}

void Output::progress(const QString& text) {
    err_ << text.toStdString() << std::flush;
}

void Output::traffic(bool tx, const ByteArray& frame, std::int64_t wallMs) {
    if (verbose) {
        const QString stamp =
            QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
        err_ << stamp.toStdString() << (tx ? " TX " : " RX ") << GetHEXString(frame) << std::endl;
    }
}

AppendFileBuf::~AppendFileBuf() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool AppendFileBuf::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

AppendFileBuf::int_type AppendFileBuf::overflow(int_type c) {
    if (fd_ < 0) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        pending_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

std::streamsize AppendFileBuf::xsputn(const char* s, std::streamsize n) {
    if (fd_ < 0) {
        return 0;
    }
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
}

int AppendFileBuf::sync() {
    if (pending_.empty()) {
        return 0;
    }
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        pending_.clear();
        return -1;
    }
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        const int why = n == 0 ? ENOSPC : errno;
        if (done > 0) {
            // Back to where the row began: half a row would join the next one.
            [[maybe_unused]] const int cut = ::ftruncate(fd_, st.st_size);
        }
        pending_.clear();
        errno = why;
        return -1;
    }
    pending_.clear();
    return 0;
}

QString formatTime(TimeStyle style, const QDateTime& t) {
    switch (style) {
        case TimeStyle::Local:
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        case TimeStyle::Iso: {
            const int offset = t.offsetFromUtc();
            const int minutes = std::abs(offset) / 60;
            return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                   QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                                     minutes % 60);
        }
        case TimeStyle::Epoch: {
            const qint64 ms = t.toMSecsSinceEpoch();
            return QString::asprintf("%lld.%03lld", static_cast<long long>(ms / 1000),
                                     static_cast<long long>(ms % 1000));
        }
    }
    return {};
}

int displayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        width += cellsOf(c);
    }
    return width;
}

QString padded(const QString& text, int width) {
    const int w = displayWidth(text);
    return w >= width ? text : text + QString(width - w, QLatin1Char(' '));
}

QString csvField(const QString& text) {
    return CsvStyle{}.field(text);
}

QString CsvStyle::field(const QString& text) const {
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvStyle::number(const QString& text) const {
    QString n = text;
    if (decimal != QLatin1Char('.')) {
        n.replace(QLatin1Char('.'), decimal);
    }
    return field(n);
}

QString CsvStyle::time(TimeStyle style, const QDateTime& t) const {
    const QString text = formatTime(style, t);
    return style == TimeStyle::Iso ? field(text) : number(text);
}

QString CsvStyle::row(const QStringList& fields) const {
    return fields.join(separator);
}

std::optional<CsvStyle> csvStyleFor(const std::string& program, const QLocale& locale) {
    CsvStyle style;
    if (program.empty()) {
        return style;
    }
    if (program != "excel") {
        return std::nullopt;
    }
    style.byteOrderMark = true;
    if (locale.decimalPoint() == QStringLiteral(",")) {
        style.separator = QLatin1Char(';');
        style.decimal = QLatin1Char(',');
    }
    return style;
}

QString isoTimestamp() {
    return formatTime(TimeStyle::Iso, QDateTime::currentDateTime());
}

QString timeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString hexText(const ByteArray& bytes) {
    return QString::fromStdString(GetHEXString(bytes));
}
