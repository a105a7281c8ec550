#include "tests/support/ChangedOpenFileLimit.h"

namespace testsupport {

ChangedOpenFileLimit::ChangedOpenFileLimit() {
    if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0) return;
    rlimit changed = m_before;
    if (m_before.rlim_cur != m_before.rlim_max)
        changed.rlim_cur = m_before.rlim_max;
    else if (m_before.rlim_cur != RLIM_INFINITY)
        changed.rlim_cur = m_before.rlim_cur / 2;
    else
        changed.rlim_cur = 1024;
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

}  // namespace testsupport
