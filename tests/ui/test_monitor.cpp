// The traffic monitor: notice lines, appends, CLR, the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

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

}  // namespace
