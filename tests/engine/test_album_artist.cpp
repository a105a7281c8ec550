/*
 * Exercises the engine's albums, genres and artists: the order and queries of their songs, derived
 * identifiers, calibration, text search and their binary records in several versions. Tests that
 * need linked songs build them through ModelLibrary, while record tests write an object to a
 * BufferDataOutput and read the bytes back, or spell out an older layout with Bytes. A record does
 * not name its own version, so the number given to readExternal has to match the layout of the
 * bytes. Damaged input is mostly reported through the input's failed flag, with one case that
 * throws instead. The global albumMap is set only while a version 4 album is being read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ModelLibrary.h"
#include "engine/SongChecker.h"
#include "foundation/DataInput.h"
#include "foundation/escapes.h"

using namespace Veltracore;
using modeltest::Bytes;
using modeltest::ModelLibrary;

namespace {

std::vector<int> tracks(const Album* a) {
    std::vector<int> out;
    for (const Song* s : a->songs) out.push_back(s->track);
    return out;
}

// Turns every song down, so whatever a query still reports while this checker is in use cannot
// depend on the filter.
class RefuseAll : public SongChecker {
public:
    bool checkSong(const Song&) const override { return false; }
};

class AcceptTitle : public SongChecker {
public:
    explicit AcceptTitle(std::wstring t) : title(std::move(t)) {}
    // The null test comes first because a song may have no name, and comparing a wstring with a
    // null pointer is undefined.
    bool checkSong(const Song& s) const override { return s.name != nullptr && title == s.name; }
    std::wstring title;
};

// Gives all values of a song the same number, so an average over several songs can be worked out
// by hand. The flag is what marks the values as present; filling the array alone would not make
// the song count as analysed.
void analysed(Song* s, int value) {
    for (int16_t& v : s->values) v = static_cast<int16_t>(value);
    s->flags |= kSongHasData;
}

std::vector<unsigned char> writeArtist(const Artist& a, int version) {
    BufferDataOutput out;
    a.writeExternal(out, version);
    return out.bytes;
}

}  // namespace

TEST(AlbumTest, SongsAreKeptInTrackOrderNewestFirstOnTies) {
    ModelLibrary lib;
    Song* three = lib.addSong(L"/a", L"3.mp3", L"Three", L"X", L"LP", L"Rock", 3);
    lib.addSong(L"/a", L"1.mp3", L"One", L"X", L"LP", L"Rock", 1);
    Song* two = lib.addSong(L"/a", L"2.mp3", L"Two", L"X", L"LP", L"Rock", 2);
    Album* album = three->album;
    EXPECT_EQ(tracks(album), (std::vector<int>{1, 2, 3}));
    // A second song with track 2 goes in front of the one already there, giving the order One, Two
    // again, Two, Three.
    Song* twoAgain = lib.addSong(L"/a", L"2b.mp3", L"Two again", L"X", L"LP", L"Rock", 2);
    EXPECT_EQ(album->songs[1], twoAgain);
    EXPECT_EQ(album->songs[2], two);
    EXPECT_EQ(album->getMaxTrack(), 3);
    // Track 3 was the highest, so the maximum has to drop to 2 once its song is gone. The later
    // size of 3 counts One and both songs with track 2.
    album->remove(three);
    EXPECT_EQ(album->getMaxTrack(), 2);
    album->remove(three);  // not listed any more: nothing happens
    EXPECT_EQ(album->songs.size(), 3u);
}

TEST(AlbumTest, QueriesOverItsSongs) {
    ModelLibrary lib;
    Song* a = lib.addSong(L"/a", L"1.mp3", L"One", L"X", L"LP", L"Rock", 1);
    Album* album = a->album;
    EXPECT_EQ(album->getCommonArtist(), lib.getArtist(L"X", nullptr));
    EXPECT_FALSE(album->containsMultipleArtists());
    Song* b = lib.addSong(L"/a", L"2.mp3", L"Two", L"Y", L"LP", L"Pop", 2);
    EXPECT_TRUE(album->containsMultipleArtists());
    EXPECT_TRUE(album->containsMultipleGenres());
    EXPECT_EQ(album->getCommonArtist(), nullptr);
    EXPECT_EQ(album->getArtistCount(), 2);
    Artist* conductor = lib.createArtist(L"Conductor", nullptr);
    // The conductor is neither X nor Y but is linked to the album through a custom field alone.
    // Role 15 matches that field, 14 does not, and a call without a role finds the conductor as
    // well.
    b->setCustomField(kFieldConductor, conductor);
    EXPECT_TRUE(album->contains(conductor));
    EXPECT_TRUE(album->contains(conductor, 15));
    EXPECT_FALSE(album->contains(conductor, 14));
    EXPECT_TRUE(album->contains(b->genre));

    std::vector<Song*> out;
    AcceptTitle onlyTwo(L"Two");
    album->addSongs(out, &onlyTwo);
    EXPECT_EQ(out, std::vector<Song*>{b});
    // Holds although only one of the two songs passes the checker, so a single accepted song is
    // enough here.
    EXPECT_TRUE(album->isFiltered(onlyTwo));
    EXPECT_FALSE(album->isProcessed());
    a->flags |= kSongProcessed;
    // The dead song is never marked as processed, yet the album then counts as processed: a dead
    // song does not hold it back.
    b->flags |= kSongDead;
    EXPECT_TRUE(album->isProcessed());
    EXPECT_EQ(a->getProfileCoreGenres(), 0);
    // The album merges the bits of its songs: 0x3 and 0x8 give 0xB.
    a->coreGenres = 0x3;
    b->coreGenres = 0x8;
    EXPECT_EQ(album->getProfileCoreGenres(), 0xB);
}

TEST(AlbumTest, DerivedIdentifierIsTheExclusiveOrOfItsSongs) {
    ModelLibrary lib;
    Song* a = lib.addSong(L"/a", L"1.mp3", L"One", L"X", L"LP", L"Rock", 1);
    unsigned char id[16];
    for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(0xA0 + i);
    a->setAUID(id);
    EXPECT_TRUE(a->album->hasDerivedAUID());
    EXPECT_EQ(a->album->getDerivedAUID(), a->getAUIDString());
    // One song without an identifier is enough to leave the album with none, and the text is then
    // empty rather than built from the remaining songs.
    Song* b = lib.addSong(L"/a", L"2.mp3", L"Two", L"X", L"LP", L"Rock", 2);
    EXPECT_FALSE(a->album->hasDerivedAUID());
    EXPECT_EQ(a->album->getDerivedAUID(), "");
    // Two equal identifiers cancel out, since x ^ x is 0. The result is the all-zero text and not
    // an empty one, which keeps "derived as zero" apart from "not derivable".
    b->setAUID(id);
    EXPECT_EQ(a->album->getDerivedAUID(), "00000000-0000-0000-0000-000000000000");
}

TEST(AlbumTest, CalibrateSetsProfileAndLongCollectionFlag) {
    struct Case {
        int songs;
        int seconds;
        bool profile;
        bool longCollection;
    };
    // Five analysed songs are too few for a profile and six are enough. Ten songs of 660 seconds
    // make 6600 seconds and stay unflagged; eleven make 7260 seconds and get the long collection
    // flag.
    for (const Case& c :
         {Case{5, 60, false, false}, Case{6, 60, true, false}, Case{10, 660, true, false}, Case{11, 660, true, true}}) {
        ModelLibrary lib;
        Album* album = nullptr;
        for (int i = 0; i < c.songs; ++i) {
            // Folder, artist and album name are the same for each song, so they all land in one
            // album and the pointer kept from the last pass stands for the whole set.
            Song* s = lib.addSong(L"/a", std::to_wstring(i) + L".mp3", L"S", L"X", L"LP", L"Rock", i + 1);
            s->seconds = static_cast<int16_t>(c.seconds);
            analysed(s, 100);
            album = s->album;
        }
        album->calibrate(lib);
        EXPECT_EQ(album->profile != nullptr, c.profile) << c.songs;
        EXPECT_EQ((album->flags & kAlbumLongCollection) != 0, c.longCollection) << c.songs;
    }
}

TEST(AlbumTest, RecordRoundTripAndOldVersions) {
    Album album;
    album.setName(L"Blue");
    album.year = 1971;
    album.setMapField(kAlbumUserFields, L"label", L"Reprise");
    BufferDataOutput out;
    album.writeExternal(out, 36);
    Album back;
    BufferDataInput in("album", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readExternal(in, 36);
    EXPECT_FALSE(in.failed);
    EXPECT_STREQ(back.name, L"Blue");
    EXPECT_EQ(back.year, 1971);
    EXPECT_EQ(back.getMapField(kAlbumUserFields, L"label"), L"Reprise");

    // Version 4: year, old album id registered in the map, name.
    std::vector<unsigned char> old = Bytes().i32(1980).i32(55).utf("Old").data;
    // Songs of version 4 and older name their album by an old id instead of a list index, so the
    // album reader has to record id 55 with the object it belongs to. The map is local, which is
    // why the global pointer is set back to null right after the read.
    std::map<int, Album*> map;
    albumMap = &map;
    Album legacy;
    BufferDataInput lin("album", old.data(), static_cast<int>(old.size()));
    legacy.readExternal(lin, 4);
    albumMap = nullptr;
    EXPECT_STREQ(legacy.name, L"Old");
    EXPECT_EQ(legacy.year, 1980);
    // If the reader had not registered the id, operator[] would insert a null pointer and the
    // comparison would fail.
    EXPECT_EQ(map[55], &legacy);

    // Version 25: no custom-field block.
    std::vector<unsigned char> v25 = Bytes().i32(2000).utf("Mid").data;
    Album mid;
    BufferDataInput min("album", v25.data(), static_cast<int>(v25.size()));
    mid.readExternal(min, 25);
    EXPECT_FALSE(min.failed);
    EXPECT_STREQ(mid.name, L"Mid");
}

TEST(AlbumTest, OfferedAlbumWritesItsTextsFirst) {
    RecommendableAlbum offered;
    offered.setName(L"N");
    offered.firstText = new wchar_t[2]{L'1', 0};
    offered.secondText = new wchar_t[2]{L'2', 0};
    BufferDataOutput out;
    offered.writeExternal(out, 36);
    // The second text comes before the first, and both precede the ordinary album record. A reader
    // that took them in the order of the fields would swap them.
    EXPECT_EQ(std::vector<unsigned char>(out.bytes.begin(), out.bytes.begin() + 6), Bytes().utf("2").utf("1").data);
    RecommendableAlbum back;
    BufferDataInput in("album", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readExternal(in, 36);
    EXPECT_STREQ(back.firstText, L"1");
    EXPECT_STREQ(back.secondText, L"2");
    EXPECT_STREQ(back.name, L"N");
}

TEST(AlbumTest, FindingAlbumsByText) {
    ModelLibrary lib;
    Song* s1 = lib.addSong(L"/m/a", L"1.mp3", L"One", L"The Band", L"Hits", L"Rock", 1);
    lib.addSong(L"/m/b", L"2.mp3", L"Two", L"Other", L"The Hits", L"Rock", 1);
    std::vector<const Album*> out;
    // A full song path finds the album holding that song. The results are appended to the vector,
    // so it is cleared between the queries to keep each comparison to one search.
    EXPECT_EQ(getAlbums(&lib, L"/m/a/1.mp3", out), 1);
    EXPECT_EQ(out, std::vector<const Album*>{s1->album});
    out.clear();
    // Case and a leading "The" do not matter here: "hits" finds both "Hits" and "The Hits".
    EXPECT_EQ(getAlbums(&lib, L"hits", out), 2);
    out.clear();
    // Text before "@@" names the artist and text after it the album, and both must match. That
    // leaves out "The Hits" by Other here, and finds nothing for an unknown artist below.
    EXPECT_EQ(getAlbums(&lib, L"The Band@@HITS", out), 1);
    EXPECT_EQ(out, std::vector<const Album*>{s1->album});
    out.clear();
    EXPECT_EQ(getAlbums(&lib, L"Nobody@@Hits", out), 0);
}

TEST(AlbumTest, OrderByNameThenFolder) {
    ModelLibrary lib;
    Song* b = lib.addSong(L"/b", L"1.mp3", L"S", L"X", L"Same", L"Rock", 1);
    // This album and its song are made outside the library, so the test deletes them itself. Only
    // the folder text is obtained from the library.
    Album* second = new Album();
    second->setName(L"same");
    Song* a = new Song();
    a->folder = lib.text(L"/a");
    second->songs.push_back(a);
    // The names differ only in case and count as equal, so the folder decides: "/b" comes after
    // "/a". With the last argument false the folder is left out and the result is 0.
    EXPECT_GT(compare(b->album, second, true), 0);
    EXPECT_EQ(compare(b->album, second, false), 0);
    EXPECT_TRUE(AlbumCompare{true}(second, b->album));
    Album empty;
    empty.setName(L"Same");
    // An album without songs has no folder to compare and is placed after one of the same name
    // that has songs, whichever side it is passed on.
    EXPECT_EQ(compare(&empty, b->album, true), 1);
    EXPECT_EQ(compare(b->album, &empty, true), -1);
    Album empty2;
    empty2.setName(L"same");
    // Two distinct albums never compare as equal in the full order, even when neither has a song
    // to tell them apart. Swapping the arguments has to flip the sign, or sorting and searching
    // with AlbumCompare would break.
    EXPECT_EQ(compare(&empty, &empty2, true), -compare(&empty2, &empty, true));
    EXPECT_NE(compare(&empty, &empty2, true), 0);
    // Takes the song out of the list before it is deleted, so the album holds no pointer to a
    // freed song when its own turn comes.
    second->songs.clear();
    delete a;
    delete second;
}

TEST(GenreTest, RecordsOfBothVersions) {
    Genre g(3);
    g.setName(L"Soul");
    g.lookupTime = -2;
    g.serverID = 17;
    g.coreGenre = 0x40;
    BufferDataOutput out;
    g.writeExternal(out);
    // The look-up time takes eight bytes, which keeps negative values such as -2 intact, and the
    // name comes last. The number given to the constructor is not part of the record.
    EXPECT_EQ(out.bytes, Bytes().i64(-2).i32(17).i32(0x40).utf("Soul").data);
    Genre back(0);
    BufferDataInput in("genre", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readExternal(in, 36);
    EXPECT_STREQ(back.name, L"Soul");
    EXPECT_EQ(back.lookupTime, -2);
    EXPECT_EQ(back.serverID, 17);
    EXPECT_EQ(back.coreGenre, 0x40);

    // Up to version 24 a genre record is just its name. The other three fields must keep their
    // zero defaults, and the reader must not try to fetch them from bytes that are not there.
    std::vector<unsigned char> v24 = Bytes().utf("Funk").data;
    Genre old(1);
    BufferDataInput oin("genre", v24.data(), static_cast<int>(v24.size()));
    old.readExternal(oin, 24);
    EXPECT_FALSE(oin.failed);
    EXPECT_STREQ(old.name, L"Funk");
    EXPECT_EQ(old.lookupTime, 0);
    EXPECT_EQ(old.serverID, 0);
    EXPECT_EQ(old.coreGenre, 0);
}

// Supplies an artist with nearly every optional part filled in, so that a field lost, reordered or
// read at the wrong version shows up in the tests below.
class ArtistRecordTest : public ::testing::Test {
protected:
    // The caller owns the result; the tests hold it in a unique_ptr. The sub-artists belong to
    // their parent and are not freed separately.
    static Artist* makeArtist() {
        Artist* a = new Artist();
        a->setName(L"Main");
        a->artistData = 0x11223344;
        a->coreGenres = 0x5;
        // The hidden flag is set on purpose: it is not expected back after a round trip. The
        // identifier flag is not set here, but it is expected back because of the identifier given
        // below.
        a->flags = kArtistHidden | kArtistVarious | kArtistLocalCoreGenres;
        a->lookupTime = 1600000000;
        a->id = 3799;
        a->type = 2;
        // Thirty-five values travel as doubles. The last one is stored as an integer, so it comes
        // back without its fraction.
        a->serverValues = new double[36];
        for (int i = 0; i < 35; ++i) a->serverValues[i] = i * 1.5 - 7;
        a->serverValues[35] = 12.9;  // written truncated
        unsigned char id[16];
        for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(i + 100);
        a->setAUID(id);
        // Each of these arrays begins with its number of entries, not counting that element
        // itself. Here 2 is followed by two ids. The profiles and relationships hold two numbers
        // per entry, so the geo profile with 2 entries needs 1 + 2 * 2 = 5 elements.
        int* related = new int[3]{2, 41, 42};
        a->setCustomField(kArtistRelated, related);
        a->setMapField(kArtistUserFields, L"site", L"example");
        a->setCustomField(kArtistGenreProfile, new short[3]{1, 4, 90});
        a->setCustomField(kArtistGeoProfile, new short[5]{2, 1, 10, 2, 20});
        a->setCustomField(kArtistRelationships, new int[3]{1, 77, 0x01020304});
        Artist* sub = new Artist();
        sub->setName(L"Main (live)");
        sub->id = 99;
        // A positive look-up time is what makes the record carry id and type, so id 99 survives.
        // The nested artist below has no look-up time and loses its id 100.
        sub->lookupTime = 5;
        Artist* nested = new Artist();
        nested->setName(L"Nested");
        nested->id = 100;
        sub->specific.push_back(nested);
        a->specific.push_back(sub);
        return a;
    }
};

TEST_F(ArtistRecordTest, RoundTripWithSubArtistsAndEveryField) {
    std::unique_ptr<Artist> a(makeArtist());
    std::vector<unsigned char> bytes = writeArtist(*a, 36);
    Artist back;
    BufferDataInput in("artist", bytes.data(), static_cast<int>(bytes.size()));
    back.readExternal(in, 36);
    EXPECT_FALSE(in.failed);
    // Nothing may be left over: in a library file the records follow each other directly, and a
    // reader that stops a byte early or late would misread everything after it.
    EXPECT_EQ(in.available(), 0);
    EXPECT_STREQ(back.name, L"Main");
    EXPECT_EQ(back.artistData, 0x11223344);
    EXPECT_EQ(back.coreGenres, 0x5);
    // Compared as a whole rather than bit by bit, to show that the hidden flag was dropped as well
    // as that the others arrived.
    EXPECT_EQ(back.flags, kArtistVarious | kArtistLocalCoreGenres | kArtistHasAUID);
    EXPECT_EQ(back.lookupTime, 1600000000);
    EXPECT_EQ(back.id, 3799);
    EXPECT_EQ(back.type, 2);
    ASSERT_NE(back.serverValues, nullptr);
    EXPECT_EQ(back.serverValues[34], 34 * 1.5 - 7);
    EXPECT_EQ(back.serverValues[35], 12.0);
    EXPECT_EQ(back.getAUIDString(), a->getAUIDString());
    const int* related = static_cast<const int*>(back.getCustomField(kArtistRelated));
    ASSERT_NE(related, nullptr);
    EXPECT_EQ(std::vector<int>(related, related + 3), (std::vector<int>{2, 41, 42}));
    EXPECT_EQ(back.getUserField(L"site"), L"example");
    const short* geo = static_cast<const short*>(back.getCustomField(kArtistGeoProfile));
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(std::vector<short>(geo, geo + 5), (std::vector<short>{2, 1, 10, 2, 20}));
    const int* rel = static_cast<const int*>(back.getCustomField(kArtistRelationships));
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel[2], 0x01020304);
    ASSERT_EQ(back.specific.size(), 1u);
    EXPECT_STREQ(back.specific[0]->name, L"Main (live)");
    EXPECT_EQ(back.specific[0]->id, 99);
    ASSERT_EQ(back.specific[0]->specific.size(), 1u);
    EXPECT_STREQ(back.specific[0]->specific[0]->name, L"Nested");
    EXPECT_EQ(back.specific[0]->specific[0]->id, 0);  // never looked up: id not stored
    EXPECT_EQ(back.getSpecificByID(99), back.specific[0]);
    // Null because the nested artist came back with id 0, so there is no sub-artist left that
    // carries 100.
    EXPECT_EQ(back.getSpecificByID(100), nullptr);
}

TEST_F(ArtistRecordTest, VersionsDecideWhichFieldsTravel) {
    std::unique_ptr<Artist> a(makeArtist());
    // The same full artist is written for each version, and the writer leaves out what that
    // version lacks. Writer and reader have to agree on each boundary, which the failed flag and
    // the empty remainder check.
    for (int version : {35, 34, 33, 32}) {
        SCOPED_TRACE(version);
        std::vector<unsigned char> bytes = writeArtist(*a, version);
        Artist back;
        BufferDataInput in("artist", bytes.data(), static_cast<int>(bytes.size()));
        back.readExternal(in, version);
        EXPECT_FALSE(in.failed);
        EXPECT_EQ(in.available(), 0);
        // relationship data is dropped below 36; profiles travel from 34 on
        EXPECT_EQ(back.getCustomField(kArtistRelationships), nullptr);
        EXPECT_EQ(back.getCustomField(kArtistGenreProfile) != nullptr, version >= 34);
        EXPECT_EQ(back.specific.size(), version >= 34 ? 1u : 0u);
        EXPECT_EQ(back.artistData, version >= 33 ? 0x11223344 : 0);
        EXPECT_EQ(back.getAUIDString(), a->getAUIDString());
    }
}

TEST_F(ArtistRecordTest, OldRecordsFromHandBuiltBytes) {
    // The look-up time entered the record with version 13, so a version 12 artist ends after its
    // name.
    std::vector<unsigned char> v12 = Bytes().utf("Only Name").data;
    Artist a;
    BufferDataInput in("artist", v12.data(), static_cast<int>(v12.size()));
    a.readExternal(in, 12);
    EXPECT_FALSE(in.failed);
    EXPECT_STREQ(a.name, L"Only Name");

    // Version 13: name, look-up time, id and type, server values present.
    Bytes b;
    // The look-up time of 77 is above 0, so id 5 and type 1 follow it. The byte after them
    // announces the server values: 35 doubles and then one integer, which is read into the last
    // double as 40.0.
    b.utf("Old").i64(77).i32(5).i32(1).u8(1);
    for (int i = 0; i < 35; ++i) b.i64(0x3FF0000000000000LL);  // 1.0
    b.i32(40);
    Artist old;
    BufferDataInput oin("artist", b.data.data(), static_cast<int>(b.data.size()));
    old.readExternal(oin, 13);
    EXPECT_FALSE(oin.failed);
    EXPECT_EQ(old.lookupTime, 77);
    EXPECT_EQ(old.id, 5);
    ASSERT_NE(old.serverValues, nullptr);
    EXPECT_EQ(old.serverValues[0], 1.0);
    EXPECT_EQ(old.serverValues[35], 40.0);

    // A missing name reads as empty text.
    std::vector<unsigned char> none;
    Artist empty;
    BufferDataInput ein("artist", none.data(), 0);
    empty.readExternal(ein, 36);
    ASSERT_NE(empty.name, nullptr);
    EXPECT_STREQ(empty.name, L"");
}

TEST_F(ArtistRecordTest, CorruptRecordsFailCleanly) {
    // Sub-artists nested deeper than the bound.
    Bytes deep;
    // Each round adds a name and a count of one sub-artist, so every record opens another level.
    // The loop runs kMaxSubArtistDepth + 3 times to go clearly past the limit.
    for (int i = 0; i <= kMaxSubArtistDepth + 2; ++i) deep.utf("n").i32(1);
    Artist a;
    BufferDataInput din("artist", deep.data.data(), static_cast<int>(deep.data.size()));
    a.readExternal(din, 36);
    EXPECT_TRUE(din.failed);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The version 36 fields come in this order: name, sub-artist count, artist data, core genres,
    // number of custom fields, then a key byte with its content. The arrays keep their count in an
    // extra first element, so a count of 0x7FFFFFFF would overflow a 32-bit int when that element
    // is added; it has to be refused before memory is requested.
    const Case cases[] = {
        {"huge sub-artist count", Bytes().utf("n").i32(0x7FFFFFFF).utf("x").data},
        {"negative sub-artist count", Bytes().utf("n").i32(-5).i32(0).data},
        {"huge related count", Bytes().utf("n").i32(0).i32(0).i32(0).u8(1).u8(200).i32(0x7FFFFFFF).i32(1).data},
        {"negative relationship count", Bytes().utf("n").i32(0).i32(0).i32(0).u8(1).u8(205).i32(-9).data},
    };
    for (const Case& c : cases) {
        Artist bad;
        BufferDataInput in("artist", c.bytes.data(), static_cast<int>(c.bytes.size()));
        bad.readExternal(in, 36);
        EXPECT_TRUE(in.failed) << c.what;
    }
    // A sub-artist whose record is refused part way still belongs to its
    // parent, which frees it.
    {
        // Custom field key 230 makes the reader throw a C string instead of setting the failed
        // flag. The sub-artist therefore has to be in the parent's list before its fields are
        // read; otherwise the exception would leave it without an owner.
        const std::vector<unsigned char> refused =
            Bytes().utf("n").i32(1).utf("sub").i32(0).i32(0).i32(0).u8(1).u8(230).i32(0).data;
        Artist parent;
        BufferDataInput in("artist", refused.data(), static_cast<int>(refused.size()));
        EXPECT_THROW(parent.readExternal(in, 36), const char*);
        ASSERT_EQ(parent.specific.size(), 1u);
        EXPECT_STREQ(parent.specific[0]->name, L"sub");
    }
    // Every truncation of a good record.
    std::unique_ptr<Artist> good(makeArtist());
    const std::vector<unsigned char> bytes = writeArtist(*good, 36);
    // The cuts fall at 0, 5, 10 and so on, always short of the full size, so at least one byte is
    // missing each time. They land inside numbers, texts and nested records alike, and the reader
    // must report a failure wherever the data stops.
    for (size_t cut = 0; cut < bytes.size(); cut += 5) {
        Artist part;
        BufferDataInput in("artist", bytes.data(), static_cast<int>(cut));
        part.readExternal(in, 36);
        EXPECT_TRUE(in.failed) << cut;
    }
}

// An artist lists each album once, in album order, for short and long album
// lists, also when an album was renamed after it was listed.
TEST(ArtistTest, ListsEachAlbumOnceInAlbumOrder) {
    for (int count : {5, 17, 40, 333}) {
        std::vector<std::unique_ptr<Album>> owned;
        std::vector<std::unique_ptr<Song>> songs;
        Artist artist;
        // Builds an album with one song, since the order needs a folder and an album takes it from
        // its songs. The returned pointer stays valid as the vector grows, because only the
        // unique_ptrs move and not the albums.
        const auto album = [&](const std::wstring& name, const wchar_t* folder) {
            owned.push_back(std::make_unique<Album>());
            owned.back()->setName(name.c_str());
            songs.push_back(std::make_unique<Song>());
            songs.back()->folder = folder;
            owned.back()->songs.push_back(songs.back().get());
            return owned.back().get();
        };
        for (int i = 0; i < count; ++i) {
            // Seven shares no factor with any of the counts, so each k turns up exactly once but
            // out of order; for 5 the sequence is 0, 2, 4, 1, 3. Halving k gives neighbours the
            // same name, as with k = 0 and k = 1, which are both "Album 0" and differ by folder
            // only.
            const int k = (i * 7) % count;
            album(L"Album " + std::to_wstring(k / 2), k % 2 == 0 ? L"/one" : L"/two");
        }
        // The second round offers every album again, and the list must not grow.
        for (int round = 0; round < 2; ++round)
            for (const auto& a : owned) artist.add(a.get());
        ASSERT_EQ(artist.albums.size(), static_cast<size_t>(count)) << count;
        EXPECT_TRUE(std::is_sorted(artist.albums.begin(), artist.albums.end(), AlbumCompare{true})) << count;

        // Renamed after it was listed: its place is stale, yet it stays single.
        Album* renamed = artist.albums[1];
        renamed->setName(L"Zebra");
        artist.add(renamed);
        EXPECT_EQ(std::count(artist.albums.begin(), artist.albums.end(), renamed), 1) << count;
        // The list is no longer fully sorted when this album arrives, so both finding its place
        // and recognising it on the second call must cope with the stale entry.
        Album* fresh = album(L"Album 1", L"/three");
        artist.add(fresh);
        artist.add(fresh);
        EXPECT_EQ(artist.albums.size(), static_cast<size_t>(count) + 1) << count;
        EXPECT_EQ(std::count(artist.albums.begin(), artist.albums.end(), fresh), 1) << count;
        // The songs are destroyed before the albums, as they were declared later. Emptying the
        // lists here keeps the albums from pointing at songs that are already gone.
        for (const auto& a : owned) a->songs.clear();
    }
}

TEST(ArtistTest, CalibrateChoosesProfileAndMarksVariousArtists) {
    struct Case {
        const char* what;
        std::wstring name;
        int id;
        int analysedSongs;
        bool serverValues;
        bool profile;
        bool borrowed;
        bool various;
    };
    // Six analysed songs are the least from which a profile is formed. Below that the server
    // values stand in for it, if there are any, and the profile is marked as borrowed. The name
    // for various artists is matched without regard to case, and id 3799 marks an artist the same
    // way whatever its name.
    const Case cases[] = {
        {"five songs borrow server values", L"Band", 0, 5, true, true, true, false},
        {"six songs aggregate", L"Band", 0, 6, true, true, false, false},
        {"five songs without server values", L"Band", 0, 5, false, false, false, false},
        {"various by name", L"vARIOUS artists", 0, 0, false, false, false, true},
        {"various by id", L"Someone", 3799, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        ModelLibrary lib;
        Artist* artist = lib.createArtist(c.name.c_str(), nullptr);
        artist->id = c.id;
        for (int i = 0; i < c.analysedSongs; ++i)
            analysed(lib.addSong(L"/a", std::to_wstring(i) + L".mp3", L"S", c.name, L"LP", L"Rock", i), 50);
        if (c.serverValues) {
            artist->serverValues = new double[36]();
            artist->serverValues[35] = 9;
        }
        artist->calibrate(lib, true);
        EXPECT_EQ(artist->profile != nullptr, c.profile) << c.what;
        EXPECT_EQ((artist->flags & kArtistBorrowedProfile) != 0, c.borrowed) << c.what;
        EXPECT_EQ((artist->flags & kArtistVarious) != 0, c.various) << c.what;
        EXPECT_EQ(artist->songCount, c.analysedSongs) << c.what;
        if (c.analysedSongs > 0) {
            EXPECT_EQ(artist->genres.size(), 1u) << c.what;
        }
    }
}

TEST(ArtistTest, SongsInARoleAreCountedEvenWhenFiltered) {
    ModelLibrary lib;
    Artist* conductor = lib.createArtist(L"Maestro", nullptr);
    for (int i = 0; i < 3; ++i) {
        Song* s = new Song();
        s->folder = lib.text(L"/c");
        s->fileName = lib.text(std::to_wstring(i) + L".mp3");
        // The main artist is somebody else, so Maestro is tied to these songs only through the
        // conductor field.
        s->artist = lib.createArtist(L"Orchestra A", nullptr);
        s->genre = lib.createGenre(L"Classical", nullptr);
        s->setCustomField(kFieldConductor, conductor);
        lib.songs.push_back(s);
        s->setAlbum(lib.createAlbum(L"Works", s, nullptr));
    }
    std::vector<Song*> out;
    int count = 0;
    RefuseAll refuse;
    // The count covers the songs that match the role, before the checker has its say: nothing is
    // added to the list, yet 3 are counted.
    conductor->addSongs(out, &refuse, &count, 15);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(count, 3);
    count = 0;
    conductor->addSongs(out, nullptr, &count, 1);  // not the main artist of any
    EXPECT_EQ(count, 0);
    // Role -1 accepts any role, and the count pointer may be null. The size of 3 also shows that
    // neither earlier call added a song.
    conductor->addSongs(out, nullptr, nullptr, -1);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(conductor->hasRole(15));
    EXPECT_FALSE(conductor->hasRole(14));
}

TEST(ArtistTest, ProfileString) {
    ModelLibrary lib;
    Artist* artist = lib.createArtist(L"Band", nullptr);
    EXPECT_EQ(artist->getProfileString(), "");
    artist->id = 258;
    artist->serverValues = new double[36]();
    artist->serverValues[0] = -3.9;
    std::string text = artist->getProfileString();
    int length = 0;
    std::unique_ptr<unsigned char[]> record(
        base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), length));
    // Six leading bytes and 35 values of two bytes each make 6 + 70 = 76.
    ASSERT_EQ(length, 76);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 1);  // from the server values
    // The id is stored with the high byte first: 258 is 0x0102, so its last two bytes are 1 and 2.
    EXPECT_EQ(record[4], 1);
    EXPECT_EQ(record[5], 2);
    // The fraction is cut off towards zero, so -3.9 becomes -3, which is 0xFFFD in 16 bits.
    EXPECT_EQ(record[6], 0xFF);  // -3 as a 16-bit value
    EXPECT_EQ(record[7], 0xFD);
    // Server values outside the 16-bit range are held at its ends; a value
    // that is not a number counts as 0.
    artist->serverValues[1] = 1e9;
    artist->serverValues[2] = -1e9;
    artist->serverValues[3] = std::nan("");
    artist->serverValues[4] = 40000.7;
    text = artist->getProfileString();
    record.reset(
        base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), length));
    ASSERT_EQ(length, 76);
    // Value i sits at bytes 6 + 2 * i and 7 + 2 * i. Joining them gives a number from 0 to 65535,
    // and the cast to int16_t brings the sign back, turning 0xFFFD into -3.
    const int expected[] = {-3, 32767, -32768, 0, 32767};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<int16_t>((record[6 + 2 * i] << 8) | record[7 + 2 * i]), expected[i]) << i;
    for (int i = 1; i < 5; ++i) artist->serverValues[i] = 0;
    // With six analysed songs the record is built from them, although the server values are still
    // set, and its second byte changes from 1 to 0. No call to calibrate is needed in between.
    for (int i = 0; i < 6; ++i)
        analysed(lib.addSong(L"/a", std::to_wstring(i) + L".mp3", L"S", L"Band", L"LP", L"Rock", i), i);
    text = artist->getProfileString();
    record.reset(
        base64decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), length));
    ASSERT_EQ(length, 76);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(record[7], 2);  // mean of 0..5 is 2.5, truncated
}
