// Stand-in for the outside analyser program:
//   orxcore analyze|fp|validate|quickvalidate <audio file> <result file> [-qtmp3]
// Exit status 0 after the result file was written; 1 for a bad command
// line, 2 when the audio cannot be decoded or the result not written.
//
// Test controls (environment variables), applied only to files whose path
// contains ORXCORE_ONLY when that is set, and only to the commands listed in
// ORXCORE_COMMANDS (comma-separated) when that is set:
//   ORXCORE_HANG=1          sleep until killed, writing nothing
//   ORXCORE_EXIT_CODE=n     write the result file, then exit with status n
//   ORXCORE_FIRST_BYTE=n    write n as the result's first byte
//   ORXCORE_SHORT=1         write only the first half of the result
// ORXCORE_LOG=<file> appends one line per run: the arguments, tab-separated.
// ORXCORE_LIMIT_LOG=<file> appends one line per run: the soft limit on open
// files the program was started with ("unlimited" for none).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "standins/orxcore/Decode.h"
#include "standins/orxcore/Features.h"
#include "standins/orxcore/ResultFiles.h"

namespace {

const char* env(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && *v != 0 ? v : nullptr;
}

bool controlsApply(const std::string& command, const std::string& path) {
    if (const char* only = env("ORXCORE_ONLY"); only != nullptr && path.find(only) == std::string::npos) return false;
    if (const char* commands = env("ORXCORE_COMMANDS")) {
        std::string list = std::string(",") + commands + ",";
        if (list.find("," + command + ",") == std::string::npos) return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void appendLine(const char* path, const std::string& line) {
    if (path == nullptr) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, line + "\n");
    close(fd);
}

void logRun(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += std::string(i ? "\t" : "") + argv[i];
    appendLine(env("ORXCORE_LOG"), line);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        appendLine(env("ORXCORE_LIMIT_LOG"),
                   limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "-qtmp3") != 0)) return 1;
    const std::string command = argv[1], path = argv[2], resultPath = argv[3];
    if (command != "analyze" && command != "fp" && command != "validate" && command != "quickvalidate") return 1;
    logRun(argc, argv);
    const bool controlled = controlsApply(command, path);
    if (controlled && env("ORXCORE_HANG") != nullptr)
        for (;;) pause();

    orxcore::DecodedAudio audio;
    if (!orxcore::decodeAudio(path, audio)) return 2;
    std::string result;
    if (command == "analyze") {
        int16_t values[35];
        orxcore::analysisOf(audio.samples, values);
        result = orxcore::analysisFile(values);
    } else if (command == "fp") {
        result = orxcore::fingerprintFile(orxcore::fingerprintOf(audio.samples));
    } else {
        int64_t first = 0, second = 0;
        orxcore::validationOf(audio.samples, audio.sourceRate, first, second);
        result = orxcore::validationFile(first, second);
    }
    if (controlled) {
        if (const char* b = env("ORXCORE_FIRST_BYTE")) result[0] = static_cast<char>(std::atoi(b));
        if (env("ORXCORE_SHORT") != nullptr) result.resize(result.size() / 2);
    }
    int fd = open(resultPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 2;
    const bool written = writeAll(fd, result);
    if (close(fd) != 0 || !written) return 2;
    if (controlled)
        if (const char* code = env("ORXCORE_EXIT_CODE")) return std::atoi(code);
    return 0;
}
