#pragma once
// A stand-in for the host tray application: listens on a local socket (the
// plug-in's "pipe"), starts a plug-in program with "-pipe <socket>", sends it
// host messages and records every document the plug-in sends, each one read
// and validated by the plug-in API reader.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "pluginapi/NParser.h"
#include "pluginapi/PluginApiDefinition.h"

class QLocalServer;
class QLocalSocket;

namespace standin {

struct HostDocument {
    int connection = 0;                                        // accepted connections count from 1
    QString text;                                              // the document as received
    QString root;                                              // its root element's name; "" when it is no XML
    QMap<QString, QString> attributes;                         // the root element's attributes
    bool valid = false;                                        // the plug-in API reader accepted it
    QStringList errors;                                        // the reader's validation messages
    std::shared_ptr<plugin_api_definition::xmlObject> object;  // null unless valid

    QString attribute(const QString& name) const { return attributes.value(name); }
};

class StandInHost : public QObject {
    Q_OBJECT
public:
    // Listens on `socketPath` (a full path), reachable by this user only.
    explicit StandInHost(const QString& socketPath, QObject* parent = nullptr);
    ~StandInHost() override;

    bool isListening() const;
    QString socketPath() const { return m_socketPath; }

    // Starts `program` with "-pipe <socket path>" followed by `extraArguments`.
    bool startPlugin(const QString& program, const QStringList& extraArguments = QStringList(),
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    QProcess* process() const { return m_process; }
    // Waits for the started plug-in to end; false on time-out.
    bool waitForPluginExit(int timeoutMs);
    // What the plug-in wrote to its standard output and error so far.
    QByteArray pluginOutput();

    bool waitForConnection(int timeoutMs, int count = 1);
    int connectionCount() const { return m_connectionCount; }
    // Connections refused because their peer runs as another user.
    int refusedCount() const { return m_refused; }

    // Host messages, sent to the newest connection; each returns its message-id.
    QString sendHello(const QString& apiVersion = QStringLiteral("1.0"));
    QString sendLanguage(const QString& lang);
    QString sendAction(const QString& itemId);
    QString sendExit();
    QString sendResponse(const QString& result = QStringLiteral("200"));
    void sendRaw(const QByteArray& bytes);

    static QString newMessageId();

    const QList<HostDocument>& documents() const { return m_documents; }
    void clearDocuments() { m_documents.clear(); }

    // Waits until a document at or after index `from` satisfies `predicate`;
    // its index, or -1 on time-out.
    int waitFor(const std::function<bool(const HostDocument&)>& predicate, int from, int timeoutMs);
    // Waits for the plug-in's response to `messageId`; its index or -1.
    int waitForResponse(const QString& messageId, int timeoutMs, int from = 0);
    // Processes events for `ms` milliseconds.
    static void pump(int ms);

    // Splits and checks bytes the way the host does; `pending` keeps an
    // unfinished document between calls.
    static QList<HostDocument> readDocuments(plugin_api_definition::NParser::Pending& pending,
                                             const QByteArray& received, int connection);

signals:
    void documentReceived(int index);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket, int connection);
    QString sendSimple(const QString& element, const QString& extraAttributes);

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    QLocalSocket* m_current = nullptr;
    QMap<QLocalSocket*, plugin_api_definition::NParser::Pending> m_pending;
    QList<HostDocument> m_documents;
    int m_connectionCount = 0;
    int m_refused = 0;
    QProcess* m_process = nullptr;
    QByteArray m_output;
};

}  // namespace standin
