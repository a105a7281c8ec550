// The three disk job kinds: their runs on a disk thread and what their
// results do to the library on the network thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "audio/Job.h"
#include "audio/JobSettings.h"
#include "audio/WorkerThread.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "foundation/sha1.h"

namespace Veltracore {

bool (*fp_func)(Job&, WorkerThread&, Fingerprint*&) = nullptr;
bool (*analysis_func)(Job&, WorkerThread&, short*) = nullptr;

// ---- Job and JobList ----

Job::Job(Song* s) : song(s) {
    seconds = s != nullptr ? s->seconds : 0;
    // The multiplier is read once, so a later change leaves existing jobs alone. At 3.0 a
    // 45-second song gets 60 * 3.0 = 180 and a 240-second song 720; a null song counts as 0
    // seconds and gets 180.
    timeLimit = static_cast<int32_t>(std::max(seconds, 60) * analysisTimeoutMultiplier);
    if (s != nullptr) path = s->getFull();
}

Job::~Job() = default;

// The job stays runnable afterwards: execute works from the copied path, and the apply methods
// return early when they find a null song.
void Job::removeSong(Song* which) {
    if (song == which) song = nullptr;
}

// Head and tail are either both null or both set; every change to the list has to keep that,
// because the null test on tail decides where a new job is linked.
void JobList::add(Job* job) {
    job->next = nullptr;
    if (tail == nullptr)
        head = job;
    else
        tail->next = job;
    tail = job;
}

Job* JobList::getJob() {
    Job* job = head;
    head = job->next;
    // A tail left behind here would make the next add link its job after one the list no longer
    // owns.
    if (head == nullptr) tail = nullptr;
    job->next = nullptr;
    return job;
}

void JobList::remove(Job* job) {
    Job* previous = nullptr;
    for (Job* j = head; j != nullptr; previous = j, j = j->next) {
        if (j != job) continue;
        if (previous == nullptr)
            head = j->next;
        else
            previous->next = j->next;
        // When the last job goes, its predecessor becomes the tail. For a single job that is null,
        // matching the head.
        if (tail == j) tail = previous;
        j->next = nullptr;
        return;
    }
}

void JobList::removeSong(Song* song) {
    for (Job* j = head; j != nullptr; j = j->next) j->removeSong(song);
}

// getJob moves the head on before the job is deleted, so the list never points at freed memory.
void JobList::clear() {
    while (head != nullptr) delete getJob();
}

void JobList::takeAll(JobList& other) {
    // Without this return an empty source would set the tail to null while this list may still
    // have a head.
    if (other.head == nullptr) return;
    if (tail == nullptr)
        head = other.head;
    else
        tail->next = other.head;
    tail = other.tail;
    // The source must forget the jobs, or both destructors would delete them.
    other.head = other.tail = nullptr;
}

int JobList::size() const {
    int n = 0;
    for (Job* j = head; j != nullptr; j = j->next) ++n;
    return n;
}

// ---- shared helpers ----

int fingerprintEstimate() {
    // Truncates to whole seconds: 5.9 gives 5. An average below one second would give 0, which is
    // replaced by 5.
    int estimate = static_cast<int>(secondsPerFP);
    return estimate == 0 ? 5 : estimate;
}

// Audio beyond 600 seconds adds nothing, the same cap that AnalysisJob::execute applies when it
// measures. At 0.5 per second a 900-second song gives 600 * 0.5 = 300.
int analysisEstimate(int seconds) { return static_cast<int>(std::min(seconds, 600) * secondsPerAnalysisSecond); }

namespace {

// The activity log line of a run.
void logRun(long when, int elapsed, const wchar_t* text, const wchar_t* path) {
    // An installed hook takes over the whole line; otherwise it is built here, for example
    // "Analyzed (12 s): " followed by the path.
    if (lookupHooks.logSong != nullptr) {
        lookupHooks.logSong(when, elapsed, text, path);
        return;
    }
    std::wstring line = std::wstring(text) + L" (" + std::to_wstring(elapsed) + L" s): " + path;
    log(when, line.c_str());
}

void debugLog(const WorkerThread& worker, const wchar_t* what, const std::wstring& path) {
    if (!debug) return;
    std::wstring line = worker.logPrefix() + what + path;
    log(0L, line.c_str());
}

void printElapsed(const WorkerThread& worker, long elapsed, const char* note) {
    if (!debug) return;
    wchar_t prefix[32];
    worker.getID(prefix, 32);
    printf("%lsElapsed time: %ld%s\n", prefix, elapsed, note);
}

// Queues a fingerprint job on the red or green list by the song's data.
void queueFingerprint(Song* song) { queueJob(song->hasData() ? fpGreenList : fpRedList, new FingerprintJob(song)); }

// Like queueFingerprint, this relies on the caller holding the job lock, since it changes a shared
// list.
void queueAnalysis(Song* song) { queueJob(song->hasData() ? analGreenList : analRedList, new AnalysisJob(song)); }

}  // namespace

// Must run after the song's values have changed, so that its artists and its album, if it has one,
// are calibrated from the new ones.
void recalibrate(Engine& engine, Song* song) {
    std::vector<Artist*> artists;
    song->getArtists(artists);
    for (Artist* a : artists) a->calibrate(engine, false);
    if (song->album != nullptr) song->album->calibrate(engine);
}

// ---- SHAJob ----

bool SHAJob::execute(WorkerThread& worker) {
    result = generateSHA1(path.c_str(), wholeDigest, audioDigest);
    return !worker.isStopping();
}

void SHAJob::apply(WorkerThread&) {
    if (result == 0) return;
    LockOn engineLock(innerLock, 47, 0);
    try {
        Song* s = getSongYesIHaveALock();
        if (s == nullptr) return;
        // The result is a bit mask: 3 stores both digests, 1 only the whole-file one, and a digest
        // without its bit is left untouched on the song.
        if (result & 1) s->setFileSHA1(wholeDigest);
        if (result & 2) s->setAcousticSHA1(audioDigest);
        // Taken inside the engine lock, the same nesting as in FingerprintJob::apply. Code that
        // needs both must keep this order, or two threads could wait for each other.
        LockOn jobs(jobLock, 0, 0);
        if (skipNetwork)
            queueFingerprint(s);
        else
            (s->hasData() ? sha1GreenLookups : sha1RedLookups).push_back(s);
    } catch (...) {
        logcrash(L"SHAJob::apply");
    }
}

// ---- FingerprintJob ----

FingerprintJob::~FingerprintJob() { delete fingerprint; }

// Success is judged by whether a fingerprint came back, not by the function's return value, which
// only selects the wording of a failure. The outcome stays in the job's own fields until apply
// moves it to the song.
bool FingerprintJob::execute(WorkerThread& worker) {
    debugLog(worker, L"Fingerprinting ", path);
    int estimate;
    {
        // The statistics change under the job lock on other disk threads.
        LockOn jobs(jobLock, 0, 0);
        // The block ends before the run starts, so the job lock is not held while the file is
        // fingerprinted.
        estimate = fingerprintEstimate();
    }
    worker.startTask(1, path.c_str(), estimate);
    const time_t start = time(nullptr);
    bool ran = false;
    if (fp_func != nullptr) {
        Fingerprint* print = nullptr;
        ran = fp_func(*this, worker, print);
        // Stored even when the function returned false, so the job owns whatever was allocated and
        // its destructor frees it.
        fingerprint = print;
    }
    const time_t end = time(nullptr);
    const int elapsed = static_cast<int>(end - start);
    printElapsed(worker, elapsed, "");
    worker.stopTask(1, path.c_str(), elapsed, fingerprint != nullptr);
    const wchar_t* text;
    if (fingerprint != nullptr) {
        LockOn jobs(jobLock, 0, 0);
        // Only successful runs enter the average, so a quick failure cannot pull the estimate
        // down.
        measureTask(1, elapsed);
        text = L"Fingerprinted";
    } else {
        // A run cut short by a stop says nothing about the file, so it must leave before the
        // failure fields are set.
        if (worker.isStopping()) return false;
        failed = 1;
        insufficientResources = worker.hasInsufficientResources() ? 1 : 0;
        if (insufficientResources)
            text = L"Fingerprint failed (insufficent resources)";
        else if (ran)
            text = L"Fingerprint failed (bad response)";
        else
            text = L"Fingerprint failed (mis-execution)";
    }
    logRun(end, elapsed, text, path.c_str());
    return !worker.isStopping();
}

// Hands the fingerprint to the song, then tries to find its data in the library before sending it
// to a look-up. A song that ends up processed here joins neither look-up list.
void FingerprintJob::apply(WorkerThread& worker) {
    LockOn engineLock(innerLock, 5, 500);
    lockState = 500;
    try {
        Song* s = getSongYesIHaveALock();
        if (s == nullptr) return;
        Engine* engine = worker.engine;
        if (fingerprint == nullptr) {
            s->setDead(true);
            if (insufficientResources) s->setInsufficientResources(true);
            worker.updateStatus(s, 3);
        } else {
            s->flags &= ~kSongNameLookup;
            delete s->fingerprint;
            s->fingerprint = fingerprint;
            // The song owns the fingerprint now; without this reset the job's destructor would
            // delete it too.
            fingerprint = nullptr;
            if (!worker.isStopping()) {
                Song* known = engine->getSong(s, s->fingerprint, worker.data);
                // A match is used only when it carries data and is processed; otherwise the song
                // takes the normal route.
                if (known != nullptr && known->hasData() && (known->flags & kSongProcessed) != 0) {
                    if (debug) {
                        wchar_t prefix[32];
                        worker.getID(prefix, 32);
                        printf("%lsfound %s data locally\n", prefix, "processed");
                    }
                    // Read before the flag is set below, because the content id is updated only
                    // when the song had no data before.
                    const bool hadData = s->hasData();
                    std::memcpy(s->values, known->values, sizeof s->values);
                    s->flags |= kSongHasData;
                    s->setProcessed(true);
                    s->flags |= kSongUnstored;
                    s->songID = known->songID;
                    if (known->flags & kSongHasAUID) s->setAUID(known->auid);
                    if (!hadData) engine->updateContentID();
                    recalibrate(*engine, s);
                }
            }
            // With the network skipped, analysis is queued whatever the local search found.
            // Otherwise a song without data goes to the red look-ups, and one with data to the
            // green ones only if it is still unprocessed and quickNDirty is off.
            if (skipNetwork) {
                LockOn jobs(jobLock, 0, 0);
                queueAnalysis(s);
            } else if (!s->hasData()) {
                fpRedLookups.push_back(s);
            } else if ((s->flags & kSongProcessed) == 0 && !quickNDirty) {
                fpGreenLookups.push_back(s);
            }
        }
        engine->setDirty(false);
    } catch (...) {
        logcrash(L"FingerprintJob::apply");
    }
}

// ---- AnalysisJob ----

bool AnalysisJob::execute(WorkerThread& worker) {
    debugLog(worker, L"Analyzing ", path);
    int estimate;
    {
        LockOn jobs(jobLock, 0, 0);
        estimate = analysisEstimate(seconds);
    }
    // Short songs can truncate to an estimate of 0: 20 seconds at 0.04 give 0.8, hence 0. The
    // song's length, 20, is announced instead.
    worker.startTask(2, path.c_str(), estimate > 0 ? estimate : seconds);
    const time_t start = time(nullptr);
    bool ran = analysis_func != nullptr && analysis_func(*this, worker, values);
    const time_t end = time(nullptr);
    const int elapsed = static_cast<int>(end - start);
    worker.stopTask(2, path.c_str(), elapsed, ran);
    printElapsed(worker, elapsed,
                 !ran && (worker.isStopping() || worker.hasInsufficientResources()) ? " (interrupted)" : "");
    ok = ran ? 1 : 0;
    const wchar_t* text;
    if (ran && seconds > 0) {
        LockOn jobs(jobLock, 0, 0);
        // Yields the cost per second of audio, with length capped at 600: a 900-second song that
        // took 300 seconds records 300 / 600 = 0.5. The test for seconds > 0 above keeps the
        // divisor from being zero.
        measureTask(2, static_cast<double>(elapsed) / std::min(seconds, 600));
        text = L"Analyzed";
    } else if (ran) {
        // No length to measure against: logged as a failure, the values stay.
        text = L"Analysis failed (error analyzing)";
    } else {
        // As with fingerprints, a stopped run is dropped without being recorded as a failure.
        if (worker.isStopping()) return false;
        if (worker.hasInsufficientResources()) {
            insufficientResources = 1;
            text = L"Analysis failed (insufficient resources)";
        } else {
            text = L"Analysis failed (error analyzing)";
        }
    }
    logRun(end, elapsed, text, path.c_str());
    return !worker.isStopping();
}

void AnalysisJob::apply(WorkerThread& worker) {
    LockOn engineLock(innerLock, 6, 600);
    lockState = 600;
    try {
        Song* s = getSongYesIHaveALock();
        if (s == nullptr) return;
        Engine* engine = worker.engine;
        // Taken before the success branch sets the data flag; both the content id update and the
        // status decision at the end depend on the old state.
        bool hadData = s->hasData();
        if (ok) {
            std::memcpy(s->values, values, sizeof s->values);
            s->setSendData(true);
            s->setProcessed(true);
            s->flags |= kSongHasData | kSongUnstored;
            if (!hadData) engine->updateContentID();
            recalibrate(*engine, s);
        } else {
            s->setDead(true);
            if (insufficientResources) s->setInsufficientResources(true);
        }
        // The song's flag decides, not this run's outcome, so a song flagged earlier is queued
        // even when the analysis failed.
        if (s->flags & kSongSendData) submitData.push_back(s);
        engine->setDirty(false);
        // A successful rerun on a song that already had data and is not dead reports no status.
        if (!ok || !hadData || (s->flags & kSongDead)) worker.updateStatus(s, 3);
    } catch (...) {
        logcrash(L"AnalysisJob::apply");
    }
}

// ---- look-up answers ----

void doSHALookups(WorkerThread& worker, void* data, std::vector<Song*>& batch) {
    Engine* engine = worker.engine;
    const bool ok = lookupHooks.doMultipleLookups != nullptr && lookupHooks.doMultipleLookups(engine, batch, 3, data);
    if (!ok) {
        LockOn jobs(jobLock, 0, 0);
        for (Song* s : batch) queueFingerprint(s);
        return;
    }
    int counted = 0;
    for (Song* s : batch) {
        if (s->hasData()) {
            worker.updateStatus(s, 3);
            recalibrate(*engine, s);
            ++counted;
        }
        if ((s->flags & kSongProcessed) == 0) {
            s->addProcessingStatus(2);
            // Locked per song, so that the status updates and calibration in this loop run without
            // the job lock.
            LockOn jobs(jobLock, 0, 0);
            queueFingerprint(s);
        }
        if (s->hasData()) worker.updateStatus(s, 3);
    }
    // Done once after the loop, however many songs of the batch have data.
    if (counted > 0) engine->updateContentID();
}

void doFingerprintLookups(WorkerThread& worker, void* data, std::vector<Song*>& batch) {
    Engine* engine = worker.engine;
    const bool ok = lookupHooks.doMultipleLookups != nullptr && lookupHooks.doMultipleLookups(engine, batch, 2, data);
    if (ok) {
        int counted = 0;
        for (Song* s : batch) {
            // Set only after a successful look-up, whether or not the song was recognised; a
            // failed one leaves the flag as it was.
            s->flags |= kSongFingerprintLookupDone;
            if (s->flags & kSongProcessed) {
                worker.updateStatus(s, 3);
                recalibrate(*engine, s);
                ++counted;
            } else {
                s->addProcessingStatus(4);
                // With analysis switched off, an unprocessed song gets its status but no further
                // disk job.
                if (doAnalysis) {
                    LockOn jobs(jobLock, 0, 0);
                    queueAnalysis(s);
                }
            }
            if (s->hasData()) worker.updateStatus(s, 3);
        }
        if (counted > 0) engine->updateContentID();
    } else if (doAnalysis) {
        LockOn jobs(jobLock, 0, 0);
        for (Song* s : batch) queueAnalysis(s);
    }
    if (noPopups) log(0L, getWorkerStatus());
}

}  // namespace Veltracore
