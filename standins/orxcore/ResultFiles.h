#pragma once
// The analyser's result files: big-endian bytes for each command.
#include <string>

#include "standins/orxcore/Features.h"

namespace orxcore {

// "analyze": the byte 1, then 35 signed 16-bit values.
std::string analysisFile(const int16_t values[35]);
// "fp": a fingerprint record (version byte 1, 7 x 40 signed 16-bit band
// values, 4 pitch bytes).
std::string fingerprintFile(const FingerprintValues& fp);
// "validate" and "quickvalidate": the byte 1, then two 64-bit values.
std::string validationFile(int64_t first, int64_t second);

}  // namespace orxcore
