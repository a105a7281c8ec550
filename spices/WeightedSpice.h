#pragma once
// The "modifier" and "modifiers" spice: weight entries that favour (weight
// above 1) or penalise (below 1) candidates matching a song expression, by
// dividing their distance. With a nested ranking among its children the
// spice is itself a ranking; without one it bends the recipe's ranking as a
// modifier. Weights apply in song mixes only.
#include <memory>
#include <string>
#include <vector>

#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/SpiceReading.h"

class Expression;
class ExpressionContext;

class Weight {
public:
    Weight(Expression* condition, Expression* match);
    virtual ~Weight();
    Weight(const Weight&) = delete;
    Weight& operator=(const Weight&) = delete;

    virtual double getWeight(ExpressionContext* context, Veltracore::Engine* engine, Veltracore::Song* song) const = 0;
    // False when inactive; true without match expression; else the match
    // expression's value for the song decides.
    bool matches(ExpressionContext* context, Veltracore::Engine* engine, Veltracore::Song* song) const;
    // d divided by the weight; d itself for a weight of 0.
    double adjust(ExpressionContext* context, Veltracore::Engine* engine, Veltracore::Song* song, double d) const;
    bool hasSeed() const;
    std::string debug() const;

    std::unique_ptr<Expression> condition;
    std::unique_ptr<Expression> match;
    mutable bool active = true;  // recomputed per mix by testInnerConditions
};

class StaticWeight : public Weight {
public:
    StaticWeight(Expression* condition, Expression* match, double weight) : Weight(condition, match), weight(weight) {}
    double getWeight(ExpressionContext*, Veltracore::Engine*, Veltracore::Song*) const override { return weight; }
    double weight;
};

// The weight expression is evaluated with the candidate as current song.
class DynamicWeight : public Weight {
public:
    DynamicWeight(Expression* condition, Expression* match, Expression* weight);
    ~DynamicWeight() override;
    double getWeight(ExpressionContext* context, Veltracore::Engine* engine, Veltracore::Song* song) const override;
    std::unique_ptr<Expression> weightExpression;
};

class WeightedSpice : public DistanceSpice, public DistanceModifier {
public:
    explicit WeightedSpice(Recipe* recipe);
    ~WeightedSpice() override;

    // True when at least one weight entry was added.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    // The recipe's ranking with a nested ranking, else one of its modifiers.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    bool canAggregate() override;

    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds) override;

    // A null distance passes on unchanged: there is nothing to wrap.
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::SongDistance* inner) const override;
    using DistanceModifier::modifyDistance;

    // Recomputes the active flags of the weights with conditions; true when
    // some weight has no condition or an active one.
    bool testInnerConditions(ExpressionContext* context) const;

    Recipe* recipe;
    NestedRanking nested;
    std::unique_ptr<Expression> condition;
    bool conditionalWeights = false;
    std::vector<std::unique_ptr<Weight>> weights;

private:
    void readWeight(RecipeBook& book, Recipe* recipe, TinyNode* entry);
};

// The core distance divided by the weight of every active weight entry the
// candidate matches, in document order.
class WeightDistance : public Veltracore::SongDistance {
public:
    WeightDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine, const WeightedSpice* spice,
                   Veltracore::SongDistance* core);
    ~WeightDistance() override;
    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override;

    Veltracore::Engine* engine;
    const WeightedSpice* spice;
    Veltracore::SongDistance* core;
    ExpressionContext* context;
};
