#pragma once
// Installs the spice catalogue into the recipe reader: the built-in spices
// that exist, the jars for the spice rack and the default ranking. Call once
// before the first recipe-book load (the engine facade does at start-up).
void installSpiceCatalogue();

struct SpiceCatalogue;
class SpiceJar;
// Adds a jar to the catalogue once; a second call with the same jar does nothing.
void addSpiceJar(SpiceCatalogue& catalogue, SpiceJar* (*getter)());
