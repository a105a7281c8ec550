#pragma once
// The traffic-priority plug-in: joins the host's local socket, answers the
// host's plug-in messages and shows the router's traffic-priority feature as
// one menu of the host, carrying the user's choices to the router.

#include <QDialog>
#include <QHostAddress>
#include <QLocalSocket>
#include <QMap>
#include <QString>
#include <QStringList>

#include "qosplugin/QosSettings.h"

class QTimer;

namespace ravost {
class QRouterBroadcastListener;
}

class CQosPlugin : public QDialog {
    Q_OBJECT
public:
    // Reads the router settings of the user.
    CQosPlugin(const QString& pipeName, QWidget* parent = nullptr);
    CQosPlugin(const QString& pipeName, const qos::RouterSettings& settings, QWidget* parent = nullptr);
    ~CQosPlugin() override;

    // Disconnects a socket that is not unconnected, then connects to `name`;
    // failures arrive through displayError.
    void connectToServer(const QString& name);
    // Writes the UTF-8 bytes of `text` to the host and flushes them.
    void sendMessage(const QString& text);
    void sendConfirmation(const QString& messageId, const QString& result, const QString& description);

    // The confirmation document with each value escaped as an attribute value.
    static QString confirmationDocument(const QString& pluginId, const QString& messageId, const QString& result,
                                        const QString& description);

    // Router work behind the menu.
    void createConnectionToRouter();
    bool CanUseUDP();
    void setCurrentMenu();
    // The menu document that setCurrentMenu sends (a fresh message id each time).
    QString currentMenuDocument() const;
    bool activateMenuItem(const QString& itemId);
    void sendCurrentQOSToRouter(int index);
    void sendEnableQOSToRouter(bool enable);

    // Reads a rules payload of the router into the priority map and name
    // list (which are not cleared first); a payload of the single byte 0xFF
    // switches `enabled` off.
    static void parseRules(const QByteArray& payload, QMap<int, QString>& priorities, QStringList& names,
                           bool& enabled);

    // State, for the host's view and for checks.
    const QString& language() const { return m_language; }
    const QHostAddress& routerAddress() const { return m_routerAddress; }
    bool usesRouterEvents() const { return m_listener != nullptr; }
    QTimer* pollTimer() const { return m_pollTimer; }
    ravost::QRouterBroadcastListener* listener() const { return m_listener; }
    QLocalSocket* socket() const { return m_socket; }

public slots:
    void slotLoadQOSSettings();
    void slotReadData();
    void displayError(QLocalSocket::LocalSocketError error);
    void slotApplMessageRecieved(const QString& message);

private:
    QLocalSocket* m_socket = nullptr;
    QString m_language;
    const QString m_pluginId;
    QMap<int, QString> m_priorities;
    // Before the first rules load nothing is known: the label reads "Unknown".
    bool m_qosEnabled = true;
    QStringList m_priorityNames;
    QString m_currentPriority;
    bool m_pendingChange = false;
    bool m_settingsLoaded = false;
    bool m_canUseUDP = false;
    QHostAddress m_routerAddress;
    QTimer* m_pollTimer = nullptr;
    ravost::QRouterBroadcastListener* m_listener = nullptr;
    qos::RouterSettings m_settings;
};
