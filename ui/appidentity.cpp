// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/appidentity.h"

#include <QGuiApplication>

// Gives the Qt application its icon and desktop file name, a demo run having its own ID. The
// images are registered before the icon is built, since a static library's resources may otherwise
// be left out; Q_INIT_RESOURCE must stand outside any namespace.
static void initIdentityResources() {
    Q_INIT_RESOURCE(resources);
}

QString applicationId(bool demo) {
    const QString id = QStringLiteral(TM60E_APP_ID);
    return demo ? id + QStringLiteral(".demo") : id;
}

QIcon applicationIcon() {
    initIdentityResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/images/icon-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

void applyApplicationIdentity(bool demo) {
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(applicationId(demo));
}
