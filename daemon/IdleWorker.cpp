/*
 * Announces start and stop without opening anything; threadProc() clears m_newWork before each
 * wait, so work arriving during a wait ends it and the next pass waits anew.
 */
#include "daemon/IdleWorker.h"

#include <utility>

namespace OVD {

IdleWorker::IdleWorker(std::function<QString()> cacheFile) : m_cacheFile(std::move(cacheFile)) {}

QString IdleWorker::orxCacheFilepath() const { return m_cacheFile ? m_cacheFile() : QString(); }

bool IdleWorker::initOrvanta() {
    emit stateChanged(true);
    return true;
}

void IdleWorker::cleanupOrvanta() { emit stateChanged(false); }

void IdleWorker::threadProc() {
    while (m_running) {
        m_newWork = false;
        sleepUntilWorkOrStop();
    }
}

}  // namespace OVD
