// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/calibration.h"
#include "client/moduleclient.h"
#include "line/linesettings.h"
#include "line/transport.h"
#include "platform/clock.h"

// Commissioning modules one after the other on one port: each new module (at the factory
// settings) gets the plant's settings and its own station address, is restarted and verified
// at its new settings, and gets a row in the report.

// One register the profile sets, with the value it must read back.
struct PlannedSetting {
    std::string name;  // "sensor", for messages
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
    std::string text;  // the value as the profile gives it ("K")
};

struct CommissionPlan {
    LineSettings from;    // where new modules answer: the factory's 9600 8N1 ...
    int fromStation = 1;  // ... station 1
    // Every setting of the profile but the station address, line settings included.
    std::vector<PlannedSetting> settings;
    LineSettings target;  // the line settings the module has after its restart
    int firstAddress = 1;
    int count = 0;  // modules to do; 0 until the user stops
    bool stopOnError = false;
    bool force = false;        // give a station even when another module answers at it
    int pollMs = 300;          // between looks for the next module
    int restartWaitMs = 3000;  // how long a module may take to answer after its restart
    // Calibrate each module once it is verified at its new settings.
    std::optional<CalibrationSettings> calibration;
};

enum class CommissionStep { Identify, Apply, Address, Restart, Verify, Calibrate, Done };
const char* stepName(CommissionStep s);  // "identify", "apply", ...

struct CommissionRecord {
    int k = 0;
    std::optional<std::uint16_t> id;
    // Where the module answers as it leaves: its new station and the settings it was verified
    // at (or meant to get); the station and settings it was found at when it ended before its
    // new station was written.
    int address = 0;
    LineSettings line;
    bool stationWritten = false;  // its new station was written (in force at the restart)
    std::optional<std::uint16_t> sensorCode;
    std::optional<std::int16_t> offsetTenths;
    std::optional<std::int16_t> temperatureTenths;  // read at the end
    enum class Result { Done, Failed, Interrupted };
    Result result = Result::Done;
    CommissionStep step = CommissionStep::Done;  // where it failed or was interrupted
    std::string detail;                          // what failed, one line
    // StationTaken: another module answers at the station it was to get; nothing written.
    enum class Failure { None, NoReply, Exception, Differs, Port, StationTaken };
    Failure failure = Failure::None;
    std::optional<CalibrationResult> calibration;  // when the plan calibrates
    bool retried = false;  // a failure tried again later in the run (its own record follows)
};

// "done", "failed at verify: sensor reads 0x0000, expected K (0x0010)",
// "interrupted at apply: settings partly written", "done, calibrated at 25.0 °C: offset
// -0.7 °C, residual +0.00 °C".
std::string resultText(const CommissionRecord& r);

// What the run needs from the person at the bench; the command line implements it on the
// terminal, tests on a script.
class CommissionUi {
  public:
    enum class Input { None, Enter, Interrupt };
    virtual ~CommissionUi() = default;
    // Connect and power module k.
    virtual void prompt(int k) = 0;
    // The module on the line was handled earlier in this run.
    virtual void alreadyHandled(int k, std::uint16_t id) = 0;
    // Module `failed` failed and is still on the line: Enter tries it again.
    virtual void offerRetry(const CommissionRecord& failed) { (void)failed; }
    virtual void step(const CommissionRecord& r, CommissionStep s) = 0;
    virtual void finished(const CommissionRecord& r) = 0;
    // Waits up to ms for the user (Enter, Ctrl-C); the only place the run waits.
    virtual Input wait(int ms) = 0;
    // Ctrl-C came (checked between transactions).
    virtual bool interrupted() = 0;
};

struct CommissionSummary {
    std::vector<CommissionRecord> records;
    bool interrupted = false;
    std::string fatal;  // the port went away: nothing more could be done
    int done() const;
    int failed() const;
};

class Commissioner {
  public:
    Commissioner(Transport& transport, const Clock& clock, CommissionUi& ui);
    ModuleClient& client() { return client_; }
    CommissionSummary run(const CommissionPlan& plan);

  private:
    enum class Wait { Found, Interrupted, Lost };
    // A module not handled yet, or (after Enter) the one that failed last, when retryId names it.
    Wait waitForModule(const CommissionPlan& plan, int k, std::uint16_t& id,
                       std::optional<std::uint16_t> retryId, bool& retry);
    // One module, step by step; each step returns false once the module has failed or the
    // user stopped, with the record saying where.
    void commissionOne(const CommissionPlan& plan, CommissionRecord& r);
    bool checkStationFree(const CommissionPlan& plan, CommissionRecord& r);
    bool applyProfile(const CommissionPlan& plan, CommissionRecord& r);
    bool setStation(const CommissionPlan& plan, CommissionRecord& r);
    bool restart(const CommissionPlan& plan, CommissionRecord& r);
    bool verify(const CommissionPlan& plan, CommissionRecord& r);
    bool answersAfterRestart(const CommissionPlan& plan, CommissionRecord& r);
    // True unless the user stopped or the port went away: a setting that differs fails the
    // module but leaves it to be reported.
    bool verifySettings(const CommissionPlan& plan, CommissionRecord& r);
    void calibrate(const CommissionPlan& plan, CommissionRecord& r);
    void report(CommissionRecord& r);
    // After a module: whether the run goes on to the next; if not, the summary says why.
    bool goesOn(const CommissionPlan& plan, const CommissionRecord& r, CommissionSummary& summary);
    // Ctrl-C came: the record is interrupted at s.
    bool stopped(CommissionRecord& r, CommissionStep s, const char* detail);
    // Writes one register at the module's present station and reads it back.
    bool writeAndReadBack(const CommissionPlan& plan, CommissionRecord& r, CommissionStep s,
                          const PlannedSetting& set);
    bool setLine(const LineSettings& line, std::string& error);

    Transport& transport_;
    const Clock& clock_;
    CommissionUi& ui_;
    ModuleClient client_;
    std::set<std::uint16_t> handled_;
};
