/*
 * Serves reads at any offset of a file from one cached block of at most 64 KiB, which starts at
 * the offset of the read that last missed it. Reads longer than half a block go past the cache and
 * leave it as it was. FileSession fills a reader pointer for the length of a scope and empties it
 * only if it did the opening, so nested sessions share the outer one's file.
 */
#include "audio/FileBlocks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/SafeFile.h"
#include "foundation/CocoaUtil.h"

namespace Veltracore {

bool FileBlocks::fill(uint64_t offset) {
    uint64_t n = size - offset < BLOCK ? size - offset : BLOCK;
    block.resize(n);
    if (!readFullyAt(fd.get(), block.data(), (size_t)n, (long long)offset)) {
        // An empty block counts as a miss in read, so bytes of a failed read are never served.
        block.clear();
        return false;
    }
    blockStart = offset;
    return true;
}

bool FileBlocks::read(uint64_t offset, unsigned char* out, uint64_t n) {
    if (!fd || offset > size || n > size - offset) return false;
    if (n == 0) return true;
    // Large pieces go straight to the file.
    if (n > BLOCK / 2) return readFullyAt(fd.get(), out, (size_t)n, (long long)offset);
    if (block.empty() || offset < blockStart || offset + n > blockStart + block.size()) {
        if (!fill(offset)) return false;
    }
    memcpy(out, block.data() + (offset - blockStart), n);
    return true;
}

std::unique_ptr<FileBlocks> FileBlocks::open(const std::wstring& path) {
    UniqueFd fd(_wopen(path.c_str(), O_RDONLY));
    if (!fd) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return nullptr;
    return std::make_unique<FileBlocks>(std::move(fd), (uint64_t)st.st_size);
}

FileSession::FileSession(std::unique_ptr<FileBlocks>& blocks, const std::wstring& path) : blocksRef(blocks) {
    if (blocksRef != nullptr) return;
    blocksRef = FileBlocks::open(path);
    opened = blocksRef != nullptr;
}

FileSession::~FileSession() {
    if (opened) blocksRef.reset();
}

}  // namespace Veltracore
