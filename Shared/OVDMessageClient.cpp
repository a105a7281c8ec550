/*
 * Carries XML messages in both directions over one local socket. Received bytes pass from
 * readyRead through readTurn and frameBuffer to handleDocument, which answers them and queues the
 * accepted ones; outgoing messages and answers end in writeBytes. The connection id gates both
 * directions: until a hello supplies it, posted messages wait in m_pending and other documents are
 * refused. The directions also meet in the amount waiting to be written: too much of it pauses
 * reading until the bytesWritten handler schedules it again. Posts from other threads are first
 * queued to the object's own thread.
 */
#include "Shared/OVDMessageClient.h"

#include "Shared/MessageCodec.h"
#include "Shared/OutgoingBudget.h"
#include "Shared/UserSockets.h"

#include <QDebug>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// What Qt keeps read from a peer's socket and not yet handled at most; a
// peer that sends more waits in the kernel.
constexpr qint64 kSocketReadBuffer = 256 * 1024;
// Characters of a peer's document shown in a log line.
constexpr qsizetype kLoggedPrefix = 200;

// The beginning of a document for the log, with its full length when cut.
QString logPrefix(const QString& text) {
    if (text.size() <= kLoggedPrefix) return text;
    return text.left(kLoggedPrefix) + QStringLiteral("... (%1 characters)").arg(text.size());
}

}  // namespace

// Compares the wrong way round on purpose, so that sorting puts high priorities first. With the
// stable sort in readTurn, arrivals of priority 0, 5, 0 become 5, 0, 0 and the two equal ones keep
// their order.
bool OVDMessagePriorityLessThan(const OVDMessage& a, const OVDMessage& b) { return a.getPriority() > b.getPriority(); }

// The id exists before anything is read, so this end writes at once without using m_pending, and a
// hello sent to it is refused as a second one.
OVDMessageClient::OVDMessageClient(QLocalSocket* socket, QObject* parent)
    : QThread(parent), m_connectionId(QUuid::createUuid().toString()), m_socket(socket) {
    if (m_socket) m_socket->setParent(this);
    attachSocket();
    connect(m_socket, &QLocalSocket::connected, this, &OVDMessageClient::connected);
    start(QThread::InheritPriority);
}

OVDMessageClient::OVDMessageClient(QObject* parent) : QThread(parent), m_socket(new QLocalSocket(this)) {
    attachSocket();
}

OVDMessageClient::~OVDMessageClient() { closeConnection(); }

void OVDMessageClient::attachSocket() {
    if (!m_socket) return;
    m_socket->setReadBufferSize(kSocketReadBuffer);
    connect(m_socket, &QLocalSocket::readyRead, this, &OVDMessageClient::readyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &OVDMessageClient::disconnected);
    connect(m_socket, &QLocalSocket::bytesWritten, this, [this] {
        // The socket had no room when these bytes were queued: the peer read.
        m_lastRead.start();
        // Sets a new baseline for noteWhatThePeerRead, since the bytes just moved into the socket
        // raised what it holds.
        m_unreadAfterSend = unreadBySocket();
        accountOutgoing();
        // A peer that was too slow to be read from is read again once it
        // took enough of what waits for it.
        if (m_socket && m_socket->bytesAvailable() > 0 && !outgoingOverBound()) scheduleRead();
    });
}

bool OVDMessageClient::connectToServer(QString name) {
    // Closing is final: m_closed is not reset, so a closed object cannot be connected again.
    if (!m_socket || m_closed) return false;
    QString error;
    const QString path = UserSockets::socketPath(name, &error);
    if (path.isEmpty()) {
        qWarning() << "connectToServer"
                   << "no socket folder:" << error;
        return false;
    }
    m_socket->connectToServer(path, QIODevice::ReadWrite);
    m_socket->waitForConnected(30000);
    if (m_socket->state() != QLocalSocket::ConnectedState) return false;
    if (!isRunning()) start(QThread::InheritPriority);
    return true;
}

bool OVDMessageClient::isConnected() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

// Can run more than once, as the destructor calls it again: the budget, the log flag, the thread
// and the socket are each checked before they are dealt with.
void OVDMessageClient::closeConnection() {
    m_closed = true;
    if (m_budget) {
        // Takes this peer's whole share back out of the budget before leaving it. With 5000 bytes
        // accounted, the budget is told -5000 and the account here drops to 0.
        m_budget->changed(-std::exchange(m_accountedOutgoing, 0));
        std::exchange(m_budget, nullptr)->leave(this);
    }
    logRepeats();
    if (isRunning()) {
        quit();
        wait();
    }
    if (m_socket) {
        QLocalSocket* socket = m_socket;
        // The member is cleared and the signals are cut before the abort, so nothing the abort
        // emits runs a handler of this object on a half-closed connection.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        // A socket must be deleted on the thread it lives in, so a close from another thread
        // queues the deletion there.
        if (QThread::currentThread() == socket->thread())
            socket->deleteLater();
        else
            QMetaObject::invokeMethod(socket, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

void OVDMessageClient::postMessage(OVDMessage message) {
    // The queued copy shares its document with the caller's message, so the caller must leave that
    // message alone after posting it from another thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message]() mutable { postMessage(message); }, Qt::QueuedConnection);
        return;
    }
    if (m_connectionId.isEmpty()) {
        m_pending.append(message);
        return;
    }
    writeMessage(message);
}

void OVDMessageClient::writeMessage(OVDMessage& message) {
    const QString pluginId = QStringLiteral("plug-in-id");
    const QString messageId = QStringLiteral("message-id");
    // Overwrites an id left by another connection. The server posts one shared document to all its
    // connections, and each must stamp its own id just before the text is written.
    if (message.getRootElementAttribute(pluginId) != m_connectionId)
        message.setRootElementAttribute(pluginId, m_connectionId);
    if (message.getRootElementAttribute(messageId).isEmpty())
        message.setRootElementAttribute(messageId, OVD::createGuid());
    writeBytes(MessageCodec::write(message.document()));
}

void OVDMessageClient::postResponse(const QString& messageId, int result) {
    // Every request is answered: on the connection's own thread, once its id
    // is known, the answer is written straight out, without building the
    // document that writeMessage would write.
    if (QThread::currentThread() == thread() && !m_connectionId.isEmpty()) {
        // An empty message id is replaced by a new GUID here; on the slower path below,
        // writeMessage does the same.
        writeBytes(MessageCodec::writeElement(
            QStringLiteral("response"),
            {{QStringLiteral("message-id"), messageId.isEmpty() ? OVD::createGuid() : messageId},
             {QStringLiteral("result"), QString::number(result)},
             {QStringLiteral("plug-in-id"), m_connectionId}}));
        return;
    }
    OVDMessage response(QStringLiteral("response"));
    response.setRootElementAttribute(QStringLiteral("message-id"), messageId);
    response.setRootElementAttribute(QStringLiteral("result"), QString::number(result));
    postMessage(response);
}

// Neither stamps the text nor waits for the connection id, so a caller has to put the right
// plug-in-id in itself and post only after the hello.
void OVDMessageClient::postRawMessage(const QString& text) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text]() { postRawMessage(text); }, Qt::QueuedConnection);
        return;
    }
    writeBytes(text.toUtf8());
}

// Tries the kernel socket first and hands Qt only what did not fit. If the kernel takes 6000 of
// 10000 bytes, the remaining 4000 are queued, checked against this peer's bound and the shared
// budget, and then accounted for.
void OVDMessageClient::writeBytes(const QByteArray& bytes) {
    {
        QMutexLocker lock(&m_outgoingMutex);
        // A connection whose peer has gone swallows the message.
        if (!m_socket || !m_socket->isOpen() || m_socket->state() != QLocalSocket::ConnectedState) return;
        // With nothing queued, the bytes go straight to the socket: a
        // document usually fits whole, and the socket's own queue (with its
        // notifier switched on and off for every write) is used only for
        // what the peer cannot take yet.
        const qint64 waiting = m_socket->bytesToWrite();
        // While the peer is not known to read, what it takes from its socket
        // between two writes is watched for.
        const bool watching = !m_lastRead.isValid() || m_lastRead.elapsed() >= kReadingWindowMs / 2;
        // Must come before the write, because new bytes would raise the count and hide what the
        // peer took in the meantime.
        if (watching) noteWhatThePeerRead();
        qsizetype written = 0;
        // A direct send while Qt still holds queued bytes would overtake them and mix two
        // documents. When the kernel has no room, send returns -1, written stays 0 and the whole
        // document is queued.
        if (waiting == 0) {
            const ssize_t n = ::send(static_cast<int>(m_socket->socketDescriptor()), bytes.constData(),
                                     static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written = n;
        }
        const qint64 rest = bytes.size() - written;
        if (rest > 0) {
            // The mutex is not recursive, and disconnecting a peer emits signals. A handler that
            // wrote to this connection again would block on it, so it is released here and the
            // socket is checked again after relocking.
            lock.unlock();
            // With 1000000 bytes waiting, another 100000 would pass 1048576 and disconnect the
            // peer. With nothing waiting, the size is not tested here, so one large document can
            // still go out.
            if (waiting > 0 && waiting + rest > kMaxPendingOutgoingBytes) {
                dropSlowPeer();
                return;
            }
            if (m_budget && !m_budget->makeRoom(this, rest)) return;
            lock.relock();
            if (!m_socket) return;
            m_socket->write(bytes.constData() + written, rest);
            m_socket->flush();
        }
        if (watching && m_socket) m_unreadAfterSend = unreadBySocket();
    }
    accountOutgoing();
    checkOutgoing();
}

qint64 OVDMessageClient::pendingOutgoingBytes() const { return m_socket ? m_socket->bytesToWrite() : 0; }

// Exactly 262144 waiting bytes are not yet over the mark.
bool OVDMessageClient::outgoingOverBound() const { return pendingOutgoingBytes() > kSlowPeerOutgoingBytes; }

// Counts what the kernel holds for the peer, whereas pendingOutgoingBytes counts what Qt has not
// handed to the kernel yet.
qint64 OVDMessageClient::unreadBySocket() const {
    int unread = 0;
    if (!m_socket || ::ioctl(static_cast<int>(m_socket->socketDescriptor()), SIOCOUTQ, &unread) != 0) return -1;
    return unread;
}

void OVDMessageClient::noteWhatThePeerRead() {
    const qint64 unread = unreadBySocket();
    if (unread < 0) return;
    // A drop can only come from the peer reading: 8000 after the last write and 3000 now restarts
    // the clock. An unknown count returned above leaves the old baseline in place.
    if (m_unreadAfterSend >= 0 && unread < m_unreadAfterSend) m_lastRead.start();
    m_unreadAfterSend = unread;
}

// Refreshes the observation before judging it, so calling this also moves the baseline and may
// restart m_lastRead.
bool OVDMessageClient::peerReads() {
    noteWhatThePeerRead();
    return m_lastRead.isValid() && m_lastRead.elapsed() < kReadingWindowMs;
}

void OVDMessageClient::setOutgoingBudget(OutgoingBudget* budget) {
    if (m_budget) {
        // Withdraws the amount from the old budget and zeroes the account, so that accountOutgoing
        // below charges the new budget for all that waits.
        m_budget->changed(-std::exchange(m_accountedOutgoing, 0));
        m_budget->leave(this);
    }
    m_budget = budget;
    if (m_budget) m_budget->join(this);
    accountOutgoing();
}

void OVDMessageClient::accountOutgoing() {
    const qint64 now = pendingOutgoingBytes();
    // The budget receives differences only: going from 5000 to 2000 waiting bytes reports -3000.
    // Each change of the queue therefore needs a call here, or the shared total drifts.
    if (m_budget) m_budget->changed(now - m_accountedOutgoing);
    m_accountedOutgoing = now;
}

void OVDMessageClient::checkOutgoing() {
    // One timer at a time is enough, however many writes happen while the peer is over the mark.
    if (m_slowCheckArmed || !outgoingOverBound()) return;
    m_slowCheckArmed = true;
    QTimer::singleShot(kSlowPeerGraceMs, this, [this] {
        // Has to be cleared first, or the checkOutgoing call below would return at once and the
        // peer would not be looked at again. With checks 2000 ms apart and a window of 10000 ms, a
        // peer that stops reading goes at about the fifth check after its last read.
        m_slowCheckArmed = false;
        if (!outgoingOverBound()) return;
        // Over the mark, but still reading: looked at again later.
        if (peerReads())
            checkOutgoing();
        else
            dropSlowPeer();
    });
}

void OVDMessageClient::dropSlowPeer() {
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) return;
    if (!m_slowPeerDropped) {
        m_slowPeerDropped = true;
        // Logged before the abort, which discards the waiting bytes and would make the figure 0.
        qWarning() << "postMessage"
                   << "Disconnecting a peer that does not read:" << pendingOutgoingBytes() << "bytes waiting for"
                   << m_connectionId;
    }
    m_socket->abort();
    accountOutgoing();
}

bool OVDMessageClient::getNextMessage(OVDMessage* message) {
    QMutexLocker lock(&m_incomingMutex);
    if (m_incoming.isEmpty()) return false;
    OVDMessage first = m_incoming.takeFirst();
    if (message) *message = first;
    return true;
}

// The head position lasts until readTurn sorts again: the message then stays first among its own
// priority but falls behind higher ones.
void OVDMessageClient::ungetMessage(const OVDMessage& message) {
    QMutexLocker lock(&m_incomingMutex);
    m_incoming.prepend(message);
}

void OVDMessageClient::readyRead() {
    // Cleared even when nothing is read below, so that the bytesWritten handler can schedule the
    // next attempt.
    m_readScheduled = false;
    // Not reading a peer that does not read what waits for it keeps it from
    // piling up answers; it is read again once it catches up.
    if (outgoingOverBound()) return;
    readTurn(kReadBytesPerTurn);
}

void OVDMessageClient::readEverything() { readTurn(-1); }

void OVDMessageClient::scheduleRead() {
    if (m_readScheduled) return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, &OVDMessageClient::readyRead, Qt::QueuedConnection);
}

// Two chunks of 16384 bytes use up the normal budget of 32768 and end the loop at 0. A negative
// budget is not reduced, so it reads until the socket is empty. The socket is tested on each pass
// because handling a document can close the connection.
void OVDMessageClient::readTurn(qint64 budget) {
    if (!m_socket) return;
    while (m_socket && m_socket->bytesAvailable() > 0 && budget != 0) {
        const qint64 want = budget < 0 ? kReadChunk : std::min(budget, kReadChunk);
        const QByteArray bytes = m_socket->read(want);
        if (bytes.isEmpty()) break;
        if (budget > 0) budget -= bytes.size();
        m_framer.append(bytes);
        frameBuffer();
    }
    m_framer.compact();
    bool announce = false;
    {
        QMutexLocker lock(&m_incomingMutex);
        // Messages left from earlier turns count too, so the signal can repeat for them. It is
        // emitted after the lock is released, so a receiver on another thread can take messages
        // without waiting.
        if (!m_incoming.isEmpty()) {
            std::stable_sort(m_incoming.begin(), m_incoming.end(), OVDMessagePriorityLessThan);
            announce = true;
        }
    }
    // What is left waits for the next turn, after the other peers had theirs.
    if (m_socket && m_socket->bytesAvailable() > 0) scheduleRead();
    if (announce) emit messageReceived(this);
}

// Loops until the framer needs more bytes, since one read can hold several documents. Each dropped
// stretch is followed by another attempt, because a complete document may come right after it.
void OVDMessageClient::frameBuffer() {
    QByteArray document;
    for (;;) {
        const quint64 scannedBefore = m_framer.scannedBytes();
        const MessageFramer::Result result = m_framer.next(&document);
        m_scannedBytes += m_framer.scannedBytes() - scannedBefore;
        if (result == MessageFramer::Result::Malformed) {
            QByteArray dropped;
            m_framer.dropToNextDocument(&dropped);
            // A document that is not well-formed is still answered (refused),
            // so its sender is not left waiting; other bytes are just dropped.
            if (dropped.startsWith("<?xml")) {
                m_scannedBytes += static_cast<quint64>(dropped.size());
                handleDocument(dropped);
            } else if (firstOf(NotAMessage)) {
                qWarning() << "readyRead"
                           << "Dropping data that is not a message:"
                           << QString::fromUtf8(dropped.left(kLoggedPrefix * 4)).left(kLoggedPrefix);
            }
            continue;
        }
        if (result == MessageFramer::Result::NeedMore) {
            const qsizetype pending = m_framer.pendingBytes();
            if (pending > kMaxBufferedCharacters) {
                qWarning() << "readyRead"
                           << "Dropping an unfinished message of" << pending << "bytes";
                m_framer.dropToNextDocument();
                continue;
            }
            return;
        }
        // Parsing is counted on top of framing: a 500-byte document adds 500 here besides what the
        // framer scanned.
        m_scannedBytes += static_cast<quint64>(document.size());
        handleDocument(document);
    }
}

// The order of the tests matters. A hello is the one message accepted without an id, so it comes
// first; then a missing id and a wrong id are refused; what remains is either a response or a
// message for the queue.
void OVDMessageClient::handleDocument(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    OVDMessage message = MessageCodec::read(text);
    const QString name = message.getRootElementName().toLower();
    const QString messageId = message.getRootElementAttribute(QStringLiteral("message-id"));
    const QString pluginId = message.getRootElementAttribute(QStringLiteral("plug-in-id"));

    if (name == QLatin1String("hello")) {
        if (!m_connectionId.isEmpty()) {
            if (firstOf(SecondHello))
                qWarning() << "readyRead"
                           << "More that one hello message received";
            postResponse(messageId, 500);
            return;
        }
        // Set before answering, so that the 200 carries the id and is written directly, ahead of
        // the messages in m_pending. A handler of connected() that posts also gets in before
        // those.
        m_connectionId = pluginId;
        postResponse(messageId, 200);
        emit connected();
        // The list is emptied before the loop: if the hello carried no id, postMessage appends
        // each message to m_pending again, and the loop still ends.
        const QList<OVDMessage> pending = std::exchange(m_pending, {});
        for (OVDMessage queued : pending) postMessage(queued);
        return;
    }
    if (m_connectionId.isEmpty()) {
        if (firstOf(EmptyId))
            qWarning() << "readyRead"
                       << "Plugin ID is unexpectadly empty";
        // Without an id this refusal itself goes to m_pending and is sent only after the hello.
        postResponse(messageId, 500);
        return;
    }
    if (pluginId != m_connectionId) {
        if (firstOf(WrongId)) {
            qWarning() << "readyRead"
                       << "Message not intended for us" << m_connectionId << "!=" << logPrefix(pluginId);
            qWarning() << "readyRead"
                       << "Raw message XML" << logPrefix(text);
        }
        postResponse(messageId, 500);
        return;
    }
    // Responses are not answered, otherwise the two ends would answer each other endlessly.
    if (name == QLatin1String("response")) {
        const QString result = message.getRootElementAttribute(QStringLiteral("result"));
        if (result != QLatin1String("200") && firstOf(ErrorResponse))
            qWarning() << "readyRead"
                       << "Received error response" << logPrefix(result) << logPrefix(text);
        emit responseReceived(message);
        return;
    }
    // The 200 means accepted into the queue, not handled by a receiver. The message is appended
    // unsorted; readTurn sorts and announces once its whole turn is framed.
    postResponse(messageId, 200);
    QMutexLocker lock(&m_incomingMutex);
    m_incoming.append(message);
}

void OVDMessageClient::beginAnnouncement() { ++m_announcementsInFlight; }

void OVDMessageClient::endAnnouncement() {
    // The count drops before the flag is read, while releaseWhenIdle sets the flag before reading
    // the count, so whichever comes last frees the object.
    if (--m_announcementsInFlight == 0 && m_releaseWhenIdle) deleteLater();
}

void OVDMessageClient::releaseWhenIdle() {
    m_releaseWhenIdle = true;
    if (m_announcementsInFlight == 0) deleteLater();
}

// Counts every occurrence but is true only for the first: after 7 refusals one was logged, and
// logRepeats reports 6 more.
bool OVDMessageClient::firstOf(Repeat kind) { return ++m_repeats[kind] == 1; }

void OVDMessageClient::logRepeats() {
    if (m_repeatsLogged) return;
    m_repeatsLogged = true;
    // Indexed by Repeat, so the texts must stay in the order of that enum.
    static const char* const what[RepeatKinds] = {"Message not intended for us", "Plugin ID is unexpectadly empty",
                                                  "More that one hello message received", "Received error response",
                                                  "Dropping data that is not a message"};
    for (int kind = 0; kind < RepeatKinds; ++kind) {
        if (m_repeats[kind] > 1)
            qWarning() << "readyRead" << what[kind] << "repeated" << m_repeats[kind] - 1 << "more times on"
                       << m_connectionId;
    }
}
