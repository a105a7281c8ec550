#pragma once
// A child process that opens many idle connections to a local socket and
// holds them until told to let go, so a flood costs the test process no
// descriptors of its own.
#include "foundation/UniqueFd.h"

#include <QByteArray>

#include <sys/types.h>

namespace msgtest {

class SocketFlood {
public:
    // Forks the child, which raises its own open-file limit as far as it
    // needs, then connects `count` times to `path` (each connect waits at
    // most 5 s) and reports how many succeeded.
    SocketFlood(const QByteArray& path, int count);
    // Lets go and reaps the child.
    ~SocketFlood();
    SocketFlood(const SocketFlood&) = delete;
    SocketFlood& operator=(const SocketFlood&) = delete;

    // Waits up to `ms`, processing events, for the child to have tried all
    // its connections; false when it did not report (then connected() and
    // failed() are -1).
    bool waitUntilOpened(int ms = 60000);
    int connected() const { return m_connected; }
    int failed() const { return m_failed; }

    // The child closes all its connections and ends; true when it ended
    // normally within `ms` (events are processed meanwhile).
    bool release(int ms = 10000);

private:
    pid_t m_child = -1;
    UniqueFd m_report;  // read end: the child's counts
    UniqueFd m_hold;    // write end: closing it lets the child go
    int m_connected = -1;
    int m_failed = -1;
};

}  // namespace msgtest
