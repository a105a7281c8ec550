// One song mix, numeric and through a recipe (25 songs, duplicate-artist window and duplicate-song rule)
// over 100 000 analysed songs beside the floor: a brute-force scan of the
// same 35-value vectors that keeps the 25 nearest by a partial sort. The
// recipe mix again with bumpers slipped in, beside the scan plus one plain
// pass over the library per bumper; and an artist mix through a recipe over
// 20 000 artist profiles beside a brute-force scan of those profiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/ParseExpression.h"
#include "foundation/random.h"
#include "mixing/BumperInserter.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"

namespace {

using namespace Veltracore;

constexpr int kSongs = 100000;
constexpr int kResult = 25;

// The artists and songs are owned by the unique_ptr vectors; songs is a plain view of the same
// objects in the same order, in the form the mix engines take. Growing the owning vectors moves
// only the pointers, so the addresses in the view stay valid.
struct Library {
    std::vector<std::unique_ptr<Artist>> artists;
    std::vector<std::unique_ptr<Song>> owned;
    std::vector<Song*> songs;

    Library() {
        // A fixed seed gives the same library on each run, which keeps timings comparable.
        seedRandom(1);
        for (int a = 0; a < 2000; ++a) {
            artists.push_back(std::make_unique<Artist>());
            artists.back()->id = a + 1;
        }
        for (int i = 0; i < kSongs; ++i) {
            auto s = std::make_unique<Song>();
            s->setName((L"Song " + std::to_wstring(i)).c_str());
            s->flags |= kSongHasData;
            // For a non-negative draw the value lies between -2000 and 2000: a remainder of 0
            // gives -2000 and one of 4000 gives 2000.
            for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 4001 - 2000);
            // Artists are dealt out in turn, so each of the 2000 gets 50 songs, spaced 2000 apart
            // in the list.
            s->artist = artists[i % artists.size()].get();
            // Songs 500, 1500, 2500 and so on make 100 idents in all. Their 10 seconds meet the
            // "length < 30" condition of the bumper benchmark, while the 200 seconds of the others
            // do not.
            s->seconds = i % 1000 == 500 ? 10 : 200;  // one in a thousand is a short ident
            // The plain pointer is taken before the move below, which leaves s empty.
            songs.push_back(s.get());
            owned.push_back(std::move(s));
        }
    }
};

// Built at the first call and then shared by the song benchmarks of this program, so the cost of
// filling it stays out of their timers as long as they fetch it before starting the clock.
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
            // Squares are summed without a root, which would not change the order. Differences of
            // 3 and 4 add up to 25, and that ranks just as a distance of 5 would.
            const double d = double(seed->values[i]) - s->values[i];
            sum += d * d;
        }
        scored.emplace_back(sum, s);
    }
    // Only the first 25 places are put in order; the rest are left unsorted, which is cheaper than
    // a full sort.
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
        // 7919 shares no factor with the library size, so the walk would visit all songs before it
        // repeats one. The ten passes therefore use ten different seeds, starting with 17, 7936
        // and 15855.
        seedIndex = (seedIndex + 7919) % kSongs;
        std::vector<MusicData*> seeds{seed};
        // The clock starts before the engine is built, so the setup and the handing over of the
        // candidates count as part of a mix.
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
    // A ratio of the totals equals the ratio of the averages, as both sides have the same number
    // of passes.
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
    // The recipe is reached through the book and is not freed here, so the book has to stay in
    // scope for as long as the recipe is used.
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

// Returns null if the book does not load or holds no DJ. The result points into the caller's book,
// which must outlive it.
Recipe* defaultRecipe(RecipeBook& book) {
    installSpiceCatalogue();
    if (!book.load("<r><dj name=\"d\"><recipe/></dj></r>", false, false) || book.djs.empty()) return nullptr;
    return book.djs.front()->recipe;
}

// The recipe mix with a bumper after every 5 songs, the 3 latest resting.
// Each insertion walks the whole library, so the floor adds one plain pass
// over the songs per inserted bumper.
void BM_RecipeSongMixWithBumpers(benchmark::State& state) {
    Library& lib = library();
    RecipeBook book;
    Recipe* recipe = defaultRecipe(book);
    Expression* condition = parseExpression("length < 30", 0);
    if (recipe == nullptr || condition == nullptr) {
        state.SkipWithError("recipe or bumper condition did not load");
        return;
    }
    BumperSpice spice(5, 3, condition);
    Engine songs(nullptr, false, false);
    // The engine gets the list of songs to pick bumpers from, but the songs remain the property of
    // the shared library.
    songs.songs = lib.songs;
    double mixMs = 0, floorMs = 0;
    int passes = 0, bumpers = 0;
    int seedIndex = 43;
    for (auto _ : state) {
        Song* seed = lib.songs[seedIndex];
        seedIndex = (seedIndex + 7919) % kSongs;
        std::vector<MusicData*> seeds{seed};
        auto t0 = std::chrono::steady_clock::now();
        MixEngine engine(kResult, 0);
        engine.candidates = lib.songs;
        // The inserter has to be in place before mix runs. Each pass builds a new one because each
        // pass has its own collector.
        engine.collector.rejectors.push_back(new BumperInserter(&spice, &songs));
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, kResult, 0, true, 3, 0);
        benchmark::DoNotOptimize(engine.collector.getCount());
        mixMs += millisecondsSince(t0);
        int inserted = 0;
        // Bumpers are recognised by length alone, which works because the library holds only songs
        // of 10 and 200 seconds. The count is taken between the two timed parts and charged to
        // neither.
        for (int i = 0; i < engine.collector.getCount(); ++i)
            if (engine.collector.getSong(i)->seconds < 30) ++inserted;
        bumpers += inserted;

        t0 = std::chrono::steady_clock::now();
        auto nearest = bruteForce(lib.songs, seed);
        benchmark::DoNotOptimize(nearest.data());
        // Keeping the last match instead of the first forces each pass to visit the whole library.
        // With four bumpers inserted, the floor walks the songs four more times.
        for (int b = 0; b < inserted; ++b) {
            const Song* last = nullptr;
            for (const Song* s : lib.songs)
                if (s->seconds < 30) last = s;
            benchmark::DoNotOptimize(last);
        }
        floorMs += millisecondsSince(t0);
        ++passes;
    }
    // Empties the borrowed list before the engine is destroyed, as the songs are owned by the
    // shared library and are needed by later benchmarks.
    songs.songs.clear();
    state.counters["bumpers"] = static_cast<double>(bumpers) / passes;
    state.counters["mix_ms"] = mixMs / passes;
    state.counters["scan_ms"] = floorMs / passes;
    state.counters["ratio"] = mixMs / floorMs;
}

BENCHMARK(BM_RecipeSongMixWithBumpers)->Unit(benchmark::kMillisecond)->Iterations(10);

constexpr int kArtists = 20000;

// An artist mix of 25 through the default recipe over 20 000 artist
// profiles, beside a brute-force scan of the profiles keeping the 25 nearest.
void BM_RecipeArtistMix(benchmark::State& state) {
    RecipeBook book;
    Recipe* recipe = defaultRecipe(book);
    if (recipe == nullptr) {
        state.SkipWithError("recipe did not load");
        return;
    }
    seedRandom(2);
    std::vector<std::unique_ptr<Artist>> artists;
    Engine library(nullptr, false, false);
    double values[kStyleDimensions];
    for (int a = 0; a < kArtists; ++a) {
        artists.push_back(std::make_unique<Artist>());
        artists.back()->id = a + 1;
        artists.back()->setName((L"Artist " + std::to_wstring(a)).c_str());
        // One buffer is refilled for each artist, with values from -1000 to 1000 for non-negative
        // draws.
        for (double& v : values) v = randomInt() % 2001 - 1000;
        artists.back()->profile = new Profile(values, 5);
        library.artists.push_back(artists.back().get());
    }
    double mixMs = 0, floorMs = 0;
    int passes = 0;
    int seedIndex = 11;
    for (auto _ : state) {
        Artist* seed = artists[seedIndex].get();
        // The step wraps around within the 20000 artists: 11, 7930, 15849, then 23768 - 20000 =
        // 3768.
        seedIndex = (seedIndex + 7919) % kArtists;
        std::vector<ProfileProvider*> seeds{seed};
        auto t0 = std::chrono::steady_clock::now();
        ProfileMixEngine engine;
        engine.add(&library);
        engine.addSource(1);
        engine.mix(&library, seeds, nullptr, nullptr, recipe, kResult, true);
        benchmark::DoNotOptimize(engine.collector.results.size());
        mixMs += millisecondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        std::vector<std::pair<double, const Artist*>> scored;
        scored.reserve(artists.size());
        // Squared distances are enough for ranking, as in the song scan. Building this list is
        // timed because it is the main work of the floor.
        for (const auto& a : artists) scored.emplace_back(seed->profile->distanceSq(*a->profile), a.get());
        std::partial_sort(scored.begin(), scored.begin() + kResult, scored.end(),
                          [](const auto& x, const auto& y) { return x.first < y.first; });
        benchmark::DoNotOptimize(scored.data());
        floorMs += millisecondsSince(t0);
        ++passes;
    }
    // The artists belong to the local vector of unique_ptrs, so the engine gives up its plain
    // pointers before it goes out of scope.
    library.artists.clear();
    state.counters["mix_ms"] = mixMs / passes;
    state.counters["scan_ms"] = floorMs / passes;
    state.counters["ratio"] = mixMs / floorMs;
}

BENCHMARK(BM_RecipeArtistMix)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
