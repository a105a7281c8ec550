#pragma once
// Distances that favour candidates lying strictly beyond a threshold on an
// acoustic attribute (more bass, a faster tempo, more energy, or less of
// each): the wrapped distance of such a candidate is divided by a weight
// (a weight of 0 drops it). Built without a wrapped distance, the same
// objects are the tweak's metric: which songs, albums and artists it concerns.
#include <string>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"
#include "mixing/Spice.h"

namespace Veltracore {
class Profile;
}

// The owned cores and the common scoring of the three classes.
class TweakDistanceBase : public Veltracore::SongDistance,
                          public SpiceMetric,
                          public Veltracore::ProfileProviderDistance {
public:
    TweakDistanceBase(Veltracore::SongDistance* core, double weight, bool more);
    TweakDistanceBase(Veltracore::ProfileProviderDistance* core, double weight, bool more);
    ~TweakDistanceBase() override;
    TweakDistanceBase(const TweakDistanceBase&) = delete;
    TweakDistanceBase& operator=(const TweakDistanceBase&) = delete;

    double operator()(const Veltracore::Song* song) const override;
    double operator()(const Veltracore::ProfileProvider* item) const override;
    bool isRelevant(const Veltracore::Artist* artist) const override;
    bool isRelevant(const Veltracore::Album* album) const override;
    bool isRelevant(const Veltracore::Song* song) const override = 0;
    virtual bool isRelevant(const Veltracore::Profile* profile) const = 0;

    double weight;
    bool more;
    Veltracore::SongDistance* songCore = nullptr;
    Veltracore::ProfileProviderDistance* profileCore = nullptr;

protected:
    // What a provider without style profile scores.
    virtual double withoutProfile(double d) const { return d; }
    // Beyond the threshold in the tweak's direction; equal is never beyond.
    bool beyond(double value, double threshold) const { return more ? value > threshold : value < threshold; }
    double scaled(double d) const;
};

// One analysis value (index 0 to 34).
class AcousticTweakDistance : public TweakDistanceBase {
public:
    AcousticTweakDistance(Veltracore::SongDistance* core, int index, double threshold, double weight, bool more);
    AcousticTweakDistance(Veltracore::ProfileProviderDistance* core, int index, double threshold, double weight,
                          bool more);
    std::string debug() const override { return "AcousticTweakDistance"; }
    bool isRelevant(const Veltracore::Song* song) const override;
    bool isRelevant(const Veltracore::Profile* profile) const override;
    using TweakDistanceBase::isRelevant;

    int index;
    double threshold;

protected:
    double withoutProfile(double) const override { return 1e12; }
};

// Several analysis values, each beyond its own threshold.
class MultiAcousticTweakDistance : public TweakDistanceBase {
public:
    MultiAcousticTweakDistance(Veltracore::SongDistance* core, std::vector<int> indexes, std::vector<double> thresholds,
                               double weight, bool more);
    MultiAcousticTweakDistance(Veltracore::ProfileProviderDistance* core, std::vector<int> indexes,
                               std::vector<double> thresholds, double weight, bool more);
    std::string debug() const override { return "MultiAcousticTweakDistance"; }
    bool isRelevant(const Veltracore::Song* song) const override;
    bool isRelevant(const Veltracore::Profile* profile) const override;
    using TweakDistanceBase::isRelevant;

    std::vector<int> indexes;
    std::vector<double> thresholds;
};

// A derived value; kind 99, the absolute mood energy, is the one made.
class CompositeAcousticTweakDistance : public TweakDistanceBase {
public:
    static constexpr int kMoodEnergy = 99;
    CompositeAcousticTweakDistance(Veltracore::SongDistance* core, int kind, double threshold, double weight,
                                   bool more);
    CompositeAcousticTweakDistance(Veltracore::ProfileProviderDistance* core, int kind, double threshold, double weight,
                                   bool more);
    std::string debug() const override { return "CompositeAcousticTweakDistance"; }
    bool isRelevant(const Veltracore::Song* song) const override;
    bool isRelevant(const Veltracore::Profile* profile) const override;
    using TweakDistanceBase::isRelevant;

    int kind;
    double threshold;
};
