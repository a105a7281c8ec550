#pragma once
// Services of the original platform that Linux does not offer here. Each
// reports that it is not available, and says so once per process on the
// system log.

#include <string>
#include <vector>

namespace platform {

// Service publishing on the local network (zero-configuration): never
// published; false.
bool publishService(int port, const std::string& type, const std::string& name);

// Mounted removable volumes as the desktop workspace reports them: none are
// known here; an empty list.
std::vector<std::string> mountedRemovableMedia();

// Error code of the file specifications of the original platform's media
// framework, which does not exist here.
constexpr short kFileSpecNotAvailable = -4;  // "unimplemented"
short fileSpecNotAvailable();

}  // namespace platform
