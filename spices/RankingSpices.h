#pragma once
// The built-in rankings and modifiers beyond the acoustic ranking: fixed,
// fingerprint, lyric, jitter, modifier, combo, related-artist and association
// spices.
#include <string>

class Recipe;
class Spice;

// A new, uninitialised spice for the built-in name, or null when the name
// is none of them.
Spice* makeRankingSpice(const std::string& name, Recipe* recipe);
