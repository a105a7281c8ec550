/*
 * Listens on a named local socket and turns each admitted connection into an OVDMessageClient,
 * which it greets, passes broadcasts to and whose messages it announces. A connection runs from
 * newConnection through admit, where user, total and per-process limits are checked, to
 * connectionClosed, which reads what is left and releases it. The connection list, the process of
 * each connection and the count per process describe the same set and must change together. All
 * connections share one budget for outgoing bytes.
 */
#include "Shared/OVDMessageServer.h"

#include "Shared/EventRun.h"
#include "Shared/OVDMessageClient.h"
#include "Shared/OpenFileLimit.h"
#include "Shared/UserSocketListener.h"
#include "Shared/UserSockets.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Descriptors one connection costs: its socket and its thread's wake-up (an
// eventfd, or the two ends of a pipe).
constexpr quint64 kDescriptorsPerConnection = 3;
// The memory of peers that went away is given back once no other went for
// this long, and at the latest this long after the first.
constexpr int kTrimDelayMs = 1000;
constexpr qint64 kTrimLatestMs = 5000;

// Hands memory freed by the connections (their buffers, their threads'
// arenas) back to the system; the allocator keeps it otherwise.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

// For a limit of 1024 this gives 1024 / 4 = 256 descriptors and 256 / 3 = 85 connections. The
// lower clamp admits one connection even when the limit is tiny.
int OVDMessageServer::maxConnectionsFor(quint64 openFileLimit) {
    // A quarter of the limit for the connections, the rest for everything else.
    const quint64 connections = openFileLimit / 4 / kDescriptorsPerConnection;
    return static_cast<int>(std::clamp<quint64>(connections, 1, kMaxConnectionsEver));
}

// Half, rounded up: 85 gives 43, and 1 still gives 1, so a single process can connect even at the
// smallest limit.
int OVDMessageServer::maxConnectionsPerProcessFor(int maxConnections) { return std::max(1, (maxConnections + 1) / 2); }

OVDMessageServer::OVDMessageServer(const QString& name, QObject* parent)
    : QObject(parent),
      m_listener(new UserSocketListener(this)),
      m_name(name),
      m_maxConnections(maxConnectionsFor(OpenFileLimit::current())),
      m_overLimit(std::make_unique<EventRun>(
          this,
          [this](int more) {
              qWarning().noquote() << QStringLiteral("newConnection refused %1 connections over the limit of %2")
                                          .arg(more + 1)
                                          .arg(m_maxConnections);
          })),
      m_overShare(std::make_unique<EventRun>(
          this,
          [this](int more) {
              qWarning().noquote() << QStringLiteral(
                                          "newConnection refused %1 connections over a process's share of %2")
                                          .arg(more + 1)
                                          .arg(maxConnectionsPerProcess());
          })),
      m_trimTimer(new QTimer(this)) {
    qRegisterMetaType<OVDMessage>();
    m_trimTimer->setSingleShot(true);
    m_trimTimer->setInterval(kTrimDelayMs);
    connect(m_trimTimer, &QTimer::timeout, this, &releaseFreedMemory);
    connect(m_listener, &UserSocketListener::newConnection, this, &OVDMessageServer::newConnection);
    // A failure to listen does not stop construction; it shows afterwards in isListening and
    // m_error.
    listen();
}

OVDMessageServer::~OVDMessageServer() {
    // The list is emptied first, so a connectionClosed call during the teardown finds nothing to
    // remove.
    const QList<OVDMessageClient*> connections = std::exchange(m_connections, {});
    for (OVDMessageClient* connection : connections) {
        connection->disconnect(this);
        // Also leaves the shared budget, which has to happen while the server's members still
        // exist. A connection that is still announced elsewhere then frees itself at the last
        // endAnnouncement.
        connection->closeConnection();
        if (connection->hasAnnouncementsInFlight())
            connection->releaseWhenIdle();
        else
            delete connection;
    }
    m_listener->close();
}

bool OVDMessageServer::isListening() const { return m_listener->isListening(); }

void OVDMessageServer::listen() {
    qDebug() << "Attempting to connect to local socket: " << m_name;
    QString folderError;
    m_path = UserSockets::socketPath(m_name, &folderError);
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no private folder for the socket: %1").arg(folderError);
        qCritical() << "OVDMessageServer"
                    << "can't listen on" << m_name << m_error;
        return;
    }
    // Listening replaces whatever file has the name, so first make sure no
    // running process serves it.
    if (QFileInfo::exists(m_path)) {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        // A socket file left behind by an ended process refuses the connection, so the probe fails
        // and listening goes ahead. Only a live server makes this one give up.
        if (probe.waitForConnected(1000)) {
            probe.abort();
            m_error = QStringLiteral("another process serves %1").arg(m_path);
            qCritical() << "OVDMessageServer"
                        << "can't listen:" << m_error;
            return;
        }
    }
    if (m_listener->listen(m_path)) {
        qDebug() << "OVDMessageServer"
                 << "listening for incomming connections";
    } else {
        qDebug() << "OVDMessageServer"
                 << "can't listern for connections:" << m_listener->errorString();
    }
    // A second attempt after deleting the file, for when a leftover file was the obstacle. The
    // outcome is judged below from the listener's state, not from this call.
    if (!m_listener->isListening()) {
        qDebug() << "Server not listening, may need to clean up";
        QFile::remove(m_path);
        m_listener->listen(m_path);
        qDebug() << m_listener->errorString() << "Ready for connection?";
    }
    if (m_listener->isListening()) {
        m_error.clear();
        qDebug() << "OVDMessageServer"
                 << "accepting at most" << m_maxConnections << "connections at once";
    } else {
        m_error = m_listener->errorString();
        qCritical() << "OVDMessageServer"
                    << "can't listen on" << m_path << m_error;
    }
}

void OVDMessageServer::newConnection() {
    qDebug() << "Connection received";
    // The cap keeps a burst of new connections from holding up the peers already served.
    for (int accepted = 0; accepted < UserSocketListener::kAcceptsPerTurn; ++accepted) {
        std::unique_ptr<QLocalSocket> socket = m_listener->nextPendingConnection();
        if (!socket) break;
        admit(std::move(socket));
    }
}

// Each refusal returns before the books are touched, and the unique_ptr then destroys the socket.
void OVDMessageServer::admit(std::unique_ptr<QLocalSocket> socket) {
    const std::optional<UserSockets::Peer> peer = UserSockets::peerOf(socket->socketDescriptor());
    // A peer whose identity cannot be determined is refused like a foreign user, so uid 0 in the
    // log can also mean unknown.
    if (!peer || !peer->sameUser) {
        qWarning() << "newConnection"
                   << "refusing a connection of another user" << (peer ? peer->uid : 0);
        socket->abort();
        return;
    }
    if (m_connections.size() >= m_maxConnections) {
        socket->abort();
        if (m_overLimit->add())
            qWarning() << "newConnection"
                       << "refusing connections over the limit of" << m_maxConnections << "at once";
        return;
    }
    // A process seen for the first time gets an entry of 0. With a share of 43, its 44th
    // simultaneous connection is refused.
    int& ofProcess = m_connectionsOfProcess[peer->pid];
    if (ofProcess >= maxConnectionsPerProcess()) {
        socket->abort();
        if (m_overShare->add())
            qWarning() << "newConnection"
                       << "refusing connections of process" << peer->pid << "over its share of"
                       << maxConnectionsPerProcess() << "at once";
        return;
    }
    ++ofProcess;
    // Created without a parent, so from here on the server must end its life, through
    // connectionClosed or the destructor.
    auto* connection = new OVDMessageClient(socket.release(), nullptr);
    m_connections.append(connection);
    m_processOf.insert(connection, peer->pid);
    // Joined before the hello is posted, so that even the first waiting bytes are counted.
    connection->setOutgoingBudget(&m_outgoing);
    connect(connection, &OVDMessageClient::messageReceived, this, &OVDMessageServer::messageReceivedSlot);
    // Queued: a write to a peer that has gone reports the disconnection
    // in the middle of handling its last message, which must finish first.
    connect(
        connection, &OVDMessageClient::disconnected, this, [this, connection]() { connectionClosed(connection); },
        Qt::QueuedConnection);
    OVDMessage hello(QStringLiteral("hello"));
    hello.setRootElementAttribute(QStringLiteral("api_version"), QStringLiteral("1"));
    connection->postMessage(hello);
    // The peer may have left before the disconnected signal was connected above, and that signal
    // would not come again. If both paths do run, the second finds the connection gone from the
    // list.
    if (!connection->isConnected()) connectionClosed(connection);
}

void OVDMessageServer::connectionClosed(OVDMessageClient* connection) {
    // A queued call may arrive after the connection was released, so the pointer is only compared
    // with the list until this test has passed.
    if (!m_connections.removeOne(connection)) return;
    const qint64 pid = m_processOf.take(connection);
    // Dropping the entry at 0 keeps the table limited to processes that still have connections.
    if (--m_connectionsOfProcess[pid] <= 0) m_connectionsOfProcess.remove(pid);
    // Whatever arrived before the peer left is still handled and announced.
    connection->readEverything();
    // Not earlier, because readEverything announces its messages through the signal that is cut
    // here.
    connection->disconnect(this);
    connection->closeConnection();
    connection->releaseWhenIdle();
    scheduleMemoryRelease();
}

// Each departure restarts the 1000 ms timer until 5000 ms have passed since the first. With one
// every 800 ms, the restart at 4800 is the last; the departure at 5600 leaves the timer alone and
// it fires at 5800.
void OVDMessageServer::scheduleMemoryRelease() {
    if (!m_trimTimer->isActive()) m_firstGoneSinceTrim.start();
    if (!m_trimTimer->isActive() || m_firstGoneSinceTrim.elapsed() < kTrimLatestMs) m_trimTimer->start();
}

void OVDMessageServer::postMessage(OVDMessage message) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message]() { postMessage(message); }, Qt::QueuedConnection);
        return;
    }
    // Iterates over a copy, so a change to the connection list during a write does not disturb the
    // loop.
    const QList<OVDMessageClient*> connections = m_connections;
    // All these messages share one document. Each connection writes its own plug-in-id over the
    // previous one before sending, while a message-id filled in by the first stays, so all peers
    // see the same one.
    for (OVDMessageClient* connection : connections) connection->postMessage(OVDMessage(message.document()));
}

void OVDMessageServer::messageReceivedSlot(OVDMessageClient* sender) {
    // Holds the count above 0 during the signal, so a receiver whose own begin and end both finish
    // inside it cannot cause the sender to be released midway.
    sender->beginAnnouncement();
    emit messageReceived(sender);
    sender->endAnnouncement();
}
