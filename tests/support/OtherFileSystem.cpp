#include "tests/support/OtherFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace testsupport {
namespace {

// Places where any program may make scratch folders; other mounts are left
// alone, whoever runs the tests.
std::vector<std::string> scratchFolders() {
    std::vector<std::string> folders;
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value && value[0] == '/') folders.push_back(value);
    }
    folders.push_back("/run/user/" + std::to_string(getuid()));
    for (const char* fixed : {"/dev/shm", "/tmp", "/var/tmp"}) folders.push_back(fixed);
    return folders;
}

// True when the folder above `folder` lies on another file system.
bool isTop(const std::string& folder, dev_t device) {
    const std::string up = std::filesystem::path(folder).parent_path().string();
    struct stat st;
    return folder != "/" && ::lstat(up.c_str(), &st) == 0 && st.st_dev != device;
}

}  // namespace

OtherFileSystemDir::OtherFileSystemDir(const std::string& near) {
    struct stat nearSt;
    if (::stat(near.c_str(), &nearSt) != 0) {
        reason_ = "cannot look at " + near;
        return;
    }
    std::string looked;
    for (const std::string& candidate : scratchFolders()) {
        looked += (looked.empty() ? "" : ", ") + candidate;
        std::error_code ec;
        // Links such as /var/tmp -> /tmp are followed: the trash works on real paths.
        const std::string folder = std::filesystem::canonical(candidate, ec).string();
        struct stat st;
        if (ec || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev == nearSt.st_dev ||
            !isTop(folder, st.st_dev) || ::access(folder.c_str(), W_OK) != 0)
            continue;
        std::string pattern = folder + "/twtest.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) continue;
        path_ = name.data();
        top_ = folder;
        return;
    }
    reason_ = "no writable file system other than the one of " + near + " mounted at any of " + looked;
}

OtherFileSystemDir::~OtherFileSystemDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
