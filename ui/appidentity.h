// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The application ID, as the desktop entries are named (without ".desktop"): desktops match
// a window to its menu entry and icon by it. A demo run has the demo entry's.
QString applicationId(bool demo);

// The application's icon in the sizes desktops ask for, rendered from the packaged SVG
// (ui/images/icon-*.png).
QIcon applicationIcon();

// Sets the application's icon and desktop file name; every window shown afterwards,
// message boxes included, carries them.
void applyApplicationIdentity(bool demo);
