// Recipe mixes through the mix engine whose only ranking is an attribute
// spice that supplies no distance: the mix is empty, while the same library
// with an acoustic ranking fills it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Song.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

TEST(AttributeMix, RankingsWithoutDistanceGiveAnEmptyMix) {
    installSpiceCatalogue();
    MixLibrary lib(200, 20, 2);
    struct Case {
        const char* recipe;
        bool empty;
    } cases[] = {
        {"<recipe><acoustic/><genre assoc=\"common\"/></recipe>", false},
        {"<recipe><angle/></recipe>", true},
        {"<recipe><genre core=\"on\"/></recipe>", true},
        {"<recipe><geo core=\"on\"/></recipe>", true},
        {"<recipe><social core=\"true\"/></recipe>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe);
        RecipeBook book;
        ASSERT_TRUE(book.load(std::string("<r><dj name=\"d\">") + c.recipe + "</dj></r>", false, false));
        Recipe* recipe = book.djs.front()->recipe;
        std::vector<MusicData*> seeds{lib.list[3]};
        MixEngine engine(10, 0);
        engine.candidates = lib.list;
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, 10, 0, true, 0, 0);
        if (c.empty)
            EXPECT_EQ(engine.collector.getCount(), 0);
        else
            EXPECT_EQ(engine.collector.getCount(), 10);
    }
}

}  // namespace
