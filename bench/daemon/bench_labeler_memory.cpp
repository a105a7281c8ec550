// The labeler daemon's memory while it identifies many tracks: the Tagwright
// program with the stand-in look-up server and identification service on
// the loopback; one front end adds N tracks at once (the stand-in front end
// program), and the daemon's resident memory is read once all N are
// identified, then again after a second N. The floor is the same program
// started afresh on the library it has just built (the same database, the
// same engine cache, every track identified) and left idle: whatever the
// busy daemon holds beyond that is what the identifications left behind.
// Printed: both readings and the floor in MiB, their ratios to the floor,
// and the growth per track between the readings (flat memory: near 0).
//
// N is TW_BENCH_LABELER_TRACKS (default 100); each identification takes
// about a second (the fingerprinting waits in whole seconds).
#include "tests/support/ChildProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string binary(const std::string& name) {
    const char* bin = std::getenv("TW_BIN_DIR");
    return std::string(bin ? bin : "build/bin") + "/" + name;
}

// Resident memory of a process in KiB (0 when unknown).
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool waitForFile(const std::string& path, const std::string& piece, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        std::ifstream file(path);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find(piece) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The daemon's log lines of this piece, counted.
int countInFile(const std::string& path, const std::string& piece) {
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Starts a stand-in service whose lines go to a file (a pipe nobody reads
// would fill and stall it); its first line, printed once it listens (empty
// when none came within ten seconds).
std::string startService(std::unique_ptr<testsupport::ChildProgram>& program, const std::string& output,
                         std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", output});
    program = std::make_unique<testsupport::ChildProgram>(args);
    for (int i = 0; i < 100; ++i) {
        std::ifstream file(output);
        std::string first;
        if (std::getline(file, first) && file.good()) return first;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
}

class LabelerSetting {
public:
    explicit LabelerSetting(testsupport::TempDir& dir) : m_dir(dir) {}

    bool startServices() {
        int direct = -1, proxyPage = -1;
        const std::string lookupLine = startService(m_lookup, m_dir.file("lookup.out"),
                                                    {binary("lookupStandIn"), "--port", "0", "--proxy-port", "0"});
        if (std::sscanf(lookupLine.c_str(), "ports %d %d", &direct, &proxyPage) != 2) return false;
        const std::string table =
            m_dir.write("table",
                        "* 200 <?xml version=\"1.0\" encoding=\"UTF-8\"?><response><track><title>Song</title>"
                        "<artist><name>Artist</name></artist><release-list><release><title>Album</title></release>"
                        "</release-list></track></response>\n");
        int port = -1;
        const std::string serviceLine =
            startService(m_service, m_dir.file("identification.out"),
                         {binary("identificationStandIn"), "--port", "0", "--table", table});
        if (std::sscanf(serviceLine.c_str(), "port %d", &port) != 1) return false;
        m_env.push_back(std::make_unique<testsupport::ScopedEnv>("TAGWRIGHT_LOOKUP_SERVER_HOST", "127.0.0.1"));
        m_env.push_back(
            std::make_unique<testsupport::ScopedEnv>("TAGWRIGHT_LOOKUP_SERVER_PORT", std::to_string(direct)));
        m_env.push_back(
            std::make_unique<testsupport::ScopedEnv>("TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT", std::to_string(proxyPage)));
        m_env.push_back(std::make_unique<testsupport::ScopedEnv>("TAGWRIGHT_IDENTIFICATION_HOST", "127.0.0.1"));
        m_env.push_back(
            std::make_unique<testsupport::ScopedEnv>("TAGWRIGHT_IDENTIFICATION_PORT", std::to_string(port)));
        return true;
    }

    // Starts the daemon (its output goes nowhere) and waits until it listens.
    bool startDaemon() {
        m_daemon = std::make_unique<testsupport::ChildProgram>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" >/dev/null 2>&1", binary("Tagwright")});
        return waitForFile(logPath(), "listening for incomming connections", 30);
    }

    void stopDaemon() {
        if (m_daemon) m_daemon->stop();
        m_daemon.reset();
    }

    pid_t daemonPid() const { return m_daemon ? m_daemon->pid : -1; }
    std::string logPath() const { return m_dir.file("data/OVD/tagwright.log"); }

    // Adds the files through one front end and reads until all are identified.
    bool addAndWait(const std::vector<std::string>& files) {
        std::vector<std::string> args{binary("ovdfrontend"), "--listen", std::to_string(5000 * files.size() + 30000),
                                      "--timeout", "60000"};
        for (const std::string& file : files) args.insert(args.end(), {"OVD_ADD_TRACK", "path=" + file});
        testsupport::ChildProgram frontEnd(args);
        size_t identified = 0;
        for (std::string line = frontEnd.line(); !line.empty(); line = frontEnd.line())
            if (line.rfind("notification OVD_TRACK_IDENTIFIED ", 0) == 0 && ++identified == files.size()) return true;
        return false;
    }

private:
    testsupport::TempDir& m_dir;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> m_env;
    std::unique_ptr<testsupport::ChildProgram> m_lookup, m_service, m_daemon;
};

void BM_LabelerMemoryWhileIdentifying(benchmark::State& state) {
    const char* configured = std::getenv("TW_BENCH_LABELER_TRACKS");
    const int perBatch = configured != nullptr && std::atoi(configured) > 0 ? std::atoi(configured) : 100;
    for (auto _ : state) {
        testsupport::TempDir dir;
        testsupport::ScopedEnv home("HOME", dir.file("data"));
        testsupport::ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.file("run"));
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.file("music"));
        const std::string first = dir.file("music/track-0.mp3");
        const std::string make = "sox -n -r 44100 -c 1 '" + dir.file("tone.wav") +
                                 "' synth 1 sine 440 && lame --quiet --tt Song --ta Band --tl Album --add-id3v2 '" +
                                 dir.file("tone.wav") + "' '" + first + "'";
        if (std::system(make.c_str()) != 0) {
            state.SkipWithError("sox and lame are needed");
            return;
        }
        std::vector<std::string> batches[2];
        for (int i = 0; i < 2 * perBatch; ++i) {
            const std::string path = dir.file("music/track-" + std::to_string(i) + ".mp3");
            if (i > 0) std::filesystem::copy_file(first, path);
            batches[i / perBatch].push_back(path);
        }

        LabelerSetting setting(dir);
        if (!setting.startServices() || !setting.startDaemon()) {
            state.SkipWithError("the stand-ins or the daemon did not start");
            return;
        }
        if (!setting.addAndWait(batches[0])) {
            state.SkipWithError("the first batch was not identified");
            return;
        }
        const long afterFirst = residentKiB(setting.daemonPid());
        if (!setting.addAndWait(batches[1])) {
            state.SkipWithError("the second batch was not identified");
            return;
        }
        const long afterSecond = residentKiB(setting.daemonPid());
        setting.stopDaemon();

        // The floor: the same library, nothing left to identify, idle.
        if (!setting.startDaemon()) {
            state.SkipWithError("the daemon did not start again");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long floor = residentKiB(setting.daemonPid());
        // The log starts afresh with each run: this one identified nothing.
        const bool idle = countInFile(setting.logPath(), "Waiting for Pelorind") == 0;
        setting.stopDaemon();
        if (!idle) {
            state.SkipWithError("the restarted daemon found tracks to identify");
            return;
        }

        const double mib = 1024.0;
        state.counters["tracks_per_batch"] = perBatch;
        state.counters["rss_after_first_MiB"] = afterFirst / mib;
        state.counters["rss_after_second_MiB"] = afterSecond / mib;
        state.counters["idle_floor_MiB"] = floor / mib;
        state.counters["ratio_first"] = floor > 0 ? static_cast<double>(afterFirst) / floor : 0;
        state.counters["ratio_second"] = floor > 0 ? static_cast<double>(afterSecond) / floor : 0;
        state.counters["growth_KiB_per_track"] = static_cast<double>(afterSecond - afterFirst) / perBatch;
    }
}

BENCHMARK(BM_LabelerMemoryWhileIdentifying)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
