#pragma once
// Open-file limits in tests: the test process's soft limit moved away from
// the one it had (as the daemon does when it raises its own) and put back
// afterwards, and the limits another process runs under.

#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/types.h>

namespace testsupport {

class ChangedOpenFileLimit {
public:
    // Up to the hard limit when that is higher; otherwise down to half.
    ChangedOpenFileLimit();
    // To this soft limit (at most the hard limit).
    explicit ChangedOpenFileLimit(rlim_t soft);
    ~ChangedOpenFileLimit();
    ChangedOpenFileLimit(const ChangedOpenFileLimit&) = delete;
    ChangedOpenFileLimit& operator=(const ChangedOpenFileLimit&) = delete;

    // Whether the soft limit now differs from the one before.
    bool changed() const;
    // The soft limit before, as `ulimit -n` prints it.
    std::string before() const;

private:
    rlimit m_before{};
};

// The soft and hard limits on open files of process `pid` as its
// /proc/<pid>/limits shows them ("256", "unlimited"); empty when unreadable.
std::pair<std::string, std::string> openFileLimits(pid_t pid);

}  // namespace testsupport
