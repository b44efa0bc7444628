// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on fakes with COM1 open at station 1, and the ways a test talks to it.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <memory>
#include <ostream>
#include <string>

#include "protocol/codec.h"
#include "serial/ccomm.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/layout.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline ByteArray hexBytes(const char* hex) {
    return GetByteArrForHexString(hex, " ");
}

class CommandWindow : public ::testing::Test, protected WindowFakes {
  protected:
    void SetUp() override {
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale::c());
        serial.addPorts({1});
        win = std::make_unique<frmMain>(deps());
        win->Form_Load();
        timer1 = static_cast<FakeTimer*>(win->Timer1());
        poll = static_cast<FakeTimer*>(win->timerPCComm());
        choose("Combt", "9600");
        win->cmdOpenPort_Click();
        ASSERT_TRUE(win->oComm()->PortOpen());
        setText("Slaveaddr", "1");
        resetTraffic();
    }
    void TearDown() override {
        win.reset();
        QLocale::setDefault(savedLocale_);
    }

    // Forgets what was written, shown and logged so far.
    void resetTraffic() {
        serial.ports[1].tx.clear();
        boxes.shown.clear();
        monitorBase_ = monitor();
    }

    QString monitor() const { return win->ctl<QPlainTextEdit>("txtMonitor")->toPlainText(); }
    // What was logged since resetTraffic (lines end in \n in the box's plain text).
    QString newLog() const { return monitor().mid(monitorBase_.size()); }
    std::string written() const { return GetHEXString(serial.ports.at(1).tx); }

    void press(const char* button) {
        auto* b = win->ctl<QPushButton>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    void setText(const char* name, const QString& text) {
        auto* box = win->ctl<QLineEdit>(name);
        ASSERT_NE(box, nullptr) << name;
        box->setText(text);
    }
    QString text(const char* name) const { return win->ctl<QLineEdit>(name)->text(); }
    QComboBox* list(const char* name) const { return win->ctl<QComboBox>(name); }
    void choose(const char* name, const QString& entry) {
        QComboBox* c = list(name);
        ASSERT_NE(c, nullptr) << name;
        c->setCurrentIndex(c->findText(entry));
        ASSERT_GE(c->currentIndex(), 0) << name << " " << entry.toStdString();
    }
    // A text box gets its text, a list the entry of that text.
    void put(const char* name, const char* value) {
        if (list(name) != nullptr) {
            choose(name, QString::fromUtf8(value));
        } else {
            setText(name, QString::fromUtf8(value));
        }
    }
    std::uint32_t indicator() const { return win->ctl<OvalShape>("autosenden")->fillColor(); }

    // Every named value control of the window with its state, to show what a step changed.
    QMap<QString, QString> snapshot() const {
        QMap<QString, QString> s;
        for (const QLineEdit* e : win->findChildren<QLineEdit*>()) {
            if (!e->objectName().isEmpty() && !e->objectName().startsWith(QLatin1String("qt_"))) {
                s[e->objectName()] = e->text();
            }
        }
        for (const QComboBox* c : win->findChildren<QComboBox*>()) {
            s[c->objectName()] = QString::number(c->currentIndex()) + '|' + c->currentText();
        }
        s[QStringLiteral("autosenden")] = QString::number(indicator(), 16);
        return s;
    }

    // One burst on the line, announced by cComm's poll once the line is quiet.
    void burst(const char* hex) {
        serial.feed(1, hexBytes(hex));
        poll->fire();
        clock.advance(101);
        poll->fire();
    }
    // A burst and the reply timer's tick.
    void deliver(const char* hex) {
        burst(hex);
        timer1->fire();
    }

    std::unique_ptr<frmMain> win;
    FakeTimer* timer1 = nullptr;
    FakeTimer* poll = nullptr;

  private:
    QLocale savedLocale_;
    QString monitorBase_;
};
