#include "platform/Spawn.h"

#include "platform/StartingLimits.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// What the child needs; it writes `error` when the program cannot be executed.
struct ChildStart {
    const char* path;
    char* const* argv;
    char* const* envp;
    sigset_t parentMask;
    int error;
};

// Runs in the child on a stack of its own, sharing the parent's memory until
// it execs or exits (the parent's thread waits until then): system calls
// only, and no sanitizer instrumentation writing into that shared memory.
__attribute__((no_sanitize("address"))) int startChild(void* data) {
    auto* start = static_cast<ChildStart*>(data);
    // A handler of the parent would run here on the parent's memory and
    // descriptors: signals go back to their default before they are let
    // through. Ignored ones stay ignored, as with posix_spawn.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (::sigaction(signal, nullptr, &action) != 0) continue;
        if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        ::sigaction(signal, &action, nullptr);
    }
    restoreStartingOpenFileLimit();
    ::sigprocmask(SIG_SETMASK, &start->parentMask, nullptr);
    ::execve(start->path, start->argv, start->envp);
    start->error = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
}

// The child's stack: mapped for one start, unmapped once the child has
// exec'd or exited.
class ChildStack {
public:
    static constexpr size_t kBytes = 64 * 1024;
    ChildStack()
        : m_base(::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
    ~ChildStack() {
        if (valid()) ::munmap(m_base, kBytes);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;
    bool valid() const { return m_base != MAP_FAILED; }
    void* top() const { return static_cast<char*>(m_base) + kBytes; }

private:
    void* m_base;
};

}  // namespace

int spawnChild(const char* path, char* const argv[], char* const envp[]) {
    // posix_spawn cannot set a limit in the child; this starts it the way
    // posix_spawn does (a child sharing our memory, this thread waiting until
    // it has exec'd), so no copy of a large daemon's memory is made.
    ChildStack stack;
    if (!stack.valid()) return -1;
    ChildStart start{path, argv, envp, {}, 0};
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &start.parentMask);
    const pid_t pid = ::clone(startChild, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &start.parentMask, nullptr);
    if (pid < 0) {
        errno = cloneError;
        return -1;
    }
    if (start.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        errno = start.error;
        return -1;
    }
    return pid;
}

}  // namespace platform
