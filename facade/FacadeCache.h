#pragma once
// Where the facade's library comes from and goes to: the engine cache file.
#include <string>

namespace Veltracore {
class Engine;
class EngineListener;
}  // namespace Veltracore

namespace facade {

// The library of the cache file. A missing file, or an empty path, gives a
// new calibrated library (which later flushes write to the path). A file
// that is there but does not load is renamed aside (the path with
// "-unreadable", or "-unreadable-2" and so on when that name is taken) and a
// new library starts; the file is never overwritten.
Veltracore::Engine* openLibrary(const std::wstring& cachePath, Veltracore::EngineListener* listener);

// The cache-file reader and writer of the library.
Veltracore::Engine* loadLibraryCache(const std::wstring& cachePath, Veltracore::EngineListener* listener);
bool flushLibraryCache(Veltracore::Engine* engine, bool force);

}  // namespace facade
