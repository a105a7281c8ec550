#include "spices/SpiceCatalogue.h"

#include "mixing/SpiceRack.h"
#include "spices/AcousticDistance.h"
#include "spices/AttributeJars.h"

namespace {

Spice* makeBuiltin(const std::string& name, Recipe*) {
    if (name == "acoustic") return new AcousticDistance();
    return nullptr;
}

DistanceSpice* makeDefaultDistance() { return createDefaultDistance(); }

}  // namespace

void installSpiceCatalogue() {
    SpiceCatalogue& catalogue = spiceCatalogue();
    catalogue.makeBuiltin = makeBuiltin;
    catalogue.createDefaultDistance = makeDefaultDistance;
    addAttributeJars(catalogue);
}
