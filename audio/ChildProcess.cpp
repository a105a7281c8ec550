#include "audio/ChildProcess.h"
#include "foundation/UniqueFd.h"
#include "platform/Spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace Veltracore {

namespace {

using Clock = std::chrono::steady_clock;

// A process descriptor of the child, closed when it goes out of scope.
class PidFd {
public:
    explicit PidFd(int pid) {
#ifdef SYS_pidfd_open
        fd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
        (void)pid;
#endif
    }
    int get() const { return fd.get(); }

private:
    UniqueFd fd;
};

// Milliseconds until the deadline (at least 0), or -1 without one.
int remainingMs(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

int spawnProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return platform::spawnChild(args[0], args.data(), environ);
}

ChildEnd waitForChild(int pid, int limitSeconds, std::mutex* reapLock, const std::function<void()>& whileReaping) {
    ChildEnd end;
    const bool limited = limitSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    bool killed = false;
    auto killAtLimit = [&] {
        // The child has not been reaped yet: its id cannot have been reused.
        kill(pid, SIGKILL);
        killed = true;
        end.timedOut = true;
    };
    auto reap = [&](int options) {
        std::unique_lock<std::mutex> hold;
        if (reapLock != nullptr) hold = std::unique_lock<std::mutex>(*reapLock);
        int r;
        do {
            r = waitpid(pid, &end.status, options);
        } while (r < 0 && errno == EINTR);
        if (r == pid || r < 0) {
            if (r < 0) end.status = 1 << 8;  // no child to wait for: a failed run
            if (whileReaping) whileReaping();
            return true;
        }
        return false;
    };

    PidFd pidfd(pid);
    if (pidfd.get() >= 0) {
        for (;;) {
            pollfd p{pidfd.get(), POLLIN, 0};
            int wait = killed ? -1 : remainingMs(limited, deadline);
            int r = poll(&p, 1, wait);
            if (r > 0) break;
            if (r < 0 && errno != EINTR) break;
            if (r == 0 && !killed) killAtLimit();
        }
        reap(0);
        return end;
    }
    // Without process descriptors: poll the child's state.
    for (;;) {
        if (reap(WNOHANG)) return end;
        if (!killed && limited && Clock::now() >= deadline) killAtLimit();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace Veltracore
