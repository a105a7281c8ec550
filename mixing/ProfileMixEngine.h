#pragma once
// The mix engine of artist, album and playlist mixes as recipes see it: the
// libraries, the DJ in use and the expression context made by `use`.
#include <memory>
#include <vector>

#include "expr/ExpressionContext.h"
#include "mixing/ProfileCollector.h"

class Recipe;

namespace Veltracore {

class DJ;
class Engine;
class EngineListener;
class GenreFilter;
class ProfileProvider;
class ProfileProviderDistance;

class ProfileMixEngine {
public:
    ProfileMixEngine();
    ~ProfileMixEngine();
    ProfileMixEngine(const ProfileMixEngine&) = delete;
    ProfileMixEngine& operator=(const ProfileMixEngine&) = delete;

    void add(Engine* engine);
    // As MixEngine::use.
    void use(DJ* dj, Recipe* recipe);

    // Provider kinds to iterate, in order: 1 artists, 2 albums, 5 playlists.
    void addSource(int kind) { sources.push_back(kind); }
    void resetProfiles();
    ProfileProvider* nextProfile();
    // The next provider that has a profile.
    ProfileProvider* nextValidProfile(const GenreFilter* filter);
    // Scores and collects; a null distance collects nothing.
    void createMix(const GenreFilter* filter, const ProfileProviderDistance* distance, ProfileCollector& into);
    // The numeric mix: one seed scored directly, several pooled from one
    // sub-mix per seed.
    void mix(std::vector<ProfileProvider*>& seeds, GenreFilter* filter, int variety, int size, bool keepSeeds);
    // The recipe mix: the recipe supplies filters, setup, collector rules and
    // the distance; several seeds are pooled from per-seed sub-mixes when the
    // recipe aggregates them, else scored with one distance.
    void mix(Engine* engine, std::vector<ProfileProvider*>& seeds, GenreFilter* filter, DJ* dj, Recipe* recipe,
             int size, bool keepSeeds);

    DJ* dj = nullptr;
    std::vector<Engine*> libraries;
    int libraryIndex = 0;
    int itemIndex = 0;
    std::vector<int> sources;
    int sourceIndex = 0;
    std::vector<ProfileProvider*> candidates;  // when not empty, the only providers scored
    ProfileCollector collector;
    std::unique_ptr<ExpressionContext> context;
    EngineListener* listener = nullptr;
    void* listenerContext = nullptr;

private:
    // How many providers the iteration can give at most.
    size_t countCandidates() const;
    // Offers the pooled results of the sub-mixes in random order until the
    // collector is full; an item found near several seeds comes once.
    void joinPool(std::vector<ProfileProvider*>& pool);
};

}  // namespace Veltracore
