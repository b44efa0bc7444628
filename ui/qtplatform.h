// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "platform/messageboxes.h"
#include "platform/shellopen.h"

class QMessageBox;

// The box QtMessageBoxes shows: one OK button, the text as plain text (a typed value or a
// file name that looks like markup is shown as typed), an empty title the application's name.
std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, MsgIcon icon,
                                            const QString& title);

// Modal QMessageBox with one OK button; an empty title shows the application's name.
class QtMessageBoxes final : public MessageBoxes {
  public:
    void show(const QString& text, MsgIcon icon = MsgIcon::None,
              const QString& title = QString()) override;
    bool confirm(const QString& text, MsgIcon icon = MsgIcon::Warning,
                 const QString& title = QString()) override;
};

// The box QtMessageBoxes::confirm shows: "确定" and "取消", "取消" the default and the escape.
std::unique_ptr<QMessageBox> makeConfirmBox(const QString& text, MsgIcon icon,
                                            const QString& title);

// Opens the text with the desktop's default handler; a scheme-less address becomes a web
// link. The working directory and show code have no meaning here, and the result is dropped.
class QtShellOpener final : public ShellOpener {
  public:
    void open(const QString& file, const QString& workingDir, int showCode) override;
};
