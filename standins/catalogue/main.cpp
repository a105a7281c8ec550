// The stand-in catalogue search service as a program.
//
//   catalogueStandIn [--port N] [--table FILE]
//       Serves on 127.0.0.1 port N (default 443, plain HTTP; 0 takes any
//       free port). The first line printed is "port N"; then one line per
//       request (never its query, which holds the client key). The table's
//       lines are "<index> <q|id> <URL-encoded text> <status> <answer>".
//       Runs until interrupted.
#include <cstdio>
#include <string>

#include "standins/catalogue/StandInCatalogue.h"
#include "standins/common/StandInProgram.h"

int main(int argc, char** argv) {
    int port = 443;
    std::string tablePath;
    const bool understood =
        standin::parseOptions(argc, argv,
                              {{"--port", [&](const char* v) { return standin::parseNumber(v, 0, 65535, port); }},
                               {"--table", [&](const char* v) { return tablePath = v, true; }}});
    if (!understood) {
        std::fprintf(stderr, "usage: catalogueStandIn [--port N] [--table FILE]\n");
        return 2;
    }
    standin::StandInCatalogue service;
    const auto load = [&](const std::string& text, std::string& error) { return service.loadTable(text, error); };
    if (!tablePath.empty() && !standin::loadFile("catalogueStandIn", tablePath, "table", load)) return 1;
    service.setPrinter(standin::printLine);
    const int result = standin::serveUntilStopped("catalogueStandIn", service.start(port),
                                                  [&] { return "port " + std::to_string(service.port()); });
    service.stop();
    return result;
}
