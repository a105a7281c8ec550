/*
 * Runs a function between startPool and stopPool, here or on a detached thread. runInThread packs
 * function and argument into a heap record, which the thread hands through runWithPool to
 * doThread.
 */
#include "foundation/thread.h"

#include "foundation/CocoaUtil.h"

#include <cxxabi.h>
#include <pthread.h>

namespace {

struct ThreadRecord {
    void (*fn)(long);
    long arg;
};

}  // namespace

void* runWithPool(void* (*fn)(void*), void* arg) {
    void* pool = startPool();
    void* result = nullptr;
    try {
        result = fn(arg);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation must unwind to the end.
        stopPool(pool);
        throw;
    } catch (...) {
        result = nullptr;
    }
    stopPool(pool);
    return result;
}

void* doThread(void* record) {
    ThreadRecord* r = static_cast<ThreadRecord*>(record);
    try {
        r->fn(r->arg);
    } catch (abi::__forced_unwind&) {
        // The rethrow skips the delete below, so the record is freed here as well.
        delete r;
        throw;
    } catch (...) {}
    delete r;
    return nullptr;
}

void* doCocoaThread(void* record) { return runWithPool(doThread, record); }

bool runInThread(void (*fn)(long), long arg) {
    ThreadRecord* record = new ThreadRecord{fn, arg};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, doCocoaThread, record) != 0) {
        // No thread took over the record, so it still belongs to this function.
        delete record;
        return false;
    }
    pthread_detach(thread);
    return true;
}
