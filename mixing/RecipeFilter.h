#pragma once
// A recipe filter narrows the candidates of a mix before any song is scored:
// it returns the filter it was given (it does not apply to this mix) or a new
// filter that wraps it, appended to `created`, which the caller owns.
#include <vector>

#include "mixing/MixTypes.h"

namespace Veltracore {
class MixEngine;
class ProfileMixEngine;
class Engine;
class GenreFilter;
class MusicData;
class ProfileProvider;
}  // namespace Veltracore

class RecipeFilter {
public:
    virtual ~RecipeFilter();
    virtual Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::MixEngine& mixEngine,
                                                  Veltracore::Engine* engine, MixType type,
                                                  std::vector<Veltracore::MusicData*>& seeds,
                                                  std::vector<Veltracore::GenreFilter*>& created) = 0;
    virtual Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter,
                                                  Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine,
                                                  MixType type, std::vector<Veltracore::ProfileProvider*>& seeds,
                                                  std::vector<Veltracore::GenreFilter*>& created) = 0;
};
