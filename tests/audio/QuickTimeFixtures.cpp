/*
 * Supplies MP4 test input in two ways. The make functions start ffmpeg through writetest::run,
 * feed it a generated signal instead of a source file, and count exit status 0 alone as success.
 * The box functions build bytes in memory: mvhd fills a body from be32 and be64 and hands it to
 * box, which puts the size and type in front.
 */
#include "tests/audio/QuickTimeFixtures.h"

#include <cstdlib>
#include <string>

#include "foundation/paths.h"
#include "tests/audio/WriteFixtures.h"

namespace qttest {

bool haveFfmpeg() { return !findProgram("ffmpeg").empty(); }

bool makeM4a(const std::string& path, double seconds, int rate, int channels) {
    return writetest::run(
               {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "64k", "-f", "mp4", path}) == 0;
}

bool makeAdts(const std::string& path, double seconds) {
    return writetest::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-c:a", "aac",
                           "-f", "adts", path}) == 0;
}

bool makeVideoOnlyMp4(const std::string& path) {
    return writetest::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=duration=1:size=32x32:rate=5", "-an", "-c:v", "mpeg4", "-f", "mp4", path}) == 0;
}

std::string be32(uint32_t value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(value >> (24 - 8 * i));
    return s;
}

std::string be64(uint64_t value) { return be32((uint32_t)(value >> 32)) + be32((uint32_t)value); }

// The stored size includes the header, 8 bytes in the short form and 16 in the long one, so a
// 5-byte payload is stored as 13 or 21. The type must be four characters long, or the size no
// longer fits the bytes.
std::string box(const std::string& type, const std::string& payload, bool largeSize) {
    if (largeSize) return be32(1) + type + be64(payload.size() + 16) + payload;
    return be32((uint32_t)(payload.size() + 8)) + type + payload;
}

// Version 0 gives a 100-byte body and a 108-byte box, version 1 gives 112 and 120. Version 0 keeps
// the low 32 bits of the duration.
std::string mvhd(int version, uint32_t timeScale, uint64_t duration) {
    std::string body;
    body += (char)version;
    body += std::string(3, '\0');
    if (version == 1) {
        body += be64(1) + be64(2) + be32(timeScale) + be64(duration);
    } else {
        body += be32(1) + be32(2) + be32(timeScale) + be32((uint32_t)duration);
    }
    body += std::string(80, '\0');  // rate, volume, matrix and the rest
    return box("mvhd", body);
}

std::string programFolder() {
    const char* folder = std::getenv("TW_BIN_DIR");
    return folder != nullptr ? folder : std::string();
}

}  // namespace qttest
