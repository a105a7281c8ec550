#pragma once
// Style profiles: one point in the 35-dimensional space of analysis values.
#include <cstdint>

#include "foundation/DataInput.h"

namespace Veltracore {

constexpr int kStyleDimensions = 35;

// One double per style dimension; an array of 35 is what aggregation produces.
using RawStyleScore = double;

class Profile {
public:
    int32_t count = 0;
    double values[kStyleDimensions] = {};

    Profile() = default;
    Profile(const RawStyleScore* scores, int count);

    // Sum over the 35 values of the squared difference.
    double distanceSq(const Profile& other) const;

    void writeOn(DataOutput& out) const;  // version byte 1, then the body
    void writeExternal(DataOutput& out) const;
    void readExternal(DataInput& in);
    // Throws "unsupported version: Profile" for a version byte other than 1.
    static Profile* readFrom(DataInput& in);
};

// Everything that can offer a profile: songs, albums, artists, playlists and
// value carriers.
class ProfileProvider {
public:
    ProfileProvider() = default;
    virtual ~ProfileProvider();
    virtual const Profile* getProfile() const = 0;
    virtual void* getProfileAssociation() const = 0;
    virtual int getProfileType() const = 0;
    virtual int getProfileCoreGenres() const = 0;
};

}  // namespace Veltracore
