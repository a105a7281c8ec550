// Artist mixes driven by a recipe: the default ranking orders the artists by
// their style profiles, several seeds are pooled when the recipe aggregates
// them, and the recipe's collector rules and mix parameters reach the mix.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Profile.h"
#include "expr/Expression.h"
#include "foundation/random.h"
#include "mixing/DJ.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"

namespace {

using namespace Veltracore;

// Twelve artists in one library whose profiles lie on a line, ten apart;
// the artist at index i is the i-th on the line.
class ProfileRecipeMix : public ::testing::Test {
protected:
    void SetUp() override {
        installSpiceCatalogue();
        double values[kStyleDimensions] = {};
        for (int i = 0; i < 12; ++i) {
            artists.push_back(std::make_unique<Artist>());
            artists.back()->id = i + 1;
            artists.back()->setName((L"A" + std::to_wstring(i)).c_str());
            values[3] = i * 10.0;
            artists.back()->profile = new Profile(values, 3);
            library.artists.push_back(artists.back().get());
        }
    }
    void TearDown() override { library.artists.clear(); }

    Recipe* loadRecipe(const std::string& element) {
        EXPECT_TRUE(book.load("<r><dj name=\"d\">" + element + "</dj></r>", false, false));
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    std::vector<int> indexes(const std::vector<ProfileProvider*>& items) const {
        std::vector<int> out;
        for (ProfileProvider* p : items) out.push_back(static_cast<Artist*>(p)->id - 1);
        return out;
    }

    std::vector<ProfileProvider*> seedsAt(std::initializer_list<int> at) {
        std::vector<ProfileProvider*> seeds;
        for (int i : at) seeds.push_back(artists[i].get());
        return seeds;
    }

    RecipeBook book;
    Engine library{nullptr, false, false};
    std::vector<std::unique_ptr<Artist>> artists;
};

TEST_F(ProfileRecipeMix, OneSeedRanksNearestFirstWithTheRecipeParameters) {
    Recipe* recipe = loadRecipe("<recipe/>");
    ASSERT_NE(recipe, nullptr);
    ProfileMixEngine engine;
    engine.add(&library);
    engine.addSource(1);
    std::vector<ProfileProvider*> seeds = seedsAt({0});
    engine.mix(&library, seeds, nullptr, nullptr, recipe, 4, true);
    EXPECT_EQ(indexes(engine.collector.results), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_NE(engine.context, nullptr);
    EXPECT_EQ(engine.context->params.count(L"@version"), 1u);  // the setup step ran
    std::vector<std::wstring> rules;
    for (ProfileRejector* r : engine.collector.rejectors) rules.push_back(r->getDescription());
    EXPECT_EQ(rules, (std::vector<std::wstring>{L"DuplicateArtistProfileRejector"}));
}

TEST_F(ProfileRecipeMix, SeveralSeedsArePooledOnlyWhenTheRecipeAggregates) {
    Recipe* pooled = loadRecipe("<recipe aggregate=\"on\"/>");
    ASSERT_NE(pooled, nullptr);
    struct Case {
        std::vector<int> seeds;
        int size;
        std::set<int> allowed;  // the union of the seeds' nearest
    } cases[] = {
        {{2, 9}, 3, {1, 2, 3, 8, 9, 10}}, {{4, 5}, 5, {2, 3, 4, 5, 6, 7}},  // neighbours share their nearest
    };
    for (const Case& c : cases) {
        std::set<bool> sides;
        for (unsigned run = 1; run <= 8; ++run) {
            seedRandom(run);
            ProfileMixEngine engine;
            engine.add(&library);
            engine.addSource(1);
            std::vector<ProfileProvider*> seeds;
            for (int i : c.seeds) seeds.push_back(artists[i].get());
            engine.mix(&library, seeds, nullptr, nullptr, pooled, c.size, false);
            std::vector<int> got = indexes(engine.collector.results);
            ASSERT_EQ(got.size(), static_cast<size_t>(c.size)) << run;
            EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), got.size()) << run;
            for (int i : got) {
                EXPECT_EQ(c.allowed.count(i), 1u) << run << " " << i;
                sides.insert(i >= 6);
            }
        }
        EXPECT_EQ(sides.size(), 2u);  // both seeds' sub-mixes reach the result
    }

    // Without aggregation the default ranking has no distance for several
    // artists at once, and the mix stays empty.
    RecipeBook single;
    ASSERT_TRUE(single.load("<r><dj name=\"d\"><recipe/></dj></r>", false, false));
    ProfileMixEngine engine;
    engine.add(&library);
    engine.addSource(1);
    std::vector<ProfileProvider*> seeds = seedsAt({2, 9});
    engine.mix(&library, seeds, nullptr, nullptr, single.djs.front()->recipe, 6, false);
    EXPECT_TRUE(engine.collector.results.empty());
}

TEST_F(ProfileRecipeMix, LegacyVarietyAddsTheRandomRuleFirst) {
    Recipe* recipe = loadRecipe("<recipe/>");
    ASSERT_NE(recipe, nullptr);
    recipe->setLegacy(0, 1);
    int plainOrder = 0;
    for (unsigned run = 1; run <= 20; ++run) {
        seedRandom(run);
        ProfileMixEngine engine;
        engine.add(&library);
        engine.addSource(1);
        std::vector<ProfileProvider*> seeds = seedsAt({0});
        engine.mix(&library, seeds, nullptr, nullptr, recipe, 4, true);
        std::vector<std::wstring> rules;
        for (ProfileRejector* r : engine.collector.rejectors) rules.push_back(r->getDescription());
        EXPECT_EQ(rules, (std::vector<std::wstring>{L"RandomProfileRejector", L"DuplicateArtistProfileRejector"}));
        std::vector<int> got = indexes(engine.collector.results);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), 0);  // the kept seed passes the random rule
        EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), got.size());
        if (got == std::vector<int>{0, 1, 2, 3}) ++plainOrder;
    }
    // Half of the other artists are refused: the nearest three rarely all pass.
    EXPECT_LT(plainOrder, 10);
}

// A ranking without a distance for artists stays without one under every
// modifier, even where the seed gives an attribute spice all it needs.
TEST_F(ProfileRecipeMix, SpicesAroundARankingWithoutDistanceLeaveTheMixEmpty) {
    artists[0]->coreGenres = 0x2;
    artists[0]->artistData = static_cast<int32_t>(80u << 24);  // active from 1980
    const char* const wrappers[] = {
        "<jitter>%</jitter>",
        "%<tweak index=\"bass\"/>",
        "%<genre assoc=\"common\"/>",
        "%<genre/>",
        "%<geo/>",
        "%<era/>",
        "%<popularity type=\"mainstream\"/>",
        "%<social/>",
    };
    const std::pair<std::string, size_t> rankings[] = {{"<acoustic/>", 4}, {"<angle/>", 0}};
    for (const char* wrapper : wrappers) {
        for (const auto& [ranking, expected] : rankings) {
            std::string inner = wrapper;
            inner.replace(inner.find('%'), 1, ranking);
            SCOPED_TRACE(inner);
            RecipeBook recipes;
            ASSERT_TRUE(recipes.load("<r><dj name=\"d\"><recipe>" + inner + "</recipe></dj></r>", false, false));
            EXPECT_TRUE(recipes.errors.empty());
            ProfileMixEngine engine;
            engine.add(&library);
            engine.addSource(1);
            std::vector<ProfileProvider*> seeds = seedsAt({0});
            engine.mix(&library, seeds, nullptr, nullptr, recipes.djs.front()->recipe, 4, true);
            EXPECT_EQ(engine.collector.results.size(), expected);
        }
    }
}

}  // namespace
