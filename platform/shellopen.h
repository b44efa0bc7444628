// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Opens a document or web address with the desktop's default handler; the result is not
// examined by anyone.
class ShellOpener {
  public:
    virtual ~ShellOpener() = default;
    virtual void open(const QString& file, const QString& workingDir, int showCode) = 0;
};
