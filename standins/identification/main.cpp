// The stand-in fingerprint identification service as a program.
//
//   identificationStandIn [--port N] [--table FILE] [--delay MS]
//       Serves on 127.0.0.1 port N (default 80; 0 takes any free port). The
//       first line printed is "port N"; then one line per request. The
//       table's lines are "<fingerprint or identifier> <status> <answer>"
//       (the key "*" answers every other fingerprint or identifier);
//       --delay makes every answer wait MS milliseconds (slow mode). Runs
//       until interrupted.
#include <cstdio>
#include <string>

#include "standins/common/StandInProgram.h"
#include "standins/identification/StandInIdentification.h"

int main(int argc, char** argv) {
    int port = 80;
    int delay = 0;
    std::string tablePath;
    const bool understood =
        standin::parseOptions(argc, argv,
                              {{"--port", [&](const char* v) { return standin::parseNumber(v, 0, 65535, port); }},
                               {"--delay", [&](const char* v) { return standin::parseNumber(v, 0, 3600000, delay); }},
                               {"--table", [&](const char* v) { return tablePath = v, true; }}});
    if (!understood) {
        std::fprintf(stderr, "usage: identificationStandIn [--port N] [--table FILE] [--delay MS]\n");
        return 2;
    }
    standin::StandInIdentification service;
    const auto load = [&](const std::string& text, std::string& error) { return service.loadTable(text, error); };
    if (!tablePath.empty() && !standin::loadFile("identificationStandIn", tablePath, "table", load)) return 1;
    service.setDelay(delay);
    service.setPrinter(standin::printLine);
    const int result = standin::serveUntilStopped("identificationStandIn", service.start(port),
                                                  [&] { return "port " + std::to_string(service.port()); });
    service.stop();
    return result;
}
