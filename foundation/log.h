#pragma once
// The engine log: one plain text file, opened, appended to and closed again
// for every message. Nothing is written while `logging` is false or
// `logFile` is null.

// Master switch (initially true).
extern bool logging;
// Path of the log file (initially null: no log). Holds its own copy.
extern wchar_t* logFile;
// Callers also log error details.
extern bool logex;
// Every LockOn acquire and release is traced.
extern bool logLocks;
// The worker threads and the analyser bridge trace their steps.
extern bool debug;

// Appends one message. `when` 0: no time stamp; negative: stamped with the
// current time; positive: stamped with that time (seconds since the epoch).
// The wide message is written as UTF-8. The stamp is the ctime text on a line
// of its own, the message follows on the next line after one space.
void log(long when, const wchar_t* message);
// The narrow message is written unchanged; no newline is added after a
// message that already holds one.
void log(long when, const char* message);

// Logs "Trapped exception in " followed by `where`, without a time stamp.
void logcrash(const wchar_t* where);
