#pragma once
// The names of recipe elements that are spices, and the spice rack: the
// process-wide registry of spice jars by element name. The rack is empty
// until the first recipe-book load registers the jars; it does not own them.
// The spice catalogue above the recipes supplies the jars, the built-in
// spices and the default ranking through the hooks below.
#include <map>
#include <string>
#include <vector>

class DistanceSpice;
class Recipe;
class Spice;
class SpiceJar;

// Stores the jar under its name; a jar of that name already held is
// replaced, not deleted.
void addToSpiceRack(SpiceJar* jar);
// Empties the rack; the jars are not deleted.
void cleanupSpiceRack();
// The jar registered under exactly that name, or null.
SpiceJar* findSpiceJar(const std::string& name);
const std::map<std::string, SpiceJar*>& spiceRackEntries();

// True when the name is exactly (letter case counts) a built-in spice name
// or a name of the rack. "variety" is not among them.
bool isSpice(std::string name);

// The built-in element names in the order createSpice tries them (compared
// ignoring letter case); names that make nothing are included.
const std::vector<std::string>& builtinSpiceNames();

// Hooks of the spice catalogue.
struct SpiceCatalogue {
    // The jars to register at the first load, in order.
    std::vector<SpiceJar* (*)()> jars;
    // A new, uninitialised spice for a built-in name (as given in
    // builtinSpiceNames), or null when the name makes nothing.
    Spice* (*makeBuiltin)(const std::string& name, Recipe* recipe) = nullptr;
    // The ranking of a recipe that names none; the caller owns it.
    DistanceSpice* (*createDefaultDistance)() = nullptr;
};
SpiceCatalogue& spiceCatalogue();

// Registers the catalogue's jars in the rack on the first call of the
// process only.
void fillSpiceRackOnce();
