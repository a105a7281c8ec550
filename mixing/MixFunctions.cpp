/*
 * Wraps MixEngine in free functions that append a new mix to a song list or rewrite an existing
 * BySongs. Genres, artists and albums are first flattened into a pool of accepted songs, from
 * which up to four seeds are drawn, so those paths end in one of the two seed-based mix functions.
 * These order the result and, given a callback, pass it a new BySongs. The remix functions drive
 * createMix themselves, since their distances depend on the generator, and hand the collected
 * songs back through setSongs.
 */
#include "mixing/MixFunctions.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixEngine.h"
#include "mixing/MixTypes.h"
#include "mixing/Recipe.h"
#include "mixing/Shuffle.h"

namespace Veltracore {

namespace {

bool accepted(const GenreFilter* filter, const Song* s) {
    return s->hasData() && (filter == nullptr || filter->checkSong(*s));
}

// The songs the filter lets through: of the genres (in library order per
// genre), of the artists, of the albums.
std::vector<Song*> songsOf(Engine* engine, const std::vector<const Genre*>& genres, const GenreFilter* filter) {
    // Songs come out grouped in the order of the genres given, with one pass over the library for
    // each. A genre listed twice adds its songs twice, which doubles their chance of being drawn
    // as seeds.
    std::vector<Song*> pool;
    for (const Genre* g : genres)
        for (Song* s : engine->songs)
            if (s->genre == g && accepted(filter, s)) pool.push_back(s);
    return pool;
}

std::vector<Song*> songsOf(const std::vector<const Artist*>& artists, const GenreFilter* filter) {
    std::vector<Song*> pool;
    for (const Artist* a : artists) {
        // The returned vector belongs to the caller, hence the unique_ptr. The filter is checked
        // again below because accepted also demands analysis data.
        std::unique_ptr<std::vector<Song*>> songs(a->getSongs(filter));
        for (Song* s : *songs)
            if (accepted(filter, s)) pool.push_back(s);
    }
    return pool;
}

std::vector<Song*> songsOf(const std::vector<const Album*>& albums, const GenreFilter* filter) {
    std::vector<Song*> pool;
    for (const Album* a : albums)
        for (Song* s : a->songs)
            if (accepted(filter, s)) pool.push_back(s);
    return pool;
}

std::vector<MusicData*> asItems(const std::vector<Song*>& songs) {
    return std::vector<MusicData*>(songs.begin(), songs.end());
}

// A small pool becomes the seeds whole; from a larger one four are drawn.
std::vector<MusicData*> drawSeeds(std::vector<Song*>& pool) {
    // The pool is an output too: drawn songs leave it, and poolMix and recipePoolMix read what
    // remains after the mix. With four songs or fewer, nothing remains.
    std::vector<MusicData*> seeds;
    if (pool.size() <= 4) {
        seeds = asItems(pool);
        pool.clear();
        return seeds;
    }
    for (int i = 0; i < 4; ++i) {
        const int n = static_cast<int>(pool.size());
        // Scales the random number to an index: with ten songs, 0.37 gives 3. The min keeps the
        // index valid should getRandom return exactly 1, which would otherwise give 10.
        const int index = std::min(static_cast<int>(getRandom() * n), n - 1);
        seeds.push_back(pool[index]);
        // Erasing the drawn slot prevents it from being drawn twice, and n is read anew on each
        // round to match.
        pool.erase(pool.begin() + index);
    }
    return seeds;
}

void poolMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, int weight,
             int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
             bool angle, int shuffle) {
    // Without this check an empty pool would run a mix without seeds and still call the callback.
    if (pool.empty()) return;
    profileMix(engine, pool, out, filter, weight, variety, size, unit, window, windowUnit, angle, shuffle);
    if (callback != nullptr) {
        std::vector<MusicData*> rest = asItems(pool);
        store(callback, context, rest, out, weight);
    }
}

// The previous songs first, in their order, then the pool in random order
// unless the collector filled up on the previous songs.
void keepCurrentThenPool(SongCollector& main, const std::vector<Song*>& current, FastScore* pool, int poolSize) {
    bool full = false;
    for (Song* song : current) {
        for (int i = 0; i < poolSize; ++i) {
            if (pool[i].item != song) continue;
            FastScore entry = pool[i];
            // The return value of add tells only whether to go on, not whether the song was taken,
            // so the count is compared. A song that was taken leaves the pool; one that a rule
            // refused stays and may be offered again in the random part.
            const int before = main.resultCount;
            const bool goOn = main.add(&entry);
            if (main.resultCount > before) {
                pool[i] = pool[poolSize - 1];
                --poolSize;
            } else if (!goOn) {
                // Set only when an offer adds nothing and add says to stop. If the last free place
                // was just filled, the next offer finds that out.
                full = true;
            }
            break;
        }
        if (full) return;
    }
    shuffleScores(pool, poolSize);
    for (int i = 0; i < poolSize; ++i)
        if (!main.add(&pool[i])) break;
}

// A remix of several seeds: one sub-mix per seed (the first `used`), each
// keeping the previous songs, pooled into the main collector. False when the
// pool cannot be had; the main collector is then left as it is.
template <class SubMix>
bool remixPooled(SongCollector& main, const std::vector<Song*>& current, int used, int size, int unit, SubMix subMix) {
    // Each sub-mix may fill up to its own size, so the room is the main collector's estimate times
    // the number of seeds. An estimate of zero takes the same failure path as an allocation that
    // did not succeed.
    const int64_t room = main.getHighEstimate() * used;
    std::unique_ptr<FastScore[]> pool(room > 0 ? new (std::nothrow) FastScore[room] : nullptr);
    if (pool == nullptr) return false;
    int poolSize = 0;
    for (int i = 0; i < used; ++i) {
        SongCollector sub(size, unit);
        sub.preserveList = current;
        // The callback adds the rules and runs the scoring for seed i; the preserve list is
        // already set by then, so the rules and createMix can count on it.
        subMix(i, sub);
        for (int r = 0; r < sub.resultCount && poolSize < room; ++r) pool[poolSize++] = sub.results[r];
    }
    keepCurrentThenPool(main, current, pool.get(), poolSize);
    return true;
}

void recipePoolMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
                   Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
                   int shuffle) {
    if (pool.empty()) return;
    profileMix(engine, pool, out, filter, dj, recipe, size, unit, window, windowUnit, shuffle);
    if (callback != nullptr) {
        std::vector<MusicData*> rest = asItems(pool);
        // A recipe mix has no profile weight, so the stored setting is 0.
        store(callback, context, rest, out, 0);
    }
}

}  // namespace

void orderResult(SongCollector& collector, const std::vector<MusicData*>& seeds, int shuffleMode) {
    if (shuffleMode == kShuffleNone) return;
    // Smooth ordering may move any song, so when the mix opens with a seed, the mode changes to
    // one that keeps it in front. For example, seeds {A} and results A, C, B keep A first, while
    // results C, A, B are ordered freely.
    if (shuffleMode == kShuffleSmooth && collector.resultCount >= 2 &&
        std::find(seeds.begin(), seeds.end(), collector.results[0].item) != seeds.end())
        shuffleMode = kShuffleSmoothKeepFirst;
    shuffle(collector.results, collector.results + collector.resultCount, shuffleMode);
}

void mix(Engine* engine, std::vector<MusicData*>& seeds, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, bool keepSeeds, MixCallback callback, void* context, int window,
         int windowUnit, bool angle, int shuffleMode) {
    MixEngine mixEngine(size, unit);
    mixEngine.add(engine);
    mixEngine.mix(seeds, filter, weight, variety, size, unit, keepSeeds, window, windowUnit, angle);
    orderResult(mixEngine.collector, seeds, shuffleMode);
    // Appends without clearing, so songs already in the list stay ahead of the new ones and also
    // reach the callback's BySongs.
    for (int i = 0; i < mixEngine.collector.getCount(); ++i) out.push_back(mixEngine.collector.getSong(i));
    if (callback != nullptr) store(callback, context, seeds, out, weight);
}

void mix(Engine* engine, std::vector<MusicData*>& seeds, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, bool keepSeeds, MixCallback callback, void* context, int window,
         int windowUnit, int shuffleMode) {
    MixEngine mixEngine(size, unit);
    mixEngine.add(engine);
    // The recipe mix draws its seeds from a copy, so orderResult and store see them in the
    // caller's order. The numeric mix may have reordered them.
    mixEngine.mix(engine, seeds, filter, dj, recipe, size, unit, keepSeeds, window, windowUnit);
    orderResult(mixEngine.collector, seeds, shuffleMode);
    for (int i = 0; i < mixEngine.collector.getCount(); ++i) out.push_back(mixEngine.collector.getSong(i));
    if (callback != nullptr) store(callback, context, seeds, out, 0);
}

void mix(Engine* engine, std::vector<const Genre*>& genres, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(engine, genres, filter);
    poolMix(engine, pool, out, filter, weight, variety, size, unit, callback, context, window, windowUnit, angle,
            shuffleMode);
}

void mix(Engine* engine, std::vector<const Artist*>& artists, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(artists, filter);
    poolMix(engine, pool, out, filter, weight, variety, size, unit, callback, context, window, windowUnit, angle,
            shuffleMode);
}

void mix(Engine* engine, std::vector<const Album*>& albums, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(albums, filter);
    poolMix(engine, pool, out, filter, weight, variety, size, unit, callback, context, window, windowUnit, angle,
            shuffleMode);
}

void profileMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, int weight,
                int variety, int size, int unit, int window, int windowUnit, bool angle, int shuffleMode) {
    std::vector<MusicData*> seeds = drawSeeds(pool);
    // The weight is raised to at least 100, so 40 becomes 100 and 150 stays. No callback is
    // passed, because the pool functions that call this do their own storing.
    mix(engine, seeds, out, filter, std::max(weight, 100), variety, size, unit, false, nullptr, nullptr, window,
        windowUnit, angle, shuffleMode);
}

void remix(Engine* engine, BySongs* generator, GenreFilter* filter, int variety, int size, int unit, int window,
           int windowUnit, bool angle) {
    const int weight = generator->profileWeight;
    // Both lists are copies: pickSeeds reorders the seeds, and the generator must stay untouched
    // until the new songs are complete.
    std::vector<MusicData*> seeds = generator->seeds;
    const std::vector<Song*> current = generator->songs;
    MixEngine mixEngine(size, unit);
    mixEngine.add(engine);
    SongCollector& main = mixEngine.collector;
    main.preserveList = current;
    if (seeds.size() == 1) addVariety(main, variety);
    addReject(main, window, windowUnit);
    addDuplicateSongFilter(main);

    if (seeds.size() == 1) {
        // The profile distance needs both a positive weight and a profile on the seed; otherwise
        // the mix falls back to the plain song distance. In either case, update has to fill the
        // distance before createMix scores with it.
        if (weight > 0 && seeds.front()->getProfile() != nullptr) {
            MultiSongDistanceWithProfile distance(weight, angle, nullptr);
            generator->update(distance);
            mixEngine.createMix(filter, &distance, main);
        } else {
            MultiSongDistance distance(engine);
            generator->update(distance);
            mixEngine.createMix(filter, &distance, main);
        }
    } else if (seeds.size() > 1) {
        std::unique_ptr<Profile> aggregate;
        int used = static_cast<int>(seeds.size());
        if (used > MaxSeedCt) {
            // Taken over all seeds before pickSeeds cuts them to MaxSeedCt, so seeds that are not
            // drawn still shape the profile.
            if (weight > 0) aggregate.reset(engine->getAggregateProfile(seeds, 4));
            pickSeeds(seeds, MaxSeedCt);
            used = MaxSeedCt;
        }
        const bool pooled = remixPooled(main, current, used, size, unit, [&](int i, SongCollector& sub) {
            addDefaultSpices(sub, variety, window, windowUnit);
            std::unique_ptr<SongDistance> distance;
            // An aggregate counts as the profile of each seed, so a seed without one of its own is
            // still scored by profile. The aggregate outlives the distances that point to it.
            const Profile* profile = aggregate != nullptr ? aggregate.get() : seeds[i]->getProfile();
            if (weight > 0 && profile != nullptr) {
                auto d = std::make_unique<MultiSongDistanceWithProfile>(weight, angle, aggregate.get());
                generator->update(seeds[i], *d);
                distance = std::move(d);
            } else {
                auto d = std::make_unique<MultiSongDistance>(engine);
                generator->update(seeds[i], *d);
                distance = std::move(d);
            }
            mixEngine.createMix(filter, distance.get(), sub);
        });
        // Leaving here keeps the generator's previous songs, where going on would hand it an empty
        // list.
        if (!pooled) return;
    }
    std::vector<Song*> result;
    for (int i = 0; i < main.getCount(); ++i) result.push_back(main.getSong(i));
    generator->setSongs(result);
}

void mix(Engine* engine, std::vector<const Genre*>& genres, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(engine, genres, filter);
    recipePoolMix(engine, pool, out, filter, dj, recipe, size, unit, callback, context, window, windowUnit,
                  shuffleMode);
}

void mix(Engine* engine, std::vector<const Artist*>& artists, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(artists, filter);
    recipePoolMix(engine, pool, out, filter, dj, recipe, size, unit, callback, context, window, windowUnit,
                  shuffleMode);
}

void mix(Engine* engine, std::vector<const Album*>& albums, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffleMode) {
    std::vector<Song*> pool = songsOf(albums, filter);
    recipePoolMix(engine, pool, out, filter, dj, recipe, size, unit, callback, context, window, windowUnit,
                  shuffleMode);
}

void profileMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
                Recipe* recipe, int size, int unit, int window, int windowUnit, int shuffleMode) {
    std::vector<MusicData*> seeds = drawSeeds(pool);
    mix(engine, seeds, out, filter, dj, recipe, size, unit, false, nullptr, nullptr, window, windowUnit, shuffleMode);
}

void remix(Engine* engine, BySongs* generator, GenreFilter* filter, DJ* dj, Recipe* recipe, int size, int unit,
           int window, int windowUnit, bool keepSongs) {
    std::vector<MusicData*> seeds = generator->seeds;
    const std::vector<Song*> current = generator->songs;
    // One seed, or a recipe that does not aggregate, is scored in a single pass with one distance
    // made from the whole seed list.
    const bool aggregate = seeds.size() > 1 && recipe->aggregateMultiMixes();
    MixEngine mixEngine(size, unit);
    mixEngine.add(engine);
    SongCollector& main = mixEngine.collector;
    if (keepSongs) main.preserveList = current;
    addReject(main, window, windowUnit);
    addDuplicateSongFilter(main);
    // The context has to exist before setSeed, which does nothing without one, and before the
    // recipe's setup and rules are applied. It receives the full seed list here, ahead of any draw
    // by pickSeeds.
    mixEngine.use(dj, recipe);
    mixEngine.setSeed(seeds);
    recipe->applySetupSpices(mixEngine, engine, kMixTypeRemix, seeds);
    recipe->applySpices(mixEngine, engine, main, kMixTypeRemix, aggregate ? kMixLevelPooled : kMixLevelSingle, seeds);
    if (!aggregate) {
        std::unique_ptr<SongDistance> distance(recipe->createDistance(mixEngine, engine, seeds, generator));
        mixEngine.createMix(filter, distance.get(), main);
    } else {
        int used = static_cast<int>(seeds.size());
        if (used > MaxSeedCt) {
            pickSeeds(seeds, MaxSeedCt);
            used = MaxSeedCt;
        }
        const bool pooled = remixPooled(main, current, used, size, unit, [&](int i, SongCollector& sub) {
            addReject(sub, window, windowUnit);
            addDuplicateSongFilter(sub);
            // Made inside the callback, so each distance lives just for its own sub-mix.
            std::unique_ptr<SongDistance> distance(recipe->createDistance(mixEngine, engine, seeds[i], generator));
            mixEngine.createMix(filter, distance.get(), sub);
        });
        if (!pooled) return;
    }
    std::vector<Song*> result;
    for (int i = 0; i < main.getCount(); ++i) result.push_back(main.getSong(i));
    generator->setSongs(result);
}

// The new BySongs passes to the callback, which becomes responsible for deleting it; nothing here
// keeps a pointer.
void store(MixCallback callback, void* context, std::vector<MusicData*>& seeds, std::vector<Song*>& out, int setting) {
    callback(new BySongs(seeds, out, L"", setting, context), context);
}

// A callback for store that takes ownership. It holds one playlist at a time, so pointers to the
// previous one are invalid after this call. Deleting is harmless while none is held, provided the
// pointer is null.
void storeAPIPlaylist(BySongs* definition, void*) {
    delete apiPlaylist;
    apiPlaylist = definition;
}

}  // namespace Veltracore
