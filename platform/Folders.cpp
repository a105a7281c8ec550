/*
 * Finds this process's folders and the host's name from environment variables, the password
 * database, /proc and system calls. The library folder builds on the home folder. Only the
 * temporary folder is created here and remembered; the other look-ups run anew at each call.
 */
#include "platform/Folders.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string homeFolder() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string userLibraryFolder() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    // With no home found this gives "/.local/share", still an absolute path.
    return homeFolder() + "/.local/share";
}

std::string temporaryFolder() {
    static std::once_flag once;
    static std::string folder;
    // Concurrent first callers wait for one folder. A failed attempt is not repeated: the result
    // then stays empty for the life of the process.
    std::call_once(once, [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/tagwright-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) {  // mkdtemp makes the folder with mode 0700
            folder = name.data();
            // Left behind empty, one such folder per run would pile up in /tmp;
            // a folder still holding files is kept.
            std::atexit([] { ::rmdir(folder.c_str()); });
        }
    });
    return folder;
}

std::string programFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::string();
    // readlink adds no terminator, so the length comes from its result.
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // "/opt/app/run" gives "/opt/app", while "/run" gives "/" rather than an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string hostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
    return buffer;
}

std::string computerName(const std::string& host) {
    const std::string suffix = ".local";
    // "studio.local" becomes "studio"; a bare ".local" is kept.
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        return host.substr(0, host.size() - suffix.size());
    return host;
}

}  // namespace platform
