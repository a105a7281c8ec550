#pragma once
// The disk jobs of background processing and the queues that hold them. A
// job is executed on a disk thread without the engine lock and applied on
// the network thread under it.
#include <cstdint>
#include <string>

#include "engine/Fingerprint.h"

namespace Veltracore {

class Song;
class WorkerThread;

class Job {
public:
    // Copies what the run needs from the song, so that execute never reads
    // the song itself.
    explicit Job(Song* song);
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // True: keep the job for apply; false: the worker is stopping.
    virtual bool execute(WorkerThread& worker) = 0;
    virtual void apply(WorkerThread& worker) = 0;

    // Clears the song pointer when it is that song.
    void removeSong(Song* which);
    // The caller holds the engine lock.
    Song* getSongYesIHaveALock() const { return song; }

    Song* song;
    Job* next = nullptr;
    // trunc(max(seconds, 60) * analysisTimeoutMultiplier); a run that
    // outlives it is killed.
    int32_t timeLimit;
    std::wstring path;
    int32_t seconds;
};

// A queue of owned jobs chained through their next pointers.
class JobList {
public:
    JobList() = default;
    ~JobList() { clear(); }
    JobList(const JobList&) = delete;
    JobList& operator=(const JobList&) = delete;

    // Takes ownership; appends at the tail.
    void add(Job* job);
    // Removes the head and hands it to the caller; the list must not be empty.
    Job* getJob();
    // Unlinks the job wherever it is (ownership goes to the caller); an
    // absent job is ignored.
    void remove(Job* job);
    // Clears the song from every job that refers to it; the jobs stay.
    void removeSong(Song* song);
    // Deletes every job.
    void clear();
    // Moves every job of the other list to the end of this one.
    void takeAll(JobList& other);

    bool empty() const { return head == nullptr; }
    Job* first() const { return head; }
    int size() const;

private:
    Job* head = nullptr;
    Job* tail = nullptr;
};

// The two digests of a file.
class SHAJob : public Job {
public:
    explicit SHAJob(Song* song) : Job(song) {}
    bool execute(WorkerThread& worker) override;
    void apply(WorkerThread& worker) override;

    unsigned char wholeDigest[20] = {};
    unsigned char audioDigest[20] = {};
    // 1: the whole-file digest is valid, 2: the audio digest; 0 unreadable.
    int32_t result = 0;
};

class FingerprintJob : public Job {
public:
    explicit FingerprintJob(Song* song) : Job(song) {}
    ~FingerprintJob() override;
    bool execute(WorkerThread& worker) override;
    void apply(WorkerThread& worker) override;

    Fingerprint* fingerprint = nullptr;  // owned until the song takes it
    uint8_t failed = 0;
    uint8_t insufficientResources = 0;
};

class AnalysisJob : public Job {
public:
    explicit AnalysisJob(Song* song) : Job(song) {}
    bool execute(WorkerThread& worker) override;
    void apply(WorkerThread& worker) override;

    int16_t values[35] = {};
    uint8_t ok = 0;
    uint8_t insufficientResources = 0;
};

// The analyser's validation of a file.
class ValidateJob : public Job {
public:
    explicit ValidateJob(Song* song) : Job(song) {}
    bool execute(WorkerThread& worker) override;
    void apply(WorkerThread&) override {}

    uint8_t valid = 0;
    int32_t first = 0;
    int32_t second = 0;
};

// The run functions of fingerprint and analysis jobs; null until the
// analyser bridge installs them, and a run without one fails.
extern bool (*fp_func)(Job& job, WorkerThread& worker, Fingerprint*& result);
extern bool (*analysis_func)(Job& job, WorkerThread& worker, short* values);

// The run estimates the jobs announce with startTask.
int fingerprintEstimate();
int analysisEstimate(int seconds);

}  // namespace Veltracore
