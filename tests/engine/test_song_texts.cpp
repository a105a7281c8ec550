/*
 * Exercises a music library's song model: how analysis values, fingerprints and ids become text
 * for file tags and come back, and how songs answer questions about paths, status, artists, naming
 * fields and web addresses. Songs come mostly from a library fixture, or are plain objects where
 * no artist or album is needed. The tag tests encode one song, put the texts in a fake store under
 * a second song's path, and let a fake decoder hand them to that second song. Many tests run a
 * table of small cases through one call, and outputs are often preset to a wrong value so that an
 * unwritten result shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ModelLibrary.h"
#include "engine/AutoTagRows.h"
#include "engine/OrxDataTag.h"
#include "engine/SongFieldNames.h"
#include "foundation/DataInput.h"
#include "foundation/escapes.h"
#include "tests/fakes/FakeTags.h"
#include "tests/support/ScopedValue.h"

using namespace Veltracore;
using modeltest::ModelLibrary;

namespace {

// Gives value i the number base + 10 * i, so neighbouring values differ and a shifted index would
// be noticed. The flag is set as well, since a song without it yields no data string.
void analysed(Song* s, int base) {
    for (int i = 0; i < kAnalysisValues; ++i) s->values[i] = static_cast<int16_t>(base + 10 * i);
    s->flags |= kSongHasData;
}

// Decodes the base64 text that follows a prefix of skip bytes. The decoder returns a new[] array,
// which the unique_ptr frees once its n bytes are copied into the vector. The caller must make
// sure that skip is not larger than length, because the subtraction is unsigned.
std::vector<unsigned char> decodeAfter(const unsigned char* data, int length, size_t skip) {
    int n = 0;
    std::unique_ptr<unsigned char[]> bytes(base64decode(data + skip, static_cast<int>(length - skip), n));
    return std::vector<unsigned char>(bytes.get(), bytes.get() + n);
}

// The analysis record inside a song's data string.
std::vector<unsigned char> analysisRecord(const Song* s) {
    // The data string is requested without a separator, so the base64 text starts exactly
    // strlen(VCDATA) bytes in. A song without data gives a null pointer, which becomes an empty
    // vector here.
    int length = 0;
    std::unique_ptr<unsigned char[]> text(s->getDataString(&length, false));
    if (!text) return {};
    return decodeAfter(text.get(), length, std::strlen(VCDATA));
}

// Client stub whose only meaningful answer is a fixed song index, the same for whatever song is
// asked about. The naming field tests use it to control what "si" produces.
class Counter : public Client {
public:
    explicit Counter(int n) : index(n) {}
    void reserved1() override {}
    void reserved2() override {}
    void reserved3() override {}
    void reserved4() override {}
    void reserved5() override {}
    void reserved6() override {}
    void reserved7() override {}
    void reserved8() override {}
    void reserved9() override {}
    void reserved10() override {}
    void reserved11() override {}
    void reserved12() override {}
    SongFilter* getProcessFilter() override { return nullptr; }
    void reserved14() override {}
    void reserved15() override {}
    std::wstring locatePlaylist(std::wstring) override { return L""; }
    int getSongIndex(Song*) override { return index; }
    void reserved18() override {}
    void reserved19() override {}
    void reserved20() override {}
    bool getSetupFlag() override { return false; }
    int index;
};

}  // namespace

// With six analysed songs on one album, the record carries the album's mean values behind the
// song's own. The 146 bytes are 2 leading bytes, 4 id bytes, 70 bytes of own values and 70 bytes
// of reference values, each value taking two bytes with the high byte first.
TEST(DataStringTest, AlbumOfSixAnalysedSongsGivesReferenceValues) {
    ModelLibrary lib;
    Song* first = nullptr;
    for (int i = 0; i < 6; ++i) {
        Song* s = lib.addSong(L"/a", std::to_wstring(i) + L".mp3", L"S", L"Band", L"LP", L"Rock", i + 1);
        analysed(s, i);  // value 0 of the six songs: 0..5, mean 2.5
        if (first == nullptr) first = s;
    }
    // Four different id bytes make the byte order visible: the record must hold 1, 2, 3, 4, high
    // byte first.
    first->songID = 0x01020304;
    first->flags |= kSongProcessed;
    std::vector<unsigned char> record = analysisRecord(first);
    ASSERT_EQ(record.size(), 146u);
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(std::vector<unsigned char>(record.begin() + 2, record.begin() + 6),
              (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(record[6], 0);  // own value 0 is 0
    EXPECT_EQ(record[7], 0);
    EXPECT_EQ(record[76], 0);  // reference value 0: 2.5 truncated
    EXPECT_EQ(record[77], 2);
    EXPECT_EQ(record[78], 0);  // reference value 1: 12.5 truncated
    EXPECT_EQ(record[79], 12);
}

// One song fewer than in the test above, and the album mean is no longer used: the record stops
// after the song's own values, 6 + 70 = 76 bytes. Once the artist has server values, the longer
// form of 146 bytes returns even though the album is still small.
TEST(DataStringTest, FiveSongsWithoutServerValuesGivePlainRecord) {
    ModelLibrary lib;
    Song* first = nullptr;
    for (int i = 0; i < 5; ++i) {
        Song* s = lib.addSong(L"/a", std::to_wstring(i) + L".mp3", L"S", L"Band", L"LP", L"Rock", i + 1);
        analysed(s, 100);
        if (first == nullptr) first = s;
    }
    EXPECT_EQ(analysisRecord(first).size(), 76u);
    // Server values of the artist become the reference values.
    first->artist->serverValues = new double[36]();
    // A negative fraction tells truncation from rounding down: -7.8 cut toward zero is -7, stored
    // as FF F9, while rounding down would give -8, stored as FF F8.
    first->artist->serverValues[0] = -7.8;
    std::vector<unsigned char> record = analysisRecord(first);
    ASSERT_EQ(record.size(), 146u);
    EXPECT_EQ(record[76], 0xFF);
    EXPECT_EQ(record[77], 0xF9);  // -7
}

TEST(DataStringTest, SeparatorAddsOneZeroByteAndNoDataGivesNothing) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
    // Starts at a wrong value so that the check for 0 proves the call writes the length even when
    // it returns null.
    int length = 99;
    EXPECT_EQ(s->getDataString(&length, true), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(getDataString(s), "");
    analysed(s, 3);
    int plain = 0, separated = 0;
    std::unique_ptr<unsigned char[]> a(s->getDataString(&plain, false));
    std::unique_ptr<unsigned char[]> b(s->getDataString(&separated, true));
    // Offset of the first byte after the prefix. The separated form has its zero byte at this
    // index, while in the plain form the base64 text begins here, and that text must equal what
    // the free function returns.
    const size_t d = std::strlen(VCDATA);
    EXPECT_EQ(separated, plain + 1);
    EXPECT_EQ(b[d], 0);
    EXPECT_EQ(0, std::memcmp(a.get(), VCDATA, d));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.get()) + d, plain - d), getDataString(s));

    // A bare carrier of values can be encoded too, without a song in a library. It gets the short
    // record: first byte 1 where the long form has 2, id bytes of zero, and value 0 in bytes 6 and
    // 7, so the 5 lands in byte 7.
    VirtualData carrier(0);
    carrier.values[0] = 5;
    const std::string text = getDataString(&carrier);
    int n = 0;
    std::unique_ptr<unsigned char[]> record(
        base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), n));
    ASSERT_EQ(n, 76);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[5], 0);
    EXPECT_EQ(record[7], 5);
}

// Fixture with two songs that differ in folder: source owns the data to be encoded, and target is
// the song it is restored into. The tag texts are filed under target's path, "/b/a.mp3", which is
// also the path the decoders are opened with.
class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = lib.addSong(L"/a", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
        // A base of -300 makes the round trip cover negative numbers: the values climb by ten from
        // -300, so value 30 is 0 and the ones after it are positive.
        analysed(source, -300);
        source->songID = 4242;
        source->flags |= kSongProcessed;
        source->fingerprint = new Fingerprint();
        // The multiples of 99 run up to 39 * 99 = 3861, too large for one byte, so both bytes of a
        // band value have to survive the trip.
        for (int i = 0; i < 40; ++i) source->fingerprint->bands[3][i] = static_cast<int16_t>(i * 99);
        source->fingerprint->pitches[0] = 77;
        unsigned char id[16];
        for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(3 * i);
        source->setAUID(id);
        target = lib.addSong(L"/b", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
        // Set beforehand so that the restore test can see this flag being cleared.
        target->flags |= kSongNameLookup;
    }

    // Encodes source's analysis, fingerprint and id, and files the texts under target's path. The
    // extended analysis entry is left alone, so a test may set it before calling this.
    void storeTags(bool separator) {
        store.separator = separator;
        fakes::FakeTags& tags = store[L"/b/a.mp3"];
        int length = 0;
        std::unique_ptr<unsigned char[]> data(source->getDataString(&length, separator));
        // The length is passed explicitly because the separated form contains a zero byte, where
        // copying as a C string would stop. The same variable is then overwritten by the
        // fingerprint call, so each assign has to come before the next encode.
        tags.analysis.assign(reinterpret_cast<char*>(data.get()), length);
        std::unique_ptr<unsigned char[]> print(source->getFPString(&length, separator));
        tags.fingerprint.assign(reinterpret_cast<char*>(print.get()), length);
        tags.extAUID = source->getAUIDString();
    }

    ModelLibrary lib;
    fakes::FakeTagStore store;
    Song* source = nullptr;
    Song* target = nullptr;
};

TEST_F(RestoreTest, AnalysisAndFingerprintComeBackFromTheTagTexts) {
    // Tags may hold the text with or without the zero byte after the prefix, and both forms must
    // restore the same song.
    for (bool separator : {true, false}) {
        SCOPED_TRACE(separator);
        storeTags(separator);
        target->setName(L"S");
        fakes::FakeTagDecoder decoder(store, L"/b/a.mp3");
        EXPECT_TRUE(target->setArchivedData(&decoder));
        EXPECT_EQ(0, std::memcmp(target->values, source->values, sizeof target->values));
        EXPECT_EQ(target->songID, 4242);
        ASSERT_NE(target->fingerprint, nullptr);
        EXPECT_EQ(
            0, std::memcmp(target->fingerprint->bands, source->fingerprint->bands, sizeof source->fingerprint->bands));
        EXPECT_EQ(target->fingerprint->pitches[0], 77);
        // A restore marks the song as having archived data and brings back the processed state
        // that source had. The pending name lookup and send requests must be gone afterwards.
        EXPECT_EQ(target->flags & (kSongHasData | kSongArchived | kSongProcessed),
                  kSongHasData | kSongArchived | kSongProcessed);
        EXPECT_EQ(target->flags & (kSongNameLookup | kSongSendData), 0u);
        EXPECT_EQ(target->getAUIDString(), source->getAUIDString());
        // reset for the other form
        delete target->fingerprint;
        // The deleted fingerprint's pointer is cleared so that the non-null check in the next pass
        // can only succeed with a newly created one. The flags go back to the state left by SetUp
        // for the same reason.
        target->fingerprint = nullptr;
        target->flags = kSongNameLookup;
        target->setAUID(nullptr);
    }
}

TEST_F(RestoreTest, ExtendedAnalysisTakesPrecedence) {
    store[L"/b/a.mp3"].extAnalysis = source->getExtAnalysis();
    storeTags(true);
    // Has to come after storeTags, which would otherwise replace the garbage with a valid analysis
    // text. With the ordinary text unusable, the correct values and the id 4242 can only have come
    // from the extended one.
    store[L"/b/a.mp3"].analysis = fakes::dataString(VCDATA, "garbage", true);
    fakes::FakeTagDecoder decoder(store, L"/b/a.mp3");
    EXPECT_TRUE(target->setArchivedData(&decoder));
    EXPECT_EQ(0, std::memcmp(target->values, source->values, sizeof target->values));
    EXPECT_EQ(target->songID, 4242);
    EXPECT_NE(target->fingerprint, nullptr);
    EXPECT_EQ(target->flags & (kSongHasData | kSongArchived), kSongHasData | kSongArchived);
}

// Each unusable text must make the restore return false, leave the song without data and also take
// away an archived flag it already had.
TEST_F(RestoreTest, UnusableTextsAreIgnored) {
    struct Case {
        const char* what;
        std::string analysis;
    };
    // Seventy bytes are one block of two-byte values without the six leading bytes of a full
    // record. With all bytes 1, each value reads as 0x0101.
    const std::string values70 = base64encode(std::string(70, '\x01').data(), 70);
    // The cases fail at different stages: the prefix, the missing text behind it, the decoded size
    // (10 bytes) and the first record byte. The last one has the valid size of 76 bytes, so it
    // shows that size alone is not enough.
    const Case cases[] = {
        {"wrong description", fakes::dataString("Other Data", values70, true)},
        {"description only", std::string(VCDATA) + std::string(1, '\0')},
        {"odd size", fakes::dataString(VCDATA, base64encode("abcdefghij", 10), true)},
        {"unknown version", fakes::dataString(VCDATA, base64encode(std::string(76, '\x07').data(), 76), true)},
    };
    for (const Case& c : cases) {
        // A fresh store for each case keeps texts of an earlier one from being picked up.
        fakes::FakeTagStore tags;
        tags[L"/b/a.mp3"].analysis = c.analysis;
        target->flags = kSongArchived;
        fakes::FakeTagDecoder decoder(tags, L"/b/a.mp3");
        EXPECT_FALSE(target->setArchivedData(&decoder)) << c.what;
        EXPECT_FALSE(target->hasData()) << c.what;
        EXPECT_EQ(target->flags & kSongArchived, 0u) << c.what;
    }
    // A bare block of 70 bytes is accepted, with song id 0.
    fakes::FakeTagStore tags;
    tags[L"/b/a.mp3"].analysis = fakes::dataString(VCDATA, values70, true);
    // A nonzero id beforehand shows that the restore really writes 0 when the block carries no id.
    target->songID = 9;
    fakes::FakeTagDecoder decoder(tags, L"/b/a.mp3");
    EXPECT_TRUE(target->setArchivedData(&decoder));
    EXPECT_EQ(target->values[0], 0x0101);
    EXPECT_EQ(target->songID, 0);
}

// The two written forms of an id are read differently. The dashed form gives back the bytes it was
// made from, while plain digits are read with the halves of each byte exchanged.
TEST(AUIDTest, DashedAndPlainForms) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
    const std::string dashed = getAUIDString(bytes);
    EXPECT_EQ(dashed, "00010203-0405-0607-0809-0a0b0c0d0e0f");
    unsigned char back[16] = {};
    ASSERT_TRUE(parseAUID(dashed.c_str(), back));
    EXPECT_EQ(0, std::memcmp(back, bytes, 16));
    EXPECT_EQ(getAUIDString(nullptr), "");

    // The plain form takes the first digit of each pair as the low half-byte.
    std::string plain;
    for (char c : dashed)
        if (c != '-') plain.push_back(c);
    ASSERT_TRUE(parseAUID(plain.c_str(), back));
    // For example, byte 1 is written "01" and read back as 0x10, and byte 15 is written "0f" and
    // read back as 0xF0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], static_cast<unsigned char>(((i & 0xF) << 4) | (i >> 4))) << i;
    // Writing swapped bytes in the plain form gives the original bytes back.
    unsigned char swapped[16];
    // Exchanging the halves first cancels the exchange done by the parser: 0x01 becomes 0x10, is
    // written "10" and is read as 0x01 again.
    for (int i = 0; i < 16; ++i) swapped[i] = static_cast<unsigned char>((bytes[i] << 4) | (bytes[i] >> 4));
    std::string swappedPlain;
    for (char c : getAUIDString(swapped))
        if (c != '-') swappedPlain.push_back(c);
    ASSERT_TRUE(parseAUID(swappedPlain.c_str(), back));
    EXPECT_EQ(0, std::memcmp(back, bytes, 16));
}

TEST(AUIDTest, ParsingRules) {
    struct Case {
        const char* text;
        bool ok;
        // Compared only when parsing succeeds, so the -1 in the failing rows is just a filler.
        int byte0;
    };
    const Case cases[] = {
        {"0g010203-0405-0607-0809-0a0b0c0d0e0f", true, 0x00},  // bad second digit counts as 0
        {"g0010203-0405-0607-0809-0a0b0c0d0e0f", false, -1},   // bad first digit fails
        {"AB010203x0405x0607x0809x0a0b0c0d0e0f", true, 0xAB},  // dash positions are not looked at
        {"0001", false, -1},
        {"", false, -1},
        {"000102030405060708090a0b0c0d0e0f0", false, -1},  // 33 digits
    };
    for (const Case& c : cases) {
        unsigned char id[16] = {};
        EXPECT_EQ(parseAUID(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id[0], c.byte0) << c.text;
        }
    }
    EXPECT_TRUE(isHex('F'));
    EXPECT_FALSE(isHex('g'));
    EXPECT_EQ(hex('b'), 11);
    // A character that is no hex digit has the value 0, which agrees with the bad second digit in
    // the table above.
    EXPECT_EQ(hex('z'), 0);
}

TEST(SongQueryTest, LocationsAndKinds) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/Music/", L"a.mp3", L"S", L"Band", L"LP", L"Rock", 1);
    wchar_t buffer[1024];
    EXPECT_STREQ(s->getFull(buffer), L"/Music/a.mp3");
    // The same path must come out whether or not the folder ends in a slash: exactly one separator
    // stands between folder and file name.
    s->folder = lib.text(L"/Music");
    EXPECT_EQ(s->getFull(), L"/Music/a.mp3");
    EXPECT_STREQ(s->getFull(buffer), L"/Music/a.mp3");
    // A location longer than the buffer is cut to 1023 characters and ended.
    const std::wstring deep = L"/" + std::wstring(1100, L'd');
    s->folder = lib.text(deep.c_str());
    // The full path has 1101 + 6 = 1107 characters, so 1200 leaves room to detect an uncut copy
    // without writing past the end. The Z filling proves that the terminator at index 1023 was
    // written by the call.
    std::vector<wchar_t> big(1200, L'Z');
    s->getFull(big.data());
    EXPECT_EQ(big[1023], L'\0');
    EXPECT_EQ(std::wstring(big.data()), (deep + L"/a.mp3").substr(0, 1023));
    EXPECT_EQ(s->getFull(), deep + L"/a.mp3");
    s->folder = lib.text(L"");
    EXPECT_EQ(s->getFull(), L"/a.mp3");
    EXPECT_FALSE(s->isStream());
    s->folder = lib.text(L"https://radio");
    EXPECT_TRUE(s->isStream());

    // The kind is decided by the last extension, ignoring case: "x.FLAC" counts as Vorbis, but
    // "a.ogg.mp3" does not.
    struct Kind {
        const wchar_t* file;
        bool vorbis;
        bool aac;
    };
    for (const Kind& k : {Kind{L"x.FLAC", true, false}, Kind{L"x.ogg", true, false}, Kind{L"noext", false, false},
                          Kind{L"x.M4p", false, true}, Kind{L"a.ogg.mp3", false, false}}) {
        s->fileName = lib.text(k.file);
        EXPECT_EQ(isVorbis(s), k.vorbis) << k.file;
        EXPECT_EQ(isAAC(s), k.aac) << k.file;
        // The folder is named like an Ogg file on purpose. For "noext" the only dot is in the
        // folder part, and it must not be taken for the file's extension.
        EXPECT_EQ(isVorbis(std::wstring(L"/dir.ogg/") + k.file), k.vorbis) << k.file;
    }
}

// Several flags can be set at once, so the table fixes which one wins. An offered song gives -1
// even with data, processed or dead decides among songs with data, and without data insufficient
// resources goes before dead.
TEST(SongQueryTest, StatusTable) {
    struct Case {
        uint32_t flags;
        int status;
    };
    const Case cases[] = {
        {kSongOffered | kSongHasData, -1},
        {kSongHasData | kSongProcessed, 0},
        {kSongHasData | kSongDead, 2},
        {kSongHasData, 1},
        {kSongInsufficientResources | kSongDead, 4},
        {kSongDead, 5},
        {0, 3},
    };
    for (const Case& c : cases) {
        Song s;
        s.flags = c.flags;
        EXPECT_EQ(getStatus(&s), c.status) << std::hex << c.flags;
    }
}

// The answer depends on the file kind, the song's flag, the second argument and two global
// settings. For the same flagged Ogg song, 4 gives false and 1 gives true.
TEST(SongQueryTest, ReadOnlyRules) {
    Song s;
    s.fileName = L"x.ogg";
    s.flags = kSongReadOnly;
    EXPECT_FALSE(isReadonly(&s, 4));  // Vorbis: only the settings count
    EXPECT_TRUE(isReadonly(&s, 1));
    s.fileName = L"x.m4a";
    s.flags = 0;
    EXPECT_FALSE(isReadonly(&s, 0));
    {
        // The braces end this object's scope before the second setting is raised, so that the last
        // check turns on the setting for all tracks.
        testsupport::ScopedValue aac(aacTracksAreReadonly, true);
        EXPECT_TRUE(isReadonly(&s, 0));
    }
    testsupport::ScopedValue all(allTracksAreReadonly, true);
    EXPECT_TRUE(isReadonly(&s, 0));
}

TEST(SongSetterTest, CustomValuesAndFlags) {
    Song s;
    s.setTrackGain(-0.5);
    ASSERT_NE(s.getCustomField(kFieldTrackGain), nullptr);
    EXPECT_EQ(*static_cast<double*>(s.getCustomField(kFieldTrackGain)), -0.5);
    // A gain of zero is represented by having no field at all, so setting it removes the earlier
    // entry. An empty publisher likewise leaves no field.
    s.setTrackGain(0.0);
    EXPECT_EQ(s.getCustomField(kFieldTrackGain), nullptr);
    s.setPublisher(L"");
    EXPECT_EQ(s.getCustomField(kFieldPublisher), nullptr);
    s.setPartOfSet(L"1/2");
    EXPECT_STREQ(static_cast<wchar_t*>(s.getCustomField(kFieldPartOfSet)), L"1/2");

    // Status bits accumulate across calls: 0x4 and then 0x1 give 5. Marking the song as out of
    // resources discards them and raises the dead flag too.
    s.addProcessingStatus(0x4);
    s.addProcessingStatus(0x1);
    EXPECT_EQ(CustomFieldContainer::toInt(s.getCustomField(kFieldProcessingStatus)), 5);
    s.setInsufficientResources(true);
    EXPECT_EQ(s.flags & (kSongDead | kSongInsufficientResources), kSongDead | kSongInsufficientResources);
    EXPECT_EQ(s.getCustomField(kFieldProcessingStatus), nullptr);
    // A status is added again so that its removal by setProcessed can be seen.
    s.addProcessingStatus(2);
    s.setProcessed(true);
    EXPECT_EQ(s.getCustomField(kFieldProcessingStatus), nullptr);

    unsigned char digest[20] = {1};
    s.setFileSHA1(digest);
    s.setAcousticSHA1(digest);
    s.setSendData(true);
    EXPECT_NE(s.flags & kSongSendData, 0u);
    // Turning sending off also discards both stored hashes, not just the flag.
    s.setSendData(false);
    EXPECT_EQ(s.getCustomField(kFieldFileSHA1), nullptr);
    EXPECT_EQ(s.getCustomField(kFieldAcousticSHA1), nullptr);
}

TEST(SongSetterTest, UserFieldsAreSavedOnlyWithAnEntry) {
    Song s;
    s.setMapField(kFieldUserFields, L"a", L"1");
    // An empty text leaves no entry that would be saved, so the whole output is the single byte 0.
    // After "b" is set, the output starts with 1 instead.
    s.setMapField(kFieldUserFields, L"a", L"");
    BufferDataOutput out;
    s.writeCustomFields(out, nullptr);
    EXPECT_EQ(out.bytes, std::vector<unsigned char>{0});
    s.setMapField(kFieldUserFields, L"b", L"2");
    BufferDataOutput out2;
    s.writeCustomFields(out2, nullptr);
    EXPECT_EQ(out2.bytes[0], 1);
    EXPECT_EQ(out2.bytes[1], 200);
    EXPECT_EQ(s.getUserField(L"b"), L"2");
    EXPECT_EQ(s.getUserField(L"c"), L"");
}

TEST(SongArtistTest, RolesAndMostSpecificArtist) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"S", L"Main", L"LP", L"Rock", 1);
    Artist* composer = lib.createArtist(L"C", nullptr);
    Artist* lyricist = lib.createArtist(L"L", nullptr);
    // The lyricist is set before the composer, yet the composer is expected first in the list, so
    // the order does not follow the calls. The orchestra is the main artist again and must not
    // appear twice.
    s->setCustomField(kFieldLyricist, lyricist);
    s->setCustomField(kFieldComposer, composer);
    s->setCustomField(kFieldOrchestra, s->artist);
    std::vector<Artist*> artists;
    s->getArtists(artists);
    EXPECT_EQ(artists, (std::vector<Artist*>{s->artist, composer, lyricist}));
    // The second argument selects where to look: the lyricist is found with 17 and 99, but not
    // with 14.
    EXPECT_TRUE(s->containsArtist(lyricist, 17));
    EXPECT_FALSE(s->containsArtist(lyricist, 14));
    EXPECT_TRUE(s->containsArtist(lyricist, 99));

    Artist* live = new Artist();
    live->id = 55;
    s->artist->specific.push_back(live);
    EXPECT_EQ(s->getMostSpecificArtist(), s->artist);
    // No specific artist has the id 56, so the main artist is still returned. Only an id that
    // matches an entry in the main artist's list, here 55, selects that entry.
    s->setCustomField(kFieldSubArtist, CustomFieldContainer::intValue(56));
    EXPECT_EQ(s->getMostSpecificArtist(), s->artist);
    s->setCustomField(kFieldSubArtist, CustomFieldContainer::intValue(55));
    EXPECT_EQ(s->getMostSpecificArtist(), live);
}

// The album's profile goes first, then the artist's. A long collection rules out the album and a
// various-artists entry rules out the artist, so with both flags set nothing is left. The pointers
// are compared directly: the song hands out the owner's object, not a copy.
TEST(SongArtistTest, ProfileIsBorrowedFromAlbumOrArtist) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"S", L"Main", L"LP", L"Rock", 1);
    EXPECT_EQ(s->getProfile(), nullptr);
    RawStyleScore zero[kStyleDimensions] = {};
    s->artist->profile = new Profile(zero, 1);
    s->album->profile = new Profile(zero, 2);
    EXPECT_EQ(s->getProfile(), s->album->profile);
    s->album->flags |= kAlbumLongCollection;
    EXPECT_EQ(s->getProfile(), s->artist->profile);
    s->artist->flags |= kArtistVarious;
    EXPECT_EQ(s->getProfile(), nullptr);
}

TEST(SongFieldTest, NamingPatternFields) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/Music/Band", L"song.mp3", L"Title", L"The Kestrels", L"LP", L"Rock", 7);
    s->year = 1999;
    Artist* composer = lib.createArtist(L"Comp", nullptr);
    s->setCustomField(kFieldComposer, composer);
    Counter client(12);
    struct Case {
        const char* name;
        const wchar_t* value;
        bool found;
    };
    // Leading zeros in a field name set the minimum width, one digit more than the number of
    // zeros: "0t" turns 7 into 07 and "000si" turns 12 into 0012. Numbers count folders from the
    // file upwards, so "1" is Band, "2" is Music and "9" runs out. "abc" skips the leading "The",
    // giving K for The Kestrels.
    const Case withClient[] = {
        {"artist", L"The Kestrels", true},
        {"A", L"The Kestrels", true},
        {"composer", L"Comp", true},
        {"lyricist", L"", false},
        {"Title", L"Title", true},
        {"album", L"LP", true},
        {"y", L"1999", true},
        {"t", L"7", true},
        {"0t", L"07", true},
        {"0track", L"07", true},
        {"si", L"12", true},
        {"000si", L"0012", true},
        {"g", L"Rock", true},
        {"file", L"song.mp3", true},
        {"abc", L"K", true},
        {"abc3", L"Kes", true},
        {"1", L"Band", true},
        {"2", L"Music", true},
        {"9", L"", false},
        {"ext", L"mp3", true},
        {"q", L"", false},
    };
    lib.client = &client;
    for (const Case& c : withClient) {
        // Starts as the opposite of the expected answer, so a call that forgets to set it fails
        // the check.
        bool found = !c.found;
        EXPECT_EQ(s->getField(&lib, c.name, found), c.value) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
    lib.client = nullptr;
    s->year = 0;
    s->track = 0;
    s->fileName = lib.text(L"noext");
    // Zero means unknown for year and track, and without a client there is no song index. Padding
    // does not change that: "0t" gives an empty text rather than 00.
    const Case without[] = {{"si", L"", false}, {"year", L"", false}, {"0t", L"", false}, {"x", L"", false}};
    for (const Case& c : without) {
        bool found = true;
        EXPECT_EQ(getSongField(&lib, s, c.name, found), c.value) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
    // An index of 0 from the client is treated like a missing one, even when a width is asked for.
    Counter zero(0);
    lib.client = &zero;
    bool found = true;
    EXPECT_EQ(getSongField(&lib, s, "0si", found), L"");
    EXPECT_FALSE(found);
}

TEST(SongFieldTest, PathCleaning) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Cleaning works on each path part separately: spaces and dots are trimmed at both ends, and
    // double spaces shrink to one. Both kinds of slash stay as separators, and dots inside a part
    // are kept, as in "A. .B".
    const Case cases[] = {
        {L" ..The  Band.. / x", L"The Band/x"},
        {L"A. .B", L"A. .B"},
        {L"...", L""},
        {L"a\\ .b. ", L"a\\b"},
        {L"AC/DC", L"AC/DC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanCharacters(std::wstring(c.in)), c.out) << c.in;
        EXPECT_EQ(cleanCharacters(squash(c.in)), squash(c.out));
    }
    // Trimming comes before cutting, so " .Kes" gives Ke and not the space and dot. A name shorter
    // than the requested length is returned whole.
    EXPECT_EQ(getArtistPrefix(L" .Kes", 2), L"Ke");
    EXPECT_EQ(getArtistPrefix(L"K", 3), L"K");
}

TEST(AutoTagRowTest, CopiesMatchesAndRecords) {
    AutoTagsTableRow row;
    row.filePath = L"/a/b.mp3";
    row.fileName = L"b.mp3";
    row.field = 0;
    row.oldValue = L" Help ";
    row.newValue = L"Help!";
    row.songID = 9;
    row.setSelected(true);
    row.done = true;
    // Copying through the pointer constructor takes over the texts and the song id, but the copy
    // starts unselected and not done.
    AutoTagsTableRow copy(&row);
    EXPECT_EQ(copy.filePath, row.filePath);
    EXPECT_EQ(copy.songID, 9);
    EXPECT_FALSE(copy.isSelected());
    EXPECT_FALSE(copy.done);
    AutoTagsTableRow other;
    other.field = 0;
    other.oldValue = L"help";
    other.newValue = L"HELP!";
    // Rows match although their texts differ in case and outer spaces, as long as the field number
    // is the same.
    EXPECT_TRUE(row.matches(&other));
    other.field = 1;
    EXPECT_FALSE(row.matches(&other));
    // These two names differ in both case and outer spaces, so turning on only one of the two
    // options must not make them equal.
    EXPECT_FALSE(autoFixNamesAreEqual(L" Kestrel ", L"kestrel", false, true));
    EXPECT_FALSE(autoFixNamesAreEqual(L" Kestrel ", L"kestrel", true, false));

    std::map<std::wstring, int> table;
    BufferDataOutput out;
    row.writeExternal(out, table);
    copy.writeExternal(out, table);  // same texts: indexes only
    // The first row takes 27 bytes: a four-byte number, then for each text a four-byte index, a
    // two-byte length and its 6 or 5 characters. The second row finds both texts in the table and
    // needs only three four-byte numbers, which makes 39 in total.
    EXPECT_EQ(out.bytes.size(), 4u + (4 + 2 + 6) + (4 + 2 + 5) + 4u + 4 + 4);
    std::vector<const wchar_t*> readTable;
    BufferDataInput in("rows", out.bytes.data(), static_cast<int>(out.bytes.size()));
    AutoTagsTableRow a, b;
    // The rows must be read in the order they were written with one shared table, since the second
    // row holds only indexes to texts that reading the first one puts there.
    a.readExternal(in, 36, readTable);
    b.readExternal(in, 36, readTable);
    EXPECT_EQ(a.oldValue, L" Help ");
    EXPECT_EQ(b.newValue, L"Help!");
    // The texts in the read table are new[] arrays that the caller has to free after use.
    for (const wchar_t* t : readTable) delete[] t;

    // A cluster passes selection and new value on to its rows. One AAC file is enough for the
    // whole cluster to count as AAC, although x alone is an MP3. After clear it must still answer,
    // with field 0 and an empty text.
    AutoTagsCluster cluster;
    AutoTagsTableRow x(&row), y(&row);
    cluster.rows = {&x, &y};
    y.filePath = L"/c/d.M4A";
    EXPECT_TRUE(isAAC(&cluster));
    EXPECT_FALSE(isAAC(&x));
    cluster.setSelected(true);
    cluster.setNewValue(L"New");
    EXPECT_TRUE(x.isSelected() && y.isSelected());
    EXPECT_EQ(y.getNewValue(), L"New");
    cluster.clear();
    EXPECT_EQ(cluster.getField(), 0);
    EXPECT_EQ(cluster.getOldValue(), L"");
}

TEST(OfferedSongTest, ReferralAndStoreAddresses) {
    ModelLibrary lib;
    Song* s = lib.addSong(L"/a", L"a.mp3", L"A B", L"Band & Co", L"LP", L"Rock", 1);
    // Shows the fixed order of the parameters and their encoding: spaces become +, the ampersand
    // becomes %26, and the rating of 2.7 is cut to 2.
    EXPECT_EQ(s->getReferralURL(L"http://x/r", 2.7f, 3, L"en", 5),
              L"http://x/r?title=A+B&album=LP&artist=Band+%26+Co&v=1&rwh=2&rt=5&store=3&lang=en&os=mac");
    for (int16_t& v : s->values) v = 1;
    s->flags |= kSongHasData;
    // Without a name the title parameter is dropped, so album directly follows the question mark.
    // The empty language is left out in the same way, while the analysis text is added, encoded,
    // just before v=1.
    s->setName(nullptr);
    const std::wstring withData = s->getReferralURL(L"http://x/r", 0, 0, L"", 0);
    EXPECT_EQ(withData.rfind(L"http://x/r?album=LP&artist=", 0), 0u);
    EXPECT_NE(withData.find(L"&data=" + expand(URLEncode(getDataString(s))) + L"&v=1"), std::wstring::npos);
    EXPECT_EQ(withData.find(L"lang="), std::wstring::npos);

    CDBabySong offered;
    EXPECT_EQ(offered.source, 1);
    EXPECT_EQ(offered.getPlayURL(), L"");
    const std::wstring url = L"http://stream.example/p/ABC-123-x.mp3";
    // One extra element holds the terminator, which the copy below takes along from c_str().
    offered.playURL = new wchar_t[url.size() + 1];
    std::wmemcpy(offered.playURL, url.c_str(), url.size() + 1);
    {
        testsupport::ScopedValue store(cdBabyStoreAddress, "https://store.example");
        // The store address uses only the part of the stream's file name before the first dash, so
        // "ABC-123-x.mp3" leads to ABC.
        EXPECT_EQ(offered.getBuyURL(), L"https://store.example/cd/ABC/from/selvoria");
    }
    RecommendableSong plain(7);
    EXPECT_EQ(plain.getBuyURL(), L"");
}
