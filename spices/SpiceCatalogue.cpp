#include "spices/SpiceCatalogue.h"

#include "mixing/SpiceRack.h"
#include "spices/AcousticDistance.h"
#include "spices/AcousticTweak.h"
#include "spices/AttributeJars.h"
#include "spices/RankingSpices.h"

namespace {

Spice* makeBuiltin(const std::string& name, Recipe* recipe) {
    if (name == "acoustic") return new AcousticDistance();
    if (Spice* ranking = makeRankingSpice(name, recipe)) return ranking;
    return nullptr;
}

DistanceSpice* makeDefaultDistance() { return createDefaultDistance(); }

}  // namespace

void addSpiceJar(SpiceCatalogue& catalogue, SpiceJar* (*getter)()) {
    for (auto held : catalogue.jars)
        if (held == getter) return;
    catalogue.jars.push_back(getter);
}

void installSpiceCatalogue() {
    SpiceCatalogue& catalogue = spiceCatalogue();
    catalogue.makeBuiltin = makeBuiltin;
    catalogue.createDefaultDistance = makeDefaultDistance;
    addAttributeJars(catalogue);
    addSpiceJar(catalogue, getTweakSpice);
}
