#pragma once
// A recipe filter made of expressions: when its condition (if any) holds for
// the mix, songs must pass its test. It acts on song mixes only.
#include "mixing/RecipeFilter.h"

class Expression;

class ExpressionRecipeFilter : public RecipeFilter {
public:
    // Keeps copies of both expressions; with invert the test is negated.
    ExpressionRecipeFilter(Expression* condition, Expression* test, bool invert);
    ~ExpressionRecipeFilter() override;
    ExpressionRecipeFilter(const ExpressionRecipeFilter&) = delete;
    ExpressionRecipeFilter& operator=(const ExpressionRecipeFilter&) = delete;

    // A condition of 0 leaves the filter as it is; otherwise a new pre-filter
    // in front of it is appended to created and returned.
    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::MixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::MusicData*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;
    // Profile mixes are left alone.
    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::ProfileMixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::ProfileProvider*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created) override;

    Expression* condition = nullptr;  // owned, may be null
    Expression* test = nullptr;       // owned
};
