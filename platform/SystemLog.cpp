#include "platform/SystemLog.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace platform {

void systemLog(const std::string& text)
{
    char stamp[64] = "";
    time_t now = time(nullptr);
    struct tm tmNow;
    if (localtime_r(&now, &tmNow))
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);
    std::string line = std::string(stamp) + " [" + std::to_string(getpid()) + "] " + text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace platform
