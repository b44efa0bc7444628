// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qtplatform.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

// Shows the program's notices and questions as QMessageBox windows and hands files or addresses to
// the desktop. Both showing methods build a box with a free function, make it application-modal
// and wait in exec() until it is closed. The confirm box starts as the plain message box and then
// changes its buttons, so icon, title and plain-text handling are set in one place.
std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, MsgIcon icon,
                                            const QString& title) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
        case MsgIcon::Information:
            qtIcon = QMessageBox::Information;
            break;
        case MsgIcon::Warning:
            qtIcon = QMessageBox::Warning;
            break;
        case MsgIcon::Critical:
            qtIcon = QMessageBox::Critical;
            break;
        case MsgIcon::None:
            break;
    }
    const QString caption = title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
    auto box = std::make_unique<QMessageBox>(qtIcon, caption, QString(), QMessageBox::Ok);
    // Before the text: Qt guesses rich text from the text itself otherwise.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    return box;
}

void QtMessageBoxes::show(const QString& text, MsgIcon icon, const QString& title) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(text, icon, title);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
}

std::unique_ptr<QMessageBox> makeConfirmBox(const QString& text, MsgIcon icon,
                                            const QString& title) {
    std::unique_ptr<QMessageBox> box = makeMessageBox(text, icon, title);
    // Replaces the single OK set by makeMessageBox. It has to precede the button() calls, which
    // return null for a button the box does not have.
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // A stray Enter sends nothing.
    box->setDefaultButton(QMessageBox::Cancel);
    // Escape or closing the box therefore counts as Cancel.
    box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

bool QtMessageBoxes::confirm(const QString& text, MsgIcon icon, const QString& title) {
    const std::unique_ptr<QMessageBox> box = makeConfirmBox(text, icon, title);
    box->setWindowModality(Qt::ApplicationModal);
    // Only a press of OK gives true; every other way out of the box is a no.
    return box->exec() == QMessageBox::Ok;
}

void QtShellOpener::open(const QString& file, const QString& /*workingDir*/, int /*showCode*/) {
    QDesktopServices::openUrl(QUrl::fromUserInput(file));
}
