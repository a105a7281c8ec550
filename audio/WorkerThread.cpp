// The workers of background processing, their loops and the two schedulers.
#include "audio/WorkerThread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <cwchar>

#include "audio/JobSettings.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "foundation/textutil.h"
#include "foundation/thread.h"
#include "lookup/Messages.h"

namespace Veltracore {

// jobLock guards these job lists and the two counters below. stuffQueue and nameBatch put songs
// without data on the red lists and songs with data on the green ones.
JobList shaRedList, shaGreenList, fpRedList, fpGreenList, analRedList, analGreenList;
// A job moves from its list to activeJobs in doDiskJob, then to diskResults if execute returns
// true, and on to diskResultsActive when applyResults picks it up.
JobList activeJobs, diskResults, diskResultsActive;
int fpActive = 0;
int analActive = 0;
std::vector<Song*> nameLookups, idLookups, sha1RedLookups, sha1GreenLookups, fpRedLookups, fpGreenLookups, submitData;
std::vector<Artist*> artistLookups;
std::vector<Genre*> genreLookups;
std::vector<WorkerThread*> threads;

std::atomic<bool> stopWorkers{false};
// Set by the network worker just before it waits on net_semaphore. The disk worker that clears it
// owes exactly one post.
std::atomic<bool> wake_up_net{false};
std::atomic<bool> all_completed{false};
std::atomic<bool> namesOnly{false}, isSubset{false}, quickNDirty{false}, listenCancel{false};
std::atomic<long> flushTime{0};
std::atomic<Engine*> workEngine{nullptr};
std::atomic<bool> addRelatedLookups{false}, relatedPending{false};

// Mirrors the size of `threads` for readers without the engine lock.
std::atomic<int> runningWorkers{0};

namespace {

long now() { return static_cast<long>(time(nullptr)); }

void debugLine(const wchar_t* text) {
    if (debug) log(-1L, text);
}

bool canceled(void* data, Engine* engine) {
    if (stopWorkers) return true;
    return listenCancel && engine->listener != nullptr && engine->listener->isCanceled(data);
}

// Takes up to `count` elements from the end of the list.
template <class T>
void takeFromEnd(std::vector<T*>& list, int count, std::vector<T*>& batch) {
    for (int i = 0; i < count && !list.empty(); ++i) {
        batch.push_back(list.back());
        list.pop_back();
    }
}

void* doWorkerThread(void* arg) {
    WorkerThread* worker = static_cast<WorkerThread*>(arg);
    // An exception must not leave a thread's start routine, as that would end the process. The
    // worker is deleted here, after ending() has taken it out of threads.
    try {
        worker->go();
    } catch (...) {
        logcrash(L"doWorkerThread");
    }
    delete worker;
    return nullptr;
}

void* doCocoaWorkerThread(void* arg) { return runWithPool(doWorkerThread, arg); }

// Saves the library unless it was saved less than a minute ago.
void saveUnlessRecent(Engine* engine, void* data) {
    if (engine->file != nullptr) {
        struct stat st;
        // A file saved 59 seconds ago is left alone, one of 60 is saved again. Without a file
        // name, or when its state cannot be read, the saver runs.
        if (wcsstat(engine->file, &st) == 0 && now() - static_cast<long>(st.st_mtime) < 60) return;
    }
    if (engineSaver != nullptr) engineSaver(engine, false, data);
}

}  // namespace

// ---- WorkerThread ----

WorkerThread::WorkerThread(int id_, int type_, Engine* engine_, int startFlags, void* data_)
    : id(id_),
      type(static_cast<unsigned>(type_)),
      data(data_),
      threaded((startFlags & 2) != 0),
      storeAfterNameLookup((startFlags & 8) != 0),
      engine(engine_) {}

void WorkerThread::start() {
    if (!threaded) {
        runWithPool(doWorkerThread, this);
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, doCocoaWorkerThread, this) != 0) {
        // No thread: the worker ends at once, as one told to stop would.
        stopRequested = true;
        // Still passes through ending(), so the worker leaves threads and is deleted like one that
        // ran.
        doWorkerThread(this);
        return;
    }
    // Nobody joins it; areWorkersRunning() tells when the workers are gone.
    pthread_detach(thread);
}

void WorkerThread::setChild(int childPid) {
    // stop() sets its flag under the same lock, so whichever of the two comes second sees the
    // other's value and the child is killed either way.
    std::lock_guard<std::mutex> hold(childLock);
    pid = childPid;
    // A stop that came before the child was known still ends it.
    if (stopRequested) kill(childPid, SIGKILL);
}

bool WorkerThread::killChild() {
    std::lock_guard<std::mutex> hold(childLock);
    // kill with 0 or a negative number would reach whole process groups instead of one child.
    if (pid <= 0) return false;
    kill(pid, SIGKILL);
    return true;
}

void WorkerThread::stop() {
    if (debug) log(-1L, L"** Stopping thread explicitly");
    {
        // The lock is given up before killChild takes it again: a std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard<std::mutex> hold(childLock);
        stopRequested = true;
    }
    killChild();
}

void WorkerThread::setInsufficientResources(bool on) {
    if (!on) {
        insufficientResources = false;
        return;
    }
    std::lock_guard<std::mutex> hold(childLock);
    // Without a child the flag stays unset; it is raised only together with a kill.
    if (pid <= 0) return;
    insufficientResources = true;
    kill(pid, SIGKILL);
}

void WorkerThread::stopAnalysis() {
    stopRequested = true;
    if (engine != nullptr && engine->listener != nullptr) engine->listener->stopAnalysisEarly(data);
}

void WorkerThread::startTask(int kind, const wchar_t* path, int estimatedSeconds) {
    if (engine != nullptr && engine->listener != nullptr)
        engine->listener->startTask(engine, id, kind, path, estimatedSeconds, data);
}

void WorkerThread::stopTask(int kind, const wchar_t* path, int elapsedSeconds, bool ok) {
    if (engine != nullptr && engine->listener != nullptr)
        engine->listener->stopTask(engine, id, kind, path, elapsedSeconds, ok, data);
}

void WorkerThread::updateStatus(Song* song, int kind) {
    if (engine != nullptr) engine->check_Progress(song, kind, data);
}

void WorkerThread::getID(wchar_t* buffer, int size) const {
    // The prefix appears only while two or more workers are counted; a lone worker gets an empty
    // string.
    if (runningWorkers < 2)
        buffer[0] = 0;
    else
        swprintf(buffer, size, L"[%d] ", id);
}

void WorkerThread::getID(char* buffer) const {
    // There is no size parameter, so the caller must leave room: worker 12 needs 5 characters and
    // the terminator.
    if (runningWorkers < 2)
        buffer[0] = 0;
    else
        sprintf(buffer, "[%d] ", id);
}

std::wstring WorkerThread::logPrefix() const {
    wchar_t buffer[32];
    getID(buffer, 32);
    return buffer;
}

void WorkerThread::go() {
    switch (type) {
        case 0:
            goSingle();
            break;
        case 1:
            goNetwork();
            break;
        default:
            goDisk();
            break;
    }
    ending();
}

void WorkerThread::goSingle() {
    try {
        while (!stopRequested) {
            // Alternates one disk job with as many network steps as there are, so a job's result
            // is applied before the next job starts. A round in which neither did anything ends
            // the loop.
            bool did = doDiskJob(*this, data, engine);
            while (doNetworkJob(*this, data, engine)) did = true;
            if (!did) break;
        }
    } catch (...) {
        stopRequested = true;
        logcrash(L"go-1a");
    }
}

void WorkerThread::goDisk() {
    try {
        while (!stopRequested) {
            // queueJob posts once per job, so a wake-up normally finds one. goNetwork posts
            // without a job after setting stopRequested, which the next test catches.
            disk_semaphore.wait();
            if (stopRequested) break;
            if (!doDiskJob(*this, data, engine)) stopRequested = true;
        }
    } catch (...) {
        stopRequested = true;
        stopWorkers = true;
        logcrash(L"go-1b");
    }
    // The network worker may be waiting for this thread; leaving without the post could keep it
    // asleep for good.
    bool post = false;
    {
        LockOn jobs(jobLock, 0, 0);
        if (wake_up_net) {
            wake_up_net = false;
            post = true;
        }
    }
    if (post) net_semaphore.post();
}

void WorkerThread::goNetwork() {
    while (!stopRequested) {
        bool again = false;
        try {
            again = doNetworkJob(*this, data, engine);
        } catch (...) {
            stopRequested = true;
            stopWorkers = true;
            logcrash(L"go-1c");
            break;
        }
        if (again || stopRequested) continue;
        bool wait = false;
        {
            // The test and the setting of wake_up_net share one lock. A disk worker finishing a
            // job takes it too, so it cannot slip in between and leave the wait without a post.
            LockOn jobs(jobLock, 0, 0);
            int working = isWorking();
            if (working == 0) {
                all_completed = true;
                break;
            }
            // Bit 2 means results or look-ups are ready: go round again without waiting. With bit
            // 1 alone only disk work is left.
            if ((working & 2) == 0) {
                wake_up_net = true;
                wait = true;
            }
        }
        if (wait) net_semaphore.wait();
    }
    LockOn engineLock(innerLock, 4, 0);
    int others = 0;
    for (WorkerThread* w : threads) {
        if (w == this) continue;
        // The flags must be set before the posts below: one post per remaining worker frees it
        // from disk_semaphore.wait(), and it then has to see the request.
        w->stopRequested = true;
        ++others;
    }
    for (int i = 0; i < others; ++i) disk_semaphore.post();
}

void WorkerThread::ending() {
    LockOn engineLock(innerLock, 4, 0);
    try {
        if (threads.size() == 1 && threads.front() == this) {
            // Has to look before the lists are cleared below. After a stop with work left,
            // needsWork is not reset here.
            if (isWorking() == 0) {
                engine->needsWork = false;
                engine->updateNeedsWork();
            }
            engine->calibrate();
            saveUnlessRecent(engine, data);
            if (autoburn_mode != 0) autoburn(engine, autoburn_mode, data);
            if (debug) {
                printf("** Stopping Processing\n");
                log(-1L, L"** Stopping Processing");
            }
            if (lookupHooks.disconnect != nullptr) lookupHooks.disconnect();
            nameLookups.clear();
            idLookups.clear();
            fpRedLookups.clear();
            fpGreenLookups.clear();
            submitData.clear();
            LockOn jobs(jobLock, 0, 0);
            for (JobList* list : {&activeJobs, &diskResults, &diskResultsActive, &shaRedList, &shaGreenList, &fpRedList,
                                  &fpGreenList, &analRedList, &analGreenList})
                list->clear();
        }
    } catch (...) {
        logcrash(L"go-2");
    }
    for (auto it = threads.begin(); it != threads.end(); ++it) {
        if (*it != this) continue;
        // erase invalidates the iterator, so the loop must end after it.
        threads.erase(it);
        break;
    }
    if (threads.empty()) {
        if (engine != nullptr) engine->check_Progress(nullptr, 5, data);
        workEngine = nullptr;
    }
    // Counted as running until the last report is made: whoever waits for
    // the workers may delete the engine and its listener right after.
    runningWorkers = static_cast<int>(threads.size());
}

// ---- queues ----

void queueJob(JobList& list, Job* job) {
    {
        LockOn jobs(jobLock, 0, 0);
        list.add(job);
    }
    // Posted after the job is in the list; a worker woken earlier could find nothing and end
    // itself.
    disk_semaphore.post();
}

// ---- the disk scheduler ----

bool doDiskJob(WorkerThread& worker, void* data, Engine* engine) {
    if (canceled(data, engine)) {
        debugLine(L"** Stopping thread due to stopWorkers flag");
        worker.stopRequested = true;
        return false;
    }
    Job* job = nullptr;
    int counter = 0;  // 1 fingerprint, 2 analysis
    {
        LockOn jobs(jobLock, 0, 0);
        // Type 3 workers turn to digests last, the other types take red digests first, so the two
        // sorts spread over different work. Within each kind the red list comes before the green.
        JobList* order02[] = {&shaRedList, &fpRedList, &analRedList, &analGreenList, &shaGreenList, &fpGreenList};
        JobList* order3[] = {&fpRedList, &analRedList, &analGreenList, &fpGreenList, &shaRedList, &shaGreenList};
        JobList** order = worker.type == 3 ? order3 : order02;
        for (int i = 0; i < 6 && job == nullptr; ++i) {
            if (order[i]->empty()) continue;
            job = order[i]->getJob();
            if (order[i] == &fpRedList || order[i] == &fpGreenList) {
                // Remembers which counter to lower after the job has left its list.
                counter = 1;
                ++fpActive;
            } else if (order[i] == &analRedList || order[i] == &analGreenList) {
                counter = 2;
                ++analActive;
            }
        }
        if (job == nullptr) return false;
        // Listed under the same lock that took it from its queue, so isWorking never sees the job
        // missing in between.
        activeJobs.add(job);
    }
    bool keep = false;
    try {
        // Runs without jobLock, so the other workers can go on. If it throws, keep stays false and
        // the job is deleted below.
        keep = job->execute(worker);
    } catch (...) {
        logcrash(L"doDiskJob");
    }
    bool post = false;
    {
        LockOn jobs(jobLock, 0, 0);
        activeJobs.remove(job);
        if (counter == 1) --fpActive;
        if (counter == 2) --analActive;
        if (keep)
            diskResults.add(job);
        else
            delete job;
        if (wake_up_net) {
            // Clearing the flag under the lock lets only one disk worker post for each wait.
            wake_up_net = false;
            post = true;
        }
    }
    if (post) net_semaphore.post();
    return true;
}

// ---- the network step ----

namespace {

void applyResults(WorkerThread& worker) {
    {
        LockOn jobs(jobLock, 0, 0);
        // Jobs in diskResultsActive still count as work in isWorking. They are applied outside the
        // lock, so disk workers can add results meanwhile.
        diskResultsActive.takeAll(diskResults);
    }
    // Only this thread takes from diskResultsActive; jobRemoveSong may clear
    // songs of its jobs under the job lock meanwhile, never unlink them.
    for (Job* job = diskResultsActive.first(); job != nullptr; job = job->next) job->apply(worker);
    LockOn jobs(jobLock, 0, 0);
    diskResultsActive.clear();
}

void queueDigestOrFingerprint(Song* song, bool green) {
    if (useSHA1)
        queueJob(green ? shaGreenList : shaRedList, new SHAJob(song));
    else
        queueJob(green ? fpGreenList : fpRedList, new FingerprintJob(song));
}

void nameBatch(WorkerThread& worker, void* data, Engine* engine) {
    std::vector<Song*> batch;
    while (static_cast<int>(batch.size()) < MaxNameLookups && !nameLookups.empty()) {
        Song* first = nameLookups.back();
        nameLookups.pop_back();
        batch.push_back(first);
        // Keeps one artist's songs together even past the limit. Were MaxNameLookups 10, the batch
        // could grow to 21, since the test still allows a push at 20.
        while (!nameLookups.empty() && nameLookups.back()->artist == first->artist &&
               static_cast<int>(batch.size()) <= 2 * MaxNameLookups) {
            batch.push_back(nameLookups.back());
            nameLookups.pop_back();
        }
    }
    const time_t start = time(nullptr);
    const bool ok = lookupHooks.doRapidNameLookups != nullptr && lookupHooks.doRapidNameLookups(engine, batch, data);
    const long elapsed = static_cast<long>(time(nullptr) - start);
    if (ok) {
        LockOn jobs(jobLock, 0, 0);
        // Time per song: 6 seconds for 12 songs count as 0.5. The clock has whole seconds, so a
        // batch measured as zero is counted as one second in all.
        measureTask(0, elapsed > 0 ? static_cast<double>(elapsed) / batch.size() : 1.0 / batch.size());
    }
    const bool audio = canAccessAudio(engine);
    for (Song* s : batch) {
        // Runs also when the look-up failed: songs without data go on to the red disk jobs, songs
        // with data to the green ones unless quickNDirty is set.
        if (s->hasData()) {
            if (worker.storeAfterNameLookup) engine->storeData(s);
            worker.updateStatus(s, 3);
            recalibrate(*engine, s);
            if (audio && !namesOnly && !quickNDirty) queueDigestOrFingerprint(s, true);
        } else if (audio && !namesOnly) {
            queueDigestOrFingerprint(s, false);
        }
    }
    worker.updateStatus(nullptr, 4);
}

bool networkStep(WorkerThread& worker, void* data, Engine* engine) {
    // One step per call, in order of priority. Returning true makes the caller come back, and
    // finished disk results are applied before the next step.
    if (!submitData.empty()) {
        Song* song = submitData.back();
        submitData.pop_back();
        if (lookupHooks.talkToServer != nullptr) lookupHooks.talkToServer(engine, song, data);
        return true;
    }
    if (now() > flushTime) {
        engine->calibrate();
        if (engineSaver != nullptr) engineSaver(engine, false, data);
        if (autoburn_mode != 0) autoburn(engine, autoburn_mode, data);
        // Counted from after the save, so a slow save does not bring the next one forward.
        flushTime = now() + 1800;
        return true;
    }
    if (!nameLookups.empty()) {
        nameBatch(worker, data, engine);
        return true;
    }
    if (!genreLookups.empty()) {
        std::vector<Genre*> batch;
        takeFromEnd(genreLookups, MaxGenreLookups, batch);
        if (lookupHooks.talkToServerGenres != nullptr) lookupHooks.talkToServerGenres(engine, batch, data);
        worker.updateStatus(nullptr, 4);
        return true;
    }
    if (!artistLookups.empty()) {
        std::vector<Artist*> batch;
        takeFromEnd(artistLookups, MaxArtistLookups, batch);
        if (lookupHooks.talkToServerArtists != nullptr) lookupHooks.talkToServerArtists(engine, batch, data);
        worker.updateStatus(nullptr, 4);
        return true;
    }
    if (!idLookups.empty()) {
        std::vector<Song*> batch;
        takeFromEnd(idLookups, MaxIDLookups, batch);
        if (lookupHooks.doMultipleLookups != nullptr) lookupHooks.doMultipleLookups(engine, batch, 5, data);
        return true;
    }
    // A one-shot request from stuffArtists. relatedPending then stays set as long as
    // doRelatedLookups returns true, which gives one round per step.
    if (addRelatedLookups) {
        addRelatedLookups = false;
        if (lookupHooks.hasRelatedLookups != nullptr && lookupHooks.hasRelatedLookups(engine)) relatedPending = true;
    }
    if (relatedPending) {
        relatedPending = lookupHooks.doRelatedLookups != nullptr && lookupHooks.doRelatedLookups(engine, data);
        worker.updateStatus(nullptr, 4);
        return true;
    }
    // A red look-up takes green songs along, up to MaxIDLookups of each. Green songs alone wait
    // until both red lists are empty.
    if (!sha1RedLookups.empty()) {
        std::vector<Song*> batch;
        takeFromEnd(sha1RedLookups, MaxIDLookups, batch);
        takeFromEnd(sha1GreenLookups, MaxIDLookups, batch);
        doSHALookups(worker, data, batch);
        return true;
    }
    if (!fpRedLookups.empty()) {
        std::vector<Song*> batch;
        takeFromEnd(fpRedLookups, MaxFPLookups, batch);
        takeFromEnd(fpGreenLookups, MaxFPLookups, batch);
        doFingerprintLookups(worker, data, batch);
        return true;
    }
    if (!sha1GreenLookups.empty()) {
        std::vector<Song*> batch;
        takeFromEnd(sha1GreenLookups, MaxIDLookups, batch);
        doSHALookups(worker, data, batch);
        return true;
    }
    if (!fpGreenLookups.empty()) {
        std::vector<Song*> batch;
        takeFromEnd(fpGreenLookups, MaxFPLookups, batch);
        doFingerprintLookups(worker, data, batch);
        return true;
    }
    return false;
}

}  // namespace

bool doNetworkJob(WorkerThread& worker, void* data, Engine* engine) {
    if (canceled(data, engine)) {
        debugLine(L"** Stopping thread due to stopWorkers flag");
        worker.stopRequested = true;
    }
    // Applied even after a cancel, so results the disk jobs already have are not lost.
    applyResults(worker);
    if (worker.stopRequested) return false;
    LockOn engineLock(innerLock, 1, 0);
    try {
        return networkStep(worker, data, engine);
    } catch (...) {
        logcrash(L"doNetworkJob");
        return false;
    }
}

// ---- stopping and status ----

void stopWorkerThreads(Engine*) {
    if (runningWorkers == 0) return;
    debugLine(L"** Received stopWorkerThreads message");
    stopWorkers = true;
    // doStopWorkerThreads waits for innerLock, which a network step holds from start to end; on
    // another thread the caller is not held up. If none can be started it runs here.
    if (!runInThread(doStopWorkerThreads, 0)) doStopWorkerThreads(0);
}

void doStopWorkerThreads(long) {
    LockOn engineLock(innerLock, 7, 0);
    try {
        for (WorkerThread* w : threads) w->stop();
    } catch (...) {
        logcrash(L"doStopWorkerThreads");
    }
}

bool areWorkersRunning() { return runningWorkers > 0; }

int isWorking() {
    // goNetwork calls this while holding jobLock, so the lock must allow nesting in one thread.
    LockOn jobs(jobLock, 0, 0);
    // Bit 1 is disk work queued or running, bit 2 results to apply or look-ups to make; 3 means
    // both.
    int bits = 0;
    if (!activeJobs.empty() || !shaRedList.empty() || !fpRedList.empty() || !analRedList.empty() ||
        !shaGreenList.empty() || !fpGreenList.empty() || !analGreenList.empty())
        bits |= 1;
    if (!diskResults.empty() || !diskResultsActive.empty() || !nameLookups.empty() || !idLookups.empty() ||
        !sha1RedLookups.empty() || !sha1GreenLookups.empty() || !fpRedLookups.empty() || !fpGreenLookups.empty() ||
        !submitData.empty() || !artistLookups.empty() || !genreLookups.empty())
        bits |= 2;
    return bits;
}

const wchar_t* getWorkerStatus() {
    // Each thread has its own buffer; the text lasts until that thread's next call.
    static thread_local wchar_t buffer[256];
    wchar_t names[L2AC_BUFFER_SIZE], prints[L2AC_BUFFER_SIZE], analyses[L2AC_BUFFER_SIZE];
    LockOn jobs(jobLock, 0, 0);
    l2ac(names, static_cast<long>(nameLookups.size()));
    l2ac(prints, fpActive + shaRedList.size() + shaGreenList.size());
    l2ac(analyses, analRedList.size() + analGreenList.size() + analActive);
    swprintf(buffer, 256, L"%ls / %ls / %ls", names, prints, analyses);
    return buffer;
}

bool canAccessAudio(Engine*) {
    // No device library is ever open in this system: every engine's audio
    // files can be read.
    return true;
}

long GetTickCount() { return 0; }

void setupGlobalMemoryStatusEx() {}

}  // namespace Veltracore
