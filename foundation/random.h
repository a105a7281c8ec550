#pragma once

// Every random number of the engine comes from here, so a test can seed the
// sequence and get the same mixes and jitters again. The values are the C
// library's rand(): 0 to RAND_MAX (2147483647 with glibc).
int randomInt();
void seedRandom(unsigned int seed);
