#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;
class QLockFile;
class UserSocketListener;

class EventRun;

// Makes sure only one process of this user runs under an identifier, and
// lets later processes hand the running one a text message.
//
// The first process takes a lock file "<id>.lock" in the user's runtime
// folder (see UserSockets) and listens on the socket "<id>.instance" beside
// it; a lock left by a process that has died is taken over. Only processes of
// the same user can reach the socket. Create the object after the
// application object; the running process needs its event loop to receive.
//
// The running process holds at most kMaxWaitingConnections connections at
// once; one over that is closed at once, and one that has not sent a whole
// message within kReceiveTimeoutMs is closed, so a flood of idle connections
// ends with the connections and costs only a few descriptors meanwhile.
// Such refusals are logged once for a run of them.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& id, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another process holds the identifier.
    bool isRunning() const { return !m_primary; }

    // Sends `message` to the running process, waiting up to `timeout` ms (a
    // negative time-out: without limit) for it to be received. False when
    // this process is the running one or the message could not be delivered
    // in time.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The program name and process id the running process wrote into the
    // lock file when it took the identifier; empty and 0 when unknown (or
    // when this process is the running one).
    QString runningProgram() const { return m_holderProgram; }
    qint64 runningProcessId() const { return m_holderPid; }

    // Waits up to `timeout` ms (negative: without limit) until the running
    // process has let go of the identifier, which it does last as it ends,
    // or has died. True once it has; false when this process is the running
    // one or the time is up.
    bool waitUntilRunningHasEnded(int timeout) const;

    QString id() const { return m_id; }

    // Longest message accepted, in bytes of UTF-8.
    static constexpr quint32 kMaxMessageBytes = 1024 * 1024;
    // Connections the running process holds at once.
    static constexpr int kMaxWaitingConnections = 16;
    // Time a connection has to send its whole message.
    static constexpr int kReceiveTimeoutMs = 3000;

signals:
    void messageReceived(const QString& message);

private:
    struct Incoming {
        QByteArray bytes;
        bool answered = false;
    };

    void onNewConnection();
    void admit(QLocalSocket* socket);
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket);

    QString m_id;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    UserSocketListener* m_listener = nullptr;
    bool m_primary = false;
    QString m_holderProgram;
    qint64 m_holderPid = 0;
    // The connections held, each a child of this object until it is dropped.
    QHash<QLocalSocket*, Incoming> m_incoming;
    std::unique_ptr<EventRun> m_overLimit, m_timedOut, m_oversized;
};
