// Library statistics, aggregate, borrowed and raw profiles, nearest artists
// and albums, the plain analysis distance and local core genres.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/Engine.h"
#include "engine/Profile.h"
#include "engine/ProfileProviderDistance.h"
#include "tests/engine/LibraryFixture.h"

using namespace librarytest;

namespace {

// Adds `count` songs spread over the given numbers of artists and albums;
// the first `analysed` of them get analysis values from `value(song, dim)`.
template <typename ValueOf>
void fill(Engine& engine, int count, int artistCount, int albumCount, int analysed, ValueOf value) {
    // Song i goes to artist i % artistCount and album i % albumCount, so with four of each, song 5
    // lands on "Artist 1" and "Album 1". A failed ASSERT_NE leaves this helper only; the calling
    // test goes on.
    for (int i = 0; i < count; ++i) {
        const std::wstring n = std::to_wstring(i);
        Song* s = addTagged(engine, L"/cal/" + n + L".fak",
                            tags(L"S" + n, L"Artist " + std::to_wstring(i % artistCount),
                                 L"Album " + std::to_wstring(i % albumCount), L"Rock"));
        ASSERT_NE(s, nullptr);
        if (i >= analysed) continue;
        // The flag marks the values as present. Songs from `analysed` upwards skip this, so they
        // are in the library without counting as analysed.
        s->flags |= kSongHasData;
        for (int d = 0; d < 35; ++d) s->values[d] = static_cast<int16_t>(value(i, d));
    }
}

// One differing dimension is enough for false. Exact comparison is right here because the built-in
// numbers are expected unchanged, not recomputed.
bool usesBuiltIn(const Engine& e) {
    for (int d = 0; d < 35; ++d)
        if (e.averages[d] != coreAverage[d] || e.deviations[d] != coreVariance[d]) return false;
    return true;
}

TEST(Calibration, SwitchesToTheLibraryStatisticsAtItsThresholds) {
    struct Case {
        int songs, artists, albums, analysed;
        bool builtIn;
    };
    // The cases step over one limit at a time: 99 against 100 analysed songs, one artist against
    // two, one album against two. The 120-song rows show that analysed songs are counted, not
    // songs in the library.
    const Case cases[] = {
        {99, 2, 2, 99, true},   {100, 2, 2, 100, false}, {100, 1, 2, 100, true},
        {100, 2, 1, 100, true}, {120, 3, 3, 99, true},   {120, 3, 3, 100, false},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so that statistics taken over by an earlier case can't leak
        // into the next.
        Engine engine(nullptr, false, false);
        fill(engine, c.songs, c.artists, c.albums, c.analysed, [](int i, int d) { return (i * 37 + d * 11) % 500; });
        engine.calibrate();
        EXPECT_EQ(usesBuiltIn(engine), c.builtIn) << c.songs << " songs, " << c.analysed << " analysed";
    }
}

TEST(Calibration, MeansAndSampleDeviationsOfAnalysedSongs) {
    Engine engine(nullptr, false, false);
    // Values of dimension d: i * (d + 1) for song i; dimension 7 is constant.
    fill(engine, 110, 4, 4, 100, [](int i, int d) { return d == 7 ? 42 : i * (d + 1); });
    engine.calibrate();
    // In dimension 0 the values are 0 to 99: the mean is 49.5, the squares add up to 83325, and
    // the deviation is sqrt(83325 / 99), about 29.01. Dividing by 99 instead of 100 makes it the
    // sample deviation. The ten songs without data must not shift either number.
    for (int d : {0, 3, 34}) {
        double sum = 0, squares = 0;
        for (int i = 0; i < 100; ++i) sum += i * (d + 1);
        const double mean = sum / 100;
        for (int i = 0; i < 100; ++i) squares += (i * (d + 1) - mean) * (i * (d + 1) - mean);
        EXPECT_DOUBLE_EQ(engine.averages[d], mean) << d;
        EXPECT_NEAR(engine.deviations[d], std::sqrt(squares / 99), 1e-9) << d;
    }
    EXPECT_EQ(engine.averages[7], 42);
    EXPECT_EQ(engine.deviations[7], 0);
    // Artists and albums got profiles; the constant dimension is 0 in them.
    for (const Artist* a : engine.artists) {
        // ASSERT, because the next line dereferences the profile. With a deviation of 0 a plain
        // division would be undefined, so the profile is expected to hold 0 there.
        ASSERT_NE(a->profile, nullptr);
        EXPECT_EQ(a->profile->values[7], 0);
    }
    for (const Album* a : engine.albums) ASSERT_NE(a->profile, nullptr);
}

TEST(Profiles, AggregateBorrowedAndRaw) {
    double averages[35], deviations[35];
    for (int d = 0; d < 35; ++d) {
        averages[d] = 10;
        deviations[d] = d == 5 ? 0 : 2;
    }
    // `owned` keeps the objects alive while `items` holds plain pointers to them, so values
    // changed later through `owned` are seen by calls that take `items`.
    std::vector<std::unique_ptr<VirtualData>> owned;
    std::vector<MusicData*> items;
    for (int v : {14, 18}) {
        owned.emplace_back(new VirtualData(0));
        for (int d = 0; d < 35; ++d) owned.back()->values[d] = static_cast<int16_t>(v);
        items.push_back(owned.back().get());
    }
    // The second argument is the least number of items needed: two items satisfy 2, while asking
    // for 3 below gives null. The caller owns the returned profile.
    std::unique_ptr<Profile> p(getAggregateProfile(items, 2, averages, deviations));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 2);
    EXPECT_DOUBLE_EQ(p->values[0], 3.0);  // mean 16, (16 - 10) / 2
    EXPECT_EQ(p->values[5], 0.0);         // no deviation
    EXPECT_EQ(getAggregateProfile(items, 3, averages, deviations), nullptr);

    // Means equal to the averages give no profile.
    for (int d = 0; d < 35; ++d) averages[d] = 16;
    // The minimum of 1 is met here, so null can only come from every value being 0.
    EXPECT_EQ(getAggregateProfile(items, 1, averages, deviations), nullptr);

    double values[35];
    for (int d = 0; d < 35; ++d) values[d] = 20;
    // The averages are 16 by now, so each value becomes (20 - 16) / 2 = 2. The count of 7 is taken
    // as given, and dimension 5 is 0 again for lack of a deviation.
    std::unique_ptr<Profile> borrowed(getBorrowedProfile(values, 7, averages, deviations));
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(borrowed->count, 7);
    EXPECT_DOUBLE_EQ(borrowed->values[1], 2.0);
    EXPECT_EQ(borrowed->values[5], 0.0);
    EXPECT_EQ(getBorrowedProfile(nullptr, 7, averages, deviations), nullptr);

    struct Raw {
        int a, b;
        short expected;
    };
    // The raw mean is cut towards zero: 3 / 2 gives 1, -3 / 2 gives -1 and not -2, 1 / 2 gives 0,
    // and 203 / 2 gives 101.
    for (const Raw& r : {Raw{1, 2, 1}, Raw{-1, -2, -1}, Raw{-3, 4, 0}, Raw{100, 103, 101}}) {
        owned[0]->values[9] = static_cast<int16_t>(r.a);
        owned[1]->values[9] = static_cast<int16_t>(r.b);
        short out[35] = {};
        ASSERT_TRUE(getRawProfile(out, items, 2));
        EXPECT_EQ(out[9], r.expected) << r.a << " " << r.b;
    }
    // 77 is a marker: a refused call must leave the caller's array as it was.
    short untouched[35];
    for (short& v : untouched) v = 77;
    EXPECT_FALSE(getRawProfile(untouched, items, 3));
    EXPECT_EQ(untouched[9], 77);
}

TEST(Profiles, SongsWithoutDataDoNotCount) {
    Engine engine(nullptr, false, false);
    fill(engine, 5, 1, 1, 1, [](int, int d) { return 1000 + d; });
    // One analysed song is far below the limit of 100, so the built-in statistics stay in force,
    // and the expected value below is computed from them.
    engine.calibrate();
    std::vector<Song*> songs = engine.songs;
    // Five songs are passed but one has data, so a minimum of 2 fails and a minimum of 1 succeeds
    // with a count of 1.
    EXPECT_EQ(engine.getAggregateProfile(songs, 2), nullptr);
    std::unique_ptr<Profile> one(engine.getAggregateProfile(songs, 1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->count, 1);
    EXPECT_DOUBLE_EQ(one->values[0], (1000 - coreAverage[0]) / coreVariance[0]);
}

class ByFirstValue : public ProfileProviderDistance {
public:
    // A negative result refuses the item: value 2 gives -0.5 and is left out, value 3 gives 0.5
    // and is the nearest. The profile is used unchecked, so each item offered must have one.
    double operator()(const ProfileProvider* p) const override {
        const Profile* profile = p->getProfile();
        return profile->values[0] - 2.5;  // items below 2.5 are refused
    }
};

TEST(Nearest, ArtistsAndAlbumsInAscendingOrder) {
    Engine engine(nullptr, false, false);
    fill(engine, 10, 10, 10, 0, [](int, int) { return 0; });
    // Artist k and album k get a profile whose values are all k.
    auto profileOf = [](double v) {
        double values[35];
        for (double& x : values) x = v;
        return new Profile(values, 1);
    };
    for (Artist* a : engine.artists) {
        // "Artist " is seven characters long and "Album " six, so the rest of the name is the
        // number k.
        const int k = std::stoi(narrow(a->name).substr(7));
        a->profile = profileOf(k);
        // The form that takes a target profile skips hidden artists, so the flag has to go before
        // the searches.
        a->flags &= ~kArtistHidden;
    }
    for (Album* a : engine.albums) a->profile = profileOf(std::stoi(narrow(a->name).substr(6)));
    // 6.2 avoids ties: 6 is 0.2 away in each dimension, 7 is 0.8 and 5 is 1.2. With 6.0, artists 5
    // and 7 would be equally near.
    std::unique_ptr<Profile> target(profileOf(6.2));

    EXPECT_EQ(namesOf(engine.nearestArtists(nullptr, target.get(), 3)),
              (std::vector<std::string>{"Artist 6", "Artist 7", "Artist 5"}));
    // Asking for more than there are returns what there is.
    EXPECT_EQ(engine.nearestArtists(nullptr, target.get(), 20).size(), 10u);
    EXPECT_EQ(namesOf(engine.nearestAlbums(nullptr, target.get(), 2)),
              (std::vector<std::string>{"Album 6", "Album 7"}));

    // Hidden artists are skipped by the profile form only.
    engine.getArtist(L"Artist 6", nullptr)->flags |= kArtistHidden;
    EXPECT_EQ(namesOf(engine.nearestArtists(nullptr, target.get(), 2)),
              (std::vector<std::string>{"Artist 7", "Artist 5"}));
    ByFirstValue distance;
    // Artists 0 to 2 get negative distances and are refused; 3, 4 and 5 follow with 0.5, 1.5 and
    // 2.5.
    EXPECT_EQ(namesOf(engine.nearestArtists(nullptr, 3, distance)),
              (std::vector<std::string>{"Artist 3", "Artist 4", "Artist 5"}));

    class OddOnly : public ItemFilter {
    public:
        // Looks at the last digit, which is enough for the numbers 0 to 9 used here.
        bool checkArtist(const Artist& a) const override { return (narrow(a.name).back() - '0') % 2 == 1; }
        bool checkAlbum(const Album& a) const override { return (narrow(a.name).back() - '0') % 2 == 1; }
    } odd;
    // Among the odd albums, 7 is 0.8 from the target, 5 is 1.2, 9 is 2.8 and 3 is 3.2, so 9 just
    // beats 3.
    EXPECT_EQ(namesOf(engine.nearestAlbums(&odd, target.get(), 3)),
              (std::vector<std::string>{"Album 7", "Album 5", "Album 9"}));
    EXPECT_EQ(namesOf(engine.nearestAlbums(&odd, 2, distance)), (std::vector<std::string>{"Album 3", "Album 5"}));
}

TEST(Distance, ScaledOverTheFirstThirtyThreeValues) {
    VirtualData a(0), b(0);
    // Indices 33 and 34 differ widely and the distance is still 0: the sum covers indices 0 to 32.
    a.values[33] = 1000;
    a.values[34] = -1000;
    EXPECT_EQ(distanceSquared(&a, &b), 0.0);
    // The first and the last index that count, one set on each side. Each difference is scaled and
    // then squared, and no root is taken.
    a.values[0] = 100;
    b.values[32] = 10;
    const double expected =
        (100 * defaultScale[0]) * (100 * defaultScale[0]) + (10 * defaultScale[32]) * (10 * defaultScale[32]);
    EXPECT_DOUBLE_EQ(distanceSquared(&a, &b), expected);
    // Far apart: the sum stops once past the limit.
    for (int d = 0; d < 33; ++d) {
        // The extremes of int16_t give a difference of 65535, which no longer fits 16 bits, so it
        // has to be formed in a wider type.
        a.values[d] = 32767;
        b.values[d] = -32768;
    }
    const double first = (65535 * defaultScale[0]) * (65535 * defaultScale[0]);
    double sum = 0;
    int used = 0;
    // Repeats the expected early stop: the term that carries the sum past 1.6e10 is still
    // included, and nothing after it.
    while (sum <= 1.6e10) {
        sum += (65535 * defaultScale[used]) * (65535 * defaultScale[used]);
        ++used;
    }
    EXPECT_GT(sum, first);
    // Makes sure the stop really comes before the last of the 33 terms; otherwise the full sum
    // would pass as well.
    EXPECT_LT(used, 33);
    EXPECT_DOUBLE_EQ(distanceSquared(&a, &b), sum);
}

TEST(CoreGenres, DerivedLocallyWhereTheServerGaveNone) {
    Engine engine(nullptr, false, false);
    Song* a = addTagged(engine, L"/g/a.fak", tags(L"A", L"One", L"X", L"Rock"));
    Song* b = addTagged(engine, L"/g/b.fak", tags(L"B", L"One", L"X", L"Jazz"));
    Song* c = addTagged(engine, L"/g/c.fak", tags(L"C", L"Two", L"Y", L"Folk"));
    ASSERT_TRUE(a && b && c);
    // The masks sit at three levels: on a's genre, on song b itself and on c's artist. The checks
    // below show which level each lookup reaches.
    a->genre->coreGenre = 0x4;
    b->coreGenres = 0x10;
    Artist* two = c->artist;
    two->coreGenres = 0x100;
    EXPECT_EQ(getSongGenre(a, true), 0x4);
    // The artist's mask joins those of its songs: 0x4 from a's genre and 0x10 from b make 0x14.
    EXPECT_EQ(getArtistGenre(a->artist), 0x14);
    // With true the song's artist is left out, so c has nothing; with false the artist's 0x100 is
    // used.
    EXPECT_EQ(getSongGenre(c, true), 0);
    EXPECT_EQ(getSongGenre(c, false), 0x100);

    updateLocalSocialData(&engine);
    EXPECT_EQ(a->artist->coreGenres, 0x14);
    // The local flag marks masks that were derived here. Artist `two` and song b came with their
    // own masks, so they stay unflagged.
    EXPECT_NE(a->artist->flags & kArtistLocalCoreGenres, 0u);
    EXPECT_EQ(two->flags & kArtistLocalCoreGenres, 0u);
    EXPECT_EQ(a->coreGenres, 0x4);
    EXPECT_NE(a->flags & kSongLocalCoreGenres, 0u);
    EXPECT_EQ(b->flags & kSongLocalCoreGenres, 0u);
    // Neither c nor its genre has a mask, so c takes over the one of its artist.
    EXPECT_EQ(c->coreGenres, 0x100);
    EXPECT_NE(c->flags & kSongLocalCoreGenres, 0u);
}

}  // namespace
