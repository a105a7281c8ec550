// The link to the engine cache file's reader and writer.
#include "engine/Engine.h"
#include "engine/EngineCache.h"
#include "facade/FacadeCache.h"

namespace facade {

Veltracore::Engine* loadLibraryCache(const std::wstring& cachePath, Veltracore::EngineListener* listener) {
    return Veltracore::loadEngine(cachePath.c_str(), false, false, listener, nullptr);
}

bool flushLibraryCache(Veltracore::Engine* engine, bool force) {
    return engine != nullptr && engine->flush(force, nullptr);
}

}  // namespace facade
