#include "Shared/SingleInstance.h"

#include "Shared/EventRun.h"
#include "Shared/UserSocketListener.h"
#include "Shared/UserSockets.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <csignal>

namespace {

// Wire form of one message: its UTF-8 length as 4 bytes big-endian, then the
// bytes; the receiver answers with one byte once it has the whole message.
constexpr char kAck = '\x06';

QString fileNameFor(const QString& id) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = id;
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("_") : name;
}

}  // namespace

SingleInstance::SingleInstance(const QString& id, QObject* parent) : QObject(parent), m_id(id) {
    QString error;
    const QString folder = UserSockets::runtimeDirectory(&error);
    if (folder.isEmpty()) {
        // Without a private folder nobody can be found or reached: run alone.
        qWarning() << "SingleInstance"
                   << "no private runtime folder:" << error;
        m_primary = true;
        return;
    }
    const QString base = folder + QLatin1Char('/') + fileNameFor(id);
    m_socketPath = base + QStringLiteral(".instance");
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // The owner is known by its process id; no age makes a held lock stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {  // another process runs
            QString host;
            if (!m_lock->getLockInfo(&m_holderPid, &host, &m_holderProgram)) m_holderPid = 0;
            return;
        }
        qWarning() << "SingleInstance"
                   << "can't use the lock file" << base + QStringLiteral(".lock");
        m_primary = true;
        return;
    }
    m_primary = true;
    m_overLimit = std::make_unique<EventRun>(this, [](int more) {
        qWarning() << "SingleInstance"
                   << "refused" << more << "more connections over the limit of" << kMaxWaitingConnections;
    });
    m_timedOut = std::make_unique<EventRun>(this, [](int more) {
        qWarning() << "SingleInstance"
                   << "closed" << more << "more connections that sent no whole message in time";
    });
    m_oversized = std::make_unique<EventRun>(this, [](int more) {
        qWarning() << "SingleInstance"
                   << "refused" << more << "more messages of more than" << kMaxMessageBytes << "bytes";
    });
    // We hold the lock, so a socket file left behind is nobody's.
    QFile::remove(m_socketPath);
    m_listener = new UserSocketListener(this);
    connect(m_listener, &UserSocketListener::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_listener->listen(m_socketPath))
        qWarning() << "SingleInstance"
                   << "can't listen on" << m_socketPath << m_listener->errorString();
}

SingleInstance::~SingleInstance() {
    // Closing removes the socket file, before the lock goes.
    if (m_listener) m_listener->close();
    const QList<QLocalSocket*> sockets = m_incoming.keys();
    m_incoming.clear();
    for (QLocalSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
    if (m_lock && m_primary) m_lock->unlock();
}

bool SingleInstance::sendMessage(const QString& message, int timeout) {
    if (m_primary || m_socketPath.isEmpty()) return false;
    const QByteArray text = message.toUtf8();
    if (static_cast<quint64>(text.size()) > kMaxMessageBytes) return false;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(text.size()), frame.data());
    frame += text;

    const QDeadlineTimer deadline(timeout);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(frame);
            while (socket.bytesToWrite() > 0) {
                if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
            }
            while (socket.bytesAvailable() < 1) {
                if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                    return false;
            }
            char ack = 0;
            return socket.getChar(&ack) && ack == kAck;
        }
        // The running process may not listen yet: try again until the time is up.
        if (deadline.hasExpired()) return false;
        // A negative time-out waits without limit: remainingTime() is -1 then.
        const qint64 remaining = deadline.remainingTime();
        QThread::msleep(static_cast<unsigned long>(remaining < 0 ? 50 : std::min<qint64>(50, remaining)));
        if (deadline.hasExpired()) return false;
    }
}

bool SingleInstance::waitUntilRunningHasEnded(int timeout) const {
    if (m_primary || !m_lock) return false;
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // The lock file goes (or passes to a newer process) when the holder
        // lets go; a holder that died leaves it behind.
        qint64 pid = 0;
        QString host, program;
        if (!m_lock->getLockInfo(&pid, &host, &program) || pid <= 0) return true;
        if (m_holderPid > 0 && pid != m_holderPid) return true;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        if (deadline.hasExpired()) return false;
        const qint64 remaining = deadline.remainingTime();
        QThread::msleep(static_cast<unsigned long>(remaining < 0 ? 50 : std::clamp<qint64>(remaining, 1, 50)));
    }
}

void SingleInstance::onNewConnection() {
    for (int accepted = 0; accepted < UserSocketListener::kAcceptsPerTurn; ++accepted) {
        std::unique_ptr<QLocalSocket> socket = m_listener->nextPendingConnection();
        if (!socket) return;
        uint peerUid = 0;
        if (!UserSockets::peerIsSameUser(socket->socketDescriptor(), &peerUid)) {
            qWarning() << "SingleInstance"
                       << "refusing a connection of another user" << peerUid;
            socket->abort();
            continue;
        }
        if (m_incoming.size() >= kMaxWaitingConnections) {
            socket->abort();
            if (m_overLimit->add())
                qWarning() << "SingleInstance"
                           << "refusing connections over the limit of" << kMaxWaitingConnections << "at once";
            continue;
        }
        admit(socket.release());
    }
}

void SingleInstance::admit(QLocalSocket* socket) {
    socket->setParent(this);
    m_incoming.insert(socket, Incoming());
    // A child of the socket: it goes with it.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket]() {
        const auto it = m_incoming.constFind(socket);
        // An answered connection that has not closed yet goes silently.
        if (it != m_incoming.constEnd() && !it->answered && m_timedOut->add())
            qWarning() << "SingleInstance"
                       << "closing a connection that sent no whole message within" << kReceiveTimeoutMs << "ms";
        drop(socket);
    });
    deadline->start(kReceiveTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket]() { drop(socket); });
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
}

void SingleInstance::drop(QLocalSocket* socket) {
    if (!m_incoming.remove(socket)) return;
    // Disconnected first: aborting reports the disconnection once more.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::onReadyRead(QLocalSocket* socket) {
    auto it = m_incoming.find(socket);
    if (it == m_incoming.end()) return;
    if (it->answered) {
        socket->readAll();  // anything after the message is not for us
        return;
    }
    QByteArray& buffer = it->bytes;
    buffer += socket->readAll();
    if (buffer.size() < 4) return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxMessageBytes) {
        if (m_oversized->add())
            qWarning() << "SingleInstance"
                       << "refusing a message of more than" << kMaxMessageBytes << "bytes";
        drop(socket);
        return;
    }
    if (static_cast<quint64>(buffer.size()) < 4ULL + length) return;
    const QString message = QString::fromUtf8(buffer.constData() + 4, static_cast<qsizetype>(length));
    it->answered = true;
    it->bytes = QByteArray();
    socket->putChar(kAck);
    socket->flush();
    // May report the disconnection, and so drop the socket, right away.
    socket->disconnectFromServer();
    emit messageReceived(message);
}
