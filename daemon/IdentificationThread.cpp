/*
 * Provides the life cycle that the daemon's workers share: start, run, cooperative stop and
 * status, with the real work left to overrides. startWorker() arms the running flag and a fresh
 * cancel token, run() then calls initOrvanta(), threadProc() and cleanupOrvanta() in that order.
 * stop() clears the flag, cancels the token and interrupts the work, then waits; it never ends the
 * thread by force. Status changes pass through one lock common to all workers, and identifyTrack()
 * fills a track from the online lookup.
 */
#include "daemon/IdentificationThread.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "daemon/CocoaAppInitializer.h"
#include "lookup/CancelToken.h"
#include "lookup/Pelorind.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>

#include <algorithm>

namespace OVD {

namespace {

// The last status announced by any worker of this process.
struct AnnouncedStatus {
    IdentificationThread::Status status = IdentificationThread::Unknown;
    int objectId = 0;
    QString objectNameOrPath;
};
// Shared by all workers, so a change is compared with what any of them announced last.
AnnouncedStatus lastAnnounced;
// Guards every worker's status and the last announced one, which all workers share.
QMutex statusLock;

constexpr unsigned long kPollMs = 100;
// The identification service's extension of its answer.
const std::wstring kAnswerExtension = L"mb";

// An empty text counts as unknown, and so does the placeholder in any letter case.
bool isUnknown(const QString& text, const char* unknown) {
    return text.isEmpty() || text.compare(QLatin1String(unknown), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The result is always at least one NUL longer than the text: "ab" gives three characters. Callers
// therefore pass it on through c_str(). A character outside the 16-bit range takes two units in
// QString but one here, so the index stays in bounds and one more NUL remains. wchar_t must be
// wide enough for a whole code point, as it is on macOS.
std::wstring stdWStringFromQString(const QString& text) {
    std::wstring wide(static_cast<size_t>(text.size()) + 1, L'\0');
    size_t at = 0;
    for (const char32_t c : text.toUcs4()) wide[at++] = static_cast<wchar_t>(c);
    return wide;
}

// The token exists from the beginning, so stop() and identificationCancelled() work before the
// first start.
IdentificationThread::IdentificationThread() : QThread(nullptr), m_cancel(std::make_shared<CancelToken>()) {}

IdentificationThread::~IdentificationThread() = default;

void IdentificationThread::run() {
    // The thread's database connection goes with the run, not with the
    // thread's exit, which the owner's wait does not cover.
    const auto connection = qScopeGuard([] { Database::releaseThreadConnection(); });
    CocoaAppInitializer pool;
    if (!initOrvanta()) {
        qWarning() << "run"
                   << "Can't initialize Orvanta SDK";
        // Start-up may have announced the worker running; it is not, and its
        // status says so rather than staying at "Initializing".
        emit stateChanged(false);
        setStatus(Terminated, 0, QString());
        return;
    }
    // A stop during start-up skips the work, but the engine is up by then and still has to be
    // cleaned up.
    if (m_running) threadProc();
    cleanupOrvanta();
}

// Does nothing while the thread runs. A new token is needed because stop() has cancelled the one
// of the run before; the flag must be set before start(), or run() would skip threadProc().
void IdentificationThread::startWorker(QThread::Priority priority) {
    if (isRunning()) return;
    {
        QMutexLocker lock(&m_cancelLock);
        m_cancel = std::make_shared<CancelToken>();
    }
    m_running = true;
    start(priority);
}

// Hands out shared ownership, so a lookup keeps its token alive even if a later start replaces it.
std::shared_ptr<CancelToken> IdentificationThread::currentCancel() const {
    QMutexLocker lock(&m_cancelLock);
    return m_cancel;
}

bool IdentificationThread::identificationCancelled() const { return currentCancel()->isCanceled(); }

// Must be called from another thread, since a thread cannot wait for itself. False means the
// worker has been told to stop but is still running.
bool IdentificationThread::stop(int timeout, bool force) {
    qDebug() << "stop"
             << "stopping identification thread";
    // Cleared first, so a worker woken by the cancel or the interrupt below already finds the
    // stop.
    m_running = false;
    currentCancel()->cancel();
    interruptWork();
    const QDeadlineTimer deadline(timeout);
    // Waits in slices of at most 100 ms; a timeout of 250 gives 100, 100 and 50.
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
    // Everything the worker does either looks at the running flag or is
    // cancelled above; what is left (loading or writing the engine's cache)
    // must not be cut off halfway, and a thread ended from outside would
    // leave any lock it holds taken for good.
    qWarning() << "stop"
               << "waiting for the thread to finish its current step instead of terminating it";
    QElapsedTimer waited;
    waited.start();
    // No upper limit: with force set, the method returns only when the thread has ended, and logs
    // once a minute until then.
    while (!wait(QDeadlineTimer(60000)))
        qWarning() << "stop"
                   << "still waiting for the identification thread after" << waited.elapsed() / 1000 << "seconds";
    qWarning() << "stop"
               << "identification thread stopped after" << waited.elapsed() << "more milliseconds";
    return true;
}

// Fills the track in memory and leaves saving to the caller. On false none of its fields have been
// changed.
bool IdentificationThread::identifyTrack(Track* track) {
    const QString path = track->path();
    setStatus(Identifying, track->id(), path);
    qDebug() << "identifyTrack"
             << "Waiting for Pelorind to respond on track"
             << QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);

    // Fetched once, so the token tested after the lookup is the same one the lookup was given.
    const std::shared_ptr<CancelToken> cancel = currentCancel();
    QElapsedTimer elapsed;
    elapsed.start();
    // The texts end at their first NUL, as the engine reads them.
    const std::wstring file = stdWStringFromQString(path).c_str();
    const std::wstring clientId = stdWStringFromQString(QString::fromStdString(pelorind::clientId)).c_str();
    const std::unique_ptr<PelorindTrackData> answer(getPelorind(file, clientId, kAnswerExtension, cancel.get()));
    if (!answer) {
        // A cancelled lookup and a failed one both give false; only the log tells them apart.
        if (cancel->isCanceled())
            qDebug() << "identifyTrack"
                     << "identification cancelled for track" << track->id();
        else
            qWarning() << "identifyTrack"
                       << "getPelorind return NULL unexpentedly";
        return false;
    }
    qWarning() << "identifyTrack"
               << "Pelorind lookup is complete -" << elapsed.elapsed() / 1000 << "second(s)";

    // The service answers in UTF-8.
    const QString title = QString::fromStdString(answer->title);
    const QString genre = QString::fromStdString(answer->genreName);
    const QString artist = QString::fromStdString(answer->artistName);
    const int year = answer->year;
    // The first release names the album; with no release, or a null one, the album stays empty.
    const QString album = !answer->releases.empty() && answer->releases.front() != nullptr
                              ? QString::fromStdString(answer->releases.front()->title)
                              : QString();
    // Rejected only if both are unknown. A known artist with no album is accepted, while a title
    // alone is not enough.
    if (isUnknown(artist, "Unknown Artist") && isUnknown(album, "Unknown Album")) {
        qWarning() << "identifyTrack"
                   << "Pelorind identification returned no data for track" << path;
        return false;
    }
    track->setTitle(title);
    track->setGenre(genre);
    track->setAlbumAndArtist(album, artist);
    track->setYear(year);
    return true;
}

// Either pointer may be null. All three values are read under one lock, so they belong to the same
// status change.
IdentificationThread::Status IdentificationThread::status(int* objectId, QString* objectNameOrPath) const {
    QMutexLocker lock(&statusLock);
    if (objectId) *objectId = m_objectId;
    if (objectNameOrPath) *objectNameOrPath = m_objectNameOrPath;
    return m_status;
}

// A repeat of the last announcement is dropped without a signal. The signal is emitted with the
// lock held, which keeps announcements in order; a directly connected slot must therefore not call
// status() or setStatus(), as the mutex is not recursive.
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
    // Reached only by a value outside the enum, such as a number cast to Status.
    return QStringLiteral("Unexpected state");
}

// Has no timeout, unlike the DJ worker's own sleep: only new work or a stop ends it, within about
// 100 ms.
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

// DjThread keeps this version, so a new track ends its sleep and also breaks off its playlist
// cycle.
void IdentificationThread::handleNewTrackAdded(int) { m_newWork = true; }

// Nothing to do for a worker without schedules; DjThread overrides this and the next handler to
// wake its cycle.
void IdentificationThread::handleNewDjAdded(int) {}

void IdentificationThread::handleDjSchedulerUpdated() {}

}  // namespace OVD
