#pragma once
// Reads of an open file through one cached block, so that a walk over many
// small pieces (frame headers, windows) makes one system call per block
// instead of one per piece.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UniqueFd.h"

namespace Veltracore {

class FileBlocks {
public:
    static constexpr unsigned BLOCK = 64 * 1024;

    FileBlocks(UniqueFd fd, uint64_t size) : fd(std::move(fd)), size(size) {}
    // The file opened for reading, or null when it cannot be opened.
    static std::unique_ptr<FileBlocks> open(const std::wstring& path);

    // Exactly n bytes at the offset; false when they are not all in the
    // file or the read fails.
    bool read(uint64_t offset, unsigned char* out, uint64_t n);

    uint64_t fileSize() const { return size; }

private:
    bool fill(uint64_t offset);

    UniqueFd fd;
    uint64_t size;
    std::vector<unsigned char> block;
    uint64_t blockStart = 0;
};

// Opens the file of a reader for one operation when it is not open already
// (the reader keeps its file open only while it is being constructed), and
// closes it again at the end of the operation.
class FileSession {
public:
    FileSession(std::unique_ptr<FileBlocks>& blocks, const std::wstring& path);
    ~FileSession();
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

private:
    std::unique_ptr<FileBlocks>& blocksRef;
    bool opened = false;
};

}  // namespace Veltracore
