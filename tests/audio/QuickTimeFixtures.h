#pragma once
// MP4 files for the tests: encoded at test time by ffmpeg, and hand-built box
// structures for the movie header reader.
#include <string>

namespace qttest {

// Whether ffmpeg can be run; tests that need it skip otherwise.
bool haveFfmpeg();
// An AAC file in an MP4 container: a sine tone of `seconds` at `rate` Hz with
// `channels` channels; false when ffmpeg failed.
bool makeM4a(const std::string& path, double seconds, int rate, int channels);
// The same tone as a bare ADTS stream (no MP4 boxes at all).
bool makeAdts(const std::string& path, double seconds);
// A short MP4 holding only a video track.
bool makeVideoOnlyMp4(const std::string& path);

// A box: 32-bit size, type, payload; with `largeSize` the size is stored as
// a 64-bit value after the size field 1.
std::string box(const std::string& type, const std::string& payload, bool largeSize = false);
std::string be32(uint32_t value);
std::string be64(uint64_t value);
// A movie header box of version 0 (32-bit duration) or 1 (64-bit).
std::string mvhd(int version, uint32_t timeScale, uint64_t duration);

// The folder of the built programs (Mp4TagProbe lies there).
std::string programFolder();

}  // namespace qttest
