/*
 * Checks the profile angle functions against a direct calculation, then the profile copies and the
 * random jitter. The sparse and dense angle tests take their expected values from dotAngle or from
 * a known angle, and compare exactly with kUnknownAngle where no angle can be given. The jitter
 * tests set the seed first, so their draws can be repeated.
 */
#include "foundation/angles.h"
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Angle from the normalised dot product, computed directly.
double dotAngle(const std::vector<double>& a, const std::vector<double>& b) {
    // Needs b to be at least as long as a, and neither vector all zero, since the division would
    // then be 0 / 0.
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return std::acos(dot / std::sqrt(na * nb));
}

TEST(SparseAngle, MergesPairListsByIndex) {
    // Each list opens with its number of pairs, followed by index and value in turn: here 10 at
    // index 3 and -4 at index 7.
    std::vector<short> same = {2, 3, 10, 7, -4};
    std::vector<short> other = {2, 7, 5, 9, 1};  // shares index 7
    std::vector<short> disjoint = {1, 4, 6};
    std::vector<short> empty = {0};
    std::vector<short> extreme = {1, 1, 32767};

    // The tolerance is wider than 1e-12 because acos is steep near 1: a cosine that is off by
    // 1e-16 already moves the angle by about 1e-8.
    EXPECT_NEAR(0.0, calculateAngleBetweenProfiles(same.data(), same.data()), 1e-6);
    // Dense equivalents over indices 3, 7, 9: (10, -4, 0) and (0, 5, 1).
    EXPECT_NEAR(dotAngle({10, -4, 0}, {0, 5, 1}), calculateAngleBetweenProfiles(same.data(), other.data()), 1e-12);
    // Lists without a common index give the constant itself, unlike the dense vectors at right
    // angles below, which give acos(0).
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(same.data(), disjoint.data()));
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(same.data(), nullptr));
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(nullptr, same.data()));
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(empty.data(), same.data()));
    // Large values do not overflow the sums.
    EXPECT_NEAR(0.0, calculateAngleBetweenProfiles(extreme.data(), extreme.data()), 1e-6);
}

TEST(DenseAngle, ShortAndDoubleVectors) {
    short x[2] = {1, 0}, y[2] = {0, 1}, zero[2] = {0, 0}, a[2] = {1, 1}, b[2] = {2, 2};
    EXPECT_DOUBLE_EQ(std::acos(0.0), calculateAngleBetweenProfiles(x, y, 2));
    EXPECT_NE(kUnknownAngle, calculateAngleBetweenProfiles(x, y, 2));  // full precision, not the constant
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(x, zero, 2));
    EXPECT_NEAR(0.0, calculateAngleBetweenProfiles(a, b, 2), 1e-6);
    // The three squares add up to 3221094402, more than a 32-bit signed integer can hold, so this
    // fails if the sums are kept in one.
    short big[3] = {32767, -32768, 32767}, big2[3] = {-32768, 32767, 32767};
    EXPECT_NEAR(dotAngle({32767, -32768, 32767}, {-32768, 32767, 32767}), calculateAngleBetweenProfiles(big, big2, 3),
                1e-9);

    double p[3] = {1.5, -2, 0.25}, q[3] = {0.5, 4, 1};
    EXPECT_NEAR(dotAngle({1.5, -2, 0.25}, {0.5, 4, 1}), calculateAngleBetweenProfiles(p, q, 3), 1e-12);
    double dz[3] = {0, 0, 0};
    EXPECT_EQ(kUnknownAngle, calculateAngleBetweenProfiles(p, dz, 3));
}

TEST(ProfileCopies, CopyExactlyCountAndPairs) {
    // The leading 3 counts pairs, so the profile has 1 + 2 * 3 = 7 shorts, or 14 bytes.
    short s[7] = {3, 1, 2, 3, 4, 5, 6};
    short* copy = copyShortProfile(s);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(s, copy);
    EXPECT_EQ(0, memcmp(s, copy, 14));
    delete[] copy;
    EXPECT_EQ(nullptr, copyShortProfile(nullptr));

    // Same layout with ints: 1 + 2 * 2 = 5 values, or 20 bytes.
    int a[5] = {2, 100, -1, 200, 7};
    int* acopy = copyArtistProfile(a);
    ASSERT_NE(nullptr, acopy);
    EXPECT_EQ(0, memcmp(a, acopy, 20));
    delete[] acopy;
    EXPECT_EQ(nullptr, copyArtistProfile(nullptr));
}

TEST(Jitter, StaysStrictlyInsideTheSpreadAndUsesBothSides) {
    // A fixed seed keeps the counts below the same from run to run.
    seedRandom(12345);
    int below = 0, above = 0;
    for (int i = 0; i < 2000; ++i) {
        // A spread of 0.2 allows factors between 0.8 and 1.2, both ends excluded.
        double f = jitterExponential(0.2);
        ASSERT_GT(f, 0.8);
        ASSERT_LT(f, 1.2);
        if (f < 1) ++below;
        if (f > 1) ++above;
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    // A spread of zero or less gives exactly 1, so values scaled by it stay unchanged.
    EXPECT_EQ(1.0, jitterExponential(0.0));
    EXPECT_EQ(1.0, jitterExponential(-1.0));
}

}  // namespace

namespace {

TEST(Jitter, TheSameSeedGivesTheSameSequence) {
    std::vector<double> first, second;
    seedRandom(77);
    for (int i = 0; i < 50; ++i) first.push_back(jitterExponential(0.3));
    // Seeding again must restart the sequence completely; the 50 values are then compared exactly,
    // without a tolerance.
    seedRandom(77);
    for (int i = 0; i < 50; ++i) second.push_back(jitterExponential(0.3));
    EXPECT_EQ(first, second);
    seedRandom(78);
    // Only the first draw after seed 78 is compared with the first after seed 77.
    EXPECT_NE(first.front(), jitterExponential(0.3));
}

}  // namespace
