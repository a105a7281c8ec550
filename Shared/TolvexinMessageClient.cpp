/*
 * Builds small XML documents and sends them to the host over the connection inherited from
 * OVDMessageClient. add(), modify() and alert() each take a fresh message id and the current
 * connectionId(), let the matching document function fill a DocumentWriter, and pass the finished
 * text to postRawMessage(). A connection is kept only if its peer belongs to the same user. The
 * pipe name is shared by the whole process and read from the command line on demand.
 */
#include "Shared/TolvexinMessageClient.h"

#include "Shared/OVDMessage.h"
#include "Shared/UserSockets.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QXmlStreamWriter>

namespace {

// Guards storedPipeName, which is one value for all instances and threads.
QMutex pipeNameMutex;
QString storedPipeName;

const QString kLanguage = QStringLiteral("en-us");

// XML 1.0 has no way to carry some characters, not even as references
// (most control characters, lone surrogates, U+FFFE and U+FFFF); each one
// becomes U+FFFD so the document stays well-formed. Markup characters are
// escaped by the stream writer.
QString xmlSafe(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A valid pair is copied whole. Taken singly, each half lies in 0xD800 to 0xDFFF, outside
        // the allowed ranges, so U+1F600 (D83D DE00) would end up as two replacement characters.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(value.at(++i));
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        result.append(allowed ? c : QChar(QChar::ReplacementCharacter));
    }
    return result;
}

// Collects one document in memory. m_text is declared before m_writer because the writer is
// constructed with a pointer to it and must be destroyed first.
class DocumentWriter {
public:
    DocumentWriter() : m_writer(&m_text) { m_writer.writeStartDocument(); }
    void start(const QString& name) { m_writer.writeStartElement(name); }
    // Values are cleaned here, names are not, so names must already be valid XML. A carriage
    // return needs no extra step: the stream writer escapes line breaks in attributes itself.
    void attribute(const QString& name, const QString& value) { m_writer.writeAttribute(name, xmlSafe(value)); }
    void end() { m_writer.writeEndElement(); }
    // A label-like element holding one text in the daemon's language.
    void label(const QString& name, const QString& text) {
        start(name);
        start(QStringLiteral("text"));
        attribute(QStringLiteral("lang"), kLanguage);
        characters(text);
        end();
        end();
    }
    // Element text. A carriage return written as it is would reach the
    // reader as a line feed (XML normalises line ends), so it goes out as a
    // character reference.
    void characters(const QString& text) {
        const QString safe = xmlSafe(text);
        qsizetype start = 0;
        for (;;) {
            const qsizetype cr = safe.indexOf(QLatin1Char('\r'), start);
            // For "a\rb" the first pass writes "a" and the reference and sets start to 2; the
            // second finds no further carriage return, so the length -1 takes the rest, "b", and
            // the loop ends.
            m_writer.writeCharacters(safe.mid(start, cr < 0 ? -1 : cr - start));
            if (cr < 0) break;
            m_writer.writeEntityReference(QStringLiteral("#13"));
            start = cr + 1;
        }
    }
    // Call this last and once: ending the document also closes elements still open and adds a
    // final line feed.
    QString finish() {
        m_writer.writeEndDocument();
        return m_text;
    }

private:
    QString m_text;
    QXmlStreamWriter m_writer;
};

}  // namespace

TolvexinMessageClient::TolvexinMessageClient(QObject* parent) : OVDMessageClient(parent) {}

QString TolvexinMessageClient::pipeName() {
    QMutexLocker lock(&pipeNameMutex);
    // Only a name that was found is kept. A call made before the application object exists returns
    // an empty string and leaves later calls free to look again.
    if (storedPipeName.isEmpty() && QCoreApplication::instance()) {
        const QStringList arguments = QCoreApplication::arguments();
        const qsizetype at = arguments.indexOf(QStringLiteral("-pipe"));
        // With the arguments "app", "-pipe", "host1", `at` is 1 and the name is "host1". A
        // trailing "-pipe" without a value leaves the name empty.
        if (at >= 0 && at + 1 < arguments.size()) storedPipeName = arguments.at(at + 1);
    }
    return storedPipeName;
}

// The peer's user can be asked only of a connected socket, so the base class connects first and
// the check follows. True means both succeeded.
bool TolvexinMessageClient::connectToServer(QString name) {
    if (!OVDMessageClient::connectToServer(name)) return false;
    // Relies on the base class keeping its socket as a direct child of this object; if none is
    // found, the connection is refused like one of another user.
    const QLocalSocket* socket = findChild<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly);
    uint peer = 0;
    if (!socket || !UserSockets::peerIsSameUser(socket->socketDescriptor(), &peer)) {
        qWarning() << "connectToServer"
                   << "host pipe belongs to another user:" << peer;
        closeConnection();
        return false;
    }
    return true;
}

QString TolvexinMessageClient::addDocument(const QString& messageId, const QString& pluginId, const QString& itemId,
                                           const QString& label, const QString& parentId) {
    DocumentWriter writer;
    writer.start(QStringLiteral("add"));
    writer.attribute(QStringLiteral("message-id"), messageId);
    writer.attribute(QStringLiteral("plug-in-id"), pluginId);
    // An item without a parent carries no `parent-id` at all, rather than an empty one.
    if (!parentId.isEmpty()) writer.attribute(QStringLiteral("parent-id"), parentId);
    writer.start(QStringLiteral("item"));
    writer.attribute(QStringLiteral("enabled"), QStringLiteral("1"));
    writer.attribute(QStringLiteral("id"), itemId);
    writer.label(QStringLiteral("label"), label);
    writer.end();
    writer.end();
    return writer.finish();
}

QString TolvexinMessageClient::modifyDocument(const QString& messageId, const QString& pluginId, const QString& itemId,
                                              const QString& text) {
    DocumentWriter writer;
    writer.start(QStringLiteral("modify"));
    writer.attribute(QStringLiteral("message-id"), messageId);
    writer.attribute(QStringLiteral("plug-in-id"), pluginId);
    // The new text goes out three times: as description of the message, as description of the item
    // and as its label.
    writer.attribute(QStringLiteral("description"), text);
    writer.start(QStringLiteral("item"));
    writer.attribute(QStringLiteral("enabled"), QStringLiteral("1"));
    writer.attribute(QStringLiteral("description"), text);
    writer.attribute(QStringLiteral("id"), itemId);
    writer.label(QStringLiteral("label"), text);
    writer.end();
    writer.end();
    return writer.finish();
}

QString TolvexinMessageClient::alertDocument(const QString& messageId, const QString& pluginId, const QString& text) {
    DocumentWriter writer;
    writer.start(QStringLiteral("alert"));
    writer.attribute(QStringLiteral("message-id"), messageId);
    writer.attribute(QStringLiteral("plug-in-id"), pluginId);
    writer.attribute(QStringLiteral("item-id"), text);
    writer.label(QStringLiteral("message"), text);
    writer.end();
    return writer.finish();
}

// Two separate ids are made: one names the message, the other the item. The item's id is returned
// so that the caller can pass it to modify() later.
QString TolvexinMessageClient::add(QString label, QString parentId) {
    const QString itemId = OVD::createGuid();
    postRawMessage(addDocument(OVD::createGuid(), connectionId(), itemId, label, parentId));
    return itemId;
}

void TolvexinMessageClient::modify(QString itemId, QString text) {
    // Trimming removes the line feed that finish() leaves at the end, so the logged text and the
    // sent text are the same.
    const QString document = modifyDocument(OVD::createGuid(), connectionId(), itemId, text).trimmed();
    // Logged before posting, so the document shows up in the debug output even when sending fails.
    qDebug().noquote() << QStringLiteral("%1:%2").arg(QLatin1String(__FILE__)).arg(__LINE__) << document;
    postRawMessage(document);
}

void TolvexinMessageClient::alert(QString text) {
    // The message id made here is not returned, so a caller cannot refer to the alert afterwards.
    postRawMessage(alertDocument(OVD::createGuid(), connectionId(), text));
}
