#pragma once
// The playlist generator: scores every candidate song against a distance in
// one pass, keeps those under the cut-off, sorts the best block-wise and
// offers them in order to a bounded song collector whose rules decide what
// is taken. Recipes see its libraries, the DJ in use and the expression
// context that `use` makes, in which spices evaluate their conditions.
// Runs on the calling thread.
#include <memory>
#include <utility>
#include <vector>

#include "engine/SongCollector.h"
#include "expr/ExpressionContext.h"
#include "foundation/random.h"

class Recipe;

namespace Veltracore {

class DJ;
class Engine;
class EngineListener;
class GenreFilter;
class MusicData;
class Song;
class SongDistance;

// The most seeds a pooled multi-seed mix uses.
extern int MaxSeedCt;

class MixEngine {
public:
    MixEngine();
    // A collector of that size in the unit (0 songs, 1 minutes, 2 megabytes).
    MixEngine(int size, int unit);
    ~MixEngine();
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;

    // Appends a library; the first library's listener becomes the engine's.
    void add(Engine* engine);
    // Takes the DJ and makes a new context over the first library (or none),
    // with no current song and the recipe's inputs as parameters.
    void use(DJ* dj, Recipe* recipe);
    // Copy the seeds into the context; nothing without a context.
    void setSeed(std::vector<MusicData*>& seeds);
    void setSeed(MusicData* seed);

    void resetSongs();
    Song* nextSong();
    // The next song with analysis data that the filter (when given) accepts.
    Song* nextValidSong(const GenreFilter* filter);
    int64_t getMaxScores() const;

    // Scores and collects. A null distance collects nothing.
    void createMix(const GenreFilter* filter, const SongDistance* distance, SongCollector& into);

    // The numeric mix: one seed scored directly, several pooled from
    // per-seed sub-mixes of at most MaxSeedCt seeds.
    void mix(std::vector<MusicData*>& seeds, GenreFilter* filter, int weight, int variety, int size, int unit,
             bool keepSeeds, int window, int windowUnit, bool angle);

    // The recipe mix: the recipe supplies filters, setup, collector rules and
    // the distance; pooled per seed when it aggregates several seeds.
    void mix(Engine* engine, std::vector<MusicData*>& seeds, GenreFilter* filter, DJ* dj, Recipe* recipe, int size,
             int unit, bool keepSeeds, int window, int windowUnit);

    DJ* dj = nullptr;
    std::vector<Engine*> libraries;
    int libraryIndex = 0;
    int songIndex = 0;
    std::vector<Song*> candidates;  // when not empty, the only songs scored
    SongCollector collector;
    std::unique_ptr<ExpressionContext> context;
    EngineListener* listener = nullptr;
    void* listenerContext = nullptr;

private:
    // Seeds found by the sub-mixes first (when kept), then the pool in
    // random order until the collector is full.
    void joinPool(std::vector<MusicData*>& seeds, int used, bool keepSeeds, FastScore* pool, int poolSize);
    void pooledMix(std::vector<MusicData*>& seeds, std::vector<Song*>& seedSongs, GenreFilter* filter, int weight,
                   int variety, int size, int unit, bool keepSeeds, int window, int windowUnit, bool angle);
};

// Moves the first count seeds that the pool holds into the collector, in
// seed order; true when any was found.
bool handleSeeds(std::vector<MusicData*>& seeds, int count, SongCollector& collector, FastScore* pool, int& poolSize);

// Puts count seeds chosen at random at the front by a partial random swap;
// used by every pooled mix, of songs and of profiles alike.
template <typename Seed>
void pickSeeds(std::vector<Seed*>& seeds, int count) {
    const int total = static_cast<int>(seeds.size());
    for (int i = 0; i < count && i < total; ++i) {
        const int j = randomInt() % total;
        if (j != i) std::swap(seeds[i], seeds[j]);
    }
}

// Random order of n scored entries from the engine's one random source.
void shuffleScores(FastScore* entries, int n);

}  // namespace Veltracore
