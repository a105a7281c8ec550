#include "facade/FacadeCache.h"

#include <cerrno>
#include <string>

#include "engine/Engine.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "platform/RenameNoReplace.h"

namespace facade {

namespace {

// Keeps a cache that would not load: renamed beside itself under a free name.
bool moveAside(const std::wstring& cachePath) {
    const std::string from = squash(cachePath);
    for (int n = 1; n < 1000; ++n) {
        const std::string to = siblingPath(from, n > 1 ? "-unreadable-" + std::to_string(n) : "-unreadable");
        const int error = platform::renameNoReplace(from, to);
        if (error == 0) {
            log(-1, (L"The library cache could not be read and was moved to " + expand(to) + L".").c_str());
            return true;
        }
        if (error != EEXIST) break;
    }
    log(-1, (L"The library cache could not be read nor moved aside: " + cachePath).c_str());
    return false;
}

}  // namespace

Veltracore::Engine* openLibrary(const std::wstring& cachePath, Veltracore::EngineListener* listener) {
    if (!cachePath.empty() && fileExists(cachePath)) {
        if (Veltracore::Engine* loaded = loadLibraryCache(cachePath, listener)) return loaded;
        // The reader moves an unreadable file aside itself, but leaves one of
        // a newer program in place; a library that starts empty and is
        // flushed by force must not write over it either.
        if (fileExists(cachePath) && !moveAside(cachePath)) {
            auto* engine = new Veltracore::Engine(listener, false, false);
            engine->calibrate();
            return engine;
        }
    }
    auto* engine = new Veltracore::Engine(listener, false, false);
    if (!cachePath.empty()) engine->setFile(cachePath.c_str());
    engine->calibrate();
    return engine;
}

}  // namespace facade
