// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor: notice lines, appends, CLR, the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <csignal>
#include <memory>

#include <sys/resource.h>

#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"

namespace {

const QString kNotice = QStringLiteral("本软件不支持43000波特率\n地址为0只能接一个设备\n");

class Monitor : public ::testing::Test, protected WindowFakes {
  protected:
    void SetUp() override {
        win = std::make_unique<frmMain>(deps());
        mon = win->ctl<QPlainTextEdit>("txtMonitor");
    }
    void expectCaretAtEnd() {
        const QTextCursor c = mon->textCursor();
        EXPECT_FALSE(c.hasSelection());
        EXPECT_EQ(c.position(), mon->toPlainText().size());
    }
    std::unique_ptr<frmMain> win;
    QPlainTextEdit* mon = nullptr;
};

TEST_F(Monitor, OpensWithTheTwoNoticeLines) {
    EXPECT_EQ(mon->toPlainText(), kNotice);
    EXPECT_EQ(mon->blockCount(), 3);  // the first entry begins on the third line
    EXPECT_FALSE(win->AllowMonitor);
    win->Form_Load();
    EXPECT_TRUE(win->AllowMonitor);
}

TEST_F(Monitor, EntriesAppendAsLinesUnchanged) {
    mon->moveCursor(QTextCursor::Start);
    win->AddMonitorLine(QStringLiteral("发送:"));
    win->AddMonitorLine(QStringLiteral("01 03 00 00 00 01 84 0A"));
    win->AddMonitorLine(QStringLiteral("two\r\nlines"));
    win->AddMonitorLine(QString());
    EXPECT_EQ(mon->toPlainText(),
              kNotice + QStringLiteral("发送:\n01 03 00 00 00 01 84 0A\ntwo\nlines\n\n"));
    expectCaretAtEnd();
}

TEST_F(Monitor, ClrLeavesOneSpaceAndTheNextEntryFollowsIt) {
    win->ctl<QPushButton>("Command23")->click();
    EXPECT_EQ(mon->toPlainText(), QStringLiteral(" "));
    win->AddMonitorLine(QStringLiteral("A"));
    EXPECT_EQ(mon->toPlainText(), QStringLiteral(" A\n"));
    expectCaretAtEnd();
}

TEST_F(Monitor, EntryAfterTypedTextJoinsItsLine) {
    win->show();
    mon->setFocus();
    mon->moveCursor(QTextCursor::End);
    QTest::keyClicks(mon, "typed");
    win->AddMonitorLine(QStringLiteral("ENTRY"));
    EXPECT_EQ(mon->toPlainText(), kNotice + QStringLiteral("typedENTRY\n"));
    expectCaretAtEnd();
}

TEST_F(Monitor, SelectionIsDroppedAndTheViewFollowsTheEnd) {
    win->show();
    for (int i = 0; i < 200; ++i) {
        win->AddMonitorLine(QStringLiteral("line %1").arg(i));
    }
    QApplication::processEvents();
    QScrollBar* bar = mon->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);  // the user scrolled back and selected something
    QTextCursor sel = mon->textCursor();
    sel.setPosition(3);
    sel.setPosition(10, QTextCursor::KeepAnchor);
    mon->setTextCursor(sel);

    win->AddMonitorLine(QStringLiteral("newest"));
    QApplication::processEvents();
    expectCaretAtEnd();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ---- the context menu and the saved log ----

QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions()) {
        texts << a->text();
    }
    return texts;
}

TEST_F(Monitor, ContextMenuHasTheStandardEntriesThenSaveLog) {
    QPlainTextEdit plain;
    const std::unique_ptr<QMenu> standard(plain.createStandardContextMenu());
    const std::unique_ptr<QMenu> menu(win->monitorContextMenu());
    QStringList expected = actionTexts(*standard);
    expected << QString() << QStringLiteral("保存日志...");
    EXPECT_EQ(actionTexts(*menu), expected);
    EXPECT_EQ(mon->contextMenuPolicy(), Qt::CustomContextMenu);
}

class SavedLog : public Monitor {
  protected:
    // Answers the file dialog with `answer`, recording what it suggested.
    void answer(const QString& path) {
        FrmMainDeps d = deps();
        d.saveFileName = [this, path](QWidget* parent, const QString& s) {
            suggested = s;
            dialogParent = parent;
            return path;
        };
        win = std::make_unique<frmMain>(d);
        mon = win->ctl<QPlainTextEdit>("txtMonitor");
        mon->setPlainText(
            QStringLiteral("本软件不支持43000波特率\n接收: \n01 03 02 00 FA 38 07\n"));
    }
    void chooseSave() {
        const std::unique_ptr<QMenu> menu(win->monitorContextMenu());
        QAction* save = menu->findChild<QAction*>(QStringLiteral("saveMonitorLog"));
        ASSERT_NE(save, nullptr);
        save->trigger();
    }
    QTemporaryDir dir;
    QString suggested;
    QWidget* dialogParent = nullptr;
};

TEST_F(SavedLog, WritesTheTextAsUtf8WhereTheUserChose) {
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    answer(path);
    chooseSave();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("本软件不支持43000波特率\n接收: \n01 03 02 00 FA 38 07\n"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dialogParent, win.get());
    // A default name with the date and time, e.g. tm60e-log-20261231-093015.txt.
    static const QRegularExpression name(QStringLiteral("^tm60e-log-\\d{8}-\\d{6}\\.txt$"));
    EXPECT_TRUE(name.match(QFileInfo(suggested).fileName()).hasMatch()) << suggested.toStdString();
    EXPECT_TRUE(QFileInfo(suggested).isAbsolute());
}

TEST_F(SavedLog, CancelWritesNothing) {
    answer(QString());
    chooseSave();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SavedLog, AFileThatCannotBeWrittenIsReported) {
    answer(dir.path());  // a folder
    chooseSave();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("无法保存日志：") +
                                               QDir::toNativeSeparators(dir.path())))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
}

// A disk that fills half-way through the log: the old file stays whole and a box says so.
// A file size limit stands in for the full disk (SIGXFSZ ignored, so the write fails).
TEST_F(SavedLog, AWriteFailingHalfWayKeepsTheOldFile) {
    // Beyond the file's buffer the write itself fails; within it, only the last flush.
    const struct {
        int chars;
        rlim_t limit;
    } cases[] = {{200000, 50000}, {10000, 5000}};
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chars);
        boxes.shown.clear();
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("the old log\n");
        }
        answer(path);
        mon->setPlainText(QString(c.chars, QLatin1Char('x')));
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        chooseSave();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("the old log\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("log.txt")});  // no half-written file beside it
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("无法保存日志：") +
                                                   QDir::toNativeSeparators(path)))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
    }
}

// A target in a folder nobody may write to (here one of the kernel's).
TEST_F(SavedLog, AReadOnlyTargetIsReported) {
    answer(QStringLiteral("/proc/tm60e-log.txt"));
    chooseSave();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(
        boxes.shown[0].text.startsWith(QStringLiteral("无法保存日志：/proc/tm60e-log.txt")));
}

// A monitor left running keeps only the newest entries, and only whole ones: a frame's hex
// line never stays without its label line. `singles` one-line entries (a scan's) come last,
// so the cut falls on either line of a two-line entry.
class MonitorBound : public Monitor, public ::testing::WithParamInterface<int> {};

TEST_P(MonitorBound, KeepsTheNewestWholeEntries) {
    const int singles = GetParam();
    const int entries = frmMain::kMonitorMaxEntries + 7;
    for (int i = 0; i < entries; ++i) {
        win->AddMonitorLine(QStringLiteral("发送: \r\nframe %1").arg(i));
    }
    for (int i = 0; i < singles; ++i) {
        win->AddMonitorLine(QStringLiteral("检测完成!"));
    }
    // Every line but the empty one the last line break opens.
    const int lines = mon->blockCount() - 1;
    EXPECT_LE(lines, frmMain::kMonitorMaxLines);
    EXPECT_GE(lines, frmMain::kMonitorMaxLines - 1);
    const QTextDocument* doc = mon->document();
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("发送: "));
    EXPECT_EQ(
        doc->lastBlock().previous().text(),
        singles > 0 ? QStringLiteral("检测完成!") : QStringLiteral("frame %1").arg(entries - 1));
    // The oldest went first, in order, and the newest are all there.
    const int kept = (lines - singles) / 2;
    EXPECT_EQ(doc->firstBlock().next().text(), QStringLiteral("frame %1").arg(entries - kept));
    expectCaretAtEnd();

    // A clear starts afresh.
    win->ctl<QPushButton>("Command23")->click();
    win->AddMonitorLine(QStringLiteral("接收: \r\n01 03 02 00 FA 38 07"));
    EXPECT_EQ(mon->toPlainText(), QStringLiteral(" 接收: \n01 03 02 00 FA 38 07\n"));
}

INSTANTIATE_TEST_SUITE_P(Alignments, MonitorBound, ::testing::Values(0, 1, 2));

// A flood of the longest frames makes few lines but much text: the monitor keeps whole
// entries, the newest ones, within its size.
TEST_F(Monitor, LongFramesAreBoundedBySize) {
    QString hex;
    for (int i = 0; i < 255; ++i) {
        hex += (i == 0 ? QString() : QStringLiteral(" ")) +
               QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    }
    const int entries = frmMain::kMonitorMaxChars / static_cast<int>(hex.size()) + 50;
    for (int i = 0; i < entries; ++i) {
        win->AddMonitorLine(QStringLiteral("接收: %1\r\n").arg(i) + hex);
    }
    const QTextDocument* doc = mon->document();
    EXPECT_LE(doc->characterCount(), frmMain::kMonitorMaxChars);
    EXPECT_GE(doc->characterCount(), frmMain::kMonitorMaxChars - 2 * (hex.size() + 20));
    EXPECT_TRUE(doc->firstBlock().text().startsWith(QStringLiteral("接收: ")));
    EXPECT_EQ(doc->lastBlock().previous().previous().text(),
              QStringLiteral("接收: %1").arg(entries - 1));
    EXPECT_EQ(doc->lastBlock().previous().text(), hex);
    expectCaretAtEnd();
}

// One entry longer than the whole bound still shows; the ones before it go.
TEST_F(Monitor, AnEntryLongerThanTheBoundStaysWhole) {
    win->AddMonitorLine(QStringLiteral("接收: \r\n01 03 02 00 FA 38 07"));
    const QString huge(frmMain::kMonitorMaxChars + 10, QLatin1Char('A'));
    win->AddMonitorLine(QStringLiteral("发送: \r\n") + huge);
    EXPECT_EQ(mon->toPlainText(), QStringLiteral("发送: \n") + huge + QLatin1Char('\n'));
}

}  // namespace
