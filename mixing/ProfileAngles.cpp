/*
 * Guards the angle calculation, so that null or unanalysed items give kUnknownAngle and their
 * values are not read.
 */
#include "mixing/ProfileAngles.h"

#include "engine/MusicData.h"
#include "foundation/angles.h"

namespace Veltracore {

double getMusicAngle(const MusicData* a, const MusicData* b) {
    if (a == nullptr || b == nullptr || !a->hasData() || !b->hasData()) return kUnknownAngle;
    return calculateAngleBetweenProfiles(a->values, b->values, kAnalysisValues);
}

}  // namespace Veltracore
