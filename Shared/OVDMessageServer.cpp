#include "Shared/OVDMessageServer.h"

#include "Shared/OVDMessageClient.h"
#include "Shared/UserSockets.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

OVDMessageServer::OVDMessageServer(const QString& name, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_name(name) {
    qRegisterMetaType<OVDMessage>();
    connect(m_server, &QLocalServer::newConnection, this, &OVDMessageServer::newConnection);
    listen();
}

OVDMessageServer::~OVDMessageServer() {
    const QList<OVDMessageClient*> connections = std::exchange(m_connections, {});
    for (OVDMessageClient* connection : connections) {
        connection->disconnect(this);
        connection->closeConnection();
        if (connection->hasAnnouncementsInFlight())
            connection->releaseWhenIdle();
        else
            delete connection;
    }
    m_server->close();
}

bool OVDMessageServer::isListening() const { return m_server->isListening(); }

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
        if (probe.waitForConnected(1000)) {
            probe.abort();
            m_error = QStringLiteral("another process serves %1").arg(m_path);
            qCritical() << "OVDMessageServer"
                        << "can't listen:" << m_error;
            return;
        }
    }
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_path)) {
        qDebug() << "OVDMessageServer"
                 << "listening for incomming connections";
    } else {
        qDebug() << "OVDMessageServer"
                 << "can't listern for connections:" << m_server->errorString();
    }
    if (!m_server->isListening()) {
        qDebug() << "Server not listening, may need to clean up";
        QLocalServer::removeServer(m_path);
        m_server->listen(m_path);
        qDebug() << m_server->errorString() << "Ready for connection?";
    }
    if (m_server->isListening()) {
        m_error.clear();
    } else {
        m_error = m_server->errorString();
        qCritical() << "OVDMessageServer"
                    << "can't listen on" << m_path << m_error;
    }
}

void OVDMessageServer::newConnection() {
    qDebug() << "Connection received";
    while (m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        uint peerUid = 0;
        if (!UserSockets::peerIsSameUser(socket->socketDescriptor(), &peerUid)) {
            qWarning() << "newConnection"
                       << "refusing a connection of another user" << peerUid;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new OVDMessageClient(socket, nullptr);
        m_connections.append(connection);
        connect(connection, &OVDMessageClient::messageReceived, this, &OVDMessageServer::messageReceivedSlot);
        // Queued: a write to a peer that has gone reports the disconnection
        // in the middle of handling its last message, which must finish first.
        connect(
            connection, &OVDMessageClient::disconnected, this, [this, connection]() { connectionClosed(connection); },
            Qt::QueuedConnection);
        OVDMessage hello(QStringLiteral("hello"));
        hello.setRootElementAttribute(QStringLiteral("api_version"), QStringLiteral("1"));
        connection->postMessage(hello);
        if (socket->state() != QLocalSocket::ConnectedState) connectionClosed(connection);
    }
}

void OVDMessageServer::connectionClosed(OVDMessageClient* connection) {
    if (!m_connections.removeOne(connection)) return;
    // Whatever arrived before the peer left is still handled and announced.
    connection->readEverything();
    connection->disconnect(this);
    connection->closeConnection();
    connection->releaseWhenIdle();
}

void OVDMessageServer::postMessage(OVDMessage message) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message]() { postMessage(message); }, Qt::QueuedConnection);
        return;
    }
    const QList<OVDMessageClient*> connections = m_connections;
    for (OVDMessageClient* connection : connections) connection->postMessage(OVDMessage(message.document()));
}

void OVDMessageServer::messageReceivedSlot(OVDMessageClient* sender) {
    sender->beginAnnouncement();
    emit messageReceived(sender);
    sender->endAnnouncement();
}
