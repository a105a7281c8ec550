#pragma once
// Moves the test process's soft open-file limit away from the one it had,
// as the daemon does when it raises its own, and puts it back afterwards.

#include <string>

#include <sys/resource.h>

namespace testsupport {

class ChangedOpenFileLimit {
public:
    // Up to the hard limit when that is higher; otherwise down to half.
    ChangedOpenFileLimit();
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

}  // namespace testsupport
