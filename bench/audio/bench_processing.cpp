// Background processing of a library with the stand-in analyser, beside the
// stand-in alone over the same files with as many parallel runs as disk
// workers. Each song costs two analyser runs (fingerprint and analysis) and
// one in-process digest either way, so "processing/standin" is the
// scheduling overhead. A start of the stand-in costs tens of milliseconds
// (its FFmpeg libraries), so the library holds TW_BENCH_SONGS songs (200
// unless set) to keep the run within a minute.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/ChildProcess.h"
#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/WorkerThread.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/sha1.h"
#include "lookup/ClientSettings.h"
#include "platform/Folders.h"
#include "tests/audio/JobFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;

namespace {

constexpr int kWorkers = 4;

int songCount() {
    const char* n = std::getenv("TW_BENCH_SONGS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 200;
}

struct Library {
    testsupport::TempDir home, media;
    librarytest::RecordingListener listener;
    Engine engine{&listener, false, false};
    std::vector<std::string> paths;

    Library() {
        setHomeDir(expand(home.path()).c_str());
        setInstallRoot(expand(platform::programFolder() + "/../../bin").c_str());
        connectOrxCore();
        for (int i = 0, n = songCount(); i < n; ++i) {
            const std::string path =
                media.write("song" + std::to_string(i) + ".fak", jobtest::wavBytes(1.0, 100 + (i * 37) % 3800));
            auto t =
                librarytest::tags(L"Song " + std::to_wstring(i), L"Band " + std::to_wstring(i % 40), L"Album", L"Rock");
            t.seconds = 1;
            librarytest::addTagged(engine, expand(path), t);
            paths.push_back(path);
        }
    }

    // Every song back to unprocessed.
    void reset() {
        for (Song* s : engine.songs) {
            s->flags &= ~(kSongProcessed | kSongHasData | kSongDead | kSongSendData | kSongUnstored);
            delete s->fingerprint;
            s->fingerprint = nullptr;
            s->setFileSHA1(nullptr);
            s->setAcousticSHA1(nullptr);
            s->clearCustomField(kFieldProcessingStatus);
        }
    }
};

Library& library() {
    static Library lib;
    return lib;
}

double processAll() {
    Library& lib = library();
    lib.reset();
    skipNetwork = true;
    // Analyses are sent to the look-up server even without look-ups: the
    // benchmark reaches no server.
    lookupHooks = LookupHooks();
    numThreads = kWorkers;
    std::vector<Song*> songs = lib.engine.songs;
    const auto start = std::chrono::steady_clock::now();
    startWorkerThreads(&lib.engine, songs, 2, nullptr, nullptr);
    while (areWorkersRunning()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same work without the job system: the digest and both runs of each
// file, by kWorkers threads taking files in turn.
double standInAlone() {
    Library& lib = library();
    const std::string program = squash(getInstallRoot()) + "/orxcore";
    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    auto work = [&](int id) {
        const std::string result = lib.home.path() + "/alone-" + std::to_string(id) + ".tmp";
        for (size_t i; (i = next++) < lib.paths.size();) {
            unsigned char whole[20], audio[20];
            generateSHA1(expand(lib.paths[i]).c_str(), whole, audio);
            for (const char* command : {"fp", "analyze"}) {
                int pid = spawnProgram({program, command, lib.paths[i], result});
                int status = 0;
                if (pid > 0) waitpid(pid, &status, 0);
                unlink(result.c_str());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i) threads.emplace_back(work, i);
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ProcessingBesideStandIn(benchmark::State& state) {
    Library& lib = library();
    double processing = 0, alone = 0;
    int processed = 0;
    bool processingFirst = true;
    for (auto _ : state) {
        // The two take turns at going first, so neither always meets a
        // cooler machine.
        if (processingFirst) {
            processing += processAll();
            alone += standInAlone();
        } else {
            alone += standInAlone();
            processing += processAll();
        }
        processingFirst = !processingFirst;
    }
    for (Song* s : lib.engine.songs) processed += (s->flags & kSongProcessed) != 0;
    const double n = static_cast<double>(lib.paths.size()) * state.iterations();
    state.counters["songs"] = static_cast<double>(lib.paths.size());
    state.counters["processed"] = processed;
    state.counters["processing_songs_per_s"] = n / processing;
    state.counters["standin_songs_per_s"] = n / alone;
    state.counters["processing/standin"] = alone > 0 ? processing / alone : 0;
}
BENCHMARK(BM_ProcessingBesideStandIn)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
