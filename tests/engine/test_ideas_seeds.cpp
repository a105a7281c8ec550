// Music sources, suggestions and mix starting points as records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Ideas.h"
#include "engine/Profile.h"
#include "engine/Seeds.h"
#include "foundation/DataInput.h"

namespace {

using namespace Veltracore;
using Bytes = std::vector<unsigned char>;

// Decodes one record from raw bytes. The two optional results are stored after readExternal
// returns, so they keep their old values when it throws.
template <typename Record>
void readBack(const Bytes& bytes, Record& record, bool* failed = nullptr, long long* rest = nullptr) {
    BufferDataInput in("record", bytes.data(), static_cast<int>(bytes.size()));
    record.readExternal(in);
    if (failed != nullptr) *failed = in.failed;
    if (rest != nullptr) *rest = in.available();
}

TEST(MusicSources, EveryVersionReads) {
    MusicSource source(L"Shop", 42, true);
    source.secondText = L"second";
    source.thirdText = L"third";
    BufferDataOutput out;
    source.writeExternal(out);
    MusicSource back;
    // Starts at -1 so that the zero check also shows that readBack stored a result.
    long long rest = -1;
    readBack(out.bytes, back, nullptr, &rest);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(back.name, L"Shop");
    EXPECT_EQ(back.secondText, L"second");
    EXPECT_EQ(back.thirdText, L"third");
    EXPECT_EQ(back.id, 42);
    EXPECT_TRUE(back.flag);

    // Version 1 holds the version byte, the id and the name. The two extra texts and the flag are
    // not in the data and must keep their defaults.
    BufferDataOutput v1;
    v1.writeUnsignedByte(1);
    v1.writeInt(7);
    v1.writeUTF(L"Old");
    MusicSource one;
    readBack(v1.bytes, one, nullptr, &rest);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(one.id, 7);
    EXPECT_EQ(one.name, L"Old");
    EXPECT_TRUE(one.secondText.empty() && one.thirdText.empty());
    EXPECT_FALSE(one.flag);

    // Version 2 puts thirdText and secondText, in that order, ahead of the id and the name.
    BufferDataOutput v2;
    v2.writeUnsignedByte(2);
    v2.writeUTF(L"c");
    v2.writeUTF(L"b");
    v2.writeInt(8);
    v2.writeUTF(L"Mid");
    MusicSource two;
    readBack(v2.bytes, two, nullptr, &rest);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(two.thirdText, L"c");
    EXPECT_EQ(two.secondText, L"b");
    EXPECT_EQ(two.name, L"Mid");

    // A version byte of 0, 4 or 255 is rejected by throwing a string, not by marking the stream as
    // failed.
    for (unsigned char bad : {0, 4, 255}) {
        MusicSource other;
        EXPECT_THROW(readBack(Bytes{bad, 0, 0, 0, 0}, other), const char*) << int(bad);
    }
}

TEST(Ideas, SongIdeaKeepsItsAlbumSuggestion) {
    SongIdea idea;
    idea.number = 3;
    idea.title = L"Tune";
    idea.textB = L"b";
    idea.textC = L"c";
    idea.location = L"http://example.invalid/tune.mp3";
    idea.seconds = 215;
    idea.album = std::make_unique<CDIdea>();
    idea.album->number = 9;
    idea.album->textA = L"Record";
    idea.album->textD = L"d";
    BufferDataOutput out;
    idea.writeExternal(out);
    SongIdea back;
    // Without an album to begin with, the one found afterwards must have been made by
    // readExternal.
    back.album.reset();
    long long rest = -1;
    bool failed = true;
    readBack(out.bytes, back, &failed, &rest);
    EXPECT_FALSE(failed);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(back.title, L"Tune");
    EXPECT_EQ(back.location, idea.location);
    EXPECT_EQ(back.number, 3);
    EXPECT_EQ(back.seconds, 215);
    ASSERT_NE(back.album, nullptr);
    EXPECT_EQ(back.album->textA, L"Record");
    EXPECT_EQ(back.album->textD, L"d");
    EXPECT_EQ(back.album->number, 9);
    // Text B of an album is null-aware: empty reads as null and keeps the
    // field as it was.
    CDIdea keeps;
    keeps.textB = L"kept";
    CDIdea empty;
    BufferDataOutput emptyOut;
    empty.writeExternal(emptyOut);
    readBack(emptyOut.bytes, keeps);
    EXPECT_EQ(keeps.textB, L"kept");

    // Short data fails the stream and never throws.
    for (size_t cut = 1; cut < out.bytes.size(); cut += 5) {
        SongIdea part;
        bool partFailed = false;
        readBack(Bytes(out.bytes.begin(), out.bytes.begin() + static_cast<long>(cut)), part, &partFailed);
        EXPECT_TRUE(partFailed) << cut;
    }
    // The cut of 1 above keeps a valid first byte and merely runs out of data, which only sets
    // failed. A first byte of 2 is refused with a throw.
    EXPECT_THROW(readBack(Bytes{2}, back), const char*);
}

TEST(Seeds, RecordsAreLaidOutByKind) {
    // The values run from -1700 to 1700 in steps of 100, so both signs are written.
    short values[35];
    for (int i = 0; i < 35; ++i) values[i] = static_cast<short>(i * 100 - 1700);
    BufferDataOutput song;
    SongSeed(nullptr, values).writeExternal(song);
    // One kind byte, 35 shorts of two bytes each and one last byte, which is 0 when there is no
    // profile: 72 in all.
    ASSERT_EQ(song.bytes.size(), 1u + 70u + 1u);
    EXPECT_EQ(song.bytes[0], 6);
    // -1700 is 0xF95C in 16 bits, so the high byte F9 comes first and 5C follows.
    EXPECT_EQ(song.bytes[1], static_cast<unsigned char>((-1700 >> 8) & 0xff));
    EXPECT_EQ(song.bytes[2], static_cast<unsigned char>(-1700 & 0xff));
    EXPECT_EQ(song.bytes.back(), 0);

    Profile profile;
    BufferDataOutput profileRecord;
    profile.writeOn(profileRecord);
    BufferDataOutput withProfile;
    SongSeed(&profile, values).writeExternal(withProfile);
    // The byte after the shorts remains when there is a profile, and the profile's own record adds
    // its length to the 72.
    EXPECT_EQ(withProfile.bytes.size(), 72u + profileRecord.bytes.size());
    BufferDataOutput byProfile;
    ProfileSeed(&profile, 0x1234).writeExternal(byProfile);
    // Only the low byte of 0x1234 is written as the kind.
    EXPECT_EQ(byProfile.bytes[0], 0x34);
    EXPECT_EQ(Bytes(byProfile.bytes.begin() + 1, byProfile.bytes.end()), profileRecord.bytes);

    struct Case {
        std::unique_ptr<Seed> seed;
        Bytes expected;
    };
    Case cases[3];
    // After the kind byte, each text is a two-byte length followed by its characters.
    cases[0] = {std::make_unique<ArtistSeed>(L"A"), Bytes{1, 0, 1, 'A'}};
    cases[1] = {std::make_unique<AlbumSeed>(L"A", L"B"), Bytes{3, 0, 1, 'A', 0, 1, 'B'}};
    // The empty text still takes its two length bytes, 0 and 0. The number 258 follows as four
    // bytes, high byte first: 0, 0, 1, 2.
    cases[2] = {std::make_unique<SongNameSeed>(L"A", L"", 258), Bytes{5, 0, 1, 'A', 0, 0, 0, 0, 1, 2}};
    for (const Case& c : cases) {
        BufferDataOutput out;
        c.seed->writeExternal(out);
        EXPECT_EQ(out.bytes, c.expected);
    }
}

}  // namespace
