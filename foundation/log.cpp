#include "foundation/log.h"

#include "foundation/CocoaUtil.h"
#include "foundation/UniqueFd.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

bool logging = true;
wchar_t* logFile = nullptr;
bool logex = false;
bool logLocks = false;
bool debug = false;

namespace {

// The time stamp that precedes a message: the ctime text (which ends in its
// own newline), or the number of seconds and a newline when there is none.
std::string stamp(long when) {
    time_t t = when < 0 ? time(nullptr) : static_cast<time_t>(when);
    char buffer[64];
    if (ctime_r(&t, buffer)) return buffer;
    return std::to_string(static_cast<long>(t)) + "\n";
}

// Appends the text to the log file in one write, so that messages of
// different threads never interleave.
void append(const std::string& text) {
    if (!logging || !logFile) return;
    UniqueFd fd(_wopen(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd) platform::writeAll(fd.get(), text.data(), text.size());
}

}  // namespace

void log(long when, const wchar_t* message) {
    if (!logging || !logFile) return;
    std::string text = squash(message);
    if (when == 0)
        append(text + "\n");
    else
        append(stamp(when) + " " + text + "\n");
}

void log(long when, const char* message) {
    if (!logging || !logFile) return;
    std::string text = message ? message : "";
    bool hasNewline = text.find('\n') != std::string::npos;
    if (when != 0) text = stamp(when) + " " + text;
    if (!hasNewline) text += "\n";
    append(text);
}

void logcrash(const wchar_t* where) {
    std::wstring text = L"Trapped exception in ";
    if (where) text += where;
    log(0, text.c_str());
}
