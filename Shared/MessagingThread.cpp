#include "Shared/MessagingThread.h"

#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace OVD {

namespace {

// One lock for every messaging thread: guards making, using and deleting the servers.
QRecursiveMutex messagingMutex;

}  // namespace

MessagingThread::MessagingThread(const QString& name) : QThread(nullptr), m_name(name) {}

MessagingThread::~MessagingThread() {
    // A post in progress finishes first.
    QMutexLocker lock(&messagingMutex);
}

void MessagingThread::run() {
    {
        QMutexLocker lock(&messagingMutex);
        auto* server = new OVDMessageServer(m_name);
        if (!server->isListening()) {
            const QString error = server->errorString();
            qCritical() << "run"
                        << "message server can't listen on" << m_name << error;
            delete server;
            // Back to no server, so a later start is not taken for failed at once.
            setServerState(ServerState::None, error);
            return;
        }
        // The announcement crosses to this object's thread queued; the
        // connection is kept alive until it has been handled there.
        connect(
            server, &OVDMessageServer::messageReceived, server,
            [this](OVDMessageClient* sender) {
                sender->beginAnnouncement();
                QMetaObject::invokeMethod(
                    this, [this, sender]() { onMessageReceivedFromServer(sender); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        m_server = server;
        setServerState(ServerState::Listening);
    }
    exec();
    {
        QMutexLocker lock(&messagingMutex);
        delete m_server;
        m_server = nullptr;
    }
    setServerState(ServerState::None);
}

void MessagingThread::setServerState(ServerState state, const QString& error) {
    QMutexLocker lock(&m_stateMutex);
    m_serverState = state;
    m_serverError = error;
    m_stateChanged.wakeAll();
}

bool MessagingThread::waitForServer() {
    QMutexLocker lock(&m_stateMutex);
    while (m_serverState == ServerState::None && isRunning()) m_stateChanged.wait(&m_stateMutex, 50);
    return m_serverState == ServerState::Listening;
}

QString MessagingThread::serverError() const {
    QMutexLocker lock(&m_stateMutex);
    return m_serverError;
}

void MessagingThread::postMessage(const OVDMessage& message) {
    QMutexLocker lock(&messagingMutex);
    if (!m_server) {
        qWarning() << "postMessage"
                   << "Can't post message because there's not server available";
        return;
    }
    m_server->postMessage(OVDMessage(message.document()));
}

void MessagingThread::onMessageReceivedFromServer(OVDMessageClient* sender) {
    emit messageReceived(sender);
    sender->endAnnouncement();
}

}  // namespace OVD
