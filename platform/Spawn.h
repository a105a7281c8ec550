#pragma once
// Starting an outside program as a child process, without a shell.

namespace platform {

// Starts the program at `path` with the null-terminated argument and
// environment arrays, as posix_spawn does, except that the child starts with
// the soft open-file limit this process was started with (StartingLimits).
// Returns the child's process id, which the caller waits for; -1 with errno
// set when no child runs the program (a program that cannot be executed
// included: that child is reaped here).
int spawnChild(const char* path, char* const argv[], char* const envp[]);

}  // namespace platform
