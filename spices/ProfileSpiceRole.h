#pragma once
// The role of a profile spice (genre, geo): it takes the ranking slot
// ("core"), filters ("lock") or bends the ranking. The spice has `core`,
// `lock`, `weight` and `threshold` members.
#include <string>

#include "mixing/Recipe.h"
#include "spices/SpiceAttributes.h"

template <class ProfileSpice>
void connectByRole(Recipe* recipe, ProfileSpice& spice) {
    if (spice.core)
        recipe->setCoreDistance(&spice);
    else if (spice.lock)
        recipe->recipeFilters.push_back(&spice);
    else
        recipe->modifiers.push_back(&spice);
}

// The role words of a description: weight (when bending), threshold, lock
// or bend, core.
template <class ProfileSpice>
void describeRole(std::string& text, const ProfileSpice& spice) {
    if (!spice.lock && spice.weight.constant != 0) text += " weight=" + formatDouble(spice.weight.constant);
    if (spice.threshold.constant != 0) text += " threshold=" + formatDouble(spice.threshold.constant);
    text += spice.lock ? " lock" : " bend";
    if (spice.core) text += " core";
}
