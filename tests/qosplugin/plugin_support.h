#pragma once
// Helpers of the plug-in tests: a GUI application object, the plug-in with
// a stand-in host and a stand-in router on the loopback, and a readable view
// of the menu documents the plug-in sends.

#include <QApplication>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>

#include "qosplugin/CQosPlugin.h"
#include "qosplugin/QosNotifier.h"
#include "standins/host/StandInHost.h"
#include "standins/router/StandInRouter.h"
#include "tests/support/TempDir.h"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace plugintest {

QApplication* ensureGuiApp();

// A UDP port of the loopback that was free a moment ago.
quint16 freeUdpPort();
quint16 freeTcpPort();

// The menu of one `modify` document, as the host reads it.
struct MenuEntry {
    QString id, description, label, menuGroup;
    bool enabled = false, checked = false, checkable = false;
};
struct MenuView {
    QString topId;
    QString label;
    QString graphic;
    QList<MenuEntry> children;
    QStringList ids() const;
    const MenuEntry* find(const QString& id) const;
};
std::optional<MenuView> menuOf(const standin::HostDocument& document);
bool isMenu(const standin::HostDocument& document);

// Router command codes and packet types the plug-in uses.
constexpr unsigned char kGetQosRules = 0x6E;
constexpr unsigned char kSetQos = 0x70;
constexpr unsigned char kSetupPacket = 0;
constexpr unsigned char kCommitPacket = 1;

// The plug-in in this process, joined to a stand-in host, finding a
// stand-in router on 127.0.0.1 through the search network 127.0.0.255.
class PluginRig {
public:
    PluginRig();
    ~PluginRig();

    // Creates the plug-in and waits until it has joined the host.
    void start();
    // Sends a message and waits for its response; the response's index.
    int ask(const QString& messageId, int timeoutMs = 10000);
    // The menus received from index `from` on.
    QList<MenuView> menusFrom(int from) const;
    // Setup packets of `command` the router received.
    QList<standin::RouterPacket> routerSetups(unsigned char command) const;
    int routerCommits() const;

    testsupport::TempDir dir;
    standin::StandInRouter router;
    std::unique_ptr<standin::StandInHost> host;
    std::unique_ptr<CQosPlugin> plugin;
    qos::RouterSettings settings;
    qos::CRecordingNotifier notes;
};

}  // namespace plugintest

namespace plugintest {
// Processes events until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, int deadlineMs = 5000);
bool waitUntilNotes(const qos::CRecordingNotifier& notes, int count, int deadlineMs = 5000);
}  // namespace plugintest
