// Records of mix starting points; written only.
#include "engine/Seeds.h"

#include "engine/Profile.h"
#include "foundation/DataInput.h"

namespace Veltracore {

Seed::~Seed() = default;

void ProfileSeed::writeExternal(DataOutput& out) const {
    // Only the low 8 bits survive, so a type of 257 is stored as 1.
    out.writeUnsignedByte(static_cast<unsigned char>(type & 0xff));
    // The profile must not be null here: no presence byte is written for it.
    profile->writeOn(out);
}

void SongSeed::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(6);
    for (int i = 0; i < 35; ++i) out.writeShort(values[i]);
    // Tells a reader whether a profile record follows the 35 shorts.
    out.writeBoolean(profile != nullptr);
    if (profile != nullptr) profile->writeOn(out);
}

void ArtistSeed::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(1);
    out.writeUTF(name.c_str());
}

void AlbumSeed::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(3);
    out.writeUTF(first.c_str());
    out.writeUTF(second.c_str());
}

void SongNameSeed::writeExternal(DataOutput& out) const {
    // A leading 5 separates this from the album record, which also begins with two texts.
    out.writeUnsignedByte(5);
    out.writeUTF(first.c_str());
    out.writeUTF(second.c_str());
    out.writeInt(number);
}

}  // namespace Veltracore
