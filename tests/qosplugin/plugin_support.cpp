#include "tests/qosplugin/plugin_support.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include "tests/support/RuntimeFolder.h"

namespace pad = plugin_api_definition;

namespace plugintest {

QApplication* ensureGuiApp() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // rather than local.
    static int argc = 1;
    static char name[] = "plugin-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return running;
        // Comes before the application object is created, so that the object already sees the
        // runtime folder. The object is never deleted, and later calls return the same one.
        testsupport::privateRuntimeFolderWhenUnset();
        return new QApplication(argc, argv);
    }();
    return app;
}

quint16 freeUdpPort() {
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0)) return 0;
    return socket.localPort();
}

quint16 freeTcpPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

QStringList MenuView::ids() const {
    QStringList result;
    for (const MenuEntry& entry : children) result.append(entry.id);
    return result;
}

// The pointer leads into this view's own list: it is null when no entry has the id, and it must
// not be used once the view is gone or its children have changed.
const MenuEntry* MenuView::find(const QString& id) const {
    for (const MenuEntry& entry : children) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

namespace {

QString firstText(const QSharedPointer<pad::parameterizableText>& label) {
    if (!label || label->texts.isEmpty()) return QString();
    return label->texts.first()->text;
}

}  // namespace

bool isMenu(const standin::HostDocument& document) { return document.root == QLatin1String("modify"); }

// Gives nothing for a document that holds no modify object or whose modify has no item, so callers
// can run it over mixed documents and keep the hits.
std::optional<MenuView> menuOf(const standin::HostDocument& document) {
    auto* message = dynamic_cast<pad::modify*>(document.object.get());
    if (!message || !message->item) return std::nullopt;
    MenuView view;
    view.topId = message->item->id;
    view.label = firstText(message->item->label);
    if (!message->item->leftGraphic.isEmpty()) view.graphic = message->item->leftGraphic.first()->path;
    for (const QSharedPointer<pad::menuitem>& child : message->item->children) {
        MenuEntry entry;
        entry.id = child->id;
        entry.description = child->description;
        entry.label = firstText(child->label);
        entry.menuGroup = child->menuGroup;
        entry.enabled = child->enabled;
        entry.checked = child->checked;
        entry.checkable = child->checkable;
        view.children.append(entry);
    }
    return view;
}

PluginRig::PluginRig() {
    ensureGuiApp();
    // Installed before any plug-in exists, so that notes made while it starts are recorded too.
    qos::CNotifier::setInstance(&notes);
    host = std::make_unique<standin::StandInHost>(QString::fromStdString(dir.file("host.pipe")));
    settings.tcpPort = router.port();
    settings.eventPort = freeUdpPort();
    settings.searchNetworks = {QHostAddress(QStringLiteral("127.0.0.255"))};
    router.setQosRules({"Gaming", "Video", "Voice"});
}

// The plug-in goes first, while the host and the notifier it may still use are alive. The notifier
// is unset last, before the member it points to is destroyed.
PluginRig::~PluginRig() {
    plugin.reset();
    host.reset();
    qos::CNotifier::setInstance(nullptr);
}

void PluginRig::start() {
    plugin = std::make_unique<CQosPlugin>(host->socketPath(), settings);
    ASSERT_TRUE(host->waitForConnection(5000));
}

// Only waits: the message has already been sent when its id is passed in, as in
// ask(host->sendLanguage(...)). A negative result means that no response came in time.
int PluginRig::ask(const QString& messageId, int timeoutMs) { return host->waitForResponse(messageId, timeoutMs); }

QList<MenuView> PluginRig::menusFrom(int from) const {
    QList<MenuView> result;
    const QList<standin::HostDocument>& documents = host->documents();
    for (qsizetype i = from; i < documents.size(); ++i) {
        if (const auto menu = menuOf(documents.at(i))) result.append(*menu);
    }
    return result;
}

QList<standin::RouterPacket> PluginRig::routerSetups(unsigned char command) const {
    QList<standin::RouterPacket> result;
    for (const standin::RouterPacket& packet : router.packets()) {
        if (packet.type() == kSetupPacket && packet.command() == command) result.append(packet);
    }
    return result;
}

int PluginRig::routerCommits() const {
    int count = 0;
    for (const standin::RouterPacket& packet : router.packets()) count += packet.type() == kCommitPacket ? 1 : 0;
    return count;
}

}  // namespace plugintest

namespace plugintest {

bool waitUntil(const std::function<bool()>& condition, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    // The condition is tested before the deadline, so it is tried at least once even with 0 ms,
    // and a change made by the last pump still counts.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        standin::StandInHost::pump(5);
    }
    return true;
}

bool waitUntilNotes(const qos::CRecordingNotifier& notes, int count, int deadlineMs) {
    return waitUntil([&] { return notes.notes().size() >= count; }, deadlineMs);
}

}  // namespace plugintest
