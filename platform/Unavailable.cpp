/*
 * Answers three service requests with fixed results: false, an empty list and an error code. Each
 * function has its own once flag, so its first call logs one line and later or concurrent calls
 * add none.
 */
#include "platform/Unavailable.h"

#include "platform/SystemLog.h"

#include <mutex>

namespace platform {

bool publishService(int, const std::string&, const std::string&) {
    static std::once_flag once;
    std::call_once(once, [] { systemLog("Service publishing (Bonjour) is not available on this platform"); });
    return false;
}

std::vector<std::string> mountedRemovableMedia() {
    static std::once_flag once;
    std::call_once(once, [] { systemLog("Removable media are not available on this platform"); });
    return {};
}

short fileSpecNotAvailable() {
    static std::once_flag once;
    std::call_once(once, [] { systemLog("File specifications (FSSpec) are not available on this platform"); });
    return kFileSpecNotAvailable;
}

}  // namespace platform
