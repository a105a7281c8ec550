// Expression filters over a large library beside a hand-written predicate
// doing the same comparisons: nanoseconds per song for both, their ratio, and
// the heap allocations per song of the expression filter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "bench/expr/CountingAllocator.h"
#include "engine/Song.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/Queries.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"

namespace {

using namespace Veltracore;

class Playlist : public LibraryPlaylist, public PlaylistMembers {
public:
    std::unordered_set<const Song*> members;
    std::wstring getPlaylistFile() const override { return L""; }
    int getPlaylistKind() const override { return 0; }
    long getFileTime() const override { return 0; }
    void setFileTime(long) override {}
    void refreshContents(Engine*, void*) override {}
    void removePointer(const Song* song) override { members.erase(song); }
    void selfDestruct(void*) override {}
    UserPlaylist* asUserPlaylist() override { return nullptr; }
    std::wstring getPlaylistName() const override { return L"Faves"; }
    bool isLoaded(bool) const override { return true; }
    bool load(Engine*) override { return true; }
    bool contains(const Song* song) const override { return members.count(song) != 0; }
};

// Both the number of songs built and the divisor of the per-song counters in run().
constexpr int kSongs = 100000;

// 100 000 songs over six genres, 2 000 artists (one in eight with "Live" in
// its name) and years 1950 to 2019; every other song is in the playlist.
struct Library {
    Engine engine{nullptr, false, false};
    Playlist faves;

    Library() {
        const wchar_t* genreNames[] = {L"Rock", L"Pop", L"Jazz", L"Blues", L"Folk", L"Electronica"};
        for (int i = 0; i < 6; ++i) {
            Genre* g = new Genre(i);
            g->setName(genreNames[i]);
            engine.genres.push_back(g);
        }
        for (int i = 0; i < 2000; ++i) {
            Artist* a = new Artist();
            // Every eighth artist carries the word the typical filter rejects: 250 of the 2000.
            const std::wstring name = (i % 8 == 0 ? L"Live Band " : L"The Studio Players ") + std::to_wstring(i);
            a->setName(name.c_str());
            engine.artists.push_back(a);
            Album* al = new Album();
            al->setName((L"Album " + std::to_wstring(i)).c_str());
            engine.albums.push_back(al);
        }
        for (int i = 0; i < kSongs; ++i) {
            Song* s = new Song();
            s->setName((L"Song " + std::to_wstring(i)).c_str());
            // Multipliers that share no factor with their moduli spread the songs evenly over
            // genres, artists and years. Song 6 gets genre 42 % 6 = 0 (Rock), artist 78 (not a
            // live band) and year 1950 + 186 % 70 = 1996. Being even it is also in the playlist,
            // so it passes both filters.
            s->genre = engine.genres[static_cast<size_t>(i * 7 % 6)];
            s->artist = engine.artists[static_cast<size_t>(i * 13 % 2000)];
            // The index is the artist's, so each artist has exactly one album, and song and album
            // are linked both ways.
            s->album = engine.albums[static_cast<size_t>(i * 13 % 2000)];
            s->album->songs.push_back(s);
            s->year = static_cast<int16_t>(1950 + i * 31 % 70);
            engine.songs.push_back(s);
            if (i % 2 == 0) faves.members.insert(s);
        }
        engine.playlists.push_back(&faves);
    }
    // The engine's list points at faves, a member declared after the engine and therefore
    // destroyed before it. Emptying the list first keeps the engine from being left with a pointer
    // to a dead playlist.
    ~Library() { engine.playlists.clear(); }
};

// Built on the first call and then shared by both benchmarks. run() calls it ahead of its loop, so
// construction is not timed.
Library& library() {
    static Library lib;
    return lib;
}

// The filter's comparisons in the order the filter makes them: the text test
// of the artist is the heaviest operand and goes first.
bool rockPredicate(const Song* s) {
    // A song without an artist can still pass, because the live test is negated, while one without
    // a genre is rejected. "live" may occur anywhere in the artist's name; the genre has to equal
    // "rock" as a whole, ignoring case.
    return !(s->artist != nullptr && indexOfIgnoreCase(s->artist->name, L"live") >= 0) && s->genre != nullptr &&
           compareIgnoreCase(s->genre->name, L"rock") == 0 && s->year >= 1990;
}

// The same comparisons, cheapest first.
bool rockPredicateCheapFirst(const Song* s) {
    // Starting with the year drops about four songs in seven (1950 to 1989) before any text is
    // compared.
    return s->year >= 1990 && s->genre != nullptr && compareIgnoreCase(s->genre->name, L"rock") == 0 &&
           !(s->artist != nullptr && indexOfIgnoreCase(s->artist->name, L"live") >= 0);
}

// The playlist reference is the heavier operand and goes first.
bool playlistPredicate(const Library& lib, const Song* s) { return lib.faves.contains(s) && s->year >= 1990; }

// Times the parsed filter against two hand-written predicates over the same songs. All three must
// express the same condition: floor tests in the filter's order and gives the ratio, other tests
// in a different order and is reported beside it.
template <typename Floor, typename Other>
void run(benchmark::State& state, const char* text, Floor floor, Other other) {
    Library& lib = library();
    // Parsing happens once, outside the timed passes, so the counters show only the cost of
    // evaluation. A null result ends the benchmark before its loop.
    std::unique_ptr<Expression> e(parseExpression(text, 0));
    if (!e) {
        state.SkipWithError("the filter does not parse");
        return;
    }
    double exprNs = 0, floorNs = 0, otherNs = 0;
    long exprAllocs = 0, passes = 0;
    // One timed pass over the library; the count of songs kept.
    auto timed = [&lib](auto test, double& ns) {
        // Each test passed in gets its own instantiation of this lambda, with no indirect call
        // added by the harness. Summing the results gives the loop a value that is used
        // afterwards.
        long kept = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (Song* s : lib.engine.songs) kept += test(s);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        return kept;
    };
    auto byExpression = [&](Song* s) { return applyExpressionFilter(e.get(), &lib.engine, s); };
    auto byFloor = [&](Song* s) { return floor(lib, s); };
    auto byOther = [&](Song* s) { return other(lib, s); };
    for (auto _ : state) {
        // The passes take turns at going first, so none always finds the
        // caches warmed by another.
        long kept = 0, floorKept = 0, otherKept = 0;
        // This reading serves the branch where the expression goes first. The other branch takes a
        // fresh one after the predicates, so that only the expression's allocations are counted.
        const long before = allocationCount();
        // With six iterations each order comes up three times.
        if (passes % 2 == 0) {
            kept = timed(byExpression, exprNs);
            exprAllocs += allocationCount() - before;
            floorKept = timed(byFloor, floorNs);
            otherKept = timed(byOther, otherNs);
        } else {
            otherKept = timed(byOther, otherNs);
            floorKept = timed(byFloor, floorNs);
            const long start = allocationCount();
            kept = timed(byExpression, exprNs);
            exprAllocs += allocationCount() - start;
        }
        // Compares how many songs were kept, not which ones; a predicate that drifts from the
        // filter text usually shows up here.
        if (kept != floorKept || kept != otherKept) state.SkipWithError("the filter and the predicate disagree");
        ++passes;
        benchmark::DoNotOptimize(kept);
    }
    // Six passes over 100 000 songs make a divisor of 600 000.
    const double songs = static_cast<double>(passes) * kSongs;
    state.counters["ns_per_song"] = exprNs / songs;
    state.counters["floor_ns_per_song"] = floorNs / songs;
    state.counters["ratio"] = exprNs / floorNs;
    state.counters["cheap_first_ns_per_song"] = otherNs / songs;
    state.counters["allocs_per_song"] = static_cast<double>(exprAllocs) / songs;
}

// The text and both predicates have to be changed together, or run() reports a disagreement.
void BM_TypicalFilter(benchmark::State& state) {
    run(
        state, "genre is rock and year >= 1990 and not artist contains \"live\"",
        [](const Library&, const Song* s) { return rockPredicate(s); },
        [](const Library&, const Song* s) { return rockPredicateCheapFirst(s); });
}
BENCHMARK(BM_TypicalFilter)->Unit(benchmark::kMillisecond)->Iterations(6);

// The filter refers to the playlist by name, which is why the library puts faves in the engine's
// list. The second predicate checks the year first and so skips the set lookup for older songs.
void BM_PlaylistFilter(benchmark::State& state) {
    run(
        state, "playlist Faves and year >= 1990",
        [](const Library& lib, const Song* s) { return playlistPredicate(lib, s); },
        [](const Library& lib, const Song* s) { return s->year >= 1990 && lib.faves.contains(s); });
}
BENCHMARK(BM_PlaylistFilter)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
