/*
 * Converts fingerprints between analysis values, streams and a flat byte form, and decides whether
 * two of them belong to the same recording. The values are kept as 16-bit integers, and all forms
 * hold the bands first and then the pitches. Matching combines a test on shared pitches with one
 * on the summed distances of the bands, which reads the process-wide threshold anew on each call.
 * Stream errors are kept in the DataInput, so whoever reads a print has to look there.
 */
#include "engine/Fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/bytes.h"

namespace Veltracore {

// A percentage on the scale of distance(): larger values let more prints match.
double FingerprintThreshold = 50.0;
double DuplicateThreshold = 1.0;

Fingerprint::Fingerprint(const Fingerprint* other) {
    std::memcpy(bands, other->bands, sizeof bands);
    std::memcpy(pitches, other->pitches, sizeof pitches);
}

void Fingerprint::assign(double* values, int* pitchValues) {
    for (int b = 0; b < kBands; ++b) {
        for (int i = 0; i < kBandLength; ++i) {
            // For example 0.5 gives 16383.5, stored as 16383, and -1.0 gives -32767.
            double v = std::trunc(values[b * kBandLength + i] * 32767.0);
            // Values outside -1..1 cannot be represented; keep them in range.
            v = std::clamp(v, -32768.0, 32767.0);
            bands[b][i] = static_cast<int16_t>(v);
        }
    }
    // Only the low byte survives: 300 becomes 44.
    for (int p = 0; p < kPitches; ++p) pitches[p] = static_cast<uint8_t>(pitchValues[p] & 0xFF);
    sortPitches();
}

void Fingerprint::sortPitches() { std::sort(pitches, pitches + kPitches, std::greater<uint8_t>()); }

void Fingerprint::writeExternal(DataOutput& out) const {
    for (int b = 0; b < kBands; ++b)
        for (int i = 0; i < kBandLength; ++i) out.writeShort(bands[b][i]);
    for (uint8_t p : pitches) out.writeUnsignedByte(p);
}

void Fingerprint::writeOn(DataOutput& out) const {
    out.writeUnsignedByte(1);
    writeExternal(out);
}

void Fingerprint::readExternal(DataInput& in) {
    // The reads need a flag to report to, but it is not examined here; readFingerprint checks
    // in.failed afterwards.
    bool failed = false;
    for (int b = 0; b < kBands; ++b)
        for (int i = 0; i < kBandLength; ++i) bands[b][i] = in.readShort(failed);
    for (uint8_t& p : pitches) p = in.readUnsignedByte(failed);
    sortPitches();
}

Fingerprint* Fingerprint::readFrom(DataInput& in) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) in.setFailed("Unsupported version");
    Fingerprint* print = new Fingerprint();
    print->readExternal(in);
    return print;
}

Fingerprint* Fingerprint::readFingerprint(DataInput& in) {
    if (in.failed) return nullptr;
    Fingerprint* print = new Fingerprint();
    print->readExternal(in);
    // A print that was cut short is only partly filled, so it is deleted here and never reaches
    // the caller.
    if (in.failed) {
        delete print;
        return nullptr;
    }
    return print;
}

int Fingerprint::getBytes(unsigned char* out) const {
    if (out == nullptr) return kByteFormSize;
    unsigned char* p = out;
    *p++ = 1;
    for (int b = 0; b < kBands; ++b) {
        for (int i = 0; i < kBandLength; ++i) {
            bytes::putBE16(p, static_cast<uint16_t>(bands[b][i]));
            p += 2;
        }
    }
    for (uint8_t pitch : pitches) *p++ = pitch;
    return kByteFormSize;
}

bool Fingerprint::setBytes(unsigned char* in, int length) {
    // All checks come before the first write, so rejected input leaves the print as it was.
    if (in == nullptr || length != kByteFormSize || in[0] != 1) return false;
    const unsigned char* p = in + 1;
    for (int b = 0; b < kBands; ++b) {
        for (int i = 0; i < kBandLength; ++i) {
            bands[b][i] = static_cast<int16_t>(bytes::be16(p));
            p += 2;
        }
    }
    for (uint8_t& pitch : pitches) pitch = *p++;
    return true;
}

double Fingerprint::bandDistance(const Fingerprint* other, int band) const {
    double sum = 0.0;
    for (int i = 0; i < kBandLength; ++i) {
        // Computed in double because the difference can reach 65535, whose square of about 4.29
        // billion does not fit a 32-bit int.
        const double d = static_cast<double>(bands[band][i]) - other->bands[band][i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

double Fingerprint::distance(const Fingerprint* other) const {
    double sum = 0.0;
    for (int b = 0; b < kBands; ++b) sum += bandDistance(other, b);
    // The mean band distance as a percentage of 32767: if every band is 16383.5 away, the result
    // is 50.
    return sum / 32767.0 / 7.0 * 100.0;
}

bool Fingerprint::printMatches(const Fingerprint* other) const {
    // The same test as distance() <= FingerprintThreshold, multiplied out so that it can stop
    // early. With a threshold of 50 the seven bands share a budget of 114684.5, and the first band
    // to overdraw it ends the comparison.
    double budget = 7.0 * FingerprintThreshold * 327.67;
    for (int b = 0; b < kBands; ++b) {
        budget -= bandDistance(other, b);
        if (budget < 0) return false;
    }
    return true;
}

// Counts how many of this print's pitches occur anywhere in the other; position does not matter.
// The break lets each pitch count once, but equal pitches of this print count separately, so 60,
// 60, 60, 10 matches any print that contains a 60.
bool Fingerprint::pitchMatches(const Fingerprint* other) const {
    int count = 0;
    for (uint8_t mine : pitches) {
        for (uint8_t theirs : other->pitches) {
            if (mine == theirs) {
                ++count;
                break;
            }
        }
    }
    return count >= 3;
}

// The pitch test needs at most 16 byte comparisons, so it runs first and spares most of the band
// arithmetic when it fails.
bool Fingerprint::matches(const Fingerprint* other) const { return pitchMatches(other) && printMatches(other); }

}  // namespace Veltracore
