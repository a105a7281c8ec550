/*
 * Ranks artists, albums and user playlists by their distance from the seeds and fills the engine's
 * collector with the nearest. Both mix forms prepare the collector first, then createMix scores
 * the candidates and offers them in order. When seeds are mixed separately, each fills a collector
 * of its own and joinPool merges the results into the main one. The candidate walk keeps its place
 * in three member indices, so every pass has to begin with resetProfiles.
 */
#include "mixing/ProfileMixEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <unordered_set>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Profile.h"
#include "expr/UserPlaylist.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixEngine.h"
#include "mixing/MixTypes.h"
#include "mixing/Recipe.h"

namespace Veltracore {

void ProfileMixEngine::resetProfiles() {
    libraryIndex = 0;
    itemIndex = 0;
    sourceIndex = 0;
}

// A list of explicit candidates takes the place of the libraries. Otherwise the indices step
// through library, source kind and item like three nested loops: with sources 1 and 2 and three
// artists, item index 3 is past the end, so the walk moves on to album 0.
ProfileProvider* ProfileMixEngine::nextProfile() {
    if (!candidates.empty()) {
        if (itemIndex >= static_cast<int>(candidates.size())) return nullptr;
        return candidates[itemIndex++];
    }
    while (libraryIndex < static_cast<int>(libraries.size())) {
        const Engine* library = libraries[libraryIndex];
        if (sourceIndex >= static_cast<int>(sources.size())) {
            ++libraryIndex;
            sourceIndex = 0;
            itemIndex = 0;
            continue;
        }
        ProfileProvider* item = nullptr;
        // Tells the end of a list, which moves the walk to the next source, from an entry that is
        // itself null.
        bool listed = false;
        switch (sources[sourceIndex]) {
            case 1:
                listed = itemIndex < static_cast<int>(library->artists.size());
                if (listed) item = library->artists[itemIndex];
                break;
            case 2:
                listed = itemIndex < static_cast<int>(library->albums.size());
                if (listed) item = library->albums[itemIndex];
                break;
            case 5:
                listed = itemIndex < static_cast<int>(library->playlists.size());
                if (listed) item = dynamic_cast<UserPlaylist*>(library->playlists[itemIndex]);
                break;
            default:
                break;  // other kinds are skipped
        }
        if (!listed) {
            ++sourceIndex;
            itemIndex = 0;
            continue;
        }
        ++itemIndex;
        return item;  // a null entry ends the iteration
    }
    return nullptr;
}

// An upper bound used to reserve space: it also counts entries without a profile, which are never
// scored.
size_t ProfileMixEngine::countCandidates() const {
    if (!candidates.empty()) return candidates.size();
    size_t count = 0;
    for (const Engine* library : libraries) {
        for (int kind : sources) {
            if (kind == 1) count += library->artists.size();
            if (kind == 2) count += library->albums.size();
            if (kind == 5) count += library->playlists.size();
        }
    }
    return count;
}

ProfileProvider* ProfileMixEngine::nextValidProfile(const GenreFilter*) {
    for (ProfileProvider* p = nextProfile(); p != nullptr; p = nextProfile())
        if (p->getProfile() != nullptr) return p;
    return nullptr;
}

void ProfileMixEngine::createMix(const GenreFilter* filter, const ProfileProviderDistance* distance,
                                 ProfileCollector& into) {
    if (distance == nullptr) return;
    resetProfiles();
    std::vector<std::pair<double, ProfileProvider*>> scores;
    scores.reserve(countCandidates());
    for (ProfileProvider* p = nextValidProfile(filter); p != nullptr; p = nextValidProfile(filter)) {
        const double score = (*distance)(p);
        if (score < kDistanceCutOff) scores.emplace_back(score, p);  // NaN fails the test too
        // A cancel leaves before anything is offered, so this pass adds nothing to the collector.
        if (listener != nullptr && listener->isCanceled(listenerContext)) return;
    }
    // Sorted block by block: a collector usually fills long before the end.
    const auto byScore = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Room for 50 gives blocks of 100; room for 10 would give 20 and is raised to 32.
    const size_t block = std::max<size_t>(2 * static_cast<size_t>(std::max(into.left, 0)), 32);
    size_t sortedEnd = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        if (i == sortedEnd) {
            sortedEnd = std::min(scores.size(), sortedEnd + block);
            // Each call draws the smallest scores from everything not yet sorted, so the blocks
            // follow one another in rising order. If the collector is full within the first 32 of
            // 1000 scores, the rest are never put in order.
            std::partial_sort(scores.begin() + i, scores.begin() + sortedEnd, scores.end(), byScore);
        }
        if (!into.add(scores[i].second)) break;
    }
}

void ProfileMixEngine::joinPool(std::vector<ProfileProvider*>& pool) {
    std::unordered_set<ProfileProvider*> seen;
    // A provider near several seeds turns up once for each; keeping one copy stops it from being
    // collected twice.
    std::erase_if(pool, [&seen](ProfileProvider* p) { return !seen.insert(p).second; });
    // Shuffled so that the first seed's results do not take all the room. For three entries, i = 2
    // swaps with one of 0 to 2 and i = 1 with 0 or 1. The size is cast before subtracting, so an
    // empty pool starts at -1 and skips the loop.
    for (int i = static_cast<int>(pool.size()) - 1; i > 0; --i) std::swap(pool[i], pool[randomInt() % (i + 1)]);
    for (ProfileProvider* p : pool)
        if (!collector.add(p)) break;
}

void ProfileMixEngine::mix(std::vector<ProfileProvider*>& seeds, GenreFilter* filter, int variety, int size,
                           bool keepSeeds) {
    collector.setCapacity(size);
    // The variety rule goes only on a single-seed mix; with several seeds the shuffled pool does
    // the varying.
    if (seeds.size() == 1) addVariety(collector, variety);
    if (keepSeeds) collector.preserveList = seeds;
    if (seeds.size() == 1) {
        std::unique_ptr<ProfileProviderDistance> distance(createDistance(seeds.front()));
        createMix(filter, distance.get(), collector);
        return;
    }
    std::vector<ProfileProvider*> pool;
    for (ProfileProvider* seed : seeds) {
        // Each seed may fill the whole size: three seeds with size 20 pool up to 60 entries, from
        // which the main collector takes at most 20.
        ProfileCollector sub(size);
        if (keepSeeds) sub.preserveList = seeds;
        BasicProfileDistance distance(seed->getProfile());
        createMix(filter, &distance, sub);
        pool.insert(pool.end(), sub.results.begin(), sub.results.end());
    }
    joinPool(pool);
}

void ProfileMixEngine::mix(Engine* engine, std::vector<ProfileProvider*>& seeds, GenreFilter* filter, DJ* newDJ,
                           Recipe* recipe, int size, bool keepSeeds) {
    // Declared outside the try block so that it stays in scope through every createMix call that
    // is given the filter.
    MadeFilters made;
    try {
        use(newDJ, recipe);
        filter = recipe->applyFilters(filter, *this, engine, kMixTypeMix, seeds, made.list);
        recipe->applySetupSpices(*this, engine, kMixTypeMix, seeds);
        collector.setCapacity(size);
        // Pooling needs both a recipe that asks for it and at least two seeds; otherwise one
        // distance ranks the candidates for all seeds.
        const bool aggregate = seeds.size() >= 2 && recipe->aggregateMultiMixes();
        recipe->applySpices(*this, engine, collector, kMixTypeMix, aggregate ? kMixLevelPooled : kMixLevelSingle,
                            seeds);
        // Added after the recipe's spices, so it judges only candidates that the rules before it
        // let through.
        addDuplicateProfileFilter(collector);
        if (keepSeeds) collector.preserveList = seeds;
        if (!aggregate) {
            // One seed is ranked by the one-seed distance, as in the numeric mix.
            std::unique_ptr<ProfileProviderDistance> distance(seeds.size() == 1
                                                                  ? recipe->createDistance(*this, engine, seeds.front())
                                                                  : recipe->createDistance(*this, engine, seeds));
            createMix(filter, distance.get(), collector);
            return;
        }
        // pickSeeds works on a copy, because the spices and the preserve lists still need the full
        // list of seeds.
        std::vector<ProfileProvider*> picked = seeds;
        int used = static_cast<int>(picked.size());
        if (used > MaxSeedCt) {
            pickSeeds(picked, MaxSeedCt);
            used = MaxSeedCt;
        }
        std::vector<ProfileProvider*> pool;
        for (int i = 0; i < used; ++i) {
            ProfileCollector sub(size);
            // The recipe's rules act twice in a pooled mix: here for each seed, and again at the
            // pooled level when joinPool offers the merged entries.
            recipe->applySpices(*this, engine, sub, kMixTypeMix, kMixLevelSeed, seeds);
            addDuplicateProfileFilter(sub);
            if (keepSeeds) sub.preserveList = seeds;
            std::unique_ptr<ProfileProviderDistance> distance(recipe->createDistance(*this, engine, picked[i]));
            createMix(filter, distance.get(), sub);
            pool.insert(pool.end(), sub.results.begin(), sub.results.end());
        }
        joinPool(pool);
    } catch (const std::exception&) {
        // The exception ends here, so the caller sees a normal return, and whatever was collected
        // before it remains in the collector.
        logcrash(L"ProfileMixEngine::mix (recipe)");
    }
}

}  // namespace Veltracore
