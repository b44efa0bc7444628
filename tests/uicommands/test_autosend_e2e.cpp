// SPDX-License-Identifier: GPL-3.0-or-later
// Reads of every kind while the module sends its temperature by itself, on the virtual
// module's pseudo-terminal with every byte on its own, in real time: each read fills its
// field with the module's value. TM60E_AUTOSEND_READS sets the reads per parameter.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sim/ptyhost.h"
#include "tests/e2e/bench.h"

namespace {

struct Read {
    const char* button;
    const char* control;
    const char* expected;
};

int readsPerParameter() {
    const char* n = std::getenv("TM60E_AUTOSEND_READS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 5;
}

class AutoSendReads : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override {
        bench.reset();
        host.reset();
    }
    std::unique_ptr<PtyHost> host;
    std::unique_ptr<Bench> bench;
};

TEST_P(AutoSendReads, EveryReadFillsItsFieldWithTheModulesValue) {
    ModuleConfig c;
    c.autoSend = true;
    c.autoSendInterval = static_cast<std::uint16_t>(GetParam());
    c.offset = -7;
    host = std::make_unique<PtyHost>(c);
    Faults f;
    f.bytewiseJitterMs = 3;
    host->setFaults(f);
    ASSERT_TRUE(host->openPty()) << host->errorString().toStdString();
    bench =
        std::make_unique<Bench>(PortMap::fromLists({{1, host->devicePath().toStdString()}}, {}));
    bench->load();
    ASSERT_TRUE(bench->openPort(QStringLiteral("COM1"), QStringLiteral("9600")));
    bench->set("Slaveaddr", QStringLiteral("1"));
    frmMain& win = bench->window();
    // The module's own frames are seen first, as they are on any line where it auto-sends.
    QTest::qWait(2 * 100 * GetParam());

    const QString interval = QString::number(GetParam());
    const Read reads[] = {{"Command10", "tadjust", "-0.7"},
                          {"Command20", "fhGPRSaddr", "1"},
                          {"Command11", "Module_T", "31.5"},
                          {"Command36", "random_ID", "23100"},
                          {"Command26", "SNEDTIME", nullptr}};
    for (const Read& r : reads) {
        const QString expected = r.expected != nullptr ? QString::fromLatin1(r.expected) : interval;
        int empty = 0;
        int wrong = 0;
        const int n = readsPerParameter();
        for (int i = 0; i < n; ++i) {
            bench->set(r.control, QStringLiteral("x"));
            bench->press(r.button);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !win.requestInFlight() && win.requestsWaiting() == 0; }, 10000));
            const QString got = bench->value(r.control).trimmed();
            empty += got.isEmpty() || got == QLatin1String("x") ? 1 : 0;
            wrong += !got.isEmpty() && got != QLatin1String("x") && got != expected ? 1 : 0;
        }
        std::printf("auto-send %d00 ms, %s: %d reads, %d empty, %d wrong\n", GetParam(), r.control,
                    n, empty, wrong);
        EXPECT_EQ(empty, 0) << r.control;
        EXPECT_EQ(wrong, 0) << r.control;
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, AutoSendReads, ::testing::Values(5, 10));

}  // namespace
