#pragma once
// Locks of the engine: a recursive mutex, a scoped holder that names its call
// site in the optional lock trace, and a counting semaphore.

#include <atomic>
#include <pthread.h>
#include <semaphore.h>

// A recursive mutex: the thread that holds it may lock it again; it is free
// when every lock has been matched by an unlock.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // The pthread result (0 on success).
    int lock();
    int unlock();
    // True unless the mutex is held by another thread.
    bool tryLock();

private:
    pthread_mutex_t mutex;
};

// Holds a Lock for one scope. `id` names the call site in the lock trace
// (engine log, switch logLocks); `state` is kept for the caller.
class LockOn {
public:
    // Blocks until the lock is held.
    LockOn(Lock& lock, int id, int state);
    // Try form: does not wait; holds the lock only when it was free (see isHeld()).
    LockOn(Lock& lock, int id, int state, bool);
    ~LockOn();
    LockOn(const LockOn&) = delete;
    LockOn& operator=(const LockOn&) = delete;

    bool isHeld() const { return held; }

private:
    Lock* lock;
    int state;
    int id;
    bool held;
};

// A counting semaphore of the threads of this process, initially 0. Every
// instance is independent of every other.
class Semaphore {
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits until the count is positive and takes one; a signal delivered to
    // the waiting thread does not end the wait. The system result.
    int wait();
    // Adds one. The system result.
    int post();
    // Resets the count to 0. Must not be called while a thread waits.
    void clear();

private:
    sem_t sem;
};

// Progress marker of long-running code: checkpoint numbers are stored here,
// every LockOn acquisition resets it to 0, and the lock trace shows it.
extern std::atomic<int> lockState;

// The engine lock and the job-list lock, then the semaphores of the disk and
// network workers; constructed before main in this order.
extern Lock innerLock;
extern Lock jobLock;
extern Semaphore disk_semaphore;
extern Semaphore net_semaphore;

// Direct use of the engine lock.
void lockEngine();
void unlockEngine();
bool tryLockEngine();
