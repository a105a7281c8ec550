/*
 * Turns style angles into distances, where a smaller angle means a closer candidate, and hands out
 * the jar of the angle element. The element and the free getter return the same static jar.
 */
#include "spices/AngleSpice.h"

#include <algorithm>

#include "engine/MusicData.h"
#include "engine/Song.h"
#include "foundation/angles.h"
#include "mixing/Distances.h"
#include "mixing/ProfileAngles.h"

using namespace Veltracore;

namespace {

// Lives as long as the program, so callers must not delete the pointer they get.
AngleJar angleJar;

}  // namespace

double SongAngleDistance::operator()(const Song* song) const { return getMusicAngle(reference, song); }

double ProfileAngleDistance::operator()(const ProfileProvider* item) const {
    return getProfileAngle(reference->getProfile(), item->getProfile());
}

double MultiProfileAngleDistance::operator()(const ProfileProvider* item) const {
    // Also the result when there are no seeds, and the upper limit of any score.
    double result = kUnknownAngle;
    for (const ProfileProvider* seed : seeds)
        result = std::min(result, getProfileAngle(seed->getProfile(), item->getProfile()));
    // With seeds at 0.4 and 0.7 the result is 0.4; an avoided item at 0.3 turns it into
    // kUnknownAngle, one at 0.4 does not.
    for (const ProfileProvider* other : avoid)
        if (result > getProfileAngle(other->getProfile(), item->getProfile())) return kUnknownAngle;
    return result;
}

ProfileProviderDistance* createAngleDistance(ProfileProvider* reference) { return new ProfileAngleDistance(reference); }

ProfileProviderDistance* createMultiAngleDistance(std::vector<ProfileProvider*>& seeds,
                                                  std::vector<ProfileProvider*>& avoid) {
    // The distance copies both lists but not the providers, which must outlive it.
    return new MultiProfileAngleDistance(seeds, avoid);
}

SpiceJar* AngleSpice::getSpiceJar() const { return &angleJar; }

SpiceJar* getAngleSpice() { return &angleJar; }
