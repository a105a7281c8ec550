#pragma once
// A program started for a test, its standard output on a pipe, read a line
// at a time; stopped with SIGTERM and reaped at the latest when the object
// goes.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

class ChildProgram {
public:
    // args[0] is the program's path.
    explicit ChildProgram(const std::vector<std::string>& args);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line without its line end; empty at the end of the output.
    std::string line();
    // Reads the line "port N" a server prints first; N, or -1 for any other line.
    int readPort();
    // Waits for the program to end (after SIGTERM when stop); its wait status.
    int wait();
    int stop();

    pid_t pid = -1;  // -1 once reaped
    FILE* out = nullptr;
};

}  // namespace testsupport
