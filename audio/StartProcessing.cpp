// Starting background processing: the stage each song needs next, the
// artist and genre look-up lists, and taking objects out of the queues.
#include <algorithm>
#include <ctime>

#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/WorkerThread.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/LibraryHooks.h"
#include "engine/Song.h"
#include "foundation/connect2.h"
#include "foundation/log.h"

namespace Veltracore {

extern std::atomic<int> runningWorkers;

namespace {

constexpr long kDay = 86400;

// Ignores ASCII case and needs the whole name: "Various Artists" matches, "Various Artists 2"
// fails at the final terminator test. A shorter name stops the loop at its own terminator.
bool isVariousArtists(const wchar_t* name) {
    static const wchar_t various[] = L"various artists";
    if (name == nullptr) return false;
    int i = 0;
    for (; various[i] != 0; ++i) {
        wchar_t c = name[i];
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
        if (c != various[i]) return false;
    }
    return name[i] == 0;
}

// Whole days since a time (seconds since 1970).
long daysSince(long now, long then) { return (now - then) / kDay; }

bool hasDigest(const Song* song) { return song->getCustomField(kFieldFileSHA1) != nullptr; }

int processingStatus(const Song* song) {
    return CustomFieldContainer::toInt(song->getCustomField(kFieldProcessingStatus));
}

// Rules 3 to 6 of an unprocessed song: the digest, fingerprint and analysis
// stages, on the red or the green lists. False when none applied.
bool queueDiskStage(Song* song, bool green) {
    // The value 2 in the status skips the digest stage and 4 the fingerprint stage, so a status of
    // 6 leaves only the analysis.
    const int status = processingStatus(song);
    if (useSHA1 && (status & 2) == 0) {
        // A stage queues its disk job while its result is missing and its server look-up once the
        // result is there. With skipNetwork the second case falls through to the next stage. At
        // most one entry is queued per call.
        if (!hasDigest(song)) {
            queueJob(green ? shaGreenList : shaRedList, new SHAJob(song));
            return true;
        }
        if (!skipNetwork) {
            (green ? sha1GreenLookups : sha1RedLookups).push_back(song);
            return true;
        }
    }
    if ((status & 4) == 0) {
        if (song->fingerprint == nullptr) {
            queueJob(green ? fpGreenList : fpRedList, new FingerprintJob(song));
            return true;
        }
        if (!skipNetwork && (song->flags & kSongFingerprintLookupDone) == 0) {
            (green ? fpGreenLookups : fpRedLookups).push_back(song);
            return true;
        }
    }
    if (doAnalysis) {
        queueJob(green ? analGreenList : analRedList, new AnalysisJob(song));
        return true;
    }
    return false;
}

void finalRules(Song* song, long now) {
    const bool processed = (song->flags & kSongProcessed) != 0;
    // A fingerprinted song still without kSongHasAUID goes back to the fingerprint look-ups; the
    // return keeps it out of idLookups at the same time.
    if (requireAUIDs && !skipNetwork && song->fingerprint != nullptr && (song->flags & kSongHasAUID) == 0 &&
        !namesOnly && (doAnalysis || processed)) {
        fpGreenLookups.push_back(song);
        return;
    }
    // The age counts whole days and must exceed the limit: with refreshSocialData at 30, a song
    // last looked up 30 days and 20 hours ago waits until 31 days are full.
    if (refreshSocialData > 0 && song->songID > 0 && !skipNetwork &&
        (song->socialTime == 0 || daysSince(now, song->socialTime) > refreshSocialData))
        idLookups.push_back(song);
}

void stuffQueue(Engine* engine, std::vector<Song*>& songs, SongFilter* filter) {
    // innerLock guards the look-up vectors; queueJob takes jobLock inside it, and that order must
    // be kept.
    LockOn engineLock(innerLock, 0, 0);
    const long now = static_cast<long>(time(nullptr));
    const bool audio = canAccessAudio(engine);
    LibraryFilter* skip = filter != nullptr && libraryFilterOf != nullptr ? libraryFilterOf(filter) : nullptr;
    if (skip != nullptr && skip->getConditionCount() == 0) skip = nullptr;
    try {
        // networkStep takes from the end of these vectors, so walking backwards gives the first
        // songs of the list the first turn.
        for (auto it = songs.rbegin(); it != songs.rend(); ++it) {
            Song* song = *it;
            if (song->flags & kSongDead) continue;
            if (skip != nullptr && skip->applyFilter(engine, song)) continue;
            if (song->flags & kSongProcessed) {
                if (song->flags & kSongSendData)
                    submitData.push_back(song);
                else
                    finalRules(song, now);
                continue;
            }
            // A song without data tries a name look-up before any disk work; refused by
            // doNameCheck, it goes to the red lists. Songs that have data use the green ones.
            if (!song->hasData()) {
                if (doNameCheck(song, false)) {
                    nameLookups.push_back(song);
                    continue;
                }
                if (namesOnly || !audio) continue;
                if (!queueDiskStage(song, false)) finalRules(song, now);
                continue;
            }
            // The tests short-circuit: finalRules runs when the disk stages are ruled out or when
            // queueDiskStage found nothing to queue.
            if (namesOnly || quickNDirty || !audio || !queueDiskStage(song, true)) finalRules(song, now);
        }
        // Puts songs of one artist side by side, which nameBatch relies on when it extends a batch
        // to neighbours with the same artist.
        std::stable_sort(nameLookups.begin(), nameLookups.end(), NameLookupCompare());
    } catch (...) {
        logcrash(L"stuffQueue");
    }
}

void resetQueues() {
    {
        LockOn jobs(jobLock, 0, 0);
        for (JobList* list : {&activeJobs, &shaRedList, &shaGreenList, &fpRedList, &fpGreenList, &analRedList,
                              &analGreenList, &diskResults, &diskResultsActive})
            list->clear();
        fpActive = analActive = 0;
    }
    for (std::vector<Song*>* list :
         {&nameLookups, &idLookups, &sha1RedLookups, &sha1GreenLookups, &fpRedLookups, &fpGreenLookups, &submitData})
        list->clear();
    genreLookups.clear();
    artistLookups.clear();
    all_completed = false;
    wake_up_net = false;
    // Posts left from an earlier run would wake disk workers with no job waiting, and goDisk ends
    // a worker on that. The reset must therefore come before any queueJob of this run, which posts
    // once per job.
    disk_semaphore.clear();
    net_semaphore.clear();
}

}  // namespace

bool NameLookupCompare::operator()(const Song* a, const Song* b) const {
    // The order by address has no meaning beyond grouping equal artists, null included.
    return reinterpret_cast<uintptr_t>(a->artist) < reinterpret_cast<uintptr_t>(b->artist);
}

bool doNameCheck(Song* song, bool force) {
    if (!doNameLookups) return false;
    const bool useServer = lookupHooks.useServer != nullptr && lookupHooks.useServer();
    // force skips only this test; the remaining conditions still apply, among them a length of at
    // least 10 seconds.
    if (!force && !((song->flags & kSongNameLookup) != 0 && useServer)) return false;
    if (song->hasData()) return false;
    if (song->artist != nullptr) {
        if (isVariousArtists(song->artist->name)) return false;
        if (song->artist->id == kVariousArtistsID) return false;
    }
    return song->seconds > 9;
}

void stuffGenres(Engine* engine) {
    LockOn engineLock(innerLock, 39, 0);
    const long now = static_cast<long>(time(nullptr));
    try {
        for (Genre* g : engine->genres) {
            if (g->lookupTime == 0 || (refreshSocialData > 0 && daysSince(now, g->lookupTime) > refreshSocialData))
                genreLookups.push_back(g);
        }
    } catch (...) {
        logcrash(L"stuffGenres");
    }
}

void stuffArtists(Engine* engine) {
    addRelatedLookups = false;
    {
        LockOn engineLock(innerLock, 3, 0);
        const long now = static_cast<long>(time(nullptr));
        try {
            for (Artist* a : engine->artists) {
                const long days = daysSince(now, a->lookupTime);
                // The last case asks again for an artist without server values once 31 whole days
                // have passed, even when refreshing is off.
                if (a->lookupTime == 0 || (refreshSocialData > 0 && days > refreshSocialData) ||
                    (a->serverValues == nullptr && days > 30))
                    artistLookups.push_back(a);
            }
        } catch (...) {
            logcrash(L"stuffArtists");
        }
    }
    if (storeRelated && !namesOnly) addRelatedLookups = !artistLookups.empty();
}

bool startWorkerThreads(Engine* engine, std::vector<Song*>& songs, int flags, SongFilter* filter, void* data) {
    {
        LockOn engineLock(innerLock, 0, 0);
        if (!threads.empty()) return false;
        // Result files are named inside the engine's home folder: make sure
        // there is one before any job runs.
        ensureHomeDir();
        // flags is a bit set: 2 asks for separate threads below and 8 is read by the WorkerThread
        // constructor; the others are stored here.
        isSubset = (flags & 1) != 0;
        namesOnly = (flags & 4) != 0;
        quickNDirty = (flags & 32) != 0;
        listenCancel = (flags & 64) != 0;
        flushTime = static_cast<long>(time(nullptr)) + 1800;
        resetQueues();
    }
    if (doGenreLookups && !skipNetwork) stuffGenres(engine);
    if (doArtistLookups && !skipNetwork) stuffArtists(engine);
    stuffQueue(engine, songs, filter);
    // A stop of the previous run may have left this set, and canceled() would then end the new
    // workers at once.
    stopWorkers = false;

    std::vector<WorkerThread*> created;
    {
        LockOn engineLock(innerLock, 0, 0);
        if ((flags & 2) != 0) {
            created.push_back(new WorkerThread(1, 1, engine, flags, data));
            // With numThreads at 3 this makes workers 2, 3 and 4, of types 2, 3 and 3, beside
            // network worker 1. Without threads a single worker of type 0 does both kinds of work.
            for (int i = 0; i < std::max(numThreads, 1); ++i)
                created.push_back(new WorkerThread(2 + i, i == 0 ? 2 : 3, engine, flags, data));
        } else {
            created.push_back(new WorkerThread(1, 0, engine, flags, data));
        }
        // Published before any start: goNetwork and ending() read the list, and getID reads the
        // count.
        threads = created;
        runningWorkers = static_cast<int>(threads.size());
    }
    engine->check_Progress(nullptr, 0, data);
    // Must precede start(): the last worker's ending() sets it back to null, and an unthreaded
    // start() returns only after that.
    workEngine = engine;
    // Walks the local copy because finishing workers erase themselves from threads. A pointer must
    // not be used after its start(), since doWorkerThread deletes the worker.
    for (WorkerThread* w : created) w->start();
    return true;
}

void clearList(std::vector<Song*>& list, Song* song) {
    auto it = std::find(list.begin(), list.end(), song);
    if (it != list.end()) list.erase(it);
}

void jobRemoveSong(Song* song) {
    // These vectors are guarded by innerLock elsewhere; it is not taken here, so the caller has to
    // hold it.
    for (std::vector<Song*>* list :
         {&sha1RedLookups, &sha1GreenLookups, &nameLookups, &idLookups, &fpRedLookups, &fpGreenLookups, &submitData})
        clearList(*list, song);
    LockOn jobs(jobLock, 0, 0);
    for (JobList* list : {&activeJobs, &diskResults, &diskResultsActive, &shaRedList, &shaGreenList, &fpRedList,
                          &fpGreenList, &analRedList, &analGreenList})
        list->removeSong(song);
}

void jobRemoveArtist(Artist* artist) {
    auto it = std::find(artistLookups.begin(), artistLookups.end(), artist);
    if (it != artistLookups.end()) artistLookups.erase(it);
}

void jobRemoveGenre(Genre* genre) {
    auto it = std::find(genreLookups.begin(), genreLookups.end(), genre);
    if (it != genreLookups.end()) genreLookups.erase(it);
}

}  // namespace Veltracore
