/*
 * Floods a local socket from a forked child and lets the test decide how long the connections stay
 * open. The child tries all connections, sends its two counts through the report pipe and then
 * blocks on the hold pipe. The parent reads the counts in waitUntilOpened() and ends the child by
 * closing its end of the hold pipe, in release() or the destructor.
 */
#include "tests/Shared/socket_flood.h"

#include "tests/Shared/messaging_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace msgtest {

namespace {

// The child after fork(): only system calls from here on.
[[noreturn]] void runFlood(const QByteArray& path, int count, int report, int hold) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // For 1000 connections 1064 descriptors are wanted, capped by the hard limit; connections
        // beyond what that allows are counted as failed.
        const rlim_t wanted = static_cast<rlim_t>(count) + 64;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(static_cast<size_t>(path.size()), sizeof address.sun_path - 1));
    // A connect waits while the backlog is full, but not for ever.
    const timeval patience{5, 0};
    int counts[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Failed sockets are counted and the loop goes on, so the two counts always add up to the
        // number of tries.
        if (fd < 0) {
            ++counts[1];
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        // A connection made stays open until the child ends.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            ++counts[0];
        else
            ++counts[1];
    }
    if (::write(report, counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) ::_exit(2);
    char byte = 0;
    // Ends when the parent's write end is closed, by release() or by the parent's exit.
    while (::read(hold, &byte, 1) < 0 && errno == EINTR) {}
    ::_exit(0);
}

}  // namespace

SocketFlood::SocketFlood(const QByteArray& path, int count) {
    int report[2] = {-1, -1};
    int hold[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    UniqueFd holdRead(hold[0]), holdWrite(hold[1]);
    m_child = ::fork();
    if (m_child == 0) {
        // The child's copy of the parent's end would keep it waiting.
        holdWrite.reset();
        reportRead.reset();
        runFlood(path, count, reportWrite.get(), holdRead.get());
    }
    // A failed fork leaves the pipes unset, so waitUntilOpened() and release() return false.
    if (m_child < 0) return;
    m_report = std::move(reportRead);
    m_hold = std::move(holdWrite);
}

SocketFlood::~SocketFlood() {
    m_hold.reset();
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
}

bool SocketFlood::waitUntilOpened(int ms) {
    if (!m_report) return false;
    const bool reported = waitFor(
        [&] {
            pollfd fd{m_report.get(), POLLIN, 0};
            return ::poll(&fd, 1, 0) == 1;
        },
        ms);
    int counts[2] = {-1, -1};
    // A child that died also wakes the poll, but then the read comes up short and the counts keep
    // their -1.
    if (!reported || ::read(m_report.get(), counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) return false;
    m_connected = counts[0];
    m_failed = counts[1];
    return true;
}

bool SocketFlood::release(int ms) {
    m_hold.reset();
    if (m_child <= 0) return false;
    int status = 0;
    if (!waitFor([&] { return ::waitpid(m_child, &status, WNOHANG) == m_child; }, ms)) return false;
    // Already reaped, so the destructor must not signal this pid, which the system may have given
    // to another process.
    m_child = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace msgtest
