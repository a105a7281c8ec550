// The link to the engine cache file's reader and writer.
#include "engine/Engine.h"
#include "facade/FacadeCache.h"
#include "foundation/log.h"

namespace facade {

// This build has no cache-file reader or writer yet: loading fails and
// flushing writes nothing, both with a line in the engine log, so an existing
// cache is moved aside rather than overwritten.
Veltracore::Engine* loadLibraryCache(const std::wstring& cachePath, Veltracore::EngineListener*) {
    log(-1, (L"No library cache reader in this build; cannot load " + cachePath).c_str());
    return nullptr;
}

bool flushLibraryCache(Veltracore::Engine* engine, bool) {
    if (engine == nullptr || engine->file == nullptr) return false;
    log(-1, (std::wstring(L"No library cache writer in this build; not saved: ") + engine->file).c_str());
    return false;
}

}  // namespace facade
