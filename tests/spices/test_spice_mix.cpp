// Ranking and modifier spices through a recipe song mix over a generated
// library: what the spices drop or favour shows in the mixed songs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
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

class SpiceMix : public ::testing::Test {
protected:
    // The catalogue has to be installed before mixWith loads a recipe, since the recipe's elements
    // are looked up as spices.
    void SetUp() override { installSpiceCatalogue(); }

    // Loads the recipe into the fixture's book, mixes up to 20 songs from the library around one
    // seed and copies the collected pointers out before the engine goes. The songs are those of
    // lib, so the result is of use only while lib lives.
    std::vector<Song*> mixWith(const std::string& recipeInner, MixLibrary& lib, MusicData* seed) {
        book.load("<r><dj name=\"d\"><recipe name=\"R\">" + recipeInner + "</recipe></dj></r>", false, false);
        EXPECT_TRUE(book.errors.empty());
        Recipe* recipe = book.djs.front()->recipe;
        std::vector<MusicData*> seeds{seed};
        MixEngine engine(20, 0);
        engine.candidates = lib.list;
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, 20, 0, true, 0, 0);
        std::vector<Song*> got;
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        return got;
    }

    RecipeBook book;
};

TEST_F(SpiceMix, ATweakOfWeightZeroDropsEverySongBeyondTheSeed) {
    MixLibrary lib(300, 20, 2);
    Song* seed = lib.list[5];
    // Fixing the random sequence before the mix keeps the chosen songs the same from run to run.
    seedRandom(3);
    std::vector<Song*> got = mixWith("<acoustic style=\"0\"/><tweak index=\"bass\" weight=\"0\"/>", lib, seed);
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(std::set<Song*>(got.begin(), got.end()).size(), got.size());
    // Equality has to pass, because the seed itself may be among the mixed songs.
    for (Song* s : got) EXPECT_LE(s->values[11], seed->values[11]);
}

TEST_F(SpiceMix, AModifierMovesMatchingSongsForward) {
    MixLibrary lib(300, 20, 2);
    // Indexes 3, 13, up to 293 become 1990, which makes 30 songs, more than the mix can hold. The
    // seed at index 0 is of 2000 and so never counts as favoured.
    for (size_t i = 0; i < lib.list.size(); ++i) lib.list[i]->year = static_cast<int16_t>(i % 10 == 3 ? 1990 : 2000);
    Song* seed = lib.list[0];
    seedRandom(4);
    // The weight divides the distance of a matching song by a million, which puts the 1990 songs
    // ahead of the others whatever their acoustic distance.
    std::vector<Song*> got = mixWith(
        "<acoustic style=\"0\"/><modifiers><modifier weight=\"1000000\">year = 1990</modifier></modifiers>", lib, seed);
    ASSERT_EQ(got.size(), 20u);
    int favoured = 0;
    for (Song* s : got) favoured += s->year == 1990;
    // 30 songs of 1990 in the library; all but the kept seed's slot go to them.
    EXPECT_EQ(favoured, 19);
}

}  // namespace
