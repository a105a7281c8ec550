/*
 * Gives the messaging tests their event-driven waiting and their peers for a local-socket server.
 * The waits go through waitFor(), which runs the event loop between checks, so a server living in
 * the test process can answer while a test waits on a forked child or a socket. PeerProcess talks
 * to its child over two pipes: the child writes one report, then stays until the parent closes the
 * control pipe. RawPeer collects incoming bytes as they arrive and cuts them into documents, which
 * its lookups address by order of arrival.
 */
#include "tests/Shared/messaging_test_support.h"

#include <QDir>
#include <QDomElement>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace msgtest {

QCoreApplication* app() {
    // QCoreApplication keeps a reference to argc and the argv pointer, so these must live as long
    // as the application, which is not deleted here.
    static int argc = 1;
    static char name[] = "test_messaging";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return instance;
}

// A condition that already holds returns at once without processing events, and one that turns
// true just at the deadline still counts because it is checked once more.
bool waitFor(const std::function<bool()>& done, int ms) {
    app();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves deleteLater() requests pending when no event loop is running, so
        // they are delivered here; otherwise objects waiting for deletion would outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms) {
    waitFor([] { return false; }, ms);
}

int connectAsOtherUser(const QByteArray& path, const std::function<int(int fd)>& act) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group has to change first: once the user id is dropped, the process no longer has
        // the right to change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the copy stops one byte short, so the path stays terminated; a
        // longer path is cut.
        std::memcpy(address.sun_path, path.constData(),
                    std::min(static_cast<size_t>(path.size()), sizeof address.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        ::_exit(act(fd));
    }
    int status = 0;
    // Polling instead of a blocking waitpid() keeps events running, which a server in this process
    // needs to serve the child.
    if (!waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; })) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

long monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 345678901 ns give 2000 + 345 = 2345 ms.
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// The child of a PeerProcess. Forked from a process with threads, it keeps
// to calls that are safe there: no allocation, no locks.
[[noreturn]] void holdConnections(const sockaddr_un& address, int* fds, int count, int answerMs, int reportFd,
                                  int controlFd) {
    // Closes everything from 3 up except the two pipe ends. With the report on 6 and control on 7,
    // it closes 3 to 5, finds no gap between them, then closes 8 upward. That must include the
    // inherited write end of the control pipe, or the final read would never see its end.
    const unsigned low = static_cast<unsigned>(std::min(reportFd, controlFd));
    const unsigned high = static_cast<unsigned>(std::max(reportFd, controlFd));
    if (low > 3) ::close_range(3, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, UINT_MAX, 0);

    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // The extra 64 leave room for other descriptors. For 2000 connections 2064 are wanted: a
        // soft limit of 1024 rises to 2064 under a hard limit of 4096, but only to 1500 under one
        // of 1500.
        const rlim_t wanted = static_cast<rlim_t>(count) + 64;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    // A connect waits while the backlog is full, but not for ever.
    const timeval patience{5, 0};
    PeerProcess::Report report;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            fds[report.connected++] = fd;
        else
            ::close(fd);
    }
    const long end = monotonicMs() + answerMs;
    for (;;) {
        int waiting = 0;
        // Counted afresh in each round: peeking leaves the byte in place, so a greeted connection
        // shows up again every time.
        report.greeted = report.closed = 0;
        for (int i = 0; i < report.connected; ++i) {
            char byte = 0;
            const ssize_t n = ::recv(fds[i], &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0)
                ++report.greeted;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                ++waiting;
            else
                ++report.closed;
        }
        // With answerMs 0 the deadline has already been reached, so exactly one round is made.
        if (waiting == 0 || monotonicMs() >= end) break;
        ::poll(nullptr, 0, 20);
    }
    if (::write(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) ::_exit(1);
    char byte = 0;
    // Blocks until the parent closes its write end, which makes read() return 0; only an
    // interrupted read is repeated.
    while (::read(controlFd, &byte, 1) < 0 && errno == EINTR) {}
    ::_exit(0);
}

QString escape(const QString& value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '&':
                out += QStringLiteral("&amp;");
                break;
            case '<':
                out += QStringLiteral("&lt;");
                break;
            case '>':
                out += QStringLiteral("&gt;");
                break;
            case '"':
                out += QStringLiteral("&quot;");
                break;
            // Line breaks and tabs go out as character references because an XML parser turns the
            // bare characters into spaces inside an attribute value.
            case '\n':
                out += QStringLiteral("&#10;");
                break;
            case '\r':
                out += QStringLiteral("&#13;");
                break;
            case '\t':
                out += QStringLiteral("&#9;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

QByteArray document(const QString& name, const Attributes& attributes) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<") + name;
    // Only values are escaped; the element name and the keys must already be valid XML names.
    for (const auto& [key, value] : attributes)
        text += QLatin1Char(' ') + key + QStringLiteral("=\"") + escape(value) + QLatin1Char('"');
    text += QStringLiteral("/>\n");
    return text.toUtf8();
}

int threadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int openFileCount() {
    // System entries are needed because the links of sockets and pipes point to no real path.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// If a pipe or the fork fails, the object stays empty: pid() is -1, and waitForReport() and
// release() return false.
PeerProcess::PeerProcess(const QByteArray& path, int count, int answerMs) {
    int report[2] = {-1, -1};
    int control[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    if (::pipe2(control, O_CLOEXEC) != 0) return;
    UniqueFd controlRead(control[0]), controlWrite(control[1]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(static_cast<size_t>(path.size()), sizeof address.sun_path - 1));
    // Allocated before the fork because the child must not allocate.
    std::vector<int> fds(static_cast<size_t>(std::max(count, 0)), -1);
    const pid_t child = ::fork();
    if (child == 0) holdConnections(address, fds.data(), count, answerMs, reportWrite.get(), controlRead.get());
    if (child < 0) return;
    m_pid = child;
    // The parent's other two ends close on return. Its copy of the report's write end has to go,
    // or a child that dies early would never produce an end of file.
    m_report = std::move(reportRead);
    m_control = std::move(controlWrite);
}

PeerProcess::~PeerProcess() {
    if (m_pid <= 0) return;
    m_control.reset();
    int status = 0;
    // Up to 500 tries of 10 ms, about 5 s, without processing events.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) return;
        ::usleep(10000);
    }
    // Still connecting to a server that no longer accepts.
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
}

bool PeerProcess::waitForReport(Report* report, int ms) {
    if (!m_report) return false;
    bool got = false;
    waitFor(
        [&] {
            // The report can be read once; a later call sees only the end of the pipe when the
            // child exits, and returns false.
            pollfd fd{m_report.get(), POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0) return false;
            // A child that ended without a report gives an empty read.
            got = ::read(m_report.get(), report, sizeof *report) == static_cast<ssize_t>(sizeof *report);
            return true;
        },
        ms);
    return got;
}

bool PeerProcess::release(int ms) {
    m_control.reset();
    if (m_pid <= 0) return false;
    int status = 0;
    // On a timeout the pid is kept, so the destructor can still end and reap the child.
    if (!waitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, ms)) return false;
    m_pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RawPeer::RawPeer(const QString& path) {
    app();
    // Connected before the socket opens, so a greeting that arrives during the wait is not missed.
    QObject::connect(&socket, &QLocalSocket::readyRead, [this] { read(); });
    socket.connectToServer(path);
    socket.waitForConnected(5000);
}

bool RawPeer::isConnected() const { return socket.state() == QLocalSocket::ConnectedState; }

void RawPeer::send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {}
}

void RawPeer::close() {
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(5000);
}

void RawPeer::read() {
    m_raw += socket.readAll();
    // Every document the transport writes starts with the declaration; a
    // piece between two starts is one document, the last one once it parses.
    for (;;) {
        const qsizetype start = m_raw.indexOf("<?xml");
        if (start < 0) return;
        const qsizetype next = m_raw.indexOf("<?xml", start + 1);
        // With one whole document and half of another buffered, the first round stores the whole
        // one and removes it; the second leaves the half for the next readyRead.
        const QByteArray piece = next < 0 ? m_raw.mid(start) : m_raw.mid(start, next - start);
        QDomDocument doc;
        if (!doc.setContent(piece)) {
            if (next < 0) return;  // not complete yet
            doc = QDomDocument();  // keep the slot: a broken document is a finding
        }
        m_documents.append(doc);
        m_raw.remove(0, next < 0 ? m_raw.size() : next);
    }
}

bool RawPeer::waitForDocuments(int count, int ms) {
    return waitFor([&] { return documentCount() >= count; }, ms);
}

QString RawPeer::waitForHello() {
    if (!waitForDocuments(1) || name(0) != QLatin1String("hello")) return QString();
    return attribute(0, QStringLiteral("plug-in-id"));
}

int RawPeer::findResponse(const QString& messageId) const {
    for (int i = 0; i < documentCount(); ++i) {
        if (name(i) == QLatin1String("response") && attribute(i, QStringLiteral("message-id")) == messageId) return i;
    }
    return -1;
}

// The message id must be new to this peer, since an earlier response with the same id would end
// the wait at once.
QString RawPeer::exchange(const QByteArray& bytes, const QString& messageId) {
    send(bytes);
    if (!waitFor([&] { return findResponse(messageId) >= 0; })) return QString();
    return attribute(findResponse(messageId), QStringLiteral("result"));
}

// An index out of range yields a null document, and so an empty string.
QString RawPeer::name(int index) const { return m_documents.value(index).documentElement().tagName(); }

QString RawPeer::attribute(int index, const QString& attribute) const {
    return m_documents.value(index).documentElement().attribute(attribute);
}

}  // namespace msgtest
