// The stand-in look-up server as a program.
//
//   lookupStandIn [--port N] [--proxy-port N] [--script FILE]
//       Serves the direct protocol on N (default 10001) and the proxy page
//       on the proxy port (default 80); 0 takes any free port, -1 none.
//       The first line printed is "ports DIRECT PROXY"; then one line per
//       request as decoded. Runs until interrupted.
#include <cstdio>
#include <string>

#include "standins/common/StandInProgram.h"
#include "standins/lookupserver/StandInLookupServer.h"

int main(int argc, char** argv) {
    int port = 10001;
    int proxyPort = 80;
    std::string scriptPath;
    const bool understood = standin::parseOptions(
        argc, argv,
        {{"--port", [&](const char* v) { return standin::parseNumber(v, -1, 65535, port); }},
         {"--proxy-port", [&](const char* v) { return standin::parseNumber(v, -1, 65535, proxyPort); }},
         {"--script", [&](const char* v) { return scriptPath = v, true; }}});
    if (!understood) {
        std::fprintf(stderr, "usage: lookupStandIn [--port N] [--proxy-port N] [--script FILE]\n");
        return 2;
    }
    standin::StandInLookupServer server;
    const auto load = [&](const std::string& text, std::string& error) { return server.loadScript(text, error); };
    if (!scriptPath.empty() && !standin::loadFile("lookupStandIn", scriptPath, "script", load)) return 1;
    server.setPrinter(standin::printLine);
    const int result = standin::serveUntilStopped("lookupStandIn", server.start(port, proxyPort), [&] {
        return "ports " + std::to_string(server.directPort()) + " " + std::to_string(server.proxyPagePort());
    });
    server.stop();
    return result;
}
