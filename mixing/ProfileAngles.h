#pragma once
// How far apart two analysed items point: the angle in radians between
// their analysis vectors, pi / 2 when either has no data. The profile angle
// lives with the distances that use it.
namespace Veltracore {

class MusicData;

double getMusicAngle(const MusicData* a, const MusicData* b);

}  // namespace Veltracore
