// The stand-in look-up server as a program.
//
//   lookupStandIn [--port N] [--proxy-port N] [--script FILE]
//       Serves the direct protocol on N (default 10001) and the proxy page
//       on the proxy port (default 80); 0 takes any free port, -1 none.
//       The first line printed is "ports DIRECT PROXY"; then one line per
//       request as decoded. Runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "standins/lookupserver/StandInLookupServer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: lookupStandIn [--port N] [--proxy-port N] [--script FILE]\n");
    return 2;
}

bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < -1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 10001;
    int proxyPort = 80;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--port") {
            if (!parsePort(argv[++i], port)) return usage();
        } else if (arg == "--proxy-port") {
            if (!parsePort(argv[++i], proxyPort)) return usage();
        } else if (arg == "--script") {
            scriptPath = argv[++i];
        } else {
            return usage();
        }
    }
    standin::StandInLookupServer server;
    if (!scriptPath.empty()) {
        std::ifstream file(scriptPath);
        if (!file) {
            std::fprintf(stderr, "lookupStandIn: cannot read %s\n", scriptPath.c_str());
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        if (!server.loadScript(text.str(), error)) {
            std::fprintf(stderr, "lookupStandIn: bad script line: %s\n", error.c_str());
            return 1;
        }
    }
    server.setPrinter(printLine);
    if (!server.start(port, proxyPort)) {
        std::fprintf(stderr, "lookupStandIn: cannot listen\n");
        return 1;
    }
    std::printf("ports %d %d\n", server.directPort(), server.proxyPagePort());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) pause();
    server.stop();
    return 0;
}
