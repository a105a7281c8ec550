#pragma once
// The engine cache file: one big-endian stream holding a whole library, its
// writer (the current version) and its reader (every older version too).
#include <memory>

#include "engine/Engine.h"

class DataInput;

namespace Veltracore {

// The version every library is written with.
constexpr int ThisEngineVersion = 36;

// Set by the last load when the file came from a newer program.
extern bool engineWasNewer;
// Set by a read of a file of version 18 or lower.
extern bool askForcedRefresh;

// Reads a library from the stream; null when the version is 0 or newer than
// this program's, or when the file is unreadable (the reason is logged).
Engine* readEngine(DataInput& in, const wchar_t* path, bool isArchive, bool isDevice, EngineListener* listener,
                   void* context);
// Opens and reads a library file. Null when it cannot be opened or read; a
// file that exists but cannot be read is renamed aside to
// "<path>-unreadable" (or "-unreadable-2", ...), never replaced, so that no
// later flush of an empty library overwrites it.
Engine* loadEngine(const wchar_t* path, bool isArchive, bool isDevice, EngineListener* listener, void* context);

// Deletes a library together with what its destructor leaves to the owner:
// the user playlists, song filters, watch folders and an embedded device
// descriptor (as the reader creates them). Null is ignored.
void destroyEngine(Engine* engine, void* context);
struct EngineDestroyer {
    void operator()(Engine* engine) const { destroyEngine(engine, nullptr); }
};
using OwnedEngine = std::unique_ptr<Engine, EngineDestroyer>;

// Read and drop one record that only older writers produced.
void discardDownloadQueue(DataInput& in);
void discardFeed(DataInput& in);

}  // namespace Veltracore
