/*
 * Replaces a file by way of a temporary sibling and moves exact byte counts through descriptors. A
 * replacement starts with create, is filled through the descriptor or the stdio stream, and ends
 * in commit or abandon. Both endings leave the object empty, so the destructor then has nothing to
 * undo.
 */
#include "audio/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"
#include "platform/WriteAll.h"

namespace Veltracore {

ReplacementFile::~ReplacementFile() { abandon(); }

bool ReplacementFile::create(const std::wstring& finalPath, const std::wstring& modeSource) {
    abandon();
    targetPath = squash(finalPath);
    if (targetPath.empty()) return false;
    // A link is kept: the file it points to gets the new content.
    struct stat linkStat;
    // rename would replace the link itself, so the target is resolved first. A dangling link makes
    // realpath fail, and create returns false before making a file.
    if (lstat(targetPath.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
        char* resolved = realpath(targetPath.c_str(), nullptr);
        if (resolved == nullptr) return false;
        targetPath = resolved;
        free(resolved);
    }
    std::string folder = ".";
    std::string name = targetPath;
    size_t slash = targetPath.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : targetPath.substr(0, slash);
        name = targetPath.substr(slash + 1);
    }
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // the root folder the prefix is empty, which avoids a leading "//".
    std::string pattern =
        (folder == "/" ? std::string() : folder) + "/" + siblingName(folder, name, ".", ".tmp-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return false;
    descriptor = fd;
    tempPath = buffer.data();

    struct stat st;
    bool haveMode = false;
    mode_t mode = 0600;
    if (lstat(targetPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // 0100644 becomes 0644.
        mode = st.st_mode & 07777;
        haveMode = true;
    } else if (!modeSource.empty() && stat(squash(modeSource).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        haveMode = true;
    }
    if (haveMode && fchmod(descriptor, mode) != 0) {
        abandon();
        return false;
    }
    return true;
}

FILE* ReplacementFile::stream() {
    if (file == nullptr && descriptor >= 0) file = fdopen(descriptor, "wb");
    return file;
}

bool ReplacementFile::commit() {
    if (descriptor < 0) return false;
    bool ok = true;
    if (file != nullptr && fflush(file) != 0) ok = false;
    // fsync covers only what has reached the kernel, hence the fflush before it. Syncing before
    // the rename keeps the final name from pointing at data not yet on disk.
    if (ok && fsync(descriptor) != 0) ok = false;
    // fclose also closes the descriptor under the stream, so exactly one of the two calls is made.
    int closed = file != nullptr ? fclose(file) : ::close(descriptor);
    file = nullptr;
    descriptor = -1;
    if (closed != 0) ok = false;
    if (ok && rename(tempPath.c_str(), targetPath.c_str()) != 0) ok = false;
    if (!ok) unlink(tempPath.c_str());
    tempPath.clear();
    return ok;
}

void ReplacementFile::abandon() {
    if (file != nullptr) {
        fclose(file);
    } else if (descriptor >= 0) {
        ::close(descriptor);
    }
    file = nullptr;
    descriptor = -1;
    if (!tempPath.empty()) unlink(tempPath.c_str());
    tempPath.clear();
}

bool readFullyAt(int fd, unsigned char* data, size_t n, long long offset) {
    while (n > 0) {
        // A read may be partial: if 100 bytes are wanted and 60 arrive, the next pass asks for 40
        // at offset + 60.
        ssize_t r = ::pread(fd, data, n, (off_t)offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= (size_t)r;
        offset += r;
    }
    return true;
}

bool writeFullyAt(int fd, const unsigned char* data, size_t n, long long offset) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, (off_t)offset);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= (size_t)w;
        offset += w;
    }
    return true;
}

bool copyRangeAt(int from, long long fromOffset, int to, long long n) {
    if (n < 0) return false;
    const size_t chunk = 1 << 20;
    // Small copies get a buffer of their own size plus one byte, so n = 0 still allocates
    // something.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n < (long long)chunk ? (size_t)n + 1 : chunk]);
    while (n > 0) {
        size_t want = n < (long long)chunk ? (size_t)n : chunk;
        if (!readFullyAt(from, buffer.get(), want, fromOffset)) return false;
        if (!platform::writeAll(to, buffer.get(), want)) return false;
        fromOffset += (long long)want;
        n -= (long long)want;
    }
    return true;
}

}  // namespace Veltracore
