#include "platform/eventyield.h"

#include <QCoreApplication>

void QtEventYield::yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
