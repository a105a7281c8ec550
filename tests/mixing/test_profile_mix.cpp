// The profile collector and the profile mix engine: capacity and overflow,
// parked items, the iteration over sources and libraries, nearest first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/UserPlaylist.h"
#include "foundation/random.h"
#include "mixing/Distances.h"
#include "mixing/ProfileCollector.h"
#include "mixing/ProfileConversions.h"
#include "mixing/ProfileMixEngine.h"
#include "tests/engine/LibraryFixture.h"

namespace {

using namespace Veltracore;

// Refuses the listed item while the switch is on; the refusal may pass later.
class Blocker : public ProfileRejector {
public:
    ProfileProvider* blocked = nullptr;
    bool on = true;
    // The last argument stays as it was passed in. That separates this refusal from the one in
    // OddRefuser, which clears it to drop the item for good.
    bool reject(ProfileCollector*, ProfileProvider* item, bool&) override { return on && item == blocked; }
    std::wstring getDescription() const override { return L"Blocker"; }
    void selfDestruct(void*) const override {}
};

TEST(ProfileCollector, CapacityOverflowAndParkedItems) {
    std::vector<std::unique_ptr<Artist>> artists;
    for (int i = 0; i < 6; ++i) {
        artists.push_back(std::make_unique<Artist>());
        artists.back()->id = i + 1;
    }
    ProfileCollector c(3);
    EXPECT_TRUE(c.add(artists[0].get()));
    EXPECT_TRUE(c.add(artists[1].get()));
    // False means that the collector needs no more, not that the item was refused: the third
    // artist is stored, as the size of 3 below shows.
    EXPECT_FALSE(c.add(artists[2].get()));  // full
    // Once full, the collector counts further items without storing them; nine are tolerated
    // before add answers false again. The same artist can be offered repeatedly because no
    // duplicate filter is installed.
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(c.add(artists[3].get())) << i;
    EXPECT_FALSE(c.add(artists[3].get()));  // the tenth overflow
    EXPECT_EQ(c.results.size(), 3u);

    ProfileCollector parked(5);
    auto* blocker = new Blocker;
    blocker->blocked = artists[0].get();
    parked.rejectors.push_back(blocker);
    // A parked item also answers true, so the caller goes on offering items although nothing was
    // stored.
    EXPECT_TRUE(parked.add(artists[0].get()));
    EXPECT_TRUE(parked.results.empty());
    // After these three lines the switch is on as before; what has changed is that artist 1 is
    // blocked and artist 0 is free.
    blocker->on = false;
    blocker->blocked = artists[1].get();
    blocker->on = true;
    EXPECT_TRUE(parked.add(artists[1].get()));  // refused: the parked item now passes
    // The second artist has taken the parked place itself, so just the first one is in the
    // results.
    ASSERT_EQ(parked.results.size(), 1u);
    EXPECT_EQ(parked.results[0], artists[0].get());
}

TEST(ProfileCollector, DuplicateArtistsByIdOrName) {
    Artist a, sameId, sameName, other;
    a.id = sameId.id = 4;
    a.setName(L"Band");
    sameName.setName(L"BAND");
    other.id = 5;
    other.setName(L"Other");
    ProfileCollector c(10);
    addDuplicateProfileFilter(c);
    c.add(&a);
    c.add(&sameId);
    c.add(&sameName);
    c.add(&other);
    // The first arrival wins and the order of adding is kept. sameId falls to the id 4, sameName
    // to the name compared without regard to case.
    EXPECT_EQ(c.results, (std::vector<ProfileProvider*>{&a, &other}));
}

TEST(ProfileMixEngine, SourcesInOrderAndNearestFirst) {
    librarytest::RecordingListener listener;
    Engine library(&listener, false, false);
    for (int i = 0; i < 6; ++i) {
        const std::wstring n = std::to_wstring(i);
        ASSERT_NE(librarytest::addTagged(library, L"/p/" + n + L".fak",
                                         librarytest::tags(L"T" + n, L"A" + std::to_wstring(i % 3),
                                                           L"B" + std::to_wstring(i % 2), L"Rock")),
                  nullptr);
    }
    ProfileMixEngine engine;
    engine.add(&library);
    // Sources are visited in the order they are added, here 2 for albums before 1 for artists.
    engine.addSource(2);
    engine.addSource(1);
    std::vector<ProfileProvider*> seen;
    for (ProfileProvider* p = engine.nextProfile(); p != nullptr; p = engine.nextProfile()) seen.push_back(p);
    // The sizes are read from the library: the six songs have three artist names and two album
    // names but six different pairs, so the number of albums depends on how the library tells them
    // apart.
    ASSERT_EQ(seen.size(), library.albums.size() + library.artists.size());
    for (size_t i = 0; i < library.albums.size(); ++i) EXPECT_EQ(seen[i], library.albums[i]);
    EXPECT_EQ(seen[library.albums.size()], library.artists[0]);

    // Profiles on the artists only: the albums are skipped.
    double values[kStyleDimensions] = {};
    for (size_t i = 0; i < library.artists.size(); ++i) {
        values[0] = double(i) * 10;
        // The artist keeps a raw pointer, so the old profile is deleted before it is replaced. The
        // new ones lie on one axis at 0, 10 and 20.
        delete library.artists[i]->profile;
        library.artists[i]->profile = new Profile(values, 3);
    }
    std::vector<ProfileProvider*> seed{library.artists[2]};
    // The loop above ran the iteration to its end, so the mix has to start it afresh to find
    // anything. The seed is a candidate too and comes first at distance zero.
    engine.mix(seed, nullptr, 0, 2, true);
    ASSERT_EQ(engine.collector.results.size(), 2u);
    EXPECT_EQ(engine.collector.results[0], library.artists[2]);
    EXPECT_EQ(engine.collector.results[1]->getProfileType(), 1);
}

TEST(ProfileConversions, ProvidersToObjectsAndBack) {
    Artist a1, a2;
    Album album;
    UserPlaylist playlist;
    Song song;
    std::vector<ProfileProvider*> providers{&a1, nullptr, &album, &playlist, &song, &a2};

    // Each list is appended to, and only the providers of its kind count.
    Artist earlier;
    // An entry that is already there shows whether the call appends or replaces.
    std::vector<Artist*> artists{&earlier};
    getArtists(providers, artists);
    EXPECT_EQ(artists, (std::vector<Artist*>{&earlier, &a1, &a2}));
    std::vector<Album*> albums;
    getAlbums(providers, albums);
    EXPECT_EQ(albums, (std::vector<Album*>{&album}));
    // A playlist's provider interface is not at the start of the object: the
    // object itself comes back, not the interface's address.
    std::vector<UserPlaylist*> playlists;
    getPlaylists(providers, playlists);
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0], &playlist);

    std::vector<ProfileProvider*> back{&song};
    // A null pointer must stay null in the conversion, although the interface sits at an offset
    // inside a playlist. The get functions skip null entries, while convert keeps them in place.
    playlists.push_back(nullptr);
    convert(playlists, back);
    convert(albums, back);
    artists.erase(artists.begin());
    convert(artists, back);
    EXPECT_EQ(back, (std::vector<ProfileProvider*>{&song, &playlist, nullptr, &album, &a1, &a2}));
}

TEST(ProfileMixEngine, PooledMixTakesAnItemNearSeveralSeedsOnce) {
    Engine library(nullptr, false, false);
    std::vector<std::unique_ptr<Artist>> artists;
    double values[kStyleDimensions] = {};
    for (int i = 0; i < 12; ++i) {
        artists.push_back(std::make_unique<Artist>());
        artists.back()->id = i + 1;
        artists.back()->setName((L"A" + std::to_wstring(i)).c_str());
        values[0] = i * 10.0;
        artists.back()->profile = new Profile(values, 3);
        // The library only borrows these pointers; the unique_ptrs own the artists.
        library.artists.push_back(artists.back().get());
    }
    // Neighbouring seeds share most of their nearest artists.
    for (unsigned run = 1; run <= 6; ++run) {
        // Six fixed random sequences make a failure repeatable, and the run number in the messages
        // tells which one it was.
        seedRandom(run);
        ProfileMixEngine engine;
        engine.add(&library);
        engine.addSource(1);
        std::vector<ProfileProvider*> seeds{artists[4].get(), artists[5].get()};
        engine.mix(seeds, nullptr, 0, 5, false);
        const auto& got = engine.collector.results;
        EXPECT_EQ(got.size(), 5u) << run;
        // The set removes repeats, so equal sizes mean that no artist was taken once for each
        // seed.
        EXPECT_EQ(std::set<ProfileProvider*>(got.begin(), got.end()).size(), got.size()) << run;
        for (ProfileProvider* p : got) {
            const int index = static_cast<Artist*>(p)->id - 1;
            // Seed 4 lies at 40 and its five nearest, itself included, are indices 2 to 6; seed 5
            // at 50 has 3 to 7. Together that is 2 to 7.
            EXPECT_TRUE(index >= 2 && index <= 7) << run << " " << index;  // among either seed's five nearest
        }
    }
    // The artists are declared after the library and so are destroyed before it; emptying the list
    // leaves it no pointers to dead objects.
    library.artists.clear();
}

// Refuses artists with odd ids for good.
class OddRefuser : public ProfileRejector {
public:
    bool reject(ProfileCollector*, ProfileProvider* item, bool& keep) override {
        // The cast is valid only while the mix draws from artists alone, which is why the test
        // adds just source 1.
        if (static_cast<Artist*>(item)->id % 2 == 0) return false;
        keep = false;
        return true;
    }
    std::wstring getDescription() const override { return L"OddRefuser"; }
    void selfDestruct(void*) const override {}
};

TEST(ProfileMixEngine, NearestFirstAcrossSortedBlocks) {
    Engine library(nullptr, false, false);
    std::vector<std::unique_ptr<Artist>> artists;
    seedRandom(5);
    double values[kStyleDimensions] = {};
    for (int i = 0; i < 300; ++i) {
        artists.push_back(std::make_unique<Artist>());
        artists.back()->id = i + 1;
        for (double& v : values) v = randomInt() % 2001 - 1000;
        artists.back()->profile = new Profile(values, 3);
        library.artists.push_back(artists.back().get());
    }
    // Half the artists are refused, so the mix reads well past its first
    // sorted block before the collector is full.
    ProfileMixEngine engine;
    engine.add(&library);
    engine.addSource(1);
    ProfileCollector collector(60);
    // The distance is measured from artist 0, whose id 1 is odd, so the starting point itself is
    // refused and does not head the results.
    collector.rejectors.push_back(new OddRefuser);
    BasicProfileDistance distance(artists[0]->profile);
    engine.createMix(nullptr, &distance, collector);

    std::vector<std::pair<double, ProfileProvider*>> expected;
    // The reference is a full sort with the same distance object, so the test checks order and
    // selection, not the distance formula. 150 even ids compete for the 60 places.
    for (const auto& a : artists)
        if (a->id % 2 == 0) expected.emplace_back(distance(a.get()), a.get());
    // Pairs compare by distance first and by address only on a tie.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(collector.results.size(), 60u);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(collector.results[i], expected[i].second) << i;
    library.artists.clear();
}

}  // namespace
