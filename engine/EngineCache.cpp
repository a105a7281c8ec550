// Writing, replacing and reading the engine cache file. The writer always
// produces the current version; the reader takes every older version, whose
// differences are all in the head of the file (the records carry their own).
#include "engine/EngineCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "audio/JobSettings.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/DeviceLibraries.h"
#include "engine/Lyrics.h"
#include "engine/Song.h"
#include "engine/WritePositions.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/WideChar.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/random.h"

namespace Veltracore {

// Stores a whole library as one stream that starts with a version byte, and builds it again from
// that stream. On the way out, flush has saveTo write a temporary file through writeOn and
// writeExternal, then renames it over the cache; on the way in, loadEngine calls readEngine, which
// calls readExternal. The fields have no names or lengths around them, so writer and reader must
// keep exactly the same order. Failures inside the records travel as exceptions and become false
// or null at writeOn and readEngine, and a library that failed to load is destroyed whole.
bool engineWasNewer = false;
// Set on each read from the file's version: true for version 18 and below.
bool askForcedRefresh = false;

namespace {

// Whole-file output to a descriptor that this object owns: buffered
// writes, then a flush to disk before the descriptor is closed, so that a
// rename after a successful finish() never exposes a partly written file.
class SyncedFileOutput : public DataOutput {
public:
    // Takes over the descriptor: the destructor closes it if finish() was not reached, and
    // whatever is still buffered is then dropped unwritten.
    explicit SyncedFileOutput(int descriptor) : fd(descriptor) { buffer.reserve(kBlock); }
    ~SyncedFileOutput() override {
        if (fd >= 0) ::close(fd);
    }
    SyncedFileOutput(const SyncedFileOutput&) = delete;
    SyncedFileOutput& operator=(const SyncedFileOutput&) = delete;

    // Reports no errors itself. A failed write is remembered in failed, so the outcome is known
    // only from finish().
    void put(unsigned char byte) override {
        buffer.push_back(byte);
        if (buffer.size() >= kBlock) drain();
    }
    // Writes what is buffered, flushes to disk and closes; false on any
    // failure on the way.
    bool finish() {
        // Each step runs only as far as it makes sense: no fsync after a failed write, but the
        // close happens in any case. The descriptor is then set to -1 so that the destructor does
        // not close it a second time.
        drain();
        if (!failed && ::fsync(fd) != 0) failed = true;
        if (::close(fd) != 0) failed = true;
        fd = -1;
        return !failed;
    }
    bool failed = false;

private:
    static constexpr size_t kBlock = 1 << 16;
    void drain() {
        size_t done = 0;
        // write() may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated; any other error, or a write of zero bytes, ends the output
        // for good.
        while (!failed && done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                failed = true;
            else
                done += static_cast<size_t>(n);
        }
        // Emptied after a failure too, so the remaining records do not pile up in memory once the
        // file is lost.
        buffer.clear();
    }
    int fd;
    std::vector<unsigned char> buffer;
};

// Flushes the folder's entry list to disk so that a finished rename
// survives a crash of the machine.
void syncFolderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    // "cache" gives ".", "/cache" gives "/", and "/a/cache" gives "/a".
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A best effort: the rename has already happened, so a folder that cannot be opened or flushed
    // is not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A count of records read from the file: never negative and never more than
// the bytes that remain (each record takes at least one byte).
int readCount(DataInput& in, bool& failed) {
    // Zero is returned on any failure, so callers can go straight into their loop or reserve
    // memory. A damaged count of two billion in a small file is refused here, before anything is
    // allocated for it.
    const int count = in.readInt(failed);
    if (in.failed) return 0;
    if (count < 0) {
        in.setFailed("Bad count");
        failed = true;
        return 0;
    }
    return in.checkLength(count, failed) ? count : 0;
}

void logThrown(const char* text) {
    if (logex) log(0, text);
}

}  // namespace

// Frees the library together with the lists it owns. A descriptor that was not read from the file
// is left alone, since it has an owner elsewhere.
void destroyEngine(Engine* engine, void* context) {
    if (engine == nullptr) return;
    std::vector<LibraryPlaylist*> lists;
    // The lists are emptied before their members are destroyed, so code that runs during the
    // destruction finds no half-deleted entries in the engine.
    lists.swap(engine->playlists);
    std::vector<LibraryFilter*> filters;
    filters.swap(engine->filters);
    std::vector<WatchFolder*> folders;
    folders.swap(engine->watchFolders);
    for (LibraryPlaylist* p : lists) p->selfDestruct(context);
    for (LibraryFilter* f : filters) delete f;
    for (WatchFolder* w : folders) delete w;
    // A descriptor read from inside the file belongs to this library.
    if (engine->deviceThunk != nullptr && engine->deviceThunk->embedded) {
        DeviceThunk* thunk = engine->deviceThunk;
        // The link back is cut first, so deleting the descriptor cannot reach into the engine that
        // is being destroyed.
        if (thunk->engine == engine) thunk->engine = nullptr;
        delete thunk;
    }
    delete engine;
}

// ---- records dropped on reading ----

void discardDownloadQueue(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (in.failed) return;
    if (version != 1) throw "Unsupported dlqueue version";
    const int length = in.readInt(failed);
    if (!in.failed && length > 0) throw "Unsupported: DownloadQueue";
}

// A feed record has no length to jump over, so each field is read in order and dropped; one field
// too few would shift everything after it.
void discardFeed(DataInput& in) {
    bool failed = false;
    auto dropText = [&]() { delete[] in.readUTF(failed); };
    const int version = in.readUnsignedByte(failed);
    if (in.failed) return;
    if (version != 1 && version != 2) throw "Unsupported version (Feed)";
    // Version 2 puts a list of texts and three numbers ahead of the part that both versions share.
    if (version == 2) {
        const int count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) dropText();
        in.readInt(failed);
        in.readLong(failed);
        in.readInt(failed);
    }
    for (int i = 0; i < 3; ++i) dropText();
    in.readLong(failed);
    in.readLong(failed);
}

// ---- writing ----

void Engine::writeExternal(DataOutput& out, int version) const {
    // The feed count below is always written as zero, so feeds are refused here and not lost
    // silently.
    if (!feeds.empty()) throw "Unexpected feeds";
    // Positions by hash for every reference the records make.
    WritePositions positions;
    for (size_t i = 0; i < artists.size(); ++i) positions.artists.emplace(artists[i], static_cast<int>(i));
    for (size_t i = 0; i < albums.size(); ++i) positions.albums.emplace(albums[i], static_cast<int>(i));
    for (size_t i = 0; i < songs.size(); ++i) positions.songs.emplace(songs[i], static_cast<int>(i));
    // The position tables live on this stack frame. The guard clears the engine's pointer to them
    // on return and on an exception, so it never outlives them.
    struct Scope {
        const Engine* engine;
        ~Scope() { engine->writePositions = nullptr; }
    } scope{this};
    writePositions = &positions;

    out.writeUnsignedByte(1);  // download queue: version 1, empty
    out.writeInt(0);
    out.writeInt(0);  // feeds
    out.writeInt(static_cast<int>(remoteArtists.size()));
    for (const Artist* a : remoteArtists) a->writeExternal(out, version);
    out.writeInt(coreGenreVersion);
    CustomContext custom;
    custom.version = version;
    custom.engine = const_cast<Engine*>(this);
    writeCustomFields(out, &custom);
    out.writeLong(static_cast<int64_t>(contentID));
    out.writeBoolean(restrictAlbumsToDirectories);
    out.writeBoolean(deviceThunk != nullptr);
    if (deviceThunk != nullptr) writeThunk(out, deviceThunk);
    out.writeLong(0);  // reserved; readers skip these eight bytes
    out.writeBoolean(watchFolderDefaultB);
    out.writeBoolean(watchFolderDefaultA);
    out.writeInt(static_cast<int>(watchFolders.size()));
    for (const WatchFolder* w : watchFolders) {
        out.writeUTF(w->path.c_str());
        out.writeBoolean(w->flagA);
        out.writeBoolean(w->flagB);
    }

    // Only playlists of kind 0 and 5 are stored, so the count is taken from this filtered list and
    // not from playlists.
    std::vector<const LibraryPlaylist*> kept;
    for (const LibraryPlaylist* p : playlists)
        if (p->getPlaylistKind() == 0 || p->getPlaylistKind() == 5) kept.push_back(p);
    // Checked before the counts are written: a needed hook that is not installed stops the save,
    // while empty lists do not need one.
    if ((!kept.empty() && listRecordHooks.writePlaylist == nullptr) ||
        (!filters.empty() && listRecordHooks.writeFilter == nullptr))
        throw "No writer of playlist and filter records";
    out.writeInt(static_cast<int>(kept.size()));
    for (const LibraryPlaylist* p : kept) listRecordHooks.writePlaylist(out, p, const_cast<Engine*>(this));
    out.writeInt(static_cast<int>(filters.size()));
    for (const LibraryFilter* f : filters) listRecordHooks.writeFilter(out, f);

    out.writeInt(artistSort);
    out.writeInt(static_cast<int>(genres.size()));
    for (const Genre* g : genres) g->writeExternal(out);
    out.writeInt(static_cast<int>(artists.size()));
    for (const Artist* a : artists) a->writeExternal(out, version);
    out.writeInt(static_cast<int>(albums.size()));
    for (const Album* a : albums) a->writeExternal(out, version);
    // One text table serves the songs and then the lyrics index. The reader also passes a single
    // table through both, so their order is part of the format.
    std::map<std::wstring, int> texts;
    out.writeInt(static_cast<int>(songs.size()));
    for (const Song* s : songs) s->writeExternal(out, version, *this, texts);
    // The flag tells the reader whether an index follows.
    out.writeBoolean(lyricsIndex != nullptr);
    if (lyricsIndex != nullptr) lyricsIndex->writeExternal(out, this, texts);
}

// Refuses a version outside the supported range before it writes a byte. True means that the
// records were produced, not that they reached the disk; SyncedFileOutput::finish() tells that.
// After false, the output may hold part of a library.
bool Engine::writeOn(DataOutput& out, int version) const {
    if (version < 32 || version > ThisEngineVersion) return false;
    try {
        // Genres are numbered by their place in the list, 0, 1, 2 and so on, and carry that number
        // themselves; the other objects get theirs from the position tables.
        for (size_t i = 0; i < genres.size(); ++i) genres[i]->id = static_cast<int32_t>(i);
        if (listener != nullptr) listener->revalidateFilters(this);
        out.writeUnsignedByte(static_cast<unsigned char>(version));
        writeExternal(out, version);
        return true;
    } catch (const char* text) {
        if (logex) log(0, (std::string("Error saving cache [") + text + "].").c_str());
    } catch (const wchar_t* text) {
        if (logex) log(0, (L"Error saving cache [" + std::wstring(text) + L"].").c_str());
    } catch (...) {
        if (logex) log(0, "Error saving cache [exception].");
    }
    return false;
}

namespace {

// Writes the library to a new file at the path: created exclusively (a
// file or link already there fails) or truncated, never through a link.
bool saveTo(const Engine* engine, const wchar_t* path, bool exclusive) {
    const std::string narrow = squash(path);
    // The file is readable and writable by its owner only.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(narrow.c_str(), flags, 0600);
    if (fd < 0) return false;
    SyncedFileOutput out(fd);
    // Two separate results: the records can be complete while a disk write failed, and only
    // finish() sees the second. It is called in either case, so the file is closed before the
    // caller renames or deletes it.
    const bool written = engine->writeOn(out, ThisEngineVersion);
    const bool finished = out.finish();
    if (written && !finished) {
        if (logex) log(0, "Error saving cache [file failed].");
        return false;
    }
    return written;
}

// The file a flush writes before it renames it over the cache: the cache's
// name with "-saving", shortened when the folder cannot hold a name that
// long.
std::wstring savingPath(const wchar_t* cache) { return expand(siblingPath(squash(cache), "-saving")); }

}  // namespace

// Writes straight to the given path and leaves the dirty flag and the cache's file time as they
// are. The file is truncated first, so the protection of the rename in flush does not apply here.
bool Engine::save(const wchar_t* path) const { return path != nullptr && saveTo(this, path, false); }

// Saves the library to its own cache file if it changed. A library without changes or without a
// file counts as saved.
bool Engine::flush(bool force, void* context) {
    if (!dirty || file == nullptr) return true;
    struct stat st;
    // A file time other than the one remembered means that someone else wrote the cache since. The
    // library is then marked obsolete and the other file is kept, unless the save is forced. A
    // cache that does not exist yet passes this test.
    if (!force && wcsstat(file, &st) == 0 && static_cast<int32_t>(st.st_mtime) != cacheFileTime) {
        obsolete = true;
        return false;
    }
    // Logs the message, shows it to the listener if there is one, and yields the false that flush
    // returns.
    auto fail = [&](const wchar_t* text) {
        log(0, text);
        if (listener != nullptr) listener->showMessage(text, context);
        return false;
    };
    try {
        // Held from here through the rename, so two threads do not work on the same temporary
        // file.
        LockOn lock(innerLock, 9, 0);
        const std::wstring temp = savingPath(file);
        if (temp.empty() || temp.size() > 1024) return fail(L"Error creating updated cache.");
        // A temporary file left by an interrupted save is stale.
        wcsunlink(temp.c_str());
        if (!saveTo(this, temp.c_str(), true)) {
            wcsunlink(temp.c_str());
            return fail(L"Error creating updated cache.");
        }
        // The rename replaces the old cache in one step: a crash at any
        // moment leaves either the old file or the new one, complete.
        if (wcsrename(temp.c_str(), file) != 0) return fail(L"Error renaming updated cache.");
        // Comes after the rename, as it is the changed folder entry that has to reach the disk.
        syncFolderOf(squash(file));
        dirty = false;
        if (wcsstat(file, &st) != 0) return false;
        obsolete = false;
        // Remembers the time of the file just written; otherwise the next flush would take it for
        // someone else's.
        cacheFileTime = static_cast<int32_t>(st.st_mtime);
        return true;
    } catch (...) {
        logcrash(L"flush");
        return false;
    }
}

// ---- reading ----

void Engine::readExternal(DataInput& in, int version, bool archiveLibrary, void* context) {
    bool failed = false;
    // Stays set while records are only partly linked; the guard below clears it if the read is cut
    // short.
    reading = true;
    askForcedRefresh = version <= 18;
    std::map<int, Album*> oldAlbums;
    // The shared albumMap points to a local map for files up to version 4, so it has to be cleared
    // before this call ends, also on an exception.
    if (version <= 4) albumMap = &oldAlbums;
    std::vector<const wchar_t*> texts;
    // The texts read stay with the library whatever happens: songs point
    // into them, and the library is destroyed whole on a failure.
    struct Scope {
        Engine* engine;
        std::vector<const wchar_t*>& texts;
        ~Scope() {
            albumMap = nullptr;
            engine->reading = false;
            for (const wchar_t* t : texts)
                if (t != nullptr) engine->loadedTexts.push_back(t);
            texts.clear();
        }
    } scope{this, texts};
    // Files before version 7 have no date for their songs; all of them get this one moment.
    const int32_t start = currentTime();
    const bool ok = version > 0 && version <= ThisEngineVersion;
    if (!ok) in.setFailed("Bad version");

    // Once the input has failed, the later steps may still be reached, but counts come back as
    // zero and the loops stop; the failure is raised in one place after the lists.
    if (ok && version >= 33) discardDownloadQueue(in);
    if (ok && version >= 30) {
        const int feedCount = readCount(in, failed);
        for (int i = 0; i < feedCount && !in.failed; ++i) discardFeed(in);
    }
    if (ok && version >= 27) {
        const int count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) {
            // The object joins the list before its record is read, so if the read throws, it is
            // destroyed along with the library. Genres, artists, albums and songs below do the
            // same.
            remoteArtists.push_back(new Artist());
            remoteArtists.back()->readExternal(in, version);
        }
        coreGenreVersion = in.readInt(failed);
    }
    if (ok && version >= 24) {
        CustomContext custom;
        custom.version = version;
        custom.engine = this;
        readCustomFields(in, &custom);
    }
    // Stored as eight bytes, used as 32 bits.
    if (ok && version >= 23) contentID = static_cast<int32_t>(in.readLong(failed));
    if (ok && version >= 22) restrictAlbumsToDirectories = in.readBoolean(failed);
    // The flag has to be read successfully before it can be believed; only then does a descriptor
    // follow.
    if (ok && version >= 21 && in.readBoolean(failed) && !in.failed) {
        deviceThunk = loadThunk(in);
        if (deviceThunk != nullptr)
            deviceThunk->embedded = true;
        else
            in.setFailed("Bad device descriptor");
    }
    // Steps over the eight reserved bytes.
    if (ok && version >= 19) in.readLong(failed);
    if (ok && version >= 15) watchFolderDefaultB = in.readBoolean(failed);
    if (ok && version >= 14) {
        watchFolderDefaultA = in.readBoolean(failed);
        const int count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) {
            std::unique_ptr<wchar_t[]> path(in.readUTF(failed));
            // Files before version 16 have no flags for single folders, so each folder takes the
            // two defaults read just above.
            bool a = watchFolderDefaultA, b = watchFolderDefaultB;
            if (version >= 16) {
                a = in.readBoolean(failed);
                b = in.readBoolean(failed);
            }
            if (path != nullptr && !in.failed) watchFolders.push_back(new WatchFolder(path.get(), a, b));
        }
    }
    if (ok && version >= 12) {
        int count = readCount(in, failed);
        // A missing hook matters only if there are records. Failing the input here also keeps the
        // loop below from calling it.
        if (count > 0 && listRecordHooks.readPlaylist == nullptr) in.setFailed("No reader of playlist records");
        for (int i = 0; i < count && !in.failed; ++i) playlists.push_back(listRecordHooks.readPlaylist(in));
        count = readCount(in, failed);
        if (count > 0 && listRecordHooks.readFilter == nullptr) in.setFailed("No reader of filter records");
        for (int i = 0; i < count && !in.failed; ++i) filters.push_back(listRecordHooks.readFilter(in));
    }
    if (ok && version >= 11 && version <= 18) in.readInt(failed);  // unused
    if (ok && version >= 9) artistSort = in.readInt(failed);
    // Old heads differ in size, so each version's fields are read to reach the right position. Of
    // their contents, only the flag that sets needsWork is still used.
    if (ok && (version == 6 || version == 7)) {
        in.readBoolean(failed);
        in.readLong(failed);
        if (in.readBoolean(failed)) needsWork = true;
        in.readLong(failed);
    } else if (ok && (version == 4 || version == 5)) {
        if (in.readBoolean(failed)) needsWork = true;
        in.readLong(failed);
        in.readLong(failed);
    } else if (ok && version == 3) {
        in.readLong(failed);
        in.readLong(failed);
    } else if (ok && version == 2) {
        in.readLong(failed);
    }

    if (ok) {
        int count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) {
            genres.push_back(new Genre(nextGenreID++));
            genres.back()->readExternal(in, version);
        }
        count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) {
            artists.push_back(new Artist());
            artists.back()->readExternal(in, version);
            if (isDevice) artists.back()->setCustomField(kArtistOwningEngine, this);
        }
        count = readCount(in, failed);
        for (int i = 0; i < count && !in.failed; ++i) {
            albums.push_back(newAlbum());
            albums.back()->readExternal(in, version);
        }
        count = readCount(in, failed);
        // Memory is reserved in one step; readCount has already limited the number to what the
        // file can hold.
        songs.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count && !in.failed; ++i) {
            Song* song = new Song();
            songs.push_back(song);
            song->readExternal(in, version, *this, texts, context);
            if (version < 7) song->dateAdded = start;
            if (isDevice) song->setCustomField(kFieldOwningEngine, this);
        }
        if (version >= 20 && !in.failed && in.readBoolean(failed) && !in.failed) {
            delete lyricsIndex;
            // Cleared before the new index is read, so an exception there does not leave a pointer
            // to the deleted one for the cleanup.
            lyricsIndex = nullptr;
            lyricsIndex = Lyrics::readFrom(in, this, texts);
        }
    }
    // Everything up to here tolerates a failed input; the steps below need complete lists.
    if (in.failed) throw "Error reading cache - file was probably corrupt.";

    albumMap = nullptr;
    // A library from such an old file is marked as changed, so that a later flush writes it in the
    // current format.
    if (version <= 6) setDirty(false);
    if (version <= 28 && useSHA1) needsWork = true;
    // Filters and playlists are read ahead of the songs and artists, so their references can be
    // resolved only now.
    if (listRecordHooks.resolveFilter != nullptr)
        for (LibraryFilter* f : filters) listRecordHooks.resolveFilter(f, this);
    if (listRecordHooks.resolvePlaylist != nullptr)
        for (LibraryPlaylist* p : playlists) listRecordHooks.resolvePlaylist(p, this);
    // Ends before the merging and removing below, which work on complete records like changes to a
    // running library.
    reading = false;

    // Artists whose names differ only in punctuation become one.
    if (artistSort == 0 && artists.size() > 1) {
        // Brings equal names side by side, so comparing with the last kept artist is enough. As
        // the sort is stable, the one that came first in the file survives.
        std::stable_sort(artists.begin(), artists.end(), ArtistSmushCompare());
        ArtistSmushCompare less;
        std::vector<Artist*> kept;
        kept.reserve(artists.size());
        bool merged = false;
        for (Artist* a : artists) {
            // Neither name being less than the other is what makes them equal here.
            if (kept.empty() || less(kept.back(), a) || less(a, kept.back())) {
                kept.push_back(a);
                continue;
            }
            Artist* first = kept.back();
            std::unique_ptr<std::vector<Song*>> moved(a->getSongs(nullptr));
            // The songs and their albums go over to the surviving artist before the duplicate is
            // destroyed, so no song is left pointing to it.
            for (Song* s : *moved) {
                s->artist = first;
                if (s->album != nullptr) first->add(s->album);
            }
            a->selfDestruct(context);
            merged = true;
        }
        // Until this swap the list still contains the destroyed artists, so nothing may walk it in
        // between.
        artists.swap(kept);
        if (merged && !archiveLibrary) setDirty(false);
    }
    // Sorted here because the album order depends on the restriction flag, which came from the
    // file.
    std::stable_sort(albums.begin(), albums.end(), AlbumCompare{restrictAlbumsToDirectories});
    reSortSongs();
    for (const wchar_t* t : texts)
        if (t != nullptr) cachedStrings.emplace(t, static_cast<int>(cachedStrings.size()) + 1);
    // Artists left without a song in any role.
    std::vector<Artist*> unused;
    for (Artist* a : artists) {
        int count = 0;
        std::vector<Song*> found;
        // The count covers all roles, so someone who is only a composer is kept. Removal waits for
        // the second loop, since it changes the list being walked.
        a->addSongs(found, nullptr, &count, -1);
        if (count == 0) unused.push_back(a);
    }
    for (Artist* a : unused) remove(a, context);
}

// Reads the version byte, builds the engine and returns it to the caller, or returns null for an
// unusable file. Exceptions from the records end here. engineWasNewer is set when the version is
// above the current one, which loadEngine needs to tell such a file from a damaged one.
Engine* readEngine(DataInput& in, const wchar_t* path, bool isArchive, bool isDevice, EngineListener* listener,
                   void* context) {
    engineWasNewer = false;
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (in.failed || version == 0) return nullptr;
    if (version > ThisEngineVersion) {
        engineWasNewer = true;
        return nullptr;
    }
    // Texts in files up to version 9 need a different decoding. The guard switches it off again,
    // because the input belongs to the caller.
    in.fixUTFBug = version <= 9;
    struct Scope {
        DataInput& in;
        ~Scope() { in.fixUTFBug = false; }
    } scope{in};
    // The owner destroys the partly read library on each return below except the last.
    OwnedEngine engine(new Engine(listener, isArchive, isDevice));
    try {
        // The path is set before reading, so the engine knows its own file during the load.
        if (path != nullptr) engine->setFile(path);
        engine->readExternal(in, version, isArchive, context);
        // Archive libraries are taken as they were read. For others the derived values are
        // computed first, and then artists without an album are collected and removed, in two
        // steps because removal changes the list.
        if (!isArchive) {
            if (!engine->needsWork) engine->updateNeedsWork();
            engine->calibrate();
            std::vector<Artist*> lonely;
            for (Artist* a : engine->artists)
                if (a->albums.empty()) lonely.push_back(a);
            for (Artist* a : lonely) engine->remove(a, context);
        }
    } catch (const char* text) {
        if (logex) {
            log(0, "Error loading cache.");
            log(0, text);
        }
        return nullptr;
    } catch (const wchar_t* text) {
        if (logex) {
            log(0, "Error loading cache.");
            log(0, text);
        }
        return nullptr;
    } catch (...) {
        logThrown("Unknown error loading cache.");
        return nullptr;
    }
    return engine.release();
}

namespace {

// Moves an unreadable library file out of the way without replacing any
// file: "<path>-unreadable", then "-unreadable-2", ...
void moveAside(const wchar_t* path) {
    const std::string from = squash(path);
    // Tries up to 999 names. The kernel refuses to replace an existing file, so checking and
    // renaming are one step; only "already exists" leads to the next number, while any other error
    // leaves the file where it is.
    for (int n = 1; n < 1000; ++n) {
        const std::string to = siblingPath(from, n > 1 ? "-unreadable-" + std::to_string(n) : "-unreadable");
        if (to.empty()) return;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            log(0, ("Unreadable cache moved to " + to).c_str());
            return;
        }
        if (errno != EEXIST) return;
    }
}

}  // namespace

// Opens a cache file and returns the library, owned by the caller, or null. A file that cannot be
// opened is left alone; one that opens but cannot be read is moved aside, so a new library can be
// saved under its name.
Engine* loadEngine(const wchar_t* path, bool isArchive, bool isDevice, EngineListener* listener, void* context) {
    seedRandom(static_cast<unsigned int>(std::time(nullptr)));
    engineWasNewer = false;
    FileDataInput input;
    if (path == nullptr || !input.open(path)) return nullptr;
    OwnedEngine engine(readEngine(input, path, isArchive, isDevice, listener, context));
    // Read before the input is closed. A failure noted there discards the library even if
    // readEngine returned one.
    const bool failed = input.failed;
    // Closed first, so the file is no longer in use when it may be renamed below.
    input.close();
    if (failed) engine.reset();
    if (engine == nullptr) {
        // A newer program's file is left for that program; a flush that is
        // not forced will not replace it either.
        if (!engineWasNewer) moveAside(path);
        return nullptr;
    }
    struct stat st;
    // The time at loading is the reference for flush, which later recognises a cache changed by
    // someone else by comparing with it.
    if (wcsstat(path, &st) == 0) {
        engine->dirtyTime = static_cast<int32_t>(st.st_mtime);
        engine->cacheFileTime = static_cast<int32_t>(st.st_mtime);
    }
    // Files before version 23 hold no content ID. The file's time serves as one, and the library
    // is marked as changed so that the ID gets saved.
    if (engine->contentID == 0) {
        engine->contentID = engine->dirtyTime;
        engine->setDirty(false);
    }
    return engine.release();
}

// Goes through the songs of the archive library and passes on those that are both processed and
// fingerprinted. Without an archive or an installed hook it does nothing.
void Engine::stuffArchive(void* context) {
    Engine* library = getArchive(context);
    if (library == nullptr || lookupHooks.talkToServer == nullptr) return;
    for (Song* s : library->songs)
        if ((s->flags & kSongProcessed) != 0 && s->fingerprint != nullptr) lookupHooks.talkToServer(this, s, context);
}

namespace {
// The workers save the library through the cache file; archive libraries
// are opened with the same reader.
struct RegisterCacheFile {
    // Runs while the program starts, through the object declared with the type, so no other code
    // has to call it. It connects saving to flush and archive loading to loadEngine.
    RegisterCacheFile() {
        engineSaver = [](Engine* engine, bool force, void* data) { return engine->flush(force, data); };
        archiveLoader = loadEngine;
    }
} registerCacheFile;
}  // namespace

}  // namespace Veltracore
