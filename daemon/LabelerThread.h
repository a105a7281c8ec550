#pragma once

#include "daemon/IdentificationThread.h"
#include "facade/OrxInterface.h"

#include <QMutex>

#include <memory>

namespace OVD {

// The worker of the labeler role: identifies the labeler library's new
// tracks one at a time, saves each with its new state (3 or 4 when
// identified, 2 when not) and announces it, then sleeps until new tracks
// come. The engine facade lives from the thread's start-up to its clean-up.
class LabelerThread : public IdentificationThread {
    Q_OBJECT
public:
    LabelerThread();
    ~LabelerThread() override;

protected:
    QString orxCacheFilepath() const override;
    bool initOrvanta() override;
    void cleanupOrvanta() override;
    void threadProc() override;
    void interruptWork() override;

private:
    // Identifies, saves and announces one track; false when a stop cancelled
    // it (the track is then left as stored).
    bool handleTrack(Track* track);
    // Frees the facade after ending its work; not final, so a later start
    // may create a new one.
    void releaseFacade();

    // Guards the facade pointer between the worker and stop().
    QMutex m_facadeLock;
    std::unique_ptr<OrxInterface> m_facade;
};

}  // namespace OVD
