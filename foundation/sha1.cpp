/*
 * Computes SHA-1 digests of strings and files, and for names ending in .mp3 or .m4a can add a
 * second digest over part of the file. A digest is built by sha_init, zero or more sha_update
 * calls and one sha_final, which share the running state in a SHA_INFO. The stream functions feed
 * a file through that sequence in blocks, and the path functions open the file and pick a stream
 * function by extension. They return 0 when the file cannot be opened or an exception is thrown, 1
 * for the whole-file digest alone and 3 for both.
 */
#include "foundation/sha1.h"

#include <cstring>
#include <cwchar>

#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"

namespace {

constexpr int kBlockSize = 8192;

// n must be 1 to 31: with 0 the right shift would be by 32 bits, which is undefined.
inline unsigned int rol(unsigned int v, int n) { return (v << n) | (v >> (32 - n)); }

// Folds the 64 bytes of info->data into the five digest words, so the block must be full before
// the call.
void sha_transform(SHA_INFO* info) {
    unsigned int w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = bytes::be32(info->data + 4 * i);
    }
    // The 16 message words are stretched to 80, one per round; each new word mixes four earlier
    // ones, so they must be filled in ascending order.
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    unsigned int a = info->digest[0], b = info->digest[1], c = info->digest[2], d = info->digest[3],
                 e = info->digest[4];
    for (int i = 0; i < 80; ++i) {
        unsigned int f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        unsigned int t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    info->digest[0] += a;
    info->digest[1] += b;
    info->digest[2] += c;
    info->digest[3] += d;
    info->digest[4] += e;
}

// Layer III bit rates in bits per second: [MPEG-1 = 0, MPEG-2 = 1][index].
const int kBitRates[2][16] = {
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 0},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 0},
};
const int kSampleRates[2][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}};
constexpr int kSamplesPerFrame = 1152;

// Expects four readable bytes and takes MPEG-1 or MPEG-2 Layer III only. FF FB 90 00 passes:
// version 3, layer bits 1, bit rate index 9, sample rate index 0. Refusing bit rate indexes 0 and
// 15 and sample rate index 3 keeps the zero table entries out of the frame length, so the scan
// moves forward after a match.
bool acceptedHeader(const unsigned char* h) {
    if (h[0] != 0xFF) return false;
    if ((h[1] & 0xE0) != 0xE0) return false;
    int version = (h[1] >> 3) & 3;
    if (version != 3 && version != 2) return false;
    if (((h[1] >> 1) & 3) != 1) return false;
    int bitrate = h[2] >> 4;
    if (bitrate == 0 || bitrate == 15) return false;
    if (((h[2] >> 2) & 3) == 3) return false;
    if ((h[3] & 3) == 2) return false;
    return true;
}

// The suffix must be four characters long and match in case; at least one character has to stand
// before it, so ".mp3" alone fails.
bool endsWith(const wchar_t* path, const wchar_t* suffix) {
    size_t n = wcslen(path);
    return n >= 5 && wcscmp(path + n - 4, suffix) == 0;
}

}  // namespace

void sha_init(SHA_INFO* info) {
    info->digest[0] = 0x67452301u;
    info->digest[1] = 0xEFCDAB89u;
    info->digest[2] = 0x98BADCFEu;
    info->digest[3] = 0x10325476u;
    info->digest[4] = 0xC3D2E1F0u;
    info->count_lo = 0;
    info->count_hi = 0;
    info->local = 0;
    memset(info->data, 0, sizeof info->data);
}

void sha_update(SHA_INFO* info, const unsigned char* data, int length) {
    if (length <= 0) return;
    // The bit count is 64 bits wide in two halves. The top three bits of length fall out of this
    // shift and are added to count_hi below: 536870912 bytes give 0 here and 1 there.
    unsigned int bits = (unsigned int)length << 3;
    unsigned int lo = info->count_lo + bits;
    if (lo < info->count_lo) ++info->count_hi;
    info->count_lo = lo;
    info->count_hi += (unsigned int)length >> 29;
    while (length > 0) {
        int take = 64 - info->local;
        if (take > length) take = length;
        memcpy(info->data + info->local, data, take);
        info->local += take;
        data += take;
        length -= take;
        // Emptying a full block at once keeps local between 0 and 63 after the call, which leaves
        // sha_final room for its padding byte.
        if (info->local == 64) {
            sha_transform(info);
            info->local = 0;
        }
    }
}

void sha_final(unsigned char* digest, SHA_INFO* info) {
    unsigned int lo = info->count_lo, hi = info->count_hi;
    int n = info->local;
    info->data[n++] = 0x80;
    // The last 8 bytes of the final block hold the bit count. With 55 bytes pending n is 56 and it
    // still fits; with 56 pending n is 57, so this block is zero-filled and hashed and another one
    // carries the count.
    if (n > 56) {
        memset(info->data + n, 0, 64 - n);
        sha_transform(info);
        n = 0;
    }
    memset(info->data + n, 0, 56 - n);
    bytes::putBE32(info->data + 56, hi);
    bytes::putBE32(info->data + 60, lo);
    sha_transform(info);
    for (int i = 0; i < 5; ++i) bytes::putBE32(digest + 4 * i, info->digest[i]);
}

// Reads from the file's current position to its end and starts the state afresh, so a used
// SHA_INFO may be passed again.
void sha_stream(unsigned char* digest, SHA_INFO* info, FILE* file) {
    static_assert(kBlockSize == 8192);
    unsigned char* block = new unsigned char[kBlockSize];
    sha_init(info);
    size_t n;
    while ((n = fread(block, 1, kBlockSize, file)) > 0) sha_update(info, block, (int)n);
    sha_final(digest, info);
    delete[] block;
}

void sha_stream3(unsigned char* digest, SHA_INFO* info, FILE* file, unsigned long offset) {
    fseek(file, (long)offset, SEEK_SET);
    sha_stream(digest, info, file);
}

// A header needs four bytes, so the last position accepted is length - 4.
bool isMP3FrameHeader(const unsigned char* data, int position, int length) {
    if (position < 0 || position >= length - 3) return false;
    return acceptedHeader(data + position);
}

// Frame length in bytes, header included, with the padding bit adding one. 128000 bit/s at 44100
// Hz gives 147456000 / 352800 = 417, or 418 when padded. The header should have passed the
// acceptance test first; only a zero sample rate is caught here.
int nextMP3Frame(const unsigned char* header) {
    int column = ((header[1] >> 3) & 3) == 3 ? 0 : 1;
    int bitrate = kBitRates[column][header[2] >> 4];
    int rate = kSampleRates[column][(header[2] >> 2) & 3];
    if (rate == 0) return 0;
    return bitrate * kSamplesPerFrame / (8 * rate) + ((header[2] >> 1) & 1);
}

int sha_stream2(unsigned char* whole, unsigned char* audio, SHA_INFO* wholeInfo, SHA_INFO* audioInfo, FILE* file) {
    // The block buffer is reused by every read: positions beyond a short
    // block keep the bytes of the block before it.
    unsigned char* block = new unsigned char[kBlockSize]();
    unsigned char header[4] = {0, 0, 0, 0};
    int carry = 0;
    bool inFrame = false;
    int frames = 0;
    sha_init(wholeInfo);
    sha_init(audioInfo);

    // Positions -n..-1 of a block are the n header bytes kept from the block
    // before it (carry == -n); positions from 0 are the block itself.
    auto byteAt = [&](int pos, int kept) -> unsigned char { return pos < 0 ? header[kept + pos] : block[pos]; };
    // Adds count bytes starting at from to the audio digest, taking the negative positions from
    // header and the rest from block. With kept 2, from -1 and count 417, it takes header[1] and
    // then 416 bytes of the block. The clip keeps the read inside the buffer.
    auto addRange = [&](int from, int count, int kept) {
        if (count <= 0) return;
        if (from < 0) {
            int fromKept = -from < count ? -from : count;
            sha_update(audioInfo, header + kept + from, fromKept);
            from += fromKept;
            count -= fromKept;
        }
        if (count > 0) {
            if (from + count > kBlockSize) count = kBlockSize - from;
            if (count > 0) sha_update(audioInfo, block + from, count);
        }
    };

    size_t got;
    while ((got = fread(block, 1, kBlockSize, file)) > 0) {
        int count = (int)got;
        sha_update(wholeInfo, block, count);

        int kept = 0;  // header bytes addressable at negative positions
        // The start of a possible header was kept from the last block. With carry -2, two bytes of
        // this block complete it; if it is refused, the scan below resumes at position -2 and
        // reads across the seam through byteAt.
        if (carry < 0) {
            int n = -carry;
            memcpy(header + n, block, 4 - n);
            kept = n;
            if (acceptedHeader(header)) {
                ++frames;
                sha_update(audioInfo, header, n);
                carry = nextMP3Frame(header) - n;
                sha_update(audioInfo, block, carry);
                inFrame = true;
                kept = 0;
            }
        }
        if (inFrame && carry > 0) sha_update(audioInfo, block, carry);

        int i = carry;
        while (i < count) {
            bool accepted = false;
            unsigned char probe[4];
            if (i < count - 3) {
                for (int k = 0; k < 4; ++k) probe[k] = byteAt(i + k, kept);
                accepted = acceptedHeader(probe);
            }
            if (accepted) {
                ++frames;
                int next = i + nextMP3Frame(probe);
                if (next > count - 3) {
                    // Carry is the next frame's start measured from the start of the next block. A
                    // 417-byte frame at 8000 in a full block ends at 8417, so 192 bytes are added
                    // now and carry becomes 225.
                    carry = next - count;
                    if (carry >= 0) {
                        addRange(i, count - i, kept);
                    } else {
                        for (int k = 0; k < -carry; ++k) header[k] = block[next + k];
                    }
                    inFrame = true;
                    break;
                }
                addRange(i, next - i, kept);
                i = next;
                inFrame = true;
            } else {
                // A byte that starts no accepted header is passed over without being added, so
                // leading tag data stays out of the audio digest unless it resembles a header.
                ++i;
                inFrame = false;
            }
        }
    }
    sha_final(whole, wholeInfo);
    sha_final(audio, audioInfo);
    delete[] block;
    return frames > 0 ? 3 : 1;
}

// Uses the string's size, so embedded null characters are hashed too.
int generateSHA1(std::string text, unsigned char* digest) {
    SHA_INFO info;
    sha_init(&info);
    sha_update(&info, reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
    sha_final(digest, &info);
    return 1;
}

// For names without the .mp3 ending audio is left untouched; with it, audio is written even when
// no frame was found and the result is 1.
int generateSHA1(const wchar_t* path, unsigned char* whole, unsigned char* audio) {
    try {
        if (path == nullptr) return 0;
        FILE* file = wcsfopen(path, L"rb");
        if (file == nullptr) return 0;
        SHA_INFO wholeInfo, audioInfo;
        int result;
        if (endsWith(path, L".mp3")) {
            result = sha_stream2(whole, audio, &wholeInfo, &audioInfo, file);
        } else {
            sha_stream(whole, &wholeInfo, file);
            result = 1;
        }
        fclose(file);
        return result;
    } catch (...) {
        return 0;
    }
}

int generateSHA1withOffset(const wchar_t* path, unsigned char* whole, unsigned char* second, unsigned long offset) {
    try {
        if (path == nullptr) return 0;
        // The offset plays no part for MP3 files, whose second digest comes from the frame scan.
        if (endsWith(path, L".mp3")) return generateSHA1(path, whole, second);
        FILE* file = wcsfopen(path, L"rb");
        if (file == nullptr) return 0;
        SHA_INFO info;
        sha_stream(whole, &info, file);
        int result = 1;
        if (endsWith(path, L".m4a")) {
            // The file was read to its end above, so this seeks back and hashes everything from
            // offset on.
            sha_stream3(second, &info, file, offset);
            result = 3;
        }
        fclose(file);
        return result;
    } catch (...) {
        return 0;
    }
}
