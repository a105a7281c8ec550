// The modifier spice: weight entries, its two roles and how it nests.
#include <gtest/gtest.h>

#include <memory>

#include "expr/ParseExpression.h"
#include "spices/AcousticDistance.h"
#include "spices/SimpleRankings.h"
#include "spices/WeightedSpice.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

class WeightedTest : public RankingFixture {
protected:
    // Gives an expression's own printed form, so that expected debug texts follow the printer and
    // not the spelling in the recipe; "?" when the text does not parse.
    static std::string dbgOf(const char* text) {
        std::unique_ptr<Expression> parsed(parseExpression(text, 0));
        return parsed ? parsed->dbg() : "?";
    }
};

// A modifier divides the base distance by its weight, so weights above 1 bring a song nearer and
// weights below 1 push it away: 10 / 2 = 5, but 10 / 0.5 = 20.
TEST_F(WeightedTest, WeightsDivideTheDistanceOfMatchingSongs) {
    struct Case {
        const char* entries;
        double matching;  // distance of a 1990 song; others score 10
        double other;
    } cases[] = {
        {"<modifier weight=\"2\">year = 1990</modifier>", 5.0, 10.0},
        // Not a whole number: an expression whose value 0.5 doubles.
        {"<modifier weight=\"0.5\">year = 1990</modifier>", 20.0, 10.0},
        // Without text content every song matches.
        {"<modifier weight=\"4\"/>", 2.5, 2.5},
        // A song matching several weights is divided by each in turn.
        {"<modifier weight=\"2\">year = 1990</modifier><modifier weight=\"4\">year &lt; 2000</modifier>", 10.0 / 8,
         10.0},
        // A weight of 0 at scoring time leaves the distance unchanged.
        {"<modifier weight='param \"w\"'>year = 1990</modifier>", 10.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Recipe* recipe = load(std::string("<fixed distance=\"10\"/><modifiers>") + c.entries + "</modifiers>");
        EXPECT_TRUE(book.errors.empty());
        // All entries of one modifiers element belong to a single spice, also when there are two
        // of them.
        ASSERT_EQ(recipe->modifiers.size(), 1u);
        EXPECT_NE(dynamic_cast<FixedSpice*>(recipe->coreDistance), nullptr);
        // Only the entry that reads "w" is affected. Its weight is an expression, so the 0 is not
        // known at load time and cannot be refused there as a literal 0 is.
        prepare({{L"w", 0.0}});
        auto distance = distanceOf(recipe, {song(1980)});
        EXPECT_EQ((*distance)(song(1990)), c.matching);
        // 2005 fails both year tests, so only the entry without text changes it: 10 / 4 = 2.5.
        EXPECT_EQ((*distance)(song(2005)), c.other);
    }
}

// A bad weight costs the whole entry, while a bad condition or match expression is merely dropped
// and the entry stays. A spice left with no entries is not made, which adds a second error.
TEST_F(WeightedTest, InvalidEntriesAreReportedAndLeftOut) {
    struct Case {
        const char* element;
        std::vector<std::wstring> errors;
        size_t weights;  // 0: the spice is not made
    } cases[] = {
        {"<modifiers><modifier weight=\"0\"/></modifiers>",
         {L"[R] Modifier weight is invalid: 0", L"[R] Spice was unable to initialize: modifiers"},
         0},
        {"<modifiers><modifier weight=\"((\"/><modifier weight=\"2\"/></modifiers>",
         {L"[R] Modifier weight is invalid: (("},
         1},
        {"<modifiers><modifier/></modifiers>",
         {L"[R] Modifier weight is invalid: ", L"[R] Spice was unable to initialize: modifiers"},
         0},
        {"<modifiers cond=\"((\"><modifier weight=\"2\" cond=\"))\">((</modifier></modifiers>",
         {L"[R] Modifier condition is invalid: ((", L"[R] Modifier condition is invalid: ))",
          L"[R] Modifier expression is invalid: (("},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        // The order counts too: the spice's own condition is reported first, then the entry's
        // condition, then its match expression.
        EXPECT_EQ(book.errors, c.errors);
        if (c.weights == 0) {
            EXPECT_TRUE(recipe->modifiers.empty());
            continue;
        }
        ASSERT_EQ(recipe->modifiers.size(), 1u);
        auto* spice = dynamic_cast<WeightedSpice*>(recipe->modifiers.front());
        ASSERT_NE(spice, nullptr);
        // In the second case this shows that the bad first entry does not take the good one after
        // it along.
        EXPECT_EQ(spice->weights.size(), c.weights);
        // Null stands both for an expression that was never given and for one that failed to
        // parse, so these checks hold for both remaining cases.
        EXPECT_EQ(spice->condition, nullptr);
        EXPECT_EQ(spice->weights.front()->condition, nullptr);
        EXPECT_EQ(spice->weights.front()->match, nullptr);
    }
}

// One loaded recipe is prepared again with other parameters, and each new distance must follow the
// values of the moment. With base 12 the weights give 12 / 2 = 6, 12 / 3 = 4 and, both together,
// 12 / 2 / 3 = 2.
TEST_F(WeightedTest, ConditionsSwitchWeightsPerMix) {
    Recipe* recipe = load(
        "<fixed distance=\"12\"/><modifiers><modifier weight=\"2\" cond='param \"a\"'/>"
        "<modifier weight=\"3\" cond='param \"b\"'/></modifiers>");
    ASSERT_TRUE(book.errors.empty());
    struct Case {
        double a, b;
        const char* debug;
        double value;
    } cases[] = {
        {0, 0, "FixedDistance", 12.0},  // no weight holds: no wrapper
        {1, 0, "WeightDistance", 6.0},
        {0, 1, "WeightDistance", 4.0},
        {1, 1, "WeightDistance", 2.0},
    };
    for (const Case& c : cases) {
        prepare({{L"a", c.a}, {L"b", c.b}});
        auto distance = distanceOf(recipe, {song(1)});
        // Only the beginning is compared, because a weight distance goes on to print its weights
        // and the distance it wraps.
        EXPECT_EQ(distance->debug().substr(0, std::string(c.debug).size()), c.debug);
        EXPECT_EQ((*distance)(song(2)), c.value);
    }
    // The spice-level condition switches every weight off.
    Recipe* gated = load("<fixed distance=\"12\"/><modifiers cond='param \"a\"'><modifier weight=\"2\"/></modifiers>");
    prepare({{L"a", 0}});
    // The entry has no condition of its own and would apply; the condition on the spice alone
    // keeps the wrapper from being made.
    EXPECT_EQ(distanceOf(gated, {song(1)})->debug(), "FixedDistance");
}

TEST_F(WeightedTest, ModifiersNestInRecipeOrder) {
    Recipe* recipe = load(
        "<fixed distance=\"8\"/>"
        "<modifiers><modifier weight=\"2\">year = 1990</modifier></modifiers>"
        "<modifiers><modifier weight=\"0.5\" cond='param \"x\"'>year &gt; 1980</modifier></modifiers>");
    ASSERT_TRUE(book.errors.empty());
    ASSERT_EQ(recipe->modifiers.size(), 2u);
    prepare({{L"x", 1}});
    auto distance = distanceOf(recipe, {song(1)});
    // The later modifiers element wraps the earlier one, so it is printed first and the fixed
    // ranking last. "Base" is the entry's condition and "Mod" its match; the inner entry has no
    // condition and prints none.
    EXPECT_EQ(distance->debug(), "WeightDistance [Base: " + dbgOf("param \"x\"") + ", Mod: " + dbgOf("year > 1980") +
                                     "] WeightDistance [Mod: " + dbgOf("year = 1990") + "] FixedDistance");
    // 1990 matches both entries: 8 / 2 = 4, then 4 / 0.5 = 8, so the two cancel out. 1985 matches
    // only the outer one, 8 / 0.5 = 16, and 1970 matches neither.
    EXPECT_EQ((*distance)(song(1990)), 8.0);
    EXPECT_EQ((*distance)(song(1985)), 16.0);
    EXPECT_EQ((*distance)(song(1970)), 8.0);
}

TEST_F(WeightedTest, NestedRankingMakesTheSpiceTheRecipeRanking) {
    Recipe* recipe =
        load("<modifiers><acoustic/><fixed distance=\"6\"/><modifier weight=\"3\">year = 1990</modifier></modifiers>");
    // Two rankings inside one spice are an error, yet the recipe still loads and the later one,
    // the fixed ranking, is the one kept.
    EXPECT_EQ(book.errors, errors({L"[R] Too many nested rankings."}));
    auto* spice = dynamic_cast<WeightedSpice*>(recipe->coreDistance);
    ASSERT_NE(spice, nullptr);
    // With a ranking inside, the spice takes the place of the recipe's core distance and must not
    // be listed as a modifier as well.
    EXPECT_TRUE(recipe->modifiers.empty());
    EXPECT_NE(dynamic_cast<FixedSpice*>(spice->nested.ranking), nullptr);
    EXPECT_FALSE(spice->canAggregate());  // the fixed ranking cannot

    prepare();
    auto distance = distanceOf(recipe, {song(1)});
    // The nested 6 is divided by the weight 3 for the matching year only.
    EXPECT_EQ((*distance)(song(1990)), 2.0);
    EXPECT_EQ((*distance)(song(1991)), 6.0);

    // In profile mixes the nested distance passes unchanged.
    std::vector<ProfileProvider*> providers{song(1990)};
    std::unique_ptr<ProfileProviderDistance> profile(recipe->createDistance(profileMix, &engine, providers));
    // The profile distance is the nested one itself, without a wrapper. That is why the 1990
    // provider keeps 6 although its year matches the entry.
    ASSERT_NE(dynamic_cast<FixedDistance*>(profile.get()), nullptr);
    EXPECT_EQ((*profile)(song(1990)), 6.0);
}

TEST_F(WeightedTest, AggregationFollowsTheNestedRankingAndSeedReferences) {
    Recipe* acoustic = load("<modifiers><acoustic/><modifier weight=\"2\">year = 1990</modifier></modifiers>");
    // The match looks only at the candidate's year, so the spice can aggregate as its acoustic
    // ranking does.
    EXPECT_TRUE(acoustic->coreDistance->canAggregate());
    Recipe* seeded = load("<modifiers><acoustic/><modifier weight=\"2\">year = seed year</modifier></modifiers>");
    ASSERT_TRUE(book.errors.empty());
    // The ranking is the same as above; the reference to the seed's year in the match is enough to
    // rule aggregation out.
    EXPECT_FALSE(seeded->coreDistance->canAggregate());

    // A child that is a spice but no usable ranking.
    auto node = element("modifiers", {}, nodes(element("modifier", {{"weight", "2"}}), element("discovery")));
    std::unique_ptr<Spice> made(book.createSpice(acoustic, node.get()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<WeightedSpice*>(made.get())->nested.ranking, nullptr);
}

}  // namespace
