#include "platform/Trash.h"

#include "platform/Folders.h"
#include "platform/RenameNoReplace.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(PATH_MAX + 1);
    if (!getcwd(cwd.data(), cwd.size())) return std::string();
    return std::string(cwd.data()) + "/" + path;
}

// Drops trailing slashes (but keeps the root).
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Percent-encodes everything but unreserved characters and "/".
std::string escapePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Makes a folder of the trash, or accepts an existing one that is a real
// folder (not a link) owned by the user.
bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool makeFolders(const std::string& path) {
    if (path.empty() || path == "/") return true;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return makeFolders(parentOf(path)) && makeFolder(path);
}

// The topmost folder above `path` on the same file system.
std::string mountTop(const std::string& path, dev_t device) {
    std::string top = path;
    while (top != "/") {
        std::string up = parentOf(top);
        struct stat st;
        if (lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

}  // namespace

bool moveToTrash(const std::string& rawPath, std::string* trashedAs) {
    // An empty path names nothing (not the current folder).
    if (rawPath.empty()) return false;
    std::string path = withoutTrailingSlash(absolutePath(rawPath));
    if (path.empty() || path == "/") return false;
    std::string last = path.substr(path.rfind('/') + 1);
    if (last == "." || last == "..") return false;
    struct stat item;
    if (lstat(path.c_str(), &item) != 0) return false;

    // Choose the trash: the home trash on the same file system, else the
    // top-folder trash of the item's file system.
    std::string trash = userLibraryFolder() + "/Trash";
    std::string infoPath = path;
    struct stat homeSt;
    std::string homeData = userLibraryFolder();
    if (!makeFolders(homeData) || lstat(homeData.c_str(), &homeSt) != 0 || homeSt.st_dev != item.st_dev) {
        std::string top = mountTop(parentOf(path), item.st_dev);
        trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
        // Entries of a top-folder trash name their file relative to the top.
        infoPath = path.substr(top == "/" ? 1 : top.size() + 1);
    }
    if (!makeFolder(trash) || !makeFolder(trash + "/files") || !makeFolder(trash + "/info")) return false;

    std::string name = path.substr(path.rfind('/') + 1);
    char date[32] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string info = "[Trash Info]\nPath=" + escapePath(infoPath) + "\nDeletionDate=" + date + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string entry = attempt == 1 ? name : name + "." + std::to_string(attempt);
        std::string infoFile = trash + "/info/" + entry + ".trashinfo";
        int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool written = writeAll(fd, info.data(), info.size());
        written = close(fd) == 0 && written;
        std::string target = trash + "/files/" + entry;
        int failure = written ? renameNoReplace(path, target) : EIO;
        if (failure == 0) {
            if (trashedAs) *trashedAs = target;
            return true;
        }
        unlink(infoFile.c_str());
        if (failure != EEXIST) return false;
        // A file of that name already lies in the trash: try the next name.
    }
    return false;
}

}  // namespace platform
