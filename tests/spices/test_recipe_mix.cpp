// A recipe song mix over a generated library: the default ranking scores,
// the collector keeps its size, artist window and kept seeds, and several
// seeds are pooled when the recipe aggregates them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/random.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

class RecipeMix : public ::testing::Test {
protected:
    void SetUp() override { installSpiceCatalogue(); }

    Recipe* loadRecipe(const std::string& element) {
        EXPECT_TRUE(book.load("<r><dj name=\"d\">" + element + "</dj></r>", false, false));
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    RecipeBook book;
};

TEST_F(RecipeMix, DefaultRankingMixKeepsSizeWindowAndSeeds) {
    Recipe* recipe = loadRecipe("<recipe/>");
    ASSERT_NE(recipe, nullptr);
    MixLibrary lib(300, 20, 2);
    for (size_t seedCount : {1u, 3u}) {
        seedRandom(static_cast<unsigned>(seedCount));
        std::vector<MusicData*> seeds;
        for (size_t i = 0; i < seedCount; ++i) seeds.push_back(lib.list[i * 40]);
        MixEngine engine(15, 0);
        engine.candidates = lib.list;
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, 15, 0, true, 3, 0);
        std::vector<Song*> got;
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        ASSERT_EQ(got.size(), 15u) << seedCount;
        EXPECT_EQ(std::set<Song*>(got.begin(), got.end()).size(), got.size());
        if (seedCount == 1) {
            EXPECT_EQ(got.front(), seeds.front());
            for (size_t i = 1; i < got.size(); ++i)
                for (size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) EXPECT_NE(got[i]->artist, got[j]->artist) << i;
        }
        EXPECT_EQ(engine.context->seeds, seeds);
        EXPECT_EQ(engine.context->collector, nullptr);  // set only while scoring
    }
}

}  // namespace
