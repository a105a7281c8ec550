#include "standins/common/StandInProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {
namespace {

// A stop signal may land on any thread, so it wakes the main thread through
// a pipe instead of interrupting a pause() that may not be the one it hit.
int wakeUp[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (::write(wakeUp[1], &byte, 1) < 0) {
        // The pipe is full: a stop is on its way already.
    }
    errno = saved;
}

}  // namespace

bool parseOptions(int argc, char** argv, std::initializer_list<ProgramOption> options) {
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) return false;
        const std::string arg = argv[i];
        const char* value = argv[++i];
        bool known = false;
        for (const ProgramOption& option : options) {
            if (arg != option.name) continue;
            if (!option.accept(value)) return false;
            known = true;
            break;
        }
        if (!known) return false;
    }
    return true;
}

bool parseNumber(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

bool loadFile(const char* program, const std::string& path, const char* what,
              const std::function<bool(const std::string& text, std::string& error)>& load) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!load(text.str(), error)) {
        std::fprintf(stderr, "%s: bad %s line: %s\n", program, what, error.c_str());
        return false;
    }
    return true;
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int serveUntilStopped(const char* program, bool started, const std::function<std::string()>& firstLine) {
    if (!started) {
        std::fprintf(stderr, "%s: cannot listen\n", program);
        return 1;
    }
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s: cannot make its stop pipe\n", program);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    printLine(firstLine());
    pollfd stop{wakeUp[0], POLLIN, 0};
    while (::poll(&stop, 1, -1) <= 0) {
        // Interrupted: the signal's byte is in the pipe or on its way.
    }
    return 0;
}

}  // namespace standin
