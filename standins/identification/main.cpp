// The stand-in fingerprint identification service as a program.
//
//   identificationStandIn [--port N] [--table FILE] [--delay MS]
//       Serves on 127.0.0.1 port N (default 80; 0 takes any free port). The
//       first line printed is "port N"; then one line per request. The
//       table's lines are "<fingerprint or identifier> <status> <answer>";
//       --delay makes every answer wait MS milliseconds (slow mode). Runs
//       until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "standins/identification/StandInIdentification.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: identificationStandIn [--port N] [--table FILE] [--delay MS]\n");
    return 2;
}

bool parseNumber(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 80;
    int delay = 0;
    std::string tablePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--port") {
            if (!parseNumber(argv[++i], 0, 65535, port)) return usage();
        } else if (arg == "--delay") {
            if (!parseNumber(argv[++i], 0, 3600000, delay)) return usage();
        } else if (arg == "--table") {
            tablePath = argv[++i];
        } else {
            return usage();
        }
    }
    standin::StandInIdentification service;
    if (!tablePath.empty()) {
        std::ifstream file(tablePath);
        if (!file) {
            std::fprintf(stderr, "identificationStandIn: cannot read %s\n", tablePath.c_str());
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        if (!service.loadTable(text.str(), error)) {
            std::fprintf(stderr, "identificationStandIn: bad table line: %s\n", error.c_str());
            return 1;
        }
    }
    service.setDelay(delay);
    service.setPrinter(printLine);
    if (!service.start(port)) {
        std::fprintf(stderr, "identificationStandIn: cannot listen\n");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    printLine("port " + std::to_string(service.port()));
    while (!stopRequested) pause();
    service.stop();
    return 0;
}
