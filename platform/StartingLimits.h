#pragma once
// The soft limit on open files this process was started with. The daemon
// raises its own soft limit to the hard limit; the programs it starts get
// the limit it was started with, as when the user starts them.

#include <sys/resource.h>

namespace platform {

// The soft open-file limit in force when the process started (taken before
// main runs, so nothing the process does at start can change it).
rlim_t startingOpenFileLimit() noexcept;

// Sets the calling process's soft open-file limit back to the starting one
// (never above the hard limit in force). Only system calls: safe in a child
// between fork and exec.
void restoreStartingOpenFileLimit() noexcept;

}  // namespace platform
