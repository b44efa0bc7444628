// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/eventyield.h"

#include <QCoreApplication>

void QtEventYield::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
