#pragma once
// Rankings that wrap a nested ranking and bend its distances by per-item
// multipliers: "related" divides the distance of songs whose main artist is
// related to a seed's main artist by a weight (1.2 by default), and
// "associations" is where per-artist, per-album and per-song multipliers
// apply (it has no source of entries yet, so its distance passes through).
#include <map>

#include "mixing/Distances.h"
#include "mixing/Spice.h"
#include "spices/SpiceReading.h"

namespace Veltracore {
class Album;
class Artist;
}  // namespace Veltracore

// The core distance divided by the multiplier of the candidate's key (the
// default multiplier when the map lacks it); a multiplier of 0 leaves it.
template <typename Key>
class DistanceTweaks : public Veltracore::ModifierDistance {
public:
    DistanceTweaks(Veltracore::SongDistance* core, std::map<Key*, double>& multipliers, double defaultMultiplier)
        : ModifierDistance(core), multipliers(multipliers), defaultMultiplier(defaultMultiplier) {}
    DistanceTweaks(Veltracore::ProfileProviderDistance* core, std::map<Key*, double>& multipliers,
                   double defaultMultiplier)
        : ModifierDistance(core), multipliers(multipliers), defaultMultiplier(defaultMultiplier) {}

    double operator()(const Veltracore::Song* song) const override;
    // The profile core's distance, unchanged.
    double operator()(const Veltracore::ProfileProvider* item) const override;

    std::map<Key*, double> multipliers;
    double defaultMultiplier;

protected:
    virtual Key* keyOf(const Veltracore::Song* song) const = 0;
};

class ArtistDistanceTweaks : public DistanceTweaks<Veltracore::Artist> {
public:
    using DistanceTweaks::DistanceTweaks;
    std::string debug() const override { return "ArtistDistanceTweaks"; }

protected:
    Veltracore::Artist* keyOf(const Veltracore::Song* song) const override;
};

class AlbumDistanceTweaks : public DistanceTweaks<Veltracore::Album> {
public:
    using DistanceTweaks::DistanceTweaks;
    std::string debug() const override { return "AlbumDistanceTweaks"; }

protected:
    Veltracore::Album* keyOf(const Veltracore::Song* song) const override;
};

class SongDistanceTweaks : public DistanceTweaks<Veltracore::Song> {
public:
    using DistanceTweaks::DistanceTweaks;
    std::string debug() const override { return "SongDistanceTweaks"; }

protected:
    Veltracore::Song* keyOf(const Veltracore::Song* song) const override;
};

class RelatedArtistDistance : public DistanceSpice {
public:
    // Reads "hops", "weight" and the first ranking among the children;
    // false without one.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    bool canAggregate() override { return true; }
    // Seeds that are no songs, or songs without artist, add no related
    // artists; a nested ranking without distance gives none.
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    using DistanceSpice::createDistance;

    NestedRanking nested;
    int hops = 1;
    double weight = 1.2;
};

class AssociationSpice : public DistanceSpice {
public:
    // Exactly one ranking among the children; false without one.
    bool initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) override;
    bool canAggregate() override { return true; }
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             std::vector<Veltracore::MusicData*>& seeds,
                                             Veltracore::BySongs* definition) override;
    Veltracore::SongDistance* createDistance(Veltracore::MixEngine& mix, Veltracore::Engine* engine,
                                             Veltracore::MusicData* seed, Veltracore::BySongs* definition) override;
    using DistanceSpice::createDistance;

    NestedRanking nested;
};
