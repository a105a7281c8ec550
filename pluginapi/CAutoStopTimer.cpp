/*
 * Constructor and destructor mirror each other: the timer stops and starts, the cursor is pushed
 * and popped.
 */
#include "pluginapi/CAutoStopTimer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace KxShared {

CAutoStopTimer::CAutoStopTimer(QTimer* timer) : QObject(nullptr), fTimer(timer) {
    // Stopped first, so that processing events below does not fire it.
    if (timer) timer->stop();
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

CAutoStopTimer::~CAutoStopTimer() {
    if (fTimer) fTimer->start();
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace KxShared
