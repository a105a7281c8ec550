#pragma once

#include <QtGlobal>

// The process's limit on open files.
namespace OpenFileLimit {

// Raises the soft limit to the hard limit, so that a daemon started under a
// small default soft limit can use all the descriptors it is allowed.
// Returns the soft limit in force afterwards.
quint64 raiseToHardLimit();

// The soft limit in force (no limit reads as the largest value).
quint64 current();

}  // namespace OpenFileLimit
