// A DJ orders its mix result by its shuffle mode: "none" keeps the
// collector's order, the other modes reorder the collected songs in place,
// and random orders follow the engine's one random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/random.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Shuffle.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// A collector is filled with twenty songs in a known order, a DJ sequences it, and the songs read
// back through collected are compared with an expected order. That order is the untouched one, the
// result of calling shuffle on a copy, or an earlier run. The random source is shared, so it has
// to be seeded right before each order that is to be compared.
std::vector<Song*> collected(const MixEngine& engine) {
    std::vector<Song*> got;
    for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
    return got;
}

class DJSequence : public ::testing::Test {
protected:
    void fill(MixEngine& engine) {
        engine.collector.setCapacity(kCount, 0);
        // Scores fall from 1.0 to 0.81, so list order is also best-first order; the random test
        // takes the list as the unshuffled order.
        for (int i = 0; i < kCount; ++i) ASSERT_TRUE(engine.collector.addDirect(lib.list[i], 1.0 - i * 0.01));
        ASSERT_EQ(engine.collector.getCount(), kCount);
    }

    static constexpr int kCount = 20;
    MixLibrary lib{40, 6, 2};
};

TEST_F(DJSequence, NoneKeepsTheCollectorsOrder) {
    MixEngine engine;
    fill(engine);
    std::vector<Song*> before = collected(engine);
    DJ dj;
    ASSERT_EQ(dj.shuffleMode, kShuffleNone);
    seedRandom(1);
    dj.sequence(engine);
    EXPECT_EQ(collected(engine), before);
}

TEST_F(DJSequence, EachModeReordersTheSameSongsAsItsShuffle) {
    for (int mode : {kShuffleRandom, kShuffleSawtooth, kShuffleSmooth, kShuffleSmoothReversed, kShuffleScan}) {
        MixEngine engine;
        fill(engine);
        // Copied before sequencing, which changes the collector's results in place.
        std::vector<FastScore> expected(engine.collector.results, engine.collector.results + kCount);
        seedRandom(5);
        shuffle(expected.data(), expected.data() + kCount, mode);

        std::vector<Song*> before = collected(engine);
        DJ dj;
        dj.shuffleMode = mode;
        // The direct shuffle may have used up random numbers, so the same seed is set again to
        // give the DJ the same sequence.
        seedRandom(5);
        dj.sequence(engine);
        std::vector<Song*> after = collected(engine);
        ASSERT_EQ(after.size(), before.size()) << mode;
        EXPECT_TRUE(std::is_permutation(after.begin(), after.end(), before.begin())) << mode;
        for (int i = 0; i < kCount; ++i) EXPECT_EQ(after[i], expected[i].item) << mode << " at " << i;
    }
}

TEST_F(DJSequence, RandomOrderFollowsTheRandomSeed) {
    auto orderWithSeed = [&](unsigned seed) {
        MixEngine engine;
        fill(engine);
        DJ dj;
        dj.shuffleMode = kShuffleRandom;
        seedRandom(seed);
        dj.sequence(engine);
        return collected(engine);
    };
    std::vector<Song*> original(lib.list.begin(), lib.list.begin() + kCount);
    std::vector<Song*> first = orderWithSeed(11);
    EXPECT_NE(first, original);
    EXPECT_EQ(orderWithSeed(11), first);
    EXPECT_NE(orderWithSeed(12), first);
}

}  // namespace
