#pragma once
// The stand-in analyser's values, all derived from the decoded samples: a
// fingerprint of seven bands over forty stretches with four pitch bytes, 35
// analysis values and the two validation values.
#include <cstdint>
#include <vector>

namespace orxcore {

struct FingerprintValues {
    int16_t bands[7][40] = {};
    uint8_t pitches[4] = {};
};

FingerprintValues fingerprintOf(const std::vector<float>& samples);
void analysisOf(const std::vector<float>& samples, int16_t values[35]);
// Whole seconds of audio, and the file's own sample rate.
void validationOf(const std::vector<float>& samples, int sourceRate, int64_t& first, int64_t& second);

}  // namespace orxcore
