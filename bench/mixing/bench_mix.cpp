// One song mix, numeric and through a recipe (25 songs, duplicate-artist window and duplicate-song rule)
// over 100 000 analysed songs beside the floor: a brute-force scan of the
// same 35-value vectors that keeps the 25 nearest by a partial sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/Artist.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "foundation/random.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"

namespace {

using namespace Veltracore;

constexpr int kSongs = 100000;
constexpr int kResult = 25;

struct Library {
    std::vector<std::unique_ptr<Artist>> artists;
    std::vector<std::unique_ptr<Song>> owned;
    std::vector<Song*> songs;

    Library() {
        seedRandom(1);
        for (int a = 0; a < 2000; ++a) {
            artists.push_back(std::make_unique<Artist>());
            artists.back()->id = a + 1;
        }
        for (int i = 0; i < kSongs; ++i) {
            auto s = std::make_unique<Song>();
            s->setName((L"Song " + std::to_wstring(i)).c_str());
            s->flags |= kSongHasData;
            for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 4001 - 2000);
            s->artist = artists[i % artists.size()].get();
            s->seconds = 200;
            songs.push_back(s.get());
            owned.push_back(std::move(s));
        }
    }
};

Library& library() {
    static Library lib;
    return lib;
}

// The floor: squared distances over all 35 values, the nearest kept.
std::vector<const Song*> bruteForce(const std::vector<Song*>& songs, const Song* seed) {
    std::vector<std::pair<double, const Song*>> scored;
    scored.reserve(songs.size());
    for (const Song* s : songs) {
        double sum = 0;
        for (int i = 0; i < kAnalysisValues; ++i) {
            const double d = double(seed->values[i]) - s->values[i];
            sum += d * d;
        }
        scored.emplace_back(sum, s);
    }
    std::partial_sort(scored.begin(), scored.begin() + kResult, scored.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Song*> out;
    for (int i = 0; i < kResult; ++i) out.push_back(scored[i].second);
    return out;
}

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SongMix(benchmark::State& state) {
    Library& lib = library();
    double mixMs = 0, floorMs = 0;
    int passes = 0;
    int seedIndex = 17;
    for (auto _ : state) {
        Song* seed = lib.songs[seedIndex];
        seedIndex = (seedIndex + 7919) % kSongs;
        std::vector<MusicData*> seeds{seed};
        auto t0 = std::chrono::steady_clock::now();
        MixEngine engine(kResult, 0);
        engine.candidates = lib.songs;
        engine.mix(seeds, nullptr, 0, 0, kResult, 0, true, 3, 0, false);
        benchmark::DoNotOptimize(engine.collector.getCount());
        mixMs += millisecondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        auto nearest = bruteForce(lib.songs, seed);
        benchmark::DoNotOptimize(nearest.data());
        floorMs += millisecondsSince(t0);
        ++passes;
    }
    state.counters["mix_ms"] = mixMs / passes;
    state.counters["scan_ms"] = floorMs / passes;
    state.counters["ratio"] = mixMs / floorMs;
}

BENCHMARK(BM_SongMix)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same mix through a DJ's recipe with the default ranking.
void BM_RecipeSongMix(benchmark::State& state) {
    Library& lib = library();
    installSpiceCatalogue();
    RecipeBook book;
    if (!book.load("<r><dj name=\"d\"><recipe/></dj></r>", false, false) || book.djs.empty()) {
        state.SkipWithError("recipe did not load");
        return;
    }
    Recipe* recipe = book.djs.front()->recipe;
    double mixMs = 0, floorMs = 0;
    int passes = 0;
    int seedIndex = 31;
    for (auto _ : state) {
        Song* seed = lib.songs[seedIndex];
        seedIndex = (seedIndex + 7919) % kSongs;
        std::vector<MusicData*> seeds{seed};
        auto t0 = std::chrono::steady_clock::now();
        MixEngine engine(kResult, 0);
        engine.candidates = lib.songs;
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, kResult, 0, true, 3, 0);
        benchmark::DoNotOptimize(engine.collector.getCount());
        mixMs += millisecondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        auto nearest = bruteForce(lib.songs, seed);
        benchmark::DoNotOptimize(nearest.data());
        floorMs += millisecondsSince(t0);
        ++passes;
    }
    state.counters["mix_ms"] = mixMs / passes;
    state.counters["scan_ms"] = floorMs / passes;
    state.counters["ratio"] = mixMs / floorMs;
}

BENCHMARK(BM_RecipeSongMix)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
