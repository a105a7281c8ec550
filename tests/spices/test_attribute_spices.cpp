// The attribute spices (genre, geo, era, popularity, social, angle) read from
// recipes and applied to the distances and filters of a mix over a small
// library, and the distances they build on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/OrxDataTag.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/angles.h"
#include "foundation/textutil.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"
#include "spices/AngleSpice.h"
#include "spices/ArtistComparisonDistance.h"
#include "spices/EraSpice.h"
#include "spices/GenreSpice.h"
#include "spices/GeoSpice.h"
#include "spices/PopularitySpice.h"
#include "spices/SocialSpice.h"
#include "spices/SpiceCatalogue.h"

using namespace Veltracore;

namespace {

// Every song at the same distance, so that a spice's factor shows as is.
class FlatDistance : public SongDistance, public ProfileProviderDistance {
public:
    // The counter is optional. When given, it is raised once for each destroyed object, so it has
    // to outlive the distance.
    explicit FlatDistance(int* deletions = nullptr) : deletions(deletions) {}
    ~FlatDistance() override {
        if (deletions != nullptr) ++*deletions;
    }
    // With 100 as the base, a spice's effect can be read directly: the default weight 2.5 gives
    // 40, weight 4 gives 25, and an untouched song stays at 100.
    double operator()(const Song*) const override { return 100.0; }
    double operator()(const ProfileProvider*) const override { return 100.0; }
    std::string debug() const override { return "Flat"; }
    int* deletions;
};

// Builds the layout of an artist profile field: the number of pairs, then key and weight in turn.
// The list {10, 100, 11, 20} becomes 2, 10, 100, 11, 20. The list must hold complete pairs, since
// the count is half its length.
short* sparse(std::initializer_list<short> pairs) {
    auto* profile = new short[1 + pairs.size()];
    profile[0] = static_cast<short>(pairs.size() / 2);
    std::copy(pairs.begin(), pairs.end(), profile + 1);
    return profile;
}

// Same layout for relationship vectors, with an artist id followed by packed weights. Each byte of
// the second number is the weight from one source: the lowest byte is source a, the next one
// source c.
int* relations(std::initializer_list<int> pairs) {
    auto* vector = new int[1 + pairs.size()];
    vector[0] = static_cast<int>(pairs.size() / 2);
    std::copy(pairs.begin(), pairs.end(), vector + 1);
    return vector;
}

// A library whose artists and songs carry the data the spices read; the
// engine owns them.
class AttributeSpiceTest : public ::testing::Test {
protected:
    // The catalogue has to be installed before a recipe is loaded, or the element names would have
    // no spice jars to resolve to.
    void SetUp() override {
        installSpiceCatalogue();
        mix.add(&engine);
    }

    // Ids are not checked for duplicates. Tests reuse them freely, and one depends on two artists
    // sharing an id.
    Artist* artist(int id) {
        auto* a = new Artist();
        a->id = id;
        engine.artists.push_back(a);
        return a;
    }
    // One song in an album of its own under the artist (null: none).
    Song* song(Artist* by, int coreGenres = 0, uint32_t songData = 0, int tagYear = 0) {
        auto* s = new Song();
        s->artist = by;
        s->coreGenres = coreGenres;
        // The top byte holds the year as years after 1900 and the byte below it the popularity, so
        // 80u << 24 means 1980. The parameter is unsigned because years such as 200u << 24 would
        // not fit a signed int.
        s->songData = static_cast<int32_t>(songData);
        s->year = static_cast<int16_t>(tagYear);
        // The album points to the song and the song to the album, since spices reach artists from
        // both sides. A song without an artist still gets an album, which is then listed in the
        // engine alone.
        auto* album = new Album();
        album->songs.push_back(s);
        s->album = album;
        engine.albums.push_back(album);
        if (by != nullptr) by->albums.push_back(album);
        engine.songs.push_back(s);
        return s;
    }
    // Loading succeeds even when a spice reports an error, so tests check book.errors separately.
    // The first DJ is the newly loaded one after each call, so don't hold on to a recipe from an
    // earlier load.
    Recipe* load(const std::string& inner) {
        EXPECT_TRUE(book.load("<r><dj name=\"d\"><recipe name=\"R\">" + inner + "</recipe></dj></r>", false, false));
        Recipe* recipe = book.djs.front()->recipe;
        // Attaches the recipe to the mix before a spice is applied. Tests that set parameters do
        // so afterwards, on the context of this mix.
        mix.use(nullptr, recipe);
        return recipe;
    }
    // The one modifier of a recipe applied to a flat distance over the seeds.
    std::unique_ptr<SongDistance> bend(Recipe* recipe, std::vector<MusicData*> seeds, SongDistance** given = nullptr) {
        EXPECT_EQ(recipe->modifiers.size(), 1u);
        // The spice returns either a wrapper around this object or the object itself, and the
        // caller owns whatever comes back. The optional out pointer serves for telling the two
        // apart and must not be deleted.
        auto* flat = new FlatDistance();
        if (given != nullptr) *given = flat;
        return std::unique_ptr<SongDistance>(recipe->modifiers.front()->modifyDistance(mix, &engine, seeds, flat));
    }
    // The one recipe filter over the seeds; null when it gave the filter back.
    GenreFilter* filter(Recipe* recipe, std::vector<MusicData*> seeds) {
        EXPECT_EQ(recipe->recipeFilters.size(), 1u);
        GenreFilter* made =
            recipe->recipeFilters.front()->applyFilters(nullptr, mix, &engine, kMixTypeMix, seeds, created);
        // The fixture keeps the filter alive until the test ends, so the raw pointer stays valid
        // across later calls. The created list receives the same pointer from the spice but does
        // not own it.
        if (made != nullptr) owned.emplace_back(made);
        return made;
    }

    // Declared first and therefore destroyed last, after the mix that was given its address and
    // after the filters built over its songs.
    Engine engine{nullptr, false, false};
    MixEngine mix;
    RecipeBook book;
    std::vector<GenreFilter*> created;
    std::vector<std::unique_ptr<GenreFilter>> owned;
};

// The role follows from the attributes: "bend" makes a modifier, "lock" a filter, "mixed" a
// collector spice, and core="on" a ranking whatever the type. Social is the exception, as even its
// lock form is a modifier.
TEST_F(AttributeSpiceTest, JarsRegisterEveryElementWithItsDefaultsAndRole) {
    // The description spells out the defaults in force. The numbers after it say how many entries
    // the spice adds to the recipe's modifiers, filters and collectors, and the flag says whether
    // it becomes the ranking.
    struct Case {
        const char* element;
        const char* description;
        int modifiers, filters, collectors;
        bool ranking;
    } cases[] = {
        {"<genre/>", "genre weight=2.50 threshold=1.22 bend association=narrow", 1, 0, 0, false},
        {"<genre type=\"lock\" assoc=\"broad\"/>", "genre threshold=1.22 lock association=broad", 0, 1, 0, false},
        {"<genre type=\"Lock\" core=\"on\"/>", "genre weight=2.50 threshold=1.22 bend core association=narrow", 0, 0, 0,
         true},
        {"<geo type=\"lock\"/>", "geo threshold=1.22 lock", 0, 1, 0, false},
        {"<era/>", "era contemporaries mode=orx-local range=5 end=false weight=2.50", 1, 0, 0, false},
        {"<era type=\"lock\" mode=\"local\" range=\"0\" end=\"on\"/>", "era lock mode=local end=true", 0, 1, 0, false},
        {"<popularity/>", "popularity hits threshold=0.20 absolute=true", 0, 1, 0, false},
        {"<popularity type=\"offbeat\"/>", "popularity offbeat threshold=0.20 weight=2.50 absolute=true", 1, 0, 0,
         false},
        {"<popularity type=\"mixed\" absolute=\"off\"/>", "popularity mixed threshold=0.20 weight=2.50 absolute=false",
         0, 0, 1, false},
        {"<social/>", "social lock source=ACPW", 1, 0, 0, false},
        {"<social type=\"bend\" weight=\"4\" source=\"wc\"/>", "social bend weight=4.00 source=CW", 1, 0, 0, false},
        {"<angle/>", "", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        EXPECT_TRUE(book.errors.empty());
        ASSERT_EQ(recipe->spices.size(), 1u);
        Spice* spice = recipe->spices.front();
        ASSERT_NE(spice->getSpiceJar(), nullptr);
        EXPECT_EQ(findSpiceJar(spice->getSpiceJar()->getName()), spice->getSpiceJar());
        EXPECT_EQ(spice->describe(), c.description);
        EXPECT_EQ(recipe->modifiers.size(), static_cast<size_t>(c.modifiers));
        EXPECT_EQ(recipe->recipeFilters.size(), static_cast<size_t>(c.filters));
        EXPECT_EQ(recipe->collectorSpices.size(), static_cast<size_t>(c.collectors));
        // Comparing the pointers is not enough, because a spice without a distance would match a
        // recipe without a ranking when both are null.
        EXPECT_EQ(recipe->coreDistance == spice->getDistance() && spice->getDistance() != nullptr, c.ranking);
    }
}

// A bad value gives exactly one message and the spice still joins the recipe. Most words here are
// matched with their case, so "LOCAL" and "Bend" are refused, and the switches accept neither
// "yes" nor "1".
TEST_F(AttributeSpiceTest, BadAttributeValuesReportAndKeepDefaults) {
    struct Case {
        const char* element;
        const char* error;
    } cases[] = {
        {"<genre cond=\"((\"/>", "[R] Genre condition is invalid: (("},
        {"<genre assoc=\"wide\"/>", "[R] Genre assoc is invalid: wide"},
        {"<genre source=\"web\"/>", "[R] Genre source is invalid: web"},
        {"<geo weight=\"((\"/>", "[R] Geo weight expression is invalid: (("},
        {"<era type=\"later\"/>", "[R] Era type is invalid: later"},
        {"<era mode=\"LOCAL\"/>", "[R] Era mode is invalid: LOCAL"},
        {"<era end=\"yes\"/>", "[R] Era end value is invalid: yes"},
        {"<popularity type=\"top\"/>", "[R] Popularity type is invalid: top"},
        {"<popularity absolute=\"1\"/>", "[R] Popularity absolute value is invalid: 1"},
        {"<social type=\"Bend\"/>", "[R] Social type is invalid: Bend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        EXPECT_EQ(book.errors, std::vector<std::wstring>{expand(c.error)});
        EXPECT_EQ(recipe->spices.size(), 1u);
    }
    // A fraction is an expression; the description keeps the constant.
    Recipe* recipe = load("<genre weight=\"0.5\" assoc=\"common\"/>");
    auto* genre = dynamic_cast<GenreSpice*>(recipe->spices.front());
    ASSERT_NE(genre, nullptr);
    EXPECT_NE(genre->weight.expression, nullptr);
    EXPECT_EQ(genre->describe(), "genre weight=2.50 threshold=1.22 bend association=common");
    Song* seed = song(artist(1), 0x2);
    Song* rock = song(artist(2), 0x2);
    auto distance = bend(recipe, {seed});
    // Dividing by a weight below one pushes matching songs away instead of drawing them nearer:
    // 100 / 0.5 = 200.
    EXPECT_DOUBLE_EQ((*distance)(rock), 200.0);
}

// A match needs a common genre bit, but some bits are treated as pairs and one is exclusive. A
// candidate carrying 0x8000 is refused unless the seed carries it too, even when both share 0x2.
TEST_F(AttributeSpiceTest, CoreGenresMatchWithPairsAndExclusiveGenres) {
    struct Case {
        int seed, candidate;
        bool matches;
    } cases[] = {
        {0x80, 0x20000, true},       // Rap seed, Hip Hop candidate
        {0x20000, 0x80, true},       // and the reverse
        {0x100, 0x10000, true},      // R&B and Soul
        {0x2, 0x2 | 0x8000, false},  // Rock seed, Rock and Comedy candidate
        {0x2 | 0x8000, 0x2 | 0x8000, true},
        {0x2, 0x10, false},
    };
    Recipe* recipe = load("<genre assoc=\"common\"/>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        Song* seed = song(artist(1), c.seed);
        Song* candidate = song(artist(2), c.candidate);
        // The rule takes its genre bits from the seed, so the distance is rebuilt for each pair
        // while the recipe stays the same.
        auto distance = bend(recipe, {seed});
        EXPECT_DOUBLE_EQ((*distance)(candidate), c.matches ? 40.0 : 100.0);
    }
    // A song without own bits is judged by its genre record.
    Genre genre(1);
    genre.coreGenre = 0x2;
    Song* seed = song(artist(3), 0x2);
    Song* byRecord = song(artist(4));
    byRecord->genre = &genre;
    auto distance = bend(recipe, {seed});
    EXPECT_DOUBLE_EQ((*distance)(byRecord), 40.0);
    // The genre record is a local of this test, while the song belongs to the engine and lives on
    // after it. Clearing the pointer keeps the song from referring to a destroyed object.
    byRecord->genre = nullptr;
}

// A spice with nothing to learn from the seed must not change the mix. Modifiers hand back the
// distance they were given and filters return null. Narrow genre and geo differ: a seed with an
// artist still gives them a wrapper, but one that applies no factor.
TEST_F(AttributeSpiceTest, SeedsWithoutDataLeaveRankingAndFilterUnchanged) {
    Artist* plain = artist(1);  // no profiles, years, relations
    Song* seed = song(plain);
    Song* noArtist = song(nullptr);
    Song* other = song(artist(2));
    struct Case {
        const char* element;
        bool comparesArtists;  // a wrapper whose factor table stays empty
    } cases[] = {{"<genre assoc=\"common\"/>", false},
                 {"<genre/>", true},
                 {"<geo/>", true},
                 {"<era mode=\"orx\" type=\"bend\"/>", false},
                 {"<genre type=\"lock\"/>", false},
                 {"<geo type=\"lock\"/>", false},
                 {"<era type=\"lock\"/>", false},
                 {"<genre assoc=\"common\" weight=\"0\"/>", false},
                 {"<social weight=\"0\"/>", false},
                 {"<popularity type=\"offbeat\" weight=\"0\"/>", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Recipe* recipe = load(c.element);
        // One seed has an artist without data and the other has no artist at all. The second
        // leaves even the artist-comparing spices nothing to wrap, so the given distance returns.
        for (MusicData* seedItem : {static_cast<MusicData*>(seed), static_cast<MusicData*>(noArtist)}) {
            std::vector<MusicData*> seeds{seedItem};
            if (!recipe->modifiers.empty()) {
                SongDistance* given = nullptr;
                auto distance = bend(recipe, seeds, &given);
                if (c.comparesArtists && seedItem == seed) {
                    EXPECT_NE(distance.get(), given);
                    EXPECT_DOUBLE_EQ((*distance)(other), 100.0);
                    EXPECT_DOUBLE_EQ((*distance)(seed), 100.0);
                } else {
                    EXPECT_EQ(distance.get(), given);
                }
            } else {
                EXPECT_EQ(filter(recipe, seeds), nullptr);
                // A filter that isn't made must not be recorded either, so the list stays empty
                // over all the cases.
                EXPECT_TRUE(created.empty());
            }
        }
    }
}

TEST_F(AttributeSpiceTest, ArtistProfilesBendWithinTheThresholdAndDropSongsWithoutArtist) {
    // Genre and geo share the artist comparison and differ in the profile field they read, so the
    // same numbers hold for both.
    for (int field : {kArtistGenreProfile, kArtistGeoProfile}) {
        SCOPED_TRACE(field);
        Artist* seedArtist = artist(1);
        seedArtist->setCustomField(field, sparse({10, 100}));
        Artist* near = artist(2);
        // The angle to the seed's single direction is atan(20 / 100), about 0.2 radians and well
        // inside the default threshold of 1.22. The far artist shares no key, which gives a right
        // angle, about 1.57, and no factor.
        near->setCustomField(field, sparse({10, 100, 11, 20}));
        Artist* far = artist(3);
        far->setCustomField(field, sparse({12, 100}));
        Artist* none = artist(4);
        Song* seed = song(seedArtist);
        Song* second = song(seedArtist);
        Recipe* recipe = load(field == kArtistGenreProfile ? "<genre weight=\"4\"/>" : "<geo weight=\"4\"/>");
        auto distance = bend(recipe, {seed, second});
        auto* comparison = dynamic_cast<ArtistComparisonDistance*>(distance.get());
        ASSERT_NE(comparison, nullptr);
        // Both seed songs are by one artist, who must be compared once and not once per song.
        EXPECT_EQ(comparison->seedArtists.size(), 1u);
        EXPECT_DOUBLE_EQ((*distance)(seed), 25.0);
        EXPECT_DOUBLE_EQ((*distance)(song(near)), 25.0);
        EXPECT_DOUBLE_EQ((*distance)(song(far)), 100.0);
        EXPECT_DOUBLE_EQ((*distance)(song(none)), 100.0);
        // A song without an artist is pushed to 1e12, far behind one whose artist merely has no
        // profile, which keeps its 100.
        EXPECT_DOUBLE_EQ((*distance)(song(nullptr)), 1e12);
    }
}

TEST_F(AttributeSpiceTest, ThresholdIsExclusive) {
    Artist* seedArtist = artist(1);
    seedArtist->setCustomField(kArtistGenreProfile, sparse({1, 100}));
    Artist* other = artist(2);
    other->setCustomField(kArtistGenreProfile, sparse({1, 100, 2, 100}));  // 45 degrees away
    // This is only a starting value. A threshold worked out by another formula could differ from
    // the computed angle in the last digit, so the test replaces it below with the result of the
    // library's own function.
    double angle = std::acos(1 / std::sqrt(2.0));
    ArtistGenreDistance at(static_cast<SongDistance*>(new FlatDistance()), 0.5, angle);
    double factor = 0;
    // The computed angle of the profiles is the threshold itself: no factor.
    at.threshold = calculateAngleBetweenProfiles(artistProfile(seedArtist, kArtistGenreProfile),
                                                 artistProfile(other, kArtistGenreProfile));
    EXPECT_FALSE(at.getMultiplier(seedArtist, other, factor));
    // Moves the threshold up by the smallest step a double allows. The angle then lies below it
    // and the factor given to the constructor, 0.5, is reported.
    at.threshold = std::nextafter(at.threshold, 10.0);
    EXPECT_TRUE(at.getMultiplier(seedArtist, other, factor));
    EXPECT_DOUBLE_EQ(factor, 0.5);
}

// The same three artists serve four rules, so they carry every kind of data at once. The near
// artist lies about 0.12 radians from the seed in geo, points the same way in genre, shares bit
// 0x2 and begins four years later, while the far one fails on all counts.
TEST_F(AttributeSpiceTest, LockFiltersAdmitMatchesAndRejectAlbums) {
    Artist* seedArtist = artist(1);
    seedArtist->setCustomField(kArtistGeoProfile, sparse({30, 100}));
    seedArtist->setCustomField(kArtistGenreProfile, sparse({5, 100}));
    seedArtist->artistData = static_cast<int32_t>((80u << 24));  // begins 1980
    seedArtist->coreGenres = 0x2;
    Artist* near = artist(2);
    near->setCustomField(kArtistGeoProfile, sparse({30, 80, 171, 10}));
    near->setCustomField(kArtistGenreProfile, sparse({5, 50}));
    near->artistData = static_cast<int32_t>((84u << 24));
    Artist* far = artist(3);
    far->setCustomField(kArtistGeoProfile, sparse({171, 100}));
    far->setCustomField(kArtistGenreProfile, sparse({6, 50}));
    far->artistData = static_cast<int32_t>((95u << 24));
    Song* seed = song(seedArtist, 0x2, 80u << 24);
    Song* nearSong = song(near, 0x2, 84u << 24);
    Song* farSong = song(far, 0x10, 95u << 24);
    struct Case {
        const char* element;
        bool needsArtist;
    } cases[] = {{"<geo type=\"lock\"/>", true},
                 {"<genre type=\"lock\"/>", true},
                 {"<genre type=\"lock\" assoc=\"common\"/>", false},
                 {"<era type=\"lock\"/>", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        load(c.element);
        GenreFilter* made = filter(book.djs.front()->recipe, {seed});
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(created, std::vector<GenreFilter*>{made});
        EXPECT_TRUE(made->checkSong(*nearSong));
        EXPECT_FALSE(made->checkSong(*farSong));
        // The album is refused although its only song was just admitted, because these filters
        // judge single songs.
        EXPECT_FALSE(made->checkAlbum(*nearSong->album));
        // This song has matching genre bits and year but no artist. The rules that read the song
        // itself admit it, and the two that compare artist profiles cannot.
        EXPECT_EQ(made->checkSong(*song(nullptr, 0x2, 84u << 24)), !c.needsArtist);
        // The next case expects to find its own filter alone in the list. Clearing loses nothing,
        // since the fixture holds ownership elsewhere.
        created.clear();
    }
}

// The default range of 5 includes both ends, so a 1980 seed matches 1975 and 1985 but not 1974 or
// 1986. The bytes 0 and 255 do not count as years.
TEST_F(AttributeSpiceTest, EraYearsRangesAndPeriods) {
    Recipe* recipe = load("<era type=\"bend\" mode=\"orx\"/>");
    Song* seed = song(artist(1), 0, 80u << 24);
    struct Case {
        uint32_t yearByte;
        bool matches;
    } cases[] = {{75, true}, {85, true}, {86, false}, {74, false}, {255, false}, {0, false}};
    auto distance = bend(recipe, {seed});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yearByte);
        EXPECT_DOUBLE_EQ((*distance)(song(artist(2), 0, c.yearByte << 24)), c.matches ? 40.0 : 100.0);
    }
    // Without seed years, "bend" falls back to the seed artist's period.
    Artist* active = artist(3);
    // An artist's period has its first year in the top byte and its last year in the next, here
    // 1990 to 1995.
    active->artistData = static_cast<int32_t>((90u << 24) | (95u << 16));
    Artist* touching = artist(4);
    touching->artistData = static_cast<int32_t>((95u << 24) | (100u << 16));
    Artist* later = artist(5);
    later->artistData = static_cast<int32_t>((96u << 24) | (100u << 16));
    Recipe* periods = load("<era type=\"bend\" mode=\"orx\" end=\"on\" range=\"0\"/>");
    auto byPeriod = bend(periods, {song(active)});
    // With a range of 0 the periods have to share a year. 1995 to 2000 shares 1995 with the seed
    // and matches, while a period starting in 1996 does not.
    EXPECT_DOUBLE_EQ((*byPeriod)(song(touching)), 40.0);
    EXPECT_DOUBLE_EQ((*byPeriod)(song(later)), 100.0);

    int begin = 0, end = 0;
    Artist* reversed = artist(6);
    // The stored end, 1985, comes before the begin, 1990. The begin is kept and the end becomes
    // 1991 instead of giving a period that runs backwards.
    reversed->artistData = static_cast<int32_t>((90u << 24) | (85u << 16));
    getArtistRange(reversed, 1, begin, end);
    EXPECT_EQ(begin, 1990);
    EXPECT_EQ(end, 1991);
    // An artist without years takes its period from its songs' years.
    Artist* local = artist(7);
    // The later year is added first, so the result shows that the earliest and latest years are
    // picked and not the first and last song.
    song(local, 0, 0, 2001);
    song(local, 0, 0, 1999);
    getArtistRange(local, 3, begin, end);
    EXPECT_EQ(begin, 1999);
    EXPECT_EQ(end, 2001);
}

// The year goes into the top byte of the record and the lower bits, 0x123 here, must survive. The
// song's own year byte comes first and the tag year fills in when that byte is 0 or 255. So 2154
// is stored as 254, while 2155 would need 255 and is left out.
TEST_F(AttributeSpiceTest, EraDataForTheRecord) {
    Recipe* recipe = load("<era/>");
    struct Case {
        uint32_t songData;
        int tagYear;
        int32_t expected;
    } cases[] = {{80u << 24, 0, static_cast<int32_t>(80u << 24 | 0x123)},
                 {0, 2154, static_cast<int32_t>(254u << 24 | 0x123)},
                 {0, 2155, 0x123},
                 {255u << 24, 1901, static_cast<int32_t>(1u << 24 | 0x123)}};
    for (const Case& c : cases) {
        OrxDataTag record;
        record.songData = 0x123;
        record.setSongData(0x123);
        recipe->spices.front()->appendData(song(nullptr, 0, c.songData, c.tagYear), &record);
        EXPECT_EQ(record.songData, c.expected);
    }
}

// The cut-off is the level at which songs counted from the top reach the wanted share. For 0.2 of
// 100 songs the target is 20: level 200 gives 10 and level 150 brings it to 25, so the answer is
// 150. A target of 0 stops at 255, and 150 songs out of 100 are never reached, which gives -1.
TEST_F(AttributeSpiceTest, PopularityCutOffs) {
    int histogram[256] = {};
    histogram[200] = 10;
    histogram[150] = 15;
    histogram[100] = 75;
    EXPECT_EQ(popularityCutOff(100, histogram, 0.2), 150);  // ties at 150 all count
    EXPECT_EQ(popularityCutOff(100, histogram, 0.1), 200);
    EXPECT_EQ(popularityCutOff(100, histogram, 0.0), 255);
    EXPECT_EQ(popularityCutOff(100, histogram, 1.5), -1);

    // Ten songs with popularity 0, 20 and so on up to 180, so a song's position times 20 is its
    // popularity.
    for (int i = 0; i < 10; ++i) song(artist(i), 0, static_cast<uint32_t>(i * 20) << 16);
    Song* seed = engine.songs.front();
    Recipe* hits = load("<popularity type=\"hits\" threshold=\"1\"/>");
    (void)hits;
    auto* impl = dynamic_cast<PopularityImpl*>(filter(book.djs.front()->recipe, {seed}));
    ASSERT_NE(impl, nullptr);
    // A threshold of 1 takes in the whole library, so the cut-off falls to the lowest popularity
    // present.
    EXPECT_EQ(impl->firstCutOff, 0);
    load("<popularity type=\"fringe\" threshold=\"0.2\"/>");
    impl = dynamic_cast<PopularityImpl*>(filter(book.djs.front()->recipe, {seed}));
    ASSERT_NE(impl, nullptr);
    // A share of 0.2 of ten songs is two, reached by 180 and 160. Fringe admits what lies strictly
    // below the cut-off, so 140 passes and 160 does not.
    EXPECT_EQ(impl->firstCutOff, 160);
    EXPECT_TRUE(impl->checkSong(*engine.songs[7]));
    EXPECT_FALSE(impl->checkSong(*engine.songs[8]));
    EXPECT_TRUE(impl->checkAlbum(*engine.songs[8]->album));  // albums count as reach 0
    auto offbeat = bend(load("<popularity type=\"offbeat\"/>"), {seed});
    // The least popular song is drawn nearer and the most popular one keeps its distance, using
    // the default threshold and weight.
    EXPECT_DOUBLE_EQ((*offbeat)(engine.songs[0]), 40.0);
    EXPECT_DOUBLE_EQ((*offbeat)(engine.songs[9]), 100.0);
}

// A range is cut to whole years the way the expression language cuts
// numbers: toward zero inside the 32-bit range, and the lowest 32-bit number
// for NaN and anything beyond it, which no year difference lies within. The
// widest range takes every year and period in.
TEST_F(AttributeSpiceTest, EraRangesBeyondTheIntegerRange) {
    Artist* seedArtist = artist(1);
    seedArtist->artistData = static_cast<int32_t>((80u << 24) | (85u << 16));  // 1980 to 1985
    Song* seed = song(seedArtist, 0, 80u << 24);                               // 1980
    Artist* sameArtist = artist(2);
    sameArtist->artistData = seedArtist->artistData;
    Artist* laterArtist = artist(3);
    laterArtist->artistData = static_cast<int32_t>((99u << 24) | (100u << 16));  // 1999 to 2000
    Song* same = song(sameArtist, 0, 80u << 24);
    Song* later = song(laterArtist, 0, 200u << 24);  // 2100
    // The value is what the recipe's range expression gives and the range is what it is cut to.
    // The flags say whether a song with the seed's own years and one from much later are then
    // favoured.
    struct Case {
        double value;
        int range;
        bool sameMatches, laterMatches;
    } cases[] = {
        {NAN, INT32_MIN, false, false},
        {INFINITY, INT32_MIN, false, false},
        {-INFINITY, INT32_MIN, false, false},
        {1e300, INT32_MIN, false, false},
        {-1e300, INT32_MIN, false, false},
        {2147483647.5, INT32_MAX, true, true},
        {-0.5, 0, true, false},
        {9.9, 9, true, false},
    };
    // By the seed's year, and by the seed artist's whole period.
    for (const char* element : {"<era type=\"bend\" mode=\"orx\" range='param \"r\"'/>",
                                "<era mode=\"orx\" end=\"on\" range='param \"r\"'/>"}) {
        Recipe* recipe = load(element);
        ASSERT_TRUE(book.errors.empty());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(element) + " " + std::to_string(c.value));
            // The range is fixed when the distance is built, so the parameter must be set before
            // the bend. The recipe itself is reused for all values.
            mix.context->setParam(L"r", new NumberExpression(c.value));
            auto distance = bend(recipe, {seed});
            auto* rule = dynamic_cast<EraImpl*>(distance.get());
            ASSERT_NE(rule, nullptr);
            // Checks the cut number directly, since several ranges would give the same two
            // distances. With 9 the later song fails under both recipes: its year is 120 away and
            // its artist's period starts 14 years after the seed's ends.
            EXPECT_EQ(rule->range, c.range);
            EXPECT_DOUBLE_EQ((*distance)(same), c.sameMatches ? 40.0 : 100.0);
            EXPECT_DOUBLE_EQ((*distance)(later), c.laterMatches ? 40.0 : 100.0);
        }
    }
    // A constant of more digits than a year count holds is cut the same way.
    EXPECT_EQ(load("<era range=\"99999999999\"/>")->spices.front()->describe(),
              "era contemporaries mode=orx-local range=-2147483648 end=false weight=2.50");
}

// A threshold whose share of the library is NaN or beyond the 32-bit range
// cuts to the lowest 32-bit number, a target already reached at the top
// level, like a target of 0.
TEST_F(AttributeSpiceTest, PopularityThresholdsBeyondTheIntegerRange) {
    // All 100 songs sit on two levels, which makes the edges plain: a share of 1.0 is reached
    // exactly at 100, and 1.01 asks for one song more than there is.
    int histogram[256] = {};
    histogram[200] = 10;
    histogram[100] = 90;
    for (double fraction : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(popularityCutOff(100, histogram, fraction), 255);
    }
    EXPECT_EQ(popularityCutOff(0, histogram, INFINITY), 255);  // 0 times infinity is NaN
    EXPECT_EQ(popularityCutOff(100, histogram, 1.0), 100);
    EXPECT_EQ(popularityCutOff(100, histogram, 1.01), -1);

    // One song has the highest popularity there is, 255, and the other 20. A cut-off of 255 then
    // admits the first alone, which also shows that hits includes the cut-off level itself.
    Song* seed = song(artist(1), 0, 255u << 16);
    song(artist(2), 0, 20u << 16);
    Recipe* recipe = load("<popularity type=\"hits\" threshold='param \"t\"'/>");
    ASSERT_TRUE(book.errors.empty());
    for (double threshold : {double(NAN), 1e300}) {
        SCOPED_TRACE(threshold);
        // The threshold expression is read when the filter is made, so replacing the parameter is
        // enough and the recipe need not be loaded again.
        mix.context->setParam(L"t", new NumberExpression(threshold));
        auto* impl = dynamic_cast<PopularityImpl*>(filter(recipe, {seed}));
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(impl->firstCutOff, 255);
        EXPECT_TRUE(impl->checkSong(*engine.songs[0]));
        EXPECT_FALSE(impl->checkSong(*engine.songs[1]));
    }
}

TEST_F(AttributeSpiceTest, SocialAnglesFollowTheRelationshipVectors) {
    // These vectors are passed straight to the function and belong to no artist, so the test frees
    // them itself.
    std::unique_ptr<int[]> one(relations({2, 100}));
    std::unique_ptr<int[]> two(relations({1, 100}));
    // The two artists name each other and no third artist in common, yet the angle is well under a
    // right angle. A mutual link therefore counts as closeness.
    EXPECT_NEAR(static_cast<double>(getSocialAngle(1, one.get(), 2, two.get(), kSourceA)), 0.8233, 1e-4);
    std::unique_ptr<int[]> a(relations({17, 100 | 100 << 8}));
    std::unique_ptr<int[]> b(relations({17, 100 | 100 << 8}));
    EXPECT_NEAR(static_cast<double>(getSocialAngle(5, a.get(), 6, b.get(), kAllSources)), 0.0, 1e-9);
    std::unique_ptr<int[]> c(relations({18, 100}));
    // Without a common artist, or without a vector at all as on the next line, the result is one
    // fixed value close to a right angle, so it is compared exactly.
    EXPECT_EQ(getSocialAngle(5, a.get(), 6, c.get(), kAllSources), 1.570795L);
    EXPECT_EQ(getSocialAngle(5, nullptr, 6, c.get(), kAllSources), 1.570795L);
}

TEST_F(AttributeSpiceTest, SocialBendsTowardsNamedArtists) {
    Artist* seedArtist = artist(1);
    // Artist 2 is named through source c, since its weight is in the second byte, and artist 3
    // through source a. Id 9 belongs to no artist in the library and must simply have no effect.
    seedArtist->setCustomField(kArtistRelationships, relations({2, 100 << 8, 3, 100, 9, 50}));
    Artist* named = artist(2);
    Artist* onlyA = artist(3);
    Artist* stranger = artist(4);
    Artist* various = artist(kVariousArtistsID);
    Song* seed = song(seedArtist);
    struct Case {
        const char* element;
        // The seed's own artist is favoured in all four rows, even when the source "x" selects no
        // relationship. Limiting the source to c drops the artist known through a alone.
        double seedD, namedD, onlyAD, strangerD;
    } cases[] = {
        {"<social/>", 40, 40, 40, 100},
        {"<social weight=\"4\"/>", 25, 25, 25, 100},
        {"<social source=\"c\"/>", 40, 40, 100, 100},
        {"<social source=\"x\"/>", 40, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto distance = bend(load(c.element), {seed});
        EXPECT_DOUBLE_EQ((*distance)(seed), c.seedD);
        EXPECT_DOUBLE_EQ((*distance)(song(named)), c.namedD);
        EXPECT_DOUBLE_EQ((*distance)(song(onlyA)), c.onlyAD);
        EXPECT_DOUBLE_EQ((*distance)(song(stranger)), c.strangerD);
        EXPECT_DOUBLE_EQ((*distance)(song(nullptr)), 1e12);
    }
    SongDistance* given = nullptr;
    auto unchanged = bend(load("<social/>"), {song(various)}, &given);
    // Various Artists has no relationships to follow here, so the distance comes back unchanged.
    EXPECT_EQ(unchanged.get(), given);

    StringConcatenator out;
    Artist* listed = artist(20);
    // The three sources with weight 100 are reported as their sum, 300, and as the letters a, c
    // and w. The member name instead lists the sources the spice was set to use.
    listed->setCustomField(kArtistRelationships, relations({17, 100 | 100 << 8 | 100 << 16}));
    dynamic_cast<SocialSpice*>(book.djs.front()->recipe->spices.front())->appendStats(out, listed);
    EXPECT_EQ(out.getString(), ",\"social:acpw\":[{\"artist\":17,\"wt\":300,\"code\":\"acw\"}]");
    StringConcatenator nothing;
    // An artist without relationships adds no member at all, not an empty list.
    dynamic_cast<SocialSpice*>(book.djs.front()->recipe->spices.front())->appendStats(nothing, stranger);
    EXPECT_EQ(nothing.getString(), "");
}

TEST_F(AttributeSpiceTest, GeoStatsNameTheCountries) {
    Recipe* recipe = load("<geo/>");
    Artist* a = artist(1);
    // Codes 30 and 171 have country names. 400 has none, so it is printed as a bare number and its
    // weight is not lost.
    a->setCustomField(kArtistGeoProfile, sparse({30, 5, 171, 7, 400, 1}));
    StringConcatenator out;
    recipe->spices.front()->appendStats(out, static_cast<const Artist*>(a));
    EXPECT_EQ(
        out.getString(),
        ",\"geo\":[{\"code\":\"Canada\",\"wt\":5},{\"code\":\"United States\",\"wt\":7},{\"code\":400,\"wt\":1}]");
}

// A provider whose style profile points at an angle in one plane.
class AngledItem : public ProfileProvider {
public:
    // The profile is a unit vector in the plane of the first two values, so the angle between two
    // items is the difference of their parameters.
    explicit AngledItem(double angle) {
        profile.values[0] = std::cos(angle);
        profile.values[1] = std::sin(angle);
    }
    const Profile* getProfile() const override { return &profile; }
    void* getProfileAssociation() const override { return const_cast<AngledItem*>(this); }
    int getProfileType() const override { return 100; }
    int getProfileCoreGenres() const override { return 0; }
    Profile profile;
};

TEST_F(AttributeSpiceTest, AngleDistancesAndTheAngleRanking) {
    // The candidate lies at 0, so the distances to the seeds are 0.4 and 0.9 and the nearer one
    // counts. An avoided item at -0.4 is equally near and changes nothing, while one at 0.3 is
    // nearer than any seed and pushes the candidate to a right angle.
    AngledItem candidate(0.0), seedA(0.4), seedB(0.9), avoidTie(-0.4), avoidCloser(0.3);
    std::vector<ProfileProvider*> seeds{&seedA, &seedB};
    std::vector<ProfileProvider*> tie{&avoidTie};
    std::vector<ProfileProvider*> closer{&avoidCloser};
    std::unique_ptr<ProfileProviderDistance> keeps(createMultiAngleDistance(seeds, tie));
    std::unique_ptr<ProfileProviderDistance> drops(createMultiAngleDistance(seeds, closer));
    EXPECT_NEAR((*keeps)(&candidate), 0.4, 1e-9);
    EXPECT_EQ((*drops)(&candidate), 1.5707963268);
    std::vector<ProfileProvider*> none;
    // With no seeds the candidate gets the same right-angle value, so an empty list ranks
    // everything as unrelated.
    EXPECT_EQ(MultiProfileAngleDistance(none, none)(&candidate), 1.5707963268);
    std::unique_ptr<ProfileProviderDistance> single(createAngleDistance(&seedB));
    EXPECT_NEAR((*single)(&candidate), 0.9, 1e-9);

    // Rankings that supply no distance of their own.
    Song* seed = song(artist(1), 0x2);
    for (const char* element : {"<angle/>", "<genre core=\"on\"/>", "<geo core=\"true\"/>", "<social core=\"on\"/>"}) {
        SCOPED_TRACE(element);
        Recipe* recipe = load(element);
        ASSERT_NE(recipe->coreDistance, nullptr);
        std::vector<MusicData*> seedList{seed};
        // The recipe does have a ranking, but that ranking answers null. Callers must handle this
        // apart from a recipe without a ranking.
        EXPECT_EQ(recipe->coreDistance->createDistance(mix, &engine, seedList, nullptr), nullptr);
        EXPECT_FALSE(recipe->coreDistance->canAggregate());
    }
    // A core genre spice replaces a ranking connected before it, without
    // an error; a ranking connected after it is refused.
    Recipe* replaced = load("<acoustic/><genre core=\"on\"/>");
    EXPECT_TRUE(book.errors.empty());
    EXPECT_EQ(replaced->coreDistance, replaced->spices.back()->getDistance());
    load("<genre core=\"on\"/><acoustic/>");
    EXPECT_EQ(book.errors, std::vector<std::wstring>{L"[R] Multiple rankings not allowed."});
}

}  // namespace

namespace {

// Near and seed point in the same genre direction with different weights, so their angle is 0,
// while far shares no key. The core bits are set the same way, so the narrow and the common rule
// should agree on the artists.
TEST_F(AttributeSpiceTest, ProfileMixesUseArtistSeedsAndAlbumsCommonArtists) {
    Artist* seedArtist = artist(1);
    seedArtist->setCustomField(kArtistGenreProfile, sparse({3, 10}));
    seedArtist->coreGenres = 0x2;
    Artist* near = artist(2);
    near->setCustomField(kArtistGenreProfile, sparse({3, 20}));
    near->coreGenres = 0x2;
    Artist* far = artist(3);
    far->setCustomField(kArtistGenreProfile, sparse({4, 20}));
    far->coreGenres = 0x10;
    Song* byNear = song(near);
    Song* bySeed = song(seedArtist);
    Recipe* narrow = load("<genre/>");
    ProfileMixEngine profiles;
    profiles.add(&engine);
    profiles.use(nullptr, narrow);
    // An album seed stands for its common artist.
    std::vector<ProfileProvider*> albumSeed{bySeed->album};
    std::unique_ptr<ProfileProviderDistance> byAlbum(
        narrow->modifiers.front()->modifyDistance(profiles, &engine, albumSeed, new FlatDistance()));
    EXPECT_DOUBLE_EQ((*byAlbum)(near), 40.0);
    // As a candidate too, an album is judged by its artist, and so it gets the same factor.
    EXPECT_DOUBLE_EQ((*byAlbum)(byNear->album), 40.0);
    EXPECT_DOUBLE_EQ((*byAlbum)(far), 100.0);

    // Core genres compare artists; album seeds add nothing.
    Recipe* common = load("<genre assoc=\"common\"/>");
    profiles.use(nullptr, common);
    std::vector<ProfileProvider*> artistSeed{seedArtist};
    std::unique_ptr<ProfileProviderDistance> byBits(
        common->modifiers.front()->modifyDistance(profiles, &engine, artistSeed, new FlatDistance()));
    EXPECT_DOUBLE_EQ((*byBits)(near), 40.0);
    EXPECT_DOUBLE_EQ((*byBits)(far), 100.0);
    // The bit rule does not look through an album to its artist. The album keeps 100 although the
    // artist behind it matches.
    EXPECT_DOUBLE_EQ((*byBits)(byNear->album), 100.0);
    auto* given = new FlatDistance();
    std::unique_ptr<ProfileProviderDistance> unchanged(
        common->modifiers.front()->modifyDistance(profiles, &engine, albumSeed, given));
    EXPECT_EQ(unchanged.get(), given);
}

// The seed and the candidate match in both rows, so the condition alone explains the difference
// between 100 and 40.
TEST_F(AttributeSpiceTest, ConditionsDecideWhetherTheSpiceActs) {
    Song* seed = song(artist(1), 0x2);
    Song* rock = song(artist(2), 0x2);
    struct Case {
        const char* element;
        bool acts;
    } cases[] = {{"<genre assoc=\"common\" cond=\"0\"/>", false}, {"<genre assoc=\"common\" cond=\"1\"/>", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto distance = bend(load(c.element), {seed});
        EXPECT_DOUBLE_EQ((*distance)(rock), c.acts ? 40.0 : 100.0);
    }
}

TEST_F(AttributeSpiceTest, StatisticsMembers) {
    Artist* a = artist(1);
    a->coreGenres = 0x22;
    // Popularity is kept in different places: for an artist in the second-lowest byte, for a song
    // in the byte below the year. The values 7 and 42 differ so that a mix-up would show.
    a->artistData = static_cast<int32_t>((88u << 24) | (7u << 8));
    a->setCustomField(kArtistGenreProfile, sparse({4, 9, 6, 1}));
    Song* s = song(a, 0x4, (99u << 24) | (42u << 16));
    s->album->year = 1999;
    // The narrow genre lists a song under its artist's profile and writes nothing for an album.
    // With "broad" each item prints its own bits, so an album, having none, prints zeros rather
    // than nothing.
    struct Case {
        const char* element;
        const char* artist;
        const char* album;
        const char* song;
    } cases[] = {
        {"<genre/>", ",\"genres\":[{\"code\":4,\"wt\":9},{\"code\":6,\"wt\":1}]", "",
         ",\"genres\":[{\"code\":4,\"wt\":9},{\"code\":6,\"wt\":1}]"},
        {"<genre assoc=\"broad\"/>", ",\"core\":\"0x00000022\"", ",\"core\":\"0x00000000\"",
         ",\"core\":\"0x00000004\""},
        {"<era/>", ",\"year\":1988", ",\"year\":1999", ",\"year\":1999"},
        {"<popularity/>", ",\"pop\":7", ",\"pop\":0", ",\"pop\":42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Spice* spice = load(c.element)->spices.front();
        StringConcatenator byArtist, byAlbum, bySong;
        // The casts pick the overload for each kind of item, as the statistics differ between
        // artist, album and song.
        spice->appendStats(byArtist, static_cast<const Artist*>(a));
        spice->appendStats(byAlbum, static_cast<const Album*>(s->album));
        spice->appendStats(bySong, static_cast<const Song*>(s));
        EXPECT_EQ(byArtist.getString(), c.artist);
        EXPECT_EQ(byAlbum.getString(), c.album);
        EXPECT_EQ(bySong.getString(), c.song);
    }
}

}  // namespace

namespace {

TEST_F(AttributeSpiceTest, SocialFindsNamedArtistsAndSubArtistsByServerId) {
    Artist* seedArtist = artist(1);
    seedArtist->setCustomField(kArtistRelationships, relations({40, 100}));
    Artist* named = artist(40);
    Artist* sameID = artist(40);  // a second library artist with the id
    Artist* parent = artist(50);
    // The sub-artist is listed under its parent and not among the engine's artists, so it can be
    // found only by looking into the parent.
    auto* sub = new Artist();
    sub->id = 40;
    parent->specific.push_back(sub);
    Recipe* recipe = load("<social/>");
    ProfileMixEngine profiles;
    profiles.add(&engine);
    profiles.use(nullptr, recipe);
    std::vector<ProfileProvider*> seeds{seedArtist};
    std::unique_ptr<ProfileProviderDistance> distance(
        recipe->modifiers.front()->modifyDistance(profiles, &engine, seeds, new FlatDistance()));
    // All three share the id that the seed names, and stopping at the first match would leave two
    // of them at 100.
    for (Artist* related : {named, sameID, sub}) EXPECT_DOUBLE_EQ((*distance)(related), 40.0);
    // Having a related sub-artist does not make the parent related, because its own id is 50.
    EXPECT_DOUBLE_EQ((*distance)(parent), 100.0);

    // As a filter and a metric it admits the same artists.
    std::vector<MusicData*> songSeeds{song(seedArtist)};
    std::unique_ptr<SpiceMetric> metric(recipe->spices.front()->createSpiceMetric(mix, &engine, songSeeds));
    ASSERT_NE(metric, nullptr);
    EXPECT_TRUE(metric->isRelevant(static_cast<const Artist*>(sameID)));
    EXPECT_FALSE(metric->isRelevant(static_cast<const Artist*>(parent)));
    EXPECT_EQ(metric->getRelevantArtistCount(&engine), 3);  // the seed artist and the two with id 40
}

}  // namespace
