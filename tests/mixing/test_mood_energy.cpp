// Mood energy of songs and profiles, the calibrated corners and the choice
// of a seed song at a requested energy.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "engine/Profile.h"
#include "mixing/MoodEnergy.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/support/ScopedValue.h"

using namespace librarytest;

namespace {

// The three mood values of a value carrier.
void setMood(MusicData& item, int a, int b, int c) {
    // The tests write their expected corner triples in this same order, slots 11, 23 and 18, so
    // the order must not be changed here alone.
    item.values[11] = static_cast<int16_t>(a);
    item.values[23] = static_cast<int16_t>(b);
    item.values[18] = static_cast<int16_t>(c);
}

// Distance to lo as a share of the distances to both corners. For p (0, 100, 8), lo (-200, -50, 7)
// and hi (100, 400, 9) the distances are about 250.0 and 316.2, giving about 0.44. The corners
// must differ, or a point on both would divide zero by zero.
double expectedBetween(const double* p, const double* lo, const double* hi) {
    double l = 0, h = 0;
    for (int i = 0; i < 3; ++i) {
        l += (p[i] - lo[i]) * (p[i] - lo[i]);
        h += (p[i] - hi[i]) * (p[i] - hi[i]);
    }
    return std::sqrt(l) / (std::sqrt(l) + std::sqrt(h));
}

TEST(MoodEnergy, AbsoluteAgainstTheCornersOfTheValueRange) {
    struct Case {
        int a, b, c;
    };
    const double lo[3] = {-32768, -32768, -32768};
    const double hi[3] = {32767, 32767, 32767};
    for (const Case& k : {Case{0, 0, 0}, Case{-32768, -32768, -32768}, Case{32767, 32767, 32767},
                          Case{1000, -2000, 30000}, Case{-32768, 32767, 0}}) {
        VirtualData item(0);
        setMood(item, k.a, k.b, k.c);
        item.values[0] = 999;  // other values play no part
        const double p[3] = {double(k.a), double(k.b), double(k.c)};
        EXPECT_NEAR(getAbsoluteMoodEnergy(&item), expectedBetween(p, lo, hi), 1e-12) << k.a << " " << k.b;
    }
    VirtualData zero(0);
    // There is one more step below zero than above it, so zero scores 32768 / 65535, slightly over
    // one half; hence the wider tolerance.
    EXPECT_NEAR(getAbsoluteMoodEnergy(&zero), 0.5, 1e-4);
    VirtualData low(0);
    setMood(low, -32768, -32768, -32768);
    // Exact comparison holds at the corners, because there one of the two distances is exactly
    // zero.
    EXPECT_EQ(getAbsoluteMoodEnergy(&low), 0.0);
    VirtualData high(0);
    setMood(high, 32767, 32767, 32767);
    EXPECT_EQ(getAbsoluteMoodEnergy(&high), 1.0);
}

TEST(MoodEnergy, ProfilesStayOnTheScale) {
    Profile zero;
    // A fresh Profile scores 0.0, unlike the all-zero VirtualData above, which lands near the
    // middle.
    EXPECT_EQ(getAbsoluteMoodEnergy(&zero), 0.0);
    Profile calm, lively, extreme;
    for (int i : {11, 23, 18}) {
        calm.values[i] = -1.0;
        lively.values[i] = 1.0;
        extreme.values[i] = 50.0;
    }
    const double c = getAbsoluteMoodEnergy(&calm);
    const double l = getAbsoluteMoodEnergy(&lively);
    EXPECT_GT(c, 0.0);
    EXPECT_LT(c, 0.5);
    EXPECT_GT(l, 0.5);
    EXPECT_LT(l, 1.0);
    EXPECT_NEAR(c + l, 1.0, 1e-12);  // symmetric about the mean
    // Values this far out must end exactly on 1.0, not just close to it as the lively profile
    // does.
    EXPECT_EQ(getAbsoluteMoodEnergy(&extreme), 1.0);

    Artist artist;
    EXPECT_EQ(getProfileAbsoluteMoodEnergy(&artist), 0.0);
    artist.profile = new Profile(lively);
    EXPECT_EQ(getProfileAbsoluteMoodEnergy(&artist), l);
}

class MoodLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The corners are globals written by calibration, so they are zeroed before and after each
        // test to keep one test's range out of the next.
        for (int i = 0; i < 3; ++i) minpt[i] = maxpt[i] = 0;
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) minpt[i] = maxpt[i] = 0;
    }
    testsupport::ScopedValue<bool> powerWords{acousticPowerWords};
    // Adds a song; with `analysed` it gets the three mood values.
    Song* add(const std::wstring& name, bool analysed, int a, int b, int c) {
        Song* s = addTagged(engine, L"/mood/" + name + L".fak", tags(name, L"X", L"Y", L"Z"));
        if (analysed) {
            // Without this flag a song counts as not analysed, and the values passed to add are
            // dropped.
            s->flags |= kSongHasData;
            setMood(*s, a, b, c);
        }
        return s;
    }
    Engine engine{nullptr, false, false};
};

TEST_F(MoodLibrary, UncalibratedCornersGiveOneHalf) {
    Song* s = add(L"a", true, 500, -20, 7);
    Song* z = add(L"z", true, 0, 0, 0);
    // With both corners at zero the two distances are equal, so a song scores one half wherever it
    // lies. The song at zero sits on both corners and must give 0.0 instead of zero divided by
    // zero.
    EXPECT_EQ(getMoodEnergy(s), 0.5);
    EXPECT_EQ(getMoodEnergy(z), 0.0);
}

TEST_F(MoodLibrary, CalibrationRecordsTheRangeOfAnalysedSongs) {
    add(L"a", true, 100, -50, 7);
    add(L"b", false, 30000, 30000, 30000);
    add(L"c", true, -200, 400, 7);
    add(L"d", true, 50, 10, 9);
    // Calibration records the corners only with the switch on.
    engine.calibrate();
    EXPECT_EQ(maxpt[0], 0);
    acousticPowerWords = true;
    engine.calibrate();
    // The result counts all four songs, b included, although only a, c and d shape the corners.
    EXPECT_EQ(calibrateMoodEnergy(&engine), 4);
    // Each axis is taken by itself: -200 comes from c, -50 from a, 400 from c and 9 from d, so no
    // single song has to sit on a corner.
    EXPECT_EQ((std::vector<int>{minpt[0], minpt[1], minpt[2]}), (std::vector<int>{-200, -50, 7}));
    EXPECT_EQ((std::vector<int>{maxpt[0], maxpt[1], maxpt[2]}), (std::vector<int>{100, 400, 9}));

    VirtualData item(0);
    setMood(item, -200, -50, 7);
    EXPECT_EQ(getMoodEnergy(&item), 0.0);
    setMood(item, 100, 400, 9);
    EXPECT_EQ(getMoodEnergy(&item), 1.0);
    setMood(item, 0, 100, 8);
    const double p[3] = {0, 100, 8}, lo[3] = {-200, -50, 7}, hi[3] = {100, 400, 9};
    EXPECT_NEAR(getMoodEnergy(&item), expectedBetween(p, lo, hi), 1e-12);
}

TEST_F(MoodLibrary, SeedsAtRequestedEnergies) {
    Song* calm = add(L"calm", true, -1000, -1000, -1000);
    Song* mid = add(L"mid", true, 0, 0, 0);
    Song* warm = add(L"warm", true, 500, 500, 500);
    Song* loud = add(L"loud", true, 1000, 1000, 1000);
    // A fifth candidate would show: 0.24 x 5 is 1.2 and would pick the second song instead of
    // calm.
    add(L"plain", false, 0, 0, 0);
    struct Case {
        double energy;
        Song* expected;
    };
    // Four scored songs: index = integer part of energy x 4, at most 3.
    const Case cases[] = {{0.0, calm},  {-3.0, calm}, {0.24, calm}, {0.25, mid}, {0.5, warm},
                          {0.74, warm}, {0.75, loud}, {1.0, loud},  {7.0, loud}, {std::nan(""), calm}};
    // The request selects by rank, not by score: 0.24 x 4 is 0.96 and gives the first song, 0.25 x
    // 4 is 1 and gives the second. Negative and NaN requests end at the first song, those above 1
    // at the last.
    for (const Case& c : cases) EXPECT_EQ(getEnergyMoodSeed(&engine, c.energy), c.expected) << c.energy;
}

TEST_F(MoodLibrary, NoSeedWithoutScoredSongs) {
    EXPECT_EQ(getEnergyMoodSeed(&engine, 0.5), nullptr);
    add(L"plain", false, 0, 0, 0);
    EXPECT_EQ(getEnergyMoodSeed(&engine, 0.5), nullptr);
    add(L"a", true, 300, -5, 12);
    add(L"b", true, 300, -5, 12);
    // Two songs with equal values span no range, so there is no scale to rank them on.
    EXPECT_EQ(getEnergyMoodSeed(&engine, 0.5), nullptr);
    Song* c = add(L"c", true, 301, -5, 12);
    EXPECT_EQ(getEnergyMoodSeed(&engine, 1.0), c);
}

}  // namespace
