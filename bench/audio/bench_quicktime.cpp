// MP4 files: reading their tags through Mp4TagProbe (one process per file)
// beside the floors of TagLib reading the same tags in process and of raw
// reads of the same bytes, and decoding them to PCM beside the raw reads.
// BM_QuickTimeSideBySide reports the ratios "probe/taglib", "probe/raw" and
// "decode/raw".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "audio/QuickTimeDecoder.h"
#include "audio/QuickTimeFile.h"
#include "audio/SignalObj.h"
#include "tests/audio/QuickTimeFixtures.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int FILES = 40;

// Construction does all the set-up once. Any failure returns early, leaving ok false and perhaps
// only some of the paths, so callers check ok before they use the list.
struct Library {
    testsupport::TempDir dir;
    std::vector<std::string> paths;
    bool ok = false;

    Library() {
        Veltracore::setQuickTimeDecoder(writetest::wide(TW_BIN_DIR));
        std::string base = dir.file("base.m4a");
        // The audio is encoded once and its bytes are copied 40 times, so the files differ only in
        // the tags written below.
        if (!qttest::makeM4a(base, 20, 44100, 2)) return;
        const std::string bytes = testsupport::readFile(base);
        for (int i = 0; i < FILES; ++i) {
            std::string path = dir.write("song" + std::to_string(i) + ".m4a", bytes);
            // Passing false skips the audio properties, since only tags are edited here.
            // readWithTagLib passes true because it asks for the length.
            TagLib::MP4::File file(path.c_str(), false);
            // Octal 251 is the byte 0xA9 that begins the MP4 title atom's name. title() reads this
            // item back, giving "Song 0" to "Song 39".
            file.tag()->setItem("\251nam", TagLib::StringList(TagLib::String("Song " + std::to_string(i))));
            file.tag()->setItem("----:com.orvanta:analysis", TagLib::StringList(TagLib::String(std::string(600, 'A'))));
            if (!file.save()) return;
            paths.push_back(path);
        }
        ok = true;
    }
};

// The files are made on the first call. BM_QuickTimeSideBySide makes that call before it starts
// any clock, so set-up stays out of the sums.
Library& library() {
    static Library lib;
    return lib;
}

long long readWithProbe() {
    long long total = 0;
    for (const std::string& path : library().paths) {
        Veltracore::QuickTimeDecoder decoder(writetest::wide(path));
        total += (long long)decoder.getName().size() + decoder.getSeconds();
    }
    return total;
}

long long readWithTagLib() {
    long long total = 0;
    for (const std::string& path : library().paths) {
        TagLib::MP4::File file(path.c_str(), true);
        total += (long long)file.tag()->title().size() + file.audioProperties()->lengthInSeconds();
    }
    return total;
}

// One 64 KiB buffer serves all the files. Adding the last byte of each block makes the result
// depend on the data read, not just on its length.
long long readRaw() {
    long long total = 0;
    std::vector<char> buffer(1 << 16);
    for (const std::string& path : library().paths) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += buffer[(size_t)n - 1] + n;
        ::close(fd);
    }
    return total;
}

long long decodeAll() {
    long long total = 0;
    for (const std::string& path : library().paths) {
        SongObj song;
        if (loadQuickTime(&song, writetest::wide(path).c_str(), 0)) total += song.signal.data.frames;
    }
    return total;
}

void BM_QuickTimeSideBySide(benchmark::State& state) {
    if (!library().ok) {
        state.SkipWithError("ffmpeg or TagLib failed to make the files");
        return;
    }
    double probe = 0, taglib = 0, raw = 0, decode = 0;
    // Runs one way of reading over the whole library and adds its seconds to sum. DoNotOptimize
    // keeps the result, and so the work, from being dropped.
    auto time = [](auto&& work, double& sum) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // The four ways take turns within each iteration, so a slow spell of the machine is less
    // likely to fall on just one of them.
    for (auto _ : state) {
        time(readWithProbe, probe);
        time(readWithTagLib, taglib);
        time(readRaw, raw);
        time(decodeAll, decode);
    }
    double n = (double)state.iterations();
    state.counters["probe_ms"] = 1000.0 * probe / n;
    state.counters["taglib_ms"] = 1000.0 * taglib / n;
    state.counters["raw_ms"] = 1000.0 * raw / n;
    state.counters["decode_ms"] = 1000.0 * decode / n;
    // The ratios use the plain sums, because the iteration count would cancel out. A zero divisor
    // gives 0 rather than infinity.
    state.counters["probe/taglib"] = taglib > 0 ? probe / taglib : 0;
    state.counters["probe/raw"] = raw > 0 ? probe / raw : 0;
    state.counters["decode/raw"] = raw > 0 ? decode / raw : 0;
}
BENCHMARK(BM_QuickTimeSideBySide)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
