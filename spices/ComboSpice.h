#pragma once
// The "combo" ranking: several nested rankings, each with a weight (constant
// or an expression) and an optional condition for the mix, combined as the
// sum of the weighted distances or ("type" "*" or "mult") their product.
// Items whose weight is not positive take no part; with no part at all every
// candidate scores 1000.0.
#include <memory>
#include <string>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"
#include "spices/SpiceReading.h"

class Expression;
class ExpressionContext;

class ComboItem {
public:
    ComboItem(Spice* ranking, Expression* condition);
    virtual ~ComboItem();
    ComboItem(const ComboItem&) = delete;
    ComboItem& operator=(const ComboItem&) = delete;

    virtual double getWeight(ExpressionContext* context) const = 0;
    // True without condition; else the condition's value for the mix (the
    // check is written to standard output).
    bool isEnabled(ExpressionContext* context) const;

    NestedRanking ranking;
    std::unique_ptr<Expression> condition;
};

class StaticComboItem : public ComboItem {
public:
    StaticComboItem(Spice* ranking, Expression* condition, double weight)
        : ComboItem(ranking, condition), weight(weight) {}
    double getWeight(ExpressionContext*) const override { return weight; }
    double weight;
};

class DynamicComboItem : public ComboItem {
public:
    DynamicComboItem(Spice* ranking, Expression* condition, Expression* weight);
    ~DynamicComboItem() override;
    double getWeight(ExpressionContext* context) const override;
    std::unique_ptr<Expression> weightExpression;
};

class ComboSpice : public DistanceSpice {
public:
    ComboSpice();
    ~ComboSpice() override;

    // True when at least one item was added.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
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

    std::vector<std::unique_ptr<ComboItem>> items;
    int mode = 0;  // 0 sum, 1 product
};

class WeightedDistance : public Veltracore::SongDistance {
public:
    WeightedDistance(Veltracore::SongDistance* core, double weight) : core(core), weight(weight) {}
    ~WeightedDistance() override;
    double operator()(const Veltracore::Song* song) const override { return weight * (*core)(song); }
    std::string debug() const override { return "WeightedDistance " + core->debug(); }
    Veltracore::SongDistance* core;
    double weight;
};

class WeightedProfileDistance : public Veltracore::ProfileProviderDistance {
public:
    WeightedProfileDistance(Veltracore::ProfileProviderDistance* core, double weight) : core(core), weight(weight) {}
    ~WeightedProfileDistance() override;
    double operator()(const Veltracore::ProfileProvider* item) const override { return weight * (*core)(item); }
    std::string debug() const { return "WeightedProfileDistance"; }
    Veltracore::ProfileProviderDistance* core;
    double weight;
};

// Mode 0 the sum of the parts, 1 their product, any other mode 0.0.
class ComboDistance : public Veltracore::SongDistance {
public:
    ComboDistance(int mode, std::vector<Veltracore::SongDistance*>& parts) : mode(mode), parts(parts) {}
    ~ComboDistance() override;
    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override { return "ComboDistance"; }
    int mode;
    std::vector<Veltracore::SongDistance*> parts;
};

class ComboProfileDistance : public Veltracore::ProfileProviderDistance {
public:
    ComboProfileDistance(int mode, std::vector<Veltracore::ProfileProviderDistance*>& parts)
        : mode(mode), parts(parts) {}
    ~ComboProfileDistance() override;
    double operator()(const Veltracore::ProfileProvider* item) const override;
    std::string debug() const { return "ComboProfileDistance"; }
    int mode;
    std::vector<Veltracore::ProfileProviderDistance*> parts;
};
