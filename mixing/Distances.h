#pragma once
// The plain distances that rankings hand out: to one seed (acoustic, or
// acoustic with a style-profile term), to several seeds with negatives and
// exclusions, and from a profile to profile providers. Seeds, songs and
// profiles are not owned.
#include <string>
#include <vector>

#include "mixing/ProfileProviderDistance.h"
#include "mixing/SongDistance.h"

namespace Veltracore {

class Engine;
class Fingerprint;
class MusicData;
class Profile;

// The mix engine drops every candidate at or above the cut-off; a song that
// must not be chosen scores the rejection value, above it.
constexpr double kDistanceCutOff = 1.6e10;
constexpr double kRejectedDistance = 16000000001.0;

// The angle between two style profiles; pi / 2 when either is missing.
double getProfileAngle(const Profile* a, const Profile* b);

class BasicSongDistance : public SongDistance {
public:
    explicit BasicSongDistance(const MusicData* seed) : seed(seed) {}
    double operator()(const Song* song) const override;
    std::string debug() const override { return "BasicSongDistance"; }
    const MusicData* seed;
};

// The acoustic distance weighted per dimension by the profile, plus a
// style-profile term: the profile angle (angle flag) or the squared profile
// distance, scaled by (652 * weight / 14)^2.
class DistanceWithProfile : public SongDistance {
public:
    DistanceWithProfile(const Profile* profile, int weight, bool angle, const MusicData* seed);
    double operator()(const Song* song) const override;
    std::string debug() const override { return "DistanceWithProfile"; }

    double scale;
    int weight;
    bool angle;
    mutable const MusicData* seed;
    mutable const Profile* profile;
};

// The nearest seed by DistanceWithProfile; each seed's own profile serves
// (the first seed's when it has none) unless a fixed profile was given.
class MultiSongDistanceWithProfile : public DistanceWithProfile {
public:
    MultiSongDistanceWithProfile(int weight, bool angle, const Profile* profile);
    double operator()(const Song* song) const override;
    std::string debug() const override { return "MultiSongDistanceWithProfile"; }

    std::vector<const MusicData*> seeds;
    std::vector<const Song*> negatives;
    std::vector<const Song*> exclusions;
    bool fixedProfile;

private:
    double distanceTo(const MusicData* item, const Song* song) const;
};

// The nearest seed by the plain acoustic distance.
class MultiSongDistance : public SongDistance {
public:
    explicit MultiSongDistance(Engine* engine) : engine(engine) {}
    double operator()(const Song* song) const override;
    std::string debug() const override { return "MultiSongDistance"; }

    Engine* engine;
    std::vector<const MusicData*> seeds;
    std::vector<const Song*> negatives;
    std::vector<const Song*> exclusions;
};

class BasicProfileDistance : public ProfileProviderDistance {
public:
    explicit BasicProfileDistance(const Profile* profile) : profile(profile) {}
    double operator()(const ProfileProvider* item) const override;
    const Profile* profile;
};

// The nearest of the listed fingerprints; 1000 for a song without one or
// an empty list.
class FPDistance : public SongDistance {
public:
    FPDistance() = default;
    double operator()(const Song* song) const override;
    std::string debug() const override { return "FPDistance"; }
    // Keeps the song's print when it has one; answers whether it had.
    bool addSeed(const Song* song);

    std::vector<const Fingerprint*> prints;
};

// The nearest target profile; -1 (which sorts first) for an item without
// profile, without targets, or nearer to an avoid profile.
class MultiProfileDistance : public ProfileProviderDistance {
public:
    MultiProfileDistance() = default;
    double operator()(const ProfileProvider* item) const override;

    std::vector<const Profile*> targets;
    std::vector<const Profile*> avoid;
};

// A distance that changes another one; it owns the distance it wraps, of
// exactly one of the two kinds.
class ModifierDistance : public SongDistance, public ProfileProviderDistance {
public:
    explicit ModifierDistance(SongDistance* core) : core(core) {}
    explicit ModifierDistance(ProfileProviderDistance* core) : profileCore(core) {}
    ~ModifierDistance() override;
    ModifierDistance(const ModifierDistance&) = delete;
    ModifierDistance& operator=(const ModifierDistance&) = delete;

    void setCore(SongDistance* next);
    void setCore(ProfileProviderDistance* next);

    SongDistance* core = nullptr;
    ProfileProviderDistance* profileCore = nullptr;
};

// Prints the sample count and the 35 values of a profile to standard output.
void dumpProfile(const Profile& profile);

// A DistanceWithProfile when the weight is above 0 and a profile is at hand
// (the given one, else the seed's own), otherwise a BasicSongDistance.
SongDistance* createDistance(MusicData* seed, int weight, bool angle, Profile* profile);
ProfileProviderDistance* createDistance(ProfileProvider* item);

}  // namespace Veltracore
