#pragma once
// The jars of the attribute spices, in the order the rack registers them:
// angle, era, geo, genre, popularity, social.
struct SpiceCatalogue;
void addAttributeJars(SpiceCatalogue& catalogue);
