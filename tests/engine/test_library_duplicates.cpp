// The duplicate search over generated libraries, the songs that could not be
// analysed, unique filter names and the reset of cached core genres.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "LibraryFixture.h"
#include "engine/Fingerprint.h"

using namespace librarytest;

namespace {

struct Recording {
    int16_t bands[Fingerprint::kBands][Fingerprint::kBandLength];
    uint8_t pitches[Fingerprint::kPitches];
};

// A copy of a recording: its bands with a little noise, and the given pitch
// bytes.
Fingerprint* copyOf(const Recording& r, const uint8_t (&pitches)[4], std::mt19937& rng) {
    auto* f = new Fingerprint();
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i)
            f->bands[b][i] = static_cast<int16_t>(r.bands[b][i] + noise(rng));
    std::copy(pitches, pitches + 4, f->pitches);
    return f;
}

int samePositions(const Fingerprint* a, const Fingerprint* b) {
    int n = 0;
    for (int p = 0; p < Fingerprint::kPitches; ++p) n += a->pitches[p] == b->pitches[p];
    return n;
}

bool searched(const Song* s) { return s->fingerprint != nullptr && (s->flags & kSongExcluded) == 0; }

// The search done the slow way: each song not yet grouped, in list order,
// with every other song that shares three pitch bytes in the same positions
// and whose fingerprint matches; groups of songs that all carry bit 8 are
// left out; groups and their songs in the display order.
std::vector<Song*> bruteForce(const Engine& engine) {
    std::vector<std::vector<Song*>> groups;
    std::set<const Song*> grouped;
    for (Song* s : engine.songs) {
        if (!searched(s) || grouped.count(s) != 0) continue;
        std::vector<Song*> group;
        for (Song* o : engine.songs) {
            if (o == s || !searched(o)) continue;
            if (samePositions(s->fingerprint, o->fingerprint) < 3 || !s->fingerprint->printMatches(o->fingerprint))
                continue;
            if (group.empty()) group.push_back(s);
            group.push_back(o);
        }
        grouped.insert(group.begin(), group.end());
        if (group.empty() ||
            std::all_of(group.begin(), group.end(), [](const Song* m) { return (m->flags & kSongNotDuplicate) != 0; }))
            continue;
        std::sort(group.begin(), group.end(), SomeAlgorithm);
        groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end(), SomeAlgorithm2);
    std::vector<Song*> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

class DuplicatesTest : public ::testing::Test {
protected:
    Song* add(const std::wstring& artist, const std::wstring& title) {
        const std::wstring path = L"/dup/" + artist + L"/" + title + L".fak";
        Song* s = addTagged(engine, path, tags(title, artist, L"Album " + artist, L"Rock"));
        EXPECT_NE(s, nullptr);
        return s;
    }
    Recording recording() {
        Recording r;
        std::uniform_int_distribution<int> band(-20000, 20000);
        for (auto& b : r.bands)
            for (auto& v : b) v = static_cast<int16_t>(band(rng));
        // Pitch bytes from a small range, so that recordings share keys.
        std::set<int, std::greater<int>> bytes;
        std::uniform_int_distribution<int> pitch(10, 22);
        while (bytes.size() < 4) bytes.insert(pitch(rng));
        int p = 0;
        for (int v : bytes) r.pitches[p++] = static_cast<uint8_t>(v);
        return r;
    }

    std::mt19937 rng{4711};
    RecordingListener listener;
    Engine engine{&listener, false, false};
};

TEST_F(DuplicatesTest, GeneratedLibraryGivesExactlyTheMatchingGroups) {
    std::vector<Recording> recordings;
    std::vector<std::vector<Song*>> copies;
    std::uniform_int_distribution<int> copyCount(1, 4);
    for (int r = 0; r < 60; ++r) {
        recordings.push_back(recording());
        copies.emplace_back();
        const int n = copyCount(rng);
        for (int c = 0; c < n; ++c) {
            Song* s = add(L"Artist " + std::to_wstring(r % 7), L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c));
            uint8_t pitches[4];
            std::copy(recordings[r].pitches, recordings[r].pitches + 4, pitches);
            // Some copies differ in one pitch byte (still a key in common),
            // some in two (no key in common with the original).
            const int changed = c == 0 ? 0 : static_cast<int>(rng() % 3);
            for (int k = 0; k < changed; ++k) pitches[(c + k) % 4] = static_cast<uint8_t>(100 + rng() % 100);
            s->fingerprint = copyOf(recordings[r], pitches, rng);
            copies[r].push_back(s);
        }
    }
    // Two copies of recording 0, both marked with bit 8: no group.
    // Recording 1 with one marked copy: still a group.
    // A copy of recording 2 shares three pitch bytes in other positions.
    // An excluded copy of recording 3 keeps its old duplicate mark.
    Recording& r0 = recordings[0];
    for (int c = 0; c < 2; ++c) {
        Song* s = add(L"Marked", L"m" + std::to_wstring(c));
        s->fingerprint = copyOf(r0, {200, 199, 198, 197}, rng);
        s->flags |= kSongNotDuplicate;
    }
    Song* halfMarked = add(L"Marked", L"half");
    halfMarked->fingerprint = copyOf(recordings[1], recordings[1].pitches, rng);
    halfMarked->flags |= kSongNotDuplicate;
    const uint8_t* p2 = recordings[2].pitches;
    Song* shifted = add(L"Shifted", L"shifted");
    shifted->fingerprint = copyOf(recordings[2], {250, p2[0], p2[1], p2[2]}, rng);
    Song* hidden = add(L"Hidden", L"hidden");
    hidden->fingerprint = copyOf(recordings[3], recordings[3].pitches, rng);
    hidden->flags |= kSongExcluded | kSongHasDuplicate;
    Song* bare = add(L"Bare", L"no fingerprint");
    bare->flags |= kSongHasDuplicate;  // recomputed: cleared

    const double threshold = FingerprintThreshold;
    std::vector<Song*> out;
    engine.dirty = false;
    engine.getDuplicates(out, nullptr);
    EXPECT_TRUE(engine.dirty);
    EXPECT_EQ(FingerprintThreshold, threshold);
    EXPECT_EQ(names(out), names(bruteForce(engine)));

    const std::set<Song*> reported(out.begin(), out.end());
    EXPECT_GT(reported.size(), 40u);
    for (Song* s : engine.songs) {
        if (s->flags & kSongNotDuplicate) continue;
        if (s == hidden) continue;
        // a song is reported exactly when it is in a group
        EXPECT_EQ(reported.count(s) != 0, (s->flags & kSongHasDuplicate) != 0) << narrow(s->name);
    }
    for (Song* s : engine.songs) {
        if (narrow(s->name)[0] == 'm') {
            EXPECT_EQ(reported.count(s), 0u);
        }
    }
    EXPECT_EQ(reported.count(halfMarked), 1u);
    EXPECT_EQ(reported.count(shifted), 0u);
    EXPECT_EQ(reported.count(hidden), 0u);
    EXPECT_NE(hidden->flags & kSongHasDuplicate, 0u);
    EXPECT_EQ(bare->flags & kSongHasDuplicate, 0u);
    // Copies that kept every pitch byte match their first copy.
    for (const auto& list : copies)
        for (size_t c = 1; c < list.size(); ++c)
            if (samePositions(list[0]->fingerprint, list[c]->fingerprint) == 4) {
                EXPECT_EQ(reported.count(list[0]), 1u);
                EXPECT_EQ(reported.count(list[c]), 1u);
            }

    // A scale that no copy passes leaves nothing.
    DuplicateThreshold = 1e-6;
    out.clear();
    engine.getDuplicates(out, nullptr);
    DuplicateThreshold = 1.0;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(FingerprintThreshold, threshold);
}

TEST_F(DuplicatesTest, ThreeMatchingSongsFormOneGroupAndTheListenerMayStop) {
    const Recording x = recording();
    Recording y = recording();
    y.pitches[0] = 230;  // no key in common with x
    std::vector<Song*> xs, ys;
    for (const wchar_t* title : {L"x1", L"x2", L"x3"}) {
        xs.push_back(add(L"A", title));
        xs.back()->fingerprint = copyOf(x, x.pitches, rng);
    }
    for (const wchar_t* title : {L"y1", L"y2"}) {
        ys.push_back(add(L"B", title));
        ys.back()->fingerprint = copyOf(y, y.pitches, rng);
    }
    std::vector<Song*> out;
    listener.scans = 0;
    engine.getDuplicates(out, nullptr);
    EXPECT_EQ(names(out), names({xs[0], xs[1], xs[2], ys[0], ys[1]}));
    EXPECT_EQ(listener.scans, 2);  // one question after each song that starts a search

    listener.scans = 0;
    listener.stopAtScan = 1;
    out.clear();
    engine.getDuplicates(out, nullptr);
    EXPECT_EQ(names(out), names(xs));
    for (Song* s : ys) EXPECT_EQ(s->flags & kSongHasDuplicate, 0u);
}

TEST_F(DuplicatesTest, UnanalysableSongsInDisplayOrder) {
    Song* b = add(L"Beta", L"one");
    Song* a2 = add(L"Alpha", L"two");
    Song* a1 = add(L"Alpha", L"one");
    Song* fine = add(L"Alpha", L"fine");
    Song* hidden = add(L"Alpha", L"hidden");
    for (Song* s : {b, a2, a1, hidden}) s->setDead(true);
    a2->flags |= kSongHasData;
    hidden->flags |= kSongExcluded;
    std::vector<Song*> out{fine};
    engine.getUnanalyzable(out, false);
    EXPECT_EQ(names(out), names({fine, a1, a2, b}));
    out.clear();
    engine.getUnanalyzable(out, true);
    EXPECT_EQ(names(out), names({a1, b}));
}

TEST(SongsMatch, SameMainArtistAndTitleIgnoringPunctuation) {
    RecordingListener listener;
    Engine engine(&listener, false, false);
    Song* a = addTagged(engine, L"/match/a.fak", tags(L"Don't Stop", L"Band", L"X", L"Rock"));
    Song* b = addTagged(engine, L"/match/b.fak", tags(L"dont stop!", L"Band", L"Y", L"Pop"));
    Song* c = addTagged(engine, L"/match/c.fak", tags(L"Don't Stop", L"Other", L"X", L"Rock"));
    EXPECT_TRUE(songsMatch(a, b));
    EXPECT_FALSE(songsMatch(a, c));
}

// ---- unique names and core genres ----

class NamedFilter : public LibraryFilter {
public:
    explicit NamedFilter(std::wstring n) : name(std::move(n)) {}
    bool applyFilter(Engine*, Song*) override { return true; }
    bool applyFilter(std::wstring, long, long) override { return true; }
    int getConditionCount() const override { return 0; }
    std::wstring getFilterName() const override { return name; }
    std::wstring name;
};

TEST(UniqueNames, FilterNamesAreNeverTaken) {
    RecordingListener listener;
    Engine engine(&listener, false, false);
    NamedFilter rock(L"Rock"), rock2(L"Rock 2"), mine(L"Mine"), newFilter(L"New Filter");
    engine.filters = {&rock, &rock2, &mine, &newFilter};
    struct Case {
        const wchar_t* name;
        const wchar_t* reserved;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"Rock", L"", L"Rock 3"},
        {L"  Jazz ", L"", L"Jazz"},
        {L"", L"", L"New Filter 2"},
        {L"Jazz", L"Jazz", L"Jazz 2"},
        // Every filter and the reserved name take the first candidates.
        {L"Rock", L"Rock 3", L"Rock 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.makeFilterUnique(c.name, nullptr, L"New Filter", c.reserved), c.expected) << narrow(c.name);

    // All filters named alike with the reserved name next: the walk goes on
    // past them.
    NamedFilter same1(L"Same"), same2(L"Same 2"), same3(L"Same 3");
    engine.filters = {&same1, &same2, &same3};
    EXPECT_EQ(engine.makeFilterUnique(L"Same", nullptr, L"", L"Same 4"), L"Same 5");
    engine.filters.clear();
}

TEST(UniqueNames, TheNamedFilterKeepsItsOwnName) {
    RecordingListener listener;
    Engine engine(&listener, false, false);
    NamedFilter rock(L"Rock"), rock2(L"Rock 2");
    engine.filters = {&rock, &rock2};
    // The expression language hands its filters to the library through this
    // hook; here a filter stands for itself.
    libraryFilterOf = [](SongFilter* f) { return reinterpret_cast<LibraryFilter*>(f); };
    const auto self = [](LibraryFilter* f) { return reinterpret_cast<SongFilter*>(f); };
    EXPECT_EQ(engine.makeFilterUnique(L" Rock ", self(&rock), L"", L""), L"Rock");
    EXPECT_EQ(engine.makeFilterUnique(L"Rock", self(&rock2), L"", L""), L"Rock 2");
    EXPECT_EQ(engine.makeFilterUnique(L"Rock", self(&rock), L"", L"Rock"), L"Rock 3");
    libraryFilterOf = nullptr;
    engine.filters.clear();
}

class KindPlaylist : public LibraryPlaylist {
public:
    KindPlaylist(std::wstring f, int k) : file(std::move(f)), kind(k) {}
    std::wstring getPlaylistFile() const override { return file; }
    int getPlaylistKind() const override { return kind; }
    long getFileTime() const override { return 0; }
    void setFileTime(long) override {}
    void refreshContents(Engine*, void*) override {}
    void removePointer(const Song*) override {}
    void selfDestruct(void*) override {}
    UserPlaylist* asUserPlaylist() override { return nullptr; }
    std::wstring file;
    int kind;
};

TEST(CountPlaylists, WithFileAndSavedKinds) {
    RecordingListener listener;
    Engine engine(&listener, false, false);
    KindPlaylist a(L"/p/a.m3u", 0), b(L"", 0), c(L"", 5), d(L"", 3), e(L"/p/e.m3u", 3);
    engine.playlists = {&a, &b, &c, &d, &e};
    int withFile = -1, saved = -1;
    countPlaylists(&engine, withFile, saved);
    EXPECT_EQ(withFile, 2);
    EXPECT_EQ(saved, 2);
    engine.playlists.clear();
}

TEST(CoreGenres, ANewVersionForgetsThemAll) {
    RecordingListener listener;
    Engine engine(&listener, false, false);
    Song* s = addTagged(engine, L"/genres/a.fak", tags(L"A", L"Band", L"X", L"Rock"));
    s->coreGenres = 7;
    s->flags |= kSongLocalCoreGenres | kSongProcessed;
    s->artist->coreGenres = 3;
    s->artist->flags |= kArtistLocalCoreGenres | kArtistVarious;
    s->genre->coreGenre = 9;
    engine.coreGenreVersion = 4;
    engine.dirty = false;
    engine.setCoreGenreVersion(4);
    EXPECT_FALSE(engine.dirty);
    EXPECT_EQ(s->coreGenres, 7);
    engine.setCoreGenreVersion(5);
    EXPECT_TRUE(engine.dirty);
    EXPECT_EQ(engine.coreGenreVersion, 5);
    EXPECT_EQ(s->coreGenres, 0);
    EXPECT_EQ(s->flags & (kSongLocalCoreGenres | kSongProcessed), kSongProcessed);
    EXPECT_EQ(s->artist->coreGenres, 0);
    EXPECT_EQ(s->artist->flags & (kArtistLocalCoreGenres | kArtistVarious), kArtistVarious);
    EXPECT_EQ(s->genre->coreGenre, 0);
}

}  // namespace
