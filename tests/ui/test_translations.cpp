// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in Chinese, like the rest of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <memory>

#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/translations.h"

namespace {

class QtChinese : public ::testing::Test {
  protected:
    void SetUp() override {
        translator_.reset(installQtChinese(*qApp));
        if (!translator_) {
            GTEST_SKIP() << "qtbase_zh_CN.qm is not installed (Debian qt6-translations-l10n)";
        }
    }
    // Deleting the translator takes the English texts back for the other tests.
    std::unique_ptr<QTranslator> translator_;
};

TEST_F(QtChinese, MessageBoxOkReadsQueDing) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), QStringLiteral("未发现串口!"),
                    QMessageBox::Ok);
    ASSERT_NE(box.button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

TEST_F(QtChinese, MonitorMenuIsChineseThroughout) {
    WindowFakes fakes;
    frmMain win(fakes.deps());
    const std::unique_ptr<QMenu> menu(win.monitorContextMenu());
    bool any = false;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            continue;
        }
        any = true;
        // Every entry has a Chinese character; none is left in English.
        bool chinese = false;
        for (const QChar c : a->text()) {
            chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        }
        EXPECT_TRUE(chinese) << a->text().toStdString();
    }
    EXPECT_TRUE(any);
}

}  // namespace
