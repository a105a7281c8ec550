#pragma once

#include "Shared/OVDMessage.h"
#include "Shared/OutgoingBudget.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

class OVDMessageClient;
class EventRun;
class QLocalSocket;
class QTimer;
class UserSocketListener;

// Listens on a local socket of this user, makes one OVDMessageClient per
// accepted connection of the same user, greets it with `hello` and
// broadcasts every posted message to all open connections.
//
// A connection whose peer goes away is removed from the list, its thread is
// stopped, its socket closed and the object freed once no announcement of it
// is outstanding (see OVDMessageClient::beginAnnouncement).
//
// Each connection costs a thread and a few descriptors, so at most
// maxConnections() are open at once, derived from the open-file limit when
// the server is made, and one process (the peer's process id) holds at most
// maxConnectionsPerProcess() of them, so one that floods the socket leaves
// places for the others. A connection past either is closed at once; a run
// of such refusals is logged when it begins and counted when it ends.
//
// What waits to be written to the peers is bounded. For one peer it is at
// most OVDMessageClient::kMaxPendingOutgoingBytes (or one larger document
// sent when nothing waited). For all of them together it is at most
// kMaxOutgoingBytesForAll, except for what waits for peers that read: to
// make room, the peers that do not read are disconnected, the one holding
// the most first, and a peer that reads is never disconnected for what
// others hold (see OutgoingBudget, OVDMessageClient::peerReads). So all that
// waits never exceeds the larger of kMaxOutgoingBytesForAll and
// kMaxPendingOutgoingBytes times the number of peers that read. Once peers
// are gone, the memory they held is given back to the system.
class OVDMessageServer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxOutgoingBytesForAll = 8 * 1024 * 1024;
    static constexpr int kMaxConnectionsEver = 512;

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
    int maxConnections() const { return m_maxConnections; }
    int maxConnectionsPerProcess() const { return maxConnectionsPerProcessFor(m_maxConnections); }

    // How many connections a process with this open-file limit keeps open at
    // once: a small part of the limit, the rest left to the database, the
    // log, the engine's files and the connections to outside services.
    static int maxConnectionsFor(quint64 openFileLimit);
    // How many of `maxConnections` one process may hold at once: half of
    // them, rounded up, and at least one, so one process that floods the
    // socket leaves places for the others.
    static int maxConnectionsPerProcessFor(int maxConnections);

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
    void admit(std::unique_ptr<QLocalSocket> socket);
    void connectionClosed(OVDMessageClient* connection);
    void scheduleMemoryRelease();

    UserSocketListener* m_listener;
    QList<OVDMessageClient*> m_connections;
    QString m_name;
    QString m_path;
    QString m_error;
    int m_maxConnections;
    // Open connections of each peer process, by process id.
    QHash<qint64, int> m_connectionsOfProcess;
    QHash<const OVDMessageClient*, qint64> m_processOf;
    std::unique_ptr<EventRun> m_overLimit;
    std::unique_ptr<EventRun> m_overShare;
    OutgoingBudget m_outgoing{kMaxOutgoingBytesForAll};
    QTimer* m_trimTimer;
    QElapsedTimer m_firstGoneSinceTrim;
};
