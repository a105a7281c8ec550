#pragma once
// The recipe ingredients that shape what the collector accepts: constraints
// on the share of matching results, and variety (random refusals).
#include <memory>
#include <vector>

#include "mixing/Spice.h"

class Constraint;
class Expression;
class RecipeFilter;

class ConstraintSpice : public CollectorSpice {
public:
    explicit ConstraintSpice(Recipe* recipe);
    ~ConstraintSpice() override;

    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    // Plain keep/exclude constraints become recipe filters; anything else
    // joins the recipe's collector spices.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    bool applySpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine, Veltracore::SongCollector& collector,
                     MixType type, MixLevel level, std::vector<Veltracore::MusicData*>& seeds) override;
    using CollectorSpice::applySpices;

    std::unique_ptr<Expression> condition;  // may be null
    std::vector<std::unique_ptr<Constraint>> constraints;
    std::vector<std::unique_ptr<RecipeFilter>> filters;
    Recipe* recipe;  // not owned
    bool anySeed = true;
};

class VarietySpice : public CollectorSpice {
public:
    VarietySpice();
    ~VarietySpice() override;

    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool applySpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine, Veltracore::SongCollector& collector,
                     MixType type, MixLevel level, std::vector<Veltracore::MusicData*>& seeds) override;
    using CollectorSpice::applySpices;

    int variety = 0;
    std::unique_ptr<Expression> varietyExpression;  // may be null
};
