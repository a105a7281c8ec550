// Adding songs through an importer and removing half of them again. The
// counter "per_song" is the time per song; it should stay about the same
// from 10 000 to 100 000 songs. The batch add stands beside its floor,
// measured in the same run: sorting the same paths ("floor_per_path"), with
// the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/BenchImport.h"
#include "engine/Album.h"
#include "engine/Engine.h"
#include "engine/Song.h"

using namespace Veltracore;
using namespace enginebench;

namespace {

struct Library {
    std::vector<std::wstring> paths;
    std::vector<Tags> tags;

    // Tags of n songs: ten songs an album, ten albums an artist (or, for a
    // library of compilations, one artist of every album), in a scattered
    // order of file names.
    explicit Library(int n, bool compilations = false) {
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>((static_cast<long long>(i) * 7919) % n);
            const std::wstring path = L"/music/artist" + std::to_wstring(k / 100) + L"/album" +
                                      std::to_wstring(k / 10) + L"/track" + std::to_wstring(k) + L".mp3";
            Tags t;
            t.name = L"Track " + std::to_wstring(k);
            t.artist = compilations ? L"Various Artists" : L"Artist " + std::to_wstring(k / 100);
            t.album = L"Album " + std::to_wstring(k / 10);
            t.genre = L"Genre " + std::to_wstring(k % 25);
            t.track = k % 10 + 1;
            t.year = 1999;
            paths.push_back(path);
            tags.push_back(t);
        }
    }

    // Adds every song in batches, as a static import does.
    void addAll(Engine& engine) {
        std::vector<Song*> batch;
        for (size_t i = 0; i < paths.size(); ++i) {
            Importer importer(tags[i]);
            engine.addMusic(paths[i].c_str(), nullptr, &batch, nullptr, &importer, nullptr);
            if (batch.size() == 1000) {
                engine.addTracks(batch);
                batch.clear();
            }
        }
        engine.addTracks(batch);
    }
};

// Processor time of this (single-threaded) program: steadier than the
// clock on a machine that other work shares.
double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_AddSongs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library library(n, state.range(1) != 0);
    double addSeconds = 0;
    double sortSeconds = 0;
    for (auto _ : state) {
        std::unique_ptr<Engine> engine(new Engine(nullptr, false, false));
        double start = cpuSeconds();
        {
            QuietOutput quiet;
            library.addAll(*engine);
        }
        addSeconds += cpuSeconds() - start;
        if (static_cast<int>(engine->songs.size()) != n) state.SkipWithError("songs lost");
        state.PauseTiming();
        engine.reset();
        // The floor: one sort of the same paths.
        std::vector<std::wstring> paths = library.paths;
        start = cpuSeconds();
        std::sort(paths.begin(), paths.end());
        sortSeconds += cpuSeconds() - start;
        benchmark::DoNotOptimize(paths.data());
        state.ResumeTiming();
    }
    const double songs = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["per_song_us"] = addSeconds / songs * 1e6;
    state.counters["floor_per_path_us"] = sortSeconds / songs * 1e6;
    state.counters["ratio"] = sortSeconds > 0 ? addSeconds / sortSeconds : 0;
}

// Adds every song on its own, as adding single files does: each goes
// straight to its sorted place.
void BM_AddSongsOneByOne(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library library(n);
    for (auto _ : state) {
        std::unique_ptr<Engine> engine(new Engine(nullptr, false, false));
        {
            QuietOutput quiet;
            for (size_t i = 0; i < library.paths.size(); ++i) {
                Importer importer(library.tags[i]);
                engine->addMusic(library.paths[i].c_str(), nullptr, nullptr, nullptr, &importer, nullptr);
            }
        }
        if (static_cast<int>(engine->songs.size()) != n) state.SkipWithError("songs lost");
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["per_song"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RemoveHalf(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library library(n, state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Engine> engine(new Engine(nullptr, false, false));
        {
            QuietOutput quiet;
            library.addAll(*engine);
        }
        std::vector<Song*> half;
        for (size_t i = 0; i < engine->songs.size(); i += 2) half.push_back(engine->songs[i]);
        state.ResumeTiming();
        engine->remove(half, nullptr);
        state.PauseTiming();
        if (static_cast<int>(engine->songs.size()) != n - (n + 1) / 2) state.SkipWithError("wrong count");
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["per_song"] = benchmark::Counter(
        static_cast<double>(n / 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Removing every song of whole albums: albums, artists and genres go too.
void BM_RemoveAlbums(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library library(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Engine> engine(new Engine(nullptr, false, false));
        {
            QuietOutput quiet;
            library.addAll(*engine);
        }
        std::vector<Song*> half;
        for (Song* s : engine->songs)
            if (s->album != nullptr && (s->album->name[std::wcslen(s->album->name) - 1] - L'0') % 2 == 0)
                half.push_back(s);
        state.ResumeTiming();
        engine->remove(half, nullptr);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

// The second argument 1 puts every album under one artist.
BENCHMARK(BM_AddSongs)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_AddSongsOneByOne)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemoveHalf)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_RemoveAlbums)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
