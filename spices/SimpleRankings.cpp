/*
 * Creates distances that need no nested ranking: by fingerprint, by a fixed value, or by lyrics
 * and lyric style. The fingerprint and fixed spices allocate a new distance on each call, while
 * the lyric spices pass the engine and seeds to library functions and return what these give.
 */
#include "spices/SimpleRankings.h"

#include <cstdlib>

#include "engine/Song.h"
#include "foundation/TinyDOM.h"
#include "mixing/Distances.h"
#include "mixing/LyricDistance.h"

using namespace Veltracore;

bool FingerprintDistance::initialize(RecipeBook&, Recipe*, TinyNode*) { return true; }

SongDistance* FingerprintDistance::createDistance(MixEngine&, Engine*, std::vector<MusicData*>& seeds, BySongs*) {
    auto* distance = new FPDistance();
    // Seeds that are null or no songs are skipped, so a list without songs still gives a distance,
    // one to which no seed was added.
    for (MusicData* seed : seeds)
        if (seed != nullptr && seed->getMusicDataType() == 2) distance->addSeed(static_cast<Song*>(seed));
    return distance;
}

SongDistance* FingerprintDistance::createDistance(MixEngine& mix, Engine* engine, MusicData* seed,
                                                  BySongs* definition) {
    std::vector<MusicData*> seeds{seed};
    return createDistance(mix, engine, seeds, definition);
}

bool FixedSpice::initialize(RecipeBook&, Recipe*, TinyNode* element) {
    std::string text = element->get("distance");
    // A missing or empty attribute keeps the current distance, while text without a leading number
    // sets it to 0.
    if (!text.empty()) distance = std::atof(text.c_str());
    return true;
}

SongDistance* FixedSpice::createDistance(MixEngine&, Engine*, MusicData*, BySongs*) {
    return new FixedDistance(distance);
}

SongDistance* FixedSpice::createDistance(MixEngine&, Engine*, std::vector<MusicData*>&, BySongs*) {
    return new FixedDistance(distance);
}

// FixedDistance serves as both a song and a profile distance, so one stored value covers both
// kinds of mix.
ProfileProviderDistance* FixedSpice::createDistance(ProfileMixEngine&, Engine*, ProfileProvider*) {
    return new FixedDistance(distance);
}

ProfileProviderDistance* FixedSpice::createDistance(ProfileMixEngine&, Engine*, std::vector<ProfileProvider*>&) {
    return new FixedDistance(distance);
}

SongDistance* LyricSpice::createDistance(MixEngine&, Engine* engine, std::vector<MusicData*>& seeds, BySongs*) {
    return createLyricDistance(engine, seeds);
}

SongDistance* LyricSpice::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    std::vector<MusicData*> seeds{seed};
    return createDistance(mix, engine, seeds, definition);
}

SongDistance* LyricStyleSpice::createDistance(MixEngine&, Engine* engine, std::vector<MusicData*>& seeds, BySongs*) {
    return createLyricStyleDistance(engine, seeds);
}

// The seed goes straight to an overload for one item here, not through a one-element list.
SongDistance* LyricStyleSpice::createDistance(MixEngine&, Engine* engine, MusicData* seed, BySongs*) {
    return createLyricStyleDistance(engine, seed);
}
