#pragma once
// Acoustic fingerprints: seven bands of forty 16-bit values and four pitch
// bytes, with the distance and match tests used to find one recording twice.
#include <cstdint>

#include "foundation/DataInput.h"

namespace Veltracore {

// Scales the match test (default 50.0).
extern double FingerprintThreshold;
// Scale the duplicate search applies (default 1.0).
extern double DuplicateThreshold;

class Fingerprint {
public:
    static constexpr int kBands = 7;
    static constexpr int kBandLength = 40;
    static constexpr int kPitches = 4;
    static constexpr int kBodySize = kBands * kBandLength * 2 + kPitches;  // 564
    static constexpr int kByteFormSize = kBodySize + 1;                    // 565

    int16_t bands[kBands][kBandLength] = {};
    uint8_t pitches[kPitches] = {};

    Fingerprint() = default;
    explicit Fingerprint(const Fingerprint* other);

    // Each value times 32767 (truncated) becomes a band value; the low byte
    // of each int a pitch; the pitches are then sorted.
    void assign(double* values, int* pitchValues);
    void sortPitches();  // descending, unsigned

    void writeExternal(DataOutput& out) const;  // the 564-byte body
    void writeOn(DataOutput& out) const;        // version byte 1 and the body
    void readExternal(DataInput& in);           // the body; sorts the pitches
    // Reads the version byte (a value other than 1 fails the stream with
    // "Unsupported version" and reading goes on) and a body. Caller owns.
    static Fingerprint* readFrom(DataInput& in);
    // Null when the stream had already failed or fails while reading.
    static Fingerprint* readFingerprint(DataInput& in);

    // The 565-byte form; with a null pointer only the size is returned.
    int getBytes(unsigned char* out) const;
    // False (and nothing changed) unless length is 565 and the first byte 1.
    bool setBytes(unsigned char* in, int length);

    double distance(const Fingerprint* other) const;
    bool printMatches(const Fingerprint* other) const;
    bool pitchMatches(const Fingerprint* other) const;
    bool matches(const Fingerprint* other) const;

private:
    double bandDistance(const Fingerprint* other, int band) const;
};

}  // namespace Veltracore
