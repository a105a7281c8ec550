// Records of music sources and of album and song suggestions. A text that
// reads as null leaves its field unchanged; short data fails the stream,
// which the caller checks.
#include "engine/Ideas.h"

#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"

namespace Veltracore {

namespace {

// Takes ownership of the array that readUTF returns, so it is freed whether or not it was used.
void readText(DataInput& in, bool& failed, std::wstring& field) {
    std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
    if (text != nullptr) field = text.get();
}

}  // namespace

// Writes the newest layout, version 3. The order, with thirdText ahead of secondText, must stay
// the same as in readExternal.
void MusicSource::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(3);
    out.writeBoolean(flag);
    out.writeUTF(thirdText.c_str());
    out.writeUTF(secondText.c_str());
    out.writeInt(id);
    out.writeUTF(name.c_str());
}

void MusicSource::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    // Checked before the version, so that an empty stream is reported through in.failed and not as
    // an unsupported version.
    if (in.failed) return;
    // Throws a string literal, so a handler has to catch const char*; short data only sets the
    // stream's failed state.
    if (version < 1 || version > 3) throw "unsupported version";
    // Version 1 holds just id and name, version 2 puts the two texts before them, and version 3
    // puts the flag before those. Fields an older record lacks keep their present values.
    if (version >= 3) flag = in.readBoolean(failed);
    if (version >= 2) {
        readText(in, failed, thirdText);
        readText(in, failed, secondText);
    }
    id = in.readInt(failed);
    readText(in, failed, name);
}

Idea::~Idea() = default;

void CDIdea::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(1);
    out.writeUTF(textA.c_str());
    // An empty textB is written as null. Reading it back leaves the field unchanged, which gives
    // an empty text again in a fresh record. This field uses the FileUtil pair on both sides,
    // unlike its neighbours.
    FileUtil::writeUTF(out, textB.empty() ? nullptr : textB.c_str());
    out.writeUTF(textC.c_str());
    out.writeUTF(textD.c_str());
    out.writeInt(number);
}

void CDIdea::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (in.failed) return;
    if (version != 1) throw "unsupported version";
    readText(in, failed, textA);
    std::unique_ptr<wchar_t[]> b(FileUtil::readUTF(in, failed));
    if (b != nullptr) textB = b.get();
    readText(in, failed, textC);
    readText(in, failed, textD);
    number = in.readInt(failed);
}

void SongIdea::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(1);
    out.writeUTF(title.c_str());
    out.writeUTF(location.c_str());
    out.writeInt(number);
    out.writeUTF(textB.c_str());
    out.writeUTF(textC.c_str());
    // The marker tells the reader whether an album record follows. That record begins with a
    // version byte of its own, so its layout can change independently of the song's.
    out.writeBoolean(album != nullptr);
    if (album != nullptr) album->writeExternal(out);
    out.writeInt(seconds);
}

void SongIdea::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (in.failed) return;
    if (version != 1) throw "unsupported version";
    readText(in, failed, title);
    readText(in, failed, location);
    number = in.readInt(failed);
    readText(in, failed, textB);
    readText(in, failed, textC);
    // The second test keeps a failed stream from producing an empty album. With a false marker,
    // album stays as it was.
    if (in.readBoolean(failed) && !in.failed) {
        album = std::make_unique<CDIdea>();
        album->readExternal(in);
    }
    seconds = in.readInt(failed);
}

}  // namespace Veltracore
