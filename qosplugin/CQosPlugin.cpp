/*
 * Translates between a host application on a local socket and a router reached over TCP. Host
 * messages enter through slotReadData, which confirms each one except responses with 200 or 599. A
 * language message finds the router, picks event datagrams or polling for later updates, and loads
 * the rules. The rules fill the priority map and the name list, from which currentMenuDocument
 * builds the whole menu anew for every send. A menu choice returns as an action, marks the change
 * as pending and goes to the router through a client made for that call. All router work shares
 * the cached router address.
 */
#include "qosplugin/CQosPlugin.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTimer>

#include <memory>

#include "pluginapi/CAutoStopTimer.h"
#include "pluginapi/KxEnvironment.h"
#include "pluginapi/KxTranslations.h"
#include "pluginapi/NParser.h"
#include "qosplugin/QosNotifier.h"
#include "qosplugin/RavostAPIClient.h"
#include "qosplugin/RouterBroadcastListener.h"

namespace pad = plugin_api_definition;

namespace {

// Ten seconds between rule loads when the router cannot announce its changes by datagram.
constexpr int kPollIntervalMs = 10000;
const char kTopMenuId[] = "QOSTopMenu";

// `value` safe inside a double-quoted attribute.
QString attributeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            // Each source character is looked at once, so the ampersands written by the
            // replacements are not escaped again: a"b becomes a&quot;b.
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&apos;");
                break;
            // An XML parser turns a literal line break or tab inside an attribute into a blank;
            // character references keep them intact.
            case '\n':
                out += QLatin1String("&#10;");
                break;
            case '\r':
                out += QLatin1String("&#13;");
                break;
            case '\t':
                out += QLatin1String("&#9;");
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Takes the text unescaped, because QDomDocument escapes text nodes when it is written out. The
// element belongs to no parent until the caller appends it.
QDomElement labelElement(QDomDocument& document, const QString& text) {
    QDomElement label = document.createElement(QStringLiteral("label"));
    QDomElement textElement = document.createElement(QStringLiteral("text"));
    textElement.appendChild(document.createTextNode(text));
    label.appendChild(textElement);
    return label;
}

QDomElement menuItem(QDomDocument& document, const QString& id, const QString& description, const QString& label) {
    QDomElement item = document.createElement(QStringLiteral("menu-item"));
    item.setAttribute(QStringLiteral("id"), id);
    item.setAttribute(QStringLiteral("description"), description);
    item.setAttribute(QStringLiteral("enabled"), QStringLiteral("1"));
    item.appendChild(labelElement(document, label));
    return item;
}

// Makes an item a check mark within a group. Enable and Disable use group "0" and the priorities
// use group "1", so the two sets of marks stay apart.
void setChoice(QDomElement& item, bool checked, const QString& group) {
    item.setAttribute(QStringLiteral("checked"), checked ? QStringLiteral("1") : QStringLiteral("0"));
    item.setAttribute(QStringLiteral("checkable"), QStringLiteral("1"));
    item.setAttribute(QStringLiteral("menu-group"), group);
}

}  // namespace

CQosPlugin::CQosPlugin(const QString& pipeName, QWidget* parent)
    : CQosPlugin(pipeName, qos::RouterSettings::load(), parent) {}

CQosPlugin::CQosPlugin(const QString& pipeName, const qos::RouterSettings& settings, QWidget* parent)
    : QDialog(parent),
      m_language(QStringLiteral("en-US")),
      m_pluginId(QStringLiteral("QOS Plugin")),
      m_settings(settings) {
    // The address source belongs to the client class, not to one client object, so it is set in
    // both cases and before the first router search can start.
    if (m_settings.searchNetworks.isEmpty()) {
        ravost::CRavostAPIClient::setBroadcastAddressSource({});
    } else {
        // The lambda holds its own copy of the list rather than this object, so it stays valid
        // after the plug-in is destroyed.
        const QList<QHostAddress> networks = m_settings.searchNetworks;
        ravost::CRavostAPIClient::setBroadcastAddressSource([networks] { return networks; });
    }
    m_socket = new QLocalSocket(this);
    // Both signals are connected before connectToServer runs, so a failure reported at once still
    // reaches displayError.
    connect(m_socket, &QLocalSocket::readyRead, this, &CQosPlugin::slotReadData);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &CQosPlugin::displayError);
    connectToServer(pipeName);
}

CQosPlugin::~CQosPlugin() {
    if (m_socket) {
        // Signals are cut first, because closing the socket can emit some, and they must not reach
        // an object that is being destroyed. The socket itself is a child and is deleted by
        // QObject.
        m_socket->disconnect(this);
        m_socket->disconnectFromServer();
    }
}

void CQosPlugin::connectToServer(const QString& name) {
    // QLocalSocket accepts a new connection only while it is unconnected, so the old one has to be
    // gone completely first.
    if (m_socket->state() != QLocalSocket::UnconnectedState) {
        m_socket->disconnectFromServer();
        // Data still on its way keeps the socket closing; it is dropped.
        if (m_socket->state() != QLocalSocket::UnconnectedState) m_socket->abort();
    }
    m_socket->connectToServer(name, QIODevice::ReadWrite);
}

void CQosPlugin::sendMessage(const QString& text) {
    m_socket->write(text.toUtf8());
    // Pushes the bytes out now instead of when control returns to the event loop; a menu showing a
    // pending change thus leaves before the router work that follows it.
    m_socket->flush();
}

QString CQosPlugin::confirmationDocument(const QString& pluginId, const QString& messageId, const QString& result,
                                         const QString& description) {
    // The document is assembled as plain text, so nothing escapes the values but attributeValue; a
    // bare quote in a message id would end its attribute early.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><response plug-in-id=\"") +
           attributeValue(pluginId) + QStringLiteral("\" message-id=\"") + attributeValue(messageId) +
           QStringLiteral("\" result=\"") + attributeValue(result) + QStringLiteral("\"  description=\"") +
           attributeValue(description) + QStringLiteral("\"></response>");
}

void CQosPlugin::sendConfirmation(const QString& messageId, const QString& result, const QString& description) {
    sendMessage(confirmationDocument(m_pluginId, messageId, result, description));
}

void CQosPlugin::slotApplMessageRecieved(const QString& message) {
    // Only the five-character prefix ignores case; the pipe name is passed on as written, so
    // "PIPE=Abc" connects to "Abc". Other messages are ignored.
    if (message.left(5).toLower() == QLatin1String("pipe=")) connectToServer(message.mid(5));
}

void CQosPlugin::displayError(QLocalSocket::LocalSocketError error) {
    QString text;
    switch (error) {
        case QLocalSocket::PeerClosedError:
            // The host closing its end is an ordinary way for the connection to finish, so the
            // user sees no note.
            return;
        case QLocalSocket::ServerNotFoundError:
            text = tr("The Named Pipe was not found, please check the plugin.");
            break;
        case QLocalSocket::ConnectionRefusedError:
            text =
                tr("The connection was refused by the peer. Make sure the server is running, and check that the "
                   "plugin is running settings are correct.");
            break;
        default:
            text = tr("Error: %1.").arg(m_socket->errorString());
            break;
    }
    // With message boxes in use this returns only after the user dismisses the note, and other
    // slots can run meanwhile.
    qos::CNotifier::instance().notify(qos::Note::Information, this,
                                      tr("Please reinstall the Ravost software from the Setup CD."), text);
}

void CQosPlugin::slotReadData() {
    QStringList pieces;
    QStringList errors;
    bool ok = false;
    const QList<pad::xmlObject*> messages = pad::NParser::parseSocket(m_socket, pieces, errors, &ok);
    // Take ownership of them all first: handling one may run nested events.
    std::vector<std::unique_ptr<pad::xmlObject>> owned;
    // With the room reserved, emplace_back cannot reallocate and fail halfway, which would leave
    // the remaining raw pointers without an owner.
    owned.reserve(messages.size());
    for (pad::xmlObject* message : messages) owned.emplace_back(message);

    for (std::unique_ptr<pad::xmlObject>& message : owned) {
        QString messageId;
        QString result;
        QString description;
        // These defaults describe a message of no known type: it is confirmed with 599 and an
        // empty message id unless a branch below changes them.
        bool handled = false;
        bool confirm = true;
        bool quit = false;
        bool unknownItem = false;

        pad::xmlObject* object = message.get();
        if (auto* hello = dynamic_cast<pad::hello*>(object)) {
            messageId = hello->messageId;
            handled = true;
        } else if (auto* language = dynamic_cast<pad::language*>(object)) {
            messageId = language->messageId;
            // Stored before the rules are loaded, because GetQOSRules is asked for them in this
            // language.
            m_language = language->lang;
            KxShared::setCurrentLocale(QStringLiteral("qosPlugin"), m_language);
            // Gives the host a menu before the router search; until the first load has run it has
            // a label but no choices.
            setCurrentMenu();
            createConnectionToRouter();
            m_canUseUDP = CanUseUDP();
            // The pointer checks let the host send the language again without creating a second
            // listener or timer.
            if (m_canUseUDP && !m_listener) {
                m_listener = new ravost::QRouterBroadcastListener(this, m_routerAddress, m_settings.eventPort);
                connect(m_listener, &ravost::QRouterBroadcastListener::sigQoSStateChanged, this,
                        &CQosPlugin::slotLoadQOSSettings);
            } else if (!m_canUseUDP && !m_pollTimer) {
                m_pollTimer = new QTimer(this);
                m_pollTimer->setInterval(kPollIntervalMs);
                m_pollTimer->setSingleShot(false);
                connect(m_pollTimer, &QTimer::timeout, this, &CQosPlugin::slotLoadQOSSettings);
                m_pollTimer->start();
            }
            // Loads once right away, so the menu need not wait for the first event or timer tick.
            slotLoadQOSSettings();
            handled = true;
        } else if (auto* exitMessage = dynamic_cast<pad::exit*>(object)) {
            messageId = exitMessage->messageId;
            handled = true;
            quit = true;
        } else if (dynamic_cast<pad::response*>(object)) {
            // A response is itself an answer; confirming it could make both sides answer each
            // other without end.
            confirm = false;
        } else if (auto* action = dynamic_cast<pad::action*>(object)) {
            messageId = action->messageId;
            handled = activateMenuItem(action->itemId);
            unknownItem = !handled;
        }
        // The message id has been copied out, so the object can go before the confirmation is
        // sent.
        message.reset();

        if (!confirm) continue;
        if (handled) {
            result = QStringLiteral("200");
            description = tr("OK");
        } else if (unknownItem) {
            result = QStringLiteral("599");
            description = tr("Unknown menu item");
        } else {
            result = QStringLiteral("599");
            description = tr("Unknown Message Type");
        }
        sendConfirmation(messageId, result, description);
        // The zero timer fires only once control is back in the event loop, so this confirmation
        // and the remaining messages of the batch are dealt with before the application quits.
        if (quit) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

// ---- router work behind the menu ----

void CQosPlugin::createConnectionToRouter() {
    // Once found, the address is kept for the life of the object. While it is null each call
    // searches again, so a router that appears later is picked up by the next load.
    if (!m_routerAddress.isNull()) return;
    // The poll timer is null until polling has been chosen. The guard lives to the end of the
    // function and so spans the search and both client calls.
    KxShared::CAutoStopTimer guard(m_pollTimer);
    m_routerAddress = ravost::CRavostAPIClient::determineRouterAddress(m_settings.tcpPort);
    if (m_routerAddress.isNull()) return;
    ravost::CRavostAPIClient client(m_routerAddress, m_settings.tcpPort);
    QByteArray firmware;
    QByteArray idCode;
    client.GetFirmwareVersion(firmware);
    client.GetIDCode(idCode);
}

bool CQosPlugin::CanUseUDP() {
    createConnectionToRouter();
    // Without a router the answer is false, which selects polling; each poll then repeats the
    // search.
    if (m_routerAddress.isNull()) return false;
    KxShared::CAutoStopTimer guard(m_pollTimer);
    ravost::CRavostAPIClient client(m_routerAddress, m_settings.tcpPort);
    return client.VersionSupportsUDP();
}

void CQosPlugin::parseRules(const QByteArray& payload, QMap<int, QString>& priorities, QStringList& names,
                            bool& enabled) {
    // A single byte is a status, never a rule. The cast matters where char is signed: 0xFF would
    // otherwise compare as -1 and not match.
    if (payload.size() == 1) {
        if (static_cast<unsigned char>(payload.at(0)) == 0xFF) enabled = false;
        return;
    }
    qsizetype pos = 0;
    while (pos < payload.size()) {
        qsizetype end = pos;
        while (end < payload.size() && payload.at(end) != '\n' && payload.at(end) != '\0') ++end;
        // A line that runs into a NUL or the end of the payload is not complete.
        if (end >= payload.size() || payload.at(end) == '\0') break;
        // For "1Gaming\n2Vo" the first line ends at index 7, giving key 1 and the name "Gaming";
        // the next starts at 8 and is dropped because no newline ends it.
        const qsizetype start = pos;
        pos = end + 1;
        if (end == start) continue;  // an empty line has neither key nor name
        // The key is exactly one character: '2' gives 2, while "12Voice" gives key 1 and the name
        // "2Voice". The cast wraps characters below '0', so '/' gives 255.
        const int key = static_cast<quint8>(payload.at(start) - '0');
        const QString name = QString::fromUtf8(payload.constData() + start + 1, end - start - 1);
        if (name.isEmpty()) continue;
        // A repeated key replaces the earlier name in the map, while the list keeps both. The list
        // therefore follows the order of the router's lines, which activateMenuItem relies on for
        // its index.
        priorities.insert(key, name);
        names.append(name);
    }
}

void CQosPlugin::slotLoadQOSSettings() {
    createConnectionToRouter();
    ravost::CRavostAPIClient client(m_routerAddress, m_settings.tcpPort);
    QByteArray payload;
    // The old rules are cleared only after a successful read, so a failed poll leaves the last
    // known ones in place.
    if (client.GetQOSRules(payload, m_language)) {
        m_priorities.clear();
        m_priorityNames.clear();
        // Set before parsing because parseRules can only switch it off.
        m_qosEnabled = true;
        parseRules(payload, m_priorities, m_priorityNames, m_qosEnabled);
    }
    // Also set after a failed read, so the menu gets its list of choices either way.
    m_settingsLoaded = true;
    setCurrentMenu();
    // Key 1 is the top priority. Without it the lowest key counts, as QMap is sorted: keys 2 and 3
    // select 2. The check for an empty map must stay, since first() needs an entry.
    if (!m_priorities.isEmpty()) {
        const auto top = m_priorities.constFind(1);
        m_currentPriority = top != m_priorities.constEnd() ? top.value() : m_priorities.first();
        // The menu sent above still carried the previous priority; this one brings the label and
        // the check mark up to date.
        setCurrentMenu();
    }
}

QString CQosPlugin::currentMenuDocument() const {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("modify"));
    root.setAttribute(QStringLiteral("plug-in-id"), m_pluginId);
    root.setAttribute(QStringLiteral("message-id"), KxShared::getNewUuid());
    root.setAttribute(QStringLiteral("description"), QStringLiteral("qos menu"));
    document.appendChild(root);

    QDomElement item = document.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("id"), QLatin1String(kTopMenuId));
    item.setAttribute(QStringLiteral("description"), QLatin1String(kTopMenuId));
    item.setAttribute(QStringLiteral("enabled"), QStringLiteral("1"));
    root.appendChild(item);

    // A pending change hides everything else. Otherwise the label names the current priority, as
    // in "Flowvance: Gaming", or reads "Off" when the feature is disabled.
    QString state;
    if (m_pendingChange)
        state = tr("Pending Change");
    else if (m_qosEnabled)
        state = m_currentPriority.isEmpty() ? tr("Unknown") : m_currentPriority;
    else
        state = tr("Off");
    item.appendChild(labelElement(document, tr("Flowvance: ") + state));

    QDomElement graphic = document.createElement(QStringLiteral("left-graphic"));
    QDomElement path = document.createElement(QStringLiteral("path"));
    path.appendChild(document.createTextNode(QStringLiteral("QOS.png")));
    graphic.appendChild(path);
    item.appendChild(graphic);

    // No choices are offered during a change or before the first load, so the user cannot start a
    // second change on top of one under way.
    if (!m_pendingChange && m_settingsLoaded) {
        QDomElement children = document.createElement(QStringLiteral("children"));
        // The switch is offered only to a router that passed the UDP check; the priorities below
        // do not depend on it.
        if (m_canUseUDP) {
            QDomElement enable =
                menuItem(document, QStringLiteral("QOSMenu-Enable"), QStringLiteral("QOSMenu-Enable"), tr("Enable"));
            setChoice(enable, m_qosEnabled, QStringLiteral("0"));
            children.appendChild(enable);
            QDomElement disable =
                menuItem(document, QStringLiteral("QOSMenu-Disable"), QStringLiteral("QOSMenu-Disable"), tr("Disable"));
            setChoice(disable, !m_qosEnabled, QStringLiteral("0"));
            children.appendChild(disable);
        }
        if (!m_priorities.isEmpty())
            children.appendChild(
                menuItem(document, QStringLiteral("separator"), QStringLiteral("separator"), tr("separator")));
        // QMap iterates by ascending key, so the entries appear in priority order.
        for (auto it = m_priorities.constBegin(); it != m_priorities.constEnd(); ++it) {
            // Key 1 with "Gaming" gives the id "QOSMenu-1-Gaming", and activateMenuItem reads the
            // part after the last dash. The name is added after arg() has run, so a percent sign
            // in it is not taken for a placeholder.
            QDomElement priority = menuItem(document, QStringLiteral("QOSMenu-%1-").arg(it.key()) + it.value(),
                                            QStringLiteral("QOSMenu-") + it.value(), it.value());
            setChoice(priority, it.value() == m_currentPriority, QStringLiteral("1"));
            children.appendChild(priority);
        }
        item.appendChild(children);
    }
    // The document holds no XML declaration of its own, so one is put in front; its encoding
    // matches the UTF-8 that sendMessage writes.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + document.toString(1);
}

void CQosPlugin::setCurrentMenu() { sendMessage(currentMenuDocument()); }

bool CQosPlugin::activateMenuItem(const QString& itemId) {
    // An id without a dash is used whole: "separator" stays "separator" and, unless a priority has
    // that name, is refused as unknown.
    const qsizetype dash = itemId.lastIndexOf(QLatin1Char('-'));
    const QString keyWord = dash < 0 ? itemId : itemId.mid(dash + 1);
    if (keyWord == QLatin1String("Enable") || keyWord == QLatin1String("Disable")) {
        // Set before the menu is sent, so the host shows the pending label without choices while
        // the router is being contacted.
        m_pendingChange = true;
        setCurrentMenu();
        sendEnableQOSToRouter(keyWord == QLatin1String("Enable"));
        m_pendingChange = false;
        // True means that the item was recognised, not that the router accepted the change.
        return true;
    }
    // The zero-based place in the router's list is what gets sent, not the key: with the names
    // Gaming and Voice, "QOSMenu-2-Voice" gives 1. An unknown name returns before any state is
    // touched.
    const qsizetype position = m_priorityNames.indexOf(keyWord);
    if (position < 0) return false;
    m_priorities.clear();
    m_pendingChange = true;
    setCurrentMenu();
    sendCurrentQOSToRouter(static_cast<int>(position));
    m_pendingChange = false;
    return true;
}

void CQosPlugin::sendCurrentQOSToRouter(int index) {
    createConnectionToRouter();
    ravost::CRavostAPIClient client(m_routerAddress, m_settings.tcpPort);
    // The new order is read back from the router after a successful change rather than worked out
    // here.
    if (client.SetQOSTopPriority(index)) slotLoadQOSSettings();
}

void CQosPlugin::sendEnableQOSToRouter(bool enable) {
    createConnectionToRouter();
    ravost::CRavostAPIClient client(m_routerAddress, m_settings.tcpPort);
    // m_qosEnabled is not touched here; it changes only when rules are loaded.
    client.SetQOSEnabled(enable);
}
