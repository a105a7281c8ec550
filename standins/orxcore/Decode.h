#pragma once
// Decoding an audio file of any container FFmpeg knows (MP3, WAV, Ogg
// Vorbis, M4A, ...) to mono float samples at one fixed rate, so that the
// values derived from it depend on the sound only.
#include <string>
#include <vector>

namespace orxcore {

constexpr int kAnalysisRate = 11025;

struct DecodedAudio {
    std::vector<float> samples;  // mono, kAnalysisRate per second
    int sourceRate = 0;          // the file's own sample rate
};

// False when the file cannot be opened or holds no decodable audio.
bool decodeAudio(const std::string& path, DecodedAudio& out);

}  // namespace orxcore
