/*
 * Keeps a process-wide map from jar name to jar and decides from it, and from a fixed list,
 * whether a name is a spice. Jars arrive through fillSpiceRackOnce, which runs the getters held by
 * the catalogue, so the catalogue has to be filled before that call. Lookups hand back the stored
 * pointer, which stays valid only as long as the jar's owner keeps it.
 */
#include "mixing/SpiceRack.h"

#include <algorithm>

#include "mixing/Spice.h"

namespace {

std::map<std::string, SpiceJar*>& rack() {
    static std::map<std::string, SpiceJar*> entries;
    return entries;
}

}  // namespace

void addToSpiceRack(SpiceJar* jar) {
    if (jar != nullptr) rack()[jar->getName()] = jar;
}

void cleanupSpiceRack() { rack().clear(); }

SpiceJar* findSpiceJar(const std::string& name) {
    auto it = rack().find(name);
    return it == rack().end() ? nullptr : it->second;
}

const std::map<std::string, SpiceJar*>& spiceRackEntries() { return rack(); }

const std::vector<std::string>& builtinSpiceNames() {
    static const std::vector<std::string> names = {
        "acoustic", "associations", "combo",    "constraint", "discovery", "fingerprint", "fixed",         "jitter",
        "lyrics",   "lyricstyle",   "modifier", "modifiers",  "variety",   "buddy",       "friendcasting", "related"};
    return names;
}

bool isSpice(std::string name) {
    static const char* const spiceNames[] = {"acoustic",  "associations", "buddy",    "combo",         "constraint",
                                             "discovery", "fingerprint",  "fixed",    "friendcasting", "jitter",
                                             "lyrics",    "lyricstyle",   "modifier", "modifiers",     "related"};
    for (const char* known : spiceNames)
        if (name == known) return true;
    return rack().count(name) != 0;
}

SpiceCatalogue& spiceCatalogue() {
    static SpiceCatalogue catalogue;
    return catalogue;
}

void fillSpiceRackOnce() {
    static bool filled = false;
    if (filled) return;
    // Set before the getters run, so a nested call returns at once. It is not reset by
    // cleanupSpiceRack: a rack emptied later stays empty here.
    filled = true;
    for (auto getter : spiceCatalogue().jars) addToSpiceRack(getter());
}
