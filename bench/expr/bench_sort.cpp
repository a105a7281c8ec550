// Sorting 100 000 songs by a user expression column beside sorting them by a
// plain field (the floor): milliseconds per sort for both and their ratio.
// The expression's value is computed once per song, not per comparison.
// Also: membership tests of a large playlist beside a scan of its entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/SongFieldText.h"
#include "expr/SongSorter.h"
#include "expr/UserPlaylist.h"

namespace {

using namespace Veltracore;

constexpr int kSongs = 100000;

struct Library {
    Engine engine{nullptr, false, false};
    std::vector<Song*> shuffled;

    Library() {
        std::mt19937 rng(7);
        for (int i = 0; i < kSongs; ++i) {
            Song* s = new Song();
            s->setName((L"Song " + std::to_wstring(i)).c_str());
            s->year = static_cast<int16_t>(1950 + rng() % 70);
            s->track = static_cast<int16_t>(1 + rng() % 20);
            s->seconds = static_cast<int16_t>(60 + rng() % 600);
            engine.songs.push_back(s);
        }
        shuffled = engine.songs;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
    }
};

double millisecondsOf(std::vector<Song*>& songs, int column) {
    const auto t0 = std::chrono::steady_clock::now();
    sortSongs(songs, column, true, false);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SortByExpressionColumn(benchmark::State& state) {
    static Library lib;
    resetExprFields();
    if (!addExprField("Score", "seconds / 60 + year * 2", 1)) {
        state.SkipWithError("the expression does not parse");
        return;
    }
    double exprMs = 0, floorMs = 0, rawMs = 0;
    long passes = 0;
    for (auto _ : state) {
        std::vector<Song*> byExpression = lib.shuffled;
        std::vector<Song*> byField = lib.shuffled;
        // The two sorts take turns at going first.
        if (passes % 2 == 0) {
            exprMs += millisecondsOf(byExpression, kFirstExprField);
            floorMs += millisecondsOf(byField, 5);
        } else {
            floorMs += millisecondsOf(byField, 5);
            exprMs += millisecondsOf(byExpression, kFirstExprField);
        }
        const bool ordered = std::is_sorted(byExpression.begin(), byExpression.end(), [](const Song* a, const Song* b) {
            return a->seconds / 60.0 + a->year * 2 < b->seconds / 60.0 + b->year * 2;
        });
        if (!ordered) state.SkipWithError("the expression sort is out of order");
        // A bare std::sort by the year, for scale.
        std::vector<Song*> raw = lib.shuffled;
        const auto t0 = std::chrono::steady_clock::now();
        std::sort(raw.begin(), raw.end(), [](const Song* a, const Song* b) { return a->year < b->year; });
        rawMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++passes;
        benchmark::DoNotOptimize(byExpression.data());
    }
    state.counters["expression_ms"] = exprMs / passes;
    state.counters["plain_field_ms"] = floorMs / passes;
    state.counters["ratio"] = exprMs / floorMs;
    state.counters["bare_sort_ms"] = rawMs / passes;
    resetExprFields();
}
BENCHMARK(BM_SortByExpressionColumn)->Unit(benchmark::kMillisecond)->Iterations(6);

// Membership tests of a playlist of 100 000 songs (every other song of the
// library) beside a scan of its entries, which is what each test would cost
// without the playlist's set.
void BM_PlaylistMembership(benchmark::State& state) {
    static Library lib;
    UserPlaylist playlist;
    for (size_t i = 0; i < lib.shuffled.size(); i += 2) playlist.add(lib.shuffled[i]);
    std::vector<Song*> asked(lib.engine.songs.begin(), lib.engine.songs.begin() + 2000);
    double setNs = 0, scanNs = 0;
    long passes = 0;
    for (auto _ : state) {
        long inSet = 0, inScan = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (const Song* s : asked) inSet += playlist.contains(s);
        setNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        t0 = std::chrono::steady_clock::now();
        for (const Song* s : asked) {
            bool found = false;
            for (size_t i = 0; i < playlist.size() && !found; ++i) found = playlist.getReference(i).song == s;
            inScan += found;
        }
        scanNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (inSet != inScan) state.SkipWithError("the set and the scan disagree");
        ++passes;
        benchmark::DoNotOptimize(inSet);
    }
    const double tests = static_cast<double>(passes) * asked.size();
    state.counters["set_ns_per_test"] = setNs / tests;
    state.counters["scan_ns_per_test"] = scanNs / tests;
    state.counters["ratio"] = setNs / scanNs;
}
BENCHMARK(BM_PlaylistMembership)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
