/*
 * Wraps a single seed in a local one-element vector and calls the virtual list overload. The
 * vector dies on return, so a distance made there must not keep a reference to it.
 */
#include "spices/SeedListModifier.h"

using namespace Veltracore;

SongDistance* SeedListModifier::modifyDistance(MixEngine& mix, Engine* engine, MusicData* seed,
                                               SongDistance* inner) const {
    std::vector<MusicData*> seeds{seed};
    return modifyDistance(mix, engine, seeds, inner);
}

ProfileProviderDistance* SeedListModifier::modifyDistance(ProfileMixEngine& mix, Engine* engine, ProfileProvider* seed,
                                                          ProfileProviderDistance* inner) const {
    std::vector<ProfileProvider*> seeds{seed};
    return modifyDistance(mix, engine, seeds, inner);
}
