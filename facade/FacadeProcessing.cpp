// Processing control, library sync, status counters and the facade's part
// as the library's listener.
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/JobSettings.h"
#include "audio/WorkerThread.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Song.h"
#include "facade/FacadeCache.h"
#include "facade/FacadeState.h"
#include "facade/MixConfigurationImpl.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"

using namespace facade;
using Veltracore::Song;

namespace {

// Waits at most 61 seconds for the condition to become false.
template <typename Running>
void pollWhile(Running running) {
    // The condition is tested before each sleep, so a finished job costs no wait. Nothing tells
    // the caller whether the time ran out.
    for (int i = 0; i < 61 && running(); ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A time of 0 is stale under any limit. Otherwise whole days are compared and fractions dropped:
// with a limit of 7, an age of 7 days 23 hours gives 7 and is fresh, while 8 full days are stale.
bool staleSince(int32_t socialTime, int days, long now) { return socialTime == 0 || (now - socialTime) / 86400 > days; }

}  // namespace

bool OrxInterfaceImpl::add(const wchar_t* path) {
    void* pool = startPool();
    const bool ok = engine->addMusic(path, nullptr, nullptr, nullptr, nullptr, nullptr);
    stopPool(pool);
    return ok;
}

Song* OrxInterfaceImpl::getInternalSong(const wchar_t* path) const {
    return path != nullptr ? engine->getSong(path) : nullptr;
}

bool OrxInterfaceImpl::remove(const wchar_t* path) {
    Song* song = getInternalSong(path);
    return song != nullptr && engine->remove(song, nullptr);
}

bool OrxInterfaceImpl::isSyncing() const { return syncing; }

// Only raises a request. sync looks at it between two songs, so the song at hand is still
// finished, and sync itself clears the flag. The second argument has no effect.
void OrxInterfaceImpl::stopSync(bool wait, bool) {
    if (!syncing) return;
    stopSyncing = true;
    if (wait) pollWhile([] { return syncing.load(); });
}

void OrxInterfaceImpl::sync(const std::vector<std::wstring>& paths) {
    bool expected = false;
    // The exchange lets a single sync in. A second call returns at once and its paths are ignored.
    if (!syncing.compare_exchange_strong(expected, true)) return;
    stopSyncing = false;
    try {
        // Clears the marks, marks the songs of the given paths, then removes what stayed unmarked.
        // With A, B, C in the library and the paths B and D, D is added and A and C go. Walking by
        // index with the size read anew copes with a list that changes length.
        for (size_t i = 0; i < engine->songs.size() && !stopSyncing; ++i)
            engine->songs[i]->flags &= ~Veltracore::kSongSynced;
        for (const std::wstring& path : paths) {
            if (stopSyncing) break;
            Song* song = getInternalSong(path.c_str());
            if (song == nullptr) {
                add(path.c_str());
                // add reports just success or failure, so the new song has to be looked up to be
                // marked.
                song = getInternalSong(path.c_str());
            }
            if (song != nullptr) song->flags |= Veltracore::kSongSynced;
        }
        // Collected first because removing songs changes the list being walked. After a stop
        // during marking this loop doesn't run, which matters: songs not yet reached are still
        // unmarked and would be removed.
        std::vector<Song*> gone;
        for (size_t i = 0; i < engine->songs.size() && !stopSyncing; ++i)
            if ((engine->songs[i]->flags & Veltracore::kSongSynced) == 0) gone.push_back(engine->songs[i]);
        for (Song* song : gone) {
            if (stopSyncing) break;
            engine->remove(song, nullptr);
        }
    } catch (...) {
        logcrash(L"sync");
    }
    // Reached after an exception too; a flag left set would turn away later syncs.
    syncing = false;
    stopSyncing = false;
}

bool OrxInterfaceImpl::startProcessing(bool namesPass, bool storeTags) {
    if (processing) return true;
    std::vector<Song*> copy = engine->songs;
    // Set before the workers start, because their last report clears it. Set afterwards, it could
    // overwrite the report of a very short run and stay true for good.
    processing = true;
    // The four results are 2, 6, 10 and 14; for example both options give 6 | 8 = 14.
    const int mode = (namesPass ? 6 : 2) | (storeTags ? 8 : 0);
    try {
        return Veltracore::startWorkerThreads(engine, copy, mode, nullptr, nullptr);
    } catch (...) {
        logcrash(L"startProcessing");
        return false;
    }
}

void OrxInterfaceImpl::stopProcessing(bool wait, bool final) {
    if (!processing || alldone) return;
    try {
        Veltracore::stopWorkerThreads(engine);
    } catch (...) {
        logcrash(L"stopProcessing");
    }
    if (final) alldone = true;
    // Waits for the threads themselves; the processing flag is cleared separately, by the report
    // with code 5.
    if (wait) pollWhile([] { return Veltracore::areWorkersRunning(); });
}

bool OrxInterfaceImpl::isProcessing() { return processing; }

void OrxInterfaceImpl::getStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck) {
    int stale = 0;
    getExtStatus(total, analysed, waiting, failed, nameCheck, stale);
}

// A song counts as analysed, failed or for the name check, or in the total alone. waiting is a
// part of analysed, not a further group.
void OrxInterfaceImpl::getExtStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck, int& stale) {
    total = analysed = waiting = failed = nameCheck = stale = 0;
    const int days = Veltracore::refreshSocialData;
    const long now = static_cast<long>(std::time(nullptr));
    for (Song* song : engine->songs) {
        ++total;
        if (song->hasData()) {
            ++analysed;
            if ((song->flags & (Veltracore::kSongProcessed | Veltracore::kSongDead)) == 0) ++waiting;
            if (staleSince(song->socialTime, days, now)) ++stale;
        } else if (song->flags & Veltracore::kSongDead) {
            ++failed;
        } else if (Veltracore::doNameCheck(song, false)) {
            ++nameCheck;
        }
    }
    // Artists are examined only if no song is stale, and genres only if no artist is either. Two
    // stale songs and five stale artists therefore give 2: the number shows that a refresh is due,
    // not how much is.
    if (stale == 0 && days > 0)
        for (Veltracore::Artist* artist : engine->artists) stale += staleSince(artist->lookupTime, days, now);
    if (stale == 0 && days > 0)
        for (Veltracore::Genre* genre : engine->genres) stale += staleSince(genre->lookupTime, days, now);
}

bool OrxInterfaceImpl::flush() { return flushLibraryCache(engine, true); }

int OrxInterfaceImpl::getCacheID() { return engine->contentID; }

// ---- listener ----

void OrxInterfaceImpl::removeGenre(Veltracore::Engine*, Veltracore::Genre* genre, void*) { invalidate(genre); }

void OrxInterfaceImpl::removeSong(Veltracore::Engine*, Song* song, void*) {
    invalidate(song);
    // Live remix configurations keep songs in their definitions without handles, so invalidate
    // doesn't reach them. A later remix would otherwise work with a song that has gone.
    for (RemixConfigurationImpl* link = remixList; link != nullptr; link = link->next)
        if (link->getGenerator() != nullptr) link->getGenerator()->removeSong(song);
}

void OrxInterfaceImpl::removeArtist(Veltracore::Engine*, Veltracore::Artist* artist, void*) { invalidate(artist); }

void OrxInterfaceImpl::removeAlbum(Veltracore::Engine*, Veltracore::Album* album, void*) { invalidate(album); }

int OrxInterfaceImpl::checkProgress(const Veltracore::Engine*, Song*, int code, void*) {
    if (code == 5) {
        // Cleared before the hook runs, so that the hook may call startProcessing again without
        // being told that processing is still on.
        processing = false;
        if (doneHook) doneHook();
    } else if (checkpointHook) {
        checkpointHook();
    }
    return 0;
}

// Task types 1 and 2 reach the hook as 0 and 1; other types are dropped silently.
void OrxInterfaceImpl::callTrackHook(int type, const wchar_t* path, bool finished) {
    if (!trackHook || path == nullptr) return;
    if (type == 1) trackHook(path, 0, finished);
    if (type == 2) trackHook(path, 1, finished);
}

void OrxInterfaceImpl::startTask(const Veltracore::Engine*, int, int type, const wchar_t* path, int, void*) {
    callTrackHook(type, path, false);
}

void OrxInterfaceImpl::stopTask(const Veltracore::Engine*, int, int type, const wchar_t* path, int, bool, void*) {
    callTrackHook(type, path, true);
}
