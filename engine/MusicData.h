#pragma once
// The base of every item that carries the 35 analysis values.
#include <cmath>
#include <cstdint>

#include "engine/Profile.h"

namespace Veltracore {

constexpr int kAnalysisValues = 35;

// A value from outside (the look-up server, a library file) as an analysis
// value: truncated toward zero and held within the 16-bit range; not a
// number gives 0.
inline int16_t truncatedAnalysisValue(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 32767.0) return 32767;
    if (t <= -32768.0) return -32768;
    return static_cast<int16_t>(t);
}

class MusicData : public ProfileProvider {
public:
    int16_t values[kAnalysisValues] = {};

    ~MusicData() override;
    virtual bool hasData() const = 0;
    virtual int getMusicDataType() const = 0;  // 2 for a song, 1 for a value carrier
};

// A value carrier whose analysis values a caller fills in directly.
class VirtualData : public MusicData {
public:
    int32_t coreGenres;

    explicit VirtualData(int coreGenres);
    ~VirtualData() override;

    const Profile* getProfile() const override { return nullptr; }
    void* getProfileAssociation() const override { return const_cast<VirtualData*>(this); }
    int getProfileType() const override { return 100; }
    int getProfileCoreGenres() const override { return coreGenres; }
    bool hasData() const override { return true; }
    int getMusicDataType() const override { return 1; }
};

}  // namespace Veltracore
