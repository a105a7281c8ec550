#pragma once
// Distances that bend a ranking towards artists resembling the seed
// artists: the wrapped distance of a candidate is multiplied by a factor
// looked up for its artist. The factor table is filled once per mix by
// comparing every artist of the library with the seed artists (or with one
// fixed profile); scoring is then one table look-up.
#include <string>
#include <unordered_map>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"

namespace Veltracore {
class Artist;
class Engine;
class MixEngine;
class MusicData;
class ProfileMixEngine;
class ProfileProvider;
}  // namespace Veltracore

// What a candidate without the needed artist scores: far beyond the mix
// engine's cut-off, so it drops out of the mix.
constexpr double kNoArtistDistance = 1e12;

class ArtistComparisonDistance : public Veltracore::SongDistance, public Veltracore::ProfileProviderDistance {
public:
    // Takes ownership of the wrapped distance (null allowed).
    explicit ArtistComparisonDistance(Veltracore::SongDistance* wrapped) : songDistance(wrapped) {}
    explicit ArtistComparisonDistance(Veltracore::ProfileProviderDistance* wrapped) : profileDistance(wrapped) {}
    ~ArtistComparisonDistance() override;

    // Collects the seed artists and fills the factor table; true when at
    // least one seed artist was found.
    bool setup(Veltracore::MixEngine& mix, Veltracore::Engine* engine, std::vector<Veltracore::MusicData*>& seeds);
    bool setup(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
               std::vector<Veltracore::ProfileProvider*>& seeds);

    double operator()(const Veltracore::Song* song) const override;
    double operator()(const Veltracore::ProfileProvider* item) const override;

    // True with the factor for `other` when it counts as like `seed`.
    virtual bool getMultiplier(const Veltracore::Artist* seed, const Veltracore::Artist* other, double& factor) = 0;

    // Gives the wrapped distances up without deleting them.
    void releaseWrapped() {
        songDistance = nullptr;
        profileDistance = nullptr;
    }

    std::vector<const Veltracore::Artist*> seedArtists;
    Veltracore::SongDistance* songDistance = nullptr;                // owned
    Veltracore::ProfileProviderDistance* profileDistance = nullptr;  // owned
    std::unordered_map<const Veltracore::Artist*, double> factors;

protected:
    // Compares every library artist with the seed artists.
    void fillFactors(Veltracore::Engine* engine);
};

// Compares artists by the angle between the sparse profiles of one custom
// field: a match lies strictly within the threshold angle.
class ProfileComparisonDistance : public ArtistComparisonDistance {
public:
    ProfileComparisonDistance(Veltracore::SongDistance* wrapped, double multiplier, double threshold, int field)
        : ArtistComparisonDistance(wrapped), multiplier(multiplier), threshold(threshold), field(field) {}
    ProfileComparisonDistance(Veltracore::ProfileProviderDistance* wrapped, double multiplier, double threshold,
                              int field)
        : ArtistComparisonDistance(wrapped), multiplier(multiplier), threshold(threshold), field(field) {}

    bool getMultiplier(const Veltracore::Artist* seed, const Veltracore::Artist* other, double& factor) override;
    // Fills the table against one fixed profile instead of seed artists.
    bool setupOverride(Veltracore::Engine* engine, const short* profile);

    double multiplier;
    double threshold;
    int field;
};

// By the artists' genre profiles.
class ArtistGenreDistance : public ProfileComparisonDistance {
public:
    ArtistGenreDistance(Veltracore::SongDistance* wrapped, double multiplier, double threshold);
    ArtistGenreDistance(Veltracore::ProfileProviderDistance* wrapped, double multiplier, double threshold);
    std::string debug() const override { return "ArtistGenreDistance"; }
};

// By the artists' geographic profiles.
class GeoDistance : public ProfileComparisonDistance {
public:
    GeoDistance(Veltracore::SongDistance* wrapped, double multiplier, double threshold);
    GeoDistance(Veltracore::ProfileProviderDistance* wrapped, double multiplier, double threshold);
    std::string debug() const override { return "GeoDistance"; }
};

// The sparse profile an artist holds in a custom field, or null.
const short* artistProfile(const Veltracore::Artist* artist, int field);
