// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "cli/output.h"
#include "cli/paramio.h"

// The rows watch writes: one per poll cycle (a column per station and parameter) or one per
// reading (--long), as text for people, CSV for spreadsheets or JSON Lines.

enum class LogFormat { Text, Csv, Json };

// What one station gave in one cycle.
struct StationPoll {
    std::uint8_t station = 1;
    QDateTime time;                 // when its first request went out
    std::vector<Reading> readings;  // in the order asked, up to a failure
    // Why it stopped short: "no reply", "exception"; empty when everything was read.
    QString failure;
};

// The status of a station's poll in CSV and JSON: stable English words whatever the locale:
// "ok", "no reply", "exception", "sensor error", "open sensor", "unknown value".
QString pollStatus(const StationPoll& p);
// A value for a CSV cell: numbers as the module's resolution gives them (address 20, 23.4,
// 109.73), names as they are, on/off; empty for an error.
QString csvValue(const Decoded& d);

class WatchLog {
  public:
    WatchLog(LogFormat format, TimeStyle time, bool longRows, std::vector<std::uint8_t> stations,
             std::vector<const Param*> params);

    // Whether the first cycle starts with the CSV header (not when appending to a file that
    // has rows already).
    void setHeader(bool wanted) { headerWanted_ = wanted; }
    // Separator, decimal mark and byte-order mark of CSV (the plain form by default).
    void setCsvStyle(const CsvStyle& style) { csv_ = style; }
    // The lines to write for one cycle (polls in station order), the header first when due.
    QStringList cycle(const QDateTime& time, const std::vector<StationPoll>& polls);
    // The CSV header of a cycle: a column's unit may come from the module's answers.
    QString header(const std::vector<StationPoll>& polls) const;
    // Whether the header depends on the answers (the resistance's unit follows the sensor), so
    // it is known only once the first cycle is in.
    bool headerNeedsPolls() const;

  private:
    QStringList wide(const QDateTime& time, const std::vector<StationPoll>& polls) const;
    QStringList longRows(const std::vector<StationPoll>& polls) const;
    QString csvCell(const Decoded& d) const;
    QString json(const QDateTime& time, const std::vector<StationPoll>& polls) const;

    LogFormat format_;
    TimeStyle time_;
    bool long_;
    std::vector<std::uint8_t> stations_;
    std::vector<const Param*> params_;
    bool headerWanted_ = true;
    CsvStyle csv_;
};
