// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Replaces path with data as one step: written to a new file beside it, synced, then renamed
// over it, and the folder synced. On any failure (full disk, no permission, a write cut short)
// the file that was there is left as it was and error says why, naming the file.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString& error);

// Refuses what a file of results cannot be (a device, a FIFO, a folder) before anything is
// sent; true when path is a regular file or does not exist yet.
bool checkWritableFile(const QString& path, QString& error);
