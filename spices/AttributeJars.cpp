/*
 * Calls addSpiceJar once per getter in the braced list, passing the function and not its jar, so a
 * further attribute spice needs its getter added there.
 */
#include "spices/AttributeJars.h"

#include "mixing/SpiceRack.h"
#include "spices/AngleSpice.h"
#include "spices/EraSpice.h"
#include "spices/GenreSpice.h"
#include "spices/GeoSpice.h"
#include "spices/PopularitySpice.h"
#include "spices/SocialSpice.h"
#include "spices/SpiceCatalogue.h"

void addAttributeJars(SpiceCatalogue& catalogue) {
    for (SpiceJar* (*getter)() :
         {getAngleSpice, getEraSpice, getGeoSpice, getGenreSpice, getPopularitySpice, getSocialSpice})
        addSpiceJar(catalogue, getter);
}
