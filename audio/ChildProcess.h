#pragma once
// Running an outside program as a child process without a shell, and waiting
// for it with an optional time limit.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Veltracore {

// Starts argv[0] with the arguments (the environment is inherited) and the
// open-file limit this process was started with; the child's process id, or
// -1 when it could not be started.
int spawnProgram(const std::vector<std::string>& argv);

struct ChildEnd {
    int status = 0;         // the wait status
    bool timedOut = false;  // killed at the time limit
};

// Waits until the child has ended, killing it with SIGKILL once it outlives
// limitSeconds (0: no limit). The child is reaped while `reapLock` is held
// (when given), and `whileReaping` runs under that lock right after, so
// whoever kills under the same lock never signals a reaped process.
ChildEnd waitForChild(int pid, int limitSeconds, std::mutex* reapLock, const std::function<void()>& whileReaping);

}  // namespace Veltracore
