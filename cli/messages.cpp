// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/messages.h"

#include <QRegularExpression>

#include "cli/tr.h"

namespace {

// A form the English text may take, and the text to translate with its captures as %1, %2 ...
// (the English source reads as the original, so English output does not change).
struct Form {
    const char* pattern;
    const char* text;
};

// A capture may hold a message of its own ("cannot open X at Y: REASON"): translated too.
QString translated(const std::string& english, const Form* forms, std::size_t n) {
    QString text = qs(english);
    for (std::size_t i = 0; i < n; ++i) {
        const QRegularExpression re(QString::fromLatin1(forms[i].pattern));
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch()) {
            continue;
        }
        QString out = Cli::tr(forms[i].text);
        for (int c = 1; c <= re.captureCount(); ++c) {
            out = out.arg(translated(m.captured(c).toStdString(), forms, n));
        }
        return out;
    }
    return text;
}

// clang-format off
constexpr Form kParser[] = {
    {R"(^A subcommand is required$)", QT_TRANSLATE_NOOP("Cli", "A subcommand is required")},
    {R"(^(.+) is required$)", QT_TRANSLATE_NOOP("Cli", "%1 is required")},
    {R"(^(\S+): (\d+) required (\S+) missing$)", QT_TRANSLATE_NOOP("Cli", "%1: %2 required %3 missing")},
    {R"(^The following argument was not expected: (.+)$)", QT_TRANSLATE_NOOP("Cli", "The following argument was not expected: %1")},
    {R"(^The following arguments were not expected: (.+)$)", QT_TRANSLATE_NOOP("Cli", "The following arguments were not expected: %1")},
    {R"(^(\S+) requires (\S+)$)", QT_TRANSLATE_NOOP("Cli", "%1 requires %2")},
    {R"(^(\S+) excludes (\S+)$)", QT_TRANSLATE_NOOP("Cli", "%1 excludes %2")},
    {R"(^Could not convert: (.+) = (.*)$)", QT_TRANSLATE_NOOP("Cli", "Could not convert: %1 = %2")},
    {R"(^(\S+): At Most (\d+) required but received (\d+)$)", QT_TRANSLATE_NOOP("Cli", "%1: At Most %2 required but received %3")},
};

constexpr Form kSystem[] = {
    {R"(^(.+): no such device$)", QT_TRANSLATE_NOOP("Cli", "%1: no such device")},
    {R"(^(.+) is not a serial device \(not opened\)$)", QT_TRANSLATE_NOOP("Cli", "%1 is not a serial device (not opened)")},
    {R"(^(.+): permission denied \(join the '(.+)' group, e\.g\. sudo usermod -aG (.+) \$USER, then log in again\)$)", QT_TRANSLATE_NOOP("Cli", "%1: permission denied (join the '%2' group, e.g. sudo usermod -aG %3 $USER, then log in again)")},
    {R"(^(.+) is busy \(another program has it open\)$)", QT_TRANSLATE_NOOP("Cli", "%1 is busy (another program has it open)")},
    {R"(^(.+) is busy: held by (.+)$)", QT_TRANSLATE_NOOP("Cli", "%1 is busy: held by %2")},
    {R"(^(.+) changed while it was opened \(not used\)$)", QT_TRANSLATE_NOOP("Cli", "%1 changed while it was opened (not used)")},
    {R"(^the link went away during the scan$)", QT_TRANSLATE_NOOP("Cli", "the link went away during the scan")},
    {R"(^cannot write to the port$)", QT_TRANSLATE_NOOP("Cli", "cannot write to the port")},
    {R"(^the port went away while waiting for module (\d+)$)", QT_TRANSLATE_NOOP("Cli", "the port went away while waiting for module %1")},
    {R"(^the port went away$)", QT_TRANSLATE_NOOP("Cli", "the port went away")},
    {R"(^no station address left after 255$)", QT_TRANSLATE_NOOP("Cli", "no station address left after 255")},
    {R"(^cannot open (.+) at (.+): (.+)$)", QT_TRANSLATE_NOOP("Cli", "cannot open %1 at %2: %3")},
    {R"(^cannot set (.+): (.+)$)", QT_TRANSLATE_NOOP("Cli", "cannot set %1: %2")},
};
// clang-format on

}  // namespace

QString parserMessage(const std::string& english) {
    return translated(english, kParser, std::size(kParser));
}

QString systemMessage(const std::string& english) {
    return translated(english, kSystem, std::size(kSystem));
}
