// Distances of mixes: to one seed with and without a profile term, to
// several seeds with songs to avoid, between fingerprints and profiles, the
// modifier base, the factories and the profile angles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/Album.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "mixing/Distances.h"
#include "mixing/Distances.h"
#include "mixing/ProfileAngles.h"

namespace {

using namespace Veltracore;

// Small songs and profiles are built in memory, and each result is compared with a sum worked out
// by hand or with one taken from a simpler distance. DistanceWithProfile is checked first against
// acoustic and the profile terms, then serves as the reference for the multi-seed distance. The
// distances hold plain pointers to the seeds, profiles and prints they are given, so those objects
// must outlive the calls. Later tests cover the factory's choice, the marker values for unusable
// items, ownership in the modifier base, and the angles.
constexpr double kHalfPi = 1.5707963268;

// A song with analysis values and, optionally, a profile through its album.
struct TestSong {
    Song song;
    Album album;

    // With a profile, song.album points at this object's own album member, so a TestSong must not
    // be copied or moved: the copy's song would still refer to the first album. The album gets its
    // own heap copy of the profile, so pointer checks have to compare with album.profile, not with
    // the argument.
    explicit TestSong(std::initializer_list<int> vals, const Profile* profile = nullptr) {
        int i = 0;
        for (int v : vals) song.values[i++] = static_cast<int16_t>(v);
        song.flags |= kSongHasData;
        if (profile != nullptr) {
            album.profile = new Profile(*profile);
            song.album = &album;
        }
    }
};

// Values left out keep what Profile's constructor gives. The expected sums below need them to be
// equal in all profiles, and the right-angle check needs them to be zero.
Profile profileOf(std::initializer_list<double> vals) {
    Profile p;
    p.count = 3;
    int i = 0;
    for (double v : vals) p.values[i++] = v;
    return p;
}

// The acoustic part written out: squared, profile-scaled differences of the
// first 33 values.
double acoustic(const MusicData& seed, const MusicData& song, const Profile& p) {
    double sum = 0;
    for (int i = 0; i < 33; ++i) {
        // The profile value scales the difference before it is squared, so a value of 2 makes a
        // dimension count four times and 0.5 a quarter.
        const double d = (double(seed.values[i]) - song.values[i]) * p.values[i];
        sum += d * d;
    }
    return sum;
}

TEST(DistanceWithProfile, AcousticPartAndProfileTerms) {
    const Profile seedProfile = profileOf({1.0, 2.0, 0.0, 0.5});
    const Profile songProfile = profileOf({1.5, 2.0, 3.0, 0.5});
    TestSong seed({10, 20, 30, 40});
    TestSong profiled({12, 17, 5000, 41}, &songProfile);
    TestSong bare({12, 17, 5000, 41});

    // The weight is inside the square, so the profile term grows quadratically: weight 1 gives
    // about 2168.9, weight 3 nine times as much, about 19520.
    const double scale1 = std::pow(652.0 / 14.0, 2);
    DistanceWithProfile plain(&seedProfile, 1, false, &seed.song);
    EXPECT_NEAR(plain.scale, 2168.9, 0.1);
    // Dimension 2 has profile value 0: its large difference counts nothing.
    const double acousticPart = acoustic(seed.song, profiled.song, seedProfile);
    // The differences are -2, 3, -4970 and -1; scaled by 1, 2, 0 and 0.5 and squared they add up
    // to 4 + 36 + 0 + 0.25 = 40.25.
    EXPECT_DOUBLE_EQ(acousticPart, 4.0 * 1 + 9.0 * 4 + 1.0 * 0.25);
    EXPECT_DOUBLE_EQ(plain(&profiled.song), acousticPart + seedProfile.distanceSq(songProfile) * scale1);
    // A song without a profile gets the fixed value 196 in place of a profile distance. As 196 is
    // 14 squared, the term comes to 652 squared, or 425104, at weight 1.
    EXPECT_DOUBLE_EQ(plain(&bare.song), acousticPart + 196.0 * scale1);

    // The third argument swaps the profile distance for the angle between the profiles times 13.5.
    // A missing profile counts as a right angle, which gives about 21.2 before scaling.
    DistanceWithProfile angled(&seedProfile, 3, true, &seed.song);
    const double scale3 = std::pow(652.0 * 3 / 14.0, 2);
    EXPECT_DOUBLE_EQ(angled(&bare.song), acousticPart + kHalfPi * 13.5 * scale3);
    EXPECT_NEAR(kHalfPi * 13.5, 21.2, 0.01);
    EXPECT_DOUBLE_EQ(angled(&profiled.song),
                     acousticPart + getProfileAngle(&seedProfile, &songProfile) * 13.5 * scale3);
    EXPECT_EQ(plain.debug(), "DistanceWithProfile");
}

TEST(DistanceWithProfile, StopsAtTheCutOffWithoutTheProfileTerm) {
    Profile huge = profileOf({});
    for (double& v : huge.values) v = 10.0;
    TestSong seed({30000, 30000, 30000});
    TestSong far({-30000, -30000, -30000}, &huge);
    DistanceWithProfile d(&huge, 5, false, &seed.song);
    // The first dimension alone exceeds the cut-off and is returned as it is.
    EXPECT_DOUBLE_EQ(d(&far.song), 60000.0 * 10 * 60000.0 * 10);
    EXPECT_GT(d(&far.song), kDistanceCutOff);
}

TEST(CreateDistance, PicksTheDistanceByWeightAndProfile) {
    const Profile own = profileOf({1.0, 1.0});
    const Profile given = profileOf({2.0, 0.0});
    TestSong withProfile({5, 6}, &own);
    TestSong without({5, 6});
    struct Case {
        MusicData* seed;
        int weight;
        Profile* profile;
        const char* kind;
        const Profile* used;
    };
    // A weight of 0 gives the plain distance even when profiles exist. With another weight the
    // given profile goes before the seed's own, and with neither the plain distance is used again.
    for (const Case& c : {Case{&withProfile.song, 0, const_cast<Profile*>(&given), "BasicSongDistance", nullptr},
                          Case{&withProfile.song, 2, nullptr, "DistanceWithProfile", withProfile.album.profile},
                          Case{&withProfile.song, 2, const_cast<Profile*>(&given), "DistanceWithProfile", &given},
                          Case{&without.song, 2, nullptr, "BasicSongDistance", nullptr},
                          Case{&without.song, 1, const_cast<Profile*>(&given), "DistanceWithProfile", &given}}) {
        std::unique_ptr<SongDistance> d(createDistance(c.seed, c.weight, false, c.profile));
        ASSERT_EQ(d->debug(), c.kind) << c.weight;
        if (auto* p = dynamic_cast<DistanceWithProfile*>(d.get())) {
            // Compares addresses, not contents: the distance must refer to the chosen profile
            // itself, here the album's heap copy or the one passed in.
            EXPECT_EQ(p->profile, c.used);
            EXPECT_EQ(p->seed, c.seed);
        } else {
            EXPECT_DOUBLE_EQ((*d)(&without.song), distanceSquared(c.seed, &without.song));
        }
    }
}

TEST(MultiSongDistance, NearestSeedUnlessANegativeIsNearerOrTheSongIsExcluded) {
    TestSong seedA({0, 0}), seedB({1000, 0}), negative({2000, 0});
    TestSong nearB({1100, 0}), nearNegative({1900, 0}), excluded({10, 0});
    MultiSongDistance d(nullptr);
    EXPECT_DOUBLE_EQ(d(&nearB.song), kRejectedDistance);  // no seeds: nothing may be chosen
    d.seeds = {&seedA.song, &seedB.song};
    d.negatives = {&negative.song};
    d.exclusions = {&excluded.song};
    // The candidate is 100 from seedB and 900 from the negative, so the result is 100 squared. The
    // next negative case mirrors this: 1900 is 100 from the negative but 900 from the nearest
    // seed.
    EXPECT_DOUBLE_EQ(d(&nearB.song), distanceSquared(&nearB.song, &seedB.song));
    EXPECT_LT(d(&nearB.song), distanceSquared(&nearB.song, &seedA.song));
    EXPECT_DOUBLE_EQ(d(&nearNegative.song), kRejectedDistance);
    // At 10 from seedA this song would be an excellent match, so only the exclusion can explain
    // the rejection.
    EXPECT_DOUBLE_EQ(d(&excluded.song), kRejectedDistance);
    EXPECT_GT(kRejectedDistance, kDistanceCutOff);
}

TEST(MultiSongDistance, LoadsSeedsAndCorrectionsOfARemembredMix) {
    TestSong s1({0}), s2({100}), pos({200}), neg({300}), ex({400});
    std::vector<MusicData*> seeds{&s1.song, &s2.song};
    std::vector<Song*> songs;
    BySongs mix(seeds, songs, L"mix", 0, nullptr);
    mix.addPositive(&pos.song);
    mix.addNegative(&neg.song);
    mix.addExclusion(&ex.song);
    MultiSongDistance d(nullptr);
    mix.update(d);
    // Positives are appended behind the original seeds. The order matters where a profile distance
    // falls back to the first seed's profile.
    EXPECT_EQ(d.seeds, (std::vector<const MusicData*>{&s1.song, &s2.song, &pos.song}));
    EXPECT_EQ(d.negatives, (std::vector<const Song*>{&neg.song}));
    EXPECT_EQ(d.exclusions, (std::vector<const Song*>{&ex.song}));
}

TEST(MultiSongDistanceWithProfile, EachItemUsesItsProfileOrTheFirstSeeds) {
    const Profile first = profileOf({1.0, 1.0});
    const Profile second = profileOf({3.0, 0.5});
    const Profile fixed = profileOf({0.5, 2.0});
    TestSong seedA({0, 0}, &first), seedB({400, 0}, &second), seedC({800, 0});
    TestSong candidate({700, 30});

    MultiSongDistanceWithProfile d(1, false, nullptr);
    EXPECT_FALSE(d.fixedProfile);
    d.seeds = {&seedA.song, &seedB.song, &seedC.song};
    const double viaA = DistanceWithProfile(&first, 1, false, &seedA.song)(&candidate.song);
    const double viaB = DistanceWithProfile(&second, 1, false, &seedB.song)(&candidate.song);
    const double viaC = DistanceWithProfile(&first, 1, false, &seedC.song)(&candidate.song);  // falls back
    // The candidate has no profile, so the same fixed term is added for each seed. The full
    // acoustic parts are 490900, 810225 and 10900, which makes the seed that borrows the first
    // profile the nearest.
    EXPECT_DOUBLE_EQ(d(&candidate.song), std::min({viaA, viaB, viaC}));

    MultiSongDistanceWithProfile f(1, false, &fixed);
    EXPECT_TRUE(f.fixedProfile);
    f.seeds = {&seedA.song, &seedB.song};
    // A fixed profile replaces those of the seeds. Under {0.5, 2.0} the acoustic parts are 126100
    // for seedA and 26100 for seedB.
    EXPECT_DOUBLE_EQ(f(&candidate.song), std::min(DistanceWithProfile(&fixed, 1, false, &seedA.song)(&candidate.song),
                                                  DistanceWithProfile(&fixed, 1, false, &seedB.song)(&candidate.song)));

    TestSong negative({690, 30}, &first);
    d.negatives = {&negative.song};
    EXPECT_DOUBLE_EQ(d(&candidate.song), kRejectedDistance);
    // Emptied so that the next rejection can come only from the exclusion.
    d.negatives.clear();
    d.exclusions = {&candidate.song};
    EXPECT_DOUBLE_EQ(d(&candidate.song), kRejectedDistance);
    EXPECT_EQ(d.debug(), "MultiSongDistanceWithProfile");
}

TEST(FPDistance, NearestPrintOrAThousand) {
    FPDistance d;
    Song song;
    EXPECT_DOUBLE_EQ(d(&song), 1000.0);
    auto near = std::make_unique<Fingerprint>();
    auto far = std::make_unique<Fingerprint>();
    song.fingerprint = new Fingerprint();
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i) {
            song.fingerprint->bands[b][i] = 1000;
            near->bands[b][i] = 1100;
            far->bands[b][i] = -5000;
        }
    EXPECT_DOUBLE_EQ(d(&song), 1000.0);  // no prints listed
    // The far print is listed first, so taking just the first entry would fail.
    d.prints = {far.get(), near.get()};
    const double toNear = song.fingerprint->distance(near.get());
    ASSERT_LT(toNear, song.fingerprint->distance(far.get()));
    EXPECT_DOUBLE_EQ(d(&song), toNear);
}

TEST(ProfileDistances, BasicAndMultiProfile) {
    const Profile target = profileOf({1.0, 0.0});
    const Profile other = profileOf({0.0, 5.0});
    TestSong item({0}, &target), nearOther({0}, nullptr), missing({0});
    nearOther.album.profile = new Profile(profileOf({0.0, 4.0}));
    nearOther.song.album = &nearOther.album;

    BasicProfileDistance basic(&other);
    EXPECT_DOUBLE_EQ(basic(&missing.song), 1e12);
    EXPECT_DOUBLE_EQ(basic(&item.song), 1.0 + 25.0);
    // The factory takes the item's own profile {1, 0} as the target; against {0, 4} that gives 1 +
    // 16.
    std::unique_ptr<ProfileProviderDistance> made(createDistance(&item.song));
    EXPECT_DOUBLE_EQ((*made)(&nearOther.song), 1.0 + 16.0);

    MultiProfileDistance multi;
    // Here an unusable item is marked by -1, not by a large number. It compares as nearer than any
    // real squared distance, so it has to be tested for before sorting.
    EXPECT_DOUBLE_EQ(multi(&item.song), -1.0);  // no targets
    multi.targets = {&target};
    EXPECT_DOUBLE_EQ(multi(&missing.song), -1.0);
    EXPECT_DOUBLE_EQ(multi(&nearOther.song), 17.0);
    multi.avoid = {&other};
    // The item {0, 4} is 1 from the avoided {0, 5} but 17 from the target. The item checked next
    // is 0 from the target and 26 from the avoided one, so it passes.
    EXPECT_DOUBLE_EQ(multi(&nearOther.song), -1.0);  // nearer to the avoided profile
    EXPECT_DOUBLE_EQ(multi(&item.song), 0.0);
}

// Counts its deletions so ownership of the wrapped distance shows.
class CountedDistance : public SongDistance {
public:
    // The counter is held by reference because it is read after the object is gone; it must
    // outlive every instance.
    explicit CountedDistance(int& deleted) : deleted(deleted) {}
    ~CountedDistance() override { ++deleted; }
    double operator()(const Song*) const override { return 1.0; }
    std::string debug() const override { return "Counted"; }
    int& deleted;
};

class PassThrough : public ModifierDistance {
public:
    using ModifierDistance::ModifierDistance;
    // Doubling the core's 1.0 shows that the result really went through both objects.
    double operator()(const Song* s) const override { return (*core)(s)*2; }
    double operator()(const ProfileProvider*) const override { return 0; }
    std::string debug() const override { return "PassThrough"; }
};

TEST(ModifierDistance, OwnsTheCoreItWraps) {
    int deleted = 0;
    {
        PassThrough m(new CountedDistance(deleted));
        EXPECT_EQ(m.profileCore, nullptr);
        Song s;
        EXPECT_DOUBLE_EQ(m(&s), 2.0);
        // Replacing the core deletes the old one at once, hence a count of 1 while m still lives.
        // The new core follows at the end of the scope.
        m.setCore(new CountedDistance(deleted));
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
}

TEST(ProfileAngles, MissingSidesAndSameDirection) {
    const Profile p = profileOf({1.0, 2.0, 3.0});
    const Profile orthogonal = profileOf({0.0, 0.0, 0.0, 4.0});
    // A missing side returns exactly this rounded constant. It differs from M_PI / 2 by about
    // 5e-12, too much for EXPECT_DOUBLE_EQ, so computed right angles are checked with a tolerance
    // instead.
    EXPECT_DOUBLE_EQ(getProfileAngle(nullptr, &p), kHalfPi);
    EXPECT_DOUBLE_EQ(getProfileAngle(&p, nullptr), kHalfPi);
    EXPECT_NEAR(getProfileAngle(&p, &p), 0.0, 1e-6);
    EXPECT_NEAR(getProfileAngle(&p, &orthogonal), M_PI / 2, 1e-6);

    TestSong a({100, 200, 300}), b({200, 400, 600}), c({0, 0, 0, 50});
    Song noData;
    // The values of b are twice those of a: only direction counts, not length.
    EXPECT_NEAR(getMusicAngle(&a.song, &b.song), 0.0, 1e-6);
    EXPECT_NEAR(getMusicAngle(&a.song, &c.song), M_PI / 2, 1e-6);
    EXPECT_DOUBLE_EQ(getMusicAngle(&a.song, &noData), kHalfPi);
}

}  // namespace
