#pragma once
// The base of every item that carries the 35 analysis values.
#include <cstdint>

#include "engine/Profile.h"

namespace Veltracore {

constexpr int kAnalysisValues = 35;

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
