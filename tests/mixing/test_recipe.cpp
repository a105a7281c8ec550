// A recipe driven through the steps of a mix: filters, setup parameters,
// input controls, collector spices, the ranking and its modifiers, merging.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "RecipeTestSpices.h"
#include "expr/Expression.h"
#include "foundation/TinyDOM.h"
#include "engine/SongCollector.h"
#include "mixing/DJ.h"
#include "mixing/InputControls.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/RecipeFilter.h"

using namespace Veltracore;

namespace {

class RecipeTest : public ::testing::Test {
protected:
    // The catalogue must be installed before a recipe is loaded, since it supplies the spices that
    // the elements turn into. The call log is shared between tests and would otherwise still hold
    // earlier entries.
    void SetUp() override {
        installTestCatalogue();
        collectorCalls().clear();
    }

    // Loads one DJ file holding the recipe element and keeps the DJ.
    Recipe* loadRecipe(const std::string& recipeElement) {
        // The first flag is false because the argument is XML text and not a path, the second
        // because the text is a DJ file. Each load replaces the DJs in the book, so use a returned
        // recipe only until the next call.
        EXPECT_TRUE(book.load("<r><dj name=\"d\">" + recipeElement + "</dj></r>", false, false));
        // A failed EXPECT does not stop the function, so an empty list has to be caught before
        // front is called.
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    double param(MixEngine& mix, const std::wstring& name) {
        auto it = mix.context->params.find(name);
        // NAN marks a missing parameter, which keeps it apart from one that is set to 0.
        if (it == mix.context->params.end()) return NAN;
        return it->second->as_double(mix.context.get());
    }

    RecipeBook book;
};

TEST(IsConstant, DigitsAndPointsOnly) {
    struct Case {
        const char* text;
        bool integersOnly;
        bool constant;
    } cases[] = {
        {"30", true, true},  {"0.5", false, true}, {"0.5", true, false},   {"-3", false, false},
        {"", false, false},  {".", false, false},  {"1.2.3", false, true}, {"1e3", false, false},
        {" 3", true, false}, {"+3", true, false},  {"007", true, true},    {"..5", false, true},
    };
    // At least one digit is required, so the empty text and a lone point fail. Points are not
    // counted, so 1.2.3 and ..5 pass unless integersOnly is set. Signs, exponents and blanks fail
    // in both modes.
    for (const Case& c : cases) EXPECT_EQ(isConstant(c.text, c.integersOnly), c.constant) << c.text;
}

TEST_F(RecipeTest, ModifiersWrapTheRankingInListOrder) {
    Recipe* recipe =
        loadRecipe("<recipe><modifier type=\"A\"/><acoustic type=\"R\"/><lyrics/><modifier type=\"B\"/></recipe>");
    ASSERT_NE(recipe, nullptr);
    // The lyrics element takes no part in the ranking, yet it is listed with the other three.
    EXPECT_EQ(recipe->spices.size(), 4u);
    MixEngine mix;
    std::vector<MusicData*> seeds;
    // The cast selects the overload for a single seed; the next line goes through the one for a
    // list. Either way the caller owns the distance it gets.
    std::unique_ptr<SongDistance> one(recipe->createDistance(mix, nullptr, static_cast<MusicData*>(nullptr), nullptr));
    std::unique_ptr<SongDistance> several(recipe->createDistance(mix, nullptr, seeds, nullptr));
    // The first modifier in the file is the innermost. The position of the ranking between the two
    // makes no difference.
    EXPECT_EQ(one->debug(), "B(A(R))");
    EXPECT_EQ(several->debug(), "B(A(R))");
}

TEST_F(RecipeTest, WithoutARankingTheDefaultOneIsOwnedAndUsed) {
    Recipe* recipe = loadRecipe("<recipe><modifier type=\"M\"/></recipe>");
    ASSERT_NE(recipe->defaultDistance, nullptr);
    // coreDistance is the pointer that gets used and defaultDistance tells that the recipe made
    // the ranking itself; with a ranking from the file defaultDistance stays null.
    EXPECT_EQ(recipe->coreDistance, recipe->defaultDistance);
    MixEngine mix;
    std::unique_ptr<SongDistance> distance(
        recipe->createDistance(mix, nullptr, static_cast<MusicData*>(nullptr), nullptr));
    EXPECT_EQ(distance->debug(), "M(default)");
}

TEST_F(RecipeTest, SecondRankingKeepsTheFirstAndStaysInTheSpiceList) {
    Recipe* recipe = loadRecipe("<recipe name=\"R\"><acoustic type=\"first\"/><related type=\"second\"/></recipe>");
    // The second ranking is not thrown away: it remains in spices but never becomes the core
    // distance.
    EXPECT_EQ(dynamic_cast<TestRanking*>(recipe->coreDistance)->label, "first");
    EXPECT_EQ(recipe->spices.size(), 2u);
    EXPECT_EQ(recipe->defaultDistance, nullptr);
}

TEST_F(RecipeTest, AggregationNeedsTheFlagAndARankingThatAllowsIt) {
    struct Case {
        const char* element;
        bool aggregate;
    } cases[] = {
        {"<recipe aggregate=\"on\"/>", true},
        {"<recipe aggregate=\"true\"><acoustic type=\"pooled\"/></recipe>", true},
        {"<recipe aggregate=\"on\"><acoustic type=\"solo\"/></recipe>", false},
        {"<recipe><acoustic type=\"pooled\"/></recipe>", false},
    };
    // The first case has no ranking element, so the default ranking must allow aggregation as
    // well. The solo case has the flag and is still refused by its ranking.
    for (const Case& c : cases) EXPECT_EQ(loadRecipe(c.element)->aggregateMultiMixes(), c.aggregate) << c.element;
}

// A collector for the collector spices; the test spices add no rules.
SongCollector& unusedCollector() {
    static SongCollector collector(10, 0);
    return collector;
}

TEST_F(RecipeTest, EveryCollectorSpiceRunsAndTheAnswerIsTheirAnd) {
    Recipe* recipe = loadRecipe(
        "<recipe><constraint type=\"one\"/><constraint type=\"fail\"/><constraint type=\"three\"/></recipe>");
    MixEngine mix;
    std::vector<MusicData*> seeds;
    // The failing spice stands in the middle on purpose: if the loop stopped at the first false,
    // three would be missing from the log.
    EXPECT_FALSE(recipe->applySpices(mix, nullptr, unusedCollector(), kMixTypeMix, kMixLevelSingle, seeds));
    EXPECT_EQ(collectorCalls(), (std::vector<std::string>{"one", "fail", "three"}));

    // The log only grows, so it is emptied before the second recipe is counted.
    collectorCalls().clear();
    Recipe* passing = loadRecipe("<recipe><constraint type=\"a\"/><constraint type=\"b\"/></recipe>");
    EXPECT_TRUE(passing->applySpices(mix, nullptr, unusedCollector(), kMixTypeMix, kMixLevelSingle, seeds));
    EXPECT_EQ(collectorCalls().size(), 2u);
}

TEST_F(RecipeTest, LegacyVarietyReachesTheCollectorOnlyWhenNotZero) {
    // The lambda below captures nothing, so the record it writes to must be static. Being static
    // it also survives a repeated run of the test and has to be cleared.
    static std::vector<int> varieties;
    varieties.clear();
    addCollectorVariety = [](SongCollector&, int variety) { varieties.push_back(variety); };
    Recipe* recipe = loadRecipe("<recipe/>");
    MixEngine mix;
    std::vector<MusicData*> seeds;
    recipe->applySpices(mix, nullptr, unusedCollector(), kMixTypeMix, kMixLevelSingle, seeds);
    EXPECT_TRUE(varieties.empty());
    // The first argument is the style, the second the variety. Only the variety of 3 is expected
    // at the hook.
    recipe->setLegacy(10, 3);
    recipe->applySpices(mix, nullptr, unusedCollector(), kMixTypeMix, kMixLevelSingle, seeds);
    EXPECT_EQ(varieties, std::vector<int>{3});
    // The hook is global; left in place it would also be called by later tests.
    addCollectorVariety = nullptr;
}

TEST_F(RecipeTest, SetupStoresTheRecipeParametersInTheMixContext) {
    Recipe* recipe = loadRecipe("<recipe/>");
    recipe->setLegacy(45, 6);
    std::vector<MusicData*> seeds;
    MixEngine without;
    EXPECT_TRUE(recipe->applySetupSpices(without, nullptr, kMixTypeMix, seeds));
    // Only use creates a context. Setup without one still succeeds and simply stores nothing.
    EXPECT_EQ(without.context, nullptr);

    MixEngine mix;
    mix.use(book.djs.front(), recipe);
    EXPECT_EQ(mix.dj, book.djs.front());
    EXPECT_TRUE(recipe->applySetupSpices(mix, nullptr, kMixTypeMix, seeds));
    EXPECT_EQ(param(mix, L"@style"), 45.0);
    EXPECT_EQ(param(mix, L"@variety"), 6.0);
    EXPECT_EQ(param(mix, L"@version"), 2.0);

    ProfileMixEngine profileMix;
    // A profile mix can run without a DJ, as the parameters come from the recipe alone.
    profileMix.use(nullptr, recipe);
    std::vector<ProfileProvider*> providers;
    EXPECT_TRUE(recipe->applySetupSpices(profileMix, nullptr, kMixTypeRemix, providers));
    auto it = profileMix.context->params.find(L"@style");
    ASSERT_NE(it, profileMix.context->params.end());
    EXPECT_EQ(it->second->as_double(profileMix.context.get()), 45.0);
}

TEST_F(RecipeTest, TheMixContextReadsTheInputControlsAsParameters) {
    Recipe* recipe = loadRecipe(
        "<recipe><input param=\"loud\" type=\"checkbox\" value=\"on\"/>"
        "<input param=\"quiet\" type=\"checkbox\" value=\"off\"/>"
        "<input param=\"level\" type=\"slider\" min=\"0\" max=\"1\" value=\"2.5\"/></recipe>");
    MixEngine mix;
    mix.use(nullptr, recipe);
    EXPECT_EQ(param(mix, L"loud"), 1.0);
    EXPECT_EQ(param(mix, L"quiet"), 0.0);
    // Values are kept as given, outside the slider's range too.
    EXPECT_EQ(param(mix, L"level"), 2.5);
    // Binding the recipe publishes just the controls. The names starting with @ appear only after
    // applySetupSpices has run.
    EXPECT_TRUE(std::isnan(param(mix, L"@style")));

    std::vector<MusicData*> seeds(2, nullptr);
    mix.setSeed(seeds);
    EXPECT_EQ(mix.context->seeds.size(), 2u);
    // A new seed replaces the list instead of joining it, so the size goes from 2 to 1. A null
    // seed still counts as one entry.
    mix.setSeed(static_cast<MusicData*>(nullptr));
    EXPECT_EQ(mix.context->seeds.size(), 1u);
}

// A recipe filter that either passes the filter on or puts its own in front.
class MarkingFilter : public Spice, public RecipeFilter {
public:
    explicit MarkingFilter(GenreFilter* own) : own(own) {}
    GenreFilter* applyFilters(GenreFilter* filter, MixEngine&, Engine*, MixType, std::vector<MusicData*>&,
                              std::vector<GenreFilter*>& created) override {
        // Kept so that the test can see which filter the previous link in the chain handed over.
        received = filter;
        if (own == nullptr) return filter;
        // A newly made filter is reported in created as well as returned; a filter that is only
        // passed on is not.
        created.push_back(own);
        return own;
    }
    GenreFilter* applyFilters(GenreFilter* filter, ProfileMixEngine&, Engine*, MixType, std::vector<ProfileProvider*>&,
                              std::vector<GenreFilter*>&) override {
        return filter;
    }
    GenreFilter* own;
    GenreFilter* received = nullptr;
};

TEST_F(RecipeTest, FiltersArePassedThroughEveryRecipeFilterInOrder) {
    // Stand-in filter objects: the recipe only passes their addresses on.
    alignas(std::max_align_t) static unsigned char a[16], b[16], start[16];
    auto* filterA = reinterpret_cast<GenreFilter*>(a);
    auto* filterB = reinterpret_cast<GenreFilter*>(b);
    auto* mixFilter = reinterpret_cast<GenreFilter*>(start);
    Recipe recipe(L"R");
    auto* first = new MarkingFilter(filterA);
    auto* skipping = new MarkingFilter(nullptr);
    auto* second = new MarkingFilter(filterB);
    for (MarkingFilter* f : {first, skipping, second}) {
        // This recipe is put together by hand, so each filter has to be entered both as a spice
        // and in its role list.
        recipe.spices.push_back(f);
        recipe.recipeFilters.push_back(f);
    }
    MixEngine mix;
    std::vector<MusicData*> seeds;
    std::vector<GenreFilter*> created;
    // The chain runs start to filterA, unchanged through the skipping filter, then to filterB,
    // which is the result. created therefore holds filterA and filterB but not the filter of the
    // mix.
    EXPECT_EQ(recipe.applyFilters(mixFilter, mix, nullptr, kMixTypeMix, seeds, created), filterB);
    EXPECT_EQ(first->received, mixFilter);
    EXPECT_EQ(skipping->received, filterA);
    EXPECT_EQ(second->received, filterA);
    EXPECT_EQ(created, (std::vector<GenreFilter*>{filterA, filterB}));
}

TEST_F(RecipeTest, ImportRecipeMergesRolesOrReportsConflicts) {
    ASSERT_TRUE(
        book.load("<r><recipe name=\"base\" aggregate=\"on\"><input param=\"x\" type=\"checkbox\"/>"
                  "<modifier type=\"A\"/><constraint type=\"c1\"/></recipe>"
                  "<recipe name=\"extra\"><input param=\"y\" type=\"checkbox\"/><modifier type=\"B\"/>"
                  "<constraint type=\"c2\"/></recipe>"
                  "<recipe name=\"clash\"><input param=\"x\" type=\"slider\"/></recipe></r>",
                  false, true));
    Recipe* base = book.getRecipe(L"base");
    Recipe* extra = book.getRecipe(L"extra");
    Recipe* clash = book.getRecipe(L"clash");

    // Every recipe read from a file has a ranking (the default one at least).
    book.errors.clear();
    EXPECT_FALSE(base->importRecipe(book, extra));
    EXPECT_EQ(book.errors, std::vector<std::wstring>{L"[base] Incompatible with recipe: extra"});

    // A recipe built in code has no ranking at all, not even the default one, so it can take over
    // the ranking of another.
    Recipe bare(L"bare");
    auto* control = new CheckboxControl(L"x", L"", true);
    bare.controls.push_back(control);
    book.errors.clear();
    // The names alone decide: a checkbox and a slider both called x clash. The refusal comes
    // before anything is taken over, so the core distance is still null.
    EXPECT_FALSE(bare.importRecipe(book, clash));
    EXPECT_EQ(book.errors, std::vector<std::wstring>{L"[bare] Inputs have conflicting names: x"});
    EXPECT_EQ(bare.coreDistance, nullptr);

    // Set here so that the import has something to change: extra does not ask for aggregation, and
    // the flag is off afterwards.
    bare.aggregate = true;
    book.errors.clear();
    ASSERT_TRUE(bare.importRecipe(book, extra));
    EXPECT_TRUE(book.errors.empty());
    // The merged lists hold the very pointers of extra, while bare.spices stays empty. The book
    // keeps extra, so it has to outlive any use of bare.
    EXPECT_EQ(bare.coreDistance, extra->coreDistance);
    EXPECT_EQ(bare.modifiers, extra->modifiers);
    EXPECT_EQ(bare.collectorSpices, extra->collectorSpices);
    EXPECT_FALSE(bare.aggregate);
    EXPECT_TRUE(bare.spices.empty());
    MixEngine mix;
    std::unique_ptr<SongDistance> distance(
        bare.createDistance(mix, nullptr, static_cast<MusicData*>(nullptr), nullptr));
    EXPECT_EQ(distance->debug(), "B(default)");
}

TEST_F(RecipeTest, ProfileModifierDefaultsReturnTheirInnerDistance) {
    TestModifier testModifier;
    // Calling through the base class reaches the profile overloads even where a derived
    // modifyDistance would hide them.
    DistanceModifier& modifier = testModifier;
    ProfileMixEngine mix;
    std::vector<ProfileProvider*> seeds;
    // Only the address is compared and nothing is read through it, so any object can stand in.
    auto* inner = reinterpret_cast<ProfileProviderDistance*>(&seeds);
    EXPECT_EQ(modifier.modifyDistance(mix, nullptr, static_cast<ProfileProvider*>(nullptr), inner), inner);
    EXPECT_EQ(modifier.modifyDistance(mix, nullptr, seeds, inner), inner);
}

TEST_F(RecipeTest, DJCopyValuesMovesTheRecipe) {
    ASSERT_TRUE(
        book.load("<r><dj name=\"src\" style=\"99\" shuffle=\"smooth\" variety=\"4\" requires=\"7\" "
                  "id=\"01234567-89ab-cdef-0123-456789abcdef\"><recipe name=\"moved\"/></dj></r>",
                  false, false));
    // The test takes the DJ over from the book, and the list is emptied so that the book no longer
    // holds a pointer to it.
    std::unique_ptr<DJ> source(book.djs.front());
    book.djs.clear();
    source->definition = "<text/>";
    Recipe* recipe = source->recipe;

    DJ target;
    // The target starts with a recipe of its own, which the copy has to replace.
    target.recipe = new Recipe(L"old");
    target.copyValues(source.get());
    EXPECT_EQ(target.recipe, recipe);
    // The recipe changes owner instead of being shared, so destroying the source below leaves it
    // alive in the target.
    EXPECT_EQ(source->recipe, nullptr);
    EXPECT_EQ(target.name, L"src");
    EXPECT_EQ(target.style, 99);
    EXPECT_EQ(target.shuffleMode, 2);
    EXPECT_EQ(target.variety, 4);
    EXPECT_EQ(target.definition, "<text/>");
    // The required version and the identifier are not copied, although the source has both.
    EXPECT_EQ(target.requiredVersion, 0);
    EXPECT_FALSE(target.hasAUID());
    source.reset();
    EXPECT_EQ(target.recipe->name, L"moved");
    // Copying onto itself must not clear the recipe that it has just moved.
    target.copyValues(&target);
    ASSERT_NE(target.recipe, nullptr);
    EXPECT_EQ(target.recipe->name, L"moved");

    // Exactly 16 bytes are taken, here the characters of the text and not hex digits. Passing null
    // later removes the identifier and zeroes the bytes.
    target.setAUID(reinterpret_cast<const unsigned char*>("0123456789abcdef"));
    EXPECT_TRUE(target.hasAUID());
    target.setAUID(nullptr);
    EXPECT_FALSE(target.hasAUID());
    EXPECT_EQ(target.auid[0], 0);
}

}  // namespace
