#include "daemon/SignalRelay.h"

#include <QDebug>
#include <QSocketNotifier>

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

void closeEnds() {
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
}

}  // namespace

SignalRelay::SignalRelay(const std::vector<int>& handled, QObject* parent) : QObject(parent) {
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

    for (int signal : handled) {
        struct sigaction action {};
        action.sa_handler = relaySignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(signal, &action, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) {
            // A daemon started with a signal ignored keeps ignoring it.
            ::sigaction(signal, &previous, nullptr);
            continue;
        }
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
