#pragma once
// Distances by the angle between style vectors, and the "angle" element,
// which takes a recipe's ranking slot but hands out no distance itself.
#include <string>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"

namespace Veltracore {
class MusicData;
class ProfileProvider;
}  // namespace Veltracore

// The angle between the reference's analysis values and the song's.
class SongAngleDistance : public Veltracore::SongDistance {
public:
    explicit SongAngleDistance(const Veltracore::MusicData* reference) : reference(reference) {}
    double operator()(const Veltracore::Song* song) const override;
    std::string debug() const override { return "SongAngleDistance"; }
    const Veltracore::MusicData* reference;
};

// The angle between the reference's style profile and the candidate's.
class ProfileAngleDistance : public Veltracore::ProfileProviderDistance {
public:
    explicit ProfileAngleDistance(Veltracore::ProfileProvider* reference) : reference(reference) {}
    double operator()(const Veltracore::ProfileProvider* item) const override;
    std::string debug() const { return "ProfileAngleDistance"; }
    Veltracore::ProfileProvider* reference;
};

// The smallest angle to a seed, or pi / 2 when an item to avoid lies
// strictly closer than that.
class MultiProfileAngleDistance : public Veltracore::ProfileProviderDistance {
public:
    MultiProfileAngleDistance(std::vector<Veltracore::ProfileProvider*> seeds,
                              std::vector<Veltracore::ProfileProvider*> avoid)
        : seeds(std::move(seeds)), avoid(std::move(avoid)) {}
    double operator()(const Veltracore::ProfileProvider* item) const override;
    std::string debug() const { return "MultiProfileAngleDistance"; }
    std::vector<Veltracore::ProfileProvider*> seeds;
    std::vector<Veltracore::ProfileProvider*> avoid;
};

// New distances owned by the caller.
Veltracore::ProfileProviderDistance* createAngleDistance(Veltracore::ProfileProvider* reference);
Veltracore::ProfileProviderDistance* createMultiAngleDistance(std::vector<Veltracore::ProfileProvider*>& seeds,
                                                              std::vector<Veltracore::ProfileProvider*>& avoid);

class AngleSpice : public DistanceSpice {
public:
    SpiceJar* getSpiceJar() const override;
};

class AngleJar : public SpiceJar {
public:
    std::string getName() const override { return "angle"; }
    Spice* createSpice() const override { return new AngleSpice(); }
    TinyContext* setupContext(TinyContext* context) const override { return context; }
};

SpiceJar* getAngleSpice();
