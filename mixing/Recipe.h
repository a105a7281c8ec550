#pragma once
// A recipe tells the mix engine how to make one mix: filters that narrow the
// candidates, setup work, collector rules and the distance that ranks. It is
// read from one "recipe" element, owns the spices made from the element's
// children and its input controls, and sorts the spices into role lists as
// they connect. A recipe is owned by the recipe book or by its DJ.
#include <string>
#include <vector>

#include "mixing/Spice.h"

class MyControl;
class RecipeFilter;

namespace Veltracore {
class GenreFilter;
}

class Recipe : public SetupSpice, public DistanceSpice, public CollectorSpice {
public:
    explicit Recipe(std::wstring name);
    ~Recipe() override;

    // A recipe registers itself nowhere.
    bool connect(RecipeBook& book, Recipe* recipe) override;
    DistanceSpice* getDistance() override { return this; }

    // Reads a "recipe" element; true, since a recipe that names no ranking
    // receives the default one.
    bool initialize(RecipeBook& book, TinyNode* element);
    using Spice::initialize;

    void setCoreDistance(DistanceSpice* distance) { coreDistance = distance; }
    void setLegacy(int style, int variety);
    bool canAggregate() override;
    bool aggregateMultiMixes();

    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::MixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::MusicData*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created);
    Veltracore::GenreFilter* applyFilters(Veltracore::GenreFilter* filter, Veltracore::ProfileMixEngine& mixEngine,
                                          Veltracore::Engine* engine, MixType type,
                                          std::vector<Veltracore::ProfileProvider*>& seeds,
                                          std::vector<Veltracore::GenreFilter*>& created);

    bool applySetupSpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine, MixType type,
                          std::vector<Veltracore::MusicData*>& seeds) override;
    bool applySetupSpices(Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine, MixType type,
                          std::vector<Veltracore::ProfileProvider*>& seeds) override;
    bool applySpices(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine, Veltracore::SongCollector& collector,
                     MixType type, MixLevel level, std::vector<Veltracore::MusicData*>& seeds) override;
    bool applySpices(Veltracore::ProfileMixEngine& mixEngine, Veltracore::Engine* engine,
                     Veltracore::ProfileCollector& collector, MixType type, MixLevel level,
                     std::vector<Veltracore::ProfileProvider*>& seeds) override;

    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mixEngine, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                        Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mixEngine,
                                                        Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds) override;

    // Merges another recipe's roles into this one; the other keeps owning its
    // spices and controls and must outlive this recipe.
    bool importRecipe(RecipeBook& book, Recipe* other);

    std::wstring name;
    std::vector<Spice*> spices;        // owned, in document order
    std::vector<MyControl*> controls;  // owned, in document order
    std::vector<SetupSpice*> setupSpices;
    std::vector<CollectorSpice*> collectorSpices;
    std::vector<DistanceModifier*> modifiers;
    std::vector<RecipeFilter*> recipeFilters;
    DistanceSpice* coreDistance = nullptr;
    DistanceSpice* defaultDistance = nullptr;  // owned
    bool aggregate = false;
    bool isDefault = false;
    bool hidden = false;
    int legacyStyle = 0;
    int legacyVariety = 0;

private:
    void readInput(RecipeBook& book, TinyNode* input);
    void setMixParameters(class ExpressionContext* context, Veltracore::Engine* engine) const;
};

// Set by the collector rules: adds the random rejector of the given variety
// to a collector (a recipe's legacy variety, when not 0).
extern void (*addCollectorVariety)(Veltracore::SongCollector& collector, int variety);
extern void (*addProfileCollectorVariety)(Veltracore::ProfileCollector& collector, int variety);
