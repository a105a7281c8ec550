// Byte order: each width reads the bytes it was written as, in the order the
// file formats give (big-endian records and ID3, little-endian RIFF), and
// reads the top bit without sign extension.
#include "foundation/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteOrder, ReadsAndWritesEachWidth) {
    const unsigned char b[8] = {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0x08};
    EXPECT_EQ(0x8102u, bytes::be16(b));
    EXPECT_EQ(0x810283u, bytes::be24(b));
    EXPECT_EQ(0x81028304u, bytes::be32(b));
    EXPECT_EQ(0x8102830485068708ull, bytes::be64(b));
    EXPECT_EQ(0x0281u, bytes::le16(b));
    EXPECT_EQ(0x04830281u, bytes::le32(b));
    EXPECT_EQ(-32510, static_cast<int16_t>(bytes::be16(b)));

    struct Case {
        const char* name;
        void (*put)(unsigned char*);
        int width;
    } cases[] = {
        {"putBE16", [](unsigned char* p) { bytes::putBE16(p, 0x8102); }, 2},
        {"putBE24", [](unsigned char* p) { bytes::putBE24(p, 0xFF810283); }, 3},
        {"putBE32", [](unsigned char* p) { bytes::putBE32(p, 0x81028304); }, 4},
        {"putBE64", [](unsigned char* p) { bytes::putBE64(p, 0x8102830485068708ull); }, 8},
    };
    for (const Case& c : cases) {
        unsigned char out[9];
        std::memset(out, 0xEE, sizeof out);
        c.put(out);
        EXPECT_EQ(0, std::memcmp(out, b, c.width)) << c.name;
        EXPECT_EQ(0xEE, out[c.width]) << c.name << " wrote past its width";
    }
    unsigned char le[5];
    std::memset(le, 0xEE, sizeof le);
    bytes::putLE32(le, 0x04830281u);
    EXPECT_EQ(0, std::memcmp(le, b, 4));
    EXPECT_EQ(0xEE, le[4]);
    bytes::putLE16(le, 0x0281u);
    EXPECT_EQ(0, std::memcmp(le, b, 2));
}

}  // namespace
