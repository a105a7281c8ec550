#pragma once

#include "platform/AutoreleasePool.h"

namespace OVD {

// Holds the calling thread's release scope for as long as it lives: one for
// the whole run of main and one for the whole run of each worker thread.
class CocoaAppInitializer {
public:
    CocoaAppInitializer() = default;
    CocoaAppInitializer(const CocoaAppInitializer&) = delete;
    CocoaAppInitializer& operator=(const CocoaAppInitializer&) = delete;

private:
    platform::PoolScope m_pool;
};

}  // namespace OVD
