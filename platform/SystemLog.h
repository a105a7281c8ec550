#pragma once
#include <string>

namespace platform {

// Writes one line to the system log of this platform: standard error, with
// the local time and the process id in front, as one write.
void systemLog(const std::string& text);

}  // namespace platform
