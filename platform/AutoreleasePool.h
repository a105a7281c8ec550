#pragma once
// Per-thread release scopes for temporary buffers.
//
// A thread opens a scope with startPool(); buffers handed to autorelease()
// while it is open are freed (with free()) when the scope is stopped. Scopes
// nest: a buffer belongs to the innermost open scope of its thread. A buffer
// autoreleased with no scope open is kept until the thread ends.

namespace platform {

// Opens a new innermost scope on the calling thread and returns its handle.
void* startPool();

// Stops the scope `pool` of the calling thread, together with every scope
// opened inside it that is still open, freeing their buffers. An unknown
// handle or null does nothing.
void stopPool(void* pool);

// Hands a malloc'd buffer to the innermost scope of the calling thread and
// returns it. Null is returned unchanged.
void* autorelease(void* mallocd);

// Number of scopes open on the calling thread.
int openPoolCount();

// RAII form of startPool/stopPool.
class PoolScope {
public:
    PoolScope() : pool_(startPool()) {}
    ~PoolScope() { stopPool(pool_); }
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    void* pool_;
};

}  // namespace platform
