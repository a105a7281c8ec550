// Sorting 100 000 songs by a user expression column beside sorting them by a
// plain field (the floor): milliseconds per sort for both and their ratio.
// The expression's value is computed once per song, not per comparison.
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

}  // namespace
