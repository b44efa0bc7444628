// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end tests of tm60e-cli share: the built program and the virtual module
// (tm60e-sim) on pseudo-terminals, with real time. Waits are generous: CI runs tests in
// parallel on 2 cores.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <ostream>

namespace clitest {

const QString kCli = QStringLiteral(TM60E_CLI_PATH);
const QString kSim = QStringLiteral(TM60E_SIM_PATH);

// Starts from the caller's own environment, so PATH and the like stay available, then pins what
// could change the tool's output. XDG_CONFIG_HOME keeps the user's real settings out of the run.
inline QProcessEnvironment environment(const QString& configHome, const char* lang = "C") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    // An inherited LANGUAGE list could otherwise outrank LC_ALL when translations are picked.
    env.insert(QStringLiteral("LANGUAGE"), QString());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // keys() returns a separate list, so removing entries from env does not disturb the loop.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("TM60E_"))) {
            env.remove(key);  // saved connection defaults of whoever runs the tests
        }
    }
    return env;
}

// A virtual module on its own pseudo-terminal; stdin takes its run-time commands.
class Sim {
  public:
    // Blocks until the module has printed its terminal's path as the first line of stdout. If the
    // start fails, device_ stays empty, which startSim() reports.
    Sim(const QStringList& args, const QString& logFile) : logFile_(logFile) {
        // Sending stderr to a file leaves stdout to the device line and lets log() read while the
        // module still runs.
        process_.setStandardErrorFile(logFile);
        process_.setProgram(kSim);
        process_.setArguments(args);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return;
        }
        QElapsedTimer t;
        t.start();
        // A wake-up may bring only part of a line, so the loop tests for a whole one.
        while (!process_.canReadLine() && t.elapsed() < 10000) {
            process_.waitForReadyRead(100);
        }
        device_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~Sim() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }
    const QString& device() const { return device_; }
    void command(const QString& line) {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(2000);
        // Written bytes have only reached the pipe; the pause gives the module time to act on
        // them.
        QThread::msleep(50);
    }
    // Everything the module logged so far (RX lines are requests it saw).
    QString log() const {
        QFile f(logFile_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Requests to the tool's station (other tests' scans may probe any terminal).
    int requestsSeen(int station = 1) const {
        // The station is matched as two lowercase hex digits, padded with zero: 1 looks for " RX
        // 01 ", 26 for " RX 1a ". An unreadable log counts as 0.
        return int(log().count(QStringLiteral(" RX %1 ").arg(station, 2, 16, QChar('0'))));
    }
    // Ends the module abruptly, with no terminate() first; the destructor then finds it not
    // running and does nothing.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
    QString device_;
    QString logFile_;
};

struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Lets GoogleTest show the exit code and both streams when an assertion on a Result fails.
inline std::ostream& operator<<(std::ostream& o, const Result& r) {
    return o << "exit " << r.code << "\nstdout:\n"
             << r.out.toStdString() << "stderr:\n"
             << r.err.toStdString();
}

class Cli : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(config.isValid()); }

    // Each module logs to its own file in the test's temporary directory: sim1.log, then sim2.log.
    std::unique_ptr<Sim> startSim(QStringList args = {}) {
        args << QStringLiteral("--drift") << QStringLiteral("0");
        auto sim =
            std::make_unique<Sim>(args, config.filePath(QStringLiteral("sim%1.log").arg(++sims_)));
        // ASSERT_* needs a function returning void, so this failure is recorded and the test goes
        // on.
        EXPECT_FALSE(sim->device().isEmpty()) << "tm60e-sim printed no device";
        return sim;
    }

    // Starts tm60e-cli; the caller waits.
    std::unique_ptr<QProcess> start(const QStringList& args, const char* lang = "C") {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = environment(config.path(), lang);
        // Inserted last, so a test can override the defaults or bring back a TM60E_ variable that
        // environment() removed.
        env.insert(extraEnvironment);
        p->setProcessEnvironment(env);
        p->setProgram(kCli);
        p->setArguments(args);
        p->start();
        p->waitForStarted(10000);
        return p;
    }
    // On timeout the process is killed, code becomes -1, and the note in err comes before whatever
    // stderr held.
    static Result finish(QProcess& p, int timeoutMs = 60000) {
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(2000);
            r.err = QStringLiteral("(did not end in time)\n");
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err += QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    Result run(const QStringList& args, const char* lang = "C") {
        auto p = start(args, lang);
        return finish(*p);
    }
    // tm60e-cli -p DEVICE [line...] args
    Result on(Sim& sim, const QStringList& args) {
        return run(QStringList{QStringLiteral("-p"), sim.device()} + args);
    }
    // Output that is not a JSON object yields an empty object, so key lookups find nothing.
    static QJsonObject json(const Result& r) {
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    QTemporaryDir config;
    QProcessEnvironment extraEnvironment;  // added to every tm60e-cli run
    int sims_ = 0;
};

// Runs of spaces count as one and quotes have no meaning, so an argument containing a space must
// be added to the list separately.
inline QStringList words(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
inline QStringList words(const char* text) {
    return words(QString::fromUtf8(text));
}

}  // namespace clitest
