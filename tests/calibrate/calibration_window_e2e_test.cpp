// SPDX-License-Identifier: GPL-3.0-or-later
// The window's calibration dialog against the virtual module on a pseudo-terminal, with real
// time: the window's port object, its reply timer and its buttons all the way.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "sim/ptyhost.h"
#include "tests/e2e/bench.h"
#include "ui/calibrationdialog.h"

namespace {

// Each test gets its own module on a pseudo-terminal and its own window joined to it. Tests call
// start() first; until then the pointers are null.
class CalibrationOnModule : public ::testing::Test {
  protected:
    // The C locale keeps the decimal point in numbers, whatever the machine is set to.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override {
        // The window goes first, so that it lets go of the device while the host still holds the
        // other end.
        bench.reset();
        host.reset();
    }
    // A failed ASSERT here returns from start() only, so a test has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE or it would carry on with a null dialog.
    void start(const ModuleConfig& config) {
        host = std::make_unique<PtyHost>(config);
        ASSERT_TRUE(host->openPty()) << host->errorString().toStdString();
        // Port 1 is mapped to the pseudo-terminal's path, which is why COM1 opens it below.
        bench = std::make_unique<Bench>(
            PortMap::fromLists({{1, host->devicePath().toStdString()}}, {}));
        bench->load();
        ASSERT_TRUE(bench->openPort(QStringLiteral("COM1"), QStringLiteral("9600")));
        bench->set("Slaveaddr", QStringLiteral("1"));
        bench->window().showCalibrationDialog();
        dialog = bench->window().calibrationDialog();
        ASSERT_NE(dialog, nullptr);
        // Five readings per phase shorten a test that runs in real time.
        dialog->rule.samples = 5;
    }
    QString status() const {
        return dialog->findChild<QLabel*>(QStringLiteral("calStatus"))->text();
    }
    bool await(CalibrationDialog::State s, int ms) {
        // Runs the event loop while it waits, so timers and serial data are still handled; a plain
        // sleep would stop the dialog. False means the time ran out.
        return QTest::qWaitFor([&] { return dialog->state() == s; }, ms);
    }

    std::unique_ptr<PtyHost> host;
    std::unique_ptr<Bench> bench;
    // Obtained from the window and not owned here; not to be used once bench is reset.
    CalibrationDialog* dialog = nullptr;
};

}  // namespace

TEST_F(CalibrationOnModule, OffBySevenTenthsCorrectedThroughTheWindow) {
    ModuleConfig c;
    c.temperature = 25.7;
    c.drift = 0;
    ASSERT_NO_FATAL_FAILURE(start(c));
    dialog->findChild<QLineEdit*>(QStringLiteral("calReference"))->setText(QStringLiteral("25"));
    dialog->findChild<QPushButton*>(QStringLiteral("calStart"))->click();
    // The write button is clicked only after this state, when the plan exists.
    ASSERT_TRUE(await(CalibrationDialog::State::Planned, 15000)) << status().toStdString();
    ASSERT_TRUE(dialog->plan());
    EXPECT_EQ(dialog->plan()->newTenths, -7);
    dialog->findChild<QPushButton*>(QStringLiteral("calWrite"))->click();
    ASSERT_TRUE(await(CalibrationDialog::State::Finished, 15000)) << status().toStdString();
    EXPECT_EQ(status(), QStringLiteral("校准完成：平均 25.00 °C，残差 +0.00 °C。"));
    EXPECT_EQ(bench->value("TC"), QStringLiteral("25"));
    EXPECT_EQ(bench->value("tadjust"), QStringLiteral("-0.7"));
    EXPECT_TRUE(bench->boxes.shown.empty());
}
