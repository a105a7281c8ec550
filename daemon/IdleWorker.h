#pragma once

#include "daemon/IdentificationThread.h"

#include <functional>

namespace OVD {

// A worker without engine work, for a controller whose role's work is not
// wanted (its tests): it starts no engine, never changes its status (which
// stays at the initial "Unknown") and waits, waking on new work, until
// stopped.
class IdleWorker : public IdentificationThread {
    Q_OBJECT
public:
    // `cacheFile` names the role's engine cache file.
    explicit IdleWorker(std::function<QString()> cacheFile);

protected:
    QString orxCacheFilepath() const override;
    bool initOrvanta() override;
    void cleanupOrvanta() override;
    void threadProc() override;

private:
    std::function<QString()> m_cacheFile;
};

}  // namespace OVD
