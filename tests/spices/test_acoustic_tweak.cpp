// The acoustic tweak: its attributes, the distances it builds around the
// recipe's ranking, its metric, description and statistics, and its jar.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"
#include "mixing/MoodEnergy.h"
#include "mixing/SpiceRack.h"
#include "spices/AcousticTweak.h"
#include "spices/AcousticTweakDistances.h"
#include "spices/ComboSpice.h"
#include "spices/SimpleRankings.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

// Checks how a tweak element in a recipe becomes an AcousticTweak and how that tweak reshapes a
// ranking. The tests load recipe text through the shared fixture, take the tweak back from the
// recipe's last modifier and read its fields, or build a distance or metric from seeds and try
// single songs against it. Seeds fix the thresholds, so the same tweak judges a song differently
// when the seeds change. For scoring, the recipe is loaded first, then the mix is prepared with
// its parameters, then the distance is built. The power-words switch is a global outside the
// fixture, so it has to be put back after a test.
class TweakTest : public RankingFixture {
protected:
    // Some tests switch power words on and leave them on. Without this reset a later test in the
    // same process would begin with plain numbers accepted as an index.
    void TearDown() override { acousticPowerWords = false; }

    // Gives null both when the recipe has no modifier and when its last modifier is of another
    // type. The refusal test relies on the first case: a tweak that fails to initialize leaves the
    // modifier list empty.
    AcousticTweak* tweakOf(Recipe* recipe) {
        return recipe->modifiers.empty() ? nullptr : dynamic_cast<AcousticTweak*>(recipe->modifiers.back());
    }
    // The bass value sits in slot 11, the index that the attribute "bass" resolves to, so tests
    // that write values[11] directly touch the same number.
    Song* bass(int value) {
        Song* s = song(value);
        s->values[AcousticTweak::kBass] = static_cast<int16_t>(value);
        return s;
    }
};

// A rejected attribute is reported but the tweak survives with its defaults, weight 2.5 and more =
// true. Index names match whatever their case, as "Tempo" and "ENERGY" show. The last row fixes
// the order of the messages: condition, weight, then more.
TEST_F(TweakTest, AttributesGiveTheTweakAndErrors) {
    // The weight column is the constant, which stays at 2.5 when the text is an expression. "3" is
    // stored as the constant 3.0, while "1.5" becomes an expression and leaves 2.5 behind.
    struct Case {
        const char* attributes;
        bool powerWords;
        std::vector<std::wstring> errors;
        int index;
        double weight;
        bool more, weightExpression, condition;
    } cases[] = {
        {"index=\"bass\"", false, {}, 11, 2.5, true, false, false},
        {"index=\"Tempo\" more=\"off\"", false, {}, 4, 2.5, false, false, false},
        {"index=\"ENERGY\" more=\"false\" weight=\"3\"", false, {}, 99, 3.0, false, false, false},
        {"index=\"multienergy\" more=\"true\" weight=\"1.5\" cond=\"year\"", false, {}, 100, 2.5, true, true, true},
        {"index=\"7\"", true, {}, 7, 2.5, true, false, false},
        {"index=\"7\"", false, {L"[R] Tweak index expression is invalid: 7"}, 7, 2.5, true, false, false},
        {"index=\"99\"", true, {L"[R] Tweak index expression is invalid: 99"}, 99, 2.5, true, false, false},
        {"index=\"loud\"", true, {L"[R] Tweak index expression is invalid: loud"}, 0, 2.5, true, false, false},
        {"", true, {L"[R] Tweak index expression is invalid: "}, 0, 2.5, true, false, false},
        {"index=\"bass\" weight=\"((\" more=\"maybe\" cond=\"))\"",
         false,
         {L"[R] Tweak condition is invalid: ))", L"[R] Tweak weight is invalid: ((",
          L"[R] Tweak more is invalid: maybe"},
         11,
         2.5,
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // This must precede the load, because the index is checked while the recipe is read: "7"
        // passes with the switch on and is reported with it off, though the index ends up as 7
        // either way.
        acousticPowerWords = c.powerWords;
        AcousticTweak* tweak = tweakOf(load(std::string("<tweak ") + c.attributes + "/>"));
        ASSERT_NE(tweak, nullptr);
        EXPECT_EQ(book.errors, c.errors);
        EXPECT_EQ(tweak->index, c.index);
        EXPECT_EQ(tweak->weight, c.weight);
        EXPECT_EQ(tweak->more, c.more);
        EXPECT_EQ(tweak->weightExpression != nullptr, c.weightExpression);
        EXPECT_EQ(tweak->condition != nullptr, c.condition);
        EXPECT_EQ(tweak->getSpiceJar(), &tweakJar);
        // A tweak supplies no distance of its own. It can only bend one that a ranking has made.
        EXPECT_EQ(tweak->getDistance(), nullptr);
    }
}

// Numbers that match no readable value go further than the reported ones above: the spice fails to
// initialize and does not join the recipe. By contrast "99" is reported but kept, since 99 is the
// index behind "energy".
TEST_F(TweakTest, NumericIndexBeyondTheAnalysisValuesIsRefused) {
    acousticPowerWords = true;
    // 101 lies just past 100, the index of "multienergy", and the twenty-digit number does not fit
    // an integer, so overflow has to end in the same refusal.
    for (const char* text : {"35", "98", "101", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        Recipe* recipe = load(std::string("<tweak index=\"") + text + "\"/>");
        EXPECT_EQ(tweakOf(recipe), nullptr);
        // Two messages are expected in this order, first the bad index and then the failed spice.
        std::vector<std::wstring> expected{L"[R] Tweak index expression is invalid: " + expand(text),
                                           L"[R] Spice was unable to initialize: tweak"};
        EXPECT_EQ(book.errors, expected);
    }
}

TEST_F(TweakTest, SongsBeyondTheSeedsAreFavoured) {
    // The four numbers are the expected distances of songs with bass 29, 30, 31 and 60 around a
    // ranking that gives 10. A favoured song gets 10 divided by the weight, so 10 / 2.5 = 4.
    // Weight 0 gives 1e12 instead of a division by zero.
    struct Case {
        const char* attributes;
        double at29, at30, at31, at60;
    } cases[] = {
        // Seeds 30 and 50: above the weakest seed, or below the strongest.
        {"index=\"bass\"", 10, 10, 4, 4},
        {"index=\"bass\" more=\"off\"", 4, 4, 4, 10},
        {"index=\"bass\" weight=\"1\"", 10, 10, 10, 10},
        {"index=\"bass\" weight=\"0\"", 10, 10, 1e12, 1e12},
        {"index=\"bass\" weight='param \"w\"'", 10, 10, 2.5, 2.5},
        {"index=\"bass\" cond='param \"off\"'", 10, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Recipe* recipe = load(std::string("<fixed distance=\"10\"/><tweak ") + c.attributes + "/>");
        ASSERT_NE(tweakOf(recipe), nullptr);
        // Sets the parameters that the expressions in the table read: w = 4 makes the favoured
        // distance 10 / 4 = 2.5, and off = 0 turns the condition false. They must be in place
        // before the distance is built, as the condition is decided then.
        prepare({{L"w", 4}, {L"off", 0}});
        auto distance = distanceOf(recipe, {bass(30), bass(50)});
        EXPECT_EQ((*distance)(bass(29)), c.at29);
        EXPECT_EQ((*distance)(bass(30)), c.at30);
        EXPECT_EQ((*distance)(bass(31)), c.at31);
        EXPECT_EQ((*distance)(bass(60)), c.at60);
    }
    // A condition of 0 builds no wrapper; a missing distance passes on.
    Recipe* gated = load("<fixed distance=\"10\"/><tweak index=\"bass\" cond='param \"off\"'/>");
    prepare({{L"off", 0}});
    EXPECT_EQ(distanceOf(gated, {bass(1)})->debug(), "FixedDistance");
    Recipe* empty = load("<lyricstyle/><tweak index=\"bass\"/>");
    EXPECT_EQ(distanceOf(empty, {bass(1)}), nullptr);
}

// The three thresholds are found separately, so they can come from different seeds: 10 and 30 from
// the first seed, 5 from the second. A song has to exceed all three to have its distance halved.
TEST_F(TweakTest, MultiEnergyNeedsEveryValueBeyondItsThreshold) {
    Recipe* recipe = load("<fixed distance=\"10\"/><tweak index=\"multienergy\" weight=\"2\"/>");
    prepare();
    auto shaped = [&](int v11, int v23, int v18) {
        Song* s = song(0);
        s->values[11] = static_cast<int16_t>(v11);
        s->values[23] = static_cast<int16_t>(v23);
        s->values[18] = static_cast<int16_t>(v18);
        return s;
    };
    auto distance = distanceOf(recipe, {shaped(10, 20, 30), shaped(15, 5, 40)});
    EXPECT_EQ(distance->debug(), "MultiAcousticTweakDistance");
    // Thresholds 10, 5 and 30.
    EXPECT_EQ((*distance)(shaped(11, 6, 31)), 5.0);
    // This and the next two lines put one value exactly on its threshold while the other two
    // exceed theirs. One failure is enough to keep the ranking's 10.
    EXPECT_EQ((*distance)(shaped(10, 6, 31)), 10.0);
    EXPECT_EQ((*distance)(shaped(11, 5, 31)), 10.0);
    EXPECT_EQ((*distance)(shaped(11, 6, 30)), 10.0);
}

// With more off, the threshold is the higher energy of the two seeds and a song must lie below it.
// The lower seed therefore gets 10 / 5 = 2, while the higher seed equals the threshold and keeps
// 10.
TEST_F(TweakTest, EnergyComparesTheAbsoluteMoodEnergy) {
    Recipe* recipe = load("<fixed distance=\"10\"/><tweak index=\"energy\" more=\"off\" weight=\"5\"/>");
    prepare();
    Song* calm = song(0, -20000);
    Song* seedLow = song(0, -1000);
    Song* seedHigh = song(0, 1000);
    Song* loud = song(0, 20000);
    // These two checks guard the premise of the test. If the energies were not ordered this way,
    // the distances expected below would prove nothing.
    ASSERT_LT(getAbsoluteMoodEnergy(calm), getAbsoluteMoodEnergy(seedHigh));
    ASSERT_GT(getAbsoluteMoodEnergy(loud), getAbsoluteMoodEnergy(seedHigh));
    auto distance = distanceOf(recipe, {seedLow, seedHigh});
    EXPECT_EQ(distance->debug(), "CompositeAcousticTweakDistance");
    EXPECT_EQ((*distance)(calm), 2.0);
    EXPECT_EQ((*distance)(seedLow), 2.0);
    EXPECT_EQ((*distance)(seedHigh), 10.0);
    EXPECT_EQ((*distance)(loud), 10.0);
}

TEST_F(TweakTest, DistancesTestTheirThresholdStrictly) {
    struct Case {
        bool more;
        int value;
        double expected;
    } cases[] = {{true, 41, 4.0},  {true, 40, 10.0},  {true, 39, 10.0},
                 {false, 39, 4.0}, {false, 40, 10.0}, {false, 41, 10.0}};
    for (const Case& c : cases) {
        // The cast selects a constructor. FixedDistance is both a song distance and a profile
        // distance, so a bare pointer would fit both overloads.
        AcousticTweakDistance distance(static_cast<SongDistance*>(new FixedDistance(10.0)), 11, 40.0, 2.5, c.more);
        EXPECT_EQ(distance(bass(c.value)), c.expected) << c.more << " " << c.value;
        EXPECT_EQ(distance.debug(), "AcousticTweakDistance");
    }

    // Profile mixes: the providers' style profiles; no profile scores 1e12.
    Album with, without;
    with.profile = new Profile();
    with.profile->values[11] = 45.0;
    AcousticTweakDistance profile(static_cast<ProfileProviderDistance*>(new FixedDistance(10.0)), 11, 40.0, 2.0, true);
    EXPECT_EQ(profile(&with), 5.0);
    EXPECT_EQ(profile(&without), 1e12);
    MultiAcousticTweakDistance multi(static_cast<ProfileProviderDistance*>(new FixedDistance(10.0)), {11}, {40.0}, 2.0,
                                     true);
    // Unlike the single-value distance, which scores an item without a profile as 1e12, the
    // multi-value one leaves the ranking's 10 untouched.
    EXPECT_EQ(multi(&without), 10.0);
}

// The metric applies the same strict threshold as the distance. Seeds 30 and 50 give 30, so 31 is
// relevant and 30 is not.
TEST_F(TweakTest, MetricTellsWhichItemsTheTweakConcerns) {
    Recipe* recipe = load("<tweak index=\"bass\"/>");
    AcousticTweak* tweak = tweakOf(recipe);
    prepare();
    std::vector<MusicData*> seeds{bass(30), bass(50)};
    std::unique_ptr<SpiceMetric> metric(tweak->createSpiceMetric(mix, &engine, seeds));
    ASSERT_NE(metric, nullptr);
    EXPECT_TRUE(metric->isRelevant(bass(31)));
    EXPECT_FALSE(metric->isRelevant(bass(30)));
    Album without, above;
    above.profile = new Profile();
    above.profile->values[11] = 31.5;
    Artist below;
    below.profile = new Profile();
    below.profile->values[11] = 12.0;
    // An item without a profile has no value to compare and counts as not relevant, rather than as
    // zero or as an error.
    EXPECT_FALSE(metric->isRelevant(&without));
    EXPECT_TRUE(metric->isRelevant(&above));
    EXPECT_FALSE(metric->isRelevant(&below));

    std::vector<MusicData*> none;
    // Without seeds there is no threshold, so no metric is made and callers must expect null.
    EXPECT_EQ(tweak->createSpiceMetric(mix, &engine, none), nullptr);

    // Profile mixes take the thresholds from the providers with profiles.
    std::vector<ProfileProvider*> providers{&without, &above};
    std::unique_ptr<SpiceMetric> profileMetric(tweak->createSpiceMetric(profileMix, &engine, providers));
    // The threshold here is 31.5, taken from the one provider that has a profile, so 32 passes and
    // 31 does not.
    ASSERT_NE(profileMetric, nullptr);
    EXPECT_TRUE(profileMetric->isRelevant(bass(32)));
    EXPECT_FALSE(profileMetric->isRelevant(bass(31)));
    std::vector<ProfileProvider*> bare{&without};
    EXPECT_EQ(tweak->createSpiceMetric(profileMix, &engine, bare), nullptr);
    std::unique_ptr<ProfileProviderDistance> unchanged(new FixedDistance(3.0));
    ProfileProviderDistance* inner = unchanged.get();
    // With no profile to draw a threshold from, the very same pointer comes back. That is why the
    // unique_ptr above can keep ownership of it.
    EXPECT_EQ(tweak->modifyDistance(profileMix, &engine, bare, inner), inner);
}

// The description prints the constant weight, so the expression "1.5" still reads 2.50, and a
// constant of 0 drops the weight from the text.
TEST_F(TweakTest, DescriptionAndStatistics) {
    struct Case {
        const char* attributes;
        const char* description;
        const char* songStats;
        const char* albumStats;
    } cases[] = {
        {"index=\"bass\"", "tweak  morebass weight=2.50", ",\"bass\":37", ",\"bass\":40"},
        {"index=\"tempo\" more=\"off\" weight=\"3\"", "tweak  lesstempo weight=3.00", ",\"tempo\":120",
         ",\"tempo\":99"},
        {"index=\"multienergy\" weight=\"0\"", "tweak  moremultienergy", "", ""},
        {"index=\"bass\" weight=\"1.5\"", "tweak  morebass weight=2.50", ",\"bass\":37", ",\"bass\":40"},
    };
    acousticPowerWords = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        AcousticTweak* tweak = tweakOf(load(std::string("<tweak ") + c.attributes + "/>"));
        ASSERT_NE(tweak, nullptr);
        EXPECT_EQ(tweak->describe(), c.description);
        Song* s = song(0);
        s->values[11] = 37;
        s->values[4] = 120;
        StringConcatenator songText;
        tweak->appendStats(songText, s);
        EXPECT_EQ(songText.getString(), c.songStats);
        Album album, bare;
        album.profile = new Profile();
        album.profile->values[11] = 40.7;
        album.profile->values[4] = 99.2;
        StringConcatenator albumText;
        tweak->appendStats(albumText, &album);
        // Both albums write into the same text, so the comparison also proves that an album
        // without a profile adds nothing. Profile values are cut to whole numbers: 40.7 is printed
        // as 40 and 99.2 as 99.
        tweak->appendStats(albumText, &bare);
        EXPECT_EQ(albumText.getString(), c.albumStats);
    }
    AcousticTweak other;
    other.index = 7;
    other.more = false;
    other.weight = 0;
    // An index without a name of its own is described by its number.
    EXPECT_EQ(other.describe(), "tweak  lessattribute=7");
    Song* s = song(0, 3000);
    other.index = AcousticTweak::kEnergy;
    StringConcatenator energy;
    other.appendStats(energy, s);
    char expected[64];
    // The expected text is built from the same energy function, so this checks the member name and
    // the two decimals rather than the energy itself.
    std::snprintf(expected, sizeof expected, ",\"energy\":%.2lf", getAbsoluteMoodEnergy(s));
    EXPECT_EQ(energy.getString(), expected);
}

TEST_F(TweakTest, JarIsRegisteredAndTheTweakIsNoRanking) {
    // An empty recipe is loaded first because the combo further down is created against that
    // recipe.
    load("");
    EXPECT_EQ(findSpiceJar("tweak"), &tweakJar);
    EXPECT_TRUE(isSpice("tweak"));
    EXPECT_EQ(tweakJar.getName(), "tweak");
    std::unique_ptr<Spice> made(tweakJar.createSpice());
    EXPECT_NE(dynamic_cast<AcousticTweak*>(made.get()), nullptr);

    Recipe* recipe = book.djs.front()->recipe;
    auto node = element("combo", {}, nodes(element("tweak", {{"index", "bass"}}), element("fixed")));
    // The combo is still created when one of its children is refused. The tweak is reported as an
    // invalid ranking, and the fixed ranking beside it causes no message.
    std::unique_ptr<Spice> combo(book.createSpice(recipe, node.get()));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(book.errors, errors({L"[R] Invalid ranking inside combo (1)."}));
}

}  // namespace
