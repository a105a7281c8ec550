#pragma once
// Helpers of the tag-writing tests: running the installed audio tools to make
// fixtures, decoding Ogg Vorbis independently of the engine's own reader,
// and whole-file comparisons.
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

namespace writetest {

// Runs the program (searched on the PATH) without a shell; its exit status,
// or -1 when it could not be run. Standard output goes to `output` when
// given, else it is discarded with standard error.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

// A 16-bit PCM WAV file of a sine tone made by sox; false when sox failed.
bool makeWav(const std::string& path, double seconds, int rate, int channels);
// An Ogg Vorbis file encoded by oggenc from a sox tone, with the comments
// ("KEY=value") given; false when a tool failed.
bool makeOgg(const std::string& path, double seconds, int channels, const std::vector<std::string>& comments);
// Replaces all comments of an Ogg Vorbis file by vorbiscomment.
bool setOggComments(const std::string& path, const std::vector<std::string>& comments);
// The comments as `vorbiscomment -l` lists them, one per entry.
std::vector<std::string> listOggComments(const std::string& path);
// Whether ogginfo checks the file without a warning or an error; the
// complaints otherwise.
std::string oggInfoProblems(const std::string& path);
// Every sample of every chained stream, decoded by vorbisfile.
std::vector<short> decodeOgg(const std::string& path);

// An MPEG Layer III file encoded by lame from a sox tone; false when a
// tool failed.
bool makeMp3(const std::string& path, double seconds);

// ID3v2 tags built by hand: a frame (4-character identifier) with its body;
// version 3 sizes are plain, version 4 synchsafe unless `plainSize`.
std::string id3Frame(int version, const std::string& id, const std::string& body, bool plainSize = false);
// Header (no flags) and frames followed by `padding` zero bytes.
std::string id3Tag(int version, const std::string& frames, int padding);
std::string synchsafe(uint32_t value);
// A frame as found in a tag.
struct Frame {
    std::string id;
    uint32_t sizeField;  // the frame's size field as stored
    std::string sizeBytes;
    std::string body;
};
// The frames of the ID3v2 tag (version 3 or 4) that starts at `offset`,
// up to the padding; also its version and its size.
std::vector<Frame> readFrames(const std::string& bytes, size_t offset, int* version = nullptr,
                              uint32_t* tagSize = nullptr);
const Frame* findFrame(const std::vector<Frame>& frames, const std::string& id, const std::string& bodyPrefix = "");

std::wstring wide(const std::string& path);
mode_t fileMode(const std::string& path);
time_t fileTime(const std::string& path);
void setFileTime(const std::string& path, time_t when);
// Names in the folder (without "." and ".."), sorted.
std::vector<std::string> folderEntries(const std::string& folder);

// Limits the size of files this process may write while in scope (writes
// beyond it fail instead of raising a signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();

private:
    long long oldSoft = 0, oldHard = 0;
    void (*oldHandler)(int) = nullptr;
};

// Damages copies of a file's bytes for robustness tests, from a seeded
// sequence so that every run damages the same bytes. Each call makes 1 to
// `maxChanges` changes at positions from `keepFront` on: a random byte, a
// zero, 0xFF or, when `truncateTo` is not negative, a cut of the file at that
// position (never below `truncateTo` bytes).
class ByteDamager {
public:
    explicit ByteDamager(unsigned seed) : seed_(seed) {}
    unsigned next();
    std::string damage(const std::string& original, int maxChanges, size_t keepFront = 0, long truncateTo = -1);

private:
    unsigned seed_;
};

}  // namespace writetest
