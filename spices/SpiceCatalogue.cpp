/*
 * Connects the concrete spices to the mixing code by filling the catalogue's factory hooks, its
 * jar list and the two global variety hooks, so that code can create spices by name without
 * including their headers.
 */
#include "spices/SpiceCatalogue.h"

#include "mixing/CollectorRules.h"
#include "mixing/ProfileCollector.h"
#include "mixing/Recipe.h"
#include "mixing/SpiceRack.h"
#include "spices/AcousticDistance.h"
#include "spices/AcousticTweak.h"
#include "spices/AttributeJars.h"
#include "spices/ConstraintSpice.h"
#include "spices/RankingSpices.h"

namespace {

// Fixed names are tried before the ranking spices, so they win over a ranking of the same name; an
// unknown name gives null.
Spice* makeBuiltin(const std::string& name, Recipe* recipe) {
    if (name == "acoustic") return new AcousticDistance();
    if (name == "constraint") return new ConstraintSpice(recipe);
    if (name == "variety") return new VarietySpice();
    if (Spice* ranking = makeRankingSpice(name, recipe)) return ranking;
    return nullptr;
}

DistanceSpice* makeDefaultDistance() { return createDefaultDistance(); }

}  // namespace

void addSpiceJar(SpiceCatalogue& catalogue, SpiceJar* (*getter)()) {
    // Getters are compared by address, so adding the same one again changes nothing and the order
    // of first addition is kept.
    for (auto held : catalogue.jars)
        if (held == getter) return;
    catalogue.jars.push_back(getter);
}

void installSpiceCatalogue() {
    SpiceCatalogue& catalogue = spiceCatalogue();
    catalogue.makeBuiltin = makeBuiltin;
    catalogue.createDefaultDistance = makeDefaultDistance;
    addCollectorVariety = [](Veltracore::SongCollector& collector, int variety) {
        Veltracore::addVariety(collector, variety);
    };
    addProfileCollectorVariety = [](Veltracore::ProfileCollector& collector, int variety) {
        Veltracore::addVariety(collector, variety);
    };
    addAttributeJars(catalogue);
    addSpiceJar(catalogue, getTweakSpice);
}
