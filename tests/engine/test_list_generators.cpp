// List generators over a small library: the mix record and its older
// layouts, resolving positions into songs, corrections of a mix, genres,
// album and artist lists, copies, and the stored definition that hears of
// every removal from the library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ListGenerators.h"
#include "engine/MusicData.h"
#include "foundation/FileUtil.h"
#include "tests/engine/LibraryFixture.h"

namespace {

using namespace Veltracore;
using librarytest::addTagged;
using librarytest::RecordingListener;
using librarytest::tags;

// Puts generators over an engine with four songs and compares the lists they give with the song
// pointers the fixture holds. record and readBack form a round trip: a mix is written against the
// engine, parsed by readFrom, and its positions become songs in resolve while engine.reading is
// set. Other tests change lists directly, or remove a song and look at what is left. The globals
// apiPlaylist and showInArtistList are shared with the engine code, so TearDown puts them back.
class ListGenerators : public ::testing::Test {
protected:
    void SetUp() override {
        // The four songs take positions 0 to 3 in this order, and the hand-made records below name
        // them so. Ann has album First and Bob album Second; c is the one Jazz song and d the one
        // Pop song, which the genre and removal tests count on.
        a = addTagged(engine, L"/music/one/a.fak", tags(L"Alpha", L"Ann", L"First", L"Rock", L"1"));
        b = addTagged(engine, L"/music/one/b.fak", tags(L"Beta", L"Ann", L"First", L"Rock", L"2"));
        c = addTagged(engine, L"/music/two/c.fak", tags(L"Gamma", L"Bob", L"Second", L"Jazz", L"1"));
        d = addTagged(engine, L"/music/two/d.fak", tags(L"Delta", L"Bob", L"Second", L"Pop", L"2"));
        // A fatal failure in SetUp keeps the test body from running, so the tests use the four
        // pointers without checking them.
        ASSERT_TRUE(a && b && c && d);
    }
    void TearDown() override {
        // A test may have stored the address of a mix on its own stack. That mix is gone by now
        // while the engine is still alive, so the pointer must not outlast the test.
        apiPlaylist = nullptr;
        showInArtistList = 1;
    }

    std::vector<unsigned char> record(const BySongs& list) {
        BufferDataOutput out;
        list.writeExternal(out, &engine);
        return out.bytes;
    }

    // Parsing and resolving are two steps: readFrom gets no engine and can only hold positions,
    // and resolve turns them into songs. The flag must be on for resolve, which throws otherwise.
    std::unique_ptr<BySongs> readBack(const std::vector<unsigned char>& bytes) {
        BufferDataInput in("test", bytes.data(), static_cast<int>(bytes.size()));
        std::unique_ptr<BySongs> list(BySongs::readFrom(in));
        engine.reading = true;
        list->resolve(&engine);
        engine.reading = false;
        return list;
    }

    // Declared before the engine, which is given its address: members are destroyed in reverse
    // order, so the listener outlives the engine.
    RecordingListener listener;
    Engine engine{&listener, false, false};
    Song* a = nullptr;
    Song* b = nullptr;
    Song* c = nullptr;
    Song* d = nullptr;
};

TEST_F(ListGenerators, MixRecordReadsBackWithEveryList) {
    VirtualData virtualSeed(0);
    std::vector<MusicData*> seeds{a, &virtualSeed};
    std::vector<Song*> songs{b, c, d};
    BySongs mix(seeds, songs, L"Evening", 7, nullptr);
    std::vector<std::wstring> genres{L"Rock", L"Jazz"};
    mix.setGenres(genres);
    mix.setDescription(L"Late mix");
    // Each correction list gets a different song, so lists read back in the wrong order would
    // show.
    mix.addPositive(c);
    mix.addNegative(d);
    mix.addExclusion(b);
    std::unique_ptr<BySongs> back = readBack(record(mix));
    EXPECT_EQ(back->songs, songs);
    // The virtual seed is not a song and has no position to write, so one of the two seeds comes
    // back.
    EXPECT_EQ(back->seeds, std::vector<MusicData*>{a});
    EXPECT_EQ(back->positives, std::vector<Song*>{c});
    EXPECT_EQ(back->negatives, std::vector<Song*>{d});
    EXPECT_EQ(back->exclusions, std::vector<Song*>{b});
    EXPECT_EQ(back->genreNames, genres);
    EXPECT_EQ(back->filterName, L"Evening");
    EXPECT_EQ(back->description, L"Late mix");
    EXPECT_EQ(back->profileWeight, 7);
    EXPECT_EQ(back->getType(), kBySongs);
}

TEST_F(ListGenerators, SeedsThatAreNotSongsWriteTheBitButNoEntries) {
    VirtualData virtualSeed(0);
    std::vector<MusicData*> seeds{&virtualSeed};
    std::vector<Song*> songs{a};
    BySongs mix(seeds, songs, L"", 0, nullptr);
    // The record is 26 bytes long. An empty text takes two zero bytes, the song a is written as
    // position 0, and bit 1 marks a seed list because the mix has a seed, although none can be
    // written.
    const std::vector<unsigned char> bytes = record(mix);
    // version, no genres, two empty texts, one song, weight, bits, count 0.
    const std::vector<unsigned char> expected{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                              0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(readBack(bytes)->seeds.empty());
}

TEST_F(ListGenerators, OlderLayoutsAndBadPositions) {
    // Version 1: description first; the positions 3, -1 (not in the
    // library) and 99 (beyond it).
    BufferDataOutput v1;
    // A version 1 record has no genres and no filter name: version, description, song count,
    // positions, weight, and a byte of bits for the optional lists.
    v1.writeUnsignedByte(1);
    FileUtil::writeUTF(v1, L"Old");
    v1.writeInt(3);
    v1.writeInt(3);
    v1.writeInt(-1);
    v1.writeInt(99);
    v1.writeInt(2);
    v1.writeUnsignedByte(0);
    std::unique_ptr<BySongs> one = readBack(v1.bytes);
    EXPECT_EQ(one->description, L"Old");
    // Of the three positions only 3 names a song, d. The other two are dropped without an error,
    // so the list is shorter than its written count.
    EXPECT_EQ(one->songs.size(), 1u);
    EXPECT_EQ(one->profileWeight, 2);
    // Version 2 adds the filter name.
    BufferDataOutput v2;
    v2.writeUnsignedByte(2);
    FileUtil::writeUTF(v2, L"Favourites");
    FileUtil::writeUTF(v2, L"");
    v2.writeInt(0);
    v2.writeInt(0);
    // Bit 2 announces the positives, as bit 1 does the seeds. A count of 1 and position 0 follow,
    // so the song a is the one positive.
    v2.writeUnsignedByte(2);
    v2.writeInt(1);
    v2.writeInt(0);
    std::unique_ptr<BySongs> two = readBack(v2.bytes);
    EXPECT_EQ(two->filterName, L"Favourites");
    EXPECT_EQ(two->positives.size(), 1u);
    const unsigned char v4[] = {4, 0, 0, 0, 0};
    BufferDataInput in("v4", v4, sizeof v4);
    try {
        std::unique_ptr<BySongs> never(BySongs::readFrom(in));
        // FAIL records the failure and returns without throwing, so the handler below sees just
        // what readFrom throws.
        FAIL() << "version 4 was read";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unsupported BySongs version");
    }
}

TEST_F(ListGenerators, DamagedCountsFailTheStreamWithoutGrowing) {
    BufferDataOutput out;
    out.writeUnsignedByte(3);
    // In version 3 the genre count comes first. Here it promises 2147483647 names and no byte
    // follows, so the reader has to stop at the failed stream instead of trusting the count for
    // its loop or its memory.
    out.writeInt(0x7fffffff);
    BufferDataInput in("damaged", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<BySongs> list(BySongs::readFrom(in));
    // Running out of bytes is reported by the flag on the stream and not by an exception, so a
    // caller has to look at it.
    EXPECT_TRUE(in.failed);
    EXPECT_TRUE(list->genreNames.empty());
}

TEST_F(ListGenerators, ResolvingAfterTheLibraryWasReadThrows) {
    BySongs mix;
    mix.songs = {a};
    BufferDataOutput out;
    mix.writeExternal(out, &engine);
    BufferDataInput in("late", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<BySongs> list(BySongs::readFrom(in));
    // These are the steps of readBack without engine.reading. Parsing still works, as it needs no
    // library; it is resolve that refuses, by throwing a plain text.
    EXPECT_THROW(list->resolve(&engine), const char*);
}

TEST_F(ListGenerators, CorrectionsOfAMix) {
    BySongs mix;
    mix.addPositive(a);
    mix.addPositive(b);
    // A song moves between the lists: marking a as negative takes it out of the positives, and
    // excluding b does the same, which leaves the positives empty.
    mix.addNegative(a);
    mix.addExclusion(b);
    EXPECT_TRUE(mix.positives.empty());
    EXPECT_EQ(mix.negatives, std::vector<Song*>{a});
    EXPECT_EQ(mix.exclusions, std::vector<Song*>{b});
    EXPECT_FALSE(mix.containsPositive(a));
    mix.addSeed(c);
    EXPECT_TRUE(mix.containsSeed(c));
    // A remix distance receives seeds, then positives, and the two avoid lists.
    struct Distance {
        std::vector<const MusicData*> seeds;
        std::vector<const Song*> negatives;
        std::vector<const Song*> exclusions;
    } distance;
    mix.addPositive(d);
    mix.update(distance);
    mix.update(b, distance);
    // Both calls append. The first gives the mix's own seed c and the positive d; the second puts
    // b in place of the mix's seeds and adds d again. The avoid lists arrive with each call, hence
    // a and b twice below.
    EXPECT_EQ(distance.seeds, (std::vector<const MusicData*>{c, d, b, d}));
    EXPECT_EQ(distance.negatives, (std::vector<const Song*>{a, a}));
    EXPECT_EQ(distance.exclusions, (std::vector<const Song*>{b, b}));
}

TEST_F(ListGenerators, GenresOfAMix) {
    BySongs mix;
    std::vector<std::wstring> names{L"Rock", L"Nothing", L"Jazz"};
    mix.setGenres(names);
    std::vector<const Genre*> more{d->genre};
    // This adds to the names already set instead of replacing them: the mix now holds Rock,
    // Nothing, Jazz and Pop.
    mix.setGenres(more);
    EXPECT_TRUE(mix.contains(d->genre));
    struct Filter {
        std::vector<Genre*> genres;
        void setGenres(std::vector<Genre*>& g) { genres = g; }
    } filter;
    // The names are looked up in the library. Nothing is no genre there and is skipped, and the
    // others reach the filter in the order they were set.
    EXPECT_TRUE(mix.setupFilter(&engine, &filter));
    EXPECT_EQ(filter.genres, (std::vector<Genre*>{a->genre, c->genre, d->genre}));
    EXPECT_TRUE(mix.removeGenre(std::wstring(L"Nothing")));
    EXPECT_FALSE(mix.removeGenre(std::wstring(L"Nothing")));
    EXPECT_TRUE(mix.removeGenre(c->genre));
    BySongs unknown;
    std::vector<std::wstring> none{L"Nothing"};
    unknown.setGenres(none);
    Filter untouched;
    // When no name is found the result is false and the filter gets no genres.
    EXPECT_FALSE(unknown.setupFilter(&engine, &untouched));
    EXPECT_TRUE(untouched.genres.empty());
}

TEST_F(ListGenerators, CopiesKeepTheirListsAndReferencesFollowRenames) {
    std::vector<MusicData*> seeds{a};
    std::vector<Song*> songs{b, c};
    BySongs mix(seeds, songs, L"Old name", 3, nullptr);
    mix.addNegative(d);
    mix.fixed = true;
    std::unique_ptr<ListGenerator> copy(mix.copy());
    auto* same = static_cast<BySongs*>(copy.get());
    EXPECT_EQ(same->songs, songs);
    EXPECT_EQ(same->seeds, seeds);
    EXPECT_EQ(same->negatives, std::vector<Song*>{d});
    EXPECT_TRUE(same->isFixed());
    same->updateReferences(L"Old name", L"New name");
    EXPECT_EQ(same->filterName, L"New name");
    // After the rename the old name refers to nothing, so the call reports false and leaves the
    // filter name alone. The next call matches and clears it.
    EXPECT_FALSE(same->removeReferencesTo(L"Old name"));
    EXPECT_TRUE(same->removeReferencesTo(L"New name"));
    EXPECT_TRUE(same->filterName.empty());
    Playlist plain(songs, L"Plain");
    // A playlist's own name is not a reference to a filter, so there is nothing to remove.
    EXPECT_FALSE(plain.removeReferencesTo(L"Plain"));
    EmptyListFilter all;
    std::vector<Song*> out;
    plain.getSongs(all, out);
    EXPECT_EQ(out, songs);
}

TEST_F(ListGenerators, AlbumListsCountWhatTheFilterLeftOut) {
    std::vector<Album*> albums{a->album, c->album};
    ByAlbum list(albums);
    class NotGamma : public EmptyListFilter {
    public:
        explicit NotGamma(const Song* g) : gamma(g) {}
        bool checkSong(const Song& s) const override { return &s != gamma; }
        const Song* gamma;
    } filter(c);
    std::vector<Song*> out;
    list.getSongs(filter, out);
    EXPECT_EQ(out, (std::vector<Song*>{a, b, d}));
    EXPECT_TRUE(list.filtered);
    // total counts the songs of both albums before the filter, shown those that passed it: 4 with
    // c, 3 without.
    EXPECT_EQ(list.shown, 3);
    EXPECT_EQ(list.total, 4);
    // The labels of this system are empty texts.
    EXPECT_EQ(list.getDescription(), L"");
    list.removeAlbum(a->album);
    EmptyListFilter all;
    // out still holds three songs from the first call. getSongs replaces them and counts afresh,
    // so filtered goes back to false.
    list.getSongs(all, out);
    EXPECT_EQ(out, (std::vector<Song*>{c, d}));
    EXPECT_FALSE(list.filtered);
}

TEST_F(ListGenerators, ArtistListsNameASharedSongOnce) {
    fakes::FakeTags shared = tags(L"Duet", L"Ann", L"Third", L"Rock", L"1");
    // Ann is the artist and Bob the composer, which puts this one song on both artists' lists.
    shared.composer = L"Bob";
    Song* duet = addTagged(engine, L"/music/three/e.fak", shared);
    ASSERT_NE(duet, nullptr);
    Artist* ann = a->artist;
    Artist* bob = c->artist;
    std::vector<Artist*> both{ann, bob};
    ByArtist list(both, false);
    EmptyListFilter all;
    std::vector<Song*> out;
    showInArtistList = -1;
    list.getSongs(all, out);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(std::count(out.begin(), out.end(), duet), 1);
    for (Song* s : {a, b, c, d}) EXPECT_EQ(std::count(out.begin(), out.end(), s), 1);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), ByArtistCompare()));
    // The shared song counts twice into the total.
    EXPECT_EQ(list.total, 6);
    // Ann brings a, b and the duet, Bob brings c, d and the duet: six entries, of which five
    // different songs are listed.
    EXPECT_EQ(list.shown, 5);
    // Albums come in album order, each once.
    std::vector<Album*> albums;
    list.getAlbums(all, albums);
    EXPECT_EQ(albums, (std::vector<Album*>{a->album, c->album, duet->album}));
    showInArtistList = 1;
    list.getAlbums(all, albums);
    EXPECT_EQ(albums, (std::vector<Album*>{a->album, c->album, duet->album}));
    list.removeArtist(bob);
    list.getSongs(all, out);
    // The duet stays through Ann, while c and d leave with Bob.
    EXPECT_EQ(out, (std::vector<Song*>{a, b, duet}));
}

TEST_F(ListGenerators, TheStoredDefinitionHearsOfEveryRemoval) {
    std::vector<MusicData*> seeds{c};
    std::vector<Song*> songs{a, c, d};
    BySongs mix(seeds, songs, L"", 0, nullptr);
    std::vector<std::wstring> genres{L"Jazz", L"Rock"};
    mix.setGenres(genres);
    // The song c is now in the songs, the seeds and the positives, so a single removal has to
    // clear it from three lists.
    mix.addPositive(c);
    // The engine reaches the mix through this pointer. It must be set before the removal, or the
    // lists would keep c.
    apiPlaylist = &mix;
    ASSERT_TRUE(engine.remove(c, nullptr));
    EXPECT_EQ(mix.songs, (std::vector<Song*>{a, d}));
    EXPECT_TRUE(mix.seeds.empty());
    EXPECT_TRUE(mix.positives.empty());
    // The last Jazz song took its genre along.
    EXPECT_EQ(mix.genreNames, std::vector<std::wstring>{L"Rock"});
}

}  // namespace
