#pragma once
// Folder and host queries of this platform. Paths are UTF-8.

#include <string>

namespace platform {

// The user's home folder: $HOME, else the password database's entry.
std::string homeFolder();

// The user's Library folder: the XDG data home ($XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share).
std::string userLibraryFolder();

// The temporary folder of this process: a private folder (mode 0700) made
// with mkdtemp below $TMPDIR (or /tmp) on first use and kept for the life of
// the process; removed at a normal exit when it is empty. Empty when it cannot
// be made.
std::string temporaryFolder();

// The folder of the running program (the install root).
std::string programFolder();

// The host name as the system reports it; empty when unknown.
std::string hostName();

// The computer's name for display: the host name without a trailing
// ".local" when something precedes it.
std::string computerName(const std::string& host);

}  // namespace platform
