// The stand-in catalogue search service as a program.
//
//   catalogueStandIn [--port N] [--table FILE]
//       Serves on 127.0.0.1 port N (default 443, plain HTTP; 0 takes any
//       free port). The first line printed is "port N"; then one line per
//       request (never its query, which holds the client key). The table's
//       lines are "<index> <q|id> <URL-encoded text> <status> <answer>".
//       Runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "standins/catalogue/StandInCatalogue.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: catalogueStandIn [--port N] [--table FILE]\n");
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
    int port = 443;
    std::string tablePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--port") {
            if (!parseNumber(argv[++i], 0, 65535, port)) return usage();
        } else if (arg == "--table") {
            tablePath = argv[++i];
        } else {
            return usage();
        }
    }
    standin::StandInCatalogue service;
    if (!tablePath.empty()) {
        std::ifstream file(tablePath);
        if (!file) {
            std::fprintf(stderr, "catalogueStandIn: cannot read %s\n", tablePath.c_str());
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        if (!service.loadTable(text.str(), error)) {
            std::fprintf(stderr, "catalogueStandIn: bad table line: %s\n", error.c_str());
            return 1;
        }
    }
    service.setPrinter(printLine);
    if (!service.start(port)) {
        std::fprintf(stderr, "catalogueStandIn: cannot listen\n");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    printLine("port " + std::to_string(service.port()));
    while (!stopRequested) pause();
    service.stop();
    return 0;
}
