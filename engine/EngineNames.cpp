// Unique names of filters, playlist counts and the reset of cached core
// genres.
#include <cwchar>
#include <functional>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// The base itself, else the base followed by " 2", " 3", ...: the first
// candidate that is not taken. With n names in use (the reserved one
// included) one of the first n + 1 candidates is free, so the walk ends.
std::wstring firstFreeName(const std::wstring& base, const std::function<bool(const std::wstring&)>& taken) {
    // The number is added to the whole base: with "Rock" and "Rock 2" taken the result is "Rock
    // 3", while a taken base "Rock 2" gives "Rock 2 2".
    for (long i = 1;; ++i) {
        std::wstring candidate = base;
        if (i > 1) candidate += L" " + std::to_wstring(i);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace

std::wstring Engine::makeFilterUnique(std::wstring name, SongFilter* self, std::wstring defaultName,
                                      std::wstring reservedName) const {
    std::wstring base = trim(name.c_str());
    if (base.empty()) base = defaultName;
    // Finds the library's own object for self, so that it can be told apart from the entries in
    // the filter list. Without self or the lookup function, own stays null and every listed filter
    // counts as another one.
    LibraryFilter* own = self != nullptr && libraryFilterOf != nullptr ? libraryFilterOf(self) : nullptr;
    // A filter that already bears the wanted name keeps it and gets no number, except when that
    // name is the reserved one.
    if (own != nullptr && own->getFilterName() == base && base != reservedName) return base;
    return firstFreeName(base, [&](const std::wstring& candidate) {
        if (candidate == reservedName) return true;
        for (const LibraryFilter* f : filters)
            if (f != own && f->getFilterName() == candidate) return true;
        return false;
    });
}

std::wstring Engine::makePlaylistUnique(std::wstring name, UserPlaylist* self, std::wstring defaultName) const {
    std::wstring base = trim(name.c_str());
    if (base.empty()) base = defaultName;
    const LibraryPlaylist* own = nullptr;
    // Playlists need no lookup function: self is found by comparing each entry's asUserPlaylist()
    // with it. A self that is not in the list leaves own null, as for a new playlist.
    for (LibraryPlaylist* p : playlists)
        if (self != nullptr && p->asUserPlaylist() == self) own = p;
    if (own != nullptr && own->getPlaylistName() == base) return base;
    return firstFreeName(base, [&](const std::wstring& candidate) {
        for (const LibraryPlaylist* p : playlists)
            if (p != own && p->getPlaylistName() == candidate) return true;
        return false;
    });
}

// Starts both counts from zero whatever the caller passed in. A playlist with a file counts only
// in withFile, whatever its kind; one without a file counts in saved for kinds 0 and 5 and
// otherwise in neither.
void countPlaylists(Engine* engine, int& withFile, int& saved) {
    withFile = 0;
    saved = 0;
    for (const LibraryPlaylist* p : engine->playlists) {
        if (!p->getPlaylistFile().empty()) {
            ++withFile;
        } else {
            const int kind = p->getPlaylistKind();
            if (kind == 0 || kind == 5) ++saved;
        }
    }
}

void Engine::setCoreGenreVersion(int version) {
    // An unchanged version keeps the cached core genres and does not mark the library dirty.
    if (version == coreGenreVersion) return;
    coreGenreVersion = version;
    for (Genre* g : genres) g->coreGenre = 0;
    // The local flags go together with the values, so no artist or song still claims core genres
    // of its own after its value was reset to 0.
    for (Artist* a : artists) {
        a->coreGenres = 0;
        a->flags &= ~kArtistLocalCoreGenres;
    }
    for (Song* s : songs) {
        s->coreGenres = 0;
        s->flags &= ~kSongLocalCoreGenres;
    }
    setDirty(false);
}

}  // namespace Veltracore
