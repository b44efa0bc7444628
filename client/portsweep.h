// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "client/scanner.h"

// One port's part of a scan. Each setting in scan order is probed at the stations asked for
// (and, where anything answered, at every station); a reply counts once a second read at the
// station it names agrees, and is then identified; everything else that answered becomes a hint.

// What the scan shares across its ports.
struct ScanContext {
    const Clock& clock;
    const ScanOptions& options;
    const Scanner::Progress& progress;
    const Scanner::Found& found;
    std::int64_t startMs = 0;
    ScanReport& report;
    // Attempts planned in all and their cost if they all stay silent; the sweeps keep both
    // up to date as settings are skipped and address searches added.
    std::size_t planned = 0;
    std::int64_t plannedMsLeft = 0;
};

class PortSweep {
  public:
    PortSweep(ScanContext& scan, const ScanPort& port);
    // False when the scan is to stop here (the module sought was found, or the user stopped).
    bool run(const Scanner::Opener& opener);

  private:
    enum class Next { Go, Stop, PortGone };
    // What the reads after the confirmation learnt of a module.
    struct Identity {
        std::optional<std::uint16_t> id;
        bool autoKnown = false;  // its auto-send registers were read
        bool autoSends = false;
        std::optional<std::int64_t> autoSendMs;
        std::vector<std::int64_t> unasked;  // times of frames it sent by itself
    };

    bool open(const Scanner::Opener& opener);
    // Moves the link to setting i; false when it is skipped (or the port given up: next_).
    bool take(std::size_t i);
    // One setting at one station range: the stations asked for, then the address search.
    Next probe(const LineSettings& line);
    Next attempt(int station);
    // The second read at the station the first reply named: it must name it again.
    bool confirm(std::uint8_t station, ProbeResult& again);
    Next identify(std::uint8_t station, const ProbeResult& first, const ProbeResult& again);
    bool readAutoSend(std::uint8_t station, Identity& who);
    bool readId(std::uint8_t station, Identity& who);
    Next record(std::uint8_t station, Identity& who);
    // What to say of bytes that were no reply, of a reply that was not confirmed, and, once
    // the port is done, of the line as a whole.
    void hint(const ProbeResult& r);
    void hintUnconfirmed(std::uint8_t station, const ProbeResult& r);
    void hintLine();

    bool reportProgress(int station);
    // A read that is tried once more when nothing answers.
    ProbeResult ask(std::uint8_t station, std::uint16_t reg, std::uint16_t count);
    // A probe that lost the link; the port's problem is reported.
    bool gone(const ProbeResult& r);
    void skip(const LineSettings& line);
    void skipFrom(std::size_t i);

    ScanContext& scan_;
    const ScanPort& port_;
    std::vector<LineSettings> order_;
    std::unique_ptr<Transport> link_;
    bool fixed_ = false;  // the link keeps its settings: one setting tried
    Next next_ = Next::Go;
    std::vector<ScanHint> lineHints_;  // garbled or traffic, one per setting
    int tried_ = 0;
    int stalled_ = 0;             // settings the port took long to refuse
    std::size_t firstStall_ = 0;  // the problem the first of them made
    // Of the setting being probed.
    LineSettings line_;
    bool bytesSeen_ = false;
    bool hinted_ = false;
    std::array<bool, 256> probed_{};
    Allowance allowance_;
    std::size_t allowanceAt_ = 0;  // its entry in the report
};
