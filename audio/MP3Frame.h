#pragma once
// MPEG audio frame headers of Layer III (MPEG-1 and MPEG-2 at the lower
// sampling frequencies).

namespace Veltracore {

struct MP3FrameHeader {
    int version = 0;     // 3 MPEG-1, 2 MPEG-2
    int bitRate = 0;     // bits per second
    int sampleRate = 0;  // Hz
    int padding = 0;     // 0 or 1 byte
    int channels = 0;    // 1 for a single channel, else 2
};

// Whether a Layer III frame header starts at `position` of the bytes
// (position < length - 3).
bool isMP3FrameHeader(const unsigned char* bytes, int position, int length);

// The values of the header at the bytes; false when it is not one.
bool readMP3FrameHeader(const unsigned char* header, MP3FrameHeader& out);

// Frame length in bytes for a number of samples per frame.
int mp3FrameLength(const MP3FrameHeader& header, int samplesPerFrame);

// The samples one frame of this version holds: 1152 for MPEG-1, 576 for MPEG-2.
int mp3SamplesPerFrame(const MP3FrameHeader& header);

}  // namespace Veltracore
