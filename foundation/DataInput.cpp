/*
 * Moves typed values between byte streams and memory. On the input side, the typed readers sit on
 * the virtual read(), which a buffered file and a memory block implement; on the output side, the
 * typed writers feed put() one byte at a time. A short read() records the failure on the stream
 * itself, and the typed reader then sets the caller's flag, which is not cleared here, so a caller
 * may read several fields and test once. File output gathers in a buffer that close() must flush
 * before the object is destroyed.
 */
#include "foundation/DataInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>

#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "foundation/util.h"

namespace {

// Decodes modified UTF-8 from exactly `n` bytes. Decoding ends at a stray
// continuation byte, a lead byte of 0xF0 or more, or a sequence cut off by
// the end of the counted bytes. `emit` receives each character.
template <class Emit>
void decodeModifiedUTF8(const unsigned char* bytes, unsigned int n, Emit emit) {
    // Two bytes C3 A9 give 3 << 6 | 0x29 = 0xE9; three bytes E2 82 AC give 0x2000 | 0x80 | 0x2C =
    // 0x20AC. Continuation bytes are masked, not checked.
    unsigned int i = 0;
    while (i < n) {
        unsigned char b = bytes[i];
        if (b < 0x80) {
            emit((unsigned int)b);
            i += 1;
        } else if (b < 0xC0 || b >= 0xF0) {
            return;
        } else if (b < 0xE0) {
            if (i + 2 > n) return;
            emit((unsigned int)(b & 0x1F) << 6 | (bytes[i + 1] & 0x3F));
            i += 2;
        } else {
            if (i + 3 > n) return;
            emit((unsigned int)(b & 0x0F) << 12 | (unsigned int)(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F));
            i += 3;
        }
    }
}

// Reads the count and exactly that many bytes; null (with the flag set)
// when the stream runs short.
std::unique_ptr<unsigned char[]> readCounted(DataInput& in, bool& failedFlag, unsigned int& n) {
    // A flag already set on entry also ends in null, but only after the two count bytes have been
    // consumed.
    unsigned char head[2];
    if (in.read(head, 2) < 2) failedFlag = true;
    if (failedFlag) return nullptr;
    n = bytes::be16(head);
    // Checked before allocating, so a count larger than the remaining data fails without reading a
    // partial string.
    if (!in.checkLength(n, failedFlag)) return nullptr;
    // The extra byte keeps the block non-null for a count of 0, which lets callers tell an empty
    // string from a failure.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[n + 1]);
    if (n > 0 && in.read(bytes.get(), n) < n) failedFlag = true;
    if (failedFlag) return nullptr;
    return bytes;
}

// Must agree with the branches of the wide writeUTF, which sums these lengths for the count and
// then picks the byte pattern from them.
unsigned int encodedLength(unsigned int c) {
    if (c >= 1 && c <= 0x7F) return 1;
    if (c >= 0x80 && c <= 0x7FF) return 2;
    return 3;
}

}  // namespace

// ---- DataInput ----

DataInput::DataInput(std::string n) : name(std::move(n)) {}
DataInput::~DataInput() = default;

// The zero returned on failure looks like a stored zero; only the flag tells them apart.
unsigned char DataInput::readUnsignedByte(bool& failedFlag) {
    unsigned char b;
    if (read(&b, 1) < 1) {
        failedFlag = true;
        return 0;
    }
    return b;
}

bool DataInput::readBoolean(bool& failedFlag) {
    unsigned char b;
    if (read(&b, 1) < 1) {
        failedFlag = true;
        return false;
    }
    return b != 0;
}

short DataInput::readShort(bool& failedFlag) {
    unsigned char b[2];
    if (read(b, 2) < 2) {
        failedFlag = true;
        return 0;
    }
    // The cast restores the sign: bytes FF FE are 65534 unsigned and come back as -2.
    return (short)bytes::be16(b);
}

int DataInput::readInt(bool& failedFlag) {
    unsigned char b[4];
    if (read(b, 4) < 4) {
        failedFlag = true;
        return 0;
    }
    return (int)bytes::be32(b);
}

long long DataInput::readLong(bool& failedFlag) {
    unsigned char b[8];
    if (read(b, 8) < 8) {
        failedFlag = true;
        return 0;
    }
    return (long long)bytes::be64(b);
}

double DataInput::readDouble(bool& failedFlag) {
    long long bits = readLong(failedFlag);
    // Tests the flag rather than the bits, so a flag set by an earlier field also yields 0.0
    // although eight bytes were consumed.
    if (failedFlag) return 0.0;
    double d;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules; a cast
    // would convert the integer's value instead.
    memcpy(&d, &bits, sizeof d);
    return d;
}

wchar_t* DataInput::readUTF(bool& failedFlag) {
    if (fixUTFBug) {
        char* bytes = readCompressUTF(failedFlag);
        if (failedFlag || bytes == nullptr) {
            delete[] bytes;
            return nullptr;
        }
        // The legacy path narrows to one byte per character first and widens afterwards, so
        // characters above 255 do not survive it unchanged.
        std::wstring wide = expand(bytes);
        delete[] bytes;
        wchar_t* result = new wchar_t[wide.size() + 1];
        wmemcpy(result, wide.c_str(), wide.size() + 1);
        return result;
    }
    unsigned int n = 0;
    auto bytes = readCounted(*this, failedFlag, n);
    if (!bytes) return nullptr;
    // Each decoded character uses up at least one source byte, so n characters plus the terminator
    // is the upper bound.
    wchar_t* text = new wchar_t[n + 1];
    unsigned int length = 0;
    // All counted bytes have left the stream by now, so decoding that stops early shortens the
    // text but leaves the next field aligned.
    decodeModifiedUTF8(bytes.get(), n, [&](unsigned int c) { text[length++] = (wchar_t)c; });
    text[length] = 0;
    return text;
}

char* DataInput::readCompressUTF(bool& failedFlag) {
    unsigned int n = 0;
    auto bytes = readCounted(*this, failedFlag, n);
    if (!bytes) return nullptr;
    char* text = new char[n + 1];
    unsigned int length = 0;
    decodeModifiedUTF8(bytes.get(), n, [&](unsigned int c) {
        // Codes up to 255 are kept as they are; larger ones go through removeAccents, and the low
        // eight bits of its result are stored.
        text[length++] = (char)(c <= 255 ? c : (unsigned)removeAccents((int)c) & 0xFF);
    });
    text[length] = 0;
    return text;
}

void DataInput::setFailed(std::string message) {
    // Later failures are usually consequences of the first, so they neither replace its message
    // nor add log lines.
    if (failed) return;
    if (logex) {
        std::string line = name.empty() ? "Read failed: " + message : "[" + name + "] Read failed: " + message;
        log(0, line.c_str());
    }
    failMessage = message;
    failed = true;
}

void DataInput::setInvalidVersion(std::string what, int version) {
    setFailed("Invalid version in " + what + ": " + std::to_string(version));
}

bool DataInput::checkLength(long long length, bool& failedFlag) {
    // With 4 bytes left a length of 10 fails here; when available() is -1 it passes, and the
    // shortage shows up in the read that follows.
    long long left = available();
    if (length < 0 || (left >= 0 && length > left)) {
        setFailed(length < 0 ? "Negative length" : "Too few bytes");
        failedFlag = true;
        return false;
    }
    return true;
}

// ---- FileDataInput ----

FileDataInput::FileDataInput() : DataInput(std::string()) {}

FileDataInput::~FileDataInput() {
    if (fd != -1) ::close(fd);
}

bool FileDataInput::open(const wchar_t* path) {
    name = squash(path);
    if (fd != -1) close();
    fd = _wopen(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fd = -1;
        return false;
    }
    struct stat st;
    // The size is taken once at opening. Pipes, devices and a failed fstat get -1, which turns off
    // the upper limit in checkLength.
    size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    consumed = 0;
    current = 0;
    filled = 0;
    // The result is ignored on purpose of the contract: an empty file still opens, and its first
    // read reports the shortage.
    loadBuffer();
    return true;
}

void FileDataInput::close() {
    if (fd != -1) ::close(fd);
    fd = -1;
}

// Replaces the whole buffer, so it may be called only when the bytes in it have been used up.
// False covers both end of file and a read error.
bool FileDataInput::loadBuffer() {
    current = 0;
    if (fd < 0) {
        filled = 0;
        return false;
    }
    ssize_t got;
    do {
        // A signal can interrupt the call before any data arrives; that is retried, not treated as
        // an error.
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // An error stores -1 here; with current at 0 the buffer still counts as used up, so the next
    // read tries to load again.
    filled = (int)got;
    return got > 0;
}

unsigned int FileDataInput::read(unsigned char* dst, unsigned int count) {
    unsigned int delivered = 0;
    while (delivered < count) {
        // A request may span loads: with 5 bytes buffered and 8 wanted, the first pass copies 5,
        // the buffer is refilled and the second pass copies 3.
        if (current >= filled) {
            if (!loadBuffer()) {
                setFailed("Too few bytes");
                break;
            }
        }
        unsigned int take = (unsigned int)(filled - current);
        if (take > count - delivered) take = count - delivered;
        memcpy(dst + delivered, buffer + current, take);
        current += (int)take;
        delivered += take;
    }
    // Counts short deliveries too, which keeps available() in step with what callers received.
    consumed += delivered;
    return delivered;
}

long long FileDataInput::available() const {
    if (size < 0) return -1;
    long long left = size - consumed;
    // A file that grew after opening can deliver more than its recorded size; the clamp to 0 keeps
    // the result from being mistaken for the -1 that means unknown.
    return left < 0 ? 0 : left;
}

// ---- BufferDataInput ----

BufferDataInput::BufferDataInput(std::string n, const unsigned char* data, int length)
    : DataInput(std::move(n)), start(data), current(data), size(length < 0 || !data ? 0 : length) {}

unsigned int BufferDataInput::read(unsigned char* dst, unsigned int count) {
    long long left = size - (current - start);
    unsigned int take = count;
    if ((long long)take > left) take = (unsigned int)left;
    // A null block has size 0, so this test also keeps memcpy from being given a null pointer.
    if (take > 0) memcpy(dst, current, take);
    current += take;
    if (take < count) setFailed("Too few bytes");
    return take;
}

// ---- DataOutput ----

DataOutput::~DataOutput() = default;

void DataOutput::writeUnsignedByte(unsigned char value) { put(value); }
void DataOutput::writeBoolean(bool value) { put(value ? 1 : 0); }

void DataOutput::writeShort(short value) {
    unsigned char b[2];
    bytes::putBE16(b, (unsigned short)value);
    for (unsigned char c : b) put(c);
}

void DataOutput::writeInt(int value) {
    unsigned char b[4];
    bytes::putBE32(b, (unsigned int)value);
    for (unsigned char c : b) put(c);
}

void DataOutput::writeLong(long long value) {
    unsigned char b[8];
    bytes::putBE64(b, (unsigned long long)value);
    for (unsigned char c : b) put(c);
}

void DataOutput::writeDouble(double value) {
    long long bits;
    memcpy(&bits, &value, sizeof bits);
    writeLong(bits);
}

void DataOutput::writeUTF(const wchar_t* text) {
    if (text == nullptr) text = L"";
    // The length goes out ahead of the text, so a first pass adds it up; the limit is tested
    // before the first put to leave the output untouched on a throw.
    unsigned long total = 0;
    for (const wchar_t* p = text; *p; ++p) total += encodedLength((unsigned int)*p);
    if (total > 65535) throw "UTFDataFormatException";
    // A total of 40000 turns negative as a short, but writeShort casts it back and emits 9C 40,
    // which readCounted takes as unsigned.
    writeShort((short)(unsigned short)total);
    for (const wchar_t* p = text; *p; ++p) {
        unsigned int c = (unsigned int)*p;
        unsigned int n = encodedLength(c);
        if (n == 1) {
            put((unsigned char)c);
        } else if (n == 2) {
            put((unsigned char)(0xC0 | ((c >> 6) & 0x1F)));
            put((unsigned char)(0x80 | (c & 0x3F)));
        } else {
            put((unsigned char)(0xE0 | ((c >> 12) & 0x0F)));
            put((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
            put((unsigned char)(0x80 | (c & 0x3F)));
        }
    }
}

void DataOutput::writeUTF(const char* text) {
    if (text == nullptr) text = "";
    unsigned long total = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) total += *p < 0x80 ? 1 : 2;
    if (total > 65535) throw "UTFDataFormatException";
    writeShort((short)(unsigned short)total);
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if (*p < 0x80) {
            put(*p);
        } else {
            // Byte E9 becomes C3 A9. The shift leaves at most 3, so the lead byte needs no mask.
            put((unsigned char)(0xC0 | (*p >> 6)));
            put((unsigned char)(0x80 | (*p & 0x3F)));
        }
    }
}

// ---- FileDataOutput ----

FileDataOutput::FileDataOutput() : current(buffer), end(buffer + sizeof buffer) {}

FileDataOutput::~FileDataOutput() {
    if (fd != -1) ::close(fd);
}

bool FileDataOutput::open(const wchar_t* path) {
    if (fd != -1) ::close(fd);
    fd = _wopen(path, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // Bytes still buffered for an earlier descriptor are dropped here; call close() first to keep
    // them.
    current = buffer;
    if (fd < 0) {
        fd = -1;
        return false;
    }
    return true;
}

void FileDataOutput::put(unsigned char byte) {
    *current++ = byte;
    // Flushing as soon as the buffer fills guarantees a free byte for the next put, which stores
    // before it tests.
    if (current == end) {
        writeBlock(buffer, (unsigned int)(end - buffer));
        current = buffer;
    }
}

void FileDataOutput::write(const unsigned char* data, unsigned int count) {
    if (count == 0) return;
    // With 2000 bytes buffered, 48 more fit exactly and trigger the flush below; 49 do not, so the
    // 2000 are written and then the 49 directly.
    if ((long)count <= end - current) {
        memcpy(current, data, count);
        current += count;
        if (current == end) {
            writeBlock(buffer, (unsigned int)(end - buffer));
            current = buffer;
        }
        return;
    }
    // Too large for the buffer: the bytes put before go out first.
    if (current > buffer) writeBlock(buffer, (unsigned int)(current - buffer));
    current = buffer;
    writeBlock(data, count);
}

void FileDataOutput::writeBlock(const unsigned char* data, unsigned int count) {
    // After one failure later blocks are discarded, so nothing is written behind a gap.
    if (failed) return;
    unsigned int written = 0;
    ssize_t result = 0;  // of the last write call: the failing one when the loop stops short
    int error = 0;
    while (written < count) {
        // The descriptor may accept only part of a block; the loop continues from the first
        // unwritten byte.
        result = fd < 0 ? -1 : ::write(fd, data + written, count - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            error = result < 0 ? errno : 0;
            break;
        }
        written += (unsigned int)result;
    }
    if (written < count) {
        wchar_t message[128];
        swprintf(message, 128, L"Write failed (%d vs. %d) %d %d", (int)count, (int)result, fd, error);
        log(0, message);
        failed = true;
    }
}

void FileDataOutput::close() {
    if (fd == -1) return;
    // Must precede the close, since the buffered tail has no other way out. A second call returns
    // at the top because fd is then -1.
    if (current > buffer) writeBlock(buffer, (unsigned int)(current - buffer));
    current = buffer;
    // Some file systems report a delayed write error only at this point, so it counts as a failed
    // output.
    if (::close(fd) != 0) failed = true;
    fd = -1;
}
