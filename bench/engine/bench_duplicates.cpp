// The duplicate search through its three-byte index, against its floor: a
// brute-force scan of every pair of songs (pitch bytes compared first, the
// fingerprints only for pairs that share three of them). "ratio" is the
// search's time over the floor's; it should fall as the library grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/SilentListener.h"
#include "engine/Song.h"

using namespace Veltracore;

namespace {

// n songs, recorded twice each: the copies differ by a little noise and,
// for every third recording, in one pitch byte.
std::unique_ptr<Engine> library(SilentListener& listener, int n) {
    auto engine = std::make_unique<Engine>(&listener, false, false);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> band(-20000, 20000), noise(-40, 40), byte(0, 255);
    Fingerprint recording;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            for (auto& b : recording.bands)
                for (auto& v : b) v = static_cast<int16_t>(band(rng));
            for (auto& p : recording.pitches) p = static_cast<uint8_t>(byte(rng));
        }
        Song* s = new Song();
        const std::wstring name = L"song " + std::to_wstring(i);
        s->setName(name.c_str());
        s->folder = engine->getCachedString(L"/music");
        s->fileName = engine->getCachedString(name + L".mp3");
        s->fingerprint = new Fingerprint(&recording);
        for (auto& b : s->fingerprint->bands)
            for (auto& v : b) v = static_cast<int16_t>(v + noise(rng));
        if (i % 2 == 1 && (i / 2) % 3 == 0) s->fingerprint->pitches[i % 4] ^= 0x55;
        engine->songs.push_back(s);
    }
    engine->reSortSongs();
    return engine;
}

size_t bruteForce(const Engine& engine) {
    size_t pairs = 0;
    const auto& songs = engine.songs;
    for (size_t i = 0; i < songs.size(); ++i) {
        for (size_t j = i + 1; j < songs.size(); ++j) {
            const uint8_t* a = songs[i]->fingerprint->pitches;
            const uint8_t* b = songs[j]->fingerprint->pitches;
            const int same = (a[0] == b[0]) + (a[1] == b[1]) + (a[2] == b[2]) + (a[3] == b[3]);
            if (same >= 3 && songs[i]->fingerprint->printMatches(songs[j]->fingerprint)) ++pairs;
        }
    }
    return pairs;
}

void BM_Duplicates(benchmark::State& state) {
    SilentListener listener;
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<Engine> engine = library(listener, n);
    size_t reported = 0;
    double searchSeconds = 0;
    for (auto _ : state) {
        std::vector<Song*> out;
        const auto start = std::chrono::steady_clock::now();
        engine->getDuplicates(out, nullptr);
        searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reported = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const auto start = std::chrono::steady_clock::now();
    const size_t pairs = bruteForce(*engine);
    const double floorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each recording is at most one pair, so the groups are the pairs.
    if (reported != 2 * pairs) state.SkipWithError("the search and the scan disagree");
    const double perSearch = searchSeconds / static_cast<double>(state.iterations());
    state.counters["search_ms"] = perSearch * 1e3;
    state.counters["floor_ms"] = floorSeconds * 1e3;
    state.counters["ratio"] = perSearch / floorSeconds;
    state.counters["songs_in_groups"] = static_cast<double>(reported);
}

}  // namespace

BENCHMARK(BM_Duplicates)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
