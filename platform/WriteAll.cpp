/*
 * Loops over write() until the whole buffer is out, moving past what each call accepted.
 */
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = write(fd, p, n);
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as failure, since retrying it could loop forever.
        if (written <= 0) return false;
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace platform
