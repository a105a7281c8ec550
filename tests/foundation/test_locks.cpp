/*
 * Exercises a recursive lock, its scope guard with the trace it writes, and the semaphores. A
 * holder can take the lock again, so a second thread has to probe whether it is free. The trace
 * tests redirect the global log to a temporary file, run guarded scopes and compare the lines with
 * the order in which the threads must have moved. The semaphore tests watch a wait from outside: a
 * helper thread shows that it ended, a short sleep and a flag that it is still blocked.
 */
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <chrono>
#include <future>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// True when another thread could take the lock right now.
bool freeForOthers(Lock& lock) {
    bool got = false;
    // The probe needs its own thread, because tryLock() by the holder would succeed. The join
    // makes the plain bool readable here without an atomic.
    std::thread([&] {
        got = lock.tryLock();
        if (got) lock.unlock();
    }).join();
    return got;
}

// Takes the lock three times and gives it back three times. After two unlocks one level is left (3
// - 2 = 1) and others are still shut out; the third unlock brings it to zero.
TEST(Locks, RecursiveLockIsFreeAfterEveryUnlock) {
    Lock lock;
    EXPECT_EQ(lock.lock(), 0);
    EXPECT_EQ(lock.lock(), 0);
    EXPECT_TRUE(lock.tryLock());  // the holder may take it again
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(freeForOthers(lock));
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(Locks, NestedScopesDoNotBlock) {
    Lock lock;
    {
        LockOn outer(lock, 1, 0);
        {
            LockOn inner(lock, 2, 0);
            EXPECT_TRUE(inner.isHeld());
            EXPECT_FALSE(freeForOthers(lock));
        }
        EXPECT_FALSE(freeForOthers(lock));
    }
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(Locks, EngineLockFunctions) {
    lockEngine();
    EXPECT_FALSE(freeForOthers(innerLock));
    bool otherGot = true;
    std::thread([&] { otherGot = tryLockEngine(); }).join();
    EXPECT_FALSE(otherGot);
    unlockEngine();
    EXPECT_TRUE(freeForOthers(innerLock));
    // The engine functions must not leave jobLock held either.
    EXPECT_TRUE(freeForOthers(jobLock));
}

// Points the engine log at a temporary file and turns the lock trace on.
class LockTrace : public ::testing::Test {
protected:
    void SetUp() override {
        path = expand(dir.file("engine.log"));
        savedFile = logFile;
        savedLocks = logLocks;
        // logFile is a bare pointer into path's buffer, so path must not change while the log may
        // be written.
        logFile = path.data();
        logLocks = true;
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the global stops pointing into path
        // in time.
        logFile = savedFile;
        logLocks = savedLocks;
        lockState = 0;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(squash(path)));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    testsupport::TempDir dir;
    std::wstring path;
    wchar_t* savedFile = nullptr;
    bool savedLocks = false;
};

TEST_F(LockTrace, OneScopeWritesTryAcquiredReleased) {
    Lock lock;
    // The try line prints this value as it stands, and taking the lock then clears it to 0.
    lockState = 600;
    {
        LockOn on(lock, 9, 0);
        EXPECT_EQ(lockState.load(), 0);
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"[Lock  9 - try] 600", "[Lock  9 - acquired]", "[Lock  9 - released]"}));
}

TEST_F(LockTrace, ReleasedLineComesBeforeTheNextHolder) {
    Lock lock;
    // Declared outside the guarded scope and joined after it: the waiter can finish only once the
    // first guard lets go, so a join inside would hang.
    std::thread waiter;
    {
        LockOn on(lock, 9, 0);
        // Set after the first guard has cleared the state, so the 5 shows up in the second
        // thread's try line.
        lockState = 5;
        // Three lines are this guard's try and acquired plus the new thread's try. The loop below
        // gives up after 5000 rounds, so a missing line does not hang the test there.
        waiter = std::thread([&] { LockOn second(lock, 1034, 0); });
        // Wait until the other thread has announced its attempt.
        for (int i = 0; i < 5000 && lines().size() < 3; ++i) std::this_thread::sleep_for(1ms);
    }
    waiter.join();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"[Lock  9 - try] 0", "[Lock  9 - acquired]", "[Lock 1034 - try] 5",
                                        "[Lock  9 - released]", "[Lock 1034 - acquired]", "[Lock 1034 - released]"}));
}

TEST_F(LockTrace, TryFormOnBusyLockLeavesStateAndLogsNoAcquire) {
    Lock lock;
    std::promise<void> held, done;
    std::thread holder([&] {
        // The holder takes the lock directly, without a LockOn, so it adds no lines to the
        // expected trace.
        lock.lock();
        held.set_value();
        done.get_future().wait();
        lock.unlock();
    });
    held.get_future().wait();
    lockState = 500;
    {
        LockOn attempt(lock, 7, 0, true);
        EXPECT_FALSE(attempt.isHeld());
    }
    // A failed attempt must not clear the state: the second try line prints 500 again, and only
    // the successful attempt brings it to 0.
    EXPECT_EQ(lockState.load(), 500);
    done.set_value();
    holder.join();
    {
        LockOn attempt(lock, 7, 0, true);
        EXPECT_TRUE(attempt.isHeld());
        EXPECT_EQ(lockState.load(), 0);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"[Lock  7 - try*] 500", "[Lock  7 - try*] 500", "[Lock  7 - acquired]",
                                                 "[Lock  7 - released]"}));
}

TEST_F(LockTrace, ContendingThreadsOnEngineLockLeaveConsistentTrace) {
    const int rounds = 200;
    auto worker = [&](int id) {
        for (int i = 0; i < rounds; ++i) {
            LockOn on(innerLock, id, 0);
            {
                LockOn inner(jobLock, 0, 0);  // the job-list lock inside the engine lock
            }
        }
    };
    logLocks = true;
    std::thread a(worker, 5), b(worker, 6);
    a.join();
    b.join();

    // The log is replayed in file order while the lock's state is tracked by hand. For example,
    // try 5, try 6, acquired 5 leaves holder at 5 and one pending try for 6; an acquired 6 before
    // released 5 would then fail.
    int holder = -1;  // id holding innerLock, -1 when free
    bool jobHeld = false;
    std::map<int, int> pendingTries, acquired, released;
    for (const std::string& line : lines()) {
        int id = -1;
        char kind[16] = "";
        // A result of 2 means that both the number and the word were read. The limit of 15 leaves
        // room for the terminator in the 16-byte buffer.
        ASSERT_EQ(std::sscanf(line.c_str(), "[Lock %d - %15[a-z]]", &id, kind), 2) << line;
        std::string what = kind;
        ASSERT_TRUE(what == "try" || what == "acquired" || what == "released") << line;
        if (id == 0) {  // the job lock, taken only by the engine lock's holder
            ASSERT_NE(holder, -1) << "job lock outside the engine lock";
            if (what == "acquired") {
                ASSERT_FALSE(jobHeld);
                jobHeld = true;
            } else if (what == "released") {
                ASSERT_TRUE(jobHeld);
                jobHeld = false;
            }
            continue;
        }
        if (what == "try") {
            ++pendingTries[id];
        } else if (what == "acquired") {
            ASSERT_EQ(holder, -1) << "acquired while held by " << holder;
            ASSERT_GT(pendingTries[id], 0) << "acquired without a try";
            --pendingTries[id];
            holder = id;
            ++acquired[id];
        } else {
            ASSERT_EQ(holder, id) << "released by a thread that does not hold it";
            ASSERT_FALSE(jobHeld);
            holder = -1;
            ++released[id];
        }
    }
    EXPECT_EQ(holder, -1);
    for (int id : {5, 6}) {
        EXPECT_EQ(acquired[id], rounds);
        EXPECT_EQ(released[id], rounds);
        EXPECT_EQ(pendingTries[id], 0);
    }
}

// ---- Semaphores --------------------------------------------------------------------

// Waits on a semaphore on another thread; reports when the wait has ended.
class Waiter {
public:
    explicit Waiter(Semaphore& s)
        : thread([this, &s] {
              // The flags are declared before the thread member, so they are initialised before
              // this code can run. started is set before the wait begins and does not prove that
              // the thread is blocked yet.
              started = true;
              s.wait();
              woken = true;
          }) {}
    ~Waiter() {
        // Blocks until the wait has ended, so the semaphore must get its post before a Waiter goes
        // out of scope.
        if (thread.joinable()) thread.join();
    }
    void join() { thread.join(); }
    std::atomic<bool> started{false}, woken{false};

private:
    std::thread thread;
};

// Runs sem.wait() with a guard against a hang: true when the wait ended.
bool waitEnds(Semaphore& s) {
    auto f = std::async(std::launch::async, [&] { s.wait(); });
    if (f.wait_for(10s) == std::future_status::ready) return true;
    // The destructor of a future from std::async waits for its task, so without this post the
    // return would hang.
    s.post();  // let the helper finish
    return false;
}

TEST(Semaphores, CountsPostsAndWaits) {
    Semaphore s;
    s.post();
    s.post();
    EXPECT_TRUE(waitEnds(s));
    EXPECT_TRUE(waitEnds(s));
    Waiter w(s);
    // Two waits have used up the two posts, so this waiter must block. The sleep gives a wrong
    // wake-up time to show.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(w.woken);
    EXPECT_EQ(s.post(), 0);
    w.join();
    EXPECT_TRUE(w.woken);
}

TEST(Semaphores, PostOnOneNeverWakesWaiterOnOther) {
    for (auto pair :
         {std::make_pair(&disk_semaphore, &net_semaphore), std::make_pair(&net_semaphore, &disk_semaphore)}) {
        Semaphore& waitedOn = *pair.first;
        Semaphore& posted = *pair.second;
        // Both semaphores are global, so posts left over from earlier use are dropped first.
        waitedOn.clear();
        posted.clear();
        Waiter w(waitedOn);
        while (!w.started) std::this_thread::yield();
        std::this_thread::sleep_for(20ms);
        posted.post();
        // The post stays with its own semaphore: it can be taken there...
        EXPECT_TRUE(waitEnds(posted));
        // ...and the waiter of the other one still waits.
        EXPECT_FALSE(w.woken);
        waitedOn.post();
        w.join();
        EXPECT_TRUE(w.woken);
    }
}

TEST(Semaphores, ClearDropsPendingPosts) {
    Semaphore s;
    s.post();
    s.post();
    s.post();
    s.clear();
    Waiter w(s);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(w.woken);
    s.post();
    w.join();
    EXPECT_TRUE(w.woken);
}

TEST(Semaphores, SignalDoesNotEndTheWait) {
    struct sigaction sa = {}, old = {};
    // The default action of SIGUSR1 ends the process, so a handler that does nothing takes its
    // place during the test.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: sem_wait sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    Semaphore s;
    std::atomic<bool> woken{false};
    std::thread t([&] {
        s.wait();
        woken = true;
    });
    std::this_thread::sleep_for(20ms);
    pthread_kill(t.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woken);
    s.post();
    t.join();
    EXPECT_TRUE(woken);
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
