// Constraints and variety in recipe mixes over a generated library: a
// share-limited constraint keeps its share in every prefix of the result
// list, an absolute one becomes a recipe filter, a switched-off one does
// nothing, and variety installs its random rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/TinyDOM.h"
#include "foundation/random.h"
#include "mixing/CollectorRules.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/Constraint.h"
#include "spices/ConstraintSpice.h"
#include "spices/SpiceCatalogue.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/mixing/MixLibrary.h"
#include "expr/ParseExpression.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// This must agree with the expression "1980 > year" in the constraints below. The year 1980 itself
// doesn't count as old in either.
bool isOld(const Song* song) { return song->year < 1980; }

class ConstraintMix : public ::testing::Test {
protected:
    // The catalogue is installed before a recipe is loaded, so that the book can turn elements
    // into spices. The years run from 1970 to 1989 and repeat every 20 songs, which makes half of
    // each run old. Index 0 gets 1970 and index 15 gets 1985, and the tests pick their seeds by
    // that.
    void SetUp() override {
        installSpiceCatalogue();
        for (size_t i = 0; i < lib.songs.size(); ++i) lib.songs[i]->year = static_cast<int16_t>(1970 + i % 20);
    }

    // The returned recipe is reached through the book, so the book must outlive its use. The load
    // is expected to succeed even when a spice inside the recipe is invalid; such faults show up
    // in book.errors.
    Recipe* loadRecipe(RecipeBook& book, const std::string& element) {
        EXPECT_TRUE(book.load("<r><dj name=\"d\">" + element + "</dj></r>", false, false));
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    std::vector<Song*> mixFrom(Recipe* recipe, Song* seed, int count) {
        // Every run starts from the same random state, so two mixes from the same seed song differ
        // only through their recipes.
        seedRandom(3);
        std::vector<MusicData*> seeds{seed};
        MixEngine engine(count, 0);
        // No library is passed to mix(), so the songs to choose from have to be set on the engine
        // first.
        engine.candidates = lib.list;
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, count, 0, true, 3, 0);
        std::vector<Song*> got;
        // The songs are copied out as pointers because the engine and its collector end with this
        // function, while the songs live on in the fixture.
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        return got;
    }

    MixLibrary lib{300, 20, 2};
};

// Positions after the first whose song breaks the share rule against the
// results before it.
int shareViolations(const std::vector<Song*>& got, double minimum, double maximum) {
    int violations = 0;
    int matches = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The share is taken over the i results before this one. The first position has none and
        // is never counted as a violation.
        double share = i == 0 ? 0.0 : static_cast<double>(matches) / static_cast<double>(i);
        // A matching song is wrong only if the share was already above the maximum, and another
        // song only if it was below the minimum. With a maximum of 0.25 and one match in four
        // results the share is exactly 0.25, so a fifth song may match, although the share then
        // becomes 0.4.
        if (i > 0 && (isOld(got[i]) ? share > maximum : share < minimum)) ++violations;
        // The song is counted after its own check, so that it is judged only by what came before
        // it.
        if (isOld(got[i])) ++matches;
    }
    return violations;
}

TEST_F(ConstraintMix, ShareLimitedConstraintHoldsInEveryPrefix) {
    // The limits are the shares expected after scaling: a max of 25 with a scale of 100 is 0.25,
    // and the expression (1+1)/10 gives 0.2 without a scale.
    struct Case {
        const char* attributes;
        double minimum;
        double maximum;
    } cases[] = {
        {"max=\"25\" scale=\"100\"", 0.0, 0.25},
        {"min=\"50\" scale=\"100\"", 0.5, 1.0},
        {"min=\"0\" max=\"(1+1)/10\"", 0.0, 0.2},
        // A maximum as an expression alone still leaves the minimum at 0.
        {"max=\"(1+1)/10\"", 0.0, 0.2},
    };
    RecipeBook plainBook;
    Recipe* plain = loadRecipe(plainBook, "<recipe/>");
    ASSERT_NE(plain, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The unconstrained mix breaks the rule, so the check below can fail.
        EXPECT_GT(shareViolations(mixFrom(plain, lib.list[0], 30), c.minimum, c.maximum), 0);

        RecipeBook book;
        Recipe* recipe = loadRecipe(book, std::string("<recipe><constraint cutoff=\"0\" ") + c.attributes +
                                              ">1980 > year</constraint></recipe>");
        ASSERT_NE(recipe, nullptr);
        EXPECT_TRUE(book.errors.empty());
        // Whether a song fits a share depends on the songs already taken, so the constraint has to
        // work in the collector and can't be a filter that looks at one song alone.
        EXPECT_EQ(recipe->collectorSpices.size(), 1u);
        EXPECT_TRUE(recipe->recipeFilters.empty());
        std::vector<Song*> got = mixFrom(recipe, lib.list[0], 30);
        ASSERT_EQ(got.size(), 30u);
        // The seed is an old song, yet it stays in front even under a maximum of 0.2, since an
        // empty list has no share to exceed.
        EXPECT_EQ(got.front(), lib.list[0]);
        EXPECT_EQ(shareViolations(got, c.minimum, c.maximum), 0);
    }
}

// A maximum of 0 forbids every match and a minimum of 1 demands one every time. Both can be
// decided from the song alone, without looking at the results so far, so a filter is enough.
TEST_F(ConstraintMix, AbsoluteConstraintBecomesARecipeFilter) {
    struct Case {
        const char* attributes;
        bool old;
    } cases[] = {{"max=\"0\"", false}, {"min=\"1\"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        RecipeBook book;
        Recipe* recipe =
            loadRecipe(book, std::string("<recipe><constraint ") + c.attributes + ">1980 > year</constraint></recipe>");
        ASSERT_NE(recipe, nullptr);
        EXPECT_TRUE(recipe->collectorSpices.empty());
        ASSERT_EQ(recipe->recipeFilters.size(), 1u);
        // The seed is taken from the side that the constraint allows, 1970 for old songs and 1985
        // for the others, because the check below covers every song in the result.
        Song* seed = c.old ? lib.list[0] : lib.list[15];
        std::vector<Song*> got = mixFrom(recipe, seed, 20);
        ASSERT_EQ(got.size(), 20u);
        for (Song* song : got) EXPECT_EQ(isOld(song), c.old) << song->year;
    }
}

TEST_F(ConstraintMix, ConditionOfZeroSwitchesTheConstraintOff) {
    RecipeBook book;
    Recipe* recipe = loadRecipe(book, "<recipe><constraint max=\"0\" cond=\"0\">1980 > year</constraint></recipe>");
    ASSERT_NE(recipe, nullptr);
    EXPECT_EQ(recipe->collectorSpices.size(), 1u);  // a condition keeps it a collector rule
    std::vector<Song*> got = mixFrom(recipe, lib.list[15], 20);
    // The seed is from 1985, so any old song in the result was chosen by the mix. One is enough to
    // show that the maximum of 0 wasn't applied.
    int old = 0;
    for (Song* song : got) old += isOld(song) ? 1 : 0;
    EXPECT_GT(old, 0);

    // The same constraint with a condition of 1 shows that the old songs above came from the
    // condition and not from a rule that never works.
    RecipeBook onBook;
    Recipe* on = loadRecipe(onBook, "<recipe><constraint max=\"0\" cond=\"1\">1980 > year</constraint></recipe>");
    ASSERT_NE(on, nullptr);
    for (Song* song : mixFrom(on, lib.list[15], 20)) EXPECT_FALSE(isOld(song));
}

TEST_F(ConstraintMix, InvalidConstraintsAreReported) {
    // The entity in the second element is decoded before the expression is parsed, so the message
    // shows a plain > sign.
    struct Case {
        const char* element;
        const wchar_t* error;
    } cases[] = {
        {"<constraint max=\"1\"></constraint>", L"Incomplete constraint."},
        {"<constraint max=\"1\">year &gt;</constraint>", L"Constraint is invalid: year >"},
        {"<constraint min=\"(\">year</constraint>", L"Constraint min is invalid: ("},
        {"<constraint cond=\"((\">year</constraint>", L"Constraint condition is invalid: (("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        RecipeBook book;
        loadRecipe(book, std::string("<recipe>") + c.element + "</recipe>");
        bool found = false;
        // The messages are searched for the text rather than compared whole, so a prefix or
        // further messages don't matter.
        for (const std::wstring& error : book.errors)
            if (error.find(c.error) != std::wstring::npos) found = true;
        EXPECT_TRUE(found);
    }
}

// A mixed popularity spice keeps between 40% and 60% of the results on the
// popular side, which its library-wide cut-off defines.
TEST(PopularityMix, MixedTypeKeepsTheShareOfPopularSongs) {
    // This test doesn't use the fixture above, so it installs the catalogue itself.
    installSpiceCatalogue();
    // The listener is declared before the engine that is given its address, so it is destroyed
    // after it.
    librarytest::RecordingListener listener;
    Engine library(&listener, false, false);
    seedRandom(5);
    std::vector<Song*> songs;
    for (int i = 0; i < 80; ++i) {
        const std::wstring n = std::to_wstring(i);
        Song* s = librarytest::addTagged(library, L"/p/" + n + L".fak",
                                         librarytest::tags(L"T" + n, L"A" + std::to_wstring(i % 10), L"B", L"Rock"));
        ASSERT_NE(s, nullptr);
        s->flags |= kSongHasData;
        for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 2001 - 1000);
        // The upper 16 bits hold the number that popular() reads back. Twenty of the 80 songs get
        // 200 and the rest 10, so a threshold of 0.25 separates exactly these two groups.
        s->songData = static_cast<uint32_t>(i < 20 ? 200 : 10) << 16;  // a quarter is popular
        songs.push_back(s);
    }
    auto popular = [](const Song* song) { return (song->songData >> 16) >= 200; };
    auto mixWith = [&](Recipe* recipe) {
        seedRandom(4);
        std::vector<MusicData*> seeds{songs[0]};
        MixEngine engine(24, 0);
        engine.candidates = songs;
        // Unlike mixFrom, this passes the library, because the popularity cut-off is worked out
        // over all of its songs and not just the candidates.
        engine.mix(&library, seeds, nullptr, nullptr, recipe, 24, 0, true, 0, 0);
        std::vector<Song*> got;
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        return got;
    };
    auto violations = [&](const std::vector<Song*>& got) {
        int count = 0;
        int matches = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            double share = i == 0 ? 0.0 : static_cast<double>(matches) / static_cast<double>(i);
            // This is the rule of shareViolations with fixed limits. The seed is popular, so the
            // share at position 1 is 1.0 and a second popular song there would be a violation.
            if (i > 0 && (popular(got[i]) ? share > 0.6 : share < 0.4)) ++count;
            if (popular(got[i])) ++matches;
        }
        return count;
    };
    RecipeBook plainBook;
    ASSERT_TRUE(plainBook.load("<r><dj name=\"d\"><recipe/></dj></r>", false, false));
    // The plain recipe has to break the rule; otherwise the zero expected at the end would prove
    // nothing about the spice.
    EXPECT_GT(violations(mixWith(plainBook.djs.front()->recipe)), 0);

    RecipeBook book;
    ASSERT_TRUE(book.load("<r><dj name=\"d\"><recipe><popularity type=\"mixed\" threshold=\"0.25\"/></recipe></dj></r>",
                          false, false));
    Recipe* recipe = book.djs.front()->recipe;
    ASSERT_EQ(recipe->collectorSpices.size(), 1u);
    std::vector<Song*> got = mixWith(recipe);
    // The mix may end with fewer than the 24 songs asked for. The lower bound keeps the check for
    // violations from passing on a nearly empty list.
    EXPECT_GE(got.size(), 20u);
    EXPECT_EQ(violations(got), 0);
}

// The constraint constructors take raw pointers, so the callers hand the parsed expression over
// with release().
std::unique_ptr<Expression> parse(const char* text) { return std::unique_ptr<Expression>(parseExpression(text, 0)); }

TEST(Constraint, CutoffEndsRefusalsAndKeepFollowsTheKind) {
    MixLibrary lib(10, 5, 1);
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    // Excludes every song (the constraint holds for all) until the cutoff.
    ExpressionConstraint absolute(parse("1").release(), 0, 0, 3, nullptr, nullptr, 1, nullptr);
    // A reset prepares the constraint for a new mix and starts its count of refusals again.
    absolute.reset(&ctx);
    SongCollector collector(10, 0);
    // With a cutoff of 3, four songs are still refused, and the fifth call is the first to let one
    // through.
    for (int i = 0; i < 4; ++i) {
        // keep starts as true, so finding it false shows that reject() cleared it: a song refused
        // by an absolute constraint isn't kept for a later try.
        bool keep = true;
        EXPECT_TRUE(absolute.reject(&collector, lib.list[i], &ctx, keep)) << i;
        EXPECT_FALSE(keep);
    }
    bool keep = true;
    EXPECT_FALSE(absolute.reject(&collector, lib.list[4], &ctx, keep));
    // After the reset the same song that just passed is refused again, so the cutoff applies to
    // one mix and not to the constraint's whole life.
    absolute.reset(&ctx);
    EXPECT_TRUE(absolute.reject(&collector, lib.list[4], &ctx, keep));

    // A share-limited constraint accepts anything into an empty collector
    // and lets a refused song come back later.
    ExpressionConstraint shared(parse("1").release(), 0, 0.5, 0, nullptr, nullptr, 1, nullptr);
    ConstraintRejector* rejector = createConstraintRejector(&ctx, &shared, false);
    collector.rejectors.push_back(rejector);
    keep = true;
    EXPECT_FALSE(rejector->reject(&collector, lib.list[5], keep));
    // The collector now holds one song and it matches, so the share is 1.0 and above the maximum
    // of 0.5. That is why the next matching song is refused.
    collector.addDirect(lib.list[5], 0.0);
    keep = true;
    EXPECT_TRUE(rejector->reject(&collector, lib.list[6], keep));
    // The refused song may fit once other songs have lowered the share, so keep must remain true.
    EXPECT_TRUE(keep);
}

TEST(Constraint, SharesFromExpressionsAndScale) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    ExpressionConstraint fromExpression(parse("year").release(), 0, 1, 50, parse("0.5").release(), nullptr, 1, nullptr);
    EXPECT_FALSE(fromExpression.isPreFilter());
    // The share expressions are evaluated in reset(), which replaces the stored limits. Reading
    // minimum or maximum before it would give the constructor's values.
    fromExpression.reset(&ctx);
    EXPECT_DOUBLE_EQ(fromExpression.minimum, 0.5);
    ExpressionConstraint scaled(parse("year").release(), 0, 1, 50, nullptr, parse("30").release(), 100, nullptr);
    scaled.reset(&ctx);
    // The value of the expression is divided by the scale: 30 / 100 gives 0.3.
    EXPECT_DOUBLE_EQ(scaled.maximum, 0.3);
    ExpressionConstraint off(parse("year").release(), 0, 1, 50, nullptr, parse("30").release(), 100,
                             parse("0").release());
    off.reset(&ctx);
    // A condition that evaluates to 0 is also settled in reset(), and it makes the constraint
    // inactive for that mix.
    EXPECT_FALSE(off.active);
    EXPECT_EQ(off.debug(), "[Cond: " + off.condition->dbg() + ", Constraint: " + off.constraint->dbg() + "]");
}

TEST(Variety, StoredValueIsClampedButAnExpressionIsNot) {
    // The probability is 1 - 1 / (variety + 1). A stored 12 is limited to 9 and gives 0.9, while
    // 6*2 is an expression, keeps its 12 and gives 12/13. Zero and negative values add no rule.
    struct Case {
        const char* text;
        double probability;  // 0 when no rule is added
    } cases[] = {{"12", 0.9}, {"1", 0.5}, {"0", 0.0}, {"6*2", 12.0 / 13.0}, {"2 - 5", 0.0}};
    RecipeBook book;
    Recipe recipe(L"r");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TinyNode node("variety");
        node.set("variety", c.text);
        VarietySpice spice;
        ASSERT_TRUE(spice.initialize(book, &recipe, &node));
        MixEngine engine(10, 0);
        // This call has to come before the spice is applied. The next test reads engine.context
        // right after it.
        engine.use(nullptr, nullptr);
        std::vector<MusicData*> seeds;
        SongCollector collector(10, 0);
        spice.applySpices(engine, nullptr, collector, kMixTypeMix, kMixLevelSingle, seeds);
        // The exact comparison is fine because 0.0 is a marker written in the table and not a
        // computed value.
        if (c.probability == 0.0) {
            EXPECT_TRUE(collector.rejectors.empty());
            continue;
        }
        ASSERT_EQ(collector.rejectors.size(), 1u);
        auto* rule = dynamic_cast<RandomRejector*>(collector.rejectors[0]);
        ASSERT_NE(rule, nullptr);
        EXPECT_DOUBLE_EQ(rule->probability, c.probability);

        // The same spice, which has just added its rule at the single level, must add none at the
        // pooled level.
        SongCollector pooled(10, 0);
        spice.applySpices(engine, nullptr, pooled, kMixTypeMix, kMixLevelPooled, seeds);
        EXPECT_TRUE(pooled.rejectors.empty());
    }
    // Each message becomes a failure of its own, so the test output shows its text and not just
    // that the list wasn't empty.
    for (const std::wstring& error : book.errors) ADD_FAILURE() << std::string(error.begin(), error.end());
}

// A variety expression's value is cut to a whole number the way the
// expression language does it: toward zero inside the 32-bit range, and the
// lowest 32-bit number for NaN and for anything beyond, which adds no rule.
TEST(Variety, ExpressionValuesBeyondTheIntegerRangeGiveNoRule) {
    struct Case {
        double value;
        int variety;
        bool rule;
    } cases[] = {
        {NAN, INT32_MIN, false},
        {INFINITY, INT32_MIN, false},
        {-INFINITY, INT32_MIN, false},
        {1e300, INT32_MIN, false},
        {-1e300, INT32_MIN, false},
        {2147483648.0, INT32_MIN, false},
        {2147483646.9, 2147483646, true},
        {-2.9, -2, false},
        {3.9, 3, true},
    };
    RecipeBook book;
    Recipe recipe(L"r");
    TinyNode node("variety");
    // A parameter makes the variety an expression that is evaluated each time the spice is
    // applied, so one spice can serve all the cases.
    node.set("variety", "param \"v\"");
    VarietySpice spice;
    ASSERT_TRUE(spice.initialize(book, &recipe, &node));
    ASSERT_NE(spice.varietyExpression, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MixEngine engine(10, 0);
        engine.use(nullptr, nullptr);
        // The number is set directly as an expression object, which allows NaN and the infinities
        // without having to write them as text for the parser.
        engine.context->setParam(L"v", new NumberExpression(c.value));
        std::vector<MusicData*> seeds;
        SongCollector collector(10, 0);
        // Success is reported even when no rule is added, so the result alone doesn't tell whether
        // variety is in effect.
        EXPECT_TRUE(spice.applySpices(engine, nullptr, collector, kMixTypeMix, kMixLevelSingle, seeds));
        // The cut value is stored in the spice and replaced on each run: -2.9 becomes -2 and not
        // -3, and 3.9 becomes 3.
        EXPECT_EQ(spice.variety, c.variety);
        ASSERT_EQ(collector.rejectors.size(), c.rule ? 1u : 0u);
        if (c.rule) {
            auto* rule = dynamic_cast<RandomRejector*>(collector.rejectors[0]);
            ASSERT_NE(rule, nullptr);
            // The 1.0 makes the whole calculation run in floating point. A variety of 3 gives 1 -
            // 1/4, which is 0.75, and the largest case comes very close to 1.
            EXPECT_DOUBLE_EQ(rule->probability, 1.0 - 1.0 / (c.variety + 1.0));
        }
    }
    EXPECT_TRUE(book.errors.empty());
}

}  // namespace
