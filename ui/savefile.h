// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Commits what was written to `file` when all of it reached the disk; otherwise cancels, with
// the reason in `error`. QSaveFile alone would not do: a write that fails in its buffer's last
// flush (a full disk) still commits, leaving the file cut short in place of the old one.
bool commitWhole(QSaveFile& file, bool written, QString* error);
// The whole file or nothing: a failed write keeps the file that was there.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error);
