// The mix functions over a library of analysed songs: song mixes with their
// ordering and stored definition, genre, artist and album mixes through the
// profile mix, and the remix that keeps the previous songs first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "foundation/random.h"
#include "mixing/GenreFilter.h"
#include "mixing/Distances.h"
#include "mixing/MixFunctions.h"
#include "mixing/Shuffle.h"
#include "mixing/Waypoints.h"
#include "tests/engine/LibraryFixture.h"

namespace {

using namespace Veltracore;
using librarytest::addTagged;
using librarytest::RecordingListener;
using librarytest::tags;

// Collects the definitions that a mix hands to its callback and owns them, so they are freed with
// the test's local variable.
struct Stored {
    std::vector<std::unique_ptr<BySongs>> definitions;
};

// The callback given to the mix functions. The context must point to a Stored, as the cast is
// unchecked, and ownership of the definition passes to it here.
void keep(BySongs* definition, void* context) { static_cast<Stored*>(context)->definitions.emplace_back(definition); }

class MixFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed gives the same song values and album profiles on each run, which the exact
        // comparisons in the tests depend on.
        seedRandom(21);
        const wchar_t* genres[] = {L"Rock", L"Jazz", L"Pop"};
        // Sixty songs spread over twelve artist names, six album titles and three genres. Song 7,
        // for example, is by Artist 7, on Album 1 and Jazz. Each genre gets 20 songs and each
        // artist five, and as 3 divides both 6 and 12, songs that share an artist or an album
        // title also share a genre.
        for (int i = 0; i < 60; ++i) {
            const std::wstring n = std::to_wstring(i);
            Song* s = addTagged(engine, L"/m/" + std::to_wstring(i % 6) + L"/" + n + L".fak",
                                tags(L"Title " + n, L"Artist " + std::to_wstring(i % 12),
                                     L"Album " + std::to_wstring(i % 6), genres[i % 3], L"1"));
            ASSERT_NE(s, nullptr);
            // Marks the song as analysed; without this flag a mix leaves it out, whatever its
            // values are.
            s->flags |= kSongHasData;
            for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 2001 - 1000);
            // Equal lengths make limits in minutes easy to work out: 8 minutes are 480 seconds and
            // hold two songs of 180.
            s->seconds = 180;
            songs.push_back(s);
        }
        // Unanalysed songs of their own genre.
        unanalysed = addTagged(engine, L"/m/x/none.fak", tags(L"None", L"Nobody", L"Nothing", L"Folk", L"1"));
        ASSERT_NE(unanalysed, nullptr);
        // Each album gets a known random profile, with values from 0 to 1.98 for draws that are
        // not negative. The old profile is freed first because the pointer is overwritten.
        for (Album* a : engine.albums) {
            double values[kStyleDimensions];
            for (double& v : values) v = (randomInt() % 100) / 50.0;
            delete a->profile;
            a->profile = new Profile(values, 5);
        }
    }
    // apiPlaylist is global and can be set by storeAPIPlaylist. It is freed here, while the engine
    // still exists, and nulled so that the next test starts without it.
    void TearDown() override {
        delete apiPlaylist;
        apiPlaylist = nullptr;
    }

    static void expectNoDuplicates(const std::vector<Song*>& out) {
        EXPECT_EQ(std::set<Song*>(out.begin(), out.end()).size(), out.size());
    }

    RecordingListener listener;
    Engine engine{&listener, false, false};
    std::vector<Song*> songs;
    Song* unanalysed = nullptr;
};

TEST_F(MixFunctions, SongMixOrdersItsResultAndStoresItsDefinition) {
    // Runs each ordering mode over the same single seed; the size, the seed's presence and the
    // stored definition must hold whichever mode is used.
    for (int mode : {0, 1, 2, 3, 4, 5, 6}) {
        seedRandom(mode + 3);
        std::vector<MusicData*> seeds{songs[4]};
        std::vector<Song*> out;
        // A new store for each mode, so the count of one below shows that a mix calls its callback
        // exactly once.
        Stored stored;
        mix(&engine, seeds, out, nullptr, 0, 0, 12, 0, true, keep, &stored, 2, 0, false, mode);
        ASSERT_EQ(out.size(), 12u) << mode;
        expectNoDuplicates(out);
        EXPECT_NE(std::find(out.begin(), out.end(), songs[4]), out.end());
        // Smooth order keeps the best result, the seed, first; score order too.
        if (mode == 2 || mode == 4 || mode == 6) {
            EXPECT_EQ(out.front(), songs[4]) << mode;
        }
        ASSERT_EQ(stored.definitions.size(), 1u);
        EXPECT_EQ(stored.definitions[0]->seeds, seeds);
        // The comparison includes the order, so the definition has to hold the list as finally
        // ordered, not as first collected.
        EXPECT_EQ(stored.definitions[0]->songs, out);
    }
    std::vector<MusicData*> seeds{songs[1]};
    std::vector<Song*> out;
    mix(&engine, seeds, out, nullptr, 3, 0, 5, 0, false, storeAPIPlaylist, nullptr, 0, 0, false, 4);
    // storeAPIPlaylist leaves the definition in the global, which TearDown frees. The cast checks
    // that it really is a seed-based one.
    auto* kept = dynamic_cast<BySongs*>(apiPlaylist);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->songs, out);
    // A mix called directly records the weight as given; raising it to a hundred is left to
    // profileMix, tested below.
    EXPECT_EQ(kept->profileWeight, 3);
}

TEST_F(MixFunctions, GenreArtistAndAlbumMixesDrawSeedsFromTheirPool) {
    Stored stored;
    std::vector<Song*> out;
    std::vector<const Genre*> folk{unanalysed->genre};
    mix(&engine, folk, out, nullptr, 0, 0, 10, 0, keep, &stored, 0, 0, false, 0);
    EXPECT_TRUE(out.empty());  // no analysed song of the genre
    // With an empty pool the mix ends before the callback, so no definition is made at all.
    EXPECT_TRUE(stored.definitions.empty());

    std::vector<const Genre*> rock{songs[0]->genre};
    GenreFilter onlyRock;
    onlyRock.setGenres(rock);
    mix(&engine, rock, out, &onlyRock, 0, 1, 10, 0, keep, &stored, 1, 0, false, 0);
    ASSERT_EQ(out.size(), 10u);
    expectNoDuplicates(out);
    for (const Song* s : out) EXPECT_EQ(s->genre, songs[0]->genre);
    ASSERT_EQ(stored.definitions.size(), 1u);
    // Rock has the 20 songs 0, 3, up to 57. Four become seeds of the mix, and the stored
    // definition keeps the other 16.
    EXPECT_EQ(stored.definitions[0]->seeds.size(), 20u - 4u);  // the pool less its four seeds

    // Artists 0 and 1 have five songs each, so seeds are drawn from a pool of ten. Null for
    // callback and context means that no definition is stored.
    std::vector<const Artist*> artists{songs[0]->artist, songs[1]->artist};
    std::vector<Song*> byArtist;
    mix(&engine, artists, byArtist, nullptr, 0, 0, 8, 0, nullptr, nullptr, 0, 0, false, 4);
    EXPECT_EQ(byArtist.size(), 8u);
    expectNoDuplicates(byArtist);

    std::vector<const Album*> albums{songs[2]->album};
    std::vector<Song*> byAlbum;
    mix(&engine, albums, byAlbum, nullptr, 0, 0, 8, 1, nullptr, nullptr, 0, 0, false, 4);
    EXPECT_FALSE(byAlbum.empty());
    // Unit 1 counts minutes, so the songs' 180 seconds each must fit into 8 * 60 = 480, which
    // allows two songs.
    EXPECT_LE(byAlbum.size() * 180, 8u * 60);
}

TEST_F(MixFunctions, ProfileMixRaisesTheWeightToAHundred) {
    struct Case {
        int given, used;
    };
    // A hundred is a lower bound, not a fixed value: 30 and 1 are raised to it, while 150 stays.
    for (const Case& k : {Case{30, 100}, Case{150, 150}, Case{1, 100}}) {
        // Built anew for each case because profileMix takes its seeds out of the pool and leaves
        // it empty.
        std::vector<Song*> pool{songs[3], songs[9], songs[27]};
        std::vector<Song*> viaProfile, direct;
        seedRandom(4);
        profileMix(&engine, pool, viaProfile, nullptr, k.given, 0, 10, 0, 0, 0, false, 4);
        EXPECT_TRUE(pool.empty());  // the whole small pool became the seeds
        std::vector<MusicData*> seeds{songs[3], songs[9], songs[27]};
        // The generator restarts from the same seed before each mix, so both make the same random
        // choices and the lists can be compared song by song.
        seedRandom(4);
        mix(&engine, seeds, direct, nullptr, k.used, 0, 10, 0, false, nullptr, nullptr, 0, 0, false, 4);
        EXPECT_EQ(viaProfile, direct) << k.given;
        if (k.given == 1) {
            // The weight matters here: the given weight itself mixes otherwise.
            std::vector<Song*> unraised;
            seedRandom(4);
            mix(&engine, seeds, unraised, nullptr, k.given, 0, 10, 0, false, nullptr, nullptr, 0, 0, false, 4);
            EXPECT_NE(viaProfile, unraised) << k.given;
        }
    }
}

TEST_F(MixFunctions, RemixKeepsThePreviousSongsFirst) {
    // One seed, a small pool of seeds, and six, which is more than the four that a pooled mix
    // uses.
    for (int seedCount : {1, 2, 6}) {
        seedRandom(seedCount);
        std::vector<MusicData*> seeds;
        for (int i = 0; i < seedCount; ++i) seeds.push_back(songs[i * 7]);
        std::vector<Song*> first;
        Stored stored;
        mix(&engine, seeds, first, nullptr, 2, 0, 15, 0, true, keep, &stored, 0, 0, false, 0);
        ASSERT_EQ(stored.definitions.size(), 1u);
        // Only borrowed: the store still owns the definition, and remix writes the new songs into
        // it.
        BySongs* generator = stored.definitions[0].get();
        // Marks the last song of the first mix as unwanted before the remix is made from the same
        // definition.
        generator->addNegative(first.back());
        remix(&engine, generator, nullptr, 0, 15, 0, 0, 0, false);
        const std::vector<Song*>& again = generator->songs;
        ASSERT_FALSE(again.empty());
        expectNoDuplicates(again);
        EXPECT_LE(again.size(), 15u);
        if (seedCount > 1) {
            // The songs of the first mix that survived, in their old order. If the first mix was
            // a, b, c, d and the remix is a, c, x, then kept is a, c and must equal the first two
            // songs of the remix.
            std::vector<Song*> kept;
            for (Song* s : first)
                if (std::find(again.begin(), again.end(), s) != again.end()) kept.push_back(s);
            ASSERT_FALSE(kept.empty());
            EXPECT_EQ(std::vector<Song*>(again.begin(), again.begin() + kept.size()), kept) << seedCount;
        }
    }
}

TEST(SizeUnits, ConversionsAndEstimates) {
    // Conversion to minutes drops the remainder, so 90 seconds give 1; a negative amount, as in
    // the next line, gives 0.
    EXPECT_EQ(cvtToExternal(90, 1), 1);
    EXPECT_EQ(cvtToExternal(-1, 2), 0);
    EXPECT_EQ(cvtToExternal(7, 0), 7);
    EXPECT_EQ(cvtToInternal(3, 1), 180);
    // 3000 megabytes are 3,145,728,000 bytes, more than a signed 32-bit integer holds, so the
    // result has to be 64 bits wide.
    EXPECT_EQ(cvtToInternal(3000, 2), 3000LL * 1048576);
    std::vector<std::unique_ptr<Song>> owned;
    std::vector<Song*> songs;
    // The songs average 200 seconds and 200,000 bytes, the figures behind the estimates below.
    for (int secs : {100, 200, 300}) {
        owned.push_back(std::make_unique<Song>());
        owned.back()->seconds = static_cast<int16_t>(secs);
        owned.back()->fileSize = secs * 1000;
        songs.push_back(owned.back().get());
    }
    struct Case {
        long long amount;
        int unit, expected;
    };
    // The amount left is divided by the average song: 600 / 200 = 3 and 800,000 / 200,000 = 4.
    // Unit 0 is already a count of songs. Amounts that are zero, negative or shorter than one
    // song, and an unknown unit, give 1.
    for (const Case& k : {Case{600, 1, 3}, Case{-5, 1, 1}, Case{0, 0, 1}, Case{7, 0, 7}, Case{800000, 2, 4},
                          Case{100, 1, 1}, Case{600, 5, 1}}) {
        EXPECT_EQ(estimateTracksRemaining(k.amount, k.unit, songs), k.expected) << k.amount << " " << k.unit;
    }
    EXPECT_EQ(getSize(1, songs.begin(), songs.end()), 600);
    EXPECT_EQ(getSize(0, songs.begin(), songs.end()), 3);
    // An unknown unit adds nothing up, so the size is 0.
    EXPECT_EQ(getSize(7, songs.begin(), songs.end()), 0);
}

TEST(PickBestSong, BitRateThenTheLargerAlbum) {
    Album big, small, misc;
    // This album gets six songs, more than Big with three, and still has to lose: by its name it
    // does not count as a large album.
    misc.setName(L"Miscellaneous");
    big.setName(L"Big");
    small.setName(L"Small");
    Song fillers[6];
    for (int i = 0; i < 6; ++i) misc.songs.push_back(&fillers[i]);
    for (int i = 0; i < 3; ++i) big.songs.push_back(&fillers[i]);
    small.songs.push_back(&fillers[0]);
    Song low, high, onBig, onSmall, onMisc;
    low.bitRate = 128;
    high.bitRate = 256;
    EXPECT_EQ(pickBestSong({&low, &high}), &high);
    // With equal bit rates the decision falls to the albums.
    for (Song* s : {&onBig, &onSmall, &onMisc}) s->bitRate = 192;
    onBig.album = &big;
    onSmall.album = &small;
    onMisc.album = &misc;
    // Several random seeds show that the choice of Big does not hang on a lucky draw.
    for (unsigned seed = 1; seed < 8; ++seed) {
        seedRandom(seed);
        EXPECT_EQ(pickBestSong({&onMisc, &onSmall, &onBig}), &onBig);
    }
    Song a, b;
    std::vector<Song*> none{&a, &b};
    // Returns an array with one mark per song, which the caller frees with delete[].
    int* marks = pickRecommendSongsToDelete(none);  // no fingerprints: nothing grouped
    EXPECT_EQ(marks[0] + marks[1], 0);
    delete[] marks;
}

TEST_F(MixFunctions, RigidWaypointMixFillsEachGap) {
    struct Case {
        int waypoints, size, fill;
    };
    // The fill is the size less the waypoints: 10 - 2 = 8 songs for one gap, and 11 - 3 = 8, which
    // divides evenly into four for each of two gaps.
    for (const Case& k : {Case{2, 10, 8}, Case{3, 11, 8}}) {
        std::vector<Song*> waypoints;
        for (int i = 0; i < k.waypoints; ++i) waypoints.push_back(songs[i * 13]);
        std::unique_ptr<std::vector<Song*>> out(
            rigidWaypointMix(&engine, waypoints, nullptr, 0, 0, k.size, 0, 0, 0, false, nullptr));
        ASSERT_EQ(out->size(), size_t(k.waypoints + k.fill)) << k.waypoints;
        EXPECT_EQ(out->front(), waypoints.front());
        EXPECT_EQ(out->back(), waypoints.back());
        expectNoDuplicates(*out);
        int found = 0;
        // Counts how often waypoints occur in the result. Together with the check for duplicates,
        // a total equal to their number means that each occurs exactly once.
        for (Song* s : *out) found += std::count(waypoints.begin(), waypoints.end(), s);
        EXPECT_EQ(found, k.waypoints);  // waypoints are never picked as fill
    }
}

TEST_F(MixFunctions, LooseWaypointMixJoinsSmallMixes) {
    for (int count : {1, 2, 3}) {
        seedRandom(count);
        std::vector<Song*> waypoints;
        for (int i = 0; i < count; ++i) waypoints.push_back(songs[5 + i * 11]);
        std::unique_ptr<std::vector<Song*>> out(
            looseWaypointMix(&engine, waypoints, nullptr, 0, 0, 30, 1, 0, 0, false, nullptr));
        ASSERT_FALSE(out->empty()) << count;
        expectNoDuplicates(*out);
        // The limit covers the joined list, not each small mix: 30 minutes are 1800 seconds, or
        // ten of these songs, waypoints included.
        EXPECT_LE(getSize(1, out->cbegin(), out->cend()), 30 * 60) << count;
        for (Song* w : waypoints) EXPECT_NE(std::find(out->begin(), out->end(), w), out->end()) << count;
    }
    std::vector<Song*> list{songs[0], unanalysed};
    // The list is edited in place: the song without data is removed, and the return value is
    // false.
    EXPECT_FALSE(prepareForWaypointMix(list));
    EXPECT_EQ(list, std::vector<Song*>{songs[0]});
}

TEST_F(MixFunctions, CollectionDistanceIsTheMedianOfNearestDistances) {
    std::vector<Song*> a{songs[0], songs[1]};
    std::vector<Song*> one{songs[2]};
    // The second collection has a single song, so the median is just its distance to the nearer of
    // the two songs in the first.
    const double expected = std::min(distanceSquared(songs[0], songs[2]), distanceSquared(songs[1], songs[2]));
    for (Album* al : engine.albums) {
        delete al->profile;
        // The albums stay in the engine after their profiles are freed, so the pointer must not be
        // left dangling.
        al->profile = nullptr;
    }
    EXPECT_DOUBLE_EQ(collectionDistance(a, one, 0, false), expected);
    // Two of these songs are in the first collection themselves and have distance 0. The median is
    // therefore 0, where an average would give a third of the remaining distance.
    std::vector<Song*> three{songs[2], songs[0], songs[1]};
    EXPECT_DOUBLE_EQ(collectionDistance(a, three, 0, false), 0.0);  // median of {0, 0, d}
    ToggledSongRejector rule(a);
    SongCollector c(5, 0);
    // Starts as false so that the check below proves that reject() set it.
    bool keep = false;
    EXPECT_TRUE(rule.reject(&c, songs[0], keep));
    EXPECT_TRUE(keep);
    rule.enabled = false;
    EXPECT_FALSE(rule.reject(&c, songs[0], keep));
}

// The song of the library, other than the excluded ones, that the distance
// puts nearest, by a plain scan.
Song* nearestBy(const SongDistance& distance, const std::vector<Song*>& library, const std::vector<Song*>& excluded) {
    Song* best = nullptr;
    double bestScore = 0;
    for (Song* s : library) {
        if (std::find(excluded.begin(), excluded.end(), s) != excluded.end()) continue;
        const double score = distance(s);
        // The first song that is not excluded is taken whatever its score. After that only a
        // strictly lower score wins, so a tie keeps the earlier song; with all songs excluded the
        // result stays null.
        if (best == nullptr || score < bestScore) {
            best = s;
            bestScore = score;
        }
    }
    return best;
}

class CancellingListener : public RecordingListener {
public:
    // Reports a cancel from the first question on, so a morph has to give up before it returns any
    // song.
    bool isCanceled(void*) override { return true; }
};

TEST_F(MixFunctions, MorphAddsOneNewSongPerAnalysedSong) {
    std::vector<Song*> given{songs[0], unanalysed, songs[7], songs[13]};
    const std::vector<Song*> out = engine.morphPlaylist(given, 0, false, nullptr, 0, 0, false, nullptr);
    // Four songs are given, but the one without data gets no counterpart, which leaves three.
    ASSERT_EQ(out.size(), 3u);
    expectNoDuplicates(out);
    for (const Song* s : out) EXPECT_EQ(std::find(given.begin(), given.end(), s), given.end());

    // Without weight each song's mix goes by the plain acoustic distance.
    std::vector<Song*> one{songs[5]};
    // The reference for the morph: the same seed in a plain distance, scanned over the whole
    // library without the given song.
    MultiSongDistance plain(&engine);
    plain.seeds.push_back(songs[5]);
    const std::vector<Song*> near = engine.morphPlaylist(one, 0, false, nullptr, 0, 0, false, nullptr);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], nearestBy(plain, songs, one));

    // With weight and without the aggregate, by the song's own profile.
    DistanceWithProfile byProfile(songs[5]->getProfile(), 100, false, songs[5]);
    // The third argument is the aggregate choice described above; the expected song comes from a
    // scan with the song's own profile at the same weight of 100.
    const std::vector<Song*> profiled = engine.morphPlaylist(one, 100, true, nullptr, 0, 0, false, nullptr);
    ASSERT_EQ(profiled.size(), 1u);
    EXPECT_EQ(profiled[0], nearestBy(byProfile, songs, one));
}

TEST_F(MixFunctions, MorphKeepsToTheFilterTheArtistWindowAndStopsWhenCanceled) {
    std::vector<Song*> given(songs.begin(), songs.begin() + 8);
    std::vector<const Genre*> jazz{songs[1]->genre};
    GenreFilter onlyJazz;
    onlyJazz.setGenres(jazz);
    const std::vector<Song*> filtered = engine.morphPlaylist(given, 50, false, &onlyJazz, 0, 0, true, nullptr);
    // The filter must not shorten the result. Of the 20 Jazz songs, three (1, 4 and 7) are among
    // those given, so 17 remain for eight places.
    ASSERT_EQ(filtered.size(), given.size());
    for (const Song* s : filtered) EXPECT_EQ(s->genre, songs[1]->genre);

    // A window of eight songs: no artist comes twice.
    const std::vector<Song*> varied = engine.morphPlaylist(given, 0, false, nullptr, 8, 0, false, nullptr);
    ASSERT_EQ(varied.size(), given.size());
    std::set<const Artist*> artists;
    for (const Song* s : varied) artists.insert(s->artist);
    // The window spans the whole result of eight, and the twelve artists of the analysed songs are
    // enough to fill it without a repeat.
    EXPECT_EQ(artists.size(), varied.size());

    CancellingListener cancelling;
    engine.listener = &cancelling;
    EXPECT_TRUE(engine.morphPlaylist(given, 0, false, nullptr, 0, 0, false, nullptr).empty());
    // The engine outlives the local listener, so its pointer goes back to the fixture's own before
    // the test ends.
    engine.listener = &listener;
}

}  // namespace
