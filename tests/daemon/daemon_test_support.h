#pragma once

// An in-process daemon (controller, messaging thread, worker) on private
// folders, and front ends that talk to it over the real local socket.

#include "daemon/RoleDelegates.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/Shared/store_support.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace OVD {
class AppController;
class AppControllerDelegate;
}  // namespace OVD

namespace daemontest {

using msgtest::Attributes;

// A front end on a raw socket: its own framing, so what the daemon writes
// is checked independently of the transport's reader.
class FrontEnd {
public:
    explicit FrontEnd(const QString& socketName = QStringLiteral("labelersocket"));

    bool connected() const { return !m_id.isEmpty(); }
    QString id() const { return m_id; }

    // Sends a request with this connection's id and a new message-id; returns that id.
    QString send(const QString& name, Attributes attributes = {});
    // Sends and waits for the response; returns its result ("" when none came).
    QString request(const QString& name, Attributes attributes = {});

    // Documents received so far named `name` (notifications and replies).
    QList<int> indexesOf(const QString& name) const;
    int count(const QString& name) const { return static_cast<int>(indexesOf(name).size()); }
    bool waitForCount(const QString& name, int count, int ms = 10000);
    QString attribute(int index, const QString& key) const { return m_peer.attribute(index, key); }
    QString name(int index) const { return m_peer.name(index); }
    int documentCount() const { return m_peer.documentCount(); }
    // The names of all documents received, except `hello` and `response`.
    QStringList notificationNames() const;

    msgtest::RawPeer& peer() { return m_peer; }

private:
    msgtest::RawPeer m_peer;
    QString m_id;
};

// The labeler role with a worker that does no engine work, so tests of the
// controller see its requests and notifications alone.
class IdleLabelerDelegate : public OVD::LabelerAppControllerDelegate {
public:
    OVD::IdentificationThread* createIdentificationThread() const override;
};

// A private data home and runtime folder with a started controller.
class DaemonTest : public storetest::StoreTest {
protected:
    DaemonTest();
    ~DaemonTest() override;

    // Builds the controller with `delegate` (an IdleLabelerDelegate when null), runs
    // its setup and waits until its server listens.
    bool startDaemon(OVD::AppControllerDelegate* delegate = nullptr);
    void stopDaemon();

    // A tagged MP3 file (ID3v1 and ID3v2) in the test's music folder.
    QString makeMp3(const QString& name, const storetest::Tags& tags);
    QString musicFolder() const;

    msgtest::RuntimeFolder runtime;
    std::unique_ptr<OVD::AppController> controller;
};

}  // namespace daemontest
