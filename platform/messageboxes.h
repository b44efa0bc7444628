// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

enum class MsgIcon { None, Information, Warning, Critical };

// Modal message boxes with one OK button. An empty title means the application's name.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& text, MsgIcon icon = MsgIcon::None,
                      const QString& title = QString()) = 0;
};
