// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

enum class MsgIcon { None, Information, Warning, Critical };

// Modal message boxes with one OK button, and questions with OK and cancel. An empty title means
// the application's name.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& text, MsgIcon icon = MsgIcon::None,
                      const QString& title = QString()) = 0;
    // A modal box with the buttons "确定" and "取消"; true only for "确定".
    virtual bool confirm(const QString& text, MsgIcon icon = MsgIcon::Warning,
                         const QString& title = QString()) = 0;
};
