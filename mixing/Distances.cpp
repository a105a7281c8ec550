/*
 * Scores a candidate against seeds, fingerprints or profiles, where a smaller distance means
 * nearer and special values mark a candidate that cannot be scored. DistanceWithProfile does the
 * weighted work; MultiSongDistanceWithProfile sets its mutable seed and profile anew before using
 * it, so one such object serves one scoring call at a time. The multi-seed song distances find the
 * nearest seed first, then let negatives and exclusions veto the song. The createDistance
 * functions choose the class, and their caller owns the result.
 */
#include "mixing/Distances.h"

#include <algorithm>
#include <cstdio>

#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "foundation/angles.h"
#include "foundation/log.h"

namespace Veltracore {

namespace {

// Dimensions that the acoustic part of a distance compares.
constexpr int kAcousticDimensions = 33;

// Matches by address, so another Song object for the same track is not excluded.
bool isExcluded(const std::vector<const Song*>& exclusions, const Song* song) {
    return std::find(exclusions.begin(), exclusions.end(), song) != exclusions.end();
}

}  // namespace

double getProfileAngle(const Profile* a, const Profile* b) {
    if (a == nullptr || b == nullptr) return kUnknownAngle;
    return calculateAngleBetweenProfiles(a->values, b->values, kStyleDimensions);
}

double BasicSongDistance::operator()(const Song* song) const { return distanceSquared(seed, song); }

DistanceWithProfile::DistanceWithProfile(const Profile* profile, int weight, bool angle, const MusicData* seed)
    : weight(weight), angle(angle), seed(seed), profile(profile) {
    // The product is an int but the division runs in double: weight 7 gives 326, hence a scale of
    // 106276.
    double factor = static_cast<double>(652 * weight) / 14.0;
    scale = factor * factor;
}

double DistanceWithProfile::operator()(const Song* song) const {
    double sum = 0.0;
    for (int i = 0; i < kAcousticDimensions; ++i) {
        // The profile value weights the difference before squaring: a difference of 2 under a
        // weight of 3 adds 36.
        double d = (seed->values[i] - song->values[i]) * profile->values[i];
        sum += d * d;
        // Squares only add, so a song past the cut-off cannot come back below it. The value
        // returned is then a partial sum, without the profile term.
        if (sum > kDistanceCutOff) return sum;
    }
    const Profile* songProfile = song->getProfile();
    // A song without a profile still gets a term: 196, or pi / 2 * 13.5 (about 21.2) in angle
    // mode. At weight 7 the 196 adds 196 * 106276 = 20830096.
    double term;
    if (angle)
        term = getProfileAngle(profile, songProfile) * 13.5;
    else
        term = songProfile == nullptr ? 196.0 : profile->distanceSq(*songProfile);
    return term * scale + sum;
}

MultiSongDistanceWithProfile::MultiSongDistanceWithProfile(int weight, bool angle, const Profile* profile)
    : DistanceWithProfile(profile, weight, angle, nullptr), fixedProfile(profile != nullptr) {}

double MultiSongDistanceWithProfile::distanceTo(const MusicData* item, const Song* song) const {
    seed = item;
    if (!fixedProfile) {
        profile = item->getProfile();
        // A later seed or a negative without a profile borrows the first seed's.
        if (profile == nullptr && !seeds.empty() && item != seeds.front()) profile = seeds.front()->getProfile();
    }
    // Without any profile the term cannot be formed: the plain distance.
    if (profile == nullptr) return distanceSquared(item, song);
    return DistanceWithProfile::operator()(song);
}

double MultiSongDistanceWithProfile::operator()(const Song* song) const {
    // Also guards seeds.front(), which is undefined on an empty vector.
    if (seeds.empty()) return kRejectedDistance;
    double result = distanceTo(seeds.front(), song);
    for (size_t i = 1; i < seeds.size(); ++i) result = std::min(result, distanceTo(seeds[i], song));
    // Only a song strictly nearer to a negative than to its nearest seed is refused: 90 against
    // 100 rejects, a tie passes.
    for (const Song* negative : negatives)
        if (result > distanceTo(negative, song)) return kRejectedDistance;
    if (isExcluded(exclusions, song)) return kRejectedDistance;
    return result;
}

double MultiSongDistance::operator()(const Song* song) const {
    if (seeds.empty()) return kRejectedDistance;
    double result = distanceSquared(song, seeds.front());
    for (size_t i = 1; i < seeds.size(); ++i) result = std::min(result, distanceSquared(song, seeds[i]));
    for (const Song* negative : negatives)
        if (result > distanceSquared(song, negative)) return kRejectedDistance;
    if (isExcluded(exclusions, song)) return kRejectedDistance;
    return result;
}

double BasicProfileDistance::operator()(const ProfileProvider* item) const {
    const Profile* other = item != nullptr ? item->getProfile() : nullptr;
    // The large value keeps an item without a profile behind near ones, unlike the -1 of
    // MultiProfileDistance.
    if (other == nullptr || profile == nullptr) {
        log(0, L"Missing profile in BasicProfileDistance.");
        return 1e12;
    }
    return profile->distanceSq(*other);
}

SongDistance* createDistance(MusicData* seed, int weight, bool angle, Profile* profile) {
    // The distance made here keeps the seed and profile pointers, so both must outlive it.
    const Profile* used = profile != nullptr ? profile : seed->getProfile();
    if (weight > 0 && used != nullptr) return new DistanceWithProfile(used, weight, angle, seed);
    return new BasicSongDistance(seed);
}

ProfileProviderDistance* createDistance(ProfileProvider* item) { return new BasicProfileDistance(item->getProfile()); }

double FPDistance::operator()(const Song* song) const {
    if (song->fingerprint == nullptr || prints.empty()) return 1000.0;
    double best = song->fingerprint->distance(prints.front());
    for (size_t i = 1; i < prints.size(); ++i) best = std::min(best, song->fingerprint->distance(prints[i]));
    return best;
}

bool FPDistance::addSeed(const Song* song) {
    if (song == nullptr || song->fingerprint == nullptr) return false;
    // Stores the song's own print, not a copy, so the print must outlive its use here.
    prints.push_back(song->fingerprint);
    return true;
}

double MultiProfileDistance::operator()(const ProfileProvider* item) const {
    const Profile* own = item->getProfile();
    if (own == nullptr || targets.empty()) return -1.0;
    double result = targets.front()->distanceSq(*own);
    for (size_t i = 1; i < targets.size(); ++i) result = std::min(result, targets[i]->distanceSq(*own));
    // As with negatives, a tie passes: target 4 and avoid 3 give -1, avoid 4 leaves 4.
    for (const Profile* a : avoid)
        if (a->distanceSq(*own) < result) return -1.0;
    return result;
}

ModifierDistance::~ModifierDistance() {
    delete core;
    delete profileCore;
}

void ModifierDistance::setCore(SongDistance* next) {
    // The old core is freed first, so next must be a different object. The profile core stays as
    // it is.
    delete core;
    core = next;
}

void ModifierDistance::setCore(ProfileProviderDistance* next) {
    delete profileCore;
    profileCore = next;
}

void dumpProfile(const Profile& profile) {
    std::printf("Profile (%d samples)\n", profile.count);
    for (int i = 0; i < kStyleDimensions; ++i) std::printf("[%d] %d\n", i, static_cast<int>(profile.values[i]));
}

}  // namespace Veltracore
