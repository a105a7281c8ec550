#pragma once
// Helpers of the background-processing tests: tone files written by hand,
// the stand-in analyser in the build's program folder, a listener that
// records progress and tasks from any thread, and a look at the analyser
// children of this process.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/LibraryFixture.h"

namespace jobtest {

// A 16-bit mono PCM WAV file of a sine tone.
inline std::string wavBytes(double seconds, double hz, int rate = 8000) {
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    std::string data;
    data.reserve(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
        data += le(static_cast<uint16_t>(v), 2);
    }
    return "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
           le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(data.size(), 4) + data;
}

// The folder of the stand-in programs.
inline std::string binDir() {
    const char* bin = std::getenv("TW_BIN_DIR");
    return bin != nullptr ? bin : "";
}

// Process ids of the children of this process named orxcore.
inline std::vector<int> analyserChildren() {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == getpid() && name == "orxcore") found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Files in a folder.
inline std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    return names;
}

// Records what background processing reports, from whichever thread.
class ProcessingListener : public librarytest::RecordingListener {
public:
    struct Task {
        int worker, kind;
        std::wstring path;
        int seconds;
        bool ok, start;
    };
    std::mutex mutex;
    std::vector<int> progressKinds;
    std::vector<Veltracore::Song*> finishedSongs;  // songs of kind 3 reports
    std::vector<Task> tasks;
    std::atomic<bool> cancel{false};
    // Called with kind 0, before any worker runs.
    std::function<void()> atStart;
    // Called with kind 5, when the last worker ends.
    std::function<void()> atEnd;

    int checkProgress(const Veltracore::Engine*, Veltracore::Song* song, int kind, void*) override {
        if (kind == 0 && atStart) atStart();
        if (kind == 5 && atEnd) atEnd();
        std::lock_guard<std::mutex> hold(mutex);
        progressKinds.push_back(kind);
        if (kind == 3) finishedSongs.push_back(song);
        return 0;
    }
    void startTask(const Veltracore::Engine*, int worker, int kind, const wchar_t* path, int estimate, void*) override {
        std::lock_guard<std::mutex> hold(mutex);
        tasks.push_back({worker, kind, path, estimate, false, true});
    }
    void stopTask(const Veltracore::Engine*, int worker, int kind, const wchar_t* path, int elapsed, bool ok,
                  void*) override {
        std::lock_guard<std::mutex> hold(mutex);
        tasks.push_back({worker, kind, path, elapsed, ok, false});
    }
    bool isCanceled(void*) override { return cancel; }
    int count(int kind) {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (int k : progressKinds) n += k == kind;
        return n;
    }
};

}  // namespace jobtest
