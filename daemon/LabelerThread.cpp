#include "daemon/LabelerThread.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "Shared/ovdtrack.h"
#include "daemon/FacadeStart.h"
#include "facade/OrxInterface.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace OVD {

namespace {

// The first labeler track in state New that is not among `skipped`.
std::unique_ptr<Track> nextNewTrack(const QSet<int>& skipped) {
    if (skipped.isEmpty())
        return std::unique_ptr<Track>(Database::instance()->loadTrackWithStateOwnedByLabeler(Track::New));
    QList<Track*> list;
    Database::instance()->loadListOfTracksWithStateOwnedByLabeler(Track::New, static_cast<int>(skipped.size()) + 1,
                                                                  list);
    std::unique_ptr<Track> found;
    for (Track* track : std::as_const(list)) {
        if (!found && !skipped.contains(track->id()))
            found.reset(track);
        else
            delete track;
    }
    return found;
}

}  // namespace

LabelerThread::LabelerThread() = default;

LabelerThread::~LabelerThread() = default;

QString LabelerThread::orxCacheFilepath() const { return OVDDir::pathToOrxCacheFileForLabeler(); }

bool LabelerThread::initOrvanta() {
    emit stateChanged(true);
    setStatus(Initializing, 0, QString());

    std::unique_ptr<OrxInterface> facade = startFacade(orxCacheFilepath(), OVDDir::pathToBin());
    if (!facade) return false;
    QMutexLocker lock(&m_facadeLock);
    m_facade = std::move(facade);
    return true;
}

void LabelerThread::releaseFacade() {
    // Taken out first, so a stop in the meantime finds no facade rather than
    // waiting for its shutdown.
    std::unique_ptr<OrxInterface> facade;
    {
        QMutexLocker lock(&m_facadeLock);
        facade = std::move(m_facade);
    }
    // A worker's end pauses the engine: the daemon may start the worker
    // again, which needs a new facade.
    if (facade) facade->shutdown(false);
}

void LabelerThread::cleanupOrvanta() {
    setStatus(Exiting, 0, QString());
    releaseFacade();
    emit stateChanged(false);
    setStatus(Terminated, 0, QString());
}

void LabelerThread::interruptWork() {
    QMutexLocker lock(&m_facadeLock);
    if (m_facade) m_facade->stopProcessing(false, false);
}

bool LabelerThread::handleTrack(Track* track) {
    QVariantMap before;
    track->unloadToDictionary(before);
    if (identifyTrack(track)) {
        QVariantMap after;
        track->unloadToDictionary(after);
        track->setState(Track::determineIdentificationState(track->path(), before, after));
    } else {
        if (identificationCancelled()) return false;
        track->setState(Track::Failed);
    }
    return true;
}

void LabelerThread::threadProc() {
    while (m_running) {
        m_newWork = false;
        // Tracks whose save failed in this cycle: they stay new in the
        // database and are taken again only in the next cycle, so one such
        // track cannot keep the worker busy with it for ever.
        QSet<int> unsaved;
        for (std::unique_ptr<Track> track = nextNewTrack(unsaved); track && m_running; track = nextNewTrack(unsaved)) {
            if (!handleTrack(track.get())) break;
            if (track->save()) {
                emit trackIdentified(track->id(), track->state(), track->mixable());
            } else {
                qWarning() << "threadProc"
                           << "Can't save track" << track->id();
                unsaved.insert(track->id());
            }
        }
        setStatus(Sleeping, 0, QString());
        sleepUntilWorkOrStop();
    }
}

}  // namespace OVD
