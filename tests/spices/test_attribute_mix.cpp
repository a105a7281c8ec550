// Recipe mixes through the mix engine whose ranking supplies no distance,
// alone or under modifier and attribute spices: the mix is empty, while the
// same library with an acoustic ranking fills it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// A modifier never builds its wrapper around a missing distance: one that
// scored every song by a missing distance as 0 would fill the mix with the
// library in its own order. The seed carries what each attribute spice needs
// to build its rule (core genres, a year, an artist with a period), but no
// lyrics, so "lyricstyle" gives no distance; "angle" never gives one.
TEST(AttributeMix, SpicesAroundARankingWithoutDistanceLeaveTheMixEmpty) {
    installSpiceCatalogue();
    MixLibrary lib(200, 20, 2);
    Song* seed = lib.list[3];
    seed->coreGenres = 0x2;
    seed->year = 1990;
    seed->artist->artistData = static_cast<int32_t>(80u << 24);  // active from 1980
    const std::pair<const char*, const char*> wrappers[] = {
        {"jitter", "<jitter>%</jitter>"},
        {"modifiers", "%<modifiers><modifier weight=\"2\">year = 1990</modifier></modifiers>"},
        {"nested modifiers", "<modifiers>%<modifier weight=\"2\"/></modifiers>"},
        {"tweak", "%<tweak index=\"bass\"/>"},
        {"genre common", "%<genre assoc=\"common\"/>"},
        {"genre narrow", "%<genre/>"},
        {"geo", "%<geo/>"},
        {"era contemporaries", "%<era/>"},
        {"era bend", "%<era type=\"bend\"/>"},
        {"popularity mainstream", "%<popularity type=\"mainstream\"/>"},
        {"popularity offbeat", "%<popularity type=\"offbeat\"/>"},
        {"social", "%<social/>"},
    };
    const std::pair<std::string, int> rankings[] = {{"<acoustic/>", 10}, {"<lyricstyle/>", 0}, {"<angle/>", 0}};
    for (const auto& [name, wrapper] : wrappers) {
        for (const auto& [ranking, expected] : rankings) {
            std::string inner = wrapper;
            inner.replace(inner.find('%'), 1, ranking);
            SCOPED_TRACE(std::string(name) + ": " + inner);
            RecipeBook book;
            ASSERT_TRUE(book.load("<r><dj name=\"d\"><recipe>" + inner + "</recipe></dj></r>", false, false));
            EXPECT_TRUE(book.errors.empty());
            std::vector<MusicData*> seeds{seed};
            MixEngine engine(10, 0);
            engine.candidates = lib.list;
            engine.mix(nullptr, seeds, nullptr, nullptr, book.djs.front()->recipe, 10, 0, true, 0, 0);
            EXPECT_EQ(engine.collector.getCount(), expected);
        }
    }
}

}  // namespace
