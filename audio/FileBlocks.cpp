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
    if (!readFullyAt(fd, block.data(), (size_t)n, (long long)offset)) {
        block.clear();
        return false;
    }
    blockStart = offset;
    return true;
}

bool FileBlocks::read(uint64_t offset, unsigned char* out, uint64_t n) {
    if (fd < 0 || offset > size || n > size - offset) return false;
    if (n == 0) return true;
    // Large pieces go straight to the file.
    if (n > BLOCK / 2) return readFullyAt(fd, out, (size_t)n, (long long)offset);
    if (block.empty() || offset < blockStart || offset + n > blockStart + block.size()) {
        if (!fill(offset)) return false;
    }
    memcpy(out, block.data() + (offset - blockStart), n);
    return true;
}

FileSession::FileSession(int& fd, FileBlocks*& blocks, const std::wstring& path) : fdRef(fd), blocksRef(blocks) {
    if (blocksRef != nullptr) return;
    ownFd = _wopen(path.c_str(), O_RDONLY);
    if (ownFd < 0) return;
    struct stat st;
    if (fstat(ownFd, &st) != 0) {
        close(ownFd);
        ownFd = -1;
        return;
    }
    own = new FileBlocks(ownFd, (uint64_t)st.st_size);
    blocksRef = own;
    fdRef = ownFd;
}

FileSession::~FileSession() {
    if (own == nullptr) return;
    delete own;
    blocksRef = nullptr;
    close(ownFd);
    fdRef = -1;
}

}  // namespace Veltracore
