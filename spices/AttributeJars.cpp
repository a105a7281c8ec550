#include "spices/AttributeJars.h"

#include "mixing/SpiceRack.h"
#include "spices/GenreSpice.h"

void addAttributeJars(SpiceCatalogue& catalogue) {
    for (SpiceJar* (*getter)() : {getGenreSpice}) {
        bool known = false;
        for (auto* held : catalogue.jars) known = known || held == getter;
        if (!known) catalogue.jars.push_back(getter);
    }
}
