// Expression recipe filters: a recipe mix keeps only songs that pass every
// filter's test and the mix's own filter; a condition of 0 leaves the mix
// alone, NaN counts as true, and profile mixes are not touched.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "foundation/random.h"
#include "mixing/DJ.h"
#include "mixing/ExpressionRecipeFilter.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixEngine.h"
#include "mixing/PreFilter.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// Hands ownership of the parsed tree to the caller. A parse failure is recorded with EXPECT,
// because ASSERT cannot be used in a function that returns a value, and the null pointer is still
// returned.
std::unique_ptr<Expression> parsed(const char* text) {
    std::unique_ptr<Expression> e(parseExpression(text, 0));
    EXPECT_NE(e, nullptr) << text;
    return e;
}

// Each test starts with an empty recipe, reached through the book, and hangs filters on it. The
// recipe stores plain pointers while the fixture owns the filter objects, so a filter has to stay
// in the vector as long as the recipe is used for mixing.
class RecipeFilters : public ::testing::Test {
protected:
    void SetUp() override {
        installSpiceCatalogue();
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the recipe without checking it again.
        ASSERT_TRUE(book.load("<r><dj name=\"d\"><recipe/></dj></r>", false, false));
        ASSERT_FALSE(book.djs.empty());
        recipe = book.djs.front()->recipe;
        ASSERT_NE(recipe, nullptr);
    }

    // Adds a filter to the recipe, kept alive by the fixture.
    ExpressionRecipeFilter* addFilter(const char* condition, const char* test, bool invert) {
        // A null condition text is passed on as a null expression, which means the filter applies
        // unconditionally.
        std::unique_ptr<Expression> c = condition ? parsed(condition) : nullptr;
        std::unique_ptr<Expression> t = parsed(test);
        // The two local expressions die at the end of this function; that works because the filter
        // copies them. Growth of the vector moves the smart pointers but not the filters, so the
        // addresses stored in the recipe remain valid.
        filters.push_back(std::make_unique<ExpressionRecipeFilter>(c.get(), t.get(), invert));
        recipe->recipeFilters.push_back(filters.back().get());
        return filters.back().get();
    }

    // Runs a mix of 15 songs over the whole library with the first song as seed. Reseeding the
    // generator on each call makes two calls within a test comparable, so a different result comes
    // from the filters. The returned songs belong to the library and outlive the local engine.
    std::vector<Song*> mix(GenreFilter* own) {
        seedRandom(3);
        std::vector<MusicData*> seeds{lib.list[0]};
        MixEngine engine(15, 0);
        engine.candidates = lib.list;
        engine.mix(nullptr, seeds, own, nullptr, recipe, 15, 0, false, 0, 0);
        std::vector<Song*> got;
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        return got;
    }

    RecipeBook book;
    Recipe* recipe = nullptr;
    std::vector<std::unique_ptr<ExpressionRecipeFilter>> filters;
    MixLibrary lib{300, 20, 2};
};

TEST_F(RecipeFilters, RecipeMixKeepsOnlySongsPassingEveryTestAndTheOwnFilter) {
    GenreFilter own;
    own.setGenres(std::vector<const Genre*>{lib.genres[0].get()});
    // Without recipe filters the mix takes long and large songs as well.
    std::vector<Song*> plain = mix(&own);
    ASSERT_EQ(plain.size(), 15u);
    // The unfiltered mix must contain at least one song of each kind that the filters will
    // exclude; otherwise the checks after filtering could pass without the filters doing anything.
    bool anyLong = false, anyLarge = false;
    for (Song* s : plain) {
        anyLong |= s->seconds > 150;
        anyLarge |= s->fileSize >= 1500000;
    }
    ASSERT_TRUE(anyLong && anyLarge);

    // Inverted, the test keeps songs up to and including 150 seconds and refuses one of 151.
    addFilter(nullptr, "seconds > 150", true);
    // Not inverted, the test keeps 1499999 bytes and refuses 1500000.
    addFilter("1", "bytes < 1500000", false);
    std::vector<Song*> got = mix(&own);
    // The mix still reaches its full size, so refused songs cost no places in the result.
    ASSERT_EQ(got.size(), 15u);
    for (Song* s : got) {
        EXPECT_LE(s->seconds, 150) << s->seconds;
        EXPECT_LT(s->fileSize, 1500000);
        EXPECT_EQ(s->genre, lib.genres[0].get());
    }
}

TEST_F(RecipeFilters, ConditionDecidesWhetherTheFilterApplies) {
    MixEngine engine;
    // The engine has to know the recipe before filters are applied by hand, a step that a full mix
    // would otherwise take care of.
    engine.use(nullptr, recipe);
    GenreFilter own;
    std::vector<MusicData*> seeds;
    std::vector<GenreFilter*> created;

    struct Case {
        const char* condition;
        bool applies;
    } cases[] = {{"0", false}, {"1 - 1", false}, {"2", true}, {"-1", true}};
    // Covers a literal zero, a zero that appears only after evaluation ("1 - 1"), and a negative
    // number, which counts as true.
    for (const Case& c : cases) {
        ExpressionRecipeFilter* f = addFilter(c.condition, "seconds > 150", false);
        // The filter is called directly, so those left on the recipe by earlier cases play no
        // part. A condition of 0 must return the very same filter object, while an applying one
        // returns a new filter and records it in the list.
        GenreFilter* result = f->applyFilters(&own, engine, nullptr, kMixTypeMix, seeds, created);
        EXPECT_EQ(result != &own, c.applies) << c.condition;
        EXPECT_EQ(created.size(), c.applies ? 1u : 0u) << c.condition;
        // The caller owns the filters recorded in the list and must delete them; clearing it
        // afterwards keeps the next count at 0 or 1.
        for (GenreFilter* g : created) delete g;
        created.clear();
    }

    // A condition and a test that evaluate to NaN both count as true.
    NumberExpression nan(std::nan(""));
    ExpressionRecipeFilter nanFilter(&nan, &nan, false);
    GenreFilter* result = nanFilter.applyFilters(&own, engine, nullptr, kMixTypeMix, seeds, created);
    // Fatal because the next lines call front, which is undefined on an empty vector.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(result, created.front());
    EXPECT_TRUE(result->checkSong(*lib.list[0]));
    delete created.front();
}

TEST_F(RecipeFilters, PreFiltersChainInFrontOfTheMixFilter) {
    MixEngine engine;
    engine.use(nullptr, recipe);
    GenreFilter own;
    own.setGenres(std::vector<const Genre*>{lib.genres[1].get()});
    ExpressionRecipeFilter* shortSongs = addFilter(nullptr, "seconds > 150", true);
    ExpressionRecipeFilter* smallSongs = addFilter(nullptr, "bytes < 1500000", false);
    std::vector<MusicData*> seeds;
    std::vector<GenreFilter*> created;
    GenreFilter* result = recipe->applyFilters(&own, engine, nullptr, kMixTypeMix, seeds, created);
    // Each recipe filter wraps the result of the one before it, so the last one added ends up
    // outermost: size test, then length test, then the mix's own filter.
    ASSERT_EQ(created.size(), 2u);
    auto* second = dynamic_cast<PreFilter*>(result);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, created[1]);
    // The link refers to the recipe filter's own expression instead of a copy, so the recipe
    // filter has to outlive the links made from it.
    EXPECT_EQ(second->test, smallSongs->test);
    auto* first = dynamic_cast<PreFilter*>(second->next);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->test, shortSongs->test);
    EXPECT_EQ(first->next, &own);

    for (Song* s : lib.list) {
        bool expected = s->seconds <= 150 && s->fileSize < 1500000 && s->genre == lib.genres[1].get();
        EXPECT_EQ(result->checkSong(*s), expected) << s->seconds << " " << s->fileSize;
    }
    // Every link is deleted once through the list. The mix's own filter lives on the stack and is
    // not in it.
    for (GenreFilter* g : created) delete g;

    // Without a mix filter only the test decides.
    PreFilter alone(engine, smallSongs->test, nullptr);
    for (Song* s : lib.list) EXPECT_EQ(alone.checkSong(*s), s->fileSize < 1500000);
}

TEST_F(RecipeFilters, FilterKeepsItsOwnCopiesAndLeavesProfileMixesAlone) {
    std::unique_ptr<Expression> condition = parsed("1");
    std::unique_ptr<Expression> test = parsed("seconds > 150");
    ExpressionRecipeFilter f(condition.get(), test.get(), false);
    EXPECT_NE(f.condition, condition.get());
    EXPECT_NE(f.test, test.get());
    // Destroying the originals before the first evaluation means that a filter holding on to them
    // would read freed memory below.
    condition.reset();
    test.reset();

    MixEngine engine;
    engine.use(nullptr, recipe);
    std::vector<MusicData*> seeds;
    std::vector<GenreFilter*> created;
    // With a null mix filter the chain ends at the new filter, so its test alone decides.
    GenreFilter* pre = f.applyFilters(nullptr, engine, nullptr, kMixTypeMix, seeds, created);
    ASSERT_NE(pre, nullptr);
    for (Song* s : lib.list) EXPECT_EQ(pre->checkSong(*s), s->seconds > 150);
    delete pre;

    ProfileMixEngine profileEngine;
    GenreFilter own;
    std::vector<ProfileProvider*> profileSeeds;
    // The list may still hold the pointer deleted above, so it is emptied before the check that
    // nothing is added.
    created.clear();
    // The condition is 1, so a song mix would get a new filter here; the overload for profile
    // mixes hands back its argument instead.
    EXPECT_EQ(f.applyFilters(&own, profileEngine, nullptr, kMixTypeMix, profileSeeds, created), &own);
    EXPECT_TRUE(created.empty());
}

}  // namespace
