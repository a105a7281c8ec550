#pragma once
// The workers of background processing: the single worker that does disk and
// network work in turn, the network thread and the disk threads, with the
// shared queues they work from.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "audio/Job.h"

namespace Veltracore {

class Artist;
class Engine;
class Genre;
class Song;

class WorkerThread {
public:
    // Types: 0 single worker, 1 network thread, 2 first disk thread, 3
    // further disk thread. Start flag 2 runs it on a thread of its own, 8
    // stores a song's analysis after a name look-up brought it.
    WorkerThread(int id, int type, Engine* engine, int startFlags, void* data);

    // Threaded: starts a detached thread and returns; otherwise runs the
    // worker to its end on the calling thread. Either way the object deletes
    // itself when its loop has ended.
    void start();
    // The loop of the worker's type, then the common ending.
    void go();
    // Requests the end of the loop and kills a running analyser child.
    void stop();
    // True: kills a running analyser child for lack of resources and notes
    // why; false: clears the note.
    void setInsufficientResources(bool on);
    bool hasInsufficientResources() const { return insufficientResources; }
    void stopAnalysis();
    bool isStopping() const { return stopRequested; }

    void startTask(int kind, const wchar_t* path, int estimatedSeconds);
    void stopTask(int kind, const wchar_t* path, int elapsedSeconds, bool ok);
    void updateStatus(Song* song, int kind);
    // "[id] " while two or more workers run, else empty.
    void getID(wchar_t* buffer, int size) const;
    void getID(char* buffer) const;
    std::wstring logPrefix() const;

    // The analyser child this worker waits for. The runner stores it before
    // it waits and clears it when it has reaped the child, both under
    // childLock, and kills only under that lock: a child is never signalled
    // after it was reaped.
    void setChild(int pid);
    // Kills the stored child (if any) with SIGKILL; whether there was one.
    bool killChild();
    std::mutex childLock;

    const int id;
    const unsigned type;
    std::atomic<int> pid{0};
    void* const data;
    std::atomic<bool> insufficientResources{false};
    std::atomic<bool> stopRequested{false};
    const bool threaded;
    const bool storeAfterNameLookup;
    Engine* const engine;

private:
    void goSingle();
    void goDisk();
    void goNetwork();
    void ending();
};

// ---- the shared queues (one job system per process) ----
// Guarded by the job lock (jobLock, call-site 0).
extern JobList shaRedList, shaGreenList, fpRedList, fpGreenList, analRedList, analGreenList;
extern JobList activeJobs, diskResults, diskResultsActive;
extern int fpActive, analActive;
// Changed only by the holder of the engine lock.
extern std::vector<Song*> nameLookups, idLookups, sha1RedLookups, sha1GreenLookups, fpRedLookups, fpGreenLookups,
    submitData;
extern std::vector<Artist*> artistLookups;
extern std::vector<Genre*> genreLookups;
// The running workers (engine lock).
extern std::vector<WorkerThread*> threads;

extern std::atomic<bool> stopWorkers;
extern std::atomic<bool> wake_up_net;
extern std::atomic<bool> all_completed;
extern std::atomic<bool> namesOnly, isSubset, quickNDirty, listenCancel;
extern std::atomic<long> flushTime;
extern std::atomic<Engine*> workEngine;
extern std::atomic<bool> addRelatedLookups, relatedPending;

// Appends a new job to a waiting list under the job lock and posts the disk
// semaphore once.
void queueJob(JobList& list, Job* job);

// The schedulers; each returns whether it did something.
bool doDiskJob(WorkerThread& worker, void* data, Engine* engine);
bool doNetworkJob(WorkerThread& worker, void* data, Engine* engine);

// Requests every worker to stop, from a short-lived thread of its own.
void stopWorkerThreads(Engine* engine);
void doStopWorkerThreads(long unused);
bool areWorkersRunning();
// Bit 1: disk work waits or runs; bit 2: results or look-ups wait.
int isWorking();
// "names / fingerprints and digests / analyses" waiting, with thousands
// separators.
const wchar_t* getWorkerStatus();
bool canAccessAudio(Engine* engine);
long GetTickCount();
void setupGlobalMemoryStatusEx();

// Recomputes the profiles of the song's artists and of its album.
void recalibrate(Engine& engine, Song* song);
// Sends a batch of digest or fingerprint look-ups and queues the next jobs.
void doSHALookups(WorkerThread& worker, void* data, std::vector<Song*>& batch);
void doFingerprintLookups(WorkerThread& worker, void* data, std::vector<Song*>& batch);

// ---- starting (see StartProcessing.cpp) ----
bool startWorkerThreads(Engine* engine, std::vector<Song*>& songs, int flags, class SongFilter* filter, void* data);
bool doNameCheck(Song* song, bool force);
void stuffGenres(Engine* engine);
void stuffArtists(Engine* engine);
struct NameLookupCompare {
    bool operator()(const Song* a, const Song* b) const;
};
void jobRemoveSong(Song* song);
void jobRemoveArtist(Artist* artist);
void jobRemoveGenre(Genre* genre);
void clearList(std::vector<Song*>& list, Song* song);

}  // namespace Veltracore
