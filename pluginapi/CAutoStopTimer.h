#pragma once
// Scope guard for blocking work on the GUI thread: pauses a periodic timer
// and shows the wait cursor for the life of the guard.

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace KxShared {

class CAutoStopTimer : public QObject {
    Q_OBJECT
public:
    // Stops `timer` (may be null), pushes the wait cursor on the application's
    // override-cursor stack and processes pending events once so the cursor
    // shows before the work starts.
    explicit CAutoStopTimer(QTimer* timer);
    // Starts the timer again (previous interval, from zero), pops the cursor
    // and processes pending events once.
    ~CAutoStopTimer() override;

    CAutoStopTimer(const CAutoStopTimer&) = delete;
    CAutoStopTimer& operator=(const CAutoStopTimer&) = delete;

private:
    // Not owned. Guarded so that a timer deleted during the work is not
    // touched again.
    QPointer<QTimer> fTimer;
};

}  // namespace KxShared
