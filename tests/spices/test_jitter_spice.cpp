// The jitter ranking: its attributes, nested ranking, bounds and condition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/random.h"
#include "spices/AcousticDistance.h"
#include "spices/JitterSpice.h"
#include "spices/SimpleRankings.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

// The tests that ask for a distance first load a recipe, then prepare the mix, then create the
// distance. Equal bounds are used wherever an exact result is expected, since they leave nothing
// to chance.
class JitterTest : public RankingFixture {
protected:
    // Null if the recipe's ranking is not a jitter, so callers assert before using it.
    JitterSpice* jitterOf(Recipe* recipe) { return dynamic_cast<JitterSpice*>(recipe->coreDistance); }
};

TEST_F(JitterTest, AttributesGiveBoundsFlagsAndErrors) {
    // The low and high columns are what the fields hold after loading, not always the bounds in
    // effect. "1" is written straight into the field, while "0.8" is kept as an expression and the
    // field stays at 0.9. Invalid text leaves the default and no expression. For exp, the words
    // on, true and off are flags and "year" becomes an expression.
    struct Case {
        const char* attributes;
        const wchar_t* error;  // null: none
        double low, high;
        bool lowExpression, highExpression, exponential, expExpression, condition;
    } cases[] = {
        {"", nullptr, 0.9, 1.1, false, false, false, false, false},
        {"low=\"1\" high=\"2\"", nullptr, 1.0, 2.0, false, false, false, false, false},
        {"low=\"0.8\" high=\"1.5\"", nullptr, 0.9, 1.1, true, true, false, false, false},
        {"low=\"((\"", L"[R] Jitter low expression is invalid: ((", 0.9, 1.1, false, false, false, false, false},
        {"high=\"-\"", L"[R] Jitter high expression is invalid: -", 0.9, 1.1, false, false, false, false, false},
        {"exp=\"on\"", nullptr, 0.9, 1.1, false, false, true, false, false},
        {"exp=\"true\" cond=\"year\"", nullptr, 0.9, 1.1, false, false, true, false, true},
        {"exp=\"off\"", nullptr, 0.9, 1.1, false, false, false, false, false},
        {"exp=\"year\"", nullptr, 0.9, 1.1, false, false, false, true, false},
        {"exp=\"((\"", L"[R] Jitter exp is invalid: ((", 0.9, 1.1, false, false, false, false, false},
        {"cond=\"((\"", L"[R] Jitter condition is invalid: ((", 0.9, 1.1, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        JitterSpice* jitter = jitterOf(load(std::string("<jitter ") + c.attributes + "/>"));
        ASSERT_NE(jitter, nullptr);
        // The whole error list is compared, so a message left over from the previous case would
        // fail here as well.
        if (c.error == nullptr)
            EXPECT_TRUE(book.errors.empty());
        else
            EXPECT_EQ(book.errors, errors({c.error}));
        EXPECT_EQ(jitter->low, c.low);
        EXPECT_EQ(jitter->high, c.high);
        EXPECT_EQ(jitter->lowExpression != nullptr, c.lowExpression);
        EXPECT_EQ(jitter->highExpression != nullptr, c.highExpression);
        EXPECT_EQ(jitter->exponential, c.exponential);
        EXPECT_EQ(jitter->expExpression != nullptr, c.expExpression);
        EXPECT_EQ(jitter->condition != nullptr, c.condition);
        // Without children the default ranking serves.
        EXPECT_NE(dynamic_cast<AcousticDistance*>(jitter->nested.ranking), nullptr);
        EXPECT_FALSE(jitter->canAggregate());
    }
}

TEST_F(JitterTest, FirstRankingChildIsKeptAndOthersAreReported) {
    JitterSpice* jitter =
        jitterOf(load("<jitter low=\"1\" high=\"1\"><fixed distance=\"3\"/><fixed "
                      "distance=\"4\"/></jitter>"));
    ASSERT_NE(jitter, nullptr);
    EXPECT_EQ(book.errors, errors({L"[R] Jitter rule may not contain multiple rankings."}));
    prepare();
    auto distance = distanceOf(book.djs.front()->recipe, {song(1990)});
    EXPECT_EQ(distance->debug(), "JitterDistance");
    // Bounds of 1 give a factor of 1, so the nested distance shows through: 3 from the first
    // child, where the second would give 4.
    EXPECT_EQ((*distance)(song(2000)), 3.0);

    // Children that are no spice or no usable spice are reported and skipped.
    Recipe* recipe = book.djs.front()->recipe;
    // The direct createSpice call reports into the same book, so the list must start empty for the
    // exact comparison below.
    book.errors.clear();
    // The usable ranking stands last: the unknown element and the spice that can't rank are each
    // reported, and neither stops the search for it.
    auto node = element("jitter", {}, nodes(element("foo"), element("discovery"), element("fixed")));
    std::unique_ptr<Spice> made(book.createSpice(recipe, node.get()));
    auto* built = dynamic_cast<JitterSpice*>(made.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(book.errors, errors({L"[R] Invalid XML inside jitter.", L"[R] Invalid ranking inside jitter (1)."}));
    EXPECT_NE(dynamic_cast<FixedSpice*>(built->nested.ranking), nullptr);
}

TEST_F(JitterTest, FactorsStayWithinTheirBounds) {
    seedRandom(20261218);
    Song* seed = song(1990, 0);
    std::vector<Song*> candidates;
    // Bases 7 to 42 all differ from the seed's 0, so the plain distance used as divisor below is
    // never zero.
    for (int value = 1; value <= 6; ++value) candidates.push_back(song(2000, value * 7));
    struct Case {
        const char* attributes;
        double low, high;
        // Set for the exponential draws, which must stay strictly between the bounds; the others
        // may touch them. In the last case 0.7 - 0.5 = 0.2 gives the range 0.9 to 1.1, the same as
        // the default bounds.
        bool strict;
    } cases[] = {
        {"", 0.9, 1.1, false},
        {"low=\"2\" high=\"3\"", 2.0, 3.0, false},
        {"exp=\"on\"", 0.9, 1.1, true},
        // Only the difference of the bounds counts for the exponential draw.
        {"exp=\"on\" low=\"0.5\" high=\"0.7\"", 0.9, 1.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Style 0 makes the nested distance the plain one, which is what lets the loop below
        // recover the factor.
        Recipe* recipe = load(std::string("<jitter ") + c.attributes + "><acoustic style=\"0\"/></jitter>");
        prepare();
        auto distance = distanceOf(recipe, {seed});
        ASSERT_EQ(distance->debug(), "JitterDistance");
        double smallest = 1e9, largest = -1e9;
        for (int round = 0; round < 200; ++round)
            for (Song* candidate : candidates) {
                // Dividing by the plain distance leaves just the random factor.
                double factor = (*distance)(candidate) / distanceSquared(candidate, seed);
                smallest = std::min(smallest, factor);
                largest = std::max(largest, factor);
            }
        EXPECT_GE(smallest, c.low);
        EXPECT_LE(largest, c.high);
        if (c.strict) {
            EXPECT_GT(smallest, c.low);
            EXPECT_LT(largest, c.high);
        }
        // The factor is drawn at each evaluation.
        EXPECT_LT(smallest, largest);
    }
}

TEST_F(JitterTest, EqualBoundsOfOneKeepTheNestedOrder) {
    seedRandom(7);
    Recipe* recipe = load("<jitter low=\"1\" high=\"1\"><acoustic style=\"0\"/></jitter>");
    prepare();
    Song* seed = song(1990, 10);
    // Against the seed's base of 10 these are 30, 1, 40, 15 and 0 away, so the expected order by
    // year is 5, 2, 4, 1, 3.
    std::vector<Song*> candidates{song(1, 40), song(2, 11), song(3, -30), song(4, 25), song(5, 10)};
    auto distance = distanceOf(recipe, {seed});
    auto byJitter = candidates, byPlain = candidates;
    // The comparison evaluates the distance anew each time. This is a valid ordering only because
    // both bounds are 1; with a varying factor two comparisons of the same pair could disagree,
    // which std::stable_sort does not permit.
    std::stable_sort(byJitter.begin(), byJitter.end(),
                     [&](Song* a, Song* b) { return (*distance)(a) < (*distance)(b); });
    std::stable_sort(byPlain.begin(), byPlain.end(),
                     [&](Song* a, Song* b) { return distanceSquared(a, seed) < distanceSquared(b, seed); });
    EXPECT_EQ(byJitter, byPlain);
    EXPECT_EQ(byJitter.front()->year, 5);
    EXPECT_EQ(byJitter.back()->year, 3);  // 40 away in every value
}

TEST_F(JitterTest, BoundExpressionsAreEvaluatedPerRequest) {
    // Both bounds read the same parameter, so the factor is exactly its value: 4 * 0.5 = 2 at
    // first, then 4 * 3 = 12.
    Recipe* recipe = load("<jitter low='param \"lo\"' high='param \"lo\"'><fixed distance=\"4\"/></jitter>");
    ASSERT_TRUE(book.errors.empty());
    prepare({{L"lo", 0.5}});
    EXPECT_DOUBLE_EQ((*distanceOf(recipe, {song(1)}))(song(2)), 2.0);
    // Only the parameter changes; the recipe is not loaded again. The next distance has to pick up
    // the new value.
    mix.context->setParam(L"lo", new NumberExpression(3));
    EXPECT_DOUBLE_EQ((*distanceOf(recipe, {song(1)}))(song(2)), 12.0);
}

TEST_F(JitterTest, ConditionOfZeroReturnsTheNestedDistanceItself) {
    Recipe* recipe = load("<jitter cond='param \"on\"' low=\"2\" high=\"2\"><fixed distance=\"4\"/></jitter>");
    prepare({{L"on", 0.0}});
    auto off = distanceOf(recipe, {song(1)});
    // The type shows that the wrapper is left out altogether, rather than applied with a factor of
    // 1.
    EXPECT_EQ(off->debug(), "FixedDistance");
    EXPECT_EQ((*off)(song(2)), 4.0);

    mix.context->setParam(L"on", new NumberExpression(NAN));  // not 0: the jitter applies
    auto on = distanceOf(recipe, {song(1)});
    EXPECT_EQ(on->debug(), "JitterDistance");
    // NaN compares unequal to 0, so the condition holds and the factor of 2 gives 4 * 2 = 8.
    EXPECT_EQ((*on)(song(2)), 8.0);
}

TEST_F(JitterTest, ProfileMixesAndMissingDistances) {
    Recipe* recipe = load("<jitter low=\"3\" high=\"3\"><fixed distance=\"2\"/></jitter>");
    prepare();
    std::vector<ProfileProvider*> providers{song(1)};
    std::unique_ptr<ProfileProviderDistance> profile(recipe->createDistance(profileMix, &engine, providers));
    // The same distance class serves profile mixes, through both the list and the single-item
    // overload, and each gives 2 * 3 = 6.
    ASSERT_NE(dynamic_cast<JitterDistance*>(profile.get()), nullptr);
    EXPECT_EQ((*profile)(song(2)), 6.0);
    std::unique_ptr<ProfileProviderDistance> one(recipe->createDistance(profileMix, &engine, providers.front()));
    EXPECT_EQ((*one)(song(2)), 6.0);

    // A nested ranking without a distance: nothing is wrapped.
    Recipe* lyricStyle = load("<jitter><lyricstyle/></jitter>");
    prepare();
    // The missing distance is passed on as null instead of being wrapped, so a jitter ranking can
    // return null and callers have to allow for it.
    EXPECT_EQ(distanceOf(lyricStyle, {song(1)}), nullptr);
}

}  // namespace
