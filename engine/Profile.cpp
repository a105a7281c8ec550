/*
 * Stores a point of 35 style values with the count given beside it, measures the squared distance
 * to another point, and saves and restores both in a versioned binary form.
 */
#include "engine/Profile.h"

namespace Veltracore {

Profile::Profile(const RawStyleScore* scores, int n) : count(n) {
    for (int i = 0; i < kStyleDimensions; ++i) values[i] = scores[i];
}

double Profile::distanceSq(const Profile& other) const {
    double sum = 0.0;
    for (int i = 0; i < kStyleDimensions; ++i) {
        const double d = values[i] - other.values[i];
        sum += d * d;
    }
    return sum;
}

void Profile::writeOn(DataOutput& out) const {
    out.writeUnsignedByte(1);
    writeExternal(out);
}

void Profile::writeExternal(DataOutput& out) const {
    out.writeInt(count);
    for (double v : values) out.writeDouble(v);
}

void Profile::readExternal(DataInput& in) {
    bool failed = false;
    count = in.readInt(failed);
    for (double& v : values) v = in.readDouble(failed);
}

// The caller owns the returned profile. The version byte is consumed here because readExternal
// starts at the count.
Profile* Profile::readFrom(DataInput& in) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) throw "unsupported version: Profile";
    Profile* profile = new Profile();
    profile->readExternal(in);
    return profile;
}

ProfileProvider::~ProfileProvider() = default;

}  // namespace Veltracore
