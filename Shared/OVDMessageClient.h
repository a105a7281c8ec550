#pragma once

#include "Shared/MessageFramer.h"
#include "Shared/OVDMessage.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>

#include <atomic>

class OutgoingBudget;
class QLocalSocket;

// One end of a local-socket connection that carries whole XML documents
// (UTF-8, back to back, no length prefix).
//
// Built on an accepted socket it is the server end: its connection id is
// made at once and every message the peer sends must quote it. Built with
// only a parent it is the client end: it connects with connectToServer() and
// learns its id from the peer's `hello`; messages posted before that wait.
//
// Every received message other than `response` is answered with a `response`
// ("200" accepted, "500" refused); accepted messages wait in a priority-ordered
// incoming queue, announced by messageReceived(), until taken with
// getNextMessage(). The receive buffer is bounded: data that cannot become a
// document is dropped up to the next "<?xml", so one bad peer cannot stall the
// connection or exhaust memory.
//
// A peer gets its share and no more: each turn of the event loop reads at
// most kReadBytesPerTurn from it, and an unfinished document is scanned only
// over the bytes that arrived since the last turn.
//
// What waits to be written to the peer is bounded. While more than
// kSlowPeerOutgoingBytes wait for it, the peer is not read (it cannot pile up
// answers); when it is still over that mark kSlowPeerGraceMs later and no
// longer reads (see peerReads), it is disconnected. No more than kMaxPendingOutgoingBytes
// ever wait for it: bytes that would take it past that disconnect it instead
// (one document larger than that still goes to a peer with nothing waiting).
// A server end may also be disconnected to keep what waits for all peers of
// its server within their bound (see OutgoingBudget), unless it reads. Each
// disconnection is logged once.
// Refusals a peer provokes again and again are logged on their first
// occurrence and counted; the count is logged when the connection closes.
//
// Use from a derived class (a client end that writes its own documents):
// connectToServer(name), then postRawMessage(text) with documents that carry
// connectionId() as their `plug-in-id`; messages from the peer are framed,
// answered and queued as above.
//
// The object, its socket and all handling belong to the thread that created
// it; postMessage() called from another thread is handed over to it.
class OVDMessageClient : public QThread {
    Q_OBJECT
public:
    // Bytes of an unfinished document kept at most before it is dropped.
    static constexpr qsizetype kMaxBufferedCharacters = 1024 * 1024;
    // Bytes read from the peer in one turn of the event loop at most.
    static constexpr qint64 kReadBytesPerTurn = 32 * 1024;
    // Bytes written but not yet taken by the peer, at most.
    static constexpr qint64 kMaxPendingOutgoingBytes = 1024 * 1024;
    // Bytes waiting over which the peer is not read and counts as slow.
    static constexpr qint64 kSlowPeerOutgoingBytes = 256 * 1024;
    static constexpr int kSlowPeerGraceMs = 2000;
    // A peer whose socket took bytes within this long still reads; long
    // enough that a front end kept off the processor for a moment on a busy
    // machine is not taken for one that stopped.
    static constexpr int kReadingWindowMs = 10000;

    // Server end on an accepted, connected socket (the object takes it over).
    OVDMessageClient(QLocalSocket* socket, QObject* parent);
    // Client end, not connected yet.
    explicit OVDMessageClient(QObject* parent = nullptr);
    ~OVDMessageClient() override;

    // Connects (read-write) to the local socket `name` (see UserSockets for
    // how names map to paths), waiting up to 30 s. True when connected.
    virtual bool connectToServer(QString name);
    bool isConnected() const;

    // The id the peer must quote as `plug-in-id`; empty on a client end until
    // the peer's `hello` has arrived.
    QString connectionId() const { return m_connectionId; }

    // Sends a `response` for `messageId` with `result` in decimal.
    void postResponse(const QString& messageId, int result);
    // Writes `text` unchanged as UTF-8, all bytes of one call together.
    void postRawMessage(const QString& text);

    // Takes the first queued message into `message` (when not null); false
    // when the queue is empty.
    bool getNextMessage(OVDMessage* message);
    // Puts a message back at the head of the queue.
    void ungetMessage(const OVDMessage& message);

    // Stops the connection's thread and closes the socket; the object stays
    // usable for taking queued messages.
    void closeConnection();

    // A receiver that hands messageReceived() on to another thread calls
    // beginAnnouncement() before and endAnnouncement() once the far side is
    // done with the connection. A closed connection is freed (deleteLater)
    // only after releaseWhenIdle() and once no announcement is outstanding.
    void beginAnnouncement();
    void endAnnouncement();
    void releaseWhenIdle();
    bool hasAnnouncementsInFlight() const { return m_announcementsInFlight > 0; }

    // Handles everything received so far, however much it is (for a
    // connection whose peer has gone).
    void readEverything();

    // Bytes of received data looked at by the framing and parsing so far.
    quint64 scannedBytes() const { return m_scannedBytes; }
    // Bytes written to the peer that it has not taken yet.
    qint64 pendingOutgoingBytes() const;
    // True when the peer has read from its socket within kReadingWindowMs
    // (its hello included), as far as this end has seen: what the socket
    // holds fell below what it held after a write, or bytes queued for want
    // of room went out.
    bool peerReads();
    // Counts what waits for this peer in `budget` from now on, until the
    // connection closes; null for none.
    void setOutgoingBudget(OutgoingBudget* budget);
    // Disconnects the peer for what waits for it (logged once).
    void dropSlowPeer();

signals:
    void messageReceived(OVDMessageClient* sender);
    void connected();
    void disconnected();
    // A `response` from the peer that quotes this connection's id.
    void responseReceived(const OVDMessage& response);

public slots:
    // Stamps `plug-in-id` and (when empty) `message-id` and writes the
    // message; waits in the pending list while the connection id is empty.
    void postMessage(OVDMessage message);
    void readyRead();

private:
    // Refusals that a peer may provoke with every message it sends.
    enum Repeat { WrongId, EmptyId, SecondHello, ErrorResponse, NotAMessage, RepeatKinds };

    void attachSocket();
    // Reads and handles at most `budget` bytes (all when negative).
    void readTurn(qint64 budget);
    void scheduleRead();
    void frameBuffer();
    void handleDocument(const QByteArray& bytes);
    void writeMessage(OVDMessage& message);
    void writeBytes(const QByteArray& bytes);
    bool outgoingOverBound() const;
    void checkOutgoing();
    // What the peer has not read yet of what its socket took; -1 unknown.
    qint64 unreadBySocket() const;
    // Notes that the peer read when its socket holds less than after the
    // last write, and remembers what it holds now.
    void noteWhatThePeerRead();
    // Tells the budget what waits now.
    void accountOutgoing();
    // True for the first occurrence of `kind` on this connection.
    bool firstOf(Repeat kind);
    void logRepeats();

    std::atomic<int> m_announcementsInFlight{0};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_releaseWhenIdle{false};

    QString m_connectionId;
    QList<OVDMessage> m_pending;
    QMutex m_outgoingMutex;
    QList<OVDMessage> m_incoming;
    QRecursiveMutex m_incomingMutex;
    QPointer<QLocalSocket> m_socket;
    MessageFramer m_framer;
    quint64 m_scannedBytes = 0;
    OutgoingBudget* m_budget = nullptr;
    qint64 m_accountedOutgoing = 0;  // what the budget counts for this peer
    QElapsedTimer m_lastRead;        // the peer was last seen reading
    qint64 m_unreadAfterSend = -1;   // unreadBySocket() after the last write seen
    bool m_readScheduled = false;
    bool m_slowCheckArmed = false;
    bool m_slowPeerDropped = false;
    int m_repeats[RepeatKinds] = {};
    bool m_repeatsLogged = false;
};

// Sort order of the incoming queue: true when a's priority is higher than b's.
bool OVDMessagePriorityLessThan(const OVDMessage& a, const OVDMessage& b);
