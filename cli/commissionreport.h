// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include "cli/profile.h"
#include "client/commission.h"

// The plan of a commissioning run from a profile, and its report.

// Every setting of the profile but the address (the run gives that); the line settings it
// holds are where each module is verified after its restart, the others stay plan.from's.
// False with a one-line error when the module could not be reached afterwards.
bool planFromProfile(const Profile& profile, CommissionPlan& plan, QString& error);

// One row of the report, every field as it is written.
struct CommissionRow {
    QString time, k, id, address, rate, parity, stopBits, sensor, offset, temperature, result;
    QString csv() const;
    QJsonObject json() const;
};
QString commissionCsvHeader();
CommissionRow commissionRow(const CommissionRecord& r, const QString& time);

// The report file: rows appended as each module is finished, so an interrupted run keeps
// what was done; the header goes into a new or empty file only.
class CommissionReportFile {
  public:
    explicit CommissionReportFile(const QString& path) : file_(path) {}
    bool open(QString& error);
    bool append(const CommissionRow& row, QString& error);

  private:
    QFile file_;
};
