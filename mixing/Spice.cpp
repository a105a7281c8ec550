/*
 * Supplies the neutral answers a spice gives where its class overrides nothing: null for no
 * distance, jar or metric, and true for a step with nothing to do. The role classes replace
 * connect, which is how a spice enters a recipe. The counting behind the metrics is here too, as
 * are two helpers for numeric text, of which isConstant must accept a text before wholeNumber
 * reads it.
 */
#include "mixing/Spice.h"

#include <algorithm>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/RecipeFilter.h"

using namespace Veltracore;

Spice::~Spice() = default;

bool Spice::initialize(RecipeBook&, Recipe*, TinyNode*) { return true; }
bool Spice::connect(RecipeBook&, Recipe*) { return false; }
DistanceSpice* Spice::getDistance() { return nullptr; }
SpiceJar* Spice::getSpiceJar() const { return nullptr; }
std::string Spice::describe() const { return std::string(); }
bool Spice::isLock() const { return false; }
void Spice::appendData(const MusicData*, OrxDataTag*) const {}
SpiceMetric* Spice::createSpiceMetric(ProfileMixEngine&, Engine*, std::vector<ProfileProvider*>&) const {
    return nullptr;
}
SpiceMetric* Spice::createSpiceMetric(MixEngine&, Engine*, std::vector<MusicData*>&) const { return nullptr; }
void Spice::appendStats(StringConcatenator&, const Artist*) const {}
void Spice::appendStats(StringConcatenator&, const Album*) const {}
void Spice::appendStats(StringConcatenator&, const Song*) const {}
void Spice::updateContext(DJContext*, std::vector<MusicData*>&) const {}
void Spice::updateContext(DJContext*, std::vector<ProfileProvider*>&) const {}

// A class that takes several roles inherits competing overrides of this method through the virtual
// base, so it must define its own connect, which can call the ones it needs.
bool SetupSpice::connect(RecipeBook&, Recipe* recipe) {
    recipe->setupSpices.push_back(this);
    return true;
}

DistanceSpice* DistanceSpice::getDistance() { return this; }

bool DistanceSpice::connect(RecipeBook& book, Recipe* recipe) {
    // The check comes before the assignment, so the first ranking stays in force and the later one
    // is refused.
    if (recipe->coreDistance != nullptr) {
        book.addError(recipe, L"Multiple rankings not allowed.");
        return false;
    }
    recipe->setCoreDistance(this);
    return true;
}

SongDistance* DistanceSpice::createDistance(MixEngine&, Engine*, MusicData*, BySongs*) { return nullptr; }
SongDistance* DistanceSpice::createDistance(MixEngine&, Engine*, std::vector<MusicData*>&, BySongs*) { return nullptr; }
ProfileProviderDistance* DistanceSpice::createDistance(ProfileMixEngine&, Engine*, ProfileProvider*) { return nullptr; }
ProfileProviderDistance* DistanceSpice::createDistance(ProfileMixEngine&, Engine*, std::vector<ProfileProvider*>&) {
    return nullptr;
}
bool DistanceSpice::canAggregate() { return false; }

bool CollectorSpice::connect(RecipeBook&, Recipe* recipe) {
    recipe->collectorSpices.push_back(this);
    return true;
}

bool CollectorSpice::applySpices(MixEngine&, Engine*, SongCollector&, MixType, MixLevel, std::vector<MusicData*>&) {
    return true;
}
bool CollectorSpice::applySpices(ProfileMixEngine&, Engine*, ProfileCollector&, MixType, MixLevel,
                                 std::vector<ProfileProvider*>&) {
    return true;
}

DistanceModifier::~DistanceModifier() = default;

// Handing inner back keeps the ranking as it was and creates no wrapper to own.
ProfileProviderDistance* DistanceModifier::modifyDistance(ProfileMixEngine&, Engine*, ProfileProvider*,
                                                          ProfileProviderDistance* inner) const {
    return inner;
}
ProfileProviderDistance* DistanceModifier::modifyDistance(ProfileMixEngine&, Engine*, std::vector<ProfileProvider*>&,
                                                          ProfileProviderDistance* inner) const {
    return inner;
}

// Pure virtual in the class, yet the body is needed, because the destructors of derived classes
// call it.
SpiceMetric::~SpiceMetric() = default;

// Asks the subclass about each song, so a call costs a full pass over the library.
int SpiceMetric::getRelevantSongCount(Engine* engine) const {
    int count = 0;
    for (const Song* song : engine->songs)
        if (isRelevant(song)) ++count;
    return count;
}

int SpiceMetric::getRelevantAlbumCount(Engine* engine) const {
    int count = 0;
    for (const Album* album : engine->albums)
        if (isRelevant(album)) ++count;
    return count;
}

int SpiceMetric::getRelevantArtistCount(Engine* engine) const {
    int count = 0;
    for (const Artist* artist : engine->artists)
        if (isRelevant(artist)) ++count;
    return count;
}

SpiceJar::~SpiceJar() = default;

RecipeFilter::~RecipeFilter() = default;

// Requiring a digit turns away an empty text and a lone \".\"; signs and spaces fail in both
// modes. \"12.5\" passes unless integersOnly is set.
bool isConstant(std::string text, bool integersOnly) {
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' || integersOnly)
            return false;
    }
    return digit;
}

// Capping after each digit, not at the end, prevents the overflow: with cap 100, \"2507\" goes 2,
// 25, 100, 100. The cap must be at most 214748363, so that cap * 10 + 9 fits a 32-bit int. An
// empty text gives 0.
int wholeNumber(const std::string& text, int cap) {
    int value = 0;
    for (char c : text) value = std::min(value * 10 + (c - '0'), cap);
    return value;
}
