/*
 * Runs a daemon controller inside the test process and talks to it as a front end would. A
 * FrontEnd connects in its constructor and takes its id from the hello, so the daemon should be
 * started first. Each message then carries that id and a fresh message-id, by which request()
 * finds the matching response. DaemonTest builds the controller, waits for its server and takes
 * everything down again in its destructor.
 */
#include "tests/daemon/daemon_test_support.h"

#include "Shared/UserSockets.h"
#include "Shared/ovddatabase.h"
#include "daemon/AppController.h"
#include "daemon/IdleWorker.h"
#include "daemon/RoleDelegates.h"

#include <QDir>

namespace daemontest {

FrontEnd::FrontEnd(const QString& socketName) : m_peer(UserSockets::socketPath(socketName)) {
    if (m_peer.isConnected()) m_id = m_peer.waitForHello();
}

QString FrontEnd::send(const QString& name, Attributes attributes) {
    const QString messageId = OVD::createGuid();
    attributes.emplace_back(QStringLiteral("plug-in-id"), m_id);
    attributes.emplace_back(QStringLiteral("message-id"), messageId);
    m_peer.send(msgtest::document(name, attributes));
    return messageId;
}

QString FrontEnd::request(const QString& name, Attributes attributes) {
    const QString messageId = send(name, std::move(attributes));
    // Matching by message-id keeps notifications and replies to other requests from ending the
    // wait.
    if (!msgtest::waitFor([&] { return m_peer.findResponse(messageId) >= 0; })) return QString();
    return m_peer.attribute(m_peer.findResponse(messageId), QStringLiteral("result"));
}

QList<int> FrontEnd::indexesOf(const QString& name) const {
    QList<int> found;
    for (int i = 0; i < m_peer.documentCount(); ++i)
        if (m_peer.name(i) == name) found.append(i);
    return found;
}

bool FrontEnd::waitForCount(const QString& name, int wanted, int ms) {
    return msgtest::waitFor([&] { return count(name) >= wanted; }, ms);
}

QStringList FrontEnd::notificationNames() const {
    QStringList names;
    for (int i = 0; i < m_peer.documentCount(); ++i) {
        const QString name = m_peer.name(i);
        if (name != QLatin1String("hello") && name != QLatin1String("response")) names << name;
    }
    return names;
}

DaemonTest::DaemonTest() { msgtest::app(); }

DaemonTest::~DaemonTest() { stopDaemon(); }

OVD::IdentificationThread* IdleLabelerDelegate::createIdentificationThread() const {
    return new OVD::IdleWorker(profile().cacheFile);
}

bool DaemonTest::startDaemon(OVD::AppControllerDelegate* delegate) {
    // The delegate is passed on as a raw pointer, with a new IdleLabelerDelegate standing in for
    // null.
    controller = std::make_unique<OVD::AppController>(delegate ? delegate : new IdleLabelerDelegate);
    if (!controller->setup()) return false;
    return controller->messagingThread().waitForServer();
}

// The destructor calls this again after a test has done so, which works because resetting an empty
// pointer does nothing. The database instance goes last, after the queued events have been
// delivered.
void DaemonTest::stopDaemon() {
    controller.reset();
    // Deliver what the threads queued before they ended.
    msgtest::spin(20);
    OVD::Database::deleteInstance();
}

QString DaemonTest::musicFolder() const { return dataHome() + QStringLiteral("/music"); }

QString DaemonTest::makeMp3(const QString& name, const storetest::Tags& tags) {
    const QString path = storetest::AudioFixtures::copy(QStringLiteral("mp3"), musicFolder(), name);
    storetest::writeTags(path, tags);
    return path;
}

}  // namespace daemontest
