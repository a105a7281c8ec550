/*
 * Listens on a Unix stream socket bound to a file and hands accepted connections out as
 * QLocalSocket objects. A call to listen() sets up descriptor, file and notifier in that order,
 * and close() undoes whatever part of this was reached. The notifier turns a readable socket into
 * newConnection(), upon which the owner calls nextPendingConnection() until it gets null. When an
 * accept runs out of resources, pause() silences the notifier and a single-shot timer leads to
 * resume().
 */
#include "Shared/UserSocketListener.h"

#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A run of failed accepts is logged once in this time.
constexpr qint64 kPauseLogIntervalMs = 10000;

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

UserSocketListener::UserSocketListener(QObject* parent) : QObject(parent), m_resumeTimer(new QTimer(this)) {
    m_resumeTimer->setSingleShot(true);
    m_resumeTimer->setInterval(kPauseMs);
    connect(m_resumeTimer, &QTimer::timeout, this, &UserSocketListener::resume);
}

UserSocketListener::~UserSocketListener() { close(); }

bool UserSocketListener::listen(const QString& path) {
    // Listening again first drops the earlier socket and its file.
    close();
    m_error.clear();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for a terminating zero: with the 108 bytes of sun_path on Linux, 107
    // bytes still fit and 108 are refused.
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof address.sun_path) {
        m_error = QStringLiteral("unusable socket path %1").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        m_error = errorText(errno);
        return false;
    }
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error text is taken before close(), whose own system calls may change errno.
        m_error = errorText(errno);
        // m_path is still empty here, so close() leaves alone the existing file that made bind()
        // fail.
        close();
        return false;
    }
    // From here on the file is ours, and close() removes it.
    m_path = path;
    // Nobody can connect before listen(), so the file is private before
    // the first connection can reach it.
    if (::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, SOMAXCONN) != 0) {
        m_error = errorText(errno);
        close();
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UserSocketListener::newConnection);
    return true;
}

void UserSocketListener::close() {
    m_resumeTimer->stop();
    // The notifier goes before the descriptor is closed, so it does not watch a number the system
    // may hand out again.
    delete std::exchange(m_notifier, nullptr);
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_path.isEmpty()) QFile::remove(std::exchange(m_path, QString()));
}

std::unique_ptr<QLocalSocket> UserSocketListener::nextPendingConnection() {
    if (m_fd < 0 || m_resumeTimer->isActive()) return nullptr;
    for (;;) {
        // The close-on-exec flag of the listening socket does not pass to accepted ones, so it is
        // asked for again.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            auto socket = std::make_unique<QLocalSocket>();
            if (socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) return socket;
            ::close(fd);  // not taken over
            continue;
        }
        const int error = errno;
        // The peer gave up before it was accepted: on to the next one.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return nullptr;
        // Out of descriptors or memory: the connection stays in the backlog
        // until something was released.
        pause(error);
        return nullptr;
    }
}

void UserSocketListener::pause(int error) {
    // The waiting connection keeps the socket readable, so an enabled notifier would fire on every
    // turn of the event loop during the pause.
    if (m_notifier) m_notifier->setEnabled(false);
    m_resumeTimer->start();
    // With pauses 250 ms apart, about forty fall into the 10000 ms window: the first is logged,
    // the others are counted for the next report.
    if (m_lastPauseLogged.isValid() && m_lastPauseLogged.elapsed() < kPauseLogIntervalMs) {
        ++m_pausesSinceLogged;
        return;
    }
    if (m_pausesSinceLogged > 0)
        qWarning() << "accept"
                   << "Pausing new connections:" << errorText(error) << "(" << m_pausesSinceLogged
                   << "more pauses since the last report)";
    else
        qWarning() << "accept"
                   << "Pausing new connections:" << errorText(error);
    m_lastPauseLogged.start();
    m_pausesSinceLogged = 0;
}

void UserSocketListener::resume() {
    if (m_notifier) m_notifier->setEnabled(true);
}
