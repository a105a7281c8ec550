// Orderings of a mix's result: the dispatcher's modes, sawtooth energy,
// smooth transitions with a kept first song, scan with songs lacking data,
// and the spread of an artist's songs over a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/random.h"
#include "mixing/Shuffle.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// Gives the songs the distinct scores 1, 2, 3 and so on, so a test can tell whether a call left a
// score alone or overwrote it.
std::vector<FastScore> scored(const std::vector<Song*>& songs) {
    std::vector<FastScore> out;
    for (size_t i = 0; i < songs.size(); ++i) out.push_back(FastScore{double(i + 1), songs[i]});
    return out;
}

// The downcast holds because scored() stores nothing but Song pointers as items.
std::vector<Song*> songsOf(const std::vector<FastScore>& entries) {
    std::vector<Song*> out;
    for (const FastScore& f : entries) out.push_back(static_cast<Song*>(f.item));
    return out;
}

// Takes both lists by value, so sorting them leaves the callers' orders intact. Comparing sorted
// pointers also catches a song that was dropped or doubled, which a size check would miss.
bool samePlaylist(std::vector<Song*> a, std::vector<Song*> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Adds squared distances between neighbours, so a smaller sum means smoother transitions. Lists of
// fewer than two songs give 0.
double pathLength(const std::vector<Song*>& songs) {
    double sum = 0;
    for (size_t i = 1; i < songs.size(); ++i) sum += distanceSquared(songs[i - 1], songs[i]);
    return sum;
}

TEST(Shuffle, EveryModeKeepsTheSongsAndUnsupportedModesKeepTheOrder) {
    MixLibrary lib(24, 6, 2);
    for (int mode : {0, 1, 2, 3, 5, 6, 9}) {
        // Reseeding for each mode makes its result independent of the modes run before it.
        seedRandom(mode + 1);
        std::vector<Song*> list = lib.list;
        EXPECT_TRUE(shuffle(list, mode)) << mode;
        EXPECT_TRUE(samePlaylist(list, lib.list)) << mode;
        std::vector<FastScore> entries = scored(lib.list);
        const bool done = shuffle(entries.data(), entries.data() + entries.size(), mode);
        // Mode 9 is where the overloads differ: the list version above carries it out, while the
        // range version refuses it.
        EXPECT_EQ(done, mode != 9) << mode;
        EXPECT_TRUE(samePlaylist(songsOf(entries), lib.list)) << mode;
    }
    // A refused mode must return false before it moves an entry; the first score still being 1.0
    // shows that it was not rewritten either.
    for (int mode : {4, 7, 8, 9, -1, 10}) {
        std::vector<FastScore> entries = scored(lib.list);
        EXPECT_FALSE(shuffle(entries.data(), entries.data() + entries.size(), mode)) << mode;
        EXPECT_EQ(songsOf(entries), lib.list) << mode;
        EXPECT_EQ(entries[0].score, 1.0);
    }
    std::vector<Song*> list = lib.list;
    EXPECT_FALSE(shuffle(list, 4));
    EXPECT_EQ(list, lib.list);
}

TEST(Shuffle, TwoSongsStayForModeSixAndSwapAtRandomOtherwise) {
    MixLibrary lib(2, 2, 1);
    bool swapped = false, kept = false;
    // Mode 6 pins the first song, which leaves the second just one place. Mode 2 has to show both
    // orders somewhere in these 39 seeds.
    for (unsigned seed = 1; seed < 40; ++seed) {
        seedRandom(seed);
        std::vector<Song*> six = lib.list;
        EXPECT_TRUE(shuffle(six, 6));
        EXPECT_EQ(six, lib.list);
        std::vector<Song*> two = lib.list;
        EXPECT_TRUE(shuffle(two, 2));
        (two == lib.list ? kept : swapped) = true;
    }
    EXPECT_TRUE(swapped && kept);
    std::vector<Song*> one{lib.list[0]};
    // A single song counts as success even with mode 7, which the range overload refuses for the
    // 24 songs above.
    EXPECT_TRUE(shuffle(one, 7));
}

TEST(Shuffle, SawtoothEnergyRisesAndFalls) {
    // Odd and even sizes split differently: 5 songs give 3 high and 2 low places, 8 songs give 4
    // of each.
    for (int n : {5, 8, 13}) {
        MixLibrary lib(n, n, 1, n);
        std::vector<FastScore> entries = scored(lib.list);
        sawtooth_shuffle(entries.data(), n);
        const std::vector<Song*> order = songsOf(entries);
        // Even positions hold the high half, odd ones the low half.
        double lowestHigh = 1e18, highestLow = -1e18;
        for (int i = 0; i < n; ++i) {
            const double e = energyLevel(order[i]);
            if (i % 2 == 0 && i / 2 < n - n / 2) lowestHigh = std::min(lowestHigh, e);
            if (i % 2 == 1) highestLow = std::max(highestLow, e);
            EXPECT_EQ(entries[i].score, 0.0);
        }
        EXPECT_GE(lowestHigh, highestLow) << n;
        // Each odd position must be a valley between its neighbours. For n = 5 the bound is 4, so
        // just i = 1 is checked; for n = 8 it is 8, giving i = 1, 3 and 5.
        for (int i = 1; i + 1 < std::min(n, 2 * (n / 2)); i += 2) {
            EXPECT_GE(energyLevel(order[i - 1]), energyLevel(order[i])) << i;
            EXPECT_LE(energyLevel(order[i]), energyLevel(order[i + 1])) << i;
        }
    }
    Song noData;
    EXPECT_EQ(energyLevel(&noData), 0.0);
    EXPECT_EQ(energyLevel(static_cast<const Profile*>(nullptr)), 0.0);
}

TEST(Shuffle, SmoothOrdersNearNeighboursAndModeSixKeepsTheFirstSong) {
    MixLibrary lib(40, 10, 2);
    // The three shuffles below draw from one random sequence, so changing their order or adding
    // another changes what each gets.
    seedRandom(2);
    std::vector<Song*> smooth = lib.list, rough = lib.list, random = lib.list;
    shuffle(smooth, 2);
    shuffle(rough, 3);
    shuffle(random, 0);
    // The random order is the yardstick: mode 2 must give a shorter path than it and mode 3 a
    // longer one.
    EXPECT_LT(pathLength(smooth), pathLength(random));
    EXPECT_GT(pathLength(rough), pathLength(random));
    for (unsigned seed = 1; seed < 10; ++seed) {
        seedRandom(seed);
        std::vector<FastScore> entries = scored(lib.list);
        shuffle(entries.data(), entries.data() + entries.size(), 6);
        EXPECT_EQ(entries[0].item, lib.list[0]);
        std::vector<Song*> list = lib.list;
        shuffle(list, 6);
        EXPECT_EQ(list[0], lib.list[0]);
    }
    std::vector<Song*> list = lib.list;
    // A plain bool array is used because std::vector<bool> packs its bits and cannot supply a bool
    // pointer. The new array is uninitialised, hence the fill.
    std::unique_ptr<bool[]> all(new bool[list.size()]);
    std::fill(all.get(), all.get() + list.size(), true);
    // With every flag set, the position passed in comes back and the smoothing below moves
    // nothing.
    EXPECT_EQ(bestPosition(list, 5, true, all.get()), 5);
    smooth_shuffle(list, true, all.get());
    EXPECT_EQ(list, lib.list);
}

TEST(Shuffle, ScanPutsSongsWithoutDataLast) {
    MixLibrary lib(20, 5, 1);
    // Clearing the flag on 3 of the 20 songs leaves 17 with data, so after a scan indexes 0 to 16
    // must have data and 17 to 19 must not.
    for (int i : {2, 7, 11}) lib.list[i]->flags &= ~kSongHasData;
    for (unsigned seed = 1; seed < 6; ++seed) {
        seedRandom(seed);
        std::vector<Song*> list = lib.list;
        scan_shuffle(list, true);
        ASSERT_TRUE(samePlaylist(list, lib.list));
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->hasData(), i < 17) << i;
        std::vector<FastScore> entries = scored(lib.list);
        scan_shuffle(entries.data(), 20, false);
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].item->hasData(), i < 17) << i;
    }
}

TEST(Shuffle, SpreadPlacesAFrequentArtistAboutEveryThirdPosition) {
    MixLibrary lib(12, 12, 1);
    Artist* frequent = lib.artists[0].get();
    for (int i : {1, 2, 3}) lib.list[i]->artist = frequent;  // 4 of 12 songs
    int gaps = 0, total = 0, nearThird = 0;
    for (unsigned seed = 1; seed < 60; ++seed) {
        seedRandom(seed);
        std::vector<Song*> list = lib.list;
        ASSERT_TRUE(shuffle(list, 9));
        ASSERT_TRUE(samePlaylist(list, lib.list));
        std::vector<int> at;
        for (int i = 0; i < 12; ++i)
            if (list[i]->artist == frequent) at.push_back(i);
        ASSERT_EQ(at.size(), 4u);
        // Four positions make three gaps, so 59 seeds give 177. Positions 1, 4, 6, 10 would give
        // gaps 3, 2 and 4, all counted as near.
        for (size_t k = 1; k < at.size(); ++k) {
            const int gap = at[k] - at[k - 1];
            ++gaps;
            total += gap;
            if (gap >= 2 && gap <= 4) ++nearThird;
        }
    }
    // A random order would put the artist's songs next to each other in a
    // third of the gaps; the spread keeps them about three apart.
    const double mean = double(total) / gaps;
    // The mean alone hardly separates the two orders, since a uniform random one averages 13/5 =
    // 2.6. The count of near gaps below does that.
    EXPECT_GT(mean, 2.5);
    EXPECT_LT(mean, 4.0);
    // Integer division makes the limit 177 * 3 / 4 = 132, so at least 133 gaps must be near.
    EXPECT_GT(nearThird, gaps * 3 / 4) << nearThird << " of " << gaps;

    // Plain random order for comparison: the same measure fails.
    int randomNear = 0;
    // The same seeds and number of gaps make both counts directly comparable.
    for (unsigned seed = 1; seed < 60; ++seed) {
        seedRandom(seed);
        std::vector<Song*> list = lib.list;
        shuffle(list, 0);
        std::vector<int> at;
        for (int i = 0; i < 12; ++i)
            if (list[i]->artist == frequent) at.push_back(i);
        // The whole condition is evaluated before it is added, as 0 or 1. In a uniform random
        // order a gap is 2 to 4 with chance 260/495, or about 93 of the 177.
        for (size_t k = 1; k < at.size(); ++k) randomNear += at[k] - at[k - 1] >= 2 && at[k] - at[k - 1] <= 4;
    }
    EXPECT_LT(randomNear, nearThird);
}

TEST(Shuffle, AdjustForEnergyStartsAtTheLivelyStretch) {
    MixLibrary lib(7, 7, 1);
    // Zeroing these four entries in every song means that they differ just by the amounts set
    // below.
    for (Song* s : lib.list) s->values[12] = s->values[25] = s->values[23] = s->values[32] = 0;
    lib.list[4]->values[12] = 1000;  // the stretch 3, 4, 5 has the most energy
    lib.list[5]->values[25] = 400;
    lib.list[3]->values[23] = 400;
    std::vector<Song*> list = lib.list;
    EXPECT_EQ(pickHighestEnergy(list), 4);
    adjustForEnergy(list);
    // The list is rotated rather than sorted: song 4 leads, and the songs before it follow the
    // last one in their old order.
    EXPECT_EQ(list, (std::vector<Song*>{lib.list[4], lib.list[5], lib.list[6], lib.list[0], lib.list[1], lib.list[2],
                                        lib.list[3]}));
    // Wrapping: a peak at the end makes its stretch reach the first song.
    std::vector<Song*> calm = lib.list;
    // The copy holds pointers, so it sees these edits too. The earlier peak has to go first, or it
    // would still compete with the new one.
    lib.list[4]->values[12] = lib.list[5]->values[25] = lib.list[3]->values[23] = 0;
    // Summing entry 12 over a song and its two neighbours, with the ends joined, gives 100 + 500 +
    // 400 = 1000 around song 6, against 900 around song 0 and 600 around song 5.
    lib.list[6]->values[12] = 500;
    lib.list[0]->values[12] = 400;
    lib.list[5]->values[12] = 100;
    EXPECT_EQ(pickHighestEnergy(calm), 6);
}

}  // namespace
