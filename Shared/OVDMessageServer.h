#pragma once

#include "Shared/OVDMessage.h"

#include <QList>
#include <QObject>
#include <QString>

class OVDMessageClient;
class QLocalServer;

// Listens on a local socket of this user, makes one OVDMessageClient per
// accepted connection of the same user, greets it with `hello` and
// broadcasts every posted message to all open connections.
//
// A connection whose peer goes away is removed from the list, its thread is
// stopped, its socket closed and the object freed once no announcement of it
// is outstanding (see OVDMessageClient::beginAnnouncement).
class OVDMessageServer : public QObject {
    Q_OBJECT
public:
    // Starts listening on `name` (a stale socket left by an earlier run is
    // removed). Check isListening(): a server that cannot listen says so and
    // leaves it to its owner to give up.
    explicit OVDMessageServer(const QString& name, QObject* parent = nullptr);
    ~OVDMessageServer() override;

    bool isListening() const;
    // Why listening failed; empty while listening.
    QString errorString() const { return m_error; }
    // The path of the listening socket.
    QString socketPath() const { return m_path; }
    // The open connections, in order of acceptance.
    QList<OVDMessageClient*> connections() const { return m_connections; }

signals:
    void messageReceived(OVDMessageClient* sender);

public slots:
    // Broadcast: every connection writes the one shared document with its
    // own `plug-in-id`; the first write gives it its `message-id`. Callable
    // from any thread; the writes happen on the server's thread.
    void postMessage(OVDMessage message);
    void messageReceivedSlot(OVDMessageClient* sender);
    void newConnection();

private:
    void listen();
    void connectionClosed(OVDMessageClient* connection);

    QLocalServer* m_server;
    QList<OVDMessageClient*> m_connections;
    QString m_name;
    QString m_path;
    QString m_error;
};
