// Adding playlist files to the library as user playlists.
#include <cwchar>
#include <string>

#include "engine/Engine.h"
#include "foundation/log.h"
#include "foundation/paths.h"

namespace Veltracore {

// Opens a playlist file for addPlaylist; while it is null, no playlist can be added this way.
LibraryPlaylist* (*openPlaylistFile)(Engine* engine, const wchar_t* path) = nullptr;

LibraryPlaylist* Engine::addPlaylist(const wchar_t* path, bool create, void* context) {
    try {
        // A file that is already in the library gives null, not the existing playlist. Since a
        // null path also returns here, the handler below can build its message from path.
        if (path == nullptr || getPlaylistByFile(path) != nullptr) return nullptr;
        if (!create || !fileExists(path) || openPlaylistFile == nullptr) return nullptr;
        LibraryPlaylist* playlist = openPlaylistFile(this, path);
        if (playlist == nullptr) return nullptr;
        setDirty(false);
        updateContentID();
        playlists.push_back(playlist);
        // The listener hears of the playlist last, when it is already in the list.
        if (listener != nullptr) listener->addPlaylist(this, playlist->asUserPlaylist(), context);
        return playlist;
    } catch (...) {
        log(0, (L"Exception adding " + std::wstring(path).substr(0, 1536)).c_str());
        return nullptr;
    }
}

}  // namespace Veltracore
