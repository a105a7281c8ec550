#pragma once

#include "daemon/DjEngine.h"

#include <QMutex>

#include <memory>

class OrxInterface;

namespace OVD {

// The DJ worker's engine: the engine facade, made on the worker thread by
// start() over the role's cache file with the analyser program of the
// binaries folder, and ended by shutdown() on that thread. stop() may come
// from any thread.
class FacadeDjEngine : public DjEngine {
public:
    FacadeDjEngine();
    ~FacadeDjEngine() override;

    bool start(const QString& cacheFile) override;
    void shutdown() override;
    void stop() override;

    bool canAnalyse() const override { return true; }
    bool hasTrack(const QString& path) override;
    bool add(const QString& path) override;
    bool isProcessing() override;
    bool startProcessing(bool firstPass) override;
    void flush() override;
    bool trackResult(const QString& path, int* status, bool* mixable) override;

    DjMix createMixForDj(const DjMixRequest& request) override;

private:
    // Guards the pointer against stop() from another thread while the
    // worker's shutdown() deletes the facade; the worker's own calls need no
    // lock, since only the worker sets or clears it.
    QMutex m_lock;
    std::unique_ptr<OrxInterface> m_facade;
};

}  // namespace OVD
