// Start, stop and analysis of the DJ worker's engine facade.
#include "daemon/FacadeDjEngine.h"

#include "Shared/ovddir.h"
#include "daemon/FacadeStart.h"
#include "daemon/IdentificationThread.h"
#include "facade/OrxInterface.h"

#include <QMutexLocker>

#include <utility>

namespace OVD {

FacadeDjEngine::FacadeDjEngine(QString binFolder) : m_binFolder(std::move(binFolder)) {}

// After an earlier shutdown() the pointer is null and this second call does nothing.
FacadeDjEngine::~FacadeDjEngine() { shutdown(); }

// The facade is made before the lock is taken, so a stop() from another thread does not wait for
// the start-up; it finds no facade and returns.
bool FacadeDjEngine::start(const QString& cacheFile) {
    std::unique_ptr<OrxInterface> facade =
        startFacade(cacheFile, m_binFolder.isEmpty() ? OVDDir::pathToBin() : m_binFolder);
    if (!facade) return false;
    QMutexLocker lock(&m_lock);
    m_facade = std::move(facade);
    return true;
}

// The pointer is moved out under the lock and the facade ended outside it. From then on stop()
// sees null, and the slow part holds nobody up.
void FacadeDjEngine::shutdown() {
    std::unique_ptr<OrxInterface> facade;
    {
        QMutexLocker lock(&m_lock);
        facade = std::move(m_facade);
    }
    // Not final: the worker may be started again, and a new facade made.
    if (facade) facade->shutdown(false);
}

// The lock is kept during the call, so shutdown() cannot take the facade away in the middle of it.
void FacadeDjEngine::stop() {
    QMutexLocker lock(&m_lock);
    if (m_facade) m_facade->stopProcessing(false, false);
}

bool FacadeDjEngine::hasTrack(const QString& path) {
    return m_facade && m_facade->getTrack(stdWStringFromQString(path).c_str()).isValid();
}

bool FacadeDjEngine::add(const QString& path) { return m_facade && m_facade->add(stdWStringFromQString(path).c_str()); }

bool FacadeDjEngine::isProcessing() { return m_facade && m_facade->isProcessing(); }

bool FacadeDjEngine::startProcessing(bool firstPass) { return m_facade && m_facade->startProcessing(firstPass, false); }

void FacadeDjEngine::flush() {
    if (m_facade) m_facade->flush();
}

// On false both outputs are left as they were, so the caller has to give them starting values.
bool FacadeDjEngine::trackResult(const QString& path, int* status, bool* mixable) {
    if (!m_facade) return false;
    const OrxTrack track = m_facade->getTrack(stdWStringFromQString(path).c_str());
    if (!track.isValid()) return false;
    *status = track.getStatus();
    *mixable = track.isMixable();
    return true;
}

}  // namespace OVD
