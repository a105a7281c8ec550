#pragma once
// Four small rankings: "fingerprint" (the nearest seed fingerprint), "fixed"
// (one constant distance for every candidate), "lyrics" (the seeds' lyric
// word profile) and "lyricstyle" (the lyric style statistics of a seed song).
#include <string>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"

// The same distance for every song and profile provider.
class FixedDistance : public Veltracore::SongDistance, public Veltracore::ProfileProviderDistance {
public:
    explicit FixedDistance(double distance) : distance(distance) {}
    double operator()(const Veltracore::Song*) const override { return distance; }
    double operator()(const Veltracore::ProfileProvider*) const override { return distance; }
    std::string debug() const override { return "FixedDistance"; }
    double distance;
};

class FingerprintDistance : public DistanceSpice {
public:
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    // Only song seeds add their prints; the mix definition is not consulted.
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    using DistanceSpice::createDistance;
};

class FixedSpice : public DistanceSpice {
public:
    // "distance": atof of the text (0.0 for a text that is no number);
    // 1000.0 when empty.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        Veltracore::ProfileProvider* seed) override;
    Veltracore::ProfileProviderDistance* createDistance(Veltracore::ProfileMixEngine& mix, Veltracore::Engine* engine,
                                                        std::vector<Veltracore::ProfileProvider*>& seeds) override;
    double distance = 1000.0;
};

class LyricSpice : public DistanceSpice {
public:
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    using DistanceSpice::createDistance;
};

// No distance (null) when no seed is a song with lyrics data.
class LyricStyleSpice : public DistanceSpice {
public:
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    using DistanceSpice::createDistance;
};
