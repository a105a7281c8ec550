#include "Shared/OVDMessageClient.h"

#include "Shared/UserSockets.h"

#include <QDebug>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString kDocumentStart = QStringLiteral("<?xml");
constexpr qint64 kReadChunk = 64 * 1024;

enum class Framing { Complete, Incomplete, Malformed };

// Looks for one whole document at the start of `text`; on success `length`
// is its length in characters.
Framing frameDocument(const QString& text, qsizetype* length) {
    QXmlStreamReader reader(text);
    if (reader.readNext() != QXmlStreamReader::StartDocument) {
        return reader.error() == QXmlStreamReader::PrematureEndOfDocumentError ? Framing::Incomplete
                                                                               : Framing::Malformed;
    }
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                if (--depth == 0) {
                    *length = static_cast<qsizetype>(reader.characterOffset());
                    return Framing::Complete;
                }
                break;
            case QXmlStreamReader::Invalid:
                return reader.error() == QXmlStreamReader::PrematureEndOfDocumentError ? Framing::Incomplete
                                                                                       : Framing::Malformed;
            default:
                break;
        }
    }
    return Framing::Incomplete;
}

// Length of an unfinished UTF-8 sequence at the end of `bytes` (0 when the
// bytes end on a character boundary or with bytes that can never complete).
qsizetype unfinishedUtf8Tail(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        qsizetype expected = 0;
        if ((byte & 0xE0) == 0xC0)
            expected = 2;
        else if ((byte & 0xF0) == 0xE0)
            expected = 3;
        else if ((byte & 0xF8) == 0xF0)
            expected = 4;
        return expected > back ? back : 0;
    }
    return 0;
}

}  // namespace

bool OVDMessagePriorityLessThan(const OVDMessage& a, const OVDMessage& b) { return a.getPriority() > b.getPriority(); }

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
    connect(m_socket, &QLocalSocket::readyRead, this, &OVDMessageClient::readyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &OVDMessageClient::disconnected);
}

bool OVDMessageClient::connectToServer(QString name) {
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

void OVDMessageClient::closeConnection() {
    m_closed = true;
    if (isRunning()) {
        quit();
        wait();
    }
    if (m_socket) {
        QLocalSocket* socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        if (QThread::currentThread() == socket->thread())
            socket->deleteLater();
        else
            QMetaObject::invokeMethod(socket, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

void OVDMessageClient::postMessage(OVDMessage message) {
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
    if (message.getRootElementAttribute(pluginId) != m_connectionId)
        message.setRootElementAttribute(pluginId, m_connectionId);
    if (message.getRootElementAttribute(messageId).isEmpty())
        message.setRootElementAttribute(messageId, OVD::createGuid());
    postRawMessage(message.document().toString(1));
}

void OVDMessageClient::postResponse(const QString& messageId, int result) {
    OVDMessage response(QStringLiteral("response"));
    response.setRootElementAttribute(QStringLiteral("message-id"), messageId);
    response.setRootElementAttribute(QStringLiteral("result"), QString::number(result));
    postMessage(response);
}

void OVDMessageClient::postRawMessage(const QString& text) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text]() { postRawMessage(text); }, Qt::QueuedConnection);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    QMutexLocker lock(&m_outgoingMutex);
    // A connection whose peer has gone swallows the message.
    if (!m_socket || !m_socket->isOpen() || m_socket->state() != QLocalSocket::ConnectedState) return;
    m_socket->write(bytes);
    m_socket->flush();
}

bool OVDMessageClient::getNextMessage(OVDMessage* message) {
    QMutexLocker lock(&m_incomingMutex);
    if (m_incoming.isEmpty()) return false;
    OVDMessage first = m_incoming.takeFirst();
    if (message) *message = first;
    return true;
}

void OVDMessageClient::ungetMessage(const OVDMessage& message) {
    QMutexLocker lock(&m_incomingMutex);
    m_incoming.prepend(message);
}

void OVDMessageClient::readyRead() {
    if (!m_socket) return;
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(kReadChunk);
        if (bytes.isEmpty()) break;
        // Each chunk is decoded on its own; only a character cut at the end
        // waits for the next chunk, so a broken byte never swallows the
        // start of the next document.
        m_pendingBytes += bytes;
        const qsizetype tail = unfinishedUtf8Tail(m_pendingBytes);
        m_buffer += QString::fromUtf8(m_pendingBytes.constData(), m_pendingBytes.size() - tail);
        m_pendingBytes = m_pendingBytes.right(tail);
        frameBuffer();
    }
    bool announce = false;
    {
        QMutexLocker lock(&m_incomingMutex);
        if (!m_incoming.isEmpty()) {
            std::stable_sort(m_incoming.begin(), m_incoming.end(), OVDMessagePriorityLessThan);
            announce = true;
        }
    }
    if (announce) emit messageReceived(this);
}

void OVDMessageClient::dropToNextDocument(qsizetype from) {
    const qsizetype next = m_buffer.indexOf(kDocumentStart, from);
    if (next >= 0) {
        m_buffer.remove(0, next);
        m_discarding = false;
        return;
    }
    // Keep only a tail that may be the beginning of the next document start.
    qsizetype keep = 0;
    for (qsizetype k = std::min<qsizetype>(kDocumentStart.size() - 1, m_buffer.size()); k > 0; --k) {
        if (m_buffer.endsWith(QStringView(kDocumentStart).left(k))) {
            keep = k;
            break;
        }
    }
    m_buffer = m_buffer.right(keep);
    m_discarding = true;
}

void OVDMessageClient::frameBuffer() {
    for (;;) {
        if (m_discarding) {
            dropToNextDocument(0);
            if (m_discarding) return;
        }
        qsizetype lead = 0;
        while (lead < m_buffer.size() && m_buffer.at(lead).isSpace()) ++lead;
        m_buffer.remove(0, lead);
        if (m_buffer.isEmpty()) return;

        // A document never holds another document start outside comments or
        // character data, so try the stretch up to the next one first.
        qsizetype length = 0;
        const qsizetype next = m_buffer.indexOf(kDocumentStart, 1);
        Framing framing = Framing::Incomplete;
        if (next > 0) framing = frameDocument(m_buffer.left(next), &length);
        if (next <= 0 || framing == Framing::Incomplete) framing = frameDocument(m_buffer, &length);

        if (framing == Framing::Malformed) {
            // A document that is not well-formed is still answered (refused),
            // so its sender is not left waiting; other bytes are just dropped.
            if (m_buffer.startsWith(kDocumentStart)) {
                handleDocument(m_buffer.left(next > 0 ? next : m_buffer.size()));
            } else {
                qWarning() << "readyRead"
                           << "Dropping data that is not a message:"
                           << QStringView(m_buffer).left(next > 0 ? next : 200).toString();
            }
            dropToNextDocument(1);
            continue;
        }
        if (framing == Framing::Incomplete) {
            if (m_buffer.size() > kMaxBufferedCharacters) {
                qWarning() << "readyRead"
                           << "Dropping an unfinished message of" << m_buffer.size() << "characters";
                dropToNextDocument(1);
                continue;
            }
            return;
        }
        const QString text = m_buffer.left(length);
        m_buffer.remove(0, length);
        handleDocument(text);
    }
}

void OVDMessageClient::handleDocument(const QString& text) {
    QDomDocument document;
    OVDMessage message;
    if (document.setContent(text)) message = OVDMessage(document);
    const QString name = message.getRootElementName().toLower();
    const QString messageId = message.getRootElementAttribute(QStringLiteral("message-id"));
    const QString pluginId = message.getRootElementAttribute(QStringLiteral("plug-in-id"));

    if (name == QLatin1String("hello")) {
        if (!m_connectionId.isEmpty()) {
            qWarning() << "readyRead"
                       << "More that one hello message received";
            postResponse(messageId, 500);
            return;
        }
        m_connectionId = pluginId;
        postResponse(messageId, 200);
        emit connected();
        const QList<OVDMessage> pending = std::exchange(m_pending, {});
        for (OVDMessage queued : pending) postMessage(queued);
        return;
    }
    if (m_connectionId.isEmpty()) {
        qWarning() << "readyRead"
                   << "Plugin ID is unexpectadly empty";
        postResponse(messageId, 500);
        return;
    }
    if (pluginId != m_connectionId) {
        qWarning() << "readyRead"
                   << "Message not intended for us" << m_connectionId << "!=" << pluginId;
        qWarning() << "readyRead"
                   << "Raw message XML" << text;
        postResponse(messageId, 500);
        return;
    }
    if (name == QLatin1String("response")) {
        const QString result = message.getRootElementAttribute(QStringLiteral("result"));
        if (result != QLatin1String("200"))
            qWarning() << "readyRead"
                       << "Received error response" << result << text;
        emit responseReceived(message);
        return;
    }
    postResponse(messageId, 200);
    QMutexLocker lock(&m_incomingMutex);
    m_incoming.append(message);
}

void OVDMessageClient::beginAnnouncement() { ++m_announcementsInFlight; }

void OVDMessageClient::endAnnouncement() {
    if (--m_announcementsInFlight == 0 && m_releaseWhenIdle) deleteLater();
}

void OVDMessageClient::releaseWhenIdle() {
    m_releaseWhenIdle = true;
    if (m_announcementsInFlight == 0) deleteLater();
}
