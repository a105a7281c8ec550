#pragma once
// Counts runs of background threads that use an object, so the object can
// wait for the last of them before it goes. The threads hold the counter
// through a shared pointer: it outlives the object when a thread is still
// leaving after its last report.
#include <condition_variable>
#include <mutex>

namespace facade {

class RunCount {
public:
    void begin() {
        std::lock_guard<std::mutex> hold(mutex);
        ++running;
    }
    void end() {
        std::lock_guard<std::mutex> hold(mutex);
        --running;
        ended.notify_all();
    }
    void waitForNone() {
        std::unique_lock<std::mutex> hold(mutex);
        ended.wait(hold, [this] { return running == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

}  // namespace facade
