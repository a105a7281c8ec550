/*
 * Checks that runInThread runs a function on another thread inside an open pool scope, and that
 * runWithPool opens a scope around a function and contains what it throws. Workers write what they
 * observe into shared atomics, and the test thread compares the values once the promise behind
 * finished is fulfilled. The test must set finished and callerId before it starts a worker.
 */
#include "foundation/CocoaUtil.h"
#include "foundation/thread.h"
#include "platform/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <thread>

// Lets a test make thread creation fail: this definition takes the place of
// the C library's for the whole test program.
static std::atomic<bool> failThreadCreation{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this program's own definition to the next one in load order; a plain
    // lookup could find this function again and recurse without end.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
    if (failThreadCreation) return EAGAIN;
    return real(thread, attr, start, arg);
}

namespace {

using namespace std::chrono_literals;

std::atomic<int> scopesSeen{-1};
std::atomic<long> argSeen{0};
std::atomic<bool> otherThread{false};
std::thread::id callerId;
std::promise<void>* finished = nullptr;

void recordCall(long arg) {
    scopesSeen = platform::openPoolCount();
    argSeen = arg;
    otherThread = std::this_thread::get_id() != callerId;
    // Comes last: it wakes the test thread, which then reads the three values stored above.
    finished->set_value();
}

void throwAfterRecording(long arg) {
    recordCall(arg);
    throw std::runtime_error("worker failed");
}

TEST(Threads, RunInThreadRunsDetachedInsideAScope) {
    for (auto fn : {recordCall, throwAfterRecording}) {
        std::promise<void> done;
        finished = &done;
        callerId = std::this_thread::get_id();
        scopesSeen = -1;
        // The argument needs more than 32 bits: cut down to an int, it would arrive as 0xffffff01.
        ASSERT_TRUE(runInThread(fn, 0x7fffffff01L));
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_EQ(scopesSeen.load(), 1);
        EXPECT_EQ(argSeen.load(), 0x7fffffff01L);
        EXPECT_TRUE(otherThread.load());
    }
    // The thread's record is freed by the thread itself (checked under the
    // address sanitizer); give the last one time to finish.
    std::this_thread::sleep_for(20ms);
}

std::atomic<int> calls{0};
void countCall(long) { ++calls; }

TEST(Threads, RunInThreadReportsThreadThatCouldNotStart) {
    calls = 0;
    failThreadCreation = true;
    bool started = runInThread(countCall, 1);
    failThreadCreation = false;
    EXPECT_FALSE(started);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 0);
}

// Packs two results into one number: with no scope open beforehand, one open scope and the two
// UTF-8 bytes of the converted letter give 1 * 10 + 2 = 12.
void* echoWithScope(void* arg) {
    // The conversion's buffer lives in the scope runWithPool opened.
    char* text = convertString(L"\u00e9");
    *static_cast<int*>(arg) = platform::openPoolCount() * 10 + static_cast<int>(std::string(text).size());
    return arg;
}

void* throwing(void*) { throw 42; }

TEST(Threads, RunWithPoolReturnsResultAndSwallowsExceptions) {
    int before = platform::openPoolCount();
    int value = 0;
    EXPECT_EQ(runWithPool(echoWithScope, &value), &value);
    EXPECT_EQ(value, (before + 1) * 10 + 2);
    EXPECT_EQ(platform::openPoolCount(), before);
    EXPECT_EQ(runWithPool(throwing, &value), nullptr);
    EXPECT_EQ(platform::openPoolCount(), before);
}

}  // namespace
