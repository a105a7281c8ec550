/*
 * Makes audio fixtures with command-line tools, builds and takes apart ID3v2 tags in memory, and
 * inspects or damages the results. The tool-based helpers all go through run, which waits for the
 * child, so a finished file is on disk when they return. The tag builders nest, id3Frame giving
 * the bytes that id3Tag wraps, and readFrames walks the same layout back into Frame records.
 * Failures show as false, an empty result or 0 rather than as exceptions. FileSizeLimit changes
 * state of the whole process and restores it in its destructor.
 */
#include "tests/audio/WriteFixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <vorbis/vorbisfile.h>

extern char** environ;

namespace writetest {

// Spawns the program, reads its output to the end if asked, then reaps it. The argument array
// borrows the characters of argv, which must hold at least the program name.
int run(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        if (pipe(pipeFds) != 0) return -1;
        // The child's standard output becomes the write end of the pipe; it has no use for the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading, since read reports the end of the
    // data only once no process holds that end open.
    if (output != nullptr) close(pipeFds[1]);
    if (rc != 0) {
        if (output != nullptr) close(pipeFds[0]);
        return -1;
    }
    // The pipe is drained before waitpid. In the other order a child with more output than the
    // pipe holds would block on writing while this process waited for it to exit.
    if (output != nullptr) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, (size_t)n);
        close(pipeFds[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child killed by a signal gives -1, the same as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool makeWav(const std::string& path, double seconds, int rate, int channels) {
    return run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", "-e",
                "signed-integer", path, "synth", std::to_string(seconds), "sine", "440"}) == 0;
}

// The tone is first written beside the target as path plus ".source.wav", and that file is removed
// whether or not oggenc succeeds.
bool makeOgg(const std::string& path, double seconds, int channels, const std::vector<std::string>& comments) {
    std::string wav = path + ".source.wav";
    if (!makeWav(wav, seconds, 44100, channels)) return false;
    std::vector<std::string> argv = {"oggenc", "-Q", "-q", "1", "-o", path};
    for (const std::string& c : comments) {
        argv.push_back("-c");
        argv.push_back(c);
    }
    argv.push_back(wav);
    bool ok = run(argv) == 0;
    unlink(wav.c_str());
    return ok;
}

bool setOggComments(const std::string& path, const std::vector<std::string>& comments) {
    std::vector<std::string> argv = {"vorbiscomment", "-w", "-R"};
    for (const std::string& c : comments) {
        argv.push_back("-t");
        argv.push_back(c);
    }
    argv.push_back(path);
    return run(argv) == 0;
}

// A failed run and a file without comments both give an empty list. A comment whose text contains
// a line break comes back as several entries.
std::vector<std::string> listOggComments(const std::string& path) {
    std::string out;
    std::vector<std::string> lines;
    if (run({"vorbiscomment", "-l", "-R", path}, &out) != 0) return lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An empty result means no complaints. A nonzero exit status adds a line of its own, so a tool
// that could not be started also shows up, as status -1.
std::string oggInfoProblems(const std::string& path) {
    std::string out;
    int status = run({"ogginfo", path}, &out);
    std::string problems;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos ||
            line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos)
            problems += line + "\n";
        start = end + 1;
    }
    if (status != 0) problems += "ogginfo exit status " + std::to_string(status) + "\n";
    return problems;
}

std::vector<short> decodeOgg(const std::string& path) {
    std::vector<short> samples;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return samples;
    char buffer[4096];
    int section = 0;
    long n;
    // The arguments ask for little-endian, 2-byte, signed samples, with channels interleaved. The
    // return value is a byte count: a full 4096-byte buffer adds 2048 values to the vector.
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) != 0) {
        // A negative result marks a gap or damaged data in the stream, not its end, so decoding
        // goes on with what follows.
        if (n < 0) continue;
        size_t old = samples.size();
        samples.resize(old + (size_t)n / 2);
        memcpy(samples.data() + old, buffer, (size_t)n / 2 * 2);
    }
    ov_clear(&vf);
    return samples;
}

bool makeMp3(const std::string& path, double seconds) {
    std::string wav = path + ".source.wav";
    if (!makeWav(wav, seconds, 44100, 2)) return false;
    bool ok = run({"lame", "--quiet", "-b", "128", wav, path}) == 0;
    unlink(wav.c_str());
    return ok;
}

// Spreads 28 bits over four bytes, seven in each, so the top bit stays clear: 200 becomes 0, 0, 1,
// 72 because 128 + 72 = 200. Higher bits of the value are lost.
std::string synchsafe(uint32_t v) {
    std::string s(4, '\0');
    s[0] = (char)((v >> 21) & 0x7f);
    s[1] = (char)((v >> 14) & 0x7f);
    s[2] = (char)((v >> 7) & 0x7f);
    s[3] = (char)(v & 0x7f);
    return s;
}

static std::string plain32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(v >> (24 - 8 * i));
    return s;
}

// The size covers the body alone, not the 10-byte frame header, and the two zero bytes after it
// are the flags. A 200-byte body is stored as 00 00 01 48 in version 4 and as 00 00 00 C8 in
// version 3.
std::string id3Frame(int version, const std::string& id, const std::string& body, bool plainSize) {
    uint32_t n = (uint32_t)body.size();
    return id + (version == 4 && !plainSize ? synchsafe(n) : plain32(n)) + std::string(2, '\0') + body;
}

// The tag size is synchsafe in both versions, unlike the frame sizes, and counts frames and
// padding but not the 10-byte header.
std::string id3Tag(int version, const std::string& frames, int padding) {
    std::string header = "ID3";
    header += (char)version;
    header += '\0';
    header += '\0';
    return header + synchsafe((uint32_t)(frames.size() + padding)) + frames + std::string(padding, '\0');
}

std::vector<Frame> readFrames(const std::string& bytes, size_t offset, int* version, uint32_t* tagSize) {
    std::vector<Frame> frames;
    // Without a tag at the offset the two output parameters keep their former values.
    if (bytes.size() < offset + 10 || bytes.compare(offset, 3, "ID3") != 0) return frames;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    int v = b[3];
    uint32_t size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    if (version != nullptr) *version = v;
    if (tagSize != nullptr) *tagSize = size;
    size_t p = 10;
    // Positions count from the start of the tag, header included, so the tag ends at size + 10. A
    // zero where an identifier should begin is padding.
    while (p + 10 <= size + 10 && p + 10 <= bytes.size() - offset && b[p] != 0) {
        Frame f;
        f.id = std::string(reinterpret_cast<const char*>(b + p), 4);
        f.sizeBytes = std::string(reinterpret_cast<const char*>(b + p + 4), 4);
        // Version 4 sizes are read as synchsafe whatever the writer used: a plain 256, stored as
        // 00 00 01 00, reads as 128. The raw bytes in sizeBytes let a test tell the encodings
        // apart.
        f.sizeField = v == 4 ? ((b[p + 4] << 21) | (b[p + 5] << 14) | (b[p + 6] << 7) | b[p + 7])
                             : ((uint32_t)b[p + 4] << 24 | (b[p + 5] << 16) | (b[p + 6] << 8) | b[p + 7]);
        // A frame reaching beyond the declared tag ends the walk and is not returned.
        if (p + 10 + f.sizeField > size + 10) break;
        f.body = std::string(reinterpret_cast<const char*>(b + p + 10), f.sizeField);
        frames.push_back(f);
        p += 10 + f.sizeField;
    }
    return frames;
}

// Gives the first match in tag order, or null. The pointer refers into the vector passed in, so
// that vector must outlive it and stay unchanged.
const Frame* findFrame(const std::vector<Frame>& frames, const std::string& id, const std::string& bodyPrefix) {
    for (const Frame& f : frames) {
        if (f.id == id && f.body.compare(0, bodyPrefix.size(), bodyPrefix) == 0) return &f;
    }
    return nullptr;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII paths.
std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

mode_t fileMode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

time_t fileTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Sets access and modification time alike, in whole seconds, so fileTime gives back the same
// number.
void setFileTime(const std::string& path, time_t when) {
    timeval times[2];
    times[0].tv_sec = when;
    times[0].tv_usec = 0;
    times[1] = times[0];
    utimes(path.c_str(), times);
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(long long bytes) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft = (long long)limit.rlim_cur;
    oldHard = (long long)limit.rlim_max;
    // The signal is ignored before the limit drops, because its default action would end the
    // process. Only the soft limit is lowered: a process may raise that again up to the hard limit
    // without privileges.
    oldHandler = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = (rlim_t)bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit;
    limit.rlim_cur = (rlim_t)oldSoft;
    limit.rlim_max = (rlim_t)oldHard;
    // The limit goes back first and the handler after it, so the signal stays ignored for as long
    // as the low limit holds.
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, oldHandler);
}

// A linear congruential step that wraps at 32 bits. The low eight bits are dropped because they
// repeat with short periods, which leaves a value from 0 to 16777215.
unsigned ByteDamager::next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) & 0xFFFFFF;
}

// A change may write the value that was already there, so the copy can equal the original.
// maxChanges must be at least 1, since it is used as a divisor.
std::string ByteDamager::damage(const std::string& original, int maxChanges, size_t keepFront, long truncateTo) {
    std::string damaged = original;
    // The fourth kind, the cut, can be drawn only when truncateTo allows it.
    const unsigned kinds = truncateTo >= 0 ? 4 : 3;
    int changes = 1 + (int)(next() % (unsigned)maxChanges);
    // A cut can shorten the data to keepFront bytes or fewer; the loop then stops, as no position
    // is left to change.
    for (int k = 0; k < changes && damaged.size() > keepFront; ++k) {
        size_t at = keepFront + next() % (damaged.size() - keepFront);
        switch (next() % kinds) {
            case 0:
                damaged[at] = (char)next();
                break;
            case 1:
                damaged[at] = '\0';
                break;
            case 2:
                damaged[at] = (char)0xFF;
                break;
            default:
                // With a position of 40 and truncateTo at 100, a longer file keeps 100 bytes.
                damaged.resize(std::max<size_t>(at, (size_t)truncateTo));
                break;
        }
    }
    return damaged;
}

}  // namespace writetest
