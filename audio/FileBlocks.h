#pragma once
// Reads of an open file through one cached block, so that a walk over many
// small pieces (frame headers, windows) makes one system call per block
// instead of one per piece.
#include <cstdint>
#include <string>
#include <vector>

namespace Veltracore {

class FileBlocks {
public:
    static constexpr unsigned BLOCK = 64 * 1024;

    FileBlocks(int fd, uint64_t size) : fd(fd), size(size) {}

    // Exactly n bytes at the offset; false when they are not all in the
    // file or the read fails.
    bool read(uint64_t offset, unsigned char* out, uint64_t n);

    uint64_t fileSize() const { return size; }

private:
    bool fill(uint64_t offset);

    int fd;
    uint64_t size;
    std::vector<unsigned char> block;
    uint64_t blockStart = 0;
};

// Opens the file of a reader for one operation when it is not open already
// (the reader keeps its file open only while it is being constructed).
class FileSession {
public:
    FileSession(int& fd, FileBlocks*& blocks, const std::wstring& path);
    ~FileSession();
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

private:
    int& fdRef;
    FileBlocks*& blocksRef;
    FileBlocks* own = nullptr;
    int ownFd = -1;
};

}  // namespace Veltracore
