/*
 * Covers the data tag, a binary record of numbered blocks that travels as base64 text, and its
 * exchange with songs, artists and genres. Tags are filled through setters, written, and parsed
 * back with parseDataTag; hand-built records supply the damaged cases. A wrong header gives no tag
 * at all, while a wrong block is dropped and the rest of the tag is kept. Arrays inside a tag can
 * be moved out, to a caller or to an artist's custom fields, which leaves null in the tag so that
 * two owners never free the same memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelLibrary.h"
#include "engine/OrxDataTag.h"
#include "foundation/DataInput.h"
#include "foundation/escapes.h"

using namespace Veltracore;
using modeltest::Bytes;
using modeltest::ModelLibrary;

namespace {

std::vector<unsigned char> bytesOf(OrxDataTag& tag) {
    BufferDataOutput out;
    tag.writeExternal(out);
    return out.bytes;
}

std::string textOf(OrxDataTag& tag) {
    std::vector<unsigned char> b = bytesOf(tag);
    return base64encode(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

// Goes through base64 so that hand-made bytes take the same path as real tag text. The result is
// null when the header is refused.
std::unique_ptr<OrxDataTag> readBytes(const std::vector<unsigned char>& bytes) {
    return std::unique_ptr<OrxDataTag>(
        parseDataTag(base64encode(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))));
}

// Writes the 6 bytes before the first block. The count is taken as given and may disagree with the
// blocks that the caller appends. A block is an id, a length, a version byte and its content.
Bytes header(int blocks) { return Bytes().u8('O').u8('r').u8('X').u8(1).i16(blocks); }

}  // namespace

TEST(DataTagTest, SizesOfBlocks) {
    OrxDataTag tag;
    tag.setCoreGenre(5);
    short profile[35] = {};
    profile[3] = -9;
    tag.setAcousticProfile(profile);
    std::vector<unsigned char> b = bytesOf(tag);
    // The header takes 6 bytes. The genre block takes 2 + 2 + 1 + 4 = 9, the profile block 5 + 35
    // * 2 = 75, together 90. Base64 turns every 3 bytes into 4 characters, hence 120 below.
    EXPECT_EQ(b.size(), 90u);
    EXPECT_EQ(b[5], 2);  // block count
    EXPECT_EQ(textOf(tag).size(), 120u);

    OrxDataTag named;
    named.setAlbumArtistName(L"AB");
    std::vector<unsigned char> n = bytesOf(named);
    // The length field of this block holds 15, while the block occupies 17 bytes after the header.
    // Block 1 differs: its length of 9 covers the id and length fields as well.
    EXPECT_EQ(std::vector<unsigned char>(n.begin() + 6, n.begin() + 10), Bytes().i16(3).i16(15).data);
    EXPECT_EQ(n.size(), 6u + 2 + 15);
}

TEST(DataTagTest, EveryBlockRoundTrips) {
    OrxDataTag tag;
    tag.setCoreGenre(1);
    tag.setCoreGenre(7);  // one block, the last value
    tag.setArtistReach(1);
    tag.setArtistGenre(2);
    tag.setArtistData(3);
    tag.setArtistMBData(4);
    tag.setArtistGroupData(5);
    tag.setArtistDataquality(6);
    tag.setArtistId(7);
    tag.setAlbumArtistName(L"Caf\u00e9");
    tag.setAlbumReach(8);
    tag.setAlbumFirstRelease(1970);
    tag.setSongReach(9);
    tag.setSongGenre(10);
    tag.setSongData(11);
    tag.setSongDataquality(12);
    // This setter and the four profile setters below are given heap arrays that the tag takes
    // over. The two acoustic setters get an array from the stack, so the tag cannot keep that
    // pointer as its own.
    tag.setArtistRelationshipData(new int[5]{2, 100, 0x0A0B0C0D, 200, -1});
    tag.setArtistGeoProfile(new short[3]{1, 5, 50});
    tag.setArtistGenreProfile(new short[5]{2, 1, 10, 2, 20});
    // Zero pairs is a valid profile and still produces a block.
    tag.setAlbumGeoProfile(new short[1]{0});
    tag.setAlbumGenreProfile(new short[3]{1, -1, -2});
    short values[35];
    // Runs from -17000 to 17000 with a different value at each position, so a lost sign, a shift
    // or a swap shows up.
    for (int i = 0; i < 35; ++i) values[i] = static_cast<short>(i * 1000 - 17000);
    tag.setAcousticData(4242, 1, values);
    tag.setAcousticProfile(values);
    // Several setters can share a block, and its id is listed once however many of them are
    // called.
    EXPECT_EQ(tag.blocks, (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // Spaces in the text stand for "+".
    std::string text = textOf(tag);
    for (char& c : text)
        if (c == '+') c = ' ';
    std::unique_ptr<OrxDataTag> back(parseDataTag(text));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->blocks, tag.blocks);
    EXPECT_EQ(back->coreGenre, 7);
    EXPECT_EQ(back->artistId, 7);
    EXPECT_EQ(back->artistDataQuality, 6);
    EXPECT_EQ(back->albumArtistName, L"Caf\u00e9");
    EXPECT_EQ(back->albumFirstRelease, 1970);
    EXPECT_EQ(back->songDataQuality, 12);
    ASSERT_NE(back->artistRelationships, nullptr);
    EXPECT_EQ(std::vector<int>(back->artistRelationships, back->artistRelationships + 5),
              (std::vector<int>{2, 100, 0x0A0B0C0D, 200, -1}));
    EXPECT_EQ(std::vector<short>(back->artistGenreProfile, back->artistGenreProfile + 5),
              (std::vector<short>{2, 1, 10, 2, 20}));
    EXPECT_EQ(back->albumGeoProfile[0], 0);
    EXPECT_EQ(back->albumGenreProfile[2], -2);
    EXPECT_EQ(back->acousticValue, 4242);
    EXPECT_EQ(back->acousticByte, 1);
    short* v = nullptr;
    short* p = nullptr;
    // Hands both arrays over through the reference parameters and nulls the tag's own pointers,
    // checked at the end. Without that, the tag and the unique_ptrs below would free the same
    // arrays.
    transferData(back.get(), v, p);
    std::unique_ptr<short[]> vs(v), ps(p);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<short>(v, v + 35), std::vector<short>(values, values + 35));
    EXPECT_EQ(std::vector<short>(p, p + 35), std::vector<short>(values, values + 35));
    EXPECT_EQ(back->acousticValues, nullptr);
    EXPECT_EQ(back->acousticProfile, nullptr);
}

TEST(DataTagTest, BadBlocksAreSkippedAndBadHeadersRefused) {
    // Block 1 with length 10 is skipped (5 bytes after its version byte); the
    // block after it still reads.
    std::vector<unsigned char> bytes =
        header(2).i16(1).i16(10).u8(1).i32(99).u8(0).i16(4).i16(21).u8(1).i32(1).i32(2).i32(3).i32(4).data;
    std::unique_ptr<OrxDataTag> tag = readBytes(bytes);
    ASSERT_NE(tag, nullptr);
    // The skipped block leaves no trace: its 99 is not taken over and its id is missing from the
    // list, although the header counted two blocks. A valid block 1 has length 9.
    EXPECT_EQ(tag->coreGenre, 0);
    EXPECT_EQ(tag->blocks, std::vector<short>{4});
    EXPECT_EQ(tag->songDataQuality, 4);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The magic is case-sensitive: "ORX" is refused where "OrX" is read.
    const Case refused[] = {
        {"magic", Bytes().u8('O').u8('R').u8('X').u8(1).i16(0).data},
        {"version", Bytes().u8('O').u8('r').u8('X').u8(2).i16(0).data},
    };
    for (const Case& c : refused) EXPECT_EQ(readBytes(c.bytes), nullptr) << c.what;
    // Three base64 characters carry at most two bytes, fewer than the header needs.
    EXPECT_EQ(parseDataTag("abc"), nullptr);
    EXPECT_EQ(parseDataTag(""), nullptr);
}

TEST(DataTagTest, CountsAreCheckedAgainstLengths) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<short> blocks;
    };
    // Length 17 leaves 12 bytes after the 5 of id, length and version: a count and one pair of
    // ints, where a count of 50 would need 101 ints. Length 11 leaves three shorts, again one
    // pair, where a count of 9 would need 19. Length 5 has no room even for the count.
    const Case cases[] = {
        {"relationship count beyond its block", header(1).i16(5).i16(17).u8(1).i32(50).i32(1).i32(2).data, {}},
        {"negative relationship count", header(1).i16(5).i16(17).u8(1).i32(-1).i32(1).i32(2).data, {}},
        {"profile count beyond its block", header(1).i16(7).i16(11).u8(1).i16(9).i16(1).i16(2).data, {}},
        {"empty profile block", header(1).i16(6).i16(5).u8(1).data, {}},
        {"good profile", header(1).i16(6).i16(11).u8(1).i16(1).i16(4).i16(40).data, {6}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OrxDataTag> tag = readBytes(c.bytes);
        ASSERT_NE(tag, nullptr) << c.what;
        EXPECT_EQ(tag->blocks, c.blocks) << c.what;
        // Holds for the good case as well, since block 6 is the artist's geo profile and fills
        // neither of these two arrays.
        EXPECT_EQ(tag->artistRelationships, nullptr) << c.what;
        EXPECT_EQ(tag->artistGenreProfile, nullptr) << c.what;
    }
}

TEST(DataTagTest, TruncatedAndCorruptRecordsFailCleanly) {
    // A block length below the block header cannot be skipped.
    std::unique_ptr<OrxDataTag> negative = readBytes(header(2).i16(20).i16(-3).u8(1).i16(1).i16(9).u8(1).i32(5).data);
    ASSERT_NE(negative, nullptr);
    EXPECT_TRUE(negative->blocks.empty());
    // The genre block after the bad one is intact but is not reached, as its start cannot be found
    // without a usable length.
    EXPECT_EQ(negative->coreGenre, 0);

    // A huge block count stops at the end of the data.
    std::unique_ptr<OrxDataTag> many = readBytes(header(32767).i16(1).i16(9).u8(1).i32(5).data);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->coreGenre, 5);

    // Block 10 cut short keeps its byte and id but drops its values.
    std::unique_ptr<OrxDataTag> cut = readBytes(header(1).i16(10).i16(80).u8(1).u8(1).i32(77).i16(5).data);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->acousticValue, 77);
    // The block needs 2 + 2 + 1 + 1 + 4 + 70 = 80 bytes, but the data ends after the first of the
    // 35 values. The array is kept whole or not at all, so code that finds it non-null can read 35
    // elements.
    EXPECT_EQ(cut->acousticValues, nullptr);

    // Every prefix of a full record parses without crashing.
    OrxDataTag full;
    full.setAlbumArtistName(L"Name");
    full.setArtistRelationshipData(new int[3]{1, 2, 3});
    full.setArtistGeoProfile(new short[3]{1, 2, 3});
    short values[35] = {};
    full.setAcousticData(1, 1, values);
    std::vector<unsigned char> b = bytesOf(full);
    for (size_t n = 1; n < b.size(); ++n) {
        std::unique_ptr<OrxDataTag> part = readBytes(std::vector<unsigned char>(b.begin(), b.begin() + n));
        // Null is a fair result here, for instance while the prefix is shorter than the header.
        if (part != nullptr) {
            EXPECT_LE(part->blocks.size(), full.blocks.size());
        }
    }
}

TEST(DataTagTest, SocialDataGoesToSongGenreAndArtist) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
    // Both flags are set beforehand to show that values arriving from a tag replace local ones and
    // clear their marks.
    s->flags |= kSongLocalCoreGenres;
    s->artist->flags |= kArtistLocalCoreGenres;
    OrxDataTag tag;
    tag.setCoreGenre(0x10);
    tag.setArtistGenre(0x20);
    tag.setArtistData(0x30);
    tag.setSongGenre(0x40);
    tag.setSongData(0x50);
    tag.setArtistRelationshipData(new int[3]{1, 5, 6});
    tag.setArtistGeoProfile(new short[3]{1, 7, 8});
    tag.setArtistGenreProfile(new short[3]{1, 9, 10});
    tag.transferSocialData(s);
    // The numbers all differ, so a value delivered to the wrong object is noticed. The plain core
    // genre goes to the genre object, the artist and song genres to their own objects.
    EXPECT_EQ(s->genre->coreGenre, 0x10);
    EXPECT_EQ(s->artist->coreGenres, 0x20);
    EXPECT_EQ(s->artist->artistData, 0x30);
    EXPECT_EQ(s->coreGenres, 0x40);
    EXPECT_EQ(s->songData, 0x50);
    EXPECT_EQ(s->flags & kSongLocalCoreGenres, 0u);
    EXPECT_EQ(s->artist->flags & kArtistLocalCoreGenres, 0u);
    // Index 1 is the first value after the count in element 0.
    EXPECT_EQ(static_cast<int*>(s->artist->getCustomField(kArtistRelationships))[1], 5);
    EXPECT_EQ(static_cast<short*>(s->artist->getCustomField(kArtistGeoProfile))[1], 7);
    EXPECT_EQ(static_cast<short*>(s->artist->getCustomField(kArtistGenreProfile))[1], 9);
    // The array now belongs to the artist; the tag must not free it as well.
    EXPECT_EQ(tag.artistRelationships, nullptr);
}

TEST(DataTagTest, SongExtendedAnalysisCarriesWhatIsPresent) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
    // With nothing to report the result is an empty text, not a tag without blocks.
    EXPECT_EQ(s->getExtAnalysis(), "");
    s->artist->setCustomField(kArtistRelationships, new int[3]{1, 4, 5});
    std::unique_ptr<OrxDataTag> only(parseDataTag(s->getExtAnalysis()));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->blocks, std::vector<short>{5});

    for (int16_t& v : s->values) v = 3;
    s->flags |= kSongHasData | kSongProcessed;
    s->songID = 12;
    s->coreGenres = 0x2;
    s->genre->coreGenre = 0x4;
    s->artist->artistData = 0x8;
    std::unique_ptr<OrxDataTag> tag(parseDataTag(s->getExtAnalysis()));
    ASSERT_NE(tag, nullptr);
    // The ids follow the order in which the blocks were added, not their numbers. Block 5 is still
    // there because of the relationships set on the artist earlier.
    EXPECT_EQ(tag->blocks, (std::vector<short>{10, 4, 1, 2, 5}));
    EXPECT_EQ(tag->acousticValue, 12);
    EXPECT_EQ(tag->acousticByte, 1);
    EXPECT_EQ(tag->acousticValues[34], 3);
    EXPECT_EQ(tag->songGenre, 0x2);
    EXPECT_EQ(tag->coreGenre, 0x4);
    EXPECT_EQ(tag->artistData, 0x8);
}
