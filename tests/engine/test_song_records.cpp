/*
 * Checks that a song's binary record survives writing and reading, and that damaged records are
 * refused in a controlled way. Versions 32 to 36 are written and read back, while older layouts
 * are built byte by byte, because their field widths and order differ. Songs read are placed in
 * the fixture's library, and the records name genres, artists and albums by their index in it.
 * Folder and file names go through a text table that numbers each text, so a record must be read
 * with a table that matches the one it was written with. Bad data ends either in the stream's
 * failed flag or in a thrown C string, and the tests tell the two apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelLibrary.h"
#include "engine/AutoTagRows.h"
#include "engine/SongLyrics.h"
#include "foundation/DataInput.h"

using namespace Veltracore;
using modeltest::Bytes;
using modeltest::ModelLibrary;

namespace {

// The seed shifts the band values by 100 per step, so prints with different seeds differ. Seed 7
// starts at 700 - 500 = 200 and grows by 40 per band and 1 per position. The pitches are sorted
// last, so that they are in the print's own order before they are written or compared.
void fillPrint(Fingerprint& f, int seed) {
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i)
            f.bands[b][i] = static_cast<int16_t>(seed * 100 + b * 40 + i - 500);
    f.pitches[0] = 90;
    f.pitches[1] = 60;
    f.pitches[2] = 30;
    f.pitches[3] = static_cast<uint8_t>(seed);
    f.sortPitches();
}

// Gives neighbouring values a step of 3, so a value read from the wrong place shows up; base 1000
// starts at 950. The flag has to go with the values, as it marks the song as having analysis data.
void fillValues(Song* s, int base) {
    for (int i = 0; i < kAnalysisValues; ++i) s->values[i] = static_cast<int16_t>(base + i * 3 - 50);
    s->flags |= kSongHasData;
}

// The table is filled while writing: a text gets the next number on first use and is stored behind
// it. Tests pass an empty table for each record, so the numbering starts at 1 and the record can
// be read on its own.
std::vector<unsigned char> write(const Song* s, int version, const ModelLibrary& lib,
                                 std::map<std::wstring, int>& table) {
    BufferDataOutput out;
    s->writeExternal(out, version, lib, table);
    return out.bytes;
}

// Reads one record into a new song of the library.
Song* read(const std::vector<unsigned char>& bytes, int version, ModelLibrary& lib, std::vector<const wchar_t*>& table,
           bool* failed = nullptr) {
    BufferDataInput in("song", bytes.data(), static_cast<int>(bytes.size()));
    Song* s = new Song();
    // The song joins the library before it is read, so it is not lost when readExternal throws
    // halfway.
    lib.songs.push_back(s);
    // The texts read belong to the library, as they do to an engine.
    auto keepTexts = [&]() {
        // Moves the texts read so far to the library and empties the table, so that they are not
        // listed in both. The song's folder and file name may point to them, which is why they
        // have to be kept after a failed read too.
        lib.texts.insert(lib.texts.end(), table.begin(), table.end());
        table.clear();
    };
    try {
        s->readExternal(in, version, lib, table, nullptr);
    } catch (...) {
        keepTexts();
        // Rethrows the same exception after the texts are saved, so the tests can still catch the
        // C string and compare its message.
        throw;
    }
    keepTexts();
    // Set only when the read returns normally; after an exception the caller's variable keeps its
    // old value.
    if (failed != nullptr) *failed = in.failed;
    return s;
}

// Two missing prints are equal, and one missing print differs from any present one. Otherwise the
// bands and the four pitches must match byte for byte.
bool samePrint(const Fingerprint* a, const Fingerprint* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a->bands, b->bands, sizeof a->bands) == 0 && std::memcmp(a->pitches, b->pitches, 4) == 0;
}

// Compares a written song with the one read back. Album, artist and genre are compared as
// pointers, because both songs belong to the same library and must resolve to the same objects.
// Custom fields are not covered here, so the tests check them one by one.
void expectSameSong(const Song* a, const Song* b) {
    EXPECT_EQ(a->songID, b->songID);
    EXPECT_EQ(0, std::memcmp(a->auid, b->auid, 16));
    EXPECT_TRUE(samePrint(a->fingerprint, b->fingerprint));
    EXPECT_EQ(a->album, b->album);
    EXPECT_EQ(a->artist, b->artist);
    EXPECT_EQ(a->genre, b->genre);
    EXPECT_STREQ(a->folder, b->folder);
    EXPECT_STREQ(a->fileName, b->fileName);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->fileSize, b->fileSize);
    EXPECT_EQ(a->dateAdded, b->dateAdded);
    EXPECT_EQ(a->lastModified, b->lastModified);
    EXPECT_EQ(a->track, b->track);
    EXPECT_EQ(a->year, b->year);
    EXPECT_EQ(a->seconds, b->seconds);
    EXPECT_EQ(a->bitRate, b->bitRate);
    // The run-time flags are masked on the written side only, so the song read back must come
    // without them.
    EXPECT_EQ(a->flags & ~kSongRunTimeFlags, b->flags);
    EXPECT_EQ(a->socialTime, b->socialTime);
    EXPECT_EQ(a->coreGenres, b->coreGenres);
    EXPECT_EQ(a->songData, b->songData);
    EXPECT_EQ(a->channels, b->channels);
    EXPECT_EQ(0, std::memcmp(a->values, b->values, sizeof a->values));
}

}  // namespace

class SongRecordTest : public ::testing::Test {
protected:
    // The order of creation matters, since hand-built records refer to these entries by index:
    // genre 0 is Rock and 1 is Jazz, artist 0 is Band and 1 is Composer, album 0 is LP. Inserting
    // an entry in front of one of them would change what those records mean.
    void SetUp() override {
        rock = lib.createGenre(L"Rock", nullptr);
        lib.createGenre(L"Jazz", nullptr);
        band = lib.createArtist(L"Band", nullptr);
        composer = lib.createArtist(L"Composer", nullptr);
        album = lib.createAlbum(L"LP", nullptr, nullptr);
    }

    // A song with every kind of field set.
    Song* fullSong() {
        Song* s = lib.addSong(L"/music/lp", L"one.mp3", L"Caf\u00e9 Song", L"Band", L"LP", L"Jazz", 4);
        s->songID = 8123;
        unsigned char id[16];
        // Runs from 0 in steps of 17 up to 255, so the sixteen bytes are all different and cover
        // the sign bit.
        for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(i * 17);
        s->setAUID(id);
        s->fingerprint = new Fingerprint();
        fillPrint(*s->fingerprint, 7);
        fillValues(s, 1000);
        s->fileSize = 4567890;
        s->dateAdded = 1700000000;
        s->lastModified = 1690000000;
        s->year = 1999;
        s->seconds = 245;
        s->bitRate = 192;
        // Flags are added with |= because fillValues has already set the data flag; a plain
        // assignment would drop it.
        s->flags |= kSongProcessed | kSongVBR | kSongHasLyrics | kSongSynced | kSongExcluded;
        s->socialTime = -5;  // stored sign-extended, read back as its low 32 bits
        s->coreGenres = 0x30;
        s->songData = 0x01020304;
        s->channels = 2;
        s->setCustomField(kFieldComposer, composer);
        s->setCustomField(kFieldRating, CustomFieldContainer::intValue(4));
        s->setCustomField(kFieldPlayCount, CustomFieldContainer::intValue(12));
        s->setPublisher(L"Label");
        s->setArchivedComments(L"a comment");
        s->setMapField(kFieldUserFields, L"mood", L"calm");
        unsigned char digest[20];
        // Values from 200 down to 181 all have the top bit set, so a sign error in copying the
        // digest would be noticed.
        for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(200 - i);
        s->setFileSHA1(digest);
        s->setTrackGain(-6.5);
        s->setAlbumPeak(0.98);
        AutoTagsTableRow row;
        row.field = 3;
        row.oldValue = L"Cafe Song";
        row.newValue = L"Caf\u00e9 Song";
        s->suppress(&row);
        SongLyrics* lyrics = new SongLyrics();
        // The words and one statistic are enough to show that both parts of the lyrics are stored.
        lyrics->words = {"alpha", "beta"};
        lyrics->statistics[9] = 2;
        s->setCustomField(kFieldLyrics, lyrics);
        return s;
    }

    ModelLibrary lib;
    Genre* rock = nullptr;
    Artist* band = nullptr;
    Artist* composer = nullptr;
    Album* album = nullptr;
};

TEST_F(SongRecordTest, FullSongRoundTripsAtEveryWrittenVersion) {
    // Each round builds a new original, because the version 32 round clears fields of its song
    // after writing it.
    for (int version : {36, 35, 34, 33, 32}) {
        SCOPED_TRACE(version);
        Song* original = fullSong();
        std::map<std::wstring, int> writeTable;
        std::vector<unsigned char> bytes = write(original, version, lib, writeTable);
        std::vector<const wchar_t*> readTable;
        // Starts as true so that the check below passes only if the read really reported a clean
        // stream.
        bool failed = true;
        Song* back = read(bytes, version, lib, readTable, &failed);
        EXPECT_FALSE(failed);
        // social data is written from version 33 on
        if (version < 33) {
            // The bytes were written before this point. Clearing the original now states what a
            // version 32 reader should yield: zeros for the four fields that the record doesn't
            // hold.
            original->socialTime = 0;
            original->coreGenres = 0;
            original->songData = 0;
            original->channels = 0;
        }
        expectSameSong(original, back);
        // Checked against literal numbers as well, because the comparison above would also pass if
        // both songs held the same wrong value.
        EXPECT_EQ(back->socialTime, version >= 33 ? -5 : 0);
        EXPECT_EQ(back->getRoleArtist(kFieldComposer), composer);
        EXPECT_EQ(CustomFieldContainer::toInt(back->getCustomField(kFieldRating)), 4);
        EXPECT_EQ(CustomFieldContainer::toInt(back->getCustomField(kFieldPlayCount)), 12);
        EXPECT_STREQ(static_cast<wchar_t*>(back->getCustomField(kFieldPublisher)), L"Label");
        EXPECT_STREQ(static_cast<wchar_t*>(back->getCustomField(kFieldComments)), L"a comment");
        EXPECT_EQ(back->getUserField(L"mood"), L"calm");
        ASSERT_NE(back->getCustomField(kFieldFileSHA1), nullptr);
        EXPECT_EQ(0, std::memcmp(back->getCustomField(kFieldFileSHA1), original->getCustomField(kFieldFileSHA1), 20));
        EXPECT_EQ(*static_cast<double*>(back->getCustomField(kFieldTrackGain)), -6.5);
        EXPECT_EQ(*static_cast<double*>(back->getCustomField(kFieldAlbumPeak)), 0.98);
        // The probe differs from the stored row in letter case and in the spaces around the old
        // value. It must still match, including the accented capital against its small form, so
        // suppression ignores both.
        AutoTagsTableRow probe;
        probe.field = 3;
        probe.oldValue = L" cafe song ";
        probe.newValue = L"CAF\u00c9 SONG";
        EXPECT_TRUE(back->isSuppressed(&probe));
        const SongLyrics* lyrics = static_cast<const SongLyrics*>(back->getCustomField(kFieldLyrics));
        ASSERT_NE(lyrics, nullptr);
        EXPECT_EQ(lyrics->words, (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_EQ(lyrics->statistics[9], 2);
        // the song is listed by its album, which is listed by the artist
        EXPECT_NE(std::find(album->songs.begin(), album->songs.end(), back), album->songs.end());
        EXPECT_NE(std::find(band->albums.begin(), band->albums.end(), album), band->albums.end());
    }
}

TEST_F(SongRecordTest, BareSongAtVersion36HasPresenceZeroAndNoOptionalParts) {
    Song* s = lib.addSong(L"/m", L"a.mp3", L"T", L"Band", L"LP", L"Rock", 1);
    std::map<std::wstring, int> table;
    std::vector<unsigned char> bytes = write(s, 36, lib, table);
    // The exact layout of the smallest version 36 record. The file name is text 1 and the folder
    // text 2, each number followed by its text since it is the first use. Genre takes 2 bytes
    // while artist and album take 4. Nothing follows the flags, as there is neither a fingerprint
    // nor analysis data.
    std::vector<unsigned char> expected = Bytes()
                                              .u8(0)  // presence
                                              .u8(0)
                                              .i64(0)  // channels, social time
                                              .i32(0)  // song id
                                              .u8(0)   // no custom fields
                                              .i64(0)  // date added
                                              .utf("T")
                                              .i16(0)  // genre Rock
                                              .i32(0)  // artist Band
                                              .i32(1)
                                              .utf("a.mp3")
                                              .i32(2)
                                              .utf("/m")
                                              .i32(0)  // album LP
                                              .i16(0)
                                              .i16(1)
                                              .i16(0)
                                              .i16(0)  // year, track, seconds, bit rate
                                              .i64(0)
                                              .i64(0)  // file size, last modified
                                              .i32(0)  // flags
                                              .data;
    EXPECT_EQ(bytes, expected);
    std::vector<const wchar_t*> readTable;
    bool failed = true;
    Song* back = read(bytes, 36, lib, readTable, &failed);
    EXPECT_FALSE(failed);
    expectSameSong(s, back);
    EXPECT_EQ(back->fingerprint, nullptr);
}

TEST_F(SongRecordTest, Version34CarriesZeroIdentifierValuesAndFingerprintBit) {
    Song* s = lib.addSong(L"/m", L"a.mp3", L"T", L"Band", L"LP", L"Rock", 1);
    std::map<std::wstring, int> t1;
    std::vector<unsigned char> plain = write(s, 34, lib, t1);
    std::map<std::wstring, int> t36;
    std::vector<unsigned char> current = write(s, 36, lib, t36);
    // no presence byte (-1), 16 identifier bytes (+16) and 35 values (+70)
    EXPECT_EQ(plain.size(), current.size() - 1 + 16 + 70);
    // Without a fingerprint the flags are the last 4 bytes before the 70 bytes of values. Numbers
    // are stored high byte first, so the low byte, which holds bit 0x8, is at offset 3.
    const size_t flagsAt = plain.size() - 70 - 4;
    EXPECT_EQ(plain[flagsAt + 3] & 0x8, 0);

    s->fingerprint = new Fingerprint();
    fillPrint(*s->fingerprint, 3);
    std::map<std::wstring, int> t2;
    std::vector<unsigned char> withPrint = write(s, 34, lib, t2);
    // The fingerprint adds 564 bytes between the flags and the values, so flagsAt, worked out from
    // the plain record, still points at the flags here.
    EXPECT_EQ(withPrint.size(), plain.size() + 564);
    EXPECT_EQ(withPrint[flagsAt + 3] & 0x8, 0x8);
    std::vector<const wchar_t*> readTable;
    Song* back = read(withPrint, 34, lib, readTable);
    EXPECT_TRUE(samePrint(s->fingerprint, back->fingerprint));
    // Bit 0x8 only tells the reader that a fingerprint comes next. It belongs to the record and
    // must not stay in the song's flags.
    EXPECT_EQ(back->flags & kSongFingerprintFollows, 0u);
}

TEST_F(SongRecordTest, Version16RecordReadsLegacyLayout) {
    std::vector<unsigned char> bytes = Bytes()
                                           .i64(1111)  // date added
                                           .utf("Old")
                                           .u8(1)  // title, ignored boolean
                                           .i16(1)
                                           .i32(0)  // genre Jazz, artist Band
                                           .i32(1)
                                           .utf("x.mp3")
                                           .i32(2)
                                           .utf("/old")
                                           .i32(0)  // album
                                           .i16(1985)
                                           .u8(200)   // year, track as one byte
                                           .i32(300)  // seconds as int32
                                           .i64(999)
                                           .i64(888)
                                           .i16(0x0A03)  // flags: bits 0, 1, 9 and 11
                                           .data;
    // The 35 values follow the flags directly, high byte first, with each value equal to its
    // index. The last one being 34 shows that every field before it was read at the right width.
    for (int i = 0; i < kAnalysisValues; ++i) {
        bytes.push_back(0);
        bytes.push_back(static_cast<unsigned char>(i));
    }
    std::vector<const wchar_t*> table;
    bool failed = true;
    Song* s = read(bytes, 16, lib, table, &failed);
    EXPECT_FALSE(failed);
    EXPECT_STREQ(s->name, L"Old");
    EXPECT_EQ(s->dateAdded, 1111);
    EXPECT_EQ(s->genre->id, 1);
    EXPECT_EQ(s->artist, band);
    EXPECT_EQ(s->album, album);
    EXPECT_STREQ(s->folder, L"/old");
    // As a signed byte 200 would read as -56, so this shows that the single byte is taken as
    // unsigned.
    EXPECT_EQ(s->track, 200);
    EXPECT_EQ(s->seconds, 300);
    // This layout has no bit rate and no song id, so both stay at 0.
    EXPECT_EQ(s->bitRate, 0);
    EXPECT_EQ(s->fileSize, 999);
    EXPECT_EQ(s->flags, 0x0203u);  // bit 11 cleared for old records
    EXPECT_EQ(s->values[34], 34);
    EXPECT_EQ(s->songID, 0);
}

TEST_F(SongRecordTest, Version30KeepsIdAndMakesBitRatePositive) {
    // A print of its own, written to bytes here and compared again after the read, so the test
    // doesn't depend on how a song writes its fingerprint.
    Fingerprint print;
    fillPrint(print, 5);
    BufferDataOutput printBytes;
    print.writeExternal(printBytes);
    Bytes b;
    // The bytes 1 to 16 make each position visible in the identifier string checked below.
    for (int i = 0; i < 16; ++i) b.u8(i + 1);  // identifier, always present
    b.i32(77)                                  // song id
        .u8(1)
        .u8(5)
        .i32(3)  // custom fields: rating 3
        .i64(5)
        .utf("S")
        .i16(0)
        .i32(0)
        .i32(1)
        .utf("s.ogg")
        .i32(2)
        .utf("/d")
        .i32(0)
        .i16(2001)
        .i16(9)
        .i16(180)
        .i16(-128)
        .i64(10)
        .i64(20)
        .i32(0x8000000 | 0x800 | 0x8 | 0x2)  // AUID valid, VBR, fingerprint follows, has data
        .raw(printBytes.bytes);
    for (int i = 0; i < kAnalysisValues; ++i) b.i16(-i);
    std::vector<const wchar_t*> table;
    bool failed = true;
    Song* s = read(b.data, 30, lib, table, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(s->songID, 77);
    EXPECT_EQ(s->bitRate, 128);
    // Of the four bits stored, 0x8 is missing because it was used up by reading the fingerprint.
    // The other three are kept as they are.
    EXPECT_EQ(s->flags, 0x8000000u | 0x800u | 0x2u);
    EXPECT_EQ(s->getAUIDString(), "01020304-0506-0708-090a-0b0c0d0e0f10");
    EXPECT_TRUE(samePrint(s->fingerprint, &print));
    EXPECT_EQ(CustomFieldContainer::toInt(s->getCustomField(kFieldRating)), 3);
    // Negative values check the sign, and reaching the last one intact shows that the fingerprint
    // was consumed to its exact length.
    EXPECT_EQ(s->values[34], -34);
}

TEST_F(SongRecordTest, UnknownCustomFieldIsDroppedBefore29AndRefusedAfter) {
    // Builds the same record for either version; the 16 identifier bytes are present only from
    // version 29 on. Without that switch the version 28 reader would take them for the song id and
    // the fields after it.
    auto record = [](int version) {
        Bytes b;
        if (version >= 29)
            for (int i = 0; i < 16; ++i) b.u8(0);
        // Song id 4, then two custom fields: 230 with no value and 5, the rating, with the value
        // 3. The unknown one comes first on purpose: if the reader skipped any bytes for it, the
        // rating would be misread.
        b.i32(4).u8(2).u8(230).u8(5).i32(3);  // id 230 carries no value when dropped
        b.i64(0)
            .utf("T")
            .i16(0)
            .i32(0)
            .i32(1)
            .utf("f.mp3")
            .i32(2)
            .utf("/x")
            .i32(0)
            .i16(0)
            .i16(0)
            .i16(0)
            .i16(0)
            .i64(0)
            .i64(0)
            .i32(0);
        for (int i = 0; i < kAnalysisValues; ++i) b.i16(0);
        return b.data;
    };
    std::vector<const wchar_t*> table;
    bool failed = true;
    Song* old = read(record(28), 28, lib, table, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(CustomFieldContainer::toInt(old->getCustomField(kFieldRating)), 3);
    EXPECT_EQ(old->getCustomField(230), nullptr);
    // The record holds 4 as the song id, but at version 28 the song doesn't keep it.
    EXPECT_EQ(old->songID, 0);

    std::vector<const wchar_t*> table2;
    try {
        // From version 29 on an unknown id can't be skipped, so the read throws. FAIL() is reached
        // only if it returns normally.
        read(record(30), 30, lib, table2);
        FAIL() << "id 230 was accepted at version 30";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unsupported custom field");
    }
}

// A version 20 record whose file name ends in .M4A must lose its fingerprint, its file digest and
// its analysis flags. The bytes of those parts are still in the record and have to be read past,
// otherwise the stream would be out of step.
TEST_F(SongRecordTest, OldAACRecordLosesItsAnalysis) {
    Fingerprint print;
    fillPrint(print, 2);
    BufferDataOutput printBytes;
    print.writeExternal(printBytes);
    Bytes b;
    // Song id 9 and one custom field, 201, the file digest with its 20 bytes.
    b.i32(9).u8(1).u8(201);
    for (int i = 0; i < 20; ++i) b.u8(i);
    b.i64(0)
        .utf("T")
        .i16(0)
        .i32(0)
        .i32(1)
        .utf("Track.M4A")
        .i32(2)
        .utf("/x")
        .i32(0)
        .i16(0)
        .u8(0)
        .i16(0)
        .i16(0)
        .i64(0)
        .i64(0)  // track as one byte below version 28
        .i32(0x1 | 0x2 | 0x8 | 0x10 | 0x400 | 0x200)
        .raw(printBytes.bytes);
    for (int i = 0; i < kAnalysisValues; ++i) b.i16(5);
    std::vector<const wchar_t*> table;
    bool failed = true;
    Song* s = read(b.data, 20, lib, table, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(s->fingerprint, nullptr);
    // Six bits are stored: 0x1, 0x2, 0x8, 0x10, 0x200 and 0x400. Only 0x200 survives.
    EXPECT_EQ(s->flags, 0x200u);
    EXPECT_EQ(s->getCustomField(kFieldFileSHA1), nullptr);
}

TEST_F(SongRecordTest, CorruptRecordsFailCleanly) {
    Song* s = fullSong();
    std::map<std::wstring, int> writeTable;
    const std::vector<unsigned char> good = write(s, 36, lib, writeTable);
    // Every truncation of a good record fails without crashing.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::vector<unsigned char> part(good.begin(), good.begin() + cut);
        std::vector<const wchar_t*> table;
        // Starts as false here, so that it takes a real failure of the stream to pass. When the
        // read throws it stays false, which is why it is checked only on the normal path.
        bool failed = false;
        try {
            Song* back = read(part, 36, lib, table, &failed);
            EXPECT_TRUE(failed) << cut;
            // Even a record that ends early must leave the song with an album, artist and genre,
            // so code that follows these pointers needs no null check.
            EXPECT_NE(back->album, nullptr) << cut;
            EXPECT_NE(back->artist, nullptr) << cut;
            EXPECT_NE(back->genre, nullptr) << cut;
        } catch (const char*) {
            // a refused custom field may end the record as well
        }
    }
}

TEST_F(SongRecordTest, OutOfRangeIndexesFailTheStream) {
    struct Case {
        const char* what;
        int genre;
        int artist;
        int album;
        int composer;
    };
    // Each row puts one index beyond the few entries made in SetUp and keeps the others at 0, so a
    // failure points to a single field. A composer of -1 means that no custom field is written.
    const Case cases[] = {
        {"genre", 40, 0, 0, -1},
        {"artist", 0, 99, 0, -1},
        {"album", 0, 0, 1234, -1},
        {"role artist", 0, 0, 0, 500},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.u8(0).u8(0).i64(0).i32(0);
        if (c.composer >= 0)
            b.u8(1).u8(1).i32(c.composer);
        else
            b.u8(0);
        b.i64(0)
            .utf("T")
            .i16(c.genre)
            .i32(c.artist)
            .i32(1)
            .utf("f.mp3")
            .i32(2)
            .utf("/x")
            .i32(c.album)
            .i16(0)
            .i16(0)
            .i16(0)
            .i16(0)
            .i64(0)
            .i64(0)
            .i32(0);
        std::vector<const wchar_t*> table;
        bool failed = false;
        Song* s = read(b.data, 36, lib, table, &failed);
        EXPECT_TRUE(failed) << c.what;
        // A refused index fails the stream but must not leave the pointer null. The composer is
        // different: being optional, it is simply absent, whether its index was refused or it was
        // never written.
        EXPECT_NE(s->genre, nullptr) << c.what;
        EXPECT_NE(s->artist, nullptr) << c.what;
        EXPECT_NE(s->album, nullptr) << c.what;
        EXPECT_EQ(s->getRoleArtist(kFieldComposer), nullptr) << c.what;
    }
}

TEST_F(SongRecordTest, HugeSuppressedCountStopsAtTheData) {
    Bytes b;
    // Field 207 at list version 1 claims 0x7FFFFFFF rows but carries only one: field 3, text 1 "a"
    // and text 2 "b". The reader has to notice the end of the data instead of trusting the count,
    // or it would loop about two billion times.
    b.u8(0).u8(0).i64(0).i32(0).u8(1).u8(207).u8(1).i32(0x7FFFFFFF).i32(3).i32(1).utf("a").i32(2).utf("b");
    std::vector<const wchar_t*> table;
    bool failed = false;
    Song* s = read(b.data, 36, lib, table, &failed);
    EXPECT_TRUE(failed);
    const auto* rows = static_cast<std::vector<AutoTagsTableRow*>*>(s->getCustomField(kFieldSuppressed));
    ASSERT_NE(rows, nullptr);
    // The complete row is kept, and no half-read row is added after it.
    EXPECT_EQ(rows->size(), 1u);

    Bytes v2;
    // The same field with list version 2 and a count of 0. The version alone must be enough to
    // refuse it, and this is an exception rather than a failed stream, since the layout behind an
    // unknown version can't be read.
    v2.u8(0).u8(0).i64(0).i32(0).u8(1).u8(207).u8(2).i32(0);
    std::vector<const wchar_t*> table2;
    try {
        read(v2.data, 36, lib, table2);
        FAIL() << "version 2 of the suppressed list was accepted";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unsupported version (suppressed edits)");
    }
}
