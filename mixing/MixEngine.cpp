/*
 * Builds a playlist by walking the libraries' songs, or a fixed candidate list, and offering the
 * nearest ones to a collector. Both mix methods put rules on the main collector, then either score
 * once or, when several seeds are pooled, run createMix per seed into a sub-collector and merge
 * the results in joinPool. The walk keeps its position in libraryIndex and songIndex, so createMix
 * rewinds it first and two walks on one engine cannot overlap. For a recipe, libraries must be
 * added before use, and use must come before setSeed.
 */
#include "mixing/MixEngine.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/LibraryHooks.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixTypes.h"
#include "mixing/PlaylistMorph.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"

namespace Veltracore {

int MaxSeedCt = 4;

namespace {

// The library turns lists of songs into new mixes through this.
struct RegisterPlaylistMorpher {
    // Runs during static initialization, so the hook is set without any caller having to install
    // it.
    RegisterPlaylistMorpher() { playlistMorpher = morphSongs; }
} registerPlaylistMorpher;

// Scores are distances, so ascending order puts the nearest song first. Equal scores come out in
// no fixed order, because the sorts that use this are not stable.
bool byScore(const FastScore& a, const FastScore& b) { return a.score < b.score; }

// Null stands both for an empty request and for a failed allocation; callers treat the two alike
// and collect nothing.
std::unique_ptr<FastScore[]> allocatePool(int64_t n) {
    if (n <= 0) return nullptr;
    return std::unique_ptr<FastScore[]>(new (std::nothrow) FastScore[static_cast<size_t>(n)]);
}

Engine* firstLibrary(const std::vector<Engine*>& libraries) { return libraries.empty() ? nullptr : libraries.front(); }

std::vector<Song*> songsAmong(const std::vector<MusicData*>& seeds) {
    std::vector<Song*> songs;
    for (MusicData* item : seeds)
        if (item->getMusicDataType() == 2) songs.push_back(static_cast<Song*>(item));
    return songs;
}

}  // namespace

// A Fisher-Yates shuffle: position i swaps with one of 0..i, so an entry may stay in place. It
// relies on randomInt() not being negative, and does nothing when n is 0 or 1.
void shuffleScores(FastScore* entries, int n) {
    for (int i = n - 1; i > 0; --i) std::swap(entries[i], entries[randomInt() % (i + 1)]);
}

MixEngine::MixEngine() = default;
MixEngine::MixEngine(int size, int unit) : collector(size, unit) {}
MixEngine::~MixEngine() = default;

void MixEngine::add(Engine* engine) {
    libraries.push_back(engine);
    // A library without a listener leaves the slot open, so a later library can still fill it.
    if (listener == nullptr && engine != nullptr) listener = engine->listener;
}

// The context is bound to whichever library is first at this moment, so add has to run earlier. A
// second call replaces the context and drops the seeds set in the old one.
void MixEngine::use(DJ* newDJ, Recipe* recipe) {
    dj = newDJ;
    context = std::make_unique<ExpressionContext>(firstLibrary(libraries), nullptr, recipe);
}

void MixEngine::setSeed(std::vector<MusicData*>& seeds) {
    if (context) context->seeds = seeds;
}

void MixEngine::setSeed(MusicData* seed) {
    if (context) context->seeds.assign(1, seed);
}

ProfileMixEngine::ProfileMixEngine() = default;
ProfileMixEngine::~ProfileMixEngine() = default;

void ProfileMixEngine::add(Engine* engine) {
    libraries.push_back(engine);
    if (listener == nullptr && engine != nullptr) listener = engine->listener;
}

void ProfileMixEngine::use(DJ* newDJ, Recipe* recipe) {
    dj = newDJ;
    context = std::make_unique<ExpressionContext>(firstLibrary(libraries), nullptr, recipe);
}

void MixEngine::resetSongs() {
    libraryIndex = 0;
    songIndex = 0;
}

// The candidate list, when filled, replaces the libraries altogether. Both walks share songIndex,
// so filling or emptying the list halfway through needs a resetSongs.
Song* MixEngine::nextSong() {
    if (!candidates.empty()) {
        if (songIndex >= static_cast<int>(candidates.size())) return nullptr;
        return candidates[songIndex++];
    }
    while (libraryIndex < static_cast<int>(libraries.size())) {
        const std::vector<Song*>& songs = libraries[libraryIndex]->songs;
        if (songIndex < static_cast<int>(songs.size())) return songs[songIndex++];
        // Moving on inside the loop also steps over libraries that hold no songs.
        ++libraryIndex;
        songIndex = 0;
    }
    return nullptr;
}

Song* MixEngine::nextValidSong(const GenreFilter* filter) {
    for (Song* song = nextSong(); song != nullptr; song = nextSong())
        if (song->hasData() && (filter == nullptr || filter->checkSong(*song))) return song;
    return nullptr;
}

// An upper bound on what nextSong can return after a reset, before any filtering. createMix sizes
// its score array by it and writes without a further bounds check, so the two must count the same
// songs.
int64_t MixEngine::getMaxScores() const {
    if (!candidates.empty()) return static_cast<int64_t>(candidates.size());
    int64_t total = 0;
    for (const Engine* library : libraries) total += static_cast<int64_t>(library->songs.size());
    return total;
}

void MixEngine::createMix(const GenreFilter* filter, const SongDistance* distance, SongCollector& into) {
    if (distance == nullptr) return;
    std::unique_ptr<FastScore[]> scores = allocatePool(getMaxScores());
    if (scores == nullptr) return;
    // Spices read the collector being filled through the context.
    struct CollectorInContext {
        ExpressionContext* context;
        // Runs on every way out, including cancellation and exceptions. The collector is often a
        // sub-collector local to the caller, and a pointer left in the context would outlive it.
        ~CollectorInContext() {
            if (context != nullptr) context->collector = nullptr;
        }
    } inContext{context.get()};
    if (context) context->collector = &into;
    resetSongs();
    int n = 0;
    for (Song* song = nextValidSong(filter); song != nullptr; song = nextValidSong(filter)) {
        const double score = (*distance)(song);
        // A distance of NaN fails this comparison too, so such a song is dropped before it can
        // upset the sort.
        if (score < kDistanceCutOff) scores[n++] = FastScore{score, song};
        // Cancelling here leaves the collector as it was, since nothing is offered until all songs
        // are scored.
        if (listener != nullptr && listener->isCanceled(listenerContext)) return;
    }
    // At least one entry per block, so that the nearest songs come first even
    // when the collector's batch works out to nothing.
    const int64_t block = std::max<int64_t>(into.getSortCapacity(), 1);
    FastScore* begin = scores.get();
    int sortedEnd = 0;
    for (int i = 0; i < n; ++i) {
        // Sorts only as far as the collector keeps asking. With a block of 50 and 120 scores,
        // entries 0-49 are sorted first, 50-99 when entry 50 is reached, and the last 20 by a full
        // sort; a collector that stops at entry 30 costs one partial sort.
        if (i >= sortedEnd) {
            if (sortedEnd + block < n) {
                std::partial_sort(begin + sortedEnd, begin + sortedEnd + block, begin + n, byScore);
                sortedEnd += static_cast<int>(block);
            } else {
                std::sort(begin + sortedEnd, begin + n, byScore);
                sortedEnd = n;
            }
        }
        if (!into.add(&scores[i])) break;
    }
}

void MixEngine::mix(std::vector<MusicData*>& seeds, GenreFilter* filter, int weight, int variety, int size, int unit,
                    bool keepSeeds, int window, int windowUnit, bool angle) {
    try {
        std::vector<Song*> seedSongs = songsAmong(seeds);
        collector.setCapacity(size, unit);
        // With several seeds the variety rule goes to the sub-collectors instead, through
        // addDefaultSpices. Without seeds, neither branch below runs and the collector stays
        // empty.
        if (seeds.size() == 1) addVariety(collector, variety);
        addReject(collector, window, windowUnit);
        addDuplicateSongFilter(collector);
        if (keepSeeds) collector.preserveList = seedSongs;
        if (seeds.size() == 1) {
            std::unique_ptr<SongDistance> distance(createDistance(seeds.front(), weight, angle, nullptr));
            createMix(filter, distance.get(), collector);
            return;
        }
        if (seeds.size() > 1)
            pooledMix(seeds, seedSongs, filter, weight, variety, size, unit, keepSeeds, window, windowUnit, angle);
    } catch (const std::exception&) {
        logcrash(L"MixEngine::mix (legacy)");
    }
}

void MixEngine::pooledMix(std::vector<MusicData*>& seeds, std::vector<Song*>& seedSongs, GenreFilter* filter,
                          int weight, int variety, int size, int unit, bool keepSeeds, int window, int windowUnit,
                          bool angle) {
    std::unique_ptr<Profile> aggregate;
    int used = static_cast<int>(seeds.size());
    if (used > MaxSeedCt) {
        // Made before pickSeeds cuts the list, so the profile reflects all seeds and not just the
        // drawn ones. Note that pickSeeds reorders the caller's own vector here.
        if (weight > 0 && !libraries.empty()) aggregate.reset(libraries.front()->getAggregateProfile(seeds, 4));
        pickSeeds(seeds, MaxSeedCt);
        used = MaxSeedCt;
    }
    const int64_t room = collector.getHighEstimate() * used;
    std::unique_ptr<FastScore[]> pool = allocatePool(room);
    if (pool == nullptr) return;
    int poolSize = 0;
    for (int i = 0; i < used; ++i) {
        SongCollector sub(size, unit);
        addDefaultSpices(sub, variety, window, windowUnit);
        if (keepSeeds) sub.preserveList = seedSongs;
        std::unique_ptr<SongDistance> distance(createDistance(seeds[i], weight, angle, aggregate.get()));
        createMix(filter, distance.get(), sub);
        // The room comes from an estimate, so the copy is bounded as well; results beyond it are
        // dropped.
        for (int r = 0; r < sub.resultCount && poolSize < room; ++r) pool[poolSize++] = sub.results[r];
    }
    joinPool(seeds, used, keepSeeds, pool.get(), poolSize);
}

void MixEngine::joinPool(std::vector<MusicData*>& seeds, int used, bool keepSeeds, FastScore* pool, int poolSize) {
    bool seedsFirst = false;
    // handleSeeds shrinks poolSize by reference, so the seeds it moved out are not offered again
    // from those slots below.
    if (keepSeeds) seedsFirst = handleSeeds(seeds, used, collector, pool, poolSize);
    shuffleScores(pool, poolSize);
    for (int i = 0; i < poolSize; ++i)
        if (!collector.add(&pool[i])) break;
    // The seeds went in first only to be sure of a place; this spreads them through the playlist.
    if (seedsFirst) shuffleScores(collector.results, collector.resultCount);
}

void MixEngine::mix(Engine* engine, std::vector<MusicData*>& seeds, GenreFilter* filter, DJ* newDJ, Recipe* recipe,
                    int size, int unit, bool keepSeeds, int window, int windowUnit) {
    // Declared outside the try block so that the list given to applyFilters outlives each use of
    // the filter it returns.
    MadeFilters made;
    try {
        use(newDJ, recipe);
        std::vector<Song*> seedSongs = songsAmong(seeds);
        setSeed(seeds);
        filter = recipe->applyFilters(filter, *this, engine, kMixTypeMix, seeds, made.list);
        recipe->applySetupSpices(*this, engine, kMixTypeMix, seeds);
        collector.setCapacity(size, unit);
        const bool aggregate = seeds.size() >= 2 && recipe->aggregateMultiMixes();
        recipe->applySpices(*this, engine, collector, kMixTypeMix, aggregate ? kMixLevelPooled : kMixLevelSingle,
                            seeds);
        addReject(collector, window, windowUnit);
        addDuplicateSongFilter(collector);
        if (keepSeeds) collector.preserveList = seedSongs;
        if (!aggregate) {
            std::unique_ptr<SongDistance> distance(recipe->createDistance(*this, engine, seeds, nullptr));
            createMix(filter, distance.get(), collector);
            return;
        }
        // Works on a copy, so the caller's seed order survives pickSeeds, unlike in pooledMix.
        std::vector<MusicData*> picked = seeds;
        int used = static_cast<int>(picked.size());
        if (used > MaxSeedCt) {
            pickSeeds(picked, MaxSeedCt);
            used = MaxSeedCt;
        }
        const int64_t room = collector.getHighEstimate() * used;
        std::unique_ptr<FastScore[]> pool = allocatePool(room);
        if (pool == nullptr) return;
        int poolSize = 0;
        for (int i = 0; i < used; ++i) {
            SongCollector sub(size, unit);
            // The rules see all seeds, while the distance below is made for the one picked seed.
            recipe->applySpices(*this, engine, sub, kMixTypeMix, kMixLevelSeed, seeds);
            addReject(sub, window, windowUnit);
            addDuplicateSongFilter(sub);
            if (keepSeeds) sub.preserveList = seedSongs;
            std::unique_ptr<SongDistance> distance(recipe->createDistance(*this, engine, picked[i], nullptr));
            createMix(filter, distance.get(), sub);
            for (int r = 0; r < sub.resultCount && poolSize < room; ++r) pool[poolSize++] = sub.results[r];
        }
        joinPool(picked, used, keepSeeds, pool.get(), poolSize);
    } catch (const std::exception&) {
        logcrash(L"MixEngine::mix (recipe)");
    }
}

// Removes an entry by moving the last one into its slot: with five entries and the seed at index
// 1, entry 4 moves to 1 and poolSize becomes 4. The entry is copied first because that move
// overwrites it. Only one entry per seed is taken; if several sub-mixes found the seed, the others
// stay in the pool for the collector's rules to judge.
bool handleSeeds(std::vector<MusicData*>& seeds, int count, SongCollector& collector, FastScore* pool, int& poolSize) {
    bool found = false;
    for (int s = 0; s < count && s < static_cast<int>(seeds.size()); ++s) {
        for (int i = 0; i < poolSize; ++i) {
            if (pool[i].item != seeds[s]) continue;
            found = true;
            FastScore entry = pool[i];
            pool[i] = pool[poolSize - 1];
            --poolSize;
            if (!collector.add(&entry)) return true;
            break;
        }
    }
    return found;
}

}  // namespace Veltracore
