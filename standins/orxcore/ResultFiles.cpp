/*
 * Builds each result in memory as a string: the byte 1, then fixed-size fields with no separators
 * or lengths.
 */
#include "standins/orxcore/ResultFiles.h"

namespace orxcore {

namespace {

// Highest byte first: 0x0102 in 2 bytes gives 01, then 02.
void putBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string analysisFile(const int16_t values[35]) {
    std::string out(1, '\1');
    // Going through uint16_t keeps the two's complement bits: -2 is written as FF FE.
    for (int i = 0; i < 35; ++i) putBigEndian(out, static_cast<uint16_t>(values[i]), 2);
    return out;
}

std::string fingerprintFile(const FingerprintValues& fp) {
    std::string out(1, '\1');
    // All 40 values of one band precede the next, giving 1 + 560 + 4 = 565 bytes.
    for (const auto& band : fp.bands)
        for (int16_t v : band) putBigEndian(out, static_cast<uint16_t>(v), 2);
    for (uint8_t p : fp.pitches) out.push_back(static_cast<char>(p));
    return out;
}

std::string validationFile(int64_t first, int64_t second) {
    std::string out(1, '\1');
    putBigEndian(out, static_cast<uint64_t>(first), 8);
    putBigEndian(out, static_cast<uint64_t>(second), 8);
    return out;
}

}  // namespace orxcore
