// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/bench.h"

#include <sys/resource.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "serial/ccomm.h"

// Drives the main window the way a user would, over the real serial library and a port map given
// by the test. load must come first, since it builds the window that the other window calls use.
// Controls are found by name; presses go in as mouse clicks, and results are read back from the
// controls or the monitor text. Replies are detected by counting entries in that monitor.
Bench::Bench(PortMap map) : serial_(std::move(map)) {}

Bench::~Bench() {
    window_.reset();  // closes the port before the library goes
}

void Bench::load() {
    // The window gets pointers to this object's own members, so saved settings must be put into
    // them before load for Form_Load to see them.
    FrmMainDeps d;
    d.serial = &serial_;
    d.ticks = &ticks_;
    d.yield = &yield_;
    d.boxes = &boxes;
    d.settings = &settings;
    d.timers = qtTimerFactory();
    window_ = std::make_unique<frmMain>(d);
    window_->Form_Load();
    window_->show();
}

void Bench::press(const char* button) {
    auto* b = window_->ctl<QPushButton>(button);
    if (b != nullptr) {
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

void Bench::set(const char* control, const QString& value) {
    if (auto* list = window_->ctl<QComboBox>(control)) {
        // A text not in the list gives index -1, which clears the choice; tests pass "" to do so.
        list->setCurrentIndex(list->findText(value));
    } else if (auto* box = window_->ctl<QLineEdit>(control)) {
        box->setText(value);
    }
}

QString Bench::value(const char* control) const {
    if (auto* list = window_->ctl<QComboBox>(control)) {
        return list->currentIndex() < 0 ? QString() : list->itemText(list->currentIndex());
    }
    if (auto* box = window_->ctl<QLineEdit>(control)) {
        return box->text();
    }
    // An unknown name gives a text that names it, so a failed comparison shows which control was
    // missing.
    return QStringLiteral("<no control %1>").arg(QLatin1String(control));
}

bool Bench::openPort(const QString& port, const QString& rate) {
    set("ComboPort", port);
    set("Combt", rate);
    press("cmdOpenPort");
    return window_->oComm() != nullptr && window_->oComm()->PortOpen();
}

bool Bench::pressAndAwaitReply(const char* button, int timeoutMs) {
    // Counted before the click, so a reply logged while the click is still being handled counts
    // too.
    const int before = repliesLogged();
    press(button);
    return QTest::qWaitFor([&] { return repliesLogged() > before; }, timeoutMs);
}

QString Bench::monitor() const {
    return window_->ctl<QPlainTextEdit>("txtMonitor")->toPlainText();
}

int Bench::repliesLogged() const {
    return static_cast<int>(monitor().count(QStringLiteral("接收: ")));
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    // User plus system time: 1 s 500000 µs and 0 s 250000 µs give 1.75.
    return sec(u.ru_utime) + sec(u.ru_stime);
}
