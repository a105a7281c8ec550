/*
 * Builds one time-stamped line with the process id and hands it to writeAll in one piece; a failed
 * write is ignored.
 */
#include "platform/SystemLog.h"

#include "platform/WriteAll.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace platform {

void systemLog(const std::string& text) {
    char stamp[64] = "";
    time_t now = time(nullptr);
    struct tm tmNow;
    // The stamp stays empty when the time cannot be converted.
    if (localtime_r(&now, &tmNow)) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);
    std::string line = std::string(stamp) + " [" + std::to_string(getpid()) + "] " + text + "\n";
    writeAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace platform
