// The related-artist and association rankings and the distance tweaks.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "spices/RelatedRankings.h"
#include "spices/SimpleRankings.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

// Builds small artist networks on top of the ranking fixture. Relations are given as artist ids,
// so an artist may name one that is created later.
class RelatedTest : public RankingFixture {
protected:
    Artist* artist(int id, std::vector<int> related) {
        auto* a = new Artist();
        a->id = id;
        if (!related.empty()) {
            // The custom field expects the number of ids first and then the ids themselves, so {2}
            // is stored as 1, 2. Without related artists the field is left unset instead of
            // holding an empty list.
            int* list = new int[related.size() + 1];
            list[0] = static_cast<int>(related.size());
            std::copy(related.begin(), related.end(), list + 1);
            a->setCustomField(kArtistRelated, list);
        }
        engine.artists.push_back(a);
        return a;
    }
    // The artist may be null, which gives a song that no artist relation can reach.
    Song* by(Artist* a, int value) {
        Song* s = song(0, value);
        s->artist = a;
        return s;
    }
};

// A fixed distance of 10 makes the division visible: the keyed song is divided by its multiplier
// and the other one by the fallback.
TEST_F(RelatedTest, TweaksDivideByTheMultiplierOfTheirKey) {
    Artist known, other;
    Album album;
    Song* s = song(0);
    s->artist = &known;
    s->album = &album;
    Song* t = song(0);
    t->artist = &other;
    struct Case {
        // A multiplier of 2 gives 10 / 2 = 5, and a fallback of 0.5 gives 10 / 0.5 = 20. Zero
        // leaves the distance at 10 instead of dividing by it, both as multiplier and as fallback,
        // while a NaN multiplier carries through to the result.
        double multiplier, fallback, forKey, forOther;
    } cases[] = {{2.0, 1.0, 5.0, 10.0}, {0.0, 1.0, 10.0, 10.0}, {4.0, 0.5, 2.5, 20.0}, {NAN, 0.0, NAN, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplier);
        std::map<Artist*, double> artists{{&known, c.multiplier}};
        // The cast selects the constructor for song distances, since a fixed distance can also
        // serve as a profile distance, as the album case further down shows.
        ArtistDistanceTweaks byArtist(static_cast<SongDistance*>(new FixedDistance(10.0)), artists, c.fallback);
        std::map<Album*, double> albums{{&album, c.multiplier}};
        AlbumDistanceTweaks byAlbum(static_cast<SongDistance*>(new FixedDistance(10.0)), albums, c.fallback);
        std::map<Song*, double> songMap{{s, c.multiplier}};
        SongDistanceTweaks bySong(static_cast<SongDistance*>(new FixedDistance(10.0)), songMap, c.fallback);
        for (SongDistance* d : std::initializer_list<SongDistance*>{&byArtist, &byAlbum, &bySong}) {
            // NaN is unequal to itself, so a plain comparison could not confirm it.
            if (std::isnan(c.forKey))
                EXPECT_TRUE(std::isnan((*d)(s)));
            else
                EXPECT_EQ((*d)(s), c.forKey);
            EXPECT_EQ((*d)(t), c.forOther);
        }
    }
    std::map<Artist*, double> noArtists;
    std::map<Song*, double> noSongs;
    EXPECT_EQ(ArtistDistanceTweaks(static_cast<SongDistance*>(new FixedDistance(1)), noArtists, 1).debug(),
              "ArtistDistanceTweaks");
    EXPECT_EQ(SongDistanceTweaks(static_cast<SongDistance*>(new FixedDistance(1)), noSongs, 1).debug(),
              "SongDistanceTweaks");
    std::map<Album*, double> albums{{&album, 2.0}};
    // On the profile side neither the multiplier 2 nor the fallback 3 has an effect: the album
    // keeps the nested distance of 10.
    AlbumDistanceTweaks profile(static_cast<ProfileProviderDistance*>(new FixedDistance(10.0)), albums, 3.0);
    EXPECT_EQ(profile(&album), 10.0);
    EXPECT_EQ(profile.debug(), "AlbumDistanceTweaks");
}

TEST_F(RelatedTest, RelatedArtistsMoveForward) {
    // The relations form a chain from 1 to 2 to 3, and artist 4 stands apart. Starting from the
    // seed's artist, one hop reaches artist 2 and a second hop artist 3.
    Artist* a = artist(1, {2});
    Artist* b = artist(2, {3});
    Artist* c = artist(3, {});
    Artist* d = artist(4, {});
    Song* seed = by(a, 0);
    Song* ofB = by(b, 10);
    Song* ofC = by(c, 10);
    Song* ofD = by(d, 10);
    Song* anonymous = by(nullptr, 10);
    // The four candidates share the value 10 and so have the same distance before any weighting,
    // which lets one number serve for all of them.
    double plain = distanceSquared(ofB, seed);
    // Without attributes the weight is 1.2 and the reach one hop, so just artist 2 gains. Two hops
    // extend the same full weight to artist 3, with no decay over distance. A weight of 0 changes
    // nothing.
    struct Case {
        const char* attributes;
        double b, c;
    } cases[] = {
        {"", plain / 1.2, plain},
        {"weight=\"2\"", plain / 2, plain},
        {"weight=\"2\" hops=\"2\"", plain / 2, plain / 2},
        {"weight=\"0\"", plain, plain},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attributes);
        Recipe* recipe = load(std::string("<related ") + k.attributes + "><acoustic style=\"0\"/></related>");
        ASSERT_TRUE(book.errors.empty());
        ASSERT_NE(dynamic_cast<RelatedArtistDistance*>(recipe->coreDistance), nullptr);
        EXPECT_TRUE(recipe->coreDistance->canAggregate());
        // The mix has to be prepared after each load, before a distance is requested from the new
        // recipe.
        prepare();
        auto distance = distanceOf(recipe, {seed});
        EXPECT_EQ(distance->debug(), "ArtistDistanceTweaks");
        EXPECT_DOUBLE_EQ((*distance)(ofB), k.b);
        EXPECT_DOUBLE_EQ((*distance)(ofC), k.c);
        EXPECT_DOUBLE_EQ((*distance)(ofD), plain);
        EXPECT_DOUBLE_EQ((*distance)(anonymous), plain);
        // The overload for a single seed must find the same related artists as the one that takes
        // a list.
        std::unique_ptr<SongDistance> one(recipe->createDistance(mix, &engine, seed, nullptr));
        EXPECT_DOUBLE_EQ((*one)(ofB), k.b);
    }

    // Seeds without artist, or that are no songs, add no related artists.
    Recipe* recipe = load("<related weight=\"2\"><acoustic style=\"0\"/></related>");
    prepare();
    // Neither seed leads to an artist, so the weight of 2 finds nobody to favour, and the result
    // is the unweighted distance to the nearer of the two seeds.
    Song* lonely = by(nullptr, 0);
    VirtualData carrier(0);
    auto distance = distanceOf(recipe, {lonely, &carrier});
    ASSERT_NE(distance, nullptr);
    EXPECT_DOUBLE_EQ((*distance)(ofB), std::min(distanceSquared(ofB, lonely), distanceSquared(ofB, &carrier)));
}

TEST_F(RelatedTest, RelatedNeedsANestedRanking) {
    Recipe* recipe = load("<related weight=\"2\"/>");
    // The spice fails to initialize and the recipe falls back to its default ranking. The reason
    // is reported first, followed by the general message about the spice.
    EXPECT_EQ(recipe->coreDistance, recipe->defaultDistance);
    EXPECT_EQ(book.errors, errors({L"[R] Related spice contains no core distance.",
                                   L"[R] Spice was unable to initialize: related"}));

    // The first ranking child serves; a nested ranking without distance gives none.
    Recipe* twice = load("<related><lyricstyle/><fixed distance=\"3\"/></related>");
    auto* related = dynamic_cast<RelatedArtistDistance*>(twice->coreDistance);
    ASSERT_NE(related, nullptr);
    EXPECT_EQ(dynamic_cast<FixedSpice*>(related->nested.ranking), nullptr);
    prepare();
    EXPECT_EQ(distanceOf(twice, {song(1)}), nullptr);
}

TEST_F(RelatedTest, AssociationsPassTheirNestedDistance) {
    Recipe* recipe = load("<associations><fixed distance=\"3\"/><acoustic/></associations>");
    // The surplus ranking is reported but does not spoil the rule, which goes on with the first
    // one.
    EXPECT_EQ(book.errors, errors({L"[R] Association rule may not contain multiple rankings."}));
    auto* association = dynamic_cast<AssociationSpice*>(recipe->coreDistance);
    ASSERT_NE(association, nullptr);
    EXPECT_TRUE(association->canAggregate());
    prepare();
    auto distance = distanceOf(recipe, {song(1)});
    // The nested distance comes back as it is, without a wrapper around it, so its own name and
    // its value of 3 appear.
    EXPECT_EQ(distance->debug(), "FixedDistance");
    EXPECT_EQ((*distance)(song(2)), 3.0);

    Recipe* empty = load("<associations/>");
    EXPECT_EQ(empty->coreDistance, empty->defaultDistance);
    EXPECT_EQ(book.errors, errors({L"[R] Association spice contains no core distance.",
                                   L"[R] Spice was unable to initialize: associations"}));

    book.errors.clear();
    // The children cover an unknown element, a spice that cannot serve as a ranking here, and a
    // valid ranking. The first two are each reported in their order, and the third is enough for
    // the spice to be created.
    auto node = element("associations", {}, nodes(element("foo"), element("discovery"), element("fixed")));
    std::unique_ptr<Spice> made(book.createSpice(empty, node.get()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(book.errors,
              errors({L"[R] Invalid XML inside association.", L"[R] Invalid ranking inside association (1)."}));
}

}  // namespace
