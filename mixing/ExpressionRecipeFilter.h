#pragma once
// A recipe filter made from an expression: every candidate of a song mix
// must pass its test; an optional condition decides per mix whether the
// filter applies at all. Profile mixes are left unfiltered.
#include <memory>

#include "mixing/GenreFilter.h"
#include "mixing/RecipeFilter.h"

class Expression;

class ExpressionRecipeFilter : public RecipeFilter {
public:
    // Keeps copies of the expressions; with invert the test is negated.
    ExpressionRecipeFilter(Expression* condition, Expression* test, bool invert);
    ~ExpressionRecipeFilter() override;

    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::MixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::MusicData*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;
    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::ProfileMixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::ProfileProvider*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;

    std::unique_ptr<Expression> condition;
    std::unique_ptr<Expression> test;
};

// Put in front of a mix's filter: a song passes when the test holds for it
// in the mix engine's context and the filter before lets it through.
class PreFilter : public Veltracore::GenreFilter {
public:
    PreFilter(Veltracore::MixEngine& mixEngine, Expression* test, Veltracore::GenreFilter* next);
    bool checkSong(const Veltracore::Song& song) const override;

    Veltracore::MixEngine* mixEngine;  // not owned
    Expression* test;                  // not owned
    Veltracore::GenreFilter* next;     // not owned, may be null
};
