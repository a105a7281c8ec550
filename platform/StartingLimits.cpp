#include "platform/StartingLimits.h"

namespace platform {

namespace {

struct SoftLimit {
    bool known = false;
    rlim_t value = RLIM_INFINITY;
};

SoftLimit currentSoftLimit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    return {true, limit.rlim_cur};
}

// Initialised before main, in the same file as its users, so any program
// that can restore it has taken it.
const SoftLimit startingSoftLimit = currentSoftLimit();

}  // namespace

rlim_t startingOpenFileLimit() noexcept { return startingSoftLimit.value; }

// Runs in children that share the parent's memory until they exec (see
// Spawn): no instrumentation that would write the sanitizer's shadow there.
__attribute__((no_sanitize("address"))) void restoreStartingOpenFileLimit() noexcept {
    rlimit limit{};
    if (!startingSoftLimit.known || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t wanted = startingSoftLimit.value;
    if (limit.rlim_max != RLIM_INFINITY && (wanted == RLIM_INFINITY || wanted > limit.rlim_max))
        wanted = limit.rlim_max;
    if (limit.rlim_cur == wanted) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform
