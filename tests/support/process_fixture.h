// SPDX-License-Identifier: GPL-3.0-or-later
// What every end-to-end test of the built programs shares: tm60e-sim on its own
// pseudo-terminal, a program run with a clean environment, its exit code and output collected
// within a bound. Real time; bounds are generous, since CI runs tests in parallel on 2 cores.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>

namespace e2e {

// The built programs.
QString cliProgram();
QString simProgram();

// The system's environment in the given locale, with the configuration in configHome and no
// saved connection defaults (TM60E_*) of whoever runs the tests.
QProcessEnvironment environment(const QString& configHome, const char* lang = "C");

// A virtual module on its own pseudo-terminal; stdin takes its run-time commands. Its log
// (stderr) goes to logFile.
class Sim {
  public:
    Sim(const QStringList& args, const QString& logFile);
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // Empty when it did not start.
    const QString& device() const { return device_; }
    // A run-time command ("no-reply on", "power-cycle"); returns once the module has logged
    // that it took it (at most 2 s; a --quiet module logs nothing, so that is a plain bound).
    void command(const QString& line);
    // Everything the module logged so far (RX lines are requests it saw).
    QString log() const;
    // Requests to a station (other tests' scans may probe any terminal).
    int requestsSeen(int station = 1) const;
    void kill();
    qint64 pid() const { return process_.processId(); }

  private:
    QProcess process_;
    QString device_;
    QString logFile_;
};

struct Result {
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const;  // stdout as one JSON object
    QJsonArray list() const;   // stdout as one JSON array
};
std::ostream& operator<<(std::ostream& o, const Result& r);

// Runs in the child between fork and exec (resource limits, signal dispositions).
using ChildSetup = std::function<void()>;

// Starts a program; the caller waits for it with finish().
std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env, const ChildSetup& inChild = {});
// Waits up to timeoutMs for the end (then kills it and says so in err) and collects it.
Result finish(QProcess& p, int timeoutMs = 60000);
// Reads one channel of a running program until what was read satisfies `done`, the program
// ends or timeoutMs pass; what was read (finish() gives only what comes after). The way to
// wait for a program to reach a point, rather than a sleep that may be too short.
QString readUntil(QProcess& p, QProcess::ProcessChannel channel,
                  const std::function<bool(const QString&)>& done, int timeoutMs = 20000);
QString readUntil(QProcess& p, QProcess::ProcessChannel channel, const QString& text,
                  int timeoutMs = 20000);
// Polls a condition (a module's log, a file) until it holds or timeoutMs pass: whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// A test with its own configuration folder, modules on pseudo-terminals and tm60e-cli runs.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // A module held at its temperature (--drift 0) unless the arguments set a drift.
    std::unique_ptr<Sim> startSim(QStringList args = {});
    // Starts tm60e-cli; the caller waits.
    std::unique_ptr<QProcess> start(const QStringList& args, const char* lang = "C",
                                    const ChildSetup& inChild = {});
    static Result finish(QProcess& p, int timeoutMs = 60000) { return e2e::finish(p, timeoutMs); }
    Result run(const QStringList& args, const char* lang = "C");
    // tm60e-cli -p DEVICE args
    Result on(const Sim& sim, const QStringList& args);
    static QJsonObject json(const Result& r) { return r.json(); }

    QTemporaryDir config;
    QProcessEnvironment extraEnvironment;  // added to every tm60e-cli run

  private:
    int sims_ = 0;
};

QStringList words(const QString& text);
QStringList words(const char* text);

}  // namespace e2e
