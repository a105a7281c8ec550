// The plain distances and the distances the acoustic ranking builds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/Album.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "foundation/TinyDOM.h"
#include "mixing/Distances.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/AcousticDistance.h"

using namespace Veltracore;

namespace {

// Songs with analysis values, some in an album that carries a profile.
class DistanceTest : public ::testing::Test {
protected:
    // Fills the analysis values with base, base + 1, base + 2 and so on, so two songs with
    // different bases differ by the same amount in every value: bases 0 and 10 are 10 apart
    // throughout. The fixture owns the song, and the returned pointer stays valid while further
    // songs are added, because the vector moves only the owning pointers.
    Song* song(int base, bool withProfile) {
        songs.push_back(std::make_unique<Song>());
        Song* s = songs.back().get();
        s->flags |= kSongHasData;
        for (int i = 0; i < kAnalysisValues; ++i) s->values[i] = static_cast<int16_t>(base + i);
        if (withProfile) s->album = &album;
        return s;
    }
    void SetUp() override {
        album.profile = new Profile();
        for (int i = 0; i < kStyleDimensions; ++i) album.profile->values[i] = 1.0;
    }
    void TearDown() override {
        // Unlinks the songs from the album before the members are destroyed, so no song still
        // points to it at that stage.
        for (auto& s : songs) s->album = nullptr;
    }

    // Declared before the songs and therefore destroyed after them.
    Album album;
    std::vector<std::unique_ptr<Song>> songs;
    Engine engine{nullptr, false, false};
};

// The far seed is listed first, so the nearest one must really be searched for: base 10 lies 10
// from seedNear and 990 from seedFar in each value.
TEST_F(DistanceTest, MultiSeedDistancesTakeTheNearestSeedAndRejectNegativesAndExclusions) {
    Song* seedNear = song(0, false);
    Song* seedFar = song(1000, false);
    Song* candidate = song(10, false);
    Song* negative = song(12, false);
    MultiSongDistance distance(&engine);
    distance.seeds = {seedFar, seedNear};
    double nearest = distanceSquared(candidate, seedNear);
    EXPECT_DOUBLE_EQ(distance(candidate), nearest);
    EXPECT_DOUBLE_EQ(BasicSongDistance(seedNear)(candidate), nearest);

    // The candidate at 10 is 2 away from this negative at 12 but 10 away from its nearest seed.
    // Being closer to a negative than to the seeds rejects it.
    distance.negatives.push_back(negative);
    EXPECT_EQ(distance(candidate), kRejectedDistance);
    // Cleared so that the next rejection can come from the exclusion alone.
    distance.negatives.clear();
    distance.exclusions.push_back(candidate);
    EXPECT_EQ(distance(candidate), kRejectedDistance);
    // A rejected candidate must lie beyond the cut-off, or code that filters by the cut-off would
    // let it through.
    EXPECT_GT(kRejectedDistance, kDistanceCutOff);
}

TEST_F(DistanceTest, ProfileTermScalesWithTheWeightAndTheAngleFlag) {
    Song* seed = song(0, true);
    Song* bare = song(0, false);
    Profile profile;
    // The three zeros switch off the first three dimensions. The checks below rely on index 1
    // being off and index 5 being on.
    for (int i = 0; i < kStyleDimensions; ++i) profile.values[i] = i < 3 ? 0.0 : 1.0;
    // Equal analysis values: only the profile term counts.
    DistanceWithProfile squared(&profile, 1, false, seed);
    EXPECT_NEAR(squared.scale, 2168.9, 0.1);
    EXPECT_DOUBLE_EQ(squared(bare), 196.0 * squared.scale);
    DistanceWithProfile angled(&profile, 1, true, seed);
    // The bare song has no profile and gets a right angle, pi / 2, times 13.5, or about 21.2 times
    // the scale. The tolerance is multiplied by the scale too, so the factor itself is compared to
    // within 0.001.
    EXPECT_NEAR(angled(bare), M_PI / 2 * 13.5 * angled.scale, 1e-3 * angled.scale);

    // A profile value of 0 makes its dimension count nothing.
    Song* shifted = song(0, false);
    // The seed holds 1 here, so the values differ by 499, yet the distance must not move.
    shifted->values[1] = 500;
    EXPECT_DOUBLE_EQ(squared(shifted), squared(bare));
    // The seed holds 5 here and the profile value is 1, so the difference of 10 counts in full and
    // adds 10 * 10 = 100. Index 1 keeps its 500 and still adds nothing.
    shifted->values[5] = 5 + 10;
    EXPECT_DOUBLE_EQ(squared(shifted), squared(bare) + 100.0);

    // Three cases with no explicit profile: weight 0 gives the plain distance even though the seed
    // has a profile, weight 5 picks up the seed's own profile, and weight 5 with a seed that has
    // none falls back to the plain distance.
    std::unique_ptr<SongDistance> plain(createDistance(seed, 0, true, nullptr));
    EXPECT_EQ(plain->debug(), "BasicSongDistance");
    std::unique_ptr<SongDistance> own(createDistance(seed, 5, true, nullptr));
    EXPECT_EQ(own->debug(), "DistanceWithProfile");
    std::unique_ptr<SongDistance> none(createDistance(bare, 5, true, nullptr));
    EXPECT_EQ(none->debug(), "BasicSongDistance");
}

class AcousticRankingTest : public DistanceTest {
protected:
    // The fixture keeps the node and the ranking, so the returned pointer is valid only until the
    // next call.
    AcousticDistance* ranking(const std::string& attributes) {
        node = std::make_unique<TinyNode>("acoustic");
        acoustic = std::make_unique<AcousticDistance>();
        for (const auto& [key, value] : parseAttributes(attributes)) node->set(key, value);
        acoustic->initialize(book, &recipe, node.get());
        return acoustic.get();
    }
    // Splits on '=' and spaces: "style=0 version=2" gives (style, 0) and (version, 2), and an
    // empty text gives no pairs. A value can't contain a space, since it ends at the first one.
    static std::vector<std::pair<std::string, std::string>> parseAttributes(const std::string& text) {
        std::vector<std::pair<std::string, std::string>> out;
        size_t at = 0;
        while ((at = text.find('=', at)) != std::string::npos) {
            size_t start = text.rfind(' ', at);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = text.find(' ', at);
            // For the last pair, end is npos and the count wraps to a huge number, which substr
            // cuts to the rest of the text.
            out.emplace_back(text.substr(start, at - start), text.substr(at + 1, end - at - 1));
            if (end == std::string::npos) break;
            at = end;
        }
        return out;
    }
    // A mix context with the recipe parameters set as setup sets them.
    void prepare(int style, int version) {
        mix.use(nullptr, nullptr);
        mix.context->setParam(L"@style", new NumberExpression(style));
        mix.context->setParam(L"@version", new NumberExpression(version));
    }

    RecipeBook book;
    Recipe recipe{L"R"};
    std::unique_ptr<TinyNode> node;
    std::unique_ptr<AcousticDistance> acoustic;
    MixEngine mix;
};

TEST_F(AcousticRankingTest, StyleZeroGivesThePlainDistances) {
    Song* seed = song(0, true);
    std::vector<MusicData*> seeds{seed, song(5, true)};
    prepare(0, 2);
    AcousticDistance* r = ranking("style=0 version=2");
    std::unique_ptr<SongDistance> several(r->createDistance(mix, &engine, seeds, nullptr));
    EXPECT_EQ(several->debug(), "MultiSongDistance");
    // The cast selects the overload for a single seed. Without a mix definition it gives the basic
    // distance, not a multi-seed distance holding one seed.
    std::unique_ptr<SongDistance> one(r->createDistance(mix, &engine, static_cast<MusicData*>(seed), nullptr));
    EXPECT_EQ(one->debug(), "BasicSongDistance");
}

TEST_F(AcousticRankingTest, TheFirstSeedsProfileDecidesTheForm) {
    // Both lists mix a bare and a profiled song and differ in which comes first.
    std::vector<MusicData*> firstBare{song(0, false), song(5, true)};
    std::vector<MusicData*> firstProfiled{song(0, true), song(5, false)};
    prepare(0, 2);
    AcousticDistance* r = ranking("style=30 version=2");
    std::unique_ptr<SongDistance> plain(r->createDistance(mix, &engine, firstBare, nullptr));
    EXPECT_EQ(plain->debug(), "MultiSongDistance");
    std::unique_ptr<SongDistance> profiled(r->createDistance(mix, &engine, firstProfiled, nullptr));
    // Has to be an ASSERT: the static_cast below is valid only if the name matches.
    ASSERT_EQ(profiled->debug(), "MultiSongDistanceWithProfile");
    auto* withProfile = static_cast<MultiSongDistanceWithProfile*>(profiled.get());
    // The weight comes from the style attribute, as "@style" was prepared as 0.
    EXPECT_EQ(withProfile->weight, 30);
    EXPECT_TRUE(withProfile->angle);
    EXPECT_EQ(withProfile->seeds.size(), 2u);
    EXPECT_FALSE(withProfile->fixedProfile);
    // The second seed has no profile of its own and borrows the first's.
    Song* candidate = song(0, false);
    EXPECT_LT((*profiled)(candidate), kDistanceCutOff);
}

TEST_F(AcousticRankingTest, VersionParameterOneSelectsTheSquaredTermOnBothPaths) {
    Song* seed = song(0, true);
    std::vector<MusicData*> seeds{seed};
    prepare(40, 1);
    AcousticDistance* r = ranking("");  // style 20, version from "@version"
    std::unique_ptr<SongDistance> several(r->createDistance(mix, &engine, seeds, nullptr));
    ASSERT_EQ(several->debug(), "MultiSongDistanceWithProfile");
    EXPECT_FALSE(static_cast<DistanceWithProfile*>(several.get())->angle);
    // An absent style attribute means 20, not the 40 held by "@style".
    EXPECT_EQ(static_cast<DistanceWithProfile*>(several.get())->weight, 20);
    std::unique_ptr<SongDistance> one(r->createDistance(mix, &engine, static_cast<MusicData*>(seed), nullptr));
    ASSERT_EQ(one->debug(), "DistanceWithProfile");
    EXPECT_FALSE(static_cast<DistanceWithProfile*>(one.get())->angle);

    // The default ranking follows "@style" too.
    std::unique_ptr<AcousticDistance> fallback(createDefaultDistance());
    std::unique_ptr<SongDistance> byDefault(fallback->createDistance(mix, &engine, seeds, nullptr));
    EXPECT_EQ(static_cast<DistanceWithProfile*>(byDefault.get())->weight, 40);
    // The same ranking object is asked again after "@style" drops from 40 to 0, which shows that
    // the style is read when a distance is created and not when the ranking is.
    prepare(0, 1);
    std::unique_ptr<SongDistance> flat(fallback->createDistance(mix, &engine, seeds, nullptr));
    EXPECT_EQ(flat->debug(), "MultiSongDistance");
}

TEST_F(AcousticRankingTest, AMixDefinitionAddsItsSeedsAndCorrections) {
    Song* seed = song(0, false);
    Song* stored = song(100, false);
    Song* liked = song(200, false);
    Song* disliked = song(300, false);
    Song* dropped = song(400, false);
    BySongs definition;
    definition.addSeed(stored);
    definition.addPositive(liked);
    definition.addNegative(disliked);
    definition.addExclusion(dropped);
    prepare(0, 2);
    AcousticDistance* r = ranking("style=0 version=2");
    std::unique_ptr<SongDistance> one(r->createDistance(mix, &engine, static_cast<MusicData*>(seed), &definition));
    ASSERT_EQ(one->debug(), "MultiSongDistance");
    auto* multi = static_cast<MultiSongDistance*>(one.get());
    // The request's own seed comes first, then the stored seeds, then the positives, which act as
    // further seeds. Any of these turns a single-seed request into a multi-seed distance.
    EXPECT_EQ(multi->seeds, (std::vector<const MusicData*>{seed, stored, liked}));
    EXPECT_EQ(multi->negatives, std::vector<const Song*>{disliked});
    EXPECT_EQ(multi->exclusions, std::vector<const Song*>{dropped});
    EXPECT_EQ((*one)(dropped), kRejectedDistance);
    // Base 301 is 1 away from the disliked song and 101 from the nearest seed, the liked one at
    // 200, so it is rejected.
    EXPECT_EQ((*one)(song(301, false)), kRejectedDistance);
    // Base 1 is 1 away from the seed and 299 from the disliked song, so the plain distance to the
    // seed stands.
    EXPECT_EQ((*one)(song(1, false)), distanceSquared(song(1, false), seed));
}

TEST_F(AcousticRankingTest, ProfileEngineGetsTheItemsProfileDistance) {
    AcousticDistance* r = ranking("style=20 version=2");
    ProfileMixEngine profileMix;
    std::unique_ptr<ProfileProviderDistance> distance(r->createDistance(profileMix, &engine, &album));
    EXPECT_DOUBLE_EQ((*distance)(&album), 0.0);
    std::vector<ProfileProvider*> several{&album};
    // A list of items yields no distance here, even with one entry, so callers must be ready for
    // null.
    EXPECT_EQ(r->createDistance(profileMix, &engine, several), nullptr);
}

}  // namespace
