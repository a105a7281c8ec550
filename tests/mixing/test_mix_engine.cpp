// The mix engine over a generated library of analysed songs: scoring under
// the cut-off, nearest songs first, the collector's size unit, variety and
// artist window, pooled mixes of several seeds, kept seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/random.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixEngine.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// A distance that reads a song's score from a table.
class TableDistance : public SongDistance {
public:
    std::map<const Song*, double> scores;
    double operator()(const Song* s) const override { return scores.at(s); }
    std::string debug() const override { return "TableDistance"; }
};

std::vector<Song*> results(const SongCollector& c) {
    std::vector<Song*> out;
    for (int i = 0; i < c.getCount(); ++i) out.push_back(c.getSong(i));
    return out;
}

// The n songs nearest to the seed by a full scan.
std::vector<Song*> nearest(const std::vector<Song*>& songs, const MusicData* seed, size_t n) {
    std::vector<Song*> sorted = songs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](Song* a, Song* b) { return distanceSquared(seed, a) < distanceSquared(seed, b); });
    sorted.resize(std::min(n, sorted.size()));
    return sorted;
}

void expectNoDuplicates(const std::vector<Song*>& songs) {
    EXPECT_EQ(std::set<Song*>(songs.begin(), songs.end()).size(), songs.size());
}

TEST(MixEngine, CutOffDropsScoresAtOrAboveIt) {
    MixLibrary lib(4, 4, 1);
    TableDistance d;
    d.scores = {{lib.list[0], 1.6e10}, {lib.list[1], 1.5999e10}, {lib.list[2], kRejectedDistance}, {lib.list[3], 5.0}};
    MixEngine engine(10, 0);
    engine.candidates = lib.list;
    engine.createMix(nullptr, &d, engine.collector);
    EXPECT_EQ(results(engine.collector), (std::vector<Song*>{lib.list[3], lib.list[1]}));

    MixEngine none(10, 0);
    none.candidates = lib.list;
    none.createMix(nullptr, nullptr, none.collector);  // no distance: an empty mix
    EXPECT_EQ(none.collector.getCount(), 0);
}

TEST(MixEngine, OffersTheNearestSongsInOrderForEverySizeUnit) {
    MixLibrary lib(400, 40, 3);
    Song* seed = lib.list[7];  // not first in library order
    struct Case {
        int size, unit;
    };
    // 2 minutes and 1 megabyte give a sort batch of 0: blocks of one entry
    // still put the nearest songs first.
    for (const Case& k : {Case{12, 0}, Case{30, 1}, Case{2, 1}, Case{40, 2}, Case{1, 2}, Case{4, 2}}) {
        MixEngine engine(k.size, k.unit);
        engine.candidates = lib.list;
        BasicSongDistance d(seed);
        engine.createMix(nullptr, &d, engine.collector);
        const std::vector<Song*> got = results(engine.collector);
        int64_t used = 0;
        for (const Song* s : got) used += k.unit == 0 ? 1 : k.unit == 1 ? s->seconds : s->fileSize;
        const int64_t limit = k.unit == 0 ? k.size : k.unit == 1 ? k.size * 60LL : k.size * 1048576LL;
        EXPECT_LE(used, limit) << k.size << " unit " << k.unit;
        // Without rules the collector takes the nearest songs that still fit,
        // walking the full order until it is full or has missed ten times.
        std::vector<Song*> expected;
        int64_t left = limit;
        int misses = 0;
        for (Song* s : nearest(lib.list, seed, lib.list.size())) {
            const int64_t cost = k.unit == 0 ? 1 : k.unit == 1 ? s->seconds : s->fileSize;
            if (cost > left) {
                if (++misses > 9) break;
                continue;
            }
            expected.push_back(s);
            left -= cost;
            if (left <= 0) break;
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(got, expected) << k.size << " unit " << k.unit;
    }
}

TEST(MixEngine, FilterAndMissingDataKeepSongsOut) {
    MixLibrary lib(60, 6, 3);
    lib.list[3]->flags &= ~kSongHasData;
    GenreFilter filter;
    filter.setGenres(std::vector<const Genre*>{lib.genres[0].get()});
    MixEngine engine(100, 0);
    engine.candidates = lib.list;
    BasicSongDistance d(lib.list[0]);
    engine.createMix(&filter, &d, engine.collector);
    const std::vector<Song*> got = results(engine.collector);
    EXPECT_EQ(got.size(), 19u);  // 20 songs of genre 0, one without data
    for (const Song* s : got) {
        EXPECT_EQ(s->genre, lib.genres[0].get());
        EXPECT_TRUE(s->hasData());
    }
}

TEST(MixEngine, SingleSeedMixKeepsSizeVarietyAndArtistWindow) {
    MixLibrary lib(500, 25, 2);
    Song* seed = lib.list[5];
    std::vector<MusicData*> seeds{seed};
    struct Case {
        int variety, window, windowUnit;
    };
    for (const Case& k : {Case{0, 0, 0}, Case{0, 4, 0}, Case{3, 0, 0}, Case{2, 10, 1}}) {
        seedRandom(3);
        MixEngine engine(20, 0);
        engine.candidates = lib.list;
        engine.mix(seeds, nullptr, 0, k.variety, 20, 0, true, k.window, k.windowUnit, false);
        const std::vector<Song*> got = results(engine.collector);
        ASSERT_EQ(got.size(), 20u) << k.variety << " " << k.window;
        expectNoDuplicates(got);
        EXPECT_EQ(got.front(), seed);  // kept seed, never refused at random
        const std::vector<Song*> best = nearest(lib.list, seed, 20);
        if (k.variety == 0 && k.window == 0) {
            EXPECT_EQ(got, best);
        }
        if (k.variety > 0) {
            EXPECT_NE(got, best);  // random refusals reach further
        }
        if (k.window > 0 && k.windowUnit == 0) {
            for (size_t i = 1; i < got.size(); ++i)
                for (size_t j = i >= size_t(k.window) ? i - k.window : 0; j < i; ++j)
                    EXPECT_NE(got[i]->artist, got[j]->artist) << i << " " << j;
        }
        if (k.window > 0 && k.windowUnit == 1) {
            // A candidate looks back window / its own length results.
            for (size_t i = 1; i < got.size(); ++i) {
                const int64_t lookBack = (k.window * 60 + got[i]->seconds - 1) / got[i]->seconds;
                for (size_t j = i >= size_t(lookBack) ? i - lookBack : 0; j < i; ++j)
                    EXPECT_NE(got[i]->artist, got[j]->artist) << i << " " << j;
            }
        }
    }
}

TEST(MixEngine, PooledMixUsesAtMostFourSeeds) {
    MixLibrary lib(600, 30, 2);
    const int before = MaxSeedCt;
    ASSERT_EQ(MaxSeedCt, 4);
    {
        std::vector<MusicData*> seeds{lib.list[1], lib.list[2], lib.list[3], lib.list[4]};
        const std::vector<MusicData*> original = seeds;
        MixEngine engine(16, 0);
        engine.candidates = lib.list;
        seedRandom(5);
        engine.mix(seeds, nullptr, 0, 0, 16, 0, true, 0, 0, false);
        EXPECT_EQ(seeds, original);  // four seeds: none swapped
        const std::vector<Song*> got = results(engine.collector);
        EXPECT_EQ(got.size(), 16u);
        expectNoDuplicates(got);
        // Every seed is found by its own sub-mix and kept.
        for (MusicData* s : original) EXPECT_NE(std::find(got.begin(), got.end(), s), got.end());
    }
    {
        std::vector<MusicData*> seeds;
        for (int i = 0; i < 6; ++i) seeds.push_back(lib.list[i * 50]);
        MixEngine engine(30, 0);
        engine.candidates = lib.list;
        seedRandom(9);
        engine.mix(seeds, nullptr, 0, 0, 30, 0, false, 0, 0, false);
        const std::vector<Song*> got = results(engine.collector);
        expectNoDuplicates(got);
        // Only the four seeds moved to the front were mixed: every result is
        // among the 30 nearest songs of one of them.
        std::set<Song*> reachable;
        for (int i = 0; i < 4; ++i)
            for (Song* s : nearest(lib.list, seeds[i], 30)) reachable.insert(s);
        for (Song* s : got) EXPECT_TRUE(reachable.count(s)) << s->name;
        for (int i = 4; i < 6; ++i) EXPECT_EQ(std::find(got.begin(), got.end(), seeds[i]), got.end());
    }
    MaxSeedCt = before;
}

TEST(MixEngine, HandleSeedsMovesFoundSeedsFirst) {
    MixLibrary lib(6, 6, 1);
    FastScore pool[5] = {{1, lib.list[0]}, {2, lib.list[1]}, {3, lib.list[2]}, {4, lib.list[3]}, {5, lib.list[4]}};
    int poolSize = 5;
    std::vector<MusicData*> seeds{lib.list[5], lib.list[2], lib.list[0]};
    SongCollector c(10, 0);
    EXPECT_TRUE(handleSeeds(seeds, 3, c, pool, poolSize));
    EXPECT_EQ(results(c), (std::vector<Song*>{lib.list[2], lib.list[0]}));
    EXPECT_EQ(poolSize, 3);
    std::set<MusicData*> left;
    for (int i = 0; i < poolSize; ++i) left.insert(pool[i].item);
    EXPECT_EQ(left, (std::set<MusicData*>{lib.list[1], lib.list[3], lib.list[4]}));

    std::vector<MusicData*> absent{lib.list[5]};
    EXPECT_FALSE(handleSeeds(absent, 1, c, pool, poolSize));
}

}  // namespace
