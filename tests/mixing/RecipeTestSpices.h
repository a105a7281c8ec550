#pragma once
// Small spices for the recipe tests: a ranking, a modifier, a collector
// spice, a spice that fails to initialise and one without a role, each
// labelled by its element's "type" attribute. installTestCatalogue makes the
// built-in names produce them.
#include <string>
#include <vector>

#include "mixing/Spice.h"
#include "mixing/SongDistance.h"

// A distance that only carries a name, to show how distances nest.
class NamedDistance : public Veltracore::SongDistance {
public:
    explicit NamedDistance(std::string name) : name(std::move(name)) {}
    double operator()(const Veltracore::Song*) const override { return 0.0; }
    std::string debug() const override { return name; }
    std::string name;
};

class TestRanking : public DistanceSpice {
public:
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine&, Veltracore::Engine*, Veltracore::MusicData*,
                                             Veltracore::BySongs*) override {
        return new NamedDistance(label);
    }
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine&, Veltracore::Engine*,
                                             std::vector<Veltracore::MusicData*>&, Veltracore::BySongs*) override {
        return new NamedDistance(label);
    }
    bool canAggregate() override { return label != "solo"; }
    std::string label = "default";
    std::string origin = "builtin";  // the jar that made it
    std::string seenAttributes;      // "key=value;" of every attribute that reached the node
    std::string body;
};

class TestModifier : public virtual Spice, public DistanceModifier {
public:
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool connect(RecipeBook& book, Recipe* recipe) override;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine&, Veltracore::Engine*, Veltracore::MusicData*,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine&, Veltracore::Engine*,
                                             std::vector<Veltracore::MusicData*>&,
                                             Veltracore::SongDistance* inner) const override;
    std::string label;
};

class TestCollector : public CollectorSpice {
public:
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) override;
    bool applySpices(Veltracore::MixEngine&, Veltracore::Engine*, Veltracore::SongCollector&, MixType, MixLevel,
                     std::vector<Veltracore::MusicData*>&) override;
    std::string label;
    std::vector<std::string>* calls = nullptr;
};

class FailingSpice : public DistanceSpice {
public:
    bool initialize(RecipeBook&, Recipe*, TinyNode*) override { return false; }
};

class RolelessSpice : public Spice {};

// Every applySpices call of a TestCollector is appended here.
std::vector<std::string>& collectorCalls();

// "acoustic" and "related" make rankings, "modifier" a modifier,
// "constraint" and "variety" collector spices, "fixed" a failing spice,
// "lyrics" a spice without a role; the default ranking is a TestRanking.
void installTestCatalogue();
