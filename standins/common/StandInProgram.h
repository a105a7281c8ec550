#pragma once
// The command-line program around a stand-in service: every option takes
// one value, the service's table comes from a file, and the program prints
// one flushed line per event until SIGINT or SIGTERM.
#include <functional>
#include <initializer_list>
#include <string>

namespace standin {

struct ProgramOption {
    const char* name;                         // "--port"
    std::function<bool(const char*)> accept;  // false when the value is bad
};

// False on an unknown option, a missing value or a value refused.
bool parseOptions(int argc, char** argv, std::initializer_list<ProgramOption> options);

// A decimal in [low, high], the whole text.
bool parseNumber(const char* text, long low, long high, int& out);

// Reads the file and hands its text to load. On failure prints
// "<program>: cannot read <path>" or "<program>: bad <what> line: <error>"
// to standard error and returns false.
bool loadFile(const char* program, const std::string& path, const char* what,
              const std::function<bool(const std::string& text, std::string& error)>& load);

// One line on standard output, flushed at once for the reader on the pipe.
void printLine(const std::string& line);

// The end of every stand-in program once its service was started (or not):
// "<program>: cannot listen" and 1 when it was not; otherwise the service's
// first line, printed once SIGINT and SIGTERM are caught, then 0 when one
// of them arrives.
int serveUntilStopped(const char* program, bool started, const std::function<std::string()>& firstLine);

}  // namespace standin
