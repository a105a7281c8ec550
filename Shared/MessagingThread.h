#pragma once

#include "Shared/OVDMessage.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class OVDMessageClient;
class OVDMessageServer;

namespace OVD {

// Hosts the message server: creates it when the thread starts, runs its
// event loop and deletes it when the loop ends. Announcements of queued
// messages reach the thread that owns this object (the main thread) as
// messageReceived(); postMessage() broadcasts from any thread.
class MessagingThread : public QThread {
    Q_OBJECT
public:
    explicit MessagingThread(const QString& name);
    // Does not stop the thread: the owner calls exit(0) and wait() first.
    ~MessagingThread() override;

    // Broadcasts to every connected front end; callable from any thread.
    // Without a server the message is dropped with a warning.
    void postMessage(const OVDMessage& message);

    // After start(): blocks until the server listens (true) or could not
    // listen and the thread has ended (false, see serverError()).
    bool waitForServer();
    QString serverError() const;

signals:
    void messageReceived(OVDMessageClient* sender);

protected:
    void run() override;

private slots:
    void onMessageReceivedFromServer(OVDMessageClient* sender);

private:
    enum class ServerState { None, Listening };
    void setServerState(ServerState state, const QString& error = QString());

    OVDMessageServer* m_server = nullptr;
    QString m_name;

    mutable QMutex m_stateMutex;
    QWaitCondition m_stateChanged;
    ServerState m_serverState = ServerState::None;
    QString m_serverError;
};

}  // namespace OVD
