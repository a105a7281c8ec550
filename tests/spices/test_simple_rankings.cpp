// The fixed, fingerprint and lyric rankings.
#include <gtest/gtest.h>

#include <memory>

#include "engine/MusicData.h"
#include "engine/SongLyrics.h"
#include "mixing/Distances.h"
#include "mixing/LyricDistance.h"
#include "spices/SimpleRankings.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

class SimpleRankingTest : public RankingFixture {
protected:
    // Entry i of band b is level * (b + 1) + i, so two prints differ by the same amount all along
    // a band: levels 1 and 3 are 2 apart in band 0 and 4 apart in band 1. A larger gap between
    // levels therefore means prints further apart.
    Song* printed(int level) {
        Song* s = song(level);
        s->fingerprint = new Fingerprint();
        for (int b = 0; b < Fingerprint::kBands; ++b)
            for (int i = 0; i < Fingerprint::kBandLength; ++i)
                s->fingerprint->bands[b][i] = static_cast<int16_t>(level * (b + 1) + i);
        return s;
    }
    // Only statistics[0] carries the number, so a style distance between two such songs comes from
    // that one difference.
    Song* withLyrics(int first) {
        Song* s = song(first);
        auto* lyrics = new SongLyrics();
        lyrics->statistics[0] = static_cast<int16_t>(first);
        s->setCustomField(kFieldLyrics, lyrics);
        return s;
    }
};

TEST_F(SimpleRankingTest, FixedScoresEveryCandidateAlike) {
    // Without the attribute the distance is 1000; text that is no number, such as "abc", counts as
    // 0 and is not reported as an error.
    struct Case {
        const char* element;
        double value;
    } cases[] = {{"<fixed/>", 1000.0}, {"<fixed distance=\"5\"/>", 5.0}, {"<fixed distance=\"abc\"/>", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        EXPECT_TRUE(book.errors.empty());
        ASSERT_NE(dynamic_cast<FixedSpice*>(recipe->coreDistance), nullptr);
        prepare();
        auto distance = distanceOf(recipe, {song(1)});
        EXPECT_EQ(distance->debug(), "FixedDistance");
        EXPECT_EQ((*distance)(song(2)), c.value);
        // The same value must come out by all three ways to a distance: from song seeds, from a
        // list of providers and from a single provider.
        std::vector<ProfileProvider*> providers{song(3)};
        std::unique_ptr<ProfileProviderDistance> profile(recipe->createDistance(profileMix, &engine, providers));
        EXPECT_EQ((*profile)(song(4)), c.value);
        std::unique_ptr<ProfileProviderDistance> one(recipe->createDistance(profileMix, &engine, providers[0]));
        EXPECT_EQ((*one)(song(4)), c.value);
    }
}

TEST_F(SimpleRankingTest, FingerprintRanksByTheNearestSeedPrint) {
    Recipe* recipe = load("<fingerprint/>");
    prepare();
    Song* low = printed(1);
    Song* high = printed(40);
    Song* bare = song(5);
    // A seed that is not a song; together with the song without a print it must be passed over,
    // which leaves two prints from four seeds.
    VirtualData carrier(0);
    auto distance = distanceOf(recipe, {low, bare, &carrier, high});
    ASSERT_EQ(distance->debug(), "FPDistance");
    EXPECT_EQ(static_cast<FPDistance*>(distance.get())->prints.size(), 2u);

    Song* near = printed(3);
    Song* middle = printed(20);
    EXPECT_DOUBLE_EQ((*distance)(near), near->fingerprint->distance(low->fingerprint));
    // Level 20 lies 19 levels from the low seed and 20 from the high one, so both distances are
    // worked out and the smaller is expected.
    EXPECT_DOUBLE_EQ((*distance)(middle), std::min(middle->fingerprint->distance(low->fingerprint),
                                                   middle->fingerprint->distance(high->fingerprint)));
    EXPECT_LT((*distance)(near), (*distance)(middle));
    // The song is itself a seed, so its nearest print is its own.
    EXPECT_EQ((*distance)(high), 0.0);
    // A candidate without a print gets the fixed distance 1000, the same as any candidate gets
    // when no seed has a print.
    EXPECT_EQ((*distance)(bare), 1000.0);

    // Seeds that are no songs, or songs without prints, hold no prints.
    auto empty = distanceOf(recipe, {&carrier, bare});
    EXPECT_EQ((*empty)(near), 1000.0);
    std::unique_ptr<SongDistance> one(recipe->createDistance(mix, &engine, low, nullptr));
    EXPECT_DOUBLE_EQ((*one)(near), near->fingerprint->distance(low->fingerprint));

    FPDistance direct;
    // addSeed tells whether it took a print; a refused seed leaves the list as it was.
    EXPECT_FALSE(direct.addSeed(bare));
    EXPECT_TRUE(direct.prints.empty());
    EXPECT_TRUE(direct.addSeed(low));
    EXPECT_EQ(direct.prints.size(), 1u);
}

TEST_F(SimpleRankingTest, LyricStyleUsesTheFirstSeedWithLyrics) {
    Recipe* recipe = load("<lyricstyle/>");
    prepare();
    Song* plain = song(1);
    Song* seed = withLyrics(3);
    // The first seed has no lyrics and must be skipped, not end the search.
    auto distance = distanceOf(recipe, {plain, seed});
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->debug(), "LyricStyleDistance");
    // The distance is the squared difference of the one filled statistic: (5 - 3) * (5 - 3) = 4.
    // Song 1 below gives 4 as well, as the sign is lost.
    EXPECT_EQ((*distance)(withLyrics(5)), 4.0);
    EXPECT_EQ((*distance)(withLyrics(3)), 0.0);

    // With no lyrics among the seeds there is no distance object at all, so callers have to expect
    // null from both forms of createDistance.
    EXPECT_EQ(distanceOf(recipe, {plain}), nullptr);
    EXPECT_EQ(recipe->createDistance(mix, &engine, plain, nullptr), nullptr);
    std::unique_ptr<SongDistance> one(recipe->createDistance(mix, &engine, seed, nullptr));
    EXPECT_EQ((*one)(withLyrics(1)), 4.0);
}

TEST_F(SimpleRankingTest, LyricsRankByTheSeedsWordProfile) {
    Recipe* recipe = load("<lyrics/>");
    prepare();
    auto distance = distanceOf(recipe, {withLyrics(1)});
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->debug(), "LyricDistance");
    EXPECT_EQ((*distance)(song(2)), 1e12);  // no lyrics data
    // Unlike the lyric style ranking, this one still makes a distance for a seed without lyrics.
    std::unique_ptr<SongDistance> one(recipe->createDistance(mix, &engine, song(3), nullptr));
    EXPECT_EQ(one->debug(), "LyricDistance");
}

}  // namespace
