/*
 * Plays the host's end of a plug-in's socket: it accepts connections, cuts the incoming bytes into
 * documents and writes XML messages to the newest connection. Bytes pass from onReadyRead through
 * readDocuments into m_documents, which the waiting functions search by index. The waits call pump
 * in a loop, because the connection, document and process state they test changes only while Qt
 * delivers events. A message needs an open connection, so startPlugin and waitForConnection come
 * before the send functions.
 */
#include "standins/host/StandInHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUuid>

#include "Shared/UserSockets.h"
#include "pluginapi/NParser.h"

namespace pad = plugin_api_definition;

namespace standin {

namespace {

QString escaped(const QString& value) {
    QString out = value.toHtmlEscaped();
    // This comes after the HTML escaping, which would otherwise turn the reference into
    // "&amp;#10;". A raw newline in an attribute value would be read back as a space by an XML
    // parser.
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    return out;
}

}  // namespace

StandInHost::StandInHost(const QString& socketPath, QObject* parent) : QObject(parent), m_socketPath(socketPath) {
    // A socket file left behind by a run that crashed would make listen fail. The access option
    // below must likewise be set before listen to take effect.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &StandInHost::onNewConnection);
    if (!m_server->listen(m_socketPath))
        qWarning() << "StandInHost: can't listen on" << m_socketPath << m_server->errorString();
}

StandInHost::~StandInHost() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The process is ended and waited for here, before its QProcess is destroyed as a child of
        // this object.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_server->close();
}

bool StandInHost::isListening() const { return m_server->isListening(); }

void StandInHost::onNewConnection() {
    // One signal can stand for several waiting connections, so the queue is drained. A refused
    // peer gets no connection number and never becomes m_current.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!UserSockets::peerIsSameUser(socket->socketDescriptor())) {
            ++m_refused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int connection = ++m_connectionCount;
        m_current = socket;
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, connection] { onReadyRead(socket, connection); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            // An older connection that closes late must not clear the newer one that messages now
            // go to.
            if (m_current == socket) m_current = nullptr;
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected raise no further signal of their own,
        // so they are read here.
        if (socket->bytesAvailable() > 0) onReadyRead(socket, connection);
    }
}

QList<HostDocument> StandInHost::readDocuments(pad::NParser::Pending& pending, const QByteArray& received,
                                               int connection) {
    QStringList pieces;
    QStringList errors;
    bool ok = false;
    // Objects and pieces are matched by index, and a null object marks a document the reader
    // refused. The errors gathered here cover the whole batch, hence the second parse below for a
    // refused document.
    const QList<pad::xmlObject*> objects = pad::NParser::parseBytes(pending, received, pieces, errors, &ok);
    QList<HostDocument> result;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        HostDocument document;
        document.connection = connection;
        document.text = i < pieces.size() ? pieces.at(i) : QString();
        document.object.reset(objects.at(i));
        document.valid = objects.at(i) != nullptr;
        if (!document.valid) {
            // The reader's messages for this document alone.
            bool pieceOk = false;
            std::unique_ptr<pad::xmlObject> again(
                pad::NParser::parseXML(QString(), document.text, document.errors, &pieceOk));
        }
        // This parse does not depend on the verdict: a document that is well-formed but refused
        // still gets its root and attributes, so waitForResponse can find it.
        QDomDocument dom;
        if (dom.setContent(document.text)) {
            const QDomElement root = dom.documentElement();
            document.root = root.tagName();
            const QDomNamedNodeMap attributes = root.attributes();
            for (int a = 0; a < attributes.count(); ++a) {
                const QDomAttr attribute = attributes.item(a).toAttr();
                document.attributes.insert(attribute.name(), attribute.value());
            }
        }
        result.append(document);
    }
    return result;
}

void StandInHost::onReadyRead(QLocalSocket* socket, int connection) {
    const QByteArray received = socket->readAll();
    // The first access creates an empty entry. Keeping one per socket stops half a document from
    // one connection being joined to bytes from another.
    pad::NParser::Pending& pending = m_pending[socket];
    const QList<HostDocument> documents = readDocuments(pending, received, connection);
    for (const HostDocument& document : documents) {
        m_documents.append(document);
        // The document is stored before the signal, so a slot can look it up at once. With three
        // stored and two arriving, the indexes sent are 3 and 4.
        emit documentReceived(static_cast<int>(m_documents.size() - 1));
    }
}

bool StandInHost::startPlugin(const QString& program, const QStringList& extraArguments,
                              const QProcessEnvironment& environment) {
    if (m_process && m_process->state() != QProcess::NotRunning) return false;
    // The previous run's process and output are dropped together, so pluginOutput covers the
    // latest run alone.
    delete m_process;
    m_output.clear();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setProcessEnvironment(environment);
    connect(m_process, &QProcess::readyRead, this, [this] { m_output += m_process->readAll(); });
    QStringList arguments{QStringLiteral("-pipe"), m_socketPath};
    arguments += extraArguments;
    m_process->start(program, arguments);
    return m_process->waitForStarted(5000);
}

bool StandInHost::waitForPluginExit(int timeoutMs) {
    if (!m_process) return false;
    QDeadlineTimer deadline(timeoutMs);
    while (m_process->state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) return false;
        // Pumping instead of blocking on the process keeps the socket served, so documents sent
        // while the plug-in shuts down are still recorded.
        pump(10);
    }
    m_output += m_process->readAll();
    return true;
}

QByteArray StandInHost::pluginOutput() {
    if (m_process) m_output += m_process->readAll();
    return m_output;
}

bool StandInHost::waitForConnection(int timeoutMs, int count) {
    QDeadlineTimer deadline(timeoutMs);
    // The count covers accepted connections since construction, closed ones included, but one must
    // also be open on return so that a message can be sent.
    while (m_connectionCount < count || !m_current) {
        if (deadline.hasExpired()) return false;
        pump(10);
    }
    return true;
}

QString StandInHost::newMessageId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The extra attributes go in as they are, so callers pass a leading space and escaped values. The
// id is returned even when sendRaw found no connection; waiting for its response then runs into
// the time-out.
QString StandInHost::sendSimple(const QString& element, const QString& extraAttributes) {
    const QString id = newMessageId();
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><%1 plug-in-id=\"QOS Plugin\" "
                             "message-id=\"%2\"%3/>")
                             .arg(element, id, extraAttributes);
    sendRaw(text.toUtf8());
    return id;
}

QString StandInHost::sendHello(const QString& apiVersion) {
    return sendSimple(QStringLiteral("hello"), QStringLiteral(" api-version=\"%1\"").arg(escaped(apiVersion)));
}

QString StandInHost::sendLanguage(const QString& lang) {
    return sendSimple(QStringLiteral("language"), QStringLiteral(" lang=\"%1\"").arg(escaped(lang)));
}

QString StandInHost::sendAction(const QString& itemId) {
    return sendSimple(QStringLiteral("action"), QStringLiteral(" item-id=\"%1\"").arg(escaped(itemId)));
}

QString StandInHost::sendExit() { return sendSimple(QStringLiteral("exit"), QString()); }

QString StandInHost::sendResponse(const QString& result) {
    return sendSimple(QStringLiteral("response"), QStringLiteral(" result=\"%1\"").arg(escaped(result)));
}

void StandInHost::sendRaw(const QByteArray& bytes) {
    if (!m_current) {
        qWarning() << "StandInHost: no plug-in connected";
        return;
    }
    m_current->write(bytes);
    m_current->flush();
}

// The list is searched before the deadline is checked, so a document already recorded is found
// even with a time-out of 0. Each round starts again at `from`, so the predicate can see the same
// document many times and should have no side effects.
int StandInHost::waitFor(const std::function<bool(const HostDocument&)>& predicate, int from, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = from; i < m_documents.size(); ++i) {
            if (predicate(m_documents.at(i))) return static_cast<int>(i);
        }
        if (deadline.hasExpired()) return -1;
        pump(10);
    }
}

int StandInHost::waitForResponse(const QString& messageId, int timeoutMs, int from) {
    return waitFor(
        [&messageId](const HostDocument& document) {
            return document.root == QLatin1String("response") &&
                   document.attribute(QStringLiteral("message-id")) == messageId;
        },
        from, timeoutMs);
}

void StandInHost::pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents alone may leave deleteLater objects alive when no event loop is running,
        // so closed sockets would pile up. The short sleep keeps the loop from using a full core.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

}  // namespace standin
