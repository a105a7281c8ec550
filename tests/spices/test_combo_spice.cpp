// The combo ranking: items, weights, conditions, and the sum or product.
#include <gtest/gtest.h>

#include <memory>

#include "expr/ParseExpression.h"
#include "spices/ComboSpice.h"
#include "spices/SimpleRankings.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

using ComboTest = RankingFixture;

// The table test builds each ranking in two ways, from a list with one seed and from the seed
// alone, and both must give the same score. In the second row the weights apply to the parts
// before the product: 3 times 2 is 6, 4 times 3 is 12, and the result is 72.
TEST_F(ComboTest, ItemsCombineBySumOrProduct) {
    struct Case {
        const char* element;
        const char* debug;
        double value;
    } cases[] = {
        // Weights of 1 take no wrapper.
        {"<combo><fixed distance=\"3\"/><fixed distance=\"4\"/></combo>", "ComboDistance", 7.0},
        {"<combo type=\"mult\"><fixed distance=\"3\" weight=\"2\"/><fixed distance=\"4\" weight=\"3\"/></combo>",
         "ComboDistance", 6.0 * 12.0},
        {"<combo type=\"*\"><fixed distance=\"3\"/><fixed distance=\"4\"/><fixed distance=\"5\"/></combo>",
         "ComboDistance", 60.0},
        {"<combo type=\"add\"><fixed distance=\"3\" weight=\"2\"/><fixed distance=\"4\"/></combo>", "ComboDistance",
         10.0},
        // One part is returned itself.
        {"<combo><fixed distance=\"3\"/></combo>", "FixedDistance", 3.0},
        {"<combo><fixed distance=\"3\" weight=\"5\"/></combo>", "WeightedDistance FixedDistance", 15.0},
        // A weight expression is evaluated for the mix.
        {"<combo><fixed distance=\"4\" weight=\"0.5\"/></combo>", "WeightedDistance FixedDistance", 2.0},
        {"<combo><fixed distance=\"4\" weight='param \"w\"'/></combo>", "WeightedDistance FixedDistance", 12.0},
        // Weights that are not positive take no part; no part scores 1000.
        {"<combo><fixed distance=\"3\" weight=\"0\"/><fixed distance=\"4\"/></combo>", "FixedDistance", 4.0},
        {"<combo><fixed distance=\"3\" weight=\"0\"/></combo>", "FixedDistance", 1000.0},
        {"<combo><fixed distance=\"3\" weight='param \"n\"'/></combo>", "FixedDistance", 1000.0},
        // A nested ranking without distance takes no part.
        {"<combo><lyricstyle/><fixed distance=\"9\"/></combo>", "FixedDistance", 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        EXPECT_TRUE(book.errors.empty());
        ASSERT_NE(dynamic_cast<ComboSpice*>(recipe->coreDistance), nullptr);
        // The parameters are set after the load, since weight expressions are evaluated only when
        // a distance is made. With w at 3 the distance 4 scores 12; with n at -1 the item drops
        // out and nothing is left to score.
        prepare({{L"w", 3}, {L"n", -1}});
        auto distance = distanceOf(recipe, {song(1)});
        ASSERT_NE(distance, nullptr);
        // The debug text shows which structure was built, which the score alone can't tell: a lone
        // part of weight 1 appears bare, and any other positive weight puts a wrapper around it.
        EXPECT_EQ(distance->debug(), c.debug);
        EXPECT_DOUBLE_EQ((*distance)(song(2)), c.value);
        // The caller owns the distance that createDistance returns, hence the unique_ptr.
        std::unique_ptr<SongDistance> one(recipe->createDistance(mix, &engine, song(1), nullptr));
        EXPECT_DOUBLE_EQ((*one)(song(2)), c.value);
    }
}

TEST_F(ComboTest, ConditionsSkipItemsAndAreReported) {
    Recipe* recipe = load("<combo><fixed distance=\"3\" cond='param \"a\"'/><fixed distance=\"4\"/></combo>");
    ASSERT_TRUE(book.errors.empty());
    // The same text is parsed a second time so that the expected report uses the expression's own
    // dbg() form instead of a hard-coded one.
    std::unique_ptr<Expression> condition(parseExpression("param \"a\"", 0));
    prepare({{L"a", 0}});
    // The condition is evaluated and reported while the distance is made, so the capture must
    // start before that call.
    testing::internal::CaptureStdout();
    auto off = distanceOf(recipe, {song(1)});
    // The whole output is compared, so the item without a condition must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "isEnabled? " + condition->dbg() + " 0.000000\n");
    EXPECT_EQ((*off)(song(2)), 4.0);

    // The same recipe is used again with another value. The condition is evaluated anew for each
    // distance, so the first item returns and 3 + 4 gives 7.
    prepare({{L"a", 2}});
    testing::internal::CaptureStdout();
    auto on = distanceOf(recipe, {song(1)});
    // This call ends the capture, and its text isn't needed here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ((*on)(song(2)), 7.0);
}

// A bad weight or condition costs the item only that attribute: it stays in the combo with weight
// 1 and no condition. A combo left with no items isn't made at all, which adds a second message.
TEST_F(ComboTest, InvalidChildrenAreReported) {
    struct Case {
        const char* element;
        std::vector<std::wstring> errors;
        size_t items;  // 0: the spice is not made
    } cases[] = {
        {"<combo><fixed weight=\"((\" distance=\"2\"/></combo>", {L"[R] Combo weight is invalid: (("}, 1},
        {"<combo><fixed cond=\"((\" distance=\"2\"/></combo>", {L"[R] Combo condition is invalid: (("}, 1},
        {"<combo/>",
         {L"[R] Combo must contain at least one ranking.", L"[R] Spice was unable to initialize: combo"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        EXPECT_EQ(book.errors, c.errors);
        auto* combo = dynamic_cast<ComboSpice*>(recipe->coreDistance);
        if (c.items == 0) {
            EXPECT_EQ(combo, nullptr);
            continue;
        }
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->items.size(), c.items);
        auto* item = dynamic_cast<StaticComboItem*>(combo->items.front().get());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->weight, 1.0);
        EXPECT_EQ(item->condition, nullptr);
    }

    // Element names that are no spice.
    Recipe* recipe = book.djs.front()->recipe;
    // The last table row left its two messages in the book, and they would spoil the comparison
    // below.
    book.errors.clear();
    // Two of the three children are refused, each with a message, and the combo is still made from
    // the one that remains.
    auto node = element("combo", {}, nodes(element("foo"), element("discovery"), element("fixed")));
    std::unique_ptr<Spice> made(book.createSpice(recipe, node.get()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(book.errors, errors({L"[R] Invalid XML inside combo.", L"[R] Invalid ranking inside combo (2)."}));
    EXPECT_EQ(dynamic_cast<ComboSpice*>(made.get())->items.size(), 1u);
}

// One item that can't aggregate is enough to make the whole combo unable to.
TEST_F(ComboTest, AggregatesOnlyWhenEveryItemCan) {
    Recipe* both = load("<combo><acoustic/><acoustic style=\"0\"/></combo>");
    EXPECT_TRUE(both->coreDistance->canAggregate());
    Recipe* mixed = load("<combo><acoustic/><fixed/></combo>");
    EXPECT_FALSE(mixed->coreDistance->canAggregate());
}

TEST_F(ComboTest, ProfileMixesCombineProfileDistances) {
    Recipe* recipe =
        load("<combo><fixed distance=\"3\" weight=\"2\"/><fixed distance=\"4\" cond='param \"a\"'/></combo>");
    // With a at 0 the second item is switched off for the list request. The first remains alone in
    // its weight wrapper and scores 3 times 2.
    prepare({{L"a", 0}});
    std::vector<ProfileProvider*> providers{song(1)};
    testing::internal::CaptureStdout();
    std::unique_ptr<ProfileProviderDistance> several(recipe->createDistance(profileMix, &engine, providers));
    EXPECT_NE(dynamic_cast<WeightedProfileDistance*>(several.get()), nullptr);
    EXPECT_EQ((*several)(song(2)), 6.0);
    testing::internal::GetCapturedStdout();
    // The one-provider request counts every item as enabled.
    std::unique_ptr<ProfileProviderDistance> one(recipe->createDistance(profileMix, &engine, providers.front()));
    // Here both items count although a is still 0, so a real combination is made: 3 times 2 plus 4
    // gives 10.
    auto* combined = dynamic_cast<ComboProfileDistance*>(one.get());
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->debug(), "ComboProfileDistance");
    EXPECT_EQ(dynamic_cast<WeightedProfileDistance*>(combined->parts.front())->debug(), "WeightedProfileDistance");
    EXPECT_EQ((*one)(song(2)), 10.0);

    // The fallback score of 1000 also holds for profile mixes when the only item has weight 0.
    Recipe* none = load("<combo><fixed weight=\"0\"/></combo>");
    std::unique_ptr<ProfileProviderDistance> fixed(none->createDistance(profileMix, &engine, providers));
    EXPECT_EQ((*fixed)(song(2)), 1000.0);
}

}  // namespace
