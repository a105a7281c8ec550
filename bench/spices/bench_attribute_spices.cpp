// Mixing from a 100 000-song library with a recipe of five attribute spices
// (genre, geo, era, popularity, social) bending the acoustic ranking, beside
// the plain acoustic recipe mix of the same seeds (the floor): milliseconds
// per mix and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"

namespace {

using namespace Veltracore;

constexpr int kSongs = 100000;
constexpr int kArtists = 5000;

// Allocates a profile with a single entry: the leading 1, then the code and its weight. The array
// is handed to the artist through setCustomField and is not freed here.
short* sparse(short code, short weight) { return new short[3]{1, code, weight}; }

// Artists with genre and geographic profiles, years, reach and relations;
// songs with analysis values, core genres and service data.
void fill(Engine& engine) {
    unsigned seed = 12345;
    // A small generator with a fixed start, so each run builds the same kind of library without
    // outside state. The unsigned arithmetic wraps by definition, and the shift and mask return 15
    // bits, 0 to 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < kArtists; ++i) {
        auto* a = new Artist();
        a->id = i + 1;
        // Sets exactly one of the bits 0 to 22, so artists 23 places apart share a genre.
        a->coreGenres = 1 << (i % 23);
        // Three values are packed into the upper bytes and the lowest byte stays 0. For i = 61
        // they are 61, 71 and 61. The top byte stays below 128, so the result remains positive as
        // a signed number.
        a->artistData = static_cast<int32_t>(((60u + i % 60) << 24) | ((70u + i % 60) << 16) | ((i % 256) << 8));
        a->setCustomField(kArtistGenreProfile, sparse(static_cast<short>(i % 40), 100));
        a->setCustomField(kArtistGeoProfile, sparse(static_cast<short>(i % 179), 100));
        a->setCustomField(kArtistRelationships,
                          new int[5]{2, (i + 7) % kArtists + 1, 100, (i + 13) % kArtists + 1, 100 << 8});
        engine.artists.push_back(a);
        auto* album = new Album();
        engine.albums.push_back(album);
        // Each artist gets its one album here, before the songs are made, because the song loop
        // takes albums.front().
        a->albums.push_back(album);
    }
    for (int i = 0; i < kSongs; ++i) {
        auto* s = new Song();
        s->flags |= kSongHasData;
        for (int v = 0; v < kAnalysisValues; ++v) s->values[v] = static_cast<int16_t>(next() % 2000);
        // Songs are dealt out in turn, 20 to each artist, and follow the artist's album and core
        // genres.
        s->artist = engine.artists[i % kArtists];
        s->album = s->artist->albums.front();
        s->album->songs.push_back(s);
        s->coreGenres = s->artist->coreGenres;
        s->songData = static_cast<int32_t>(((60u + next() % 60) << 24) | ((next() % 256) << 16) | (next() % 256));
        engine.songs.push_back(s);
    }
}

struct Library {
    Library() {
        installSpiceCatalogue();
        // The engine is already constructed at this point although it is declared further down:
        // members are initialised before the constructor body runs.
        fill(engine);
    }
    Engine engine{nullptr, false, false};
};

Library& library() {
    static Library instance;
    return instance;
}

// The returned recipe belongs to the book passed in, so the book must outlive its use. A document
// that does not load gives null.
Recipe* loadRecipe(RecipeBook& book, const std::string& inner) {
    if (!book.load("<r><dj name=\"d\"><recipe name=\"R\">" + inner + "</recipe></dj></r>", false, false))
        return nullptr;
    return book.djs.front()->recipe;
}

// One recipe mix of 25 songs for the seeds over the whole library,
// including the per-mix setup of the recipe's filters and distances.
double mixMs(Recipe* recipe, Engine& engine, std::vector<MusicData*>& seeds, double& sink) {
    auto t0 = std::chrono::steady_clock::now();
    MixEngine mix(25, 0);
    mix.candidates = engine.songs;
    mix.mix(&engine, seeds, nullptr, nullptr, recipe, 25, 0, true, 3, 0);
    // The song count is added to the caller's sum, which keeps the result in use and also feeds
    // the spiced_songs counter.
    sink += mix.collector.getCount();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FiveAttributeSpicesOverAcoustic(benchmark::State& state) {
    // Fetching the library first also installs the spice catalogue, ahead of the two recipes
    // loaded below.
    Engine& engine = library().engine;
    RecipeBook spiced, plain;
    Recipe* withSpices = loadRecipe(spiced,
                                    "<acoustic style=\"0\"/><genre assoc=\"common\"/><geo/><era type=\"bend\"/>"
                                    "<popularity type=\"mainstream\"/><social type=\"bend\"/>");
    Recipe* acoustic = loadRecipe(plain, "<acoustic style=\"0\"/>");
    // Six tags are given but five modifiers expected, as the acoustic one does not count among
    // them. The check stops the run if a spice went missing, which would make the mix look cheaper
    // than it is.
    if (withSpices == nullptr || acoustic == nullptr || withSpices->modifiers.size() != 5) {
        state.SkipWithError("recipe did not load");
        return;
    }
    // Songs 10 and 5000 belong to different artists, at positions 10 and 0.
    std::vector<MusicData*> seeds{engine.songs[10], engine.songs[5000]};
    double spicedMs = 0, floorMs = 0, spicedSongs = 0, sink = 0;
    for (auto _ : state) {
        // Both mixes run in each pass, so a slow spell of the machine tends to affect both sides
        // of the ratio.
        spicedMs += mixMs(withSpices, engine, seeds, spicedSongs);
        floorMs += mixMs(acoustic, engine, seeds, sink);
    }
    benchmark::DoNotOptimize(sink);
    double n = static_cast<double>(state.iterations());
    state.counters["spiced_ms"] = spicedMs / n;
    state.counters["acoustic_ms"] = floorMs / n;
    state.counters["ratio"] = spicedMs / floorMs;
    state.counters["spiced_songs"] = spicedSongs / n;
}
BENCHMARK(BM_FiveAttributeSpicesOverAcoustic)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
