/*
 * Keeps the base destructor out of line, with nothing to release.
 */
#include "mixing/SongDistance.h"

namespace Veltracore {

SongDistance::~SongDistance() = default;

}  // namespace Veltracore
