// SPDX-License-Identifier: GPL-3.0-or-later
// The windows carry the application's own icon and name, so desktops match them to the
// menu entry instead of showing Qt's generic picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <memory>

#include "tests/support/window_fakes.h"
#include "ui/appidentity.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/startup.h"

namespace {

QImage picture(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The icon's pictures, as the resources hold them, in every size a desktop asks for.
TEST(Identity, IconHasEverySizeOfTheResources) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage expected = QImage(QStringLiteral(":/images/icon-%1.png").arg(size))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(expected.isNull()) << size;
        EXPECT_EQ(picture(icon, size), expected) << size;
    }
}

TEST(Identity, MainWindowAndSplashCarryTheIcon) {
    WindowFakes fakes;
    frmMain win(fakes.deps());
    EXPECT_EQ(picture(win.windowIcon(), 48), picture(applicationIcon(), 48));
    StartupDeps d;
    d.mainDeps = fakes.deps();
    d.timers = fakes.deps().timers;
    d.quit = [] {};
    Module1 module(d);
    frmSplash splash(module, d.timers);
    EXPECT_EQ(picture(splash.windowIcon(), 48), picture(applicationIcon(), 48));
}

TEST(Identity, ApplicationGetsItsIdAndIcon) {
    const QString before = QGuiApplication::desktopFileName();
    applyApplicationIdentity(false);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("example.korvath.tm60e"));
    EXPECT_EQ(picture(QGuiApplication::windowIcon(), 32), picture(applicationIcon(), 32));
    applyApplicationIdentity(true);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("example.korvath.tm60e.demo"));
    QGuiApplication::setDesktopFileName(before);
    QGuiApplication::setWindowIcon(QIcon());
}

}  // namespace
