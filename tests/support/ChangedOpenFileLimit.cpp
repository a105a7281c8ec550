/*
 * Moves the soft open-file limit of the test process for the life of an object and reads the
 * limits of other processes from /proc. The constructors save both limits first, and the
 * destructor and the comparisons work from that saved copy. The hard limit is never altered, since
 * an unprivileged process could not raise it again.
 */
#include "tests/support/ChangedOpenFileLimit.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace testsupport {

ChangedOpenFileLimit::ChangedOpenFileLimit() {
    if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0) return;
    rlimit changed = m_before;
    // Soft 1024 under hard 4096 becomes 4096; 4096 under 4096 becomes 2048; when both are
    // unlimited it becomes 1024.
    if (m_before.rlim_cur != m_before.rlim_max)
        changed.rlim_cur = m_before.rlim_max;
    else if (m_before.rlim_cur != RLIM_INFINITY)
        changed.rlim_cur = m_before.rlim_cur / 2;
    else
        changed.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &changed);
}

ChangedOpenFileLimit::ChangedOpenFileLimit(rlim_t soft) {
    if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0) return;
    rlimit changed = m_before;
    changed.rlim_cur = m_before.rlim_max == RLIM_INFINITY ? soft : std::min(soft, m_before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &changed);
}

ChangedOpenFileLimit::~ChangedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

bool ChangedOpenFileLimit::changed() const {
    rlimit now{};
    return ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur != m_before.rlim_cur;
}

std::string ChangedOpenFileLimit::before() const {
    return m_before.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(m_before.rlim_cur);
}

std::pair<std::string, std::string> openFileLimits(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        char soft[32] = {}, hard[32] = {};
        // The 14 skipped characters are the label "Max open files"; the soft limit comes before
        // the hard one.
        if (std::sscanf(line.c_str() + 14, "%31s %31s", soft, hard) == 2) return {soft, hard};
    }
    return {};
}

}  // namespace testsupport
