/*
 * Reads and raises the soft RLIMIT_NOFILE of the process; both entry points answer 0 when the
 * limit cannot be read.
 */
#include "Shared/OpenFileLimit.h"

#include <limits>

#include <sys/resource.h>

namespace OpenFileLimit {

namespace {

quint64 value(rlim_t limit) {
    return limit == RLIM_INFINITY ? std::numeric_limits<quint64>::max() : static_cast<quint64>(limit);
}

}  // namespace

quint64 raiseToHardLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If the raise is refused, `limit` keeps the old soft value, which is then still the one
        // reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return value(limit.rlim_cur);
}

quint64 current() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return value(limit.rlim_cur);
}

}  // namespace OpenFileLimit
