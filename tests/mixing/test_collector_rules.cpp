// The standard rules of a mix's collector: variety, the duplicate-artist
// window in songs, minutes and megabytes, duplicate and excluded songs.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "engine/Artist.h"
#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "foundation/random.h"
#include "mixing/CollectorRules.h"
#include "mixing/ProfileCollector.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

// Offers the song through add, so the installed rejectors decide. The outcome is not reported;
// callers look at the count.
void collect(SongCollector& c, Song* s) {
    FastScore f{0.0, s};
    c.add(&f);
}

TEST(CollectorRules, HelpersInstallTheirRulesInOrder) {
    struct Case {
        int variety, window;
        std::vector<std::wstring> rules;
    };
    // A variety or window of zero or less installs no rule, while the duplicate-song rule is there
    // in every row. The rules must also stand in this order: chance, artist, song.
    for (const Case& k : {Case{0, 0, {L"DuplicateSongRejector"}}, Case{-2, -1, {L"DuplicateSongRejector"}},
                          Case{1, 3, {L"RandomRejector", L"DuplicateArtistRejector", L"DuplicateSongRejector"}},
                          Case{9, 0, {L"RandomRejector", L"DuplicateSongRejector"}}}) {
        SongCollector c(10, 0);
        addDefaultSpices(c, k.variety, k.window, 0);
        std::vector<std::wstring> got;
        for (SongRejector* r : c.rejectors) got.push_back(r->getDescription());
        EXPECT_EQ(got, k.rules) << k.variety << " " << k.window;
    }
    SongCollector nine(10, 0);
    addVariety(nine, 9);
    // Variety 9 gives 9 / (9 + 1) = 0.9. The cast relies on the variety rule being the only one
    // installed.
    EXPECT_DOUBLE_EQ(static_cast<RandomRejector*>(nine.rejectors[0])->probability, 0.9);
}

// A variety comes from an expression and may be anything an int holds; the
// refusal chance stays below one up to the largest.
TEST(CollectorRules, VarietyChanceForEveryIntegerVariety) {
    struct Case {
        int variety;
        double chance;  // -1: no rule
    };
    const int largest = std::numeric_limits<int>::max();
    // The chance is v / (v + 1), or 1 - 1 / (v + 1), so 3 gives 0.75. At the largest int, v + 1
    // does not fit an int and has to be computed in a wider type.
    for (const Case& k : {Case{std::numeric_limits<int>::min(), -1}, Case{0, -1}, Case{1, 0.5}, Case{3, 0.75},
                          Case{largest - 1, 1.0 - 1.0 / 2147483647.0}, Case{largest, 1.0 - 1.0 / 2147483648.0}}) {
        SongCollector songs(10, 0);
        addVariety(songs, k.variety);
        ProfileCollector profiles(10);
        addVariety(profiles, k.variety);
        if (k.chance < 0) {
            EXPECT_TRUE(songs.rejectors.empty()) << k.variety;
            EXPECT_TRUE(profiles.rejectors.empty()) << k.variety;
            continue;
        }
        ASSERT_EQ(songs.rejectors.size(), 1u) << k.variety;
        ASSERT_EQ(profiles.rejectors.size(), 1u) << k.variety;
        const double song = static_cast<RandomRejector*>(songs.rejectors[0])->probability;
        const double profile = static_cast<RandomProfileRejector*>(profiles.rejectors[0])->probability;
        EXPECT_DOUBLE_EQ(song, k.chance) << k.variety;
        EXPECT_DOUBLE_EQ(profile, k.chance) << k.variety;
        // The largest chance, 1 - 1/2147483648, is distinct from 1 in a double but would round to
        // 1 in a float.
        EXPECT_LT(song, 1.0) << k.variety;
        EXPECT_LT(profile, 1.0) << k.variety;
    }
}

TEST(CollectorRules, VarietyOneRefusesAboutHalfButNeverTheKeepList) {
    MixLibrary lib(2, 1, 1);
    seedRandom(11);
    SongCollector c(10, 0);
    // Songs on this list must get past the random rule however the draw falls.
    c.preserveList = {lib.list[1]};
    RandomRejector half(0.5);
    int refused = 0;
    for (int i = 0; i < 2000; ++i) {
        bool keep = true;
        if (half.reject(&c, lib.list[0], keep)) {
            ++refused;
            // A random refusal clears keep, meaning the song is not to be parked for another try.
            EXPECT_FALSE(keep);
        }
        bool kept = true;
        EXPECT_FALSE(half.reject(&c, lib.list[1], kept));
    }
    // About 1000 refusals are expected with a standard deviation near 22, so the limits lie more
    // than six deviations away.
    EXPECT_GT(refused, 850);
    EXPECT_LT(refused, 1150);
    RandomRejector none(0.0);
    bool keep = true;
    EXPECT_FALSE(none.reject(&c, lib.list[0], keep));
}

TEST(CollectorRules, WhoCountsAsTheSameArtist) {
    Artist various1, various2, a, b, sameIdAsA;
    various1.id = various2.id = 3799;
    a.id = 12;
    sameIdAsA.id = 12;
    b.id = 13;
    Artist zero1, zero2;
    struct Case {
        Artist* x;
        Artist* y;
        bool duplicate;
    };
    DuplicateArtistRejector rule(3, 0);
    // Equal ids make two artists the same even in separate objects, except for id 3799, which
    // matches only the very same object. Two missing artists match each other, but a missing one
    // does not match a present one, and two artists with default ids stay different.
    for (const Case& k :
         {Case{&various1, &various1, true}, Case{&various1, &various2, false}, Case{nullptr, nullptr, true},
          Case{&a, nullptr, false}, Case{&a, &sameIdAsA, true}, Case{&a, &b, false}, Case{&zero1, &zero2, false}}) {
        Song s1, s2;
        s1.artist = k.x;
        s2.artist = k.y;
        EXPECT_EQ(rule.isDuplicate(&s1, &s2), k.duplicate) << (k.x ? k.x->id : -1) << " " << (k.y ? k.y->id : -1);
    }
}

TEST(CollectorRules, ArtistWindowInSongsLetsARefusedSongBackLater) {
    MixLibrary lib(12, 4, 1);  // song i by artist i % 4
    SongCollector c(10, 0);
    addReject(c, 3, 0);
    collect(c, lib.list[0]);  // artist 0
    collect(c, lib.list[4]);  // artist 0 again: refused and parked
    EXPECT_EQ(c.getCount(), 1);
    collect(c, lib.list[1]);
    collect(c, lib.list[2]);
    collect(c, lib.list[3]);
    // Accepting song 3 moves artist 0 out of the window, yet the parked song does not come back by
    // itself; it waits for the next refusal.
    EXPECT_EQ(c.getCount(), 4);
    // Artist 0 is now out of the last three results: a refused candidate
    // brings the parked song back in its place.
    collect(c, lib.list[6]);  // artist 2, within the window
    ASSERT_EQ(c.getCount(), 5);
    EXPECT_EQ(c.getSong(4), lib.list[4]);
}

TEST(CollectorRules, ArtistWindowShrinksByTheCandidatesOwnSize) {
    MixLibrary lib(8, 8, 1);
    Artist& shared = *lib.artists[0];
    // Results: artist 0 (10 minutes long), then two others of one minute.
    lib.list[0]->seconds = 600;
    lib.list[1]->seconds = 60;
    lib.list[2]->seconds = 60;
    Song candidate;
    candidate.artist = &shared;
    candidate.setName(L"candidate");
    struct Case {
        int window, unit, candidateSeconds, candidateBytes;
        bool refused;
    };
    // A 4-minute window and a 2-minute candidate look back two results, a
    // 1-minute candidate four.
    for (const Case& k : {Case{4, 1, 120, 0, false}, Case{4, 1, 60, 0, true}, Case{3, 0, 0, 0, true},
                          Case{2, 0, 0, 0, false}, Case{4, 2, 0, 2 * 1048576, false}, Case{4, 2, 0, 1048576, true}}) {
        // This collector has no rules of its own, so all three results go in and the rule under
        // test is asked directly.
        SongCollector c(100, 0);
        for (int i = 0; i < 3; ++i) collect(c, lib.list[i]);
        candidate.seconds = static_cast<int16_t>(k.candidateSeconds);
        candidate.fileSize = k.candidateBytes;
        DuplicateArtistRejector rule(k.window, k.unit);
        bool keep = true;
        EXPECT_EQ(rule.reject(&c, &candidate, keep), k.refused) << k.window << " unit " << k.unit;
        // Unlike the random rule, the window leaves keep set even when it refuses, so the song can
        // be parked and return.
        EXPECT_TRUE(keep);
    }
}

TEST(CollectorRules, DuplicateAndExcludedSongsAreRefusedForGood) {
    MixLibrary lib(4, 2, 1);
    SongCollector c(10, 0);
    collect(c, lib.list[0]);
    DuplicateSongRejector dup;
    bool keep = true;
    EXPECT_TRUE(dup.reject(&c, lib.list[0], keep));
    EXPECT_FALSE(keep);
    Song sameTitle;
    sameTitle.artist = lib.list[0]->artist;
    // Differs from "Song 0" only in punctuation and has the same artist, which is enough to count
    // as a duplicate.
    sameTitle.setName(L"Song, 0!");
    keep = true;
    EXPECT_TRUE(dup.reject(&c, &sameTitle, keep));
    keep = true;
    // Song 2 also has the artist of song 0, as 2 % 2 = 0, so the shared artist alone does not make
    // a duplicate.
    EXPECT_FALSE(dup.reject(&c, lib.list[2], keep));
    EXPECT_TRUE(keep);

    std::vector<Song*> excluded{lib.list[3]};
    addExclusions(c, excluded);
    collect(c, lib.list[3]);
    collect(c, lib.list[1]);
    ASSERT_EQ(c.getCount(), 2);
    EXPECT_EQ(c.getSong(1), lib.list[1]);
    // The excluded song was refused for good and not parked, so it cannot return later.
    EXPECT_EQ(c.deferredCount, 0);
}

TEST(CollectorRules, IdentifiersMatchByteForByte) {
    // The unlisted bytes are zero, so a and c differ only in the third byte.
    unsigned char a[16] = {1, 2, 3}, b[16] = {1, 2, 3}, c[16] = {1, 2, 4};
    EXPECT_TRUE(auids_match(a, b));
    EXPECT_FALSE(auids_match(a, c));
}

}  // namespace
