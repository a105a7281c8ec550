/*
 * Thin wrappers over pthread mutexes and POSIX semaphores, plus the global instances the engine
 * shares. LockOn holds a Lock for a scope, resets lockState once it has the lock, and traces each
 * stage when logLocks is set.
 */
#include "foundation/connect2.h"

#include "foundation/log.h"

#include <cerrno>
#include <cwchar>

std::atomic<int> lockState{0};

// ---- Lock ---------------------------------------------------------------------

Lock::Lock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread holding the lock can take it again; it must unlock as many times as
    // it locked.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Lock::~Lock() { pthread_mutex_destroy(&mutex); }

int Lock::lock() { return pthread_mutex_lock(&mutex); }

int Lock::unlock() { return pthread_mutex_unlock(&mutex); }

bool Lock::tryLock() { return pthread_mutex_trylock(&mutex) != EBUSY; }

// ---- LockOn -------------------------------------------------------------------

namespace {

// A line that does not fit the buffer is dropped. Formats with one placeholder ignore value.
void trace(const wchar_t* format, int id, int value) {
    wchar_t line[128];
    if (swprintf(line, 128, format, id, value) >= 0) log(0L, line);
}

}  // namespace

LockOn::LockOn(Lock& l, int callSite, int st) : lock(&l), state(st), id(callSite), held(false) {
    if (logLocks) trace(L"[Lock %2d - try] %d", id, lockState.load());
    lock->lock();
    held = true;
    lockState = 0;
    if (logLocks) trace(L"[Lock %2d - acquired]", id, 0);
}

// The unnamed bool only selects this non-blocking form. If the lock is busy, held stays false and
// the destructor unlocks nothing.
LockOn::LockOn(Lock& l, int callSite, int st, bool) : lock(&l), state(st), id(callSite), held(false) {
    if (logLocks) trace(L"[Lock %2d - try*] %d", id, lockState.load());
    if (!lock->tryLock()) return;
    held = true;
    lockState = 0;
    if (logLocks) trace(L"[Lock %2d - acquired]", id, 0);
}

LockOn::~LockOn() {
    if (!held) return;
    if (logLocks) trace(L"[Lock %2d - released]", id, 0);
    lock->unlock();
    held = false;
}

// ---- Semaphore -----------------------------------------------------------------

Semaphore::Semaphore() { sem_init(&sem, 0, 0); }

Semaphore::~Semaphore() { sem_destroy(&sem); }

int Semaphore::wait() {
    int r;
    // A signal handler can interrupt the wait, which is then simply resumed.
    do {
        r = sem_wait(&sem);
    } while (r != 0 && errno == EINTR);
    return r;
}

int Semaphore::post() { return sem_post(&sem); }

// Drops pending posts by rebuilding the semaphore at 0; no thread may be waiting on it meanwhile.
void Semaphore::clear() {
    sem_destroy(&sem);
    sem_init(&sem, 0, 0);
}

// ---- The engine's global locks -------------------------------------------------------
// Defined together so that they are constructed in this order.

Lock innerLock;
Lock jobLock;
Semaphore disk_semaphore;
Semaphore net_semaphore;

// Takes the lock directly, without LockOn's trace or lockState reset, so each call needs its own
// unlockEngine.
void lockEngine() { innerLock.lock(); }

void unlockEngine() { innerLock.unlock(); }

bool tryLockEngine() { return innerLock.tryLock(); }
