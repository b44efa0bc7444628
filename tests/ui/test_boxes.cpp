// SPDX-License-Identifier: GPL-3.0-or-later
// The window's message boxes show their text as written: a typed value or a file name that
// looks like markup is never rendered as markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/qtplatform.h"

namespace {

// The text label of a box, as Qt names it.
QLabel* textLabel(QMessageBox& box) {
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

TEST(Boxes, ShowEveryTextAsPlainText) {
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("偏移值 “<i>1</i>” 不是数"),
          QStringLiteral("无法保存日志：/tmp/<h1>a</h1>.txt"), QStringLiteral("复位成功")}) {
        for (const MsgIcon icon : {MsgIcon::None, MsgIcon::Information, MsgIcon::Warning}) {
            const std::unique_ptr<QMessageBox> box = makeMessageBox(text, icon, QString());
            QLabel* label = textLabel(*box);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
            EXPECT_EQ(label->text(), text);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
        }
    }
}

// Through the window with the real boxes: a value typed as markup comes back as typed.
TEST(Boxes, ATypedValueIsEchoedAsTyped) {
    WindowFakes fakes;
    fakes.serial.addPorts({1});  // no "未发现串口!" box at load
    QtMessageBoxes real;
    FrmMainDeps d = fakes.deps();
    d.boxes = &real;
    frmMain win(d);
    win.Form_Load();
    win.findChild<QLineEdit*>(QStringLiteral("tadjust"))->setText(QStringLiteral("<b>x</b>"));
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    QTimer closer;  // also ends the test should the box not come
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        format = textLabel(*box)->textFormat();
        shown = textLabel(*box)->text();
        box->close();
    });
    closer.start(0);
    win.findChild<QPushButton*>(QStringLiteral("Command9"))->click();
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(shown.contains(QStringLiteral("“<b>x</b>”"))) << shown.toStdString();
}

}  // namespace
