#pragma once
// A distance modifier that treats a single seed as a one-seed list: the
// single-seed forms hand over to the list forms, which each spice supplies.
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"

class SeedListModifier : public DistanceModifier {
public:
    using DistanceModifier::modifyDistance;

    Veltracore::SongDistance* modifyDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed,
                                             Veltracore::SongDistance* inner) const override;
    Veltracore::ProfileProviderDistance* modifyDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed,
                                                        Veltracore::ProfileProviderDistance* inner) const override;
};
