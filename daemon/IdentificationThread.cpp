#include "daemon/IdentificationThread.h"

#include "daemon/CocoaAppInitializer.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace OVD {

namespace {

// The last status announced by any worker of this process.
struct AnnouncedStatus {
    IdentificationThread::Status status = IdentificationThread::Unknown;
    int objectId = 0;
    QString objectNameOrPath;
};
AnnouncedStatus lastAnnounced;
// Guards every worker's status and the last announced one, which all workers share.
QMutex statusLock;

constexpr unsigned long kPollMs = 100;

}  // namespace

IdentificationThread::IdentificationThread() : QThread(nullptr) {}

IdentificationThread::~IdentificationThread() = default;

void IdentificationThread::run() {
    CocoaAppInitializer pool;
    setTerminationEnabled(true);
    if (!initOrvanta()) {
        qWarning() << "run"
                   << "Can't initialize Orvanta SDK";
        // Start-up may have announced the worker running; it is not.
        emit stateChanged(false);
        return;
    }
    if (m_running) threadProc();
    cleanupOrvanta();
}

void IdentificationThread::startWorker(QThread::Priority priority) {
    if (isRunning()) return;
    m_running = true;
    start(priority);
}

bool IdentificationThread::stop(int timeout, bool force) {
    qDebug() << "stop"
             << "stopping identification thread";
    m_running = false;
    const QDeadlineTimer deadline(timeout);
    while (isRunning() && !deadline.hasExpired())
        wait(QDeadlineTimer(std::min<qint64>(kPollMs, deadline.remainingTime())));
    if (!isRunning()) {
        qDebug() << "stop"
                 << "identification thread stopped successfully";
        return true;
    }
    qWarning() << "stop"
               << "identification thread timed out to stop within" << timeout << "milliseconds";
    if (!force) return false;
    qWarning() << "stop"
               << "attempting to terminate thread with brute force";
    terminate();
    if (!wait(2000)) {
        qWarning() << "stop"
                   << "failed to terminate thread with brute force";
        return false;
    }
    qWarning() << "stop"
               << "thread was terminated successfully";
    return true;
}

IdentificationThread::Status IdentificationThread::status(int* objectId, QString* objectNameOrPath) const {
    QMutexLocker lock(&statusLock);
    if (objectId) *objectId = m_objectId;
    if (objectNameOrPath) *objectNameOrPath = m_objectNameOrPath;
    return m_status;
}

void IdentificationThread::setStatus(Status status, int objectId, const QString& objectNameOrPath) {
    QMutexLocker lock(&statusLock);
    if (lastAnnounced.status == status && lastAnnounced.objectId == objectId &&
        lastAnnounced.objectNameOrPath == objectNameOrPath)
        return;
    lastAnnounced = AnnouncedStatus{status, objectId, objectNameOrPath};
    m_status = status;
    m_objectId = objectId;
    m_objectNameOrPath = objectNameOrPath;
    emit statusChanged(status, objectId, objectNameOrPath);
}

QString IdentificationThread::statusName(Status status) {
    switch (status) {
        case Initializing:
            return QStringLiteral("Initializing");
        case Pass1:
            return QStringLiteral("Pass 1");
        case Pass2:
            return QStringLiteral("Pass 2");
        case GeneratingPlaylist:
            return QStringLiteral("Generating Playlist");
        case Identifying:
            return QStringLiteral("Identifying via Pelorind");
        case Sleeping:
            return QStringLiteral("Sleeping");
        case Exiting:
            return QStringLiteral("Exiting");
        case Terminated:
            return QStringLiteral("Terminated");
        case Unknown:
            return QStringLiteral("Unknown (initial state)");
    }
    return QStringLiteral("Unexpected state");
}

void IdentificationThread::sleepUntilWorkOrStop() {
    while (m_running && !m_newWork) msleep(kPollMs);
}

void IdentificationThread::onNewTrackAdded(int trackId) {
    qDebug() << "onNewTrackAdded"
             << "trackId" << trackId;
    handleNewTrackAdded(trackId);
}

void IdentificationThread::onNewDjAdded(int djId) {
    qDebug() << "onNewDjAdded"
             << "djId" << djId;
    handleNewDjAdded(djId);
}

void IdentificationThread::onDjSchedulerUpdated() { handleDjSchedulerUpdated(); }

void IdentificationThread::handleNewTrackAdded(int) { m_newWork = true; }

void IdentificationThread::handleNewDjAdded(int) {}

void IdentificationThread::handleDjSchedulerUpdated() {}

}  // namespace OVD
