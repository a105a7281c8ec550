// The cache file in memory: a full library written and read back, the edge
// cases of the head, and damaged files.
#include <algorithm>
#include <utility>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "foundation/random.h"
#include "tests/engine/CacheFixture.h"
#include "tests/engine/OldCacheFile.h"

namespace cachetest {
namespace {

class EngineCache : public ::testing::Test {
protected:
    // A fixture member outlives the local engines of a test, which keep using the listener until
    // they are destroyed.
    RecordingListener listener;
};

TEST_F(EngineCache, FullLibraryRoundTripsInEveryRecord) {
    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    fillLibrary(engine, 60);
    const Bytes first = bytesOf(engine);
    // Starts at -1 so that the 0 checked below must have been set by the reader; it means that no
    // bytes were left over.
    long long rest = -1;
    auto back = engineOf(first, &listener, &rest);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rest, 0);
    // Written again, the loaded library gives the same bytes: every field
    // the records keep came back.
    EXPECT_EQ(bytesOf(*back), first);

    EXPECT_EQ(back->songs.size(), engine.songs.size());
    EXPECT_EQ(librarytest::namesOf(back->artists), librarytest::namesOf(engine.artists));
    EXPECT_EQ(librarytest::namesOf(back->albums), librarytest::namesOf(engine.albums));
    EXPECT_EQ(librarytest::namesOf(back->genres), librarytest::namesOf(engine.genres));
    // Genre ids equal their positions in the list after loading.
    for (size_t i = 0; i < back->genres.size(); ++i) EXPECT_EQ(back->genres[i]->id, static_cast<int>(i));
    // Songs are compared by position, so this also checks that their order is kept.
    for (size_t i = 0; i < back->songs.size(); ++i) {
        const Song* a = engine.songs[i];
        const Song* b = back->songs[i];
        EXPECT_STREQ(a->name, b->name);
        EXPECT_STREQ(a->folder, b->folder);
        EXPECT_STREQ(a->fileName, b->fileName);
        ASSERT_NE(b->artist, nullptr);
        EXPECT_STREQ(a->artist->name, b->artist->name);
        ASSERT_NE(b->album, nullptr);
        EXPECT_STREQ(a->album->name, b->album->name);
    }
    // The lyrics index answers as before.
    ASSERT_NE(back->lyricsIndex, nullptr);
    std::vector<Song*> found, expected;
    engine.lyricsIndex->findSongs(expected, L"rain");
    back->lyricsIndex->findSongs(found, L"rain");
    EXPECT_EQ(found.size(), expected.size());
    // Without this, two empty results would count as a match.
    EXPECT_FALSE(found.empty());

    // Only the playlist of a saved kind is kept, with its mix.
    ASSERT_EQ(back->playlists.size(), 1u);
    auto* playlist = back->playlists[0]->asUserPlaylist();
    EXPECT_EQ(playlist->name, L"Evening");
    EXPECT_EQ(playlist->created, 77);
    ASSERT_TRUE(playlist->isMix());
    ASSERT_EQ(playlist->getMix()->songs.size(), 2u);
    // The mix is compared through its song names, as the loaded library has Song objects of its
    // own.
    EXPECT_STREQ(playlist->getMix()->songs[0]->name, engine.songs[1]->name);
    ASSERT_EQ(back->filters.size(), 1u);
    EXPECT_EQ(back->filters[0]->getFilterName(), L"Rocking");

    ASSERT_EQ(back->watchFolders.size(), 2u);
    EXPECT_EQ(back->watchFolders[1]->path, L"/music/другое");
    EXPECT_FALSE(back->watchFolders[1]->flagA);
    EXPECT_TRUE(back->watchFolders[1]->flagB);
    EXPECT_FALSE(back->watchFolderDefaultA);
    EXPECT_EQ(back->coreGenreVersion, 12);
    EXPECT_EQ(back->contentID, 123456);
    EXPECT_FALSE(back->restrictAlbumsToDirectories);
    // The shared folder names of the file join the library's table.
    EXPECT_EQ(back->cachedStrings.count(L"/music/f3"), 1u);
}

TEST_F(EngineCache, HeadEdgeCases) {
    // The first byte alone decides these.
    engineWasNewer = false;
    // The first byte is the version of the file. 37 is above the 36 written here, so the file is
    // refused and the flag is raised. The version 0 below is refused too, and the reader itself
    // must lower the flag, since the test does not reset it in between.
    EXPECT_EQ(engineOf(Bytes{37, 1, 0, 0, 0, 0}, &listener), nullptr);
    EXPECT_TRUE(engineWasNewer);
    EXPECT_EQ(engineOf(Bytes{0, 1, 0, 0, 0, 0}, &listener), nullptr);
    EXPECT_FALSE(engineWasNewer);

    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    Bytes good = bytesOf(engine);
    ASSERT_NE(engineOf(good, &listener), nullptr);
    // The head is a version byte, a version byte for the download queue, and then two four-byte
    // counts, for the queue and the feeds. Offsets 5 and 9 are the low bytes of those counts, so
    // setting one to 1 claims a single entry.
    struct Case {
        const char* what;
        size_t at;
        unsigned char value;
    } cases[] = {
        {"download queue of another version", 1, 2},
        {"download queue not empty", 5, 1},
        {"a feed", 9, 1},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(engineOf(bad, &listener), nullptr) << c.what;
    }

    BufferDataOutput old;
    EXPECT_FALSE(engine.writeOn(old, 31));
    // The version is refused before anything is written, so the caller's buffer is not left with
    // half a head.
    EXPECT_TRUE(old.bytes.empty());

    // Feeds are never written.
    engine.feeds.push_back(nullptr);
    BufferDataOutput refused;
    EXPECT_FALSE(engine.writeOn(refused, 36));
    // The entry is a null pointer that serves only to make the list non-empty. It is taken out
    // before the engine is destroyed.
    engine.feeds.clear();
}

TEST_F(EngineCache, ArtistsDifferingInPunctuationBecomeOne) {
    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    // Under this sort mode the four spellings stay separate artists. Switching to mode 0 before
    // writing makes the reader treat the three Tribe names as one, although the file still lists
    // four artists.
    engine.setArtistSort(1);
    const wchar_t* names[] = {L"Tribe", L"Tribe!", L"T.ribe", L"Other"};
    // Numbers the songs across both loops, 0 to 7, so that the eight paths and titles differ.
    int n = 0;
    for (const wchar_t* name : names)
        for (int k = 0; k < 2; ++k, ++n)
            librarytest::addTagged(engine, L"/m/x" + std::to_wstring(n) + L".fak",
                                   librarytest::tags(L"T" + std::to_wstring(n), name, L"Al", L"G"));
    ASSERT_EQ(engine.artists.size(), 4u);
    engine.setArtistSort(0);
    auto back = engineOf(bytesOf(engine), &listener);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->artists.size(), 2u);
    // The merged library no longer matches its file and is marked as changed.
    EXPECT_TRUE(back->dirty);
    for (const Song* s : back->songs) {
        ASSERT_NE(s->artist, nullptr);
        // Songs that belonged to a merged artist must point to the surviving one, not to an object
        // that has left the list.
        EXPECT_TRUE(std::find(back->artists.begin(), back->artists.end(), s->artist) != back->artists.end());
    }
    int tribeSongs = 0;
    for (const Song* s : back->songs) tribeSongs += std::wstring(s->artist->name) != L"Other";
    // Three spellings with two songs each.
    EXPECT_EQ(tribeSongs, 6);
}

// Truncated and bit-flipped files never crash the reader; whatever it
// accepts is a library that can be written again. Files of the older
// layouts, whose heads differ, get their share of damage too.
TEST_F(EngineCache, DamagedFilesAreRefusedOrReadSafely) {
    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    fillLibrary(engine, 12);
    const Bytes good = bytesOf(engine);
    std::vector<std::pair<Bytes, int>> samples{{good, 600}};
    const OldLibrary old;
    // Fourteen older layouts with 60 rounds each, next to 600 for the current one. That makes 1440
    // damaged files, a third of them for each kind of damage.
    for (int v = 19; v <= 32; ++v)
        samples.emplace_back(oldFile(v, [&](BufferDataOutput& o, int version) { old.write(o, version); }), 60);
    // A fixed seed repeats the same damage in every run, so a failing round can be reproduced.
    seedRandom(2024);
    for (const auto& [sample, rounds] : samples) {
        SCOPED_TRACE("version " + std::to_string(sample[0]));
        // The undamaged sample has to load first; otherwise the rounds below would pass simply
        // because everything is refused.
        ASSERT_NE(engineOf(sample, &listener), nullptr);
        for (int round = 0; round < rounds; ++round) {
            Bytes bad = sample;
            const int kind = round % 3;
            if (kind == 0) {
                // The new length lies between 0 and one less than the full size, so at least one
                // byte is missing.
                bad.resize(static_cast<size_t>(randomInt()) % bad.size());
            } else {
                const int flips = 1 + randomInt() % 4;
                for (int f = 0; f < flips; ++f) {
                    // Picks from position 1 onwards. Byte 0 holds the version, and keeping it
                    // makes sure that the damage is met by the reader for that layout.
                    const size_t at = 1 + static_cast<size_t>(randomInt()) % (bad.size() - 1);
                    if (kind == 1)
                        bad[at] ^= static_cast<unsigned char>(1u << (randomInt() % 8));
                    else
                        bad[at] = static_cast<unsigned char>(randomInt());
                }
            }
            auto back = engineOf(bad, &listener);
            if (back != nullptr) {
                BufferDataOutput out;
                // Writing goes through the records and their links again, so a bad pointer or
                // index accepted on reading is likely to surface here. The result is not checked,
                // because a damaged library need not match its source.
                back->writeOn(out, ThisEngineVersion);
            }
        }
    }
    // A truncated file is never taken for a whole one.
    for (size_t cut : {good.size() - 1, good.size() / 2, size_t{1}})
        EXPECT_EQ(engineOf(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), &listener), nullptr) << cut;
}

}  // namespace
}  // namespace cachetest
