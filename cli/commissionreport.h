// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "cli/output.h"
#include "cli/profile.h"
#include "client/commission.h"

// The plan of a commissioning run from a profile, and its report.

// Every setting of the profile but the address (the run gives that); the line settings it
// holds are where each module is verified after its restart, the others stay plan.from's.
// False with a one-line error when the module could not be reached afterwards.
bool planFromProfile(const Profile& profile, CommissionPlan& plan, QString& error);

// One row of the report, every field as it is written (numbers with a decimal point); module
// counts from 1.
struct CommissionRow {
    QString time, module, id, address, rate, parity, stopBits, sensor, offset, temperature, result;
    QString csv(const CsvStyle& style = {}) const;
    QJsonObject json() const;
};
QString commissionCsvHeader(const CsvStyle& style = {});
CommissionRow commissionRow(const CommissionRecord& r, const QString& time);

// The report file: a row added as each module is finished, so an interrupted run keeps what
// was done; the header goes into a new or empty file only. Each row replaces the file as one
// synced step, so a kill or a full disk leaves the report as it was before that row.
class CommissionReportFile {
  public:
    explicit CommissionReportFile(const QString& path, const CsvStyle& style = {})
        : path_(path), style_(style) {}
    bool open(QString& error);
    bool append(const CommissionRow& row, QString& error);

  private:
    QString path_;
    CsvStyle style_;
    QByteArray content_;
};
