#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// A listening local socket that only its own user may reach, which accepts
// connections itself instead of through QLocalServer: an accept that fails
// for want of descriptors or memory pauses accepting for a moment (logged
// once for a run of such failures) while the waiting connections stay in
// the backlog, where QLocalServer would close its socket.
class UserSocketListener : public QObject {
    Q_OBJECT
public:
    // How long accepting pauses after a failed accept.
    static constexpr int kPauseMs = 250;
    // Connections the owner takes in one turn of the event loop at most, so
    // a flood of them does not hold up the peers already connected; the rest
    // wait in the backlog, and newConnection() comes again next turn.
    static constexpr int kAcceptsPerTurn = 32;

    explicit UserSocketListener(QObject* parent = nullptr);
    // Closes the socket and removes its file.
    ~UserSocketListener() override;

    // Binds `path` with access for this user only and listens. Fails (see
    // errorString()) when a file of that name exists.
    bool listen(const QString& path);
    void close();
    bool isListening() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // The next waiting connection, or null when none waits or accepting
    // pauses. The caller owns it.
    std::unique_ptr<QLocalSocket> nextPendingConnection();

signals:
    // Connections wait; emitted again on every turn while some do.
    void newConnection();

private:
    void pause(int error);
    void resume();

    int m_fd = -1;
    QString m_path;
    QString m_error;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_resumeTimer;
    QElapsedTimer m_lastPauseLogged;
    int m_pausesSinceLogged = 0;
};
