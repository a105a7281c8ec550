// Adding music to a library and keeping its songs in step with their tags.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cwchar>
#include <memory>

#include "audio/FileFormat.h"
#include "audio/QuickTimeDecoder.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "engine/UntaggedFile.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TagDecoder.h"
#include "foundation/paths.h"
#include "foundation/util.h"

namespace Veltracore {

// Turns paths into library songs and later brings those songs back in line with their files.
// addMusic sends a folder through addDirectory and a single file to addFile, which builds a song,
// fills it with setFields and leaves it in a list that addTracks merges into the sorted library.
// The refresh methods compare file times and run the same setFields again, so adding and
// refreshing share one set of rules for defaults and for dropping artists, albums and genres that
// lost their last use. The switches below steer both paths, and scanStack guards the folder walk
// against loops.
bool fastLoad = false;
bool noPopups = false;
// Gates .xspf playlists both for a single path and during a folder walk; .m3u playlists do not
// depend on it.
bool loadXSPF = false;
// During a folder walk either of these two switches makes playlists count as finds; the second
// one's value is also handed on to addPlaylist.
bool confirmPlaylistsOnScan = false;
bool addPlaylistsOnScan = false;
// When false, a refresh leaves songs and playlists in the library even though their files are
// gone.
bool allowDeleteDuringRefresh = true;
bool logexRefresh = false;
// When false, setFields does not ask the decoder for comments at all.
bool archiveComments = false;
// Lets setFields take archived data from the tags, but only for a song that has none yet.
bool readArchivedData = true;

namespace {

// Trace lines of adding go to standard output. They are written in pieces,
// without building a wide line first: a library add traces every song.
void trace(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
}

void traceAdding(const wchar_t* path, size_t length) {
    // 24 characters hold any 64-bit length, which needs at most 20 digits. to_chars writes no
    // terminator, so the digits go out below by count and not as a C string.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    std::fputs("addMusic ", stdout);
    std::fputs(squash(path).c_str(), stdout);
    std::fputs(" (", stdout);
    std::fwrite(digits, 1, static_cast<size_t>(end - digits), stdout);
    std::fputs(")\n", stdout);
}

void setFlag(Song* song, uint32_t bit, bool on) {
    if (on)
        song->flags |= bit;
    else
        song->flags &= ~bit;
}

// Marks the folder being walked and forgets it again, so that a directory
// link back into a folder of the walk is not followed.
class WalkMark {
public:
    WalkMark(std::vector<std::pair<unsigned long long, unsigned long long>>& stack, const struct stat& st)
        : stack_(stack) {
        // Device and inode together identify a folder whatever path led to it, so a link is
        // recognised even though its name differs.
        stack_.emplace_back(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    }
    // Popping in the destructor keeps the stack right on every way out of the walk, including an
    // exception from a nested folder.
    ~WalkMark() { stack_.pop_back(); }

private:
    std::vector<std::pair<unsigned long long, unsigned long long>>& stack_;
};

// What album->sort() gives after the track of one song changed, without a
// full sort when the album's other songs are in track order: the song moves
// to the place a stable sort gives it, after the songs of its track that
// stood before it and before those that stood after it.
void placeByTrack(Album* album, Song* song) {
    std::vector<Song*>& list = album->songs;
    // A song that is not in the list gives end here; othersSorted is then false before at + 1 is
    // formed, and the full sort runs.
    const auto at = std::find(list.begin(), list.end(), song);
    const TrackCompare less;
    // The list without the song must be sorted: the part before it, the part after it, and the
    // seam between its two neighbours. Only then can the binary searches below be trusted to count
    // correctly.
    const bool othersSorted = at != list.end() && std::is_sorted(list.begin(), at, less) &&
                              std::is_sorted(at + 1, list.end(), less) &&
                              (at == list.begin() || at + 1 == list.end() || !less(*(at + 1), *(at - 1)));
    if (!othersSorted) {
        album->sort();
        return;
    }
    // Example: tracks 1, 2, 3, 4 and the first song changes to track 3. The others are 2, 3, 4, so
    // lower is 1 and notHigher is 2. Index 0 is clamped to 1, giving 2, 3 (moved), 3, 4: the moved
    // song stays ahead of the other track 3, as it stood before it.
    const size_t i = static_cast<size_t>(at - list.begin());
    // Among the other songs: how many have a lower track, how many a lower
    // or equal one.
    const size_t lower = static_cast<size_t>((std::lower_bound(list.begin(), at, song, less) - list.begin()) +
                                             (std::lower_bound(at + 1, list.end(), song, less) - (at + 1)));
    const size_t notHigher = static_cast<size_t>((std::upper_bound(list.begin(), at, song, less) - list.begin()) +
                                                 (std::upper_bound(at + 1, list.end(), song, less) - (at + 1)));
    // Each index from lower to notHigher is a valid place among equal tracks; clamping picks the
    // one nearest to the old index, which is what keeps the order stable.
    const size_t target = std::clamp(i, lower, notHigher);
    const auto begin = list.begin();
    // The rotation shifts just the songs between the old and the new place by one and leaves the
    // rest of the album alone. Equal indexes need no move.
    if (target < i)
        std::rotate(begin + static_cast<std::ptrdiff_t>(target), at, at + 1);
    else if (target > i)
        std::rotate(at, at + 1, begin + static_cast<std::ptrdiff_t>(target) + 1);
}

// Where each song of a sorted batch goes in the sorted list: its upper
// bound, so that a new song follows the old songs of its place. The songs of
// a long list and their names lie scattered in memory, and a search spends
// its time waiting for them; so the searches of a group of new songs run
// side by side, and each step first asks for everything the whole group
// compares with next, then compares.
void findPlaces(const std::vector<Song*>& list, const std::vector<Song*>& batch, std::vector<size_t>& places) {
    // The searches of one group share a single length, so they take the same number of steps and
    // can run in lockstep.
    constexpr size_t kGroup = 16;
    const SongFileCompare order;
    const size_t count = list.size();
    // The batch must be sorted by the same order as the list; this lower limit for later songs
    // relies on it.
    size_t low = 0;  // no place of a later song lies before it
    for (size_t first = 0; first < batch.size(); first += kGroup) {
        const size_t n = std::min(kGroup, batch.size() - first);
        Song* const* const group = batch.data() + first;
        size_t base[kGroup];
        std::fill_n(base, n, low);
        if (low < count) {
            // Each search keeps its place within [base, base + length].
            size_t length = count - low;
            // The length shrinks to its larger half each round, for example 10, 5, 3, 2, 1,
            // whichever way a search went. That keeps base + half inside the list for all searches
            // of the group.
            while (length > 1) {
                const size_t half = length / 2;
                // Three separate passes because each address depends on the one before: the list
                // slot, then the song it points to, then that song's file name. Merged into one
                // loop, each search would wait for its own memory again.
                for (size_t k = 0; k < n; ++k) __builtin_prefetch(&list[base[k] + half]);
                for (size_t k = 0; k < n; ++k) __builtin_prefetch(list[base[k] + half]);
                for (size_t k = 0; k < n; ++k) __builtin_prefetch(list[base[k] + half]->fileName);
                // Moving on when the new song is not less than the old one makes this an upper
                // bound: equal old songs end up before the new one.
                for (size_t k = 0; k < n; ++k)
                    if (!order(group[k], list[base[k] + half])) base[k] += half;
                length -= half;
            }
            // One candidate is left for each search; the place lies either before it or just after
            // it.
            for (size_t k = 0; k < n; ++k)
                if (!order(group[k], list[base[k]])) ++base[k];
        }
        std::copy_n(base, n, places.begin() + static_cast<std::ptrdiff_t>(first));
        // The last song of the group has the highest place of the group. Once it equals the list
        // size, the remaining groups skip the search and go to the end.
        low = base[n - 1];
    }
}

}  // namespace

// The flag reports that the tag was blank after trimming, even when the default is itself empty.
// setFields stores it as the song's "missing" flags, so a default name can be told from a real tag
// with the same text.
std::wstring fix(const std::wstring& text, const wchar_t* defaultText, bool& usedDefault) {
    std::wstring trimmed = trim(text.c_str());
    usedDefault = trimmed.empty();
    if (usedDefault) trimmed = orEmpty(defaultText);
    return trimmed;
}

// Hands back a decoder that the caller then owns, or null when the format is unknown or its
// decoder cannot write. Although it asks for a writer, setFields uses it to read tags.
TagDecoder* getTagWriter(const wchar_t* path, bool fast) {
    FileFormat* format = getFormat(path);
    if (format == nullptr) return nullptr;
    TagDecoder* decoder = format->getDecoder(orEmpty(path), fast);
    if (decoder != nullptr && decoder->isWriter()) return decoder;
    // A decoder that is not passed on goes back to the format that made it.
    format->freeDecoder(decoder);
    return nullptr;
}

bool tagWriterCanCreateNewFile(const wchar_t* path) {
    FileFormat* format = getFormat(path);
    return format != nullptr && format->tagWriterCanCreateNewFile(path);
}

// ---- adding ----

bool Engine::addMusic(const wchar_t* path, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                      LibraryFilter* skipFilter, FileImporter* importer, void* context) {
    // Cleared at the start of each add, so a value left by an earlier add does not carry over.
    show_QuickTime_message = false;
    std::vector<Song*> local;
    // Without a list from the caller, the new songs are collected here and merged at the end in
    // one pass. With a list, they are not yet in the library when this returns, and the caller has
    // to merge them.
    const bool ownList = newSongs == nullptr;
    if (ownList) newSongs = &local;
    const wchar_t* full = orEmpty(path);
    const size_t length = std::wcslen(full);
    traceAdding(full, length);
    bool result = false;
    // An importer takes precedence: its path is treated as one file even if it names a folder on
    // disk.
    if (importer == nullptr && isDirectory(full)) {
        trace("addMusic: folder");
        std::wstring folder(full, length);
        // Song folders are stored as text and looked up by it, so "/music/" and "/music" must give
        // the same folder, or known songs would be missed.
        if (!folder.empty() && folder.back() == L'/') folder.pop_back();
        result = addDirectory(folder.c_str(), added, newSongs, skipFilter, context);
    } else {
        FileFormat* format = getFormat(full, static_cast<int>(length));
        trace(format == nullptr     ? (importer != nullptr ? "addMusic: no format, importer" : "addMusic: no format")
              : importer != nullptr ? "addMusic: format found, importer"
                                    : "addMusic: format found");
        // An importer brings its own decoder, so the file is taken even when its format is
        // unknown.
        if (importer != nullptr || format != nullptr) {
            const size_t cut = lastSeparator(std::wstring_view(full, length));
            // A path without a separator has no folder part to file the song under, and nothing is
            // added.
            if (cut != std::wstring_view::npos) {
                // The file name is the end of the path; only the folder needs a copy.
                const std::wstring folder(full, cut);
                trace("addMusic: file");
                result = addFile(folder.c_str(), full + cut + 1, full, added, newSongs, skipFilter, importer, context);
            }
        } else if (hasSuffix(full, length, L".m3u") || (loadXSPF && hasSuffix(full, length, L".xspf"))) {
            result = addPlaylist(full, true, context) != nullptr;
        }
    }
    // Runs even when the result is false, so songs that were collected still reach the library.
    if (ownList && !local.empty()) addTracks(local);
    trace(result ? "addMusic: added" : "addMusic: nothing added");
    return result;
}

bool Engine::addFile(const wchar_t* folder, const wchar_t* fileName, const wchar_t* fullPath, std::vector<Song*>* added,
                     std::vector<Song*>* newSongs, LibraryFilter* skipFilter, FileImporter* importer, void* context) {
    // Declared outside the try block so that the handler can tell a failure before the song
    // existed from one after it.
    Song* song = nullptr;  // created here: undone when an exception cuts the adding short
    try {
        if (importer == nullptr) {
            // A known file is not read again. It is marked as synced and reported in added, but
            // the result is false because nothing new came in. Importers skip this lookup.
            if (Song* existing = getSongByFile(folder, fileName)) {
                existing->flags |= kSongSynced;
                if (added != nullptr) added->push_back(existing);
                return false;
            }
        }
        struct stat st;
        long modified = 0;
        long size = 0;
        long dateAdded = 0;
        if (importer != nullptr) {
            modified = importer->getLastModified();
            size = importer->getSize();
            dateAdded = importer->getDateAdded();
            // The file system fills in what the importer does not know.
            if ((modified == 0 || size == 0) && wcsstat(fullPath, &st) == 0) {
                modified = static_cast<long>(st.st_mtime);
                size = static_cast<long>(st.st_size);
            }
        } else {
            if (wcsstat(fullPath, &st) != 0) return false;
            modified = static_cast<long>(st.st_mtime);
            size = static_cast<long>(st.st_size);
        }
        // Zero means no date is known; plain files always come here with zero and get the present
        // time.
        if (dateAdded == 0) dateAdded = currentTime();

        // Here a match means "leave out", the opposite of libraryFilter further down, where a
        // match means "belongs". A filter without conditions is ignored. Testing before the song
        // is created means there is nothing to undo.
        if (skipFilter != nullptr && skipFilter->getConditionCount() > 0 &&
            skipFilter->applyFilter(orEmpty(fullPath), modified, size))
            return false;

        song = new Song();
        song->dateAdded = static_cast<int32_t>(dateAdded);
        song->lastModified = static_cast<int32_t>(modified);
        song->fileSize = static_cast<int32_t>(size);
        // Folder and file name must be in place before setFields, which derives a title from the
        // file name when the tag has none.
        song->folder = internText(orEmpty(folder));
        song->fileName = internText(orEmpty(fileName));
        song->flags |= kSongNameLookup | kSongSynced;

        setFields(fullPath, song, importer != nullptr ? importer->getDecoder() : nullptr, context, fastLoad);
        // setFields returns early, leaving all three null, when no decoder can be opened. The
        // second call supplies one, so the song always leaves this step with an artist, album and
        // genre to be listed under.
        if (song->album == nullptr || song->artist == nullptr || song->genre == nullptr) {
            // No tags could be read: file it as a file without tags.
            UntaggedFile untagged;
            setFields(fullPath, song, &untagged, context, fastLoad);
        }

        setDirty(true);
        updateContentID();
        // Songs of a device library carry a reference to their library.
        if (isDevice) song->setCustomField(kFieldOwningEngine, this);

        // A waiting song is not in the sorted list yet; addTracks puts it there. Without a list it
        // is inserted at once.
        if (newSongs != nullptr)
            newSongs->push_back(song);
        else
            insertSong(song);
        if (added != nullptr) added->push_back(song);

        // The song stays in the library either way; the flag only keeps it and its artist, album
        // and genre from being shown.
        if (libraryFilter != nullptr) setFlag(song, kSongExcluded, !libraryFilter->applyFilter(this, song));
        // Hidden entries come into play only with a library filter or a restricted artist list; -1
        // stands for artists in all roles.
        if (libraryFilter != nullptr || showInArtistList != -1) {
            const int roleField = roleFieldOf(showInArtistList);
            // When the artist list shows one role, a song with no artist in that role has nothing
            // to appear under and is excluded as well.
            if ((song->flags & kSongExcluded) == 0 && roleField != 0 && song->getRoleArtist(roleField) == nullptr)
                song->flags |= kSongExcluded;
            if ((song->flags & kSongExcluded) == 0) {
                if (song->genre != nullptr && song->genre->hidden != 0) {
                    // The entry is made visible before the listener is told, so the listener
                    // already finds it in its new state. Artists and albums below follow the same
                    // order.
                    song->genre->hidden = 0;
                    if (listener != nullptr) listener->addGenre(this, song->genre, context);
                }
                std::vector<Artist*> shown;
                if (showInArtistList == -1)
                    song->getArtists(shown);
                else if (showInArtistList == 1 && song->artist != nullptr)
                    shown.push_back(song->artist);
                else if (roleField != 0)
                    shown.push_back(song->getRoleArtist(roleField));
                for (Artist* a : shown) {
                    // Artists already visible were announced before and are not announced twice.
                    if ((a->flags & kArtistHidden) == 0) continue;
                    a->flags &= ~kArtistHidden;
                    if (listener != nullptr) listener->addArtist(this, a, context);
                }
                if (song->album != nullptr && (song->album->flags & kAlbumHidden) != 0) {
                    song->album->flags &= ~kAlbumHidden;
                    if (listener != nullptr) listener->addAlbum(this, song->album, context);
                }
            }
        }
        if (noPopups) {
            const std::wstring line = std::wstring(L"Added: ") + song->folder + L"/" + song->fileName;
            log(0, line.c_str());
        }
        return true;
    } catch (...) {
        if (folder != nullptr && fileName != nullptr) {
            const std::wstring line = std::wstring(L"Exception adding ") + folder + L"\\" + fileName;
            log(0, line.c_str());
        }
        // The song may already be in lists, an album and a genre when the exception comes, so it
        // is unlinked from all of them and not just deleted.
        if (song != nullptr) discardNewSong(song, newSongs, added, context);
        return false;
    }
}

// Undoes a half-finished add at whatever point it stopped. The lists let go first, then album,
// genre and artists, and the song itself is destroyed last, when nothing in the library points to
// it any more.
void Engine::discardNewSong(Song* song, std::vector<Song*>* newSongs, std::vector<Song*>* added, void* context) {
    const auto drop = [song](std::vector<Song*>& list) {
        // Erasing is harmless for a list the song never reached.
        list.erase(std::remove(list.begin(), list.end(), song), list.end());
    };
    drop(songs);
    if (newSongs != nullptr) drop(*newSongs);
    if (added != nullptr) drop(*added);
    std::vector<Artist*> songArtists;
    song->getArtists(songArtists);
    if (Album* album = song->album) {
        album->remove(song);  // its artists keep the album only through other songs
        // The link is cut before an empty album is removed, so the song does not keep a pointer to
        // it.
        song->album = nullptr;
        if (album->songs.empty()) remove(album, context);
    }
    if (Genre* genre = song->genre) {
        song->genre = nullptr;
        // Songs waiting in the caller's list are not in the library yet but use their genres.
        const auto uses = [genre](const Song* s) { return s->genre == genre; };
        // The genre is dropped only when neither the library nor the waiting list uses it;
        // checking the library alone would take it away from songs collected earlier in the same
        // walk.
        if (std::none_of(songs.begin(), songs.end(), uses) &&
            (newSongs == nullptr || std::none_of(newSongs->begin(), newSongs->end(), uses)))
            dropGenre(genre, context);
    }
    // Artists are judged after the album, because whether they have albums left depends on that
    // step. Those that stay recompute their genres without this song.
    for (Artist* a : songArtists) {
        if (a->albums.empty())
            remove(a, context);
        else
            a->calibrateGenres();
    }
    song->selfDestruct(context);
}

// Shields the walk of one folder: nested folders come back through here, so each has its own pool,
// and an exception in one of them counts as "nothing added" there while its parent goes on.
bool Engine::addDirectory(const wchar_t* folder, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                          LibraryFilter* skipFilter, void* context) {
    void* pool = startPool();
    bool result = false;
    try {
        result = _addDirectory(folder, added, newSongs, skipFilter, context);
    } catch (...) {
        logcrash(L"addDirectory");
        result = false;
    }
    // Reached after success and after an exception alike, which keeps each startPool matched by a
    // stopPool.
    stopPool(pool);
    return result;
}

bool Engine::_addDirectory(const wchar_t* folder, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                           LibraryFilter* skipFilter, void* context) {
    if (folder == nullptr || folder[0] == 0) return false;
    struct stat self;
    if (wcsstat(folder, &self) != 0) return false;
    // Compares with the folders currently being walked, not with those already finished. If /a/b
    // is a link to /a, its device and inode match the entry for /a and the walk turns back.
    for (const auto& walking : scanStack)
        if (walking.first == static_cast<unsigned long long>(self.st_dev) &&
            walking.second == static_cast<unsigned long long>(self.st_ino))
            return false;
    DIR* dir = wcsopendir(folder);
    if (dir == nullptr) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
    // Set only once the folder could be opened, and gone when this call returns, so sibling
    // folders do not see it.
    WalkMark mark(scanStack, self);

    bool result = false;
    wchar_t name[NAME_MAX + 1];
    while (dirent* entry = readdir(dir)) {
        if (!getNextFile(entry, name)) continue;
        // Leaves out "." and "..", which would lead back into the walk, along with hidden files
        // and folders.
        if (name[0] == L'.') continue;
        const std::wstring full = joinPath(folder, name);
        const int length = static_cast<int>(std::wcslen(name));
        bool songAdded = false;
        // Tested before the format, so a folder whose name ends like a music file is still walked.
        if (isDirectory(full.c_str())) {
            if (addDirectory(full.c_str(), added, newSongs, skipFilter, context)) result = true;
        } else if (getFormat(name, length) != nullptr) {
            songAdded = addFile(folder, name, full.c_str(), added, newSongs, skipFilter, nullptr, context);
            if (songAdded) result = true;
        } else if ((confirmPlaylistsOnScan || addPlaylistsOnScan) &&
                   (hasSuffix(name, L".m3u") || (loadXSPF && hasSuffix(name, L".xspf"))))
            addPlaylist(full.c_str(), addPlaylistsOnScan, context);
        // The listener hears of each entry, with false for folders, playlists and known songs. Its
        // refusal ends this folder only; the parent asks again after its own entry. Songs found so
        // far are kept.
        if (listener != nullptr && !listener->scanFile(this, songAdded, context)) break;
    }
    return result;
}

void Engine::addTracks(std::vector<Song*>& newSongs) {
    if (newSongs.empty()) return;
    // Works on a copy, so the caller's list keeps the order in which the songs were found. The
    // stable sort keeps songs that compare equal in that order too.
    std::vector<Song*> batch(newSongs);
    std::stable_sort(batch.begin(), batch.end(), SongFileCompare());
    // A handful of songs is inserted one by one; the merge below touches the list as a whole and
    // pays off for larger batches.
    if (batch.size() < 8) {
        for (Song* s : batch) insertSong(s);
        return;
    }
    // Each new song's place is found by search; then one pass from the back
    // moves the old songs up and drops the new ones in.
    const size_t old = songs.size();
    std::vector<size_t> places(batch.size());
    // The places must be found before the list grows, since the added slots are empty and must not
    // be compared.
    findPlaces(songs, batch, places);
    songs.resize(old + batch.size());
    size_t unmoved = old;               // old songs [0, unmoved) are still in place
    size_t write = old + batch.size();  // everything from here on is final
    // Between write and unmoved there is always room for exactly the new songs still to come, so
    // no old song is overwritten. Shown with few songs: old b, d, f and new a, e have places 0 and
    // 2. First f moves to slot 4 and e goes to 3; then b and d move to 1 and 2, and a goes to 0.
    for (size_t j = batch.size(); j-- > 0;) {
        const auto begin = songs.begin();
        std::move_backward(begin + static_cast<std::ptrdiff_t>(places[j]), begin + static_cast<std::ptrdiff_t>(unmoved),
                           begin + static_cast<std::ptrdiff_t>(write));
        write -= unmoved - places[j];
        unmoved = places[j];
        songs[--write] = batch[j];
    }
}

// ---- tags ----

bool Engine::setFields(const wchar_t* path, Song* song, TagDecoder* decoder, void* context, bool fast) {
    std::unique_ptr<TagDecoder> opened;
    if (decoder == nullptr) {
        opened.reset(getTagWriter(path, fast));
        // Nothing on the song has been touched at this point, which addFile relies on to spot an
        // unreadable file.
        if (!opened) return false;
        decoder = opened.get();
    }
    bool changed = false;
    bool nameChanged = false;
    bool used = false;

    // Title
    std::wstring title = fix(decoder->getName(), L"", used);
    setFlag(song, kSongTitleMissing, used);
    // An empty default is used for the title so that the file name gets its turn first.
    // "Intro.mp3" offers "Intro" for cleaning; a name without a dot, or one that cleans to
    // nothing, ends as "Untitled".
    if (title.empty()) {
        const std::wstring file = orEmpty(song->fileName);
        const size_t dot = file.rfind(L'.');
        if (dot != std::wstring::npos) title = cleanFilenameToMetadata(file.substr(0, dot));
        if (title.empty()) title = L"Untitled";
    }
    if (song->name == nullptr || title != song->name) {
        song->setName(title.c_str());
        nameChanged = true;
    }

    // Main artist
    const std::wstring artistName = fix(decoder->getArtist(), L"Various Artists", used);
    setFlag(song, kSongArtistMissing, used);
    Artist* newArtist = createArtist(artistName.c_str(), context);
    Artist* previousArtist = song->artist;
    bool artistChanged = false;
    // Compares objects, not text: an unchanged name must lead back to the same artist for the song
    // to count as unchanged.
    if (newArtist != song->artist) {
        song->artist = newArtist;
        artistChanged = true;
        changed = true;
        nameChanged = true;
    }

    // Album
    const std::wstring albumName = fix(decoder->getAlbum(), L"Miscellaneous", used);
    setFlag(song, kSongAlbumMissing, used);
    Album* newAlbum = createAlbum(albumName.c_str(), song, context);
    // The old artist and album are remembered and dealt with below, once both new links are set;
    // only then is it known whether they are empty.
    Album* previousAlbum = song->album;
    bool albumChanged = false;
    if (newAlbum != song->album) {
        song->setAlbum(newAlbum);
        albumChanged = true;
        changed = true;
    }

    if (albumChanged || artistChanged) {
        // Moving to a new album already gave it to the song's artists.
        if (!albumChanged || song->album == nullptr) song->artist->add(song->album);
        // The old artist's album list is rebuilt first, as the song may have been its only reason
        // to hold the album.
        if (previousArtist != nullptr) {
            previousArtist->refreshAlbums();
            if (previousArtist->albums.empty() && previousArtist != song->artist) {
                remove(previousArtist, context);
                // Cleared because the genre step further down would otherwise use an artist that
                // was just removed.
                previousArtist = nullptr;
            }
        }
        if (previousAlbum != nullptr && previousAlbum != song->album && previousAlbum->songs.empty())
            remove(previousAlbum, context);
    }

    // Year
    const int year = decoder->getYear();
    if (year != song->year) {
        // Two-digit years are placed in the twentieth century: 85 becomes 1985, while 1985 and 0
        // stay as they are.
        song->year = static_cast<int16_t>(year >= 1 && year <= 98 ? year + 1900 : year);
        changed = true;
    }

    // Track
    const int track = decoder->getTrack();
    if (track != song->track) {
        song->track = static_cast<int16_t>(track);
        // Called right after the track changed, while this song is the only one that can be out of
        // order, which is the case the quick placement handles.
        if (song->album != nullptr) placeByTrack(song->album, song);
    }

    // Genre
    const std::wstring genreName = fix(decoder->getGenre(), L"Miscellaneous", used);
    setFlag(song, kSongGenreMissing, used);
    Genre* newGenre = createGenre(genreName.c_str(), context);
    if (newGenre != song->genre) {
        Genre* previousGenre = song->genre;
        // The song gets its new genre before the old one is removed, so it never points to a
        // removed genre.
        song->genre = newGenre;
        if (previousGenre != nullptr) remove(previousGenre, context);
        std::vector<Artist*> songArtists;
        song->getArtists(songArtists);
        for (Artist* a : songArtists) {
            // With an old genre, an artist may have lost it and has to recount over its songs; a
            // first genre only needs to be added.
            if (previousGenre != nullptr)
                a->calibrateGenres();
            else
                a->addGenre(song);
        }
        changed = true;
    }
    // The artist the song left recounts its genres last, after both artist and genre of the song
    // have settled.
    if (artistChanged && previousArtist != nullptr) previousArtist->calibrateGenres();

    // Technical values
    song->seconds = static_cast<int16_t>(decoder->getSeconds());
    // The decoder's value is divided down to thousands, so 192000 is stored as 192 and fits the
    // 16-bit field.
    song->bitRate = static_cast<int16_t>(decoder->getBitRate() / 1000);
    setFlag(song, kSongVBR, decoder->isVBR());
    song->channels = static_cast<uint8_t>(decoder->getChannels());
    if (archiveComments) song->setArchivedComments(decoder->getComments());

    // Role artists
    const std::pair<int, std::wstring> roles[] = {
        {kFieldComposer, decoder->getComposer()},
        {kFieldLyricist, decoder->getLyricist()},
        {kFieldConductor, decoder->getConductor()},
        {kFieldOrchestra, decoder->getOrchestra()},
    };
    // All four roles follow one path: an empty tag clears the field, any other text links an
    // artist. The album is given to the new role artist before the old one is checked for being
    // empty.
    for (const auto& [field, text] : roles) {
        const std::wstring roleName = fix(text, L"", used);
        Artist* roleArtist = roleName.empty() ? nullptr : createArtist(roleName.c_str(), context);
        Artist* old = song->getRoleArtist(field);
        if (roleArtist == old) continue;
        if (roleArtist != nullptr)
            song->setCustomField(field, roleArtist);
        else
            song->clearCustomField(field);
        if (roleArtist != nullptr && song->album != nullptr) roleArtist->add(song->album);
        if (old != nullptr) {
            old->refreshAlbums();
            old->calibrateGenres();
            // The same artist may still hold albums through other songs or another role, so it
            // goes only when its rebuilt list is empty.
            if (old->albums.empty()) remove(old, context);
        }
        changed = true;
    }

    // Data the song already has is never overwritten by what the tag carries.
    if (readArchivedData && !song->hasData() && song->setArchivedData(decoder)) changed = true;
    // A new title or artist calls for a new lookup, unless the song already has its data. This
    // comes after the archived data was read, since that may have just supplied it.
    if (nameChanged && !song->hasData()) song->flags |= kSongNameLookup;

    const std::wstring lyricsText = decoder->getLyrics();
    setFlag(song, kSongHasLyrics, !lyricsText.empty());
    // Called for empty text as well, so the lyrics side also hears of lyrics that are gone from
    // the tag.
    syncLyrics(song, lyricsText);

    setFlag(song, kSongHasPicture, decoder->hasImage());
    setFlag(song, kSongProtected, decoder->isProtected());
    setFlag(song, kSongReadOnly, decoder->isReadonly());
    song->setPublisher(decoder->getPublisher().c_str());
    song->setPartOfSet(decoder->getPartOfSet().c_str());
    song->setTrackGain(decoder->getTrackGain());
    song->setTrackPeak(decoder->getTrackPeak());
    song->setAlbumGain(decoder->getAlbumGain());
    song->setAlbumPeak(decoder->getAlbumPeak());
    return changed;
}

// ---- refresh ----

bool Engine::refresh(Song* song, std::vector<Song*>* toRemove, bool force, void* context) {
    std::wstring path = song->getFull();
    if (logexRefresh) log(0, (L"Refreshing " + path).c_str());
    struct stat st;
    if (wcsstat(path.c_str(), &st) != 0) {
        bool found = false;
        if (listener != nullptr) {
            // The listener may write the file's new full path into the buffer.
            std::vector<wchar_t> buffer(std::max<size_t>(1024, path.size() + 1), 0);
            std::wmemcpy(buffer.data(), path.c_str(), path.size());
            if (listener->findFile(this, buffer.data(), context)) {
                buffer.back() = 0;
                const std::wstring moved = buffer.data();
                const size_t cut = lastSeparator(moved);
                // The reported file must really exist. This call also refills st with the new
                // file's time and size, which the comparison below uses.
                if (cut != std::wstring::npos && wcsstat(moved.c_str(), &st) == 0) {
                    found = true;
                    const wchar_t* folder = getCachedString(moved.substr(0, cut));
                    const wchar_t* name = getCachedString(moved.substr(cut + 1));
                    Album* oldAlbum = nullptr;
                    // When albums are tied to folders, a song that changes folder cannot stay in
                    // its album. It is detached before the move and then joins the album of the
                    // same name for its new folder.
                    if (restrictAlbumsToDirectories && wcsicmp(folder, orEmpty(song->folder)) != 0 &&
                        song->album != nullptr) {
                        oldAlbum = song->album;
                        song->setAlbum(nullptr);
                    }
                    setSongLocation(song, folder, name);
                    if (oldAlbum != nullptr) {
                        Album* album = createAlbum(oldAlbum->name, song, context);
                        song->setAlbum(album);
                        if (song->artist != nullptr) {
                            song->artist->add(album);
                            song->artist->refreshAlbums();
                        }
                        // The old album goes only if this was its last song and the lookup did not
                        // return the same album.
                        if (oldAlbum != album && oldAlbum->songs.empty()) remove(oldAlbum, context);
                    }
                    path = moved;
                }
            }
        }
        if (!found) {
            if (!allowDeleteDuringRefresh) return false;
            if (toRemove == nullptr) return remove(song, context);
            toRemove->push_back(song);
            return false;
        }
    }
    // An equal file time means the tags are taken as unchanged and the file is not opened, unless
    // the caller forces it.
    if (!force && static_cast<int32_t>(st.st_mtime) == song->lastModified) return false;
    setDirty(false);
    // Stored before the tags are read, so a file whose tags cannot be read is not tried again
    // until its time changes or a refresh is forced.
    song->lastModified = static_cast<int32_t>(st.st_mtime);
    song->fileSize = static_cast<int32_t>(st.st_size);
    return setFields(path.c_str(), song, nullptr, context, false);
}

// Refreshes all songs, then removes the missing ones, then looks at playlist files. The result
// tells whether a song changed or something was removed; a playlist that was merely read again
// does not set it.
bool Engine::refresh(bool force, void* context) {
    bool any = false;
    std::vector<Song*> toRemove;
    if (logexRefresh) log(0, "Refreshing songs");
    // Songs that move re-sort the list: walk a copy.
    const std::vector<Song*> walk(songs);
    for (Song* s : walk) {
        // Missing songs are gathered and not deleted here, which keeps the pointers in the copied
        // list valid to the end of the walk.
        if (refresh(s, &toRemove, force, context)) any = true;
        // Stopping ends the reading of further songs; the removal and the playlists below still
        // take their turn.
        if (listener != nullptr && !listener->scanFile(this, true, context)) break;
    }
    if (logexRefresh) log(0, "Refreshing songs (cleanup)");
    // Songs and playlists have separate handlers, so a failure while removing songs does not keep
    // the playlists from being refreshed.
    try {
        if (remove(toRemove, context)) any = true;
    } catch (...) {
        logcrash(L"refresh (1)");
    }
    if (logexRefresh) log(0, "Refreshing playlists");
    try {
        std::vector<LibraryPlaylist*> gone;
        for (LibraryPlaylist* p : std::vector<LibraryPlaylist*>(playlists)) {
            const std::wstring f = p->getPlaylistFile();
            // Playlists without a file of their own have nothing to compare with.
            if (f.empty()) continue;
            struct stat st;
            if (wcsstat(f.c_str(), &st) != 0) {
                if (allowDeleteDuringRefresh) gone.push_back(p);
            } else if (static_cast<long>(st.st_mtime) != p->getFileTime()) {
                setDirty(false);
                p->setFileTime(static_cast<long>(st.st_mtime));
                p->refreshContents(this, context);
            }
        }
        // Removed after the loop, from a separate list, so the walk over the playlists does not
        // meet one that is already gone.
        for (LibraryPlaylist* p : gone)
            if (remove(p, context)) any = true;
    } catch (...) {
        logcrash(L"refresh (2)");
    }
    return any;
}

// ---- tag difference tests ----

bool albumTagsDiffer(const wchar_t* lib, const wchar_t* tag) {
    // A blank tag agrees with the default name that setFields gave in its place, so it is not
    // reported as a difference. Other names are compared without regard to case.
    if (orEmpty(tag)[0] == 0 && std::wcscmp(orEmpty(lib), L"Miscellaneous") == 0) return false;
    return wcsicmp(orEmpty(lib), orEmpty(tag)) != 0;
}

// Genres share the album's default name, so the same test fits both.
bool genreTagsDiffer(const wchar_t* lib, const wchar_t* tag) { return albumTagsDiffer(lib, tag); }

bool contributorTagsDiffer(const Engine* engine, const wchar_t* lib, const wchar_t* tag) {
    // With a nonzero artistSort, each change of spelling counts. Otherwise, and without an engine,
    // names that differ only in punctuation or have the same sort name are taken as equal.
    if (engine != nullptr && engine->artistSort != 0) return std::wcscmp(orEmpty(lib), orEmpty(tag)) != 0;
    return compareToIgnorePunctuation(getSortName(orEmpty(lib)), getSortName(orEmpty(tag))) != 0;
}

bool artistTagsDiffer(const Engine* engine, const wchar_t* lib, const wchar_t* tag) {
    // Main artists have a default name to allow for; role artists have none, so they use
    // contributorTagsDiffer directly.
    if (orEmpty(tag)[0] == 0 && std::wcscmp(orEmpty(lib), L"Various Artists") == 0) return false;
    return contributorTagsDiffer(engine, lib, tag);
}

bool nameTagsDiffer(const Song* song, const wchar_t* lib, const wchar_t* tag) {
    if (std::wcscmp(orEmpty(lib), orEmpty(tag)) == 0) return false;
    // A blank title can only agree with a title made from the file name. For "Intro.mp3" the
    // library title "Intro" is no difference; for ".mp3" nothing is left before the dot, and
    // "Untitled" is expected.
    if (orEmpty(tag)[0] != 0) return true;
    const std::wstring file = song != nullptr ? orEmpty(song->fileName) : L"";
    const size_t dot = file.rfind(L'.');
    std::wstring expected = dot == std::wstring::npos ? std::wstring() : file.substr(0, dot);
    if (expected.empty()) expected = L"Untitled";
    return std::wcscmp(orEmpty(lib), expected.c_str()) != 0;
}

}  // namespace Veltracore
