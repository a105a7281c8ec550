#pragma once
// The filter an expression recipe filter puts in front of a mix's filter: a
// song passes when the test holds for it (NaN counts as holding) and the
// filter that was in force before, if any, accepts it too.
#include "mixing/GenreFilter.h"

class Expression;

namespace Veltracore {

class MixEngine;

class PreFilter : public GenreFilter {
public:
    // Nothing is owned: the test belongs to the recipe filter that made this
    // pre-filter, next to the mix.
    PreFilter(MixEngine& mixEngine, Expression* test, GenreFilter* next);
    ~PreFilter() override;

    // Evaluates the test with the song as the current song of the mix
    // engine's expression context. Without a context nothing passes.
    bool checkSong(const Song& song) const override;

    MixEngine* mixEngine;
    Expression* test;
    GenreFilter* next;
};

}  // namespace Veltracore
