// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qtplatform.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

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

void QtShellOpener::open(const QString& file, const QString& /*workingDir*/, int /*showCode*/) {
    QDesktopServices::openUrl(QUrl::fromUserInput(file));
}
