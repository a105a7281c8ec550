#include "daemon/SignalRelay.h"

#include "foundation/UniqueFd.h"

#include <QDebug>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OVD {

namespace {

// The pair's ends: the handler writes to one, the event loop reads the other.
std::atomic<int> writeEnd{-1};
int readEnd = -1;

void relaySignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = writeEnd.load();
    if (fd >= 0 && ::write(fd, &number, 1) < 0) {
        // Dropped: the pipe is full of signals not yet taken.
    }
    errno = savedErrno;
}

// Qt sets SIGPIPE to ignored for the whole process, once, the first time it
// writes to a socket itself, replacing whatever handler is in force then. A
// one-byte write of our own lets that happen now, before the handler is
// installed, so the handler stays.
void letQtIgnoreSigpipeNow() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    UniqueFd ours(ends[0]);
    const UniqueFd peer(ends[1]);
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(ours.get())) return;
    ours.release();  // the socket closes it
    socket.write("", 1);
    socket.flush();
}

void closeEnds() {
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
}

}  // namespace

std::vector<int> SignalRelay::ignoredNow(const std::vector<int>& among) {
    std::vector<int> ignored;
    for (int signal : among) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ignored.push_back(signal);
    }
    return ignored;
}

SignalRelay::SignalRelay(const std::vector<int>& handled, const std::vector<int>& ignoredAtStart, QObject* parent)
    : QObject(parent) {
    int ends[2] = {-1, -1};
    if (writeEnd.load() >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        qCritical() << "SignalRelay"
                    << "can't make the signal socket pair";
        return;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    readEnd = ends[0];
    writeEnd = ends[1];
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalRelay::drain);

    if (std::find(handled.begin(), handled.end(), SIGPIPE) != handled.end()) letQtIgnoreSigpipeNow();
    for (int signal : handled) {
        // A daemon started with a signal ignored keeps ignoring it.
        if (std::find(ignoredAtStart.begin(), ignoredAtStart.end(), signal) != ignoredAtStart.end()) continue;
        struct sigaction action {};
        action.sa_handler = relaySignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

SignalRelay::~SignalRelay() {
    // The handlers stay: with the pair closed they drop what arrives, so a
    // signal during the rest of the shutdown cannot end the process midway.
    delete m_notifier;
    m_notifier = nullptr;
    closeEnds();
}

void SignalRelay::drain() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t count = ::read(readEnd, numbers, sizeof numbers);
        if (count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) emit signalReceived(numbers[i]);
    }
}

}  // namespace OVD
