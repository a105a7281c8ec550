/*
 * Checks the SHA-1 code against OpenSSL and fixed digests, then the MP3 walker that digests a
 * file's audio frames apart from the whole file. Synthetic files are put together from frames and
 * zero filler, written to a scratch folder and digested. The expected audio digest is OpenSSL's
 * result over the bytes that should count, joined in order. Several layouts place a frame or its
 * header at an exact distance from offset 8192, where the walker goes on to its next block, so
 * they hold only for that block size.
 */
#include "foundation/sha1.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the high half of a byte first. The default of 20 is the length of a SHA-1 digest; the
// header tests pass 4.
std::string hex(const unsigned char* d, int n = 20) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

std::string oracle(const Bytes& bytes) {
    unsigned char d[20];
    SHA1(bytes.data(), bytes.size(), d);
    return hex(d);
}

// Feeds the input in the given pieces and the remainder in a last update: 1000 bytes with {1, 499}
// go in as 1, 499 and 500. The pieces must not add up to more than the input.
std::string ours(const Bytes& bytes, const std::vector<int>& splits) {
    SHA_INFO info;
    sha_init(&info);
    size_t pos = 0;
    for (int s : splits) {
        sha_update(&info, bytes.data() + pos, s);
        pos += s;
    }
    sha_update(&info, bytes.data() + pos, (int)(bytes.size() - pos));
    unsigned char d[20];
    sha_final(d, &info);
    return hex(d);
}

TEST(Sha1, PublishedVectors) {
    struct Case {
        std::string input;
        std::string digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        unsigned char d[20];
        EXPECT_EQ(1, generateSHA1(c.input, d));
        EXPECT_EQ(c.digest, hex(d)) << c.input.size();
    }
}

TEST(Sha1, AnySplitOfTheInputGivesTheSameDigest) {
    Bytes data(1000);
    // Since 131 is odd, the pattern repeats only after 256 bytes, so neighbouring 64-byte blocks
    // differ and a skipped or repeated block changes the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 131 + 7);
    // The lengths sit around the padding limits. Padding takes at least 9 bytes, so 55 still fits
    // one block (55 + 9 = 64) while 56 needs a second; 119 and 120 do the same one block later.
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
        Bytes part(data.begin(), data.begin() + length);
        std::string expected = oracle(part);
        EXPECT_EQ(expected, ours(part, {})) << length;
        // Below 2 bytes the second piece would be negative: length 1 gives 1 / 2 - 1 = -1.
        if (length >= 3) {
            EXPECT_EQ(expected, ours(part, {1, (int)length / 2 - 1})) << length;
        }
        if (length >= 64) {
            // 63 bytes leave a block one short, the next byte completes it, and the empty update
            // must change nothing.
            EXPECT_EQ(expected, ours(part, {63, 1, 0})) << length;
        }
    }
}

// ---- MP3 frame walker ----

constexpr unsigned char kHeader128k[4] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 L3 128k 44.1k, 417 bytes

// Body bytes stay below 200, so the walker can't find a false header inside a frame. Different
// salts give frames different bodies, so a missing or swapped frame shows in the digest. The
// length must be at least 4 to hold the header.
Bytes frame(const unsigned char header[4], int length, int salt) {
    Bytes f(length);
    memcpy(f.data(), header, 4);
    for (int i = 4; i < length; ++i) f[i] = (unsigned char)((i * 7 + salt) % 200);  // never 0xFF
    return f;
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

void append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// In these tests result is 3 when both digests are made, 1 when no frame was accepted or the name
// doesn't end in lower-case ".mp3", and 0 for a missing file.
struct Digests {
    int result;
    std::string whole, audio;
};

Digests digestFile(const testsupport::TempDir& dir, const std::string& name, const Bytes& content) {
    std::string path = dir.write(name, std::string(content.begin(), content.end()));
    unsigned char area[40];
    // The first 20 bytes receive the whole-file digest and the last 20 the audio digest. The fill
    // makes a half that was never written read as "abab...".
    memset(area, 0xAB, sizeof area);
    int result = generateSHA1(expand(path).c_str(), area, area + 20);
    return {result, hex(area), hex(area + 20)};
}

TEST(Mp3FrameHeader, AcceptsOnlyMpeg12LayerThree) {
    struct Case {
        unsigned char h[4];
        bool accepted;
        int length;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, 417},  // MPEG-1, 128k, 44.1k
        {{0xFF, 0xFB, 0x92, 0x00}, true, 418},  // with padding
        {{0xFF, 0xFA, 0x90, 0x00}, true, 417},  // bit 0 of byte 1 ignored
        {{0xFF, 0xFB, 0xE4, 0x00}, true, 960},  // 320k, 48k: 320000*1152/384000
        {{0xFF, 0xF3, 0x80, 0x00}, true, 417},  // MPEG-2, 64k, 22.05k (1152 samples)
        {{0xFF, 0xE3, 0x80, 0x00}, false, 0},   // MPEG-2.5
        {{0xFF, 0xEB, 0x90, 0x00}, false, 0},   // reserved version
        {{0xFF, 0xFD, 0x90, 0x00}, false, 0},   // layer II
        {{0xFF, 0xFF, 0x90, 0x00}, false, 0},   // layer I
        {{0xFF, 0xFB, 0x00, 0x00}, false, 0},   // free bit rate
        {{0xFF, 0xFB, 0xF0, 0x00}, false, 0},   // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x00}, false, 0},   // reserved sample rate
        {{0xFF, 0xFB, 0x90, 0x02}, false, 0},   // reserved emphasis
        {{0xFF, 0xFB, 0x90, 0x03}, true, 417},  // emphasis 3 accepted
        {{0xFE, 0xFB, 0x90, 0x00}, false, 0},   // no sync
        {{0xFF, 0xDB, 0x90, 0x00}, false, 0},   // incomplete sync
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.accepted, isMP3FrameHeader(c.h, 0, 4)) << hex(c.h, 4);
        if (c.accepted) {
            // The length is cut, not rounded: 128000 * 1152 / (44100 * 8) is 417.96, giving 417,
            // and the padding bit adds one byte.
            EXPECT_EQ(c.length, nextMP3Frame(c.h)) << hex(c.h, 4);
        }
    }
    // The 4 bytes must lie before length.
    unsigned char buf[6] = {0, 0xFF, 0xFB, 0x90, 0x00, 0};
    // The header takes up offsets 1 to 4, so a length of 5 just holds it and 4 cuts off its last
    // byte.
    EXPECT_TRUE(isMP3FrameHeader(buf, 1, 5));
    EXPECT_FALSE(isMP3FrameHeader(buf, 1, 4));
}

TEST(Mp3Digest, FrameAfterTagAndTrailingBytes) {
    testsupport::TempDir dir;
    // A 10-byte ID3 header whose last four bytes give the size of what follows, so the tag is 110
    // bytes long. Neither it nor the 3 trailing zeros may enter the audio digest.
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 100};
    append(tag, zeros(100));
    Bytes f = frame(kHeader128k, 417, 1);
    Bytes file = tag;
    append(file, f);
    append(file, zeros(3));
    Digests d = digestFile(dir, "a.mp3", file);
    EXPECT_EQ(3, d.result);
    EXPECT_EQ(oracle(file), d.whole);
    EXPECT_EQ(oracle(f), d.audio);
}

TEST(Mp3Digest, ConsecutiveFramesAndJunkBetweenThem) {
    testsupport::TempDir dir;
    Bytes a = frame(kHeader128k, 417, 1);
    unsigned char padded[4] = {0xFF, 0xFB, 0x92, 0x00};
    Bytes b = frame(padded, 418, 2);
    Bytes c = frame(kHeader128k, 417, 3);
    // Frame a starts at 5 and b at 422, directly after it; 7 zeros then put c at 847. The walker
    // has to follow a frame's length and also search again when no header comes next.
    Bytes file = zeros(5);
    append(file, a);
    append(file, b);
    append(file, zeros(7));
    append(file, c);
    append(file, zeros(10));
    Bytes expected = a;
    append(expected, b);
    append(expected, c);
    Digests d = digestFile(dir, "frames.mp3", file);
    EXPECT_EQ(3, d.result);
    EXPECT_EQ(oracle(expected), d.audio);
}

TEST(Mp3Digest, FrameCrossingTheBlockBoundary) {
    testsupport::TempDir dir;
    Bytes f = frame(kHeader128k, 417, 4);
    Bytes file = zeros(8000);  // frame runs from 8000 to 8416
    // 192 bytes of the frame lie before 8192 and 225 after it, and they must enter the digest once
    // and in order.
    append(file, f);
    append(file, zeros(500));
    Digests d = digestFile(dir, "cross.mp3", file);
    EXPECT_EQ(3, d.result);
    EXPECT_EQ(oracle(file), d.whole);
    EXPECT_EQ(oracle(f), d.audio);
}

TEST(Mp3Digest, HeaderSplitAcrossTheBlockBoundary) {
    // Frame A ends 2 bytes before the block end, so the header of frame B
    // has 2 bytes in each block: A is left out, and B's bytes in the second
    // block enter the digest twice.
    testsupport::TempDir dir;
    Bytes a = frame(kHeader128k, 417, 5);
    Bytes b = frame(kHeader128k, 417, 6);
    Bytes file = zeros(8190 - 417);
    append(file, a);
    ASSERT_EQ(8190u, file.size());
    append(file, b);
    append(file, zeros(300));
    Bytes expected = b;
    // Frame b starts at 8190, so the second block begins with its byte 2. The expected input is
    // 417 bytes plus these 415.
    append(expected, slice(b, 2, b.size()));
    Digests d = digestFile(dir, "split.mp3", file);
    EXPECT_EQ(3, d.result);
    EXPECT_EQ(oracle(file), d.whole);
    EXPECT_EQ(oracle(expected), d.audio);
}

TEST(Mp3Digest, HeaderThreeBytesBeforeTheBoundaryIsNotRecognised) {
    testsupport::TempDir dir;
    Bytes a = frame(kHeader128k, 417, 7);
    Bytes b = frame(kHeader128k, 417, 8);
    Bytes c = frame(kHeader128k, 417, 9);
    Bytes file = zeros(8189 - 417);
    append(file, a);
    append(file, b);  // header at 8189: 3 bytes here, 1 in the next block
    append(file, c);
    append(file, zeros(20));
    Bytes expected = a;
    // Frame b is left out whole. Its body holds no 0xFF, so the search next stops at c, at offset
    // 8606.
    append(expected, c);
    Digests d = digestFile(dir, "three.mp3", file);
    EXPECT_EQ(3, d.result);
    EXPECT_EQ(oracle(expected), d.audio);
}

TEST(Mp3Digest, FilesWithoutAcceptedFramesOrMp3Name) {
    testsupport::TempDir dir;
    Bytes f = frame(kHeader128k, 417, 1);
    Bytes file = zeros(20);
    append(file, f);
    append(file, zeros(20));

    // More than 8192 zeros, so finding no frame has to hold across a block change too. The frame
    // added next is MPEG-2.5, which the header check rejects.
    Bytes noFrames = zeros(9000);
    unsigned char mpeg25[4] = {0xFF, 0xE3, 0x80, 0x00};
    append(noFrames, frame(mpeg25, 400, 1));
    Digests none = digestFile(dir, "none.mp3", noFrames);
    EXPECT_EQ(1, none.result);
    EXPECT_EQ(oracle(noFrames), none.whole);
    // With no frame accepted the audio half is still written, as the digest of zero bytes.
    EXPECT_EQ(oracle({}), none.audio);

    // Upper-case extension: whole-file digest only, the audio area untouched.
    Digests upper = digestFile(dir, "x.MP3", file);
    EXPECT_EQ(1, upper.result);
    EXPECT_EQ(oracle(file), upper.whole);
    std::string untouched;
    for (int i = 0; i < 20; ++i) untouched += "ab";
    EXPECT_EQ(untouched, upper.audio);

    unsigned char area[40];
    EXPECT_EQ(0, generateSHA1(expand(dir.file("missing.mp3")).c_str(), area, area + 20));
}

TEST(Mp3Digest, SecondDigestFromOffsetForM4a) {
    testsupport::TempDir dir;
    Bytes file(5000);
    // The pattern repeats every 253 bytes, and offset 1234 falls 222 bytes into a repeat, so a
    // digest started at the wrong place would differ.
    for (size_t i = 0; i < file.size(); ++i) file[i] = (unsigned char)(i % 253);
    std::string path = dir.write("song.m4a", std::string(file.begin(), file.end()));
    unsigned char area[40];
    int result = generateSHA1withOffset(expand(path).c_str(), area, area + 20, 1234);
    EXPECT_EQ(3, result);
    EXPECT_EQ(oracle(file), hex(area));
    // For this name the second digest covers everything from the offset to the end, here 3766
    // bytes, with no search for frames.
    EXPECT_EQ(oracle(slice(file, 1234, file.size())), hex(area + 20));
}

}  // namespace
