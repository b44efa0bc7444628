// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files read without Qt: whatever is read must be what QSettings reads; whatever
// only Qt can tell is left to it.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <string>

#include "cli/plainsettings.h"

namespace {

// Checks plainSection against QSettings on small INI texts. A table pairs every text with whether
// the plain reader may answer at all. The test writes each text to one temporary file, asks
// plainSection for "Ports", and where it answers compares the result with what qtSection gets from
// the same file. Both return key and value pairs in order, so a difference in order fails as well
// as a difference in text.
PlainSection qtSection(const QString& path, const QString& section) {
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(section);
    PlainSection out;
    for (const QString& key : s.childKeys()) {
        out.emplace_back(key.toStdString(), s.value(key).toString().toStdString());
    }
    return out;
}

TEST(PlainSettings, ReadsWhatQtReadsOrLeavesItToQt) {
    struct Case {
        const char* name;
        const char* text;
        bool plain;
    };
    // Where plain is true the reader must answer, and exactly as Qt does; where it is false it
    // must decline. "keys sorted" writes COM9, COM10, COM1, so an answer in file order fails if
    // QSettings lists them otherwise.
    const Case cases[] = {
        {"ports", "[Ports]\nCOM3=/dev/ttyUSB0\nCOM1=rfc2217://10.0.0.5:2001\n", true},
        {"spaces and CRLF", "[Ports]\r\n  COM3 = /dev/ttyUSB0  \r\n\r\n", true},
        {"other sections",
         "[General]\nlanguage=zh\n[Window]\ngeometry=@ByteArray(\\x1)\n"
         "[Ports]\ncom4=/dev/ttyS0\n[Trend]\nspan=60\n",
         true},
        {"empty value", "[Ports]\nCOM3=\n", true},
        {"keys sorted", "[Ports]\nCOM9=/dev/a\nCOM10=/dev/b\nCOM1=/dev/c\n", true},
        {"no section", "[General]\nx=1\n", true},
        {"empty", "", true},
        {"quoted", "[Ports]\nCOM3=\"/dev/ttyUSB0\"\n", false},
        {"list", "[Ports]\nCOM3=/dev/a, /dev/b\n", false},
        {"escape", "[Ports]\nCOM3=/dev/tty\\x55\n", false},
        {"percent key", "[Ports]\nCOM%33=/dev/ttyUSB0\n", false},
        {"variant", "[Ports]\nCOM3=@Invalid()\n", false},
        {"continued", "[Ports]\nCOM3=/dev/\\\nttyUSB0\n", false},
        {"comment", "; mine\n[Ports]\nCOM3=/dev/ttyUSB0\n", false},
        {"twice", "[Ports]\nCOM3=/dev/a\nCOM3=/dev/b\n", false},
        {"section twice", "[Ports]\nCOM3=/dev/a\n[X]\n[Ports]\nCOM4=/dev/b\n", false},
        {"no equals", "[Ports]\nCOM3\n", false},
        {"odd quote elsewhere", "[General]\nx=\"a\n[Ports]\nCOM3=/dev/a\n", false},
        {"group in key", "[Ports]\nsub/COM3=/dev/a\n", false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.conf"));
    for (const Case& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        // Closing flushes the text; both readers open the file by its path afterwards.
        f.close();
        const auto plain = plainSection(path.toStdString(), "Ports");
        EXPECT_EQ(plain.has_value(), c.plain) << c.name;
        if (plain) {
            EXPECT_EQ(*plain, qtSection(path, QStringLiteral("Ports"))) << c.name;
        }
    }
    // A missing file is an answer, an empty section, and not a refusal: an optional without a
    // value would not equal PlainSection{}.
    EXPECT_EQ(plainSection(dir.filePath(QStringLiteral("none.conf")).toStdString(), "Ports"),
              PlainSection{});
    // A folder, or a file that cannot be read: the program says so.
    EXPECT_FALSE(plainSection(dir.path().toStdString(), "Ports"));
}

}  // namespace
