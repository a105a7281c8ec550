#include "audio/MovieHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "audio/SafeFile.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/UniqueFd.h"

namespace Veltracore {

namespace {

// The file, closed when the reader is done.
UniqueFd openFile(const std::wstring& path) { return UniqueFd(_wopen(path.c_str(), O_RDONLY | O_CLOEXEC)); }

struct Box {
    char type[4];
    long long body;  // first byte after the header
    long long end;   // first byte after the box
};

// The box at `at` inside [at, limit); false when no whole header fits or the
// stated size is impossible. A box that claims to run past the limit is cut
// at it (a truncated file still shows its first boxes).
bool readBox(int fd, long long at, long long limit, Box& box) {
    unsigned char header[16];
    if (limit - at < 8 || !readFullyAt(fd, header, 8, at)) return false;
    bool failed = false;
    BufferDataInput in("box", header, 8);
    uint32_t size = (uint32_t)in.readInt(failed);
    memcpy(box.type, header + 4, 4);
    long long headerLength = 8;
    long long length = size;
    if (size == 1) {
        if (limit - at < 16 || !readFullyAt(fd, header + 8, 8, at + 8)) return false;
        BufferDataInput large("box", header + 8, 8);
        long long stated = large.readLong(failed);
        if (stated < 0) return false;
        headerLength = 16;
        length = stated;
    } else if (size == 0) {
        length = limit - at;  // runs to the end of its container
    }
    if (failed || length < headerLength) return false;
    box.body = at + headerLength;
    box.end = length > limit - at ? limit : at + length;
    return true;
}

// The first box of the type among the boxes of [from, limit).
bool findBox(int fd, long long from, long long limit, const char* type, Box& found) {
    long long at = from;
    Box box;
    while (readBox(fd, at, limit, box)) {
        if (memcmp(box.type, type, 4) == 0) {
            found = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

}  // namespace

int getQuickTimeSeconds(std::wstring path) {
    const UniqueFd file = openFile(path);
    struct stat st;
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    Box moov, mvhd;
    if (!findBox(file.get(), 0, st.st_size, "moov", moov)) return 0;
    if (!findBox(file.get(), moov.body, moov.end, "mvhd", mvhd)) return 0;

    // Version and flags, then the creation and modification times, the time
    // scale and the duration: 32-bit times and duration in version 0,
    // 64-bit ones in version 1.
    unsigned char body[32];
    long long available = mvhd.end - mvhd.body;
    if (available < 20 || !readFullyAt(file.get(), body, 1, mvhd.body)) return 0;
    int version = body[0];
    long long need = version == 1 ? 32 : 20;
    if (version > 1 || available < need || !readFullyAt(file.get(), body, (size_t)need, mvhd.body)) return 0;
    bool failed = false;
    BufferDataInput in("mvhd", body + 4, (int)need - 4);
    uint64_t scale, duration;
    if (version == 1) {
        in.readLong(failed);
        in.readLong(failed);
        scale = (uint32_t)in.readInt(failed);
        duration = (uint64_t)in.readLong(failed);
        if (duration == UINT64_MAX) return 0;
    } else {
        in.readInt(failed);
        in.readInt(failed);
        scale = (uint32_t)in.readInt(failed);
        duration = (uint32_t)in.readInt(failed);
        if (duration == UINT32_MAX) return 0;
    }
    if (failed || scale == 0) return 0;
    uint64_t seconds = duration / scale;
    return seconds > (uint64_t)INT_MAX ? INT_MAX : (int)seconds;
}

bool hasFileTypeBox(const std::wstring& path) {
    const UniqueFd file = openFile(path);
    unsigned char head[8];
    return file.valid() && readFullyAt(file.get(), head, sizeof head, 0) && memcmp(head + 4, "ftyp", 4) == 0;
}

}  // namespace Veltracore
