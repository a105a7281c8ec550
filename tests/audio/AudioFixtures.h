#pragma once
// Hand-built MPEG frames and ID3 tag bytes for the audio tests, and audio
// files made at test time by the installed encoders.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/FileFormat.h"
#include "tests/audio/WriteFixtures.h"

namespace audiotest {

// ---- MPEG Layer III frames -----------------------------------------------------

struct FrameShape {
    int version = 3;       // 3 MPEG-1, 2 MPEG-2
    int bitRateIndex = 9;  // 128 kbit/s for MPEG-1, 64 kbit/s for MPEG-2
    int sampleRateIndex = 0;
    bool padding = false;
    bool mono = false;
};

// The 4 header bytes.
std::string frameHeader(const FrameShape& shape);
// Bit rate in bits per second and sample rate of a shape (from the standard
// tables, written out here independently of the reader).
int shapeBitRate(const FrameShape& shape);
int shapeSampleRate(const FrameShape& shape);
// Length in bytes of one whole frame of this shape.
int frameBytes(const FrameShape& shape);
// One frame: header and zero payload.
std::string frame(const FrameShape& shape);
// `count` frames; with `padLikeAnEncoder` a frame carries the padding byte
// whenever the stream has fallen a byte behind the exact bit rate.
std::string frames(const FrameShape& shape, int count, bool padLikeAnEncoder = false);
// A first frame of the shape that holds a VBR header ("Xing" or "Info") with
// the given flags, frame count and byte count.
std::string vbrHeaderFrame(const FrameShape& shape, const char* marker, int flags, uint32_t frameCount,
                           uint32_t byteCount);

// ---- ID3 tags ---------------------------------------------------------------------

using writetest::synchsafe;
std::string bigEndian(uint32_t value, int bytes);

// Text bodies: the encoding byte and the text in that encoding.
std::string latin1Body(const std::wstring& text);
std::string utf8Body(const std::wstring& text);
std::string utf16Body(const std::wstring& text, bool bigEndianMark);  // encoding 1 with a mark
std::string utf16beBody(const std::wstring& text);                    // encoding 2
std::string utf16Units(const std::wstring& text, bool bigEndian);     // no mark, no terminator

// An ID3v2 tag under construction.
class Tag {
public:
    explicit Tag(int version) : version(version) {}
    // Adds a frame: identifier, body, flags; with `plainSize` a 2.4 frame
    // size is written as a plain 32-bit number.
    Tag& frame(const std::string& id, const std::string& body, int flags = 0, bool plainSize = false);
    Tag& raw(const std::string& bytes);
    Tag& padding(int bytes);
    Tag& headerFlags(int flags);
    // Header and body; the size field counts the body unless overridden.
    std::string bytes() const;
    std::string bytesWithSize(uint32_t size) const;

private:
    int version;
    int flags = 0;
    std::string body;
};

// A 128-byte ID3v1 record; track >= 0 makes it version 1.1.
std::string id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment, int track, int genre);

// ---- files ---------------------------------------------------------------------------

void writeFile(const std::string& path, const std::string& bytes);
using writetest::wide;

// An encoded test file made by sox and lame, or an empty path when the tools
// failed. `lameArgs` are passed to lame, e.g. {"-b", "128"}.
std::string encodeMp3(const std::string& folder, const std::string& name, int seconds, int sampleRate, int channels,
                      const std::vector<std::string>& lameArgs);

// The MP3 format as the engine's registry offers it: ".mp3" paths get an
// ID3 reader.
class Mp3Format : public Veltracore::FileFormat {
public:
    const wchar_t* getDescription() override { return L"MP3"; }
    const wchar_t** getExtensions() override;
    bool matches(const wchar_t* path, int length) override;
    Veltracore::TagDecoder* getDecoder(std::wstring path, bool forWriting) override;
    bool tagWriterCanCreateNewFile(const wchar_t*) override { return false; }
    bool load(SongObj*, const wchar_t*, int) override { return false; }
};

// Registers one Mp3Format in the process-wide registry (once).
void registerMp3Format();

}  // namespace audiotest
