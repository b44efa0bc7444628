// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/process_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace e2e {

// Runs the built programs as child processes for end-to-end tests and collects what they print.
// Sim starts the simulator, reads its device from the first output line and follows it afterwards
// through its log file. The free functions start a program, wait on its output or its end within a
// time limit, and pack exit code and output into a Result. ProcessTest ties these together: it
// starts simulators with logs in its temporary folder and runs the command-line program there with
// a controlled environment.
QString cliProgram() {
    return QStringLiteral(TM60E_CLI_PATH);
}

QString simProgram() {
    return QStringLiteral(TM60E_SIM_PATH);
}

QProcessEnvironment environment(const QString& configHome, const char* lang) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lang));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    // Emptied because gettext lets LANGUAGE override LC_ALL when it picks a translation.
    env.insert(QStringLiteral("LANGUAGE"), QString());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // keys() returns a list of its own, so removing entries inside the loop does not disturb the
    // iteration.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("TM60E_"))) {
            env.remove(key);
        }
    }
    return env;
}

Sim::Sim(const QStringList& args, const QString& logFile) : logFile_(logFile) {
    // Sent to a file rather than a pipe, so log() can read everything from the start at any time
    // while the process runs.
    process_.setStandardErrorFile(logFile);
    process_.setProgram(simProgram());
    process_.setArguments(args);
    process_.start();
    if (!process_.waitForStarted(10000)) {
        return;
    }
    // The device is its first line.
    QElapsedTimer t;
    t.start();
    // Ends on a full line, after 10 s or when the process stops. In the last two cases readLine()
    // may return nothing, and device_ is then empty.
    while (!process_.canReadLine() && t.elapsed() < 10000 &&
           process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
    }
    device_ = QString::fromUtf8(process_.readLine()).trimmed();
}

Sim::~Sim() {
    if (process_.state() != QProcess::NotRunning) {
        // Asks first and kills only after 5 s, so the simulator has a chance to end by itself.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

void Sim::command(const QString& line) {
    // Each command it takes (or refuses) adds a " -- " line to its log.
    const auto notes = [this] { return log().count(QLatin1String(" -- ")); };
    // Counted before the command is written: a quick answer would otherwise already be in the
    // count, and the wait below would run to its full bound.
    const qsizetype before = notes();
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(2000);
    const int boundMs = process_.arguments().contains(QStringLiteral("--quiet")) ? 50 : 2000;
    waitUntil([&] { return notes() != before || process_.state() != QProcess::Running; }, boundMs);
}

QString Sim::log() const {
    QFile f(logFile_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int Sim::requestsSeen(int station) const {
    // The station is searched as two lower-case hex digits, padded with zero: station 1 as " RX 01
    // ", station 10 as " RX 0a ".
    return static_cast<int>(
        log().count(QStringLiteral(" RX %1 ").arg(station, 2, 16, QLatin1Char('0'))));
}

void Sim::kill() {
    process_.kill();
    process_.waitForFinished(5000);
}

QJsonObject Result::json() const {
    // Output that is not valid JSON, or whose top level is not an object, gives an empty object.
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonArray Result::list() const {
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

std::ostream& operator<<(std::ostream& o, const Result& r) {
    return o << "exit " << r.code << "\nstdout:\n"
             << r.out.toStdString() << "stderr:\n"
             << r.err.toStdString();
}

std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env, const ChildSetup& inChild) {
    auto p = std::make_unique<QProcess>();
    if (inChild) {
        // Must be set before start(), since it takes effect when the child is created.
        p->setChildProcessModifier(inChild);
    }
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->setArguments(args);
    p->start();
    p->waitForStarted(10000);
    return p;
}

Result finish(QProcess& p, int timeoutMs) {
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = QStringLiteral("(did not end in time)\n");
    }
    // A program that crashed or was killed, by the timeout above too, reports -1 rather than an
    // exit code.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    // Appended, so the timeout note stays in front of what the program wrote.
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString readUntil(QProcess& p, QProcess::ProcessChannel channel,
                  const std::function<bool(const QString&)>& done, int timeoutMs) {
    QString read;
    QElapsedTimer t;
    t.start();
    p.setReadChannel(channel);
    // The condition is tried on the empty string first. When the program ends during a wait, the
    // same pass still collects its last output.
    while (!done(read) && t.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        read += QString::fromUtf8(channel == QProcess::StandardOutput ? p.readAllStandardOutput()
                                                                      : p.readAllStandardError());
    }
    return read;
}

QString readUntil(QProcess& p, QProcess::ProcessChannel channel, const QString& text,
                  int timeoutMs) {
    return readUntil(
        p, channel, [&text](const QString& read) { return read.contains(text); }, timeoutMs);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time, so it is tried at least once even with a timeout of
    // 0.
    while (!condition()) {
        if (t.elapsed() >= timeoutMs) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

void ProcessTest::SetUp() {
    ASSERT_TRUE(config.isValid());
}

std::unique_ptr<Sim> ProcessTest::startSim(QStringList args) {
    if (!args.contains(QStringLiteral("--drift"))) {
        args << QStringLiteral("--drift") << QStringLiteral("0");
    }
    auto sim =
        std::make_unique<Sim>(args, config.filePath(QStringLiteral("sim%1.log").arg(++sims_)));
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one.
    EXPECT_FALSE(sim->device().isEmpty()) << "tm60e-sim printed no device";
    return sim;
}

std::unique_ptr<QProcess> ProcessTest::start(const QStringList& args, const char* lang,
                                             const ChildSetup& inChild) {
    QProcessEnvironment env = environment(config.path(), lang);
    // Inserted last, so a test can override any variable set by environment(), or bring back a
    // TM60E_ one it removed.
    env.insert(extraEnvironment);
    return e2e::start(cliProgram(), args, env, inChild);
}

Result ProcessTest::run(const QStringList& args, const char* lang) {
    auto p = start(args, lang);
    return finish(*p);
}

Result ProcessTest::on(const Sim& sim, const QStringList& args) {
    return run(QStringList{QStringLiteral("-p"), sim.device()} + args);
}

QStringList words(const QString& text) {
    // There is no quoting: runs of spaces count as one separator, and an argument that is empty or
    // contains a space must be passed in a list instead.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList words(const char* text) {
    return words(QString::fromUtf8(text));
}

}  // namespace e2e
