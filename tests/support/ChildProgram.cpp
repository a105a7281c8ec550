/*
 * Runs a program through fork and execv with its standard output on a pipe that the parent reads
 * as a stdio stream. The pid doubles as the state: wait() sets it to -1 once the child is reaped,
 * so a later stop() or the destructor signals nothing. A program that prints more than the pipe
 * holds blocks until it is read, so read its output before wait().
 */
#include "tests/support/ChildProgram.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

ChildProgram::ChildProgram(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held this end open, reading would never reach the end of the output.
    close(fds[1]);
    out = fdopen(fds[0], "r");
}

ChildProgram::~ChildProgram() {
    if (pid > 0) stop();
    if (out != nullptr) fclose(out);
}

int ChildProgram::wait() {
    int status = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
    return status;
}

int ChildProgram::stop() {
    if (pid > 0) kill(pid, SIGTERM);
    return wait();
}

int ChildProgram::readPort() {
    const std::string first = line();
    int port = -1;
    if (sscanf(first.c_str(), "port %d", &port) != 1) return -1;
    return port;
}

std::string ChildProgram::line() {
    char buffer[4096];
    if (out == nullptr || fgets(buffer, sizeof buffer, out) == nullptr) return std::string();
    std::string text = buffer;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace testsupport
