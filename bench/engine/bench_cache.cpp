// Flushing and loading the cache file of a library of 100 000 songs, each
// beside its floor measured in the same run: writing the same bytes to a
// file with one write and a flush to disk, and reading them back with one
// read. "ratio" is the cache's time over the floor's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/BenchImport.h"
#include "engine/Engine.h"
#include "engine/EngineCache.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/WideChar.h"

using namespace Veltracore;
using namespace enginebench;

namespace {

// n songs: ten an album, ten albums an artist, 25 genres.
std::unique_ptr<Engine> makeLibrary(int n) {
    // Songs pass through a batch: addMusic collects them in the vector and addTracks hands them to
    // the engine a thousand at a time. The call after the loop delivers whatever is left, and gets
    // an empty vector when n is a multiple of 1000.
    auto engine = std::make_unique<Engine>(nullptr, false, false);
    QuietOutput quiet;
    std::vector<Song*> batch;
    for (int k = 0; k < n; ++k) {
        // Song 1234 becomes "Track 1234" by "Artist 12" on "Album 123", with genre 1234 % 25 = 9
        // and track number 1234 % 10 + 1 = 5.
        Tags t{L"Track " + std::to_wstring(k),
               L"Artist " + std::to_wstring(k / 100),
               L"Album " + std::to_wstring(k / 10),
               L"Genre " + std::to_wstring(k % 25),
               k % 10 + 1,
               1999};
        const std::wstring path = L"/music/artist" + std::to_wstring(k / 100) + L"/album" + std::to_wstring(k / 10) +
                                  L"/track" + std::to_wstring(k) + L".mp3";
        // The importer's decoder keeps a reference to t, not a copy, so t has to outlive it; both
        // last for one turn of the loop.
        Importer importer(t);
        engine->addMusic(path.c_str(), nullptr, &batch, nullptr, &importer, nullptr);
        if (batch.size() == 1000) {
            engine->addTracks(batch);
            batch.clear();
        }
    }
    engine->addTracks(batch);
    return engine;
}

// Only the difference between two calls means anything; the steady clock does not jump when the
// system time is set.
double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Folder {
    Folder() {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/benchcacheXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// The floor: the same bytes written to a new file, flushed and renamed.
double rawWrite(const std::string& path, const std::vector<unsigned char>& bytes) {
    const double start = seconds();
    const std::string temp = path + "-raw";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A short or failed write aborts the program, since a floor that wrote fewer bytes would
    // distort the ratio.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    return seconds() - start;
}

// The size must be that of the file, as anything less read aborts. Allocating and zeroing the
// buffer is inside the measured time.
double rawRead(const std::string& path, size_t size) {
    const double start = seconds();
    std::vector<unsigned char> bytes(size);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (::read(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
    return seconds() - start;
}

void BM_FlushAndLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<Engine> engine = makeLibrary(n);
    Folder folder;
    const std::string cache = folder.path + "/library.cache";
    const std::string raw = folder.path + "/raw.bytes";
    engine->setFile(expand(cache).c_str());
    double flushTime = 0, loadTime = 0, writeFloor = 0, readFloor = 0;
    size_t size = 0;
    for (auto _ : state) {
        engine->setDirty(false);
        double start = seconds();
        if (!engine->flush(true, nullptr)) state.SkipWithError("flush failed");
        flushTime += seconds() - start;
        start = seconds();
        // The engine read back is kept past the end of the load timing, so neither checking it nor
        // destroying it counts towards loadTime.
        std::unique_ptr<Engine> back(loadEngine(expand(cache).c_str(), false, false, nullptr, nullptr));
        loadTime += seconds() - start;
        if (back == nullptr || static_cast<int>(back->songs.size()) != n) state.SkipWithError("load failed");
        // Serializing in memory and measuring both floors are kept out of the benchmark's own
        // time; the counters use the separate sums taken with seconds().
        state.PauseTiming();
        BufferDataOutput bytes;
        engine->writeOn(bytes, ThisEngineVersion);
        size = bytes.bytes.size();
        writeFloor += rawWrite(raw, bytes.bytes);
        readFloor += rawRead(raw, size);
        back.reset();
        state.ResumeTiming();
    }
    // The _ms counters are averages per iteration. The ratios divide two sums over the same
    // iterations, so the count cancels out.
    const double runs = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["flush_ms"] = flushTime / runs * 1e3;
    state.counters["raw_write_ms"] = writeFloor / runs * 1e3;
    state.counters["flush_ratio"] = flushTime / writeFloor;
    state.counters["load_ms"] = loadTime / runs * 1e3;
    state.counters["raw_read_ms"] = readFloor / runs * 1e3;
    state.counters["load_ratio"] = loadTime / readFloor;
}

BENCHMARK(BM_FlushAndLoad)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
