/*
 * Pins down how style profiles and audio fingerprints are stored, read back and compared.
 * Fingerprints built by formula pass through the byte form and the stream records, and must return
 * value for value. Damaged input is tried too: a bad version makes a profile throw but marks a
 * fingerprint's stream as failed, and short data gives no print. The last part checks distances
 * and matching against figures worked out by hand, with a table of cases run under different
 * thresholds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Fingerprint.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "foundation/DataInput.h"
#include "tests/support/ScopedValue.h"

using namespace Veltracore;

namespace {

// Each seed shifts all 280 band values, so prints of different seeds differ. The default pitches
// are in descending order because reading sorts them that way; an unsorted set would not compare
// equal after a round trip. The list needs at least four entries.
Fingerprint makePrint(int seed, std::vector<int> pitchValues = {200, 150, 90, 10}) {
    Fingerprint f;
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i)
            f.bands[b][i] = static_cast<int16_t>((seed * 131 + b * 977 + i * 61) % 60000 - 30000);
    for (int p = 0; p < 4; ++p) f.pitches[p] = static_cast<uint8_t>(pitchValues[p]);
    return f;
}

// Pitches are compared by position, so two prints with the same pitches in another order count as
// different here.
bool samePrint(const Fingerprint& a, const Fingerprint& b) {
    return std::memcmp(a.bands, b.bands, sizeof a.bands) == 0 && std::memcmp(a.pitches, b.pitches, 4) == 0;
}

}  // namespace

TEST(ProfileTest, DistanceIsSumOfSquaredDifferences) {
    RawStyleScore a[kStyleDimensions], b[kStyleDimensions];
    for (int i = 0; i < kStyleDimensions; ++i) {
        a[i] = i * 0.5;
        b[i] = i * 0.5 + 1.0;
    }
    Profile p(a, 7), q(b, 3);
    EXPECT_EQ(p.distanceSq(p), 0.0);
    // All 35 dimensions differ by exactly 1, so the squares add up to 35; no root is taken.
    EXPECT_DOUBLE_EQ(p.distanceSq(q), 35.0);
    b[4] += 2.0;  // that dimension now differs by 3
    Profile r(b, 3);
    // 34 dimensions still differ by 1 and one by 3, which gives 34 + 9 = 43.
    EXPECT_DOUBLE_EQ(p.distanceSq(r), 34.0 + 9.0);
}

TEST(ProfileTest, RecordRoundTripAndLayout) {
    RawStyleScore v[kStyleDimensions];
    // Most of these values have no exact binary form, so the exact comparison below shows that
    // doubles are stored with all their bits.
    for (int i = 0; i < kStyleDimensions; ++i) v[i] = -1.25 * i + 0.1;
    Profile p(v, 42);
    BufferDataOutput out;
    p.writeOn(out);
    // One version byte, four bytes of count and 35 doubles of eight bytes: 1 + 4 + 280 = 285.
    ASSERT_EQ(out.bytes.size(), 285u);
    EXPECT_EQ(out.bytes[0], 1);
    // The count is stored high byte first, so a small one shows up in the last of bytes 1 to 4.
    EXPECT_EQ(out.bytes[4], 42);
    BufferDataInput in("profile", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<Profile> back(Profile::readFrom(in));
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(back->count, 42);
    for (int i = 0; i < kStyleDimensions; ++i) EXPECT_EQ(back->values[i], v[i]);
}

TEST(ProfileTest, UnknownRecordVersionIsRefused) {
    // The record has its full length, so the version is the reason for the refusal and not missing
    // data.
    std::vector<unsigned char> bytes(285, 0);
    bytes[0] = 2;
    BufferDataInput in("profile", bytes.data(), static_cast<int>(bytes.size()));
    try {
        // The caller owns the returned profile; the delete frees it if the version is accepted by
        // mistake.
        delete Profile::readFrom(in);
        FAIL() << "version 2 was accepted";
    } catch (const char* message) {
        EXPECT_STREQ(message, "unsupported version: Profile");
    }
}

TEST(VirtualDataTest, AlwaysHasDataAndReportsItsTypes) {
    VirtualData item(0x24);
    EXPECT_TRUE(item.hasData());
    EXPECT_EQ(item.getProfileType(), 100);
    EXPECT_EQ(item.getMusicDataType(), 1);
    EXPECT_EQ(item.getProfileCoreGenres(), 0x24);
    EXPECT_EQ(item.getProfile(), nullptr);
    EXPECT_EQ(item.getProfileAssociation(), &item);
    for (int16_t v : item.values) EXPECT_EQ(v, 0);
}

TEST(FingerprintTest, ByteFormRoundTripAndLayout) {
    Fingerprint f = makePrint(3);
    // With a null buffer getBytes reports the size needed: 1 version byte + 7 bands * 40 values *
    // 2 bytes + 4 pitches = 565.
    EXPECT_EQ(f.getBytes(nullptr), 565);
    unsigned char bytes[565];
    ASSERT_EQ(f.getBytes(bytes), 565);
    EXPECT_EQ(bytes[0], 1);
    // Band values are stored high byte first. Seed 3 gives -29607 here, which is 0x8C59 as 16
    // bits, so the bytes are 0x8C and 0x59.
    EXPECT_EQ(bytes[1], static_cast<unsigned char>(static_cast<uint16_t>(f.bands[0][0]) >> 8));
    EXPECT_EQ(bytes[2], static_cast<unsigned char>(static_cast<uint16_t>(f.bands[0][0]) & 0xFF));
    EXPECT_EQ(bytes[561], 200);
    EXPECT_EQ(bytes[564], 10);
    Fingerprint g;
    ASSERT_TRUE(g.setBytes(bytes, 565));
    EXPECT_TRUE(samePrint(f, g));
}

TEST(FingerprintTest, SetBytesRefusesWrongSizeOrVersion) {
    Fingerprint f = makePrint(5);
    unsigned char bytes[565];
    f.getBytes(bytes);
    Fingerprint original = makePrint(9);
    Fingerprint target(&original);
    // Size and version are tested one at a time, and the target must keep its old content after
    // either refusal.
    EXPECT_FALSE(target.setBytes(bytes, 564));
    EXPECT_TRUE(samePrint(target, original));
    bytes[0] = 2;
    EXPECT_FALSE(target.setBytes(bytes, 565));
    EXPECT_TRUE(samePrint(target, original));
}

TEST(FingerprintTest, VersionedRecordRoundTrip) {
    Fingerprint f = makePrint(11);
    BufferDataOutput out;
    f.writeOn(out);
    ASSERT_EQ(out.bytes.size(), 565u);
    BufferDataInput in("print", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<Fingerprint> back(Fingerprint::readFrom(in));
    EXPECT_FALSE(in.failed);
    EXPECT_TRUE(samePrint(f, *back));
}

TEST(FingerprintTest, BadVersionFailsStreamButReadingGoesOn) {
    Fingerprint f = makePrint(2);
    BufferDataOutput out;
    f.writeOn(out);
    // Unlike a profile, a fingerprint with an unknown version does not throw: the stream is marked
    // failed, yet the rest is read in the usual layout.
    out.bytes[0] = 7;
    BufferDataInput in("print", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<Fingerprint> back(Fingerprint::readFrom(in));
    EXPECT_TRUE(in.failed);
    EXPECT_EQ(in.failMessage, "Unsupported version");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(samePrint(f, *back));
}

TEST(FingerprintTest, ReadFingerprintGivesNullForFailedOrShortStreams) {
    Fingerprint f = makePrint(4);
    BufferDataOutput out;
    f.writeExternal(out);
    BufferDataInput whole("print", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<Fingerprint> ok(Fingerprint::readFingerprint(whole));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(samePrint(f, *ok));

    // 300 bytes end inside the bands, which alone take 560.
    BufferDataInput shortInput("print", out.bytes.data(), 300);
    EXPECT_EQ(Fingerprint::readFingerprint(shortInput), nullptr);
    EXPECT_TRUE(shortInput.failed);
    // Once failed, nothing more is read.
    EXPECT_EQ(Fingerprint::readFingerprint(shortInput), nullptr);
}

TEST(FingerprintTest, ReadingSortsPitchesAndAssignScales) {
    Fingerprint f = makePrint(1, {3, 9, 1, 7});
    BufferDataOutput out;
    f.writeExternal(out);
    BufferDataInput in("print", out.bytes.data(), static_cast<int>(out.bytes.size()));
    Fingerprint g;
    g.readExternal(in);
    // The pitches went in as 3, 9, 1, 7 and come out in descending order.
    EXPECT_EQ(std::vector<int>(g.pitches, g.pitches + 4), (std::vector<int>{9, 7, 3, 1}));

    std::vector<double> values(280, 0.0);
    // The flat array holds band after band: index 40 is the first value of band 1, and 279 is the
    // last of band 6.
    values[0] = 0.5;
    values[279] = -1.0;
    values[40] = 0.99999;
    // Pitches are cut to their low byte, so 0x101 becomes 1 before it shows up in the sorted
    // result.
    int pitches[4] = {3, 9, 0x101, 7};
    Fingerprint h;
    h.assign(values.data(), pitches);
    EXPECT_EQ(h.bands[0][0], 16383);  // 16383.5 truncated
    EXPECT_EQ(h.bands[6][39], -32767);
    // 0.99999 * 32767 is about 32766.67; the fraction is dropped, not rounded.
    EXPECT_EQ(h.bands[1][0], 32766);
    EXPECT_EQ(std::vector<int>(h.pitches, h.pitches + 4), (std::vector<int>{9, 7, 3, 1}));
}

TEST(FingerprintTest, DistanceIsMeanBandDistanceInPercent) {
    Fingerprint a = makePrint(6);
    EXPECT_EQ(a.distance(&a), 0.0);
    Fingerprint b(&a);
    // Band 2 differs by 100 in each of its 40 values: band distance 100 * sqrt(40).
    for (int i = 0; i < 40; ++i) b.bands[2][i] = static_cast<int16_t>(b.bands[2][i] + (b.bands[2][i] > 0 ? -100 : 100));
    // The other six bands add 0 but still count in the mean: 632.46 / 32767 / 7 * 100 is about
    // 0.276 percent.
    EXPECT_NEAR(a.distance(&b), 100.0 * std::sqrt(40.0) / 32767.0 / 7.0 * 100.0, 1e-9);
}

struct MatchCase {
    const char* what;
    std::vector<int> pitchesA;
    std::vector<int> pitchesB;
    int band;        // band whose values differ
    int difference;  // added to each of its 40 values
    // Percent of the largest budget, 7 * 32767 = 229369. At 50, a difference of 18000 gives about
    // 113842 and fits, while 18200 gives about 115107 and does not; at 10 the budget is just
    // 22936.9.
    double threshold;
    // True when at least three of the four pitches are shared, whatever their order.
    bool pitchMatch;
    bool printMatch;
};

class FingerprintMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FingerprintMatch, FollowsPitchAgreementAndBandBudget) {
    const MatchCase& c = GetParam();
    // The threshold is a global that printMatches depends on, so it must be set before the match
    // calls below.
    testsupport::ScopedValue threshold(FingerprintThreshold, c.threshold);
    Fingerprint a;
    Fingerprint b;
    for (int p = 0; p < 4; ++p) {
        a.pitches[p] = static_cast<uint8_t>(c.pitchesA[p]);
        b.pitches[p] = static_cast<uint8_t>(c.pitchesB[p]);
    }
    for (int i = 0; i < 40; ++i) {
        // The difference is split around zero. For 32767 the halves are -16383 and 16384, so the
        // odd unit is not lost.
        a.bands[c.band][i] = static_cast<int16_t>(-c.difference / 2);
        b.bands[c.band][i] = static_cast<int16_t>(c.difference - c.difference / 2);
    }
    EXPECT_EQ(a.pitchMatches(&b), c.pitchMatch) << c.what;
    EXPECT_EQ(a.printMatches(&b), c.printMatch) << c.what;
    EXPECT_EQ(a.matches(&b), c.pitchMatch && c.printMatch) << c.what;
}

// Band distance = difference * sqrt(40); the default budget is 114684.5.
INSTANTIATE_TEST_SUITE_P(
    Table, FingerprintMatch,
    ::testing::Values(MatchCase{"identical", {9, 7, 3, 1}, {9, 7, 3, 1}, 0, 0, 50.0, true, true},
                      MatchCase{"three pitches shared", {9, 7, 3, 1}, {9, 7, 3, 200}, 0, 0, 50.0, true, true},
                      MatchCase{"two pitches shared", {9, 7, 3, 1}, {9, 7, 100, 200}, 0, 0, 50.0, false, true},
                      MatchCase{"pitches in another order", {9, 7, 3, 1}, {1, 3, 7, 9}, 0, 0, 50.0, true, true},
                      MatchCase{"full-scale first band", {9, 7, 3, 1}, {9, 7, 3, 1}, 0, 32767, 50.0, true, false},
                      MatchCase{"within budget", {9, 7, 3, 1}, {9, 7, 3, 1}, 3, 18000, 50.0, true, true},
                      MatchCase{"just over budget", {9, 7, 3, 1}, {9, 7, 3, 1}, 6, 18200, 50.0, true, false},
                      MatchCase{"lower threshold tightens", {9, 7, 3, 1}, {9, 7, 3, 1}, 3, 18000, 10.0, true, false},
                      MatchCase{"higher threshold loosens", {9, 7, 3, 1}, {9, 7, 3, 1}, 0, 32767, 100.0, true, true}));
