/*
 * Thin wrappers over rand and srand; unseeded, the sequence starts as after seedRandom(1).
 */
#include "foundation/random.h"

#include <cstdlib>

int randomInt() { return std::rand(); }

void seedRandom(unsigned int seed) { std::srand(seed); }
