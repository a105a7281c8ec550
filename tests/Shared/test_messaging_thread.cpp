/*
 * Runs the message server on its own thread and talks to it through raw socket peers, while the
 * test's main thread plays the owner. Requests travel from a peer through the server to a signal
 * handled on the owner thread; posted messages travel the other way to each connected peer. A test
 * starts the thread and waits for the server before it connects, because only then does the socket
 * accept peers. The remaining tests cover stopping, restarting, a failed listen and the lifetime
 * of a connection whose peer has gone.
 */
#include "Shared/MessagingThread.h"
#include "Shared/OVDMessageClient.h"
#include "daemon/Logger.h"
#include "tests/Shared/messaging_test_support.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QRegularExpression>

#include <thread>

namespace {

using msgtest::document;
using msgtest::RawPeer;
using msgtest::waitFor;

class MessagingThreadTest : public ::testing::Test {
protected:
    void SetUp() override { msgtest::app(); }
    // Destroying a QThread that still runs aborts the program, so a test that left early or never
    // stopped the thread is cleaned up here.
    void TearDown() override {
        if (thread.isRunning()) {
            thread.exit(0);
            thread.wait();
        }
    }
    QString socketPath() const { return QString::fromStdString(runtime.dir.file("labelersocket")); }

    msgtest::RuntimeFolder runtime;
    OVD::MessagingThread thread{QStringLiteral("labelersocket")};
};

TEST_F(MessagingThreadTest, PostWithoutServerIsDropped) {
    testsupport::TempDir logDir;
    const std::string logPath = logDir.file("thread.log");
    OVD::Logger logger(QString::fromStdString(logPath), true);
    const QString dropped = QStringLiteral("postMessage Can't post message because there's not server available");

    // The thread was never started, so the message is neither kept nor sent later, and the log
    // gains one line. The same must hold after the thread has stopped, which raises the count to
    // two.
    thread.postMessage(OVDMessage(QStringLiteral("OVD_STATE_CHANGED")));
    EXPECT_EQ(QString::fromStdString(testsupport::readFile(logPath)).count(dropped), 1);

    thread.start();
    ASSERT_TRUE(thread.waitForServer());
    RawPeer peer(socketPath());
    ASSERT_FALSE(peer.waitForHello().isEmpty());
    thread.exit(0);
    thread.wait();
    thread.postMessage(OVDMessage(QStringLiteral("OVD_STATE_CHANGED")));
    EXPECT_EQ(QString::fromStdString(testsupport::readFile(logPath)).count(dropped), 2);
    msgtest::spin(50);
    // The hello is the first document. A second one would mean that a message posted without a
    // server had been stored or sent after all.
    EXPECT_EQ(peer.documentCount(), 1) << "only the hello arrived";
}

TEST_F(MessagingThreadTest, RequestsReachTheOwnerThreadAndPostsFromAnyThreadReachEveryone) {
    QList<OVDMessage> requests;
    bool announcedOnOwnerThread = true;
    // No receiver object is given, so the handler runs on whichever thread emits the signal. That
    // makes the thread comparison meaningful: the emission itself has to happen on the owner
    // thread.
    QObject::connect(&thread, &OVD::MessagingThread::messageReceived, [&](OVDMessageClient* sender) {
        announcedOnOwnerThread = announcedOnOwnerThread && QThread::currentThread() == msgtest::app()->thread();
        OVDMessage m;
        while (sender->getNextMessage(&m)) requests << m;
    });
    thread.start();
    ASSERT_TRUE(thread.waitForServer()) << thread.serverError().toStdString();
    RawPeer first(socketPath());
    RawPeer second(socketPath());
    const QString firstId = first.waitForHello();
    const QString secondId = second.waitForHello();
    ASSERT_FALSE(firstId.isEmpty());
    ASSERT_FALSE(secondId.isEmpty());

    EXPECT_EQ(first.exchange(document("OVD_GET_STATUS", {{"plug-in-id", firstId}, {"message-id", "q"}}), "q"),
              QStringLiteral("200"));
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1; }));
    EXPECT_TRUE(announcedOnOwnerThread);
    EXPECT_EQ(requests[0].getRootElementName(), QStringLiteral("OVD_GET_STATUS"));

    OVDMessage fromMain(QStringLiteral("OVD_STATE_CHANGED"));
    fromMain.setRootElementAttribute(QStringLiteral("State_Running"), QStringLiteral("1"));
    thread.postMessage(fromMain);
    std::thread worker([&] {
        OVDMessage fromWorker(QStringLiteral("OVD_STATUS_CHANGED"));
        fromWorker.setRootElementAttribute(QStringLiteral("Status"), QStringLiteral("8"));
        thread.postMessage(fromWorker);
    });
    // The main thread posted before the worker was started, so the order of the two notifications
    // is fixed and can be checked below.
    worker.join();

    ASSERT_TRUE(first.waitForDocuments(4));  // hello, response, two notifications
    ASSERT_TRUE(second.waitForDocuments(3));
    // Index of the first notification for each peer. The first peer has already received a hello
    // and a response (0 and 1), the second just its hello (0), so notification `i` is document 2 +
    // i for one and 1 + i for the other.
    const int firstBase = 2;
    const int secondBase = 1;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(first.name(firstBase + i), second.name(secondBase + i));
        // A notification has the same message id for both peers, while its plug-in id is the one
        // each peer was given in its hello.
        EXPECT_EQ(first.attribute(firstBase + i, "message-id"), second.attribute(secondBase + i, "message-id"));
        EXPECT_EQ(first.attribute(firstBase + i, "plug-in-id"), firstId);
        EXPECT_EQ(second.attribute(secondBase + i, "plug-in-id"), secondId);
    }
    EXPECT_EQ(first.name(firstBase), QStringLiteral("OVD_STATE_CHANGED"));
    EXPECT_EQ(first.attribute(firstBase, "State_Running"), QStringLiteral("1"));
    EXPECT_EQ(first.name(firstBase + 1), QStringLiteral("OVD_STATUS_CHANGED"));
    EXPECT_EQ(second.attribute(secondBase + 1, "Status"), QStringLiteral("8"));
}

TEST_F(MessagingThreadTest, StoppingClosesTheSocketAndARestartServesAgain) {
    thread.start();
    ASSERT_TRUE(thread.waitForServer());
    {
        RawPeer peer(socketPath());
        ASSERT_FALSE(peer.waitForHello().isEmpty());
    }
    thread.exit(0);
    // The thread has to be finished before the next peer tries to connect, or it might still reach
    // the old socket.
    ASSERT_TRUE(thread.wait(10000));
    {
        RawPeer peer(socketPath());
        EXPECT_FALSE(peer.isConnected());
    }
    thread.start();
    ASSERT_TRUE(thread.waitForServer());
    RawPeer again(socketPath());
    EXPECT_FALSE(again.waitForHello().isEmpty());
}

TEST_F(MessagingThreadTest, ServerThatCannotListenIsReportedToTheOwner) {
    OVD::MessagingThread broken(QStringLiteral("/nonexistent-folder/labelersocket"));
    broken.start();
    // A failed listen must also end this wait, with false, instead of leaving the owner blocked.
    // No exit() is called before the wait below, so the thread has to finish by itself.
    EXPECT_FALSE(broken.waitForServer());
    EXPECT_FALSE(broken.serverError().isEmpty());
    EXPECT_TRUE(broken.wait(10000)) << "the thread ends on its own";
}

TEST_F(MessagingThreadTest, AConnectionOutlivesItsPeerUntilItsAnnouncementIsHandled) {
    thread.start();
    ASSERT_TRUE(thread.waitForServer());
    // Taken once the messaging thread is running, so a difference from here on comes from the
    // threads of connections.
    const int threadsBefore = msgtest::threadCount();
    // Becomes null when the connection object is destroyed, which lets the test watch the deletion
    // without owning the object.
    QPointer<OVDMessageClient> announced;
    QStringList taken;
    QObject::connect(&thread, &OVD::MessagingThread::messageReceived, [&](OVDMessageClient* sender) {
        announced = sender;
        OVDMessage m;
        while (sender->getNextMessage(&m)) taken << m.getRootElementAttribute("message-id");
    });
    {
        RawPeer peer(socketPath());
        const QString id = peer.waitForHello();
        ASSERT_FALSE(id.isEmpty());
        // The connection's own thread is running now.
        ASSERT_EQ(msgtest::threadCount(), threadsBefore + 1);
        peer.send(document("OVD_QUIT", {{"plug-in-id", id}, {"message-id", "last-words"}}));
        peer.close();
    }
    // Without handling this thread's events, wait until the messaging thread
    // has seen the peer go and stopped the connection's thread.
    for (int i = 0; i < 1000 && msgtest::threadCount() != threadsBefore; ++i) QThread::msleep(5);
    // The loop above gives up after 1000 rounds of 5 ms, about five seconds, so this check tells
    // success from a time-out. It only sleeps, which keeps the announcement queued for the owner
    // thread.
    ASSERT_EQ(msgtest::threadCount(), threadsBefore);
    // The queued announcement still finds its connection and the request.
    ASSERT_TRUE(waitFor([&] { return !taken.isEmpty(); }));
    EXPECT_EQ(taken, QStringList({"last-words"}));
    // Afterwards the connection object is freed on the messaging thread.
    EXPECT_TRUE(waitFor([&] { return announced.isNull(); }));
}

}  // namespace
