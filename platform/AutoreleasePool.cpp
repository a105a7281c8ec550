#include "platform/AutoreleasePool.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {
namespace {

struct Pool {
    std::vector<void*> buffers;
    ~Pool() {
        for (void* p : buffers) std::free(p);
    }
};

struct ThreadPools {
    // Innermost scope last. The bottom entry is the thread's fallback pool for
    // buffers released with no scope open; it lives until the thread ends.
    std::vector<std::unique_ptr<Pool>> stack;
    ThreadPools() { stack.push_back(std::make_unique<Pool>()); }
};

ThreadPools& pools() {
    thread_local ThreadPools tp;
    return tp;
}

}  // namespace

void* startPool() {
    auto& stack = pools().stack;
    stack.push_back(std::make_unique<Pool>());
    return stack.back().get();
}

void stopPool(void* pool) {
    if (!pool) return;
    auto& stack = pools().stack;
    for (size_t i = stack.size(); i-- > 1;) {
        if (stack[i].get() == pool) {
            while (stack.size() > i) stack.pop_back();
            return;
        }
    }
}

void* autorelease(void* mallocd) {
    if (mallocd) pools().stack.back()->buffers.push_back(mallocd);
    return mallocd;
}

int openPoolCount() { return static_cast<int>(pools().stack.size()) - 1; }

}  // namespace platform
