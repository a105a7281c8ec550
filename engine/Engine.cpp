/*
 * Keeps a music library in memory: sorted lists of songs, artists and albums, a list of genres,
 * and the links between them. Items are found or inserted by binary search, so a field that orders
 * a list may change only while its item is out of that list, or be followed by a new sort.
 * Removing a song carries on to the genre, album and artists it leaves unused, and playlists and
 * the listener are told along the way. Look-ups by name go through small caches that are dropped
 * before an artist or album dies. A filter marks what is visible, and an archive library beside
 * the main file is loaded on first demand.
 */
#include "engine/Engine.h"
#include "engine/WritePositions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <unordered_set>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Fingerprint.h"
#include "engine/ListGenerators.h"
#include "engine/Lyrics.h"
#include "engine/Song.h"
#include "engine/SongLyrics.h"
#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"
#include "foundation/random.h"
#include "foundation/util.h"

namespace Veltracore {

LibraryFilter::~LibraryFilter() = default;
LibraryPlaylist::~LibraryPlaylist() = default;
ItemFilter::~ItemFilter() = default;
// Hook for reading an archive library. While it is null, getArchive finds no archive even when the
// file exists.
EngineLoader archiveLoader = nullptr;
ListRecordHooks listRecordHooks;
// Hook that turns the listener's SongFilter into a LibraryFilter. While it is null,
// updateNeedsWork acts as if there were no process filter.
LibraryFilter* (*libraryFilterOf)(SongFilter* filter) = nullptr;
FileImporter::~FileImporter() = default;

namespace {

// File name first, then folder, both ignoring case.
int compareLocation(const wchar_t* fileA, const wchar_t* folderA, const wchar_t* fileB, const wchar_t* folderB) {
    // A null name or folder compares as an empty text, so songs with missing parts still have a
    // definite place in the order.
    const int byFile = compareIgnoreCase(orEmpty(fileA), orEmpty(fileB));
    if (byFile != 0) return byFile;
    return compareIgnoreCase(orEmpty(folderA), orEmpty(folderB));
}

int compareArtistNames(const Artist* a, const Artist* b) {
    return compareToIgnorePunctuation(a->getSortName(), b->getSortName());
}

}  // namespace

// The order of the song list. Songs with equal file name and folder, ignoring case, are equal
// here, so code that looks for one particular song must still compare pointers among them.
bool SongFileCompare::operator()(const Song* a, const Song* b) const {
    return compareLocation(a->fileName, a->folder, b->fileName, b->folder) < 0;
}

// Artists whose sort names differ only in punctuation count as the same under this order, which is
// the one for artistSort 0.
bool ArtistSmushCompare::operator()(const Artist* a, const Artist* b) const { return compareArtistNames(a, b) < 0; }

bool ArtistFullCompare::operator()(const Artist* a, const Artist* b) const {
    const int bySort = compareArtistNames(a, b);
    // The exact name decides only between equal sort names, so the artists of one sort name stay
    // next to each other and a search by sort name alone still works on this order.
    if (bySort != 0) return bySort < 0;
    return std::wcscmp(orEmpty(a->name), orEmpty(b->name)) < 0;
}

// ---- free helpers ----

int currentTime() { return static_cast<int>(std::time(nullptr)); }

double getRandom() { return randomInt() / 2147483647.0; }

bool isDirectory(const wchar_t* path) {
    if (path == nullptr) return false;
    struct stat st;
    return wcsstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void getDateString(wchar_t* buffer, int size, long time, bool longForm) {
    // The size counts characters including the final zero, so at most size - 1 are copied. With a
    // size of 5, a longer date is cut to its first 4 characters.
    if (buffer == nullptr || size <= 0) return;
    time_t t = static_cast<time_t>(time);
    struct tm local;
    char text[256] = {};
    // A time that cannot be converted leaves the text empty, and the caller gets an empty string.
    if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, longForm ? "%b %d, %Y" : "%x", &local);
    const std::wstring wide = expand(text);
    const size_t n = std::min(wide.size(), static_cast<size_t>(size - 1));
    std::wmemcpy(buffer, wide.c_str(), n);
    buffer[n] = 0;
}

std::wstring expandPattern(IString& pattern, const wchar_t* text) {
    const wchar_t* format = pattern.c_str();
    // Room for both texts, the final zero and some to spare. A pattern "Added %ls" of 9 characters
    // with a text of 6 gives a buffer of 25, while the result needs 12 characters and the zero.
    const size_t length = std::wcslen(orEmpty(format)) + std::wcslen(orEmpty(text)) + 10;
    std::vector<wchar_t> buffer(length, 0);
    // The pattern is a text of the string table: one %ls at most.
    if (std::swprintf(buffer.data(), length, orEmpty(format), orEmpty(text)) < 0) return std::wstring();
    return std::wstring(buffer.data());
}

std::wstring expandDate(IString& pattern, long time) {
    wchar_t date[256];
    getDateString(date, 256, time, true);
    return expandPattern(pattern, date);
}

std::wstring stripTrailingSlash(const wchar_t* path) {
    std::wstring p = orEmpty(path);
    // Takes off one separator at most: "/music/a/" becomes "/music/a", "/music//" becomes
    // "/music/", and a lone "/" becomes empty.
    if (!p.empty() && (p.back() == L'/' || p.back() == L'\\')) p.pop_back();
    return p;
}

// ---- construction ----

Engine::Engine(EngineListener* l, bool archiveLibrary, bool deviceLibrary)
    : isDevice(deviceLibrary), isArchive(archiveLibrary), listener(l) {}

Engine::~Engine() {
    // The lyrics index is emptied first, because that walks the songs, which destroy themselves
    // further down.
    if (lyricsIndex != nullptr) {
        for (Song* s : songs)
            if (SongLyrics* lyrics = lyricsOf(s)) lyrics->remove(s, *lyricsIndex);
        delete lyricsIndex;
        lyricsIndex = nullptr;
    }
    for (Artist* a : artists) a->selfDestruct(nullptr);
    for (Album* a : albums) a->selfDestruct(nullptr);
    for (Genre* g : genres) g->selfDestruct(nullptr);
    for (Song* s : songs) s->selfDestruct(nullptr);
    for (Artist* a : remoteArtists) a->selfDestruct(nullptr);
    remoteArtists.clear();
    artists.clear();
    albums.clear();
    genres.clear();
    songs.clear();
    delete archive;
    archive = nullptr;
    delete[] file;
    // The loaded texts are freed after the items have destroyed themselves, so that an item which
    // still looks at one of them while it goes finds it whole.
    for (const wchar_t* text : loadedTexts) delete[] text;
    loadedTexts.clear();
    releaseCustomFields();
}

// The engine keeps its own copy of the path, so the caller's text may go once this returns.
void Engine::setFile(const wchar_t* path) {
    delete[] file;
    file = copyString(path);
}

bool Engine::setRestrictAlbumsToDirectories(bool on) {
    // The result tells whether the setting changed. Albums already in the list are neither
    // regrouped nor sorted again here; createAlbum notices the change by itself and drops its
    // cached names.
    if (restrictAlbumsToDirectories == on) return false;
    restrictAlbumsToDirectories = on;
    setDirty(false);
    return true;
}

Album* Engine::newAlbum() const { return new Album(); }

int Engine::check_Progress(Song* song, int status, void* context) {
    // Without a listener the answer is 0.
    return listener != nullptr ? listener->checkProgress(this, song, status, context) : 0;
}

Client* Engine::getClient() const { return listener != nullptr ? listener->getClient() : nullptr; }

PlayerController* Engine::getPlayer() const { return listener != nullptr ? listener->getPlayer() : nullptr; }

// ---- creation ----

Genre* Engine::createGenre(const wchar_t* name, void* context) {
    // Names are compared ignoring case, so "Rock" and "ROCK" share one genre, which keeps the
    // spelling it was created with.
    for (Genre* g : genres)
        if (compareIgnoreCase(g->name, name) == 0) return g;
    Genre* genre = new Genre(nextGenreID++);
    genre->setName(name);
    // While a library filter is set, a new genre starts hidden and the listener is not told of it;
    // resetFilter shows it once an accepted song uses it.
    if (libraryFilter != nullptr) genre->hidden = 1;
    genres.push_back(genre);
    if (listener != nullptr && genre->hidden == 0) listener->addGenre(this, genre, context);
    return genre;
}

// Position of the first artist not ordered before the name under artistSort
// (the order of ArtistSmushCompare or ArtistFullCompare), found without
// building an artist for the name.
std::vector<Artist*>::const_iterator Engine::artistPlace(const wchar_t* name) const {
    const wchar_t* text = orEmpty(name);
    const wchar_t* sortName = ::getSortName(text);
    // The test has to agree with the order the list is really in, or the binary search goes
    // astray; that is why each artistSort has its own.
    if (artistSort == 0)
        return std::lower_bound(artists.begin(), artists.end(), sortName, [](const Artist* a, const wchar_t* key) {
            return compareToIgnorePunctuation(a->getSortName(), key) < 0;
        });
    return std::lower_bound(artists.begin(), artists.end(), text, [sortName](const Artist* a, const wchar_t* full) {
        const int bySort = compareToIgnorePunctuation(a->getSortName(), sortName);
        if (bySort != 0) return bySort < 0;
        return std::wcscmp(orEmpty(a->name), full) < 0;
    });
}

bool Engine::artistNamed(const Artist* artist, const wchar_t* name) const {
    // Decides whether the artist at the place found is the one asked for. With artistSort 0 equal
    // sort names are enough, punctuation aside; otherwise the full name must match exactly,
    // including case.
    const wchar_t* text = orEmpty(name);
    if (artistSort == 0) return compareToIgnorePunctuation(artist->getSortName(), ::getSortName(text)) == 0;
    return std::wcscmp(orEmpty(artist->name), text) == 0;
}

void Engine::forgetFoundNames() {
    // The caches hold plain pointers, so they must be emptied before an artist or album is
    // destroyed. Clearing both is simple and costs only new searches.
    foundArtists.clear();
    foundAlbums.clear();
}

Artist* Engine::createArtist(const wchar_t* name, void* context) {
    const std::wstring_view text = orEmpty(name);
    // What counts as the same artist depends on artistSort, so names found under another setting
    // may point to the wrong artist now.
    if (foundArtistsSort != artistSort) {
        forgetFoundNames();
        foundArtistsSort = artistSort;
    }
    // A cached artist is checked again before use, since its name may have changed after it was
    // stored. An entry that no longer fits is ignored and replaced at the end.
    if (const auto found = foundArtists.find(text);
        found != foundArtists.end() && (text == orEmpty(found->second->name) || artistNamed(found->second, name)))
        return found->second;
    // One search serves both purposes: the place holds the artist if it exists, and otherwise it
    // is where a new one must go to keep the list sorted.
    const auto place = artistPlace(name);
    Artist* artist = nullptr;
    if (place != artists.end() && artistNamed(*place, name)) {
        artist = *place;
    } else {
        artist = new Artist();
        artist->setName(name);
        // Artists start hidden when a library filter is set or when the artist list shows just
        // certain roles, since a name alone does not tell whether the artist belongs there;
        // resetFilter decides later.
        if (libraryFilter != nullptr || showInArtistList != -1) artist->flags |= kArtistHidden;
        artists.insert(place, artist);
        if (listener != nullptr && (artist->flags & kArtistHidden) == 0) listener->addArtist(this, artist, context);
    }
    // The key is the spelling asked for, so several spellings that match one artist each get an
    // entry pointing to it.
    foundArtists.insert_or_assign(std::wstring(text), artist);
    return artist;
}

Artist* Engine::getArtist(const wchar_t* name, void* context) const {
    (void)context;
    // The search of createArtist without its cache and without the insertion: an unknown name
    // gives null.
    const auto place = artistPlace(name);
    if (place != artists.end() && artistNamed(*place, name)) return *place;
    return nullptr;
}

Album* Engine::createAlbum(const wchar_t* name, Song* song, void* context) {
    const bool byFolder = restrictAlbumsToDirectories;
    if (song == nullptr && byFolder) {
        // An album without a song orders after every album of its name, so
        // it never matches one: it is always a new album.
        Album* album = newAlbum();
        album->setName(name);
        if (libraryFilter != nullptr) album->flags |= kAlbumHidden;
        albums.insert(std::lower_bound(albums.begin(), albums.end(), album, AlbumCompare{byFolder}), album);
        if (listener != nullptr && (album->flags & kAlbumHidden) == 0) listener->addAlbum(this, album, context);
        return album;
    }
    // The order of compare(album, new album): sort name ignoring case, then,
    // when albums keep to their folders, the folder of the first song with
    // songless albums last. The new album's first song is the given song.
    const wchar_t* sortName = ::getSortName(orEmpty(name));
    const wchar_t* folder = song != nullptr ? orEmpty(song->folder) : L"";
    const auto order = [&](const Album* a) {
        const int byName = compareIgnoreCase(a->getSortName(), sortName);
        if (byName != 0 || !byFolder) return byName;
        // Puts a songless album after the new one in the order, so it is never taken as a match
        // when albums keep to their folders.
        if (a->songs.empty()) return 1;
        return compareIgnoreCase(orEmpty(a->songs.front()->folder), folder);
    };
    // The keys have another form under the other setting, so entries made before the change are of
    // no use.
    if (foundAlbumsByFolder != byFolder) {
        forgetFoundNames();
        foundAlbumsByFolder = byFolder;
    }
    std::wstring& key = foundAlbumKey;  // reused: no allocation per song
    key.assign(orEmpty(name));
    // The zero between name and folder cannot occur in either text, so two different pairs never
    // make the same key. "Live" in "/music/a" and "Live" in "/music/b" get separate entries.
    if (byFolder) key.append(1, L'\0').append(folder);
    // An album's first song may have changed since it was cached, and with it the folder the album
    // stands for, so the order is checked again before the entry is used.
    if (const auto found = foundAlbums.find(key); found != foundAlbums.end() && order(found->second) == 0)
        return found->second;
    // The value 0 is only a placeholder that the search requires; the comparison itself comes from
    // order, which already knows the name and folder.
    const auto pos =
        std::lower_bound(albums.begin(), albums.end(), 0, [&](const Album* a, int) { return order(a) < 0; });
    if (pos != albums.end() && order(*pos) == 0) {
        foundAlbums.insert_or_assign(key, *pos);
        return *pos;
    }
    Album* album = newAlbum();
    album->setName(name);
    if (libraryFilter != nullptr) album->flags |= kAlbumHidden;
    // The song is not added to the album here. When albums keep to their folders, the caller must
    // add it before asking for the same album again, because a songless album matches nothing and
    // a second one would be made.
    albums.insert(pos, album);
    // Remembered before the listener hears of it: the listener may add more.
    foundAlbums.insert_or_assign(key, album);
    if (listener != nullptr && (album->flags & kAlbumHidden) == 0) listener->addAlbum(this, album, context);
    return album;
}

// ---- look-up ----

Genre* Engine::getGenreByName(std::wstring name) const {
    for (Genre* g : genres)
        if (compareIgnoreCase(g->name, name.c_str()) == 0) return g;
    return nullptr;
}

// Looks through the artists and their specific artists, but not below an artist that matches
// itself. The matches are appended, and the result is true whenever out is not empty, even from
// entries it held before the call.
bool Engine::getArtists(int id, std::vector<Artist*>& out) const {
    for (Artist* a : artists) {
        if (a->id == id) {
            out.push_back(a);
            continue;
        }
        for (Artist* sub : a->specific)
            if (sub->id == id) out.push_back(sub);
    }
    return !out.empty();
}

Song* Engine::getSongByFile(const wchar_t* folder, const wchar_t* fileName) const {
    // The comparison is the one that sorts the song list, file name before folder, so the search
    // needs no Song built for the key.
    auto pos = std::lower_bound(songs.begin(), songs.end(), 0, [&](const Song* s, int) {
        return compareLocation(s->fileName, s->folder, fileName, folder) < 0;
    });
    if (pos == songs.end()) return nullptr;
    if (compareLocation((*pos)->fileName, (*pos)->folder, fileName, folder) != 0) return nullptr;
    return *pos;
}

Song* Engine::getSong(std::wstring path) const {
    // "/music/a/song.mp3" is split into the folder "/music/a" and the file name "song.mp3". A path
    // without a separator has no folder to search by and gives null.
    const size_t cut = lastSeparator(path);
    if (cut == std::wstring::npos) return nullptr;
    return getSongByFile(path.substr(0, cut).c_str(), path.substr(cut + 1).c_str());
}

Song* Engine::getSong(const unsigned char* id) const {
    if (id == nullptr) return nullptr;
    // The flag is tested first, so the 16 bytes are compared only for songs marked as having an
    // ID. The list is not ordered by ID, hence the full pass.
    for (Song* s : songs)
        if ((s->flags & kSongHasAUID) != 0 && std::memcmp(s->auid, id, 16) == 0) return s;
    return nullptr;
}

Song* Engine::getSong(const Song* other, const Fingerprint* print, void* context) const {
    Song* candidate = nullptr;
    if (print != nullptr) {
        for (Song* s : songs) {
            if (s == other || s->fingerprint == nullptr) continue;
            if (!s->fingerprint->matches(print)) continue;
            // The first match is kept until a later one is processed or has data, and a processed
            // match ends the search at once, as nothing could be preferred to it.
            if (candidate == nullptr || (s->flags & kSongProcessed) != 0 || s->hasData()) candidate = s;
            if ((candidate->flags & kSongProcessed) != 0) return candidate;
        }
    }
    Engine* self = const_cast<Engine*>(this);
    if (Engine* arch = self->getArchive(context)) {
        Song* found = arch->getSong(nullptr, print, context);
        // A match from the archive wins only when there is none here or when it is processed;
        // otherwise the candidate of this library stands.
        if (found != nullptr && (candidate == nullptr || (found->flags & kSongProcessed) != 0)) return found;
    }
    return candidate;
}

Song* Engine::getSong(const wchar_t* artistName, const wchar_t* title, int seconds, void* context) const {
    Artist* artist = getArtist(artistName, context);
    // An artist unknown to this library ends the search before the archive is asked.
    if (artist == nullptr) return nullptr;
    Song* candidate = nullptr;
    // The list is made for this call and belongs to the caller, so the unique_ptr frees it on
    // every return.
    std::unique_ptr<std::vector<Song*>> list(artist->getSongs(nullptr));
    for (Song* s : *list) {
        if (compareToIgnorePunctuation(s->name, title) != 0) continue;
        // Lengths may differ by up to 9 seconds: a search for 200 accepts songs from 191 to 209.
        if (std::abs(s->seconds - seconds) > 9) continue;
        if (candidate == nullptr || (s->flags & kSongProcessed) != 0 || s->hasData()) candidate = s;
        if ((candidate->flags & kSongProcessed) != 0) return candidate;
    }
    Engine* self = const_cast<Engine*>(this);
    if (Engine* arch = self->getArchive(context)) {
        Song* found = arch->getSong(artistName, title, seconds, context);
        if (found != nullptr && (candidate == nullptr || (found->flags & kSongProcessed) != 0)) return found;
    }
    return candidate;
}

LibraryPlaylist* Engine::getPlaylistByFile(const wchar_t* path) const {
    for (LibraryPlaylist* p : playlists) {
        const std::wstring f = p->getPlaylistFile();
        // Playlists without a file are passed over, so an empty or null path matches none of them.
        if (!f.empty() && wcsicmp(f.c_str(), orEmpty(path)) == 0) return p;
    }
    return nullptr;
}

LibraryFilter* Engine::getFilterByName(std::wstring name) const {
    for (LibraryFilter* f : filters)
        if (f->getFilterName() == name) return f;
    return nullptr;
}

const wchar_t* Engine::getCachedString(std::wstring text) { return internText(text); }

const wchar_t* Engine::internText(std::wstring_view text) {
    auto it = cachedStrings.find(text);
    if (it == cachedStrings.end()) {
        // Texts are numbered in the order they first appear, starting at 1: with two texts stored,
        // the third gets 3. A text already present keeps its number.
        const int number = static_cast<int>(cachedStrings.size()) + 1;
        it = cachedStrings.emplace(std::wstring(text), number).first;
    }
    // The pointer leads to the key inside the map, so equal texts give the same pointer and it
    // lasts as long as the entry does. setSongFullLocation stores such pointers in songs.
    return it->first.c_str();
}

// ---- positions ----

int Engine::indexOf(const Song* song) const {
    if (song == nullptr) return -1;
    // While writePositions is set, positions come from it and not from a search of the list.
    if (writePositions != nullptr) return WritePositions::find(writePositions->songs, song);
    // The search trusts the song's current file name and folder. A song whose location was changed
    // while in the list may not be found, which is why setSongLocation takes it out first.
    auto range = std::equal_range(songs.begin(), songs.end(), song, SongFileCompare());
    for (auto it = range.first; it != range.second; ++it)
        if (*it == song) return static_cast<int>(it - songs.begin());
    return -1;
}

namespace {

// Both lists are ordered by sort name first (ignoring punctuation for
// artists, case for albums), whatever else orders them: a binary search by
// that name narrows the search for a pointer to the items of that name.
template <typename T, typename ByName>
int positionOf(const std::vector<T*>& list, const T* item, ByName byName) {
    if (item == nullptr) return -1;
    auto range = std::equal_range(list.begin(), list.end(), const_cast<T*>(item), byName);
    for (auto it = range.first; it != range.second; ++it)
        if (*it == item) return static_cast<int>(it - list.begin());
    // Reached when the item is not where its sort name says, for instance after a rename without a
    // new sort. The full pass still finds it, and only a missing item gives -1.
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Compares by the leading part of the artist order only, so it fits a list sorted under either
// artistSort setting.
bool artistNameLess(const Artist* a, const Artist* b) { return compareArtistNames(a, b) < 0; }
bool albumNameLess(const Album* a, const Album* b) { return compareIgnoreCase(a->getSortName(), b->getSortName()) < 0; }

}  // namespace

int Engine::indexOf(const Artist* artist) const {
    if (writePositions != nullptr) return WritePositions::find(writePositions->artists, artist);
    return positionOf(artists, artist, artistNameLess);
}

int Engine::indexOf(const Album* album) const {
    if (writePositions != nullptr) return WritePositions::find(writePositions->albums, album);
    return positionOf(albums, album, albumNameLess);
}

namespace {
template <typename T>
T* elementAt(const std::vector<T*>& list, int index) {
    // A negative index, such as -1 for none, gives null just like one past the end.
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : nullptr;
}
}  // namespace

Artist* Engine::getSerializedArtist(int index) {
    // A stored index means a place in the list as it stands while the library is read. Later
    // insertions and removals shift the places, so use after reading is refused.
    if (!reading) throw "Too late to deserialize artists";
    return elementAt(artists, index);
}

Album* Engine::getSerializedAlbum(int index) {
    if (!reading) throw "Too late to deserialize albums";
    return elementAt(albums, index);
}

Genre* Engine::getSerializedGenre(int index) {
    if (!reading) throw "Too late to deserialize genres";
    return elementAt(genres, index);
}

Song* Engine::getSerializedSong(int index, bool lenient) {
    if (!reading) throw "Too late to deserialize songs";
    Song* song = elementAt(songs, index);
    // With lenient set, a bad index gives null and the caller has to deal with it; otherwise
    // reading stops with a throw.
    if (song == nullptr && !lenient) throw "Bad song index";
    return song;
}

// ---- removal ----

bool Engine::remove(Album* album, void* context) {
    const int index = indexOf(album);
    if (index < 0) return false;
    // The cached names go first, since one of them may lead to this album. After that the album
    // leaves the list and the reports are made, and only then does it destroy itself, so the
    // listener still gets a live object.
    forgetFoundNames();
    albums.erase(albums.begin() + index);
    if (apiPlaylist != nullptr) apiPlaylist->removeAlbum(album);
    if (listener != nullptr) listener->removeAlbum(this, album, context);
    album->selfDestruct(context);
    return true;
}

bool Engine::remove(Artist* artist, void* context) {
    const int index = indexOf(artist);
    // An artist that is not in the list is left alone: no report is made and nothing is destroyed.
    if (index < 0) return false;
    forgetFoundNames();
    artists.erase(artists.begin() + index);
    if (apiPlaylist != nullptr) apiPlaylist->removeArtist(artist);
    if (listener != nullptr) listener->removeArtist(this, artist, context);
    artist->selfDestruct(context);
    return true;
}

void Engine::dropGenre(Genre* genre, void* context) {
    auto it = std::find(genres.begin(), genres.end(), genre);
    // A genre missing from the list is not destroyed either, so a second call for a genre already
    // taken off has no effect.
    if (it == genres.end()) return;
    genres.erase(it);
    if (apiPlaylist != nullptr) apiPlaylist->removeGenre(genre);
    if (listener != nullptr) listener->removeGenre(this, genre, context);
    // No artist may keep the pointer once the genre is gone.
    for (Artist* a : artists) a->genres.erase(std::remove(a->genres.begin(), a->genres.end(), genre), a->genres.end());
    genre->selfDestruct(context);
}

bool Engine::remove(Genre* genre, void* context) {
    if (genre == nullptr) return false;
    // A genre in use stays. When a song is being removed it must have left the song list before
    // this test, or it would keep its own genre alive.
    for (const Song* s : songs)
        if (s->genre == genre) return false;
    if (std::find(genres.begin(), genres.end(), genre) == genres.end()) return false;
    dropGenre(genre, context);
    return true;
}

// Everything that goes with a song after it left the song list: its genre
// when no other song uses it, its album when emptied, its artists when left
// without albums; then the reports and the song itself. Objects destroyed
// here are no longer referred to by the song.
void Engine::removeSongParts(Song* song, std::map<const Genre*, int>* genreUse,
                             std::unordered_set<const Artist*>* refreshed, void* context) {
    if (Genre* genre = song->genre) {
        // Without counts, remove searches the song list for another user of the genre. With
        // counts, each song that goes takes one off: of 3 songs in a genre, removing 2 leaves 1
        // and the genre stays, and removing the third drops it.
        if (genreUse == nullptr) {
            if (remove(genre, context)) song->genre = nullptr;
        } else if (--(*genreUse)[genre] <= 0) {
            dropGenre(genre, context);
            song->genre = nullptr;
        }
    }
    if (Album* album = song->album) {
        if (refreshed == nullptr) {
            album->remove(song);
        } else {
            // As album->remove(song), which has each artist of the song drop
            // the albums without it. Once an artist's list was checked in
            // full, only the album that lost a song can have left it: the
            // rest of a long removal checks just that album.
            const auto at = std::find(album->songs.begin(), album->songs.end(), song);
            // A song missing from its album's list changes nothing in the album or its artists.
            if (at != album->songs.end()) {
                album->songs.erase(at);
                std::vector<Artist*> artistsOfSong;
                song->getArtists(artistsOfSong);
                for (Artist* a : artistsOfSong) {
                    if (refreshed->insert(a).second)
                        a->refreshAlbums();
                    else if (!album->contains(a))
                        a->albums.erase(std::remove(a->albums.begin(), a->albums.end(), album), a->albums.end());
                }
            }
        }
        // Only an album left without songs goes, and the song's pointer is cleared because the
        // album no longer exists.
        if (album->songs.empty() && remove(album, context)) song->album = nullptr;
    }
    std::vector<Artist*> songArtists;
    // Collected before any artist is removed, since the loop below clears the very fields this
    // reads.
    song->getArtists(songArtists);
    for (Artist* a : songArtists) {
        // An artist with albums left stays. The album step above must come first, because it is
        // what takes the emptied album off the artist's list.
        if (!a->albums.empty() || !remove(a, context)) continue;
        if (song->artist == a) song->artist = nullptr;
        // One artist can fill several roles of a song, so each of the four fields is checked and
        // cleared if it points to the artist just destroyed.
        for (int field : {kFieldComposer, kFieldLyricist, kFieldOrchestra, kFieldConductor})
            if (song->getRoleArtist(field) == a) song->clearCustomField(field);
    }
    if (apiPlaylist != nullptr) apiPlaylist->removeSong(song);
    if (listener != nullptr) listener->removeSong(this, song, context);
    // The lyrics are taken out of the index while the song can still be read; the song destroys
    // itself last.
    if (lyricsIndex != nullptr)
        if (SongLyrics* lyrics = lyricsOf(song)) lyrics->remove(song, *lyricsIndex);
    song->selfDestruct(context);
}

bool Engine::remove(Song* song, void* context) {
    bool removed = false;
    const int index = indexOf(song);
    if (index >= 0) {
        setDirty(false);
        updateContentID();
        // The song leaves the list before its parts are dealt with, so the search for other users
        // of its genre does not meet it.
        songs.erase(songs.begin() + index);
        removeSongParts(song, nullptr, nullptr, context);
        removed = true;
    }
    // Playlists are asked to drop the song even when the library did not hold it. By now a removed
    // song has destroyed itself, so its address may be compared but not followed.
    for (LibraryPlaylist* p : playlists) p->removePointer(song);
    return removed;
}

bool Engine::remove(std::vector<Song*>& list, void* context) {
    // The list may be the song list itself, or one the listener edits while
    // it hears of the songs that go: work on a copy.
    const std::vector<Song*> wanted(list);
    // The songs asked for, sorted by address for binary searches, with what
    // became of each: 0 not found, 1 in the library, 2 removed.
    std::vector<const Song*> asked;
    asked.reserve(wanted.size());
    for (const Song* s : wanted)
        if (s != nullptr) asked.push_back(s);
    // std::less gives a consistent order for pointers to unrelated objects, which the plain
    // operator does not promise.
    const std::less<const Song*> before;
    std::sort(asked.begin(), asked.end(), before);
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    // Runs parallel to asked, so it is made only after sorting and dropping duplicates have fixed
    // the positions.
    std::vector<unsigned char> state(asked.size(), 0);
    const auto slot = [&](const Song* s) -> unsigned char* {
        const auto it = std::lower_bound(asked.begin(), asked.end(), s, before);
        return it != asked.end() && *it == s ? &state[static_cast<size_t>(it - asked.begin())] : nullptr;
    };
    // One pass over the song list finds which of them are in the library,
    // takes them out and counts the songs of every genre (leaving ones too):
    // a genre goes with the last song that uses it.
    bool any = false;
    std::map<const Genre*, int> genreUse;
    if (!asked.empty()) {
        // Erasing all songs in one pass keeps the rest in order and avoids shifting the list once
        // for each song.
        songs.erase(std::remove_if(songs.begin(), songs.end(),
                                   [&](const Song* s) {
                                       // Counted before the song is looked up, so leaving songs
                                       // are included; removeSongParts takes them off again one by
                                       // one.
                                       if (s->genre != nullptr) ++genreUse[s->genre];
                                       unsigned char* found = slot(s);
                                       if (found == nullptr) return false;
                                       *found = 1;
                                       any = true;
                                       return true;
                                   }),
                    songs.end());
    }
    if (any) {
        setDirty(false);
        updateContentID();
        // Each song goes in the order asked, once.
        std::unordered_set<const Artist*> refreshed;
        for (Song* s : wanted) {
            if (s == nullptr) continue;
            unsigned char* found = slot(s);
            // Skips songs that were not in the library and those already done. Asked for A, B, A
            // with B missing, the first A goes, B is still 0, and the second A is already 2 and
            // must not be touched again.
            if (*found != 1) continue;
            *found = 2;
            removeSongParts(s, &genreUse, &refreshed, context);
        }
    }
    for (const Song* s : wanted)
        for (LibraryPlaylist* p : playlists) p->removePointer(s);
    return any;
}

bool Engine::remove(LibraryPlaylist* playlist, void* context) {
    auto it = std::find(playlists.begin(), playlists.end(), playlist);
    if (it == playlists.end()) return false;
    const int kind = playlist->getPlaylistKind();
    // Only playlists of kinds 0 and 5 count as a change to the library's content; others go
    // without marking it dirty.
    if (kind == 0 || kind == 5) {
        setDirty(false);
        updateContentID();
    }
    playlists.erase(it);
    if (listener != nullptr) listener->removePlaylist(this, playlist->asUserPlaylist(), context);
    playlist->selfDestruct(context);
    return true;
}

bool removePlaylists(Engine* engine, bool withFile, void* context) {
    // The playlists are chosen first, because each removal erases from the list that the loop
    // above walks.
    std::vector<LibraryPlaylist*> chosen;
    for (LibraryPlaylist* p : engine->playlists) {
        const int kind = p->getPlaylistKind();
        if (withFile ? !p->getPlaylistFile().empty() : (kind == 0 || kind == 5)) chosen.push_back(p);
    }
    bool all = true;
    // The removal stands on the left of the && so that it is carried out even after an earlier one
    // failed.
    for (LibraryPlaylist* p : chosen) all = engine->remove(p, context) && all;
    return all;
}

// ---- locations ----

bool Engine::setSongLocation(Song* song, const wchar_t* folder, const wchar_t* fileName) {
    const int index = indexOf(song);
    if (index < 0) {
        log(0, L"Unexpected call to setSongLocation (missing song).");
        return false;
    }
    // The song is taken out under its old location, because changing the texts first would leave
    // it out of order and spoil later searches. insertSong then puts it where the new location
    // belongs.
    songs.erase(songs.begin() + index);
    // A null argument keeps the old part. The pointer itself is stored, so the text must live as
    // long as the song uses it.
    if (folder != nullptr) song->folder = folder;
    if (fileName != nullptr) song->fileName = fileName;
    insertSong(song);
    return true;
}

bool Engine::setSongFullLocation(Song* song, const wchar_t* fullPath) {
    const std::wstring path = orEmpty(fullPath);
    const size_t cut = lastSeparator(path);
    // Both parts are needed: a path without a separator has no folder, and one that ends in a
    // separator has no file name. "/music/new/b.mp3" has its cut at 10 and passes.
    if (cut == std::wstring::npos || cut + 1 >= path.size()) {
        log(0, L"Unexpected call to setSongFullLocation (bad path).");
        return false;
    }
    const wchar_t* folder = getCachedString(path.substr(0, cut));
    const wchar_t* name = getCachedString(path.substr(cut + 1));
    return setSongLocation(song, folder, name);
}

void Engine::insertSong(Song* song) {
    // A song with the same location as others goes after them, so earlier ones keep their places.
    songs.insert(std::upper_bound(songs.begin(), songs.end(), song, SongFileCompare()), song);
}

// For use after locations were changed in place. Songs with equal locations keep their relative
// order.
void Engine::reSortSongs() { std::stable_sort(songs.begin(), songs.end(), SongFileCompare()); }

// ---- state ----

void Engine::setDirty(bool work) {
    dirty = true;
    dirtyTime = currentTime();
    // Work can only be switched on here; a call with false leaves an earlier request standing.
    if (work) needsWork = true;
}

bool Engine::isDirty() const { return dirty; }

void Engine::updateContentID() { contentID = currentTime(); }

bool Engine::isObsolete() {
    // Once found obsolete the library stays so, and the file is not looked at again.
    if (obsolete) return true;
    if (file != nullptr) {
        struct stat st;
        // Any difference in time counts, older or newer. A file that cannot be examined does not
        // make the library obsolete.
        if (wcsstat(file, &st) == 0 && static_cast<int32_t>(st.st_mtime) != cacheFileTime) obsolete = true;
    }
    return obsolete;
}

void Engine::updateNeedsWork() {
    LibraryFilter* processFilter = nullptr;
    if (listener != nullptr) {
        SongFilter* filter = listener->getProcessFilter();
        if (filter != nullptr && libraryFilterOf != nullptr) processFilter = libraryFilterOf(filter);
    }
    // A process filter without conditions is treated like no filter at all.
    const bool everySong = processFilter == nullptr || processFilter->getConditionCount() == 0;
    for (Song* s : songs) {
        // Tested before the flags below, so a song with data to send asks for work even when it is
        // processed or dead. One such song settles the answer, and the pass stops.
        if ((s->flags & kSongSendData) != 0) {
            needsWork = true;
            return;
        }
        if ((s->flags & (kSongProcessed | kSongDead)) != 0) continue;
        if (everySong || !processFilter->applyFilter(this, s)) {
            needsWork = true;
            return;
        }
    }
}

// ---- library filter ----

void Engine::setFilter(LibraryFilter* filter) {
    libraryFilter = filter;
    // The visible state is worked out again at once, so it matches the new filter; a null filter
    // shows everything the artist list setting allows.
    resetFilter();
}

int roleFieldOf(int show) {
    switch (show) {
        case 14:
            return kFieldComposer;
        case 15:
            return kFieldConductor;
        case 16:
            return kFieldOrchestra;
        case 17:
            return kFieldLyricist;
        default:
            // 0 stands for no role, which resetFilter tests for.
            return 0;
    }
}

void Engine::resetFilter() {
    // Everything is hidden first and then shown again by the songs that use it, so a genre, artist
    // or album without a visible song stays hidden.
    for (Genre* g : genres) g->hidden = 1;
    for (Artist* a : artists) a->flags |= kArtistHidden;
    for (Album* a : albums) a->flags |= kAlbumHidden;
    const int roleField = roleFieldOf(showInArtistList);
    for (Song* s : songs) {
        // Without a library filter the default view filter, which has no
        // conditions, accepts every song.
        const bool accepted = libraryFilter == nullptr || libraryFilter->applyFilter(this, s);
        if (accepted)
            s->flags &= ~kSongExcluded;
        else
            s->flags |= kSongExcluded;
        // When the artist list shows a role, songs without an artist in that role are excluded
        // too. With 14, a song that passes the filter but has no composer still drops out.
        if (accepted && roleField != 0 && s->getRoleArtist(roleField) == nullptr) s->flags |= kSongExcluded;
    }
    std::vector<Artist*> songArtists;
    for (Song* s : songs) {
        if ((s->flags & kSongExcluded) != 0) continue;
        if (s->genre != nullptr) s->genre->hidden = 0;
        songArtists.clear();
        // With -1 every artist of the song is shown, with 1 just its main artist, and with a role
        // value the artist in that role. Other values show no artists.
        if (showInArtistList == -1)
            s->getArtists(songArtists);
        else if (showInArtistList == 1 && s->artist != nullptr)
            songArtists.push_back(s->artist);
        else if (roleField != 0 && s->getRoleArtist(roleField) != nullptr)
            songArtists.push_back(s->getRoleArtist(roleField));
        for (Artist* a : songArtists) a->flags &= ~kArtistHidden;
        if (s->album != nullptr) s->album->flags &= ~kAlbumHidden;
    }
    // Runs last because only now is it settled which artists are visible; hidden ones are passed
    // over.
    for (Artist* a : artists)
        if ((a->flags & kArtistHidden) == 0) a->calibrateGenres();
}

// ---- archive library ----

Engine* Engine::getArchive(void* context) {
    if (isArchive || archive != nullptr || !archivePending || file == nullptr) return archive;
    // Cleared before the attempt, so a missing or unreadable archive is not tried again on each
    // look-up; clearArchive allows another attempt.
    archivePending = false;
    std::wstring path = file;
    const size_t cut = lastSeparator(path);
    if (cut == std::wstring::npos) return nullptr;
    // The archive lies beside the library file: "/music/main.v3lib" leads to
    // "/music/archive.v3lib". Cutting at cut + 1 keeps the separator.
    path = path.substr(0, cut + 1) + L"archive.v3lib";
    struct stat st;
    if (wcsstat(path.c_str(), &st) != 0) return nullptr;
    if (archiveLoader != nullptr) archive = archiveLoader(path.c_str(), true, false, listener, context);
    return archive;
}

void Engine::clearArchive() {
    // Songs that getSong returned from the archive must no longer be used after this.
    delete archive;
    archive = nullptr;
    archivePending = true;
}

// ---- custom fields ----

void Engine::deleteCustomField(int id, void* value) {
    if (value == nullptr) return;
    // The value comes as a void pointer, so the id alone tells its real type. Reading, testing and
    // writing below choose by the same ids, and a new kind of field has to be added in all four.
    if (id == 200)
        deleteMapField(value);
    else if (id == 201)
        delete static_cast<ColumnLayout*>(value);
    else
        baseDeleteCustomField(id, value);
}

void* Engine::readCustomField(DataInput& in, int id, CustomContext*) {
    if (id == 200) return readMapField(in);
    if (id == 201) {
        // The unique_ptr frees the layout if reading it throws.
        std::unique_ptr<ColumnLayout> layout(new ColumnLayout());
        layout->readExternal(in);
        return layout.release();
    }
    return baseReadCustomField(in, id);
}

bool Engine::isCustomFieldSerialized(int id, void* value, CustomContext*) const {
    // An empty map is left out of the file, just as a missing one is.
    if (id == 200) return value != nullptr && !static_cast<MapField*>(value)->empty();
    if (id == 201) return true;
    return baseIsCustomFieldSerialized(id);
}

void Engine::writeCustomField(DataOutput& out, int id, void* value, CustomContext*) const {
    if (id == 200)
        writeMapField(out, value);
    else if (id == 201)
        static_cast<ColumnLayout*>(value)->writeExternal(out);
    else
        baseWriteCustomField(out, id, value);
}

// The cast relies on field 201 holding nothing but a ColumnLayout, as setColumnLayout and
// readCustomField ensure.
ColumnLayout* Engine::getColumnLayout() const { return static_cast<ColumnLayout*>(getCustomField(201)); }

void Engine::setColumnLayout(ColumnLayout* layout) { setCustomField(201, layout); }

}  // namespace Veltracore
