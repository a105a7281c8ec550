#include "Shared/SingleInstance.h"

#include "Shared/UserSockets.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <algorithm>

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
    // We hold the lock, so a socket file left behind is nobody's.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_socketPath))
        qWarning() << "SingleInstance"
                   << "can't listen on" << m_socketPath << m_server->errorString();
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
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
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        uint peerUid = 0;
        if (!UserSockets::peerIsSameUser(socket->socketDescriptor(), &peerUid)) {
            qWarning() << "SingleInstance"
                       << "refusing a connection of another user" << peerUid;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_incoming.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]() {
            m_incoming.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket) {
    auto it = m_incoming.find(socket);
    if (it == m_incoming.end()) return;
    QByteArray& buffer = it.value();
    buffer += socket->readAll();
    if (buffer.size() < 4) return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxMessageBytes) {
        qWarning() << "SingleInstance"
                   << "refusing a message of" << length << "bytes";
        m_incoming.erase(it);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (static_cast<quint64>(buffer.size()) < 4ULL + length) return;
    const QString message = QString::fromUtf8(buffer.constData() + 4, static_cast<qsizetype>(length));
    m_incoming.erase(it);
    socket->putChar(kAck);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
