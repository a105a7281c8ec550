/*
 * Drives a message server and a message client over real local sockets and checks what arrives on
 * each side. The first fixture runs the server and talks to it mostly through raw peers, so exact
 * bytes, split writes and damaged input can be sent. The second swaps the roles: a plain local
 * server plays the host and the client class is under test. In both, a peer first gets a hello
 * that carries its connection id, quotes that id in later messages and receives responses matched
 * by message id. Both ends run on the test's own event loop, so the tests wait on conditions
 * instead of blocking.
 */
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "daemon/Logger.h"
#include "tests/Shared/messaging_test_support.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QRegularExpression>

#include <memory>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using msgtest::Attributes;
using msgtest::document;
using msgtest::RawPeer;
using msgtest::waitFor;

// Message ids are bare lower-case GUIDs of 36 characters. Connection ids have the same form inside
// braces, so this anchored pattern rejects them.
const QRegularExpression kGuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// Fixture with a listening server in a private runtime folder. Accepted messages stay queued in
// their connection until a test drains them; the fixture itself only counts the signals.
class MessagingTransport : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        server = std::make_unique<OVDMessageServer>(QStringLiteral("labelersocket"));
        ASSERT_TRUE(server->isListening()) << server->errorString().toStdString();
        // The handler leaves the queue untouched, so a test can compare the number of signals with
        // the number of queued messages. It captures the fixture, which is fine because the server
        // that emits the signal is a member of it.
        QObject::connect(server.get(), &OVDMessageServer::messageReceived, [this](OVDMessageClient* sender) {
            ++announcements;
            lastSender = sender;
        });
    }

    // The server's connection whose id is `id`.
    OVDMessageClient* connectionWithId(const QString& id) const {
        // Searches the server's current connections, so the result is null once a peer has gone.
        // The pointer belongs to the server and must not be kept past the connection's life.
        for (OVDMessageClient* c : server->connections()) {
            if (c->connectionId() == id) return c;
        }
        return nullptr;
    }

    // Takes every queued message of a connection, in order.
    static QList<OVDMessage> drain(OVDMessageClient* connection) {
        // Empties the queue, so a second call returns only what came in between. A null connection
        // gives an empty list, which turns a failed lookup into a size mismatch instead of a
        // crash.
        QList<OVDMessage> all;
        OVDMessage m;
        while (connection && connection->getNextMessage(&m)) all.append(m);
        return all;
    }

    // Declared before the server so that it is built first and destroyed last: the socket lives
    // inside this folder.
    msgtest::RuntimeFolder runtime;
    std::unique_ptr<OVDMessageServer> server;
    int announcements = 0;
    OVDMessageClient* lastSender = nullptr;
};

// Two peers are needed here to show that the ids differ between connections. Document 0 of a raw
// peer is the hello.
TEST_F(MessagingTransport, HelloCarriesPluginIdAndMessageId) {
    RawPeer first(server->socketPath());
    RawPeer second(server->socketPath());
    ASSERT_TRUE(first.isConnected());
    EXPECT_TRUE(server->socketPath().startsWith(QString::fromStdString(runtime.dir.path()) + "/"));

    const QString firstId = first.waitForHello();
    const QString secondId = second.waitForHello();
    const QRegularExpression braced(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    EXPECT_TRUE(braced.match(firstId).hasMatch()) << firstId.toStdString();
    EXPECT_TRUE(braced.match(secondId).hasMatch()) << secondId.toStdString();
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(first.attribute(0, QStringLiteral("api_version")), QStringLiteral("1"));
    EXPECT_TRUE(kGuid.match(first.attribute(0, QStringLiteral("message-id"))).hasMatch());
    // The id announced in the hello has to be the one the server files the connection under, since
    // the other tests find connections through it.
    ASSERT_NE(connectionWithId(firstId), nullptr);
    // The hello is written in the documented form.
    EXPECT_TRUE(first.unframed().isEmpty());
}

TEST_F(MessagingTransport, TwoDocumentsInOneWriteAreBothAnsweredAndAnnouncedOnce) {
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    // Blank space before, between and after the documents must be skipped. Both documents travel
    // in one write, so the server has to find the boundary between them itself.
    const QByteArray bytes = "\n  \r\n" +
                             document("OVD_ADD_TRACK", {{"plug-in-id", id}, {"message-id", "m1"}, {"path", "/a.mp3"}}) +
                             " \t\n" + document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "m2"}}) + "\n\n";
    peer.send(bytes);
    ASSERT_TRUE(waitFor([&] { return peer.findResponse("m1") >= 0 && peer.findResponse("m2") >= 0; }));
    EXPECT_EQ(peer.attribute(peer.findResponse("m1"), "result"), QStringLiteral("200"));
    EXPECT_EQ(peer.attribute(peer.findResponse("m2"), "result"), QStringLiteral("200"));
    EXPECT_EQ(peer.attribute(peer.findResponse("m1"), "plug-in-id"), id);
    // Leaves time for a surplus signal to show up; without the pause the count below could be
    // compared too early and hide it.
    msgtest::spin(50);
    // Two messages give one signal here. A receiver must therefore take messages until the queue
    // is empty, not one per signal.
    EXPECT_EQ(announcements, 1);
    ASSERT_EQ(lastSender, connectionWithId(id));
    const QList<OVDMessage> queued = drain(lastSender);
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].getRootElementName(), QStringLiteral("OVD_ADD_TRACK"));
    EXPECT_EQ(queued[0].getRootElementAttribute("path"), QStringLiteral("/a.mp3"));
    EXPECT_EQ(queued[1].getRootElementName(), QStringLiteral("OVD_GET_STATUS"));
}

TEST_F(MessagingTransport, DocumentSplitAcrossWritesIsAnsweredWhenComplete) {
    // Holds letters that take two bytes in UTF-8, so a cut can fall inside a letter.
    const QString path = QString::fromUtf8("/music/Bj\xc3\xb6rk/J\xc3\xb3ga.mp3");
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    const QByteArray whole = document("OVD_ADD_TRACK", {{"plug-in-id", id}, {"message-id", "split"}, {"path", path}});
    // The search gives the position of the first byte, 0xC3; adding 1 leaves that byte in the
    // first write and 0xB6 in the second. Decoding each write on its own would spoil the letter.
    const qsizetype multibyte = whole.indexOf("\xc3\xb6") + 1;  // between the two bytes of one letter
    // The cuts fall inside the declaration, right after it, inside the root's name, inside a
    // letter, before the closing mark and just before the end.
    const qsizetype cuts[] = {
        5, 20, whole.indexOf("?>") + 2, whole.indexOf("<OVD") + 4, multibyte, whole.indexOf("/>"), whole.size() - 2};
    for (const qsizetype cut : cuts) {
        SCOPED_TRACE(cut);
        // One peer serves all the rounds and the message id repeats, so the new answer is found by
        // its index: with only the hello received, before is 1 and the first answer is document 1.
        const int before = peer.documentCount();
        peer.send(whole.left(cut));
        // Gives the server time to act on the first part, so that a premature answer would be
        // counted.
        msgtest::spin(100);
        EXPECT_EQ(peer.documentCount(), before) << "answered before the document was complete";
        peer.send(whole.mid(cut));
        ASSERT_TRUE(peer.waitForDocuments(before + 1));
        EXPECT_EQ(peer.name(before), QStringLiteral("response"));
        EXPECT_EQ(peer.attribute(before, "message-id"), QStringLiteral("split"));
        EXPECT_EQ(peer.attribute(before, "result"), QStringLiteral("200"));
        // Draining in each round is what keeps the expected size at 1; messages left over would
        // add up from cut to cut.
        const QList<OVDMessage> queued = drain(connectionWithId(id));
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0].getRootElementAttribute("path"), path);
    }
}

TEST_F(MessagingTransport, CompleteDocumentIsAnnouncedWhileTheNextIsStillArriving) {
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    const QByteArray second = document("OVD_SAVE_TRACK", {{"plug-in-id", id}, {"message-id", "b"}, {"Object_Id", "4"}});
    // One write carries a whole document and the first half of the next. The complete one must not
    // be held back until the rest arrives.
    peer.send(document("OVD_ADD_TRACK", {{"plug-in-id", id}, {"message-id", "a"}}) + second.left(second.size() / 2));
    ASSERT_TRUE(waitFor([&] { return announcements == 1; }));
    QStringList queued;
    // Taking the first message now leaves the queue empty, so the later completion has to raise a
    // second signal and leaves exactly one message to find.
    for (const OVDMessage& m : drain(connectionWithId(id))) queued << m.getRootElementAttribute("message-id");
    EXPECT_EQ(queued, QStringList({"a"}));
    peer.send(second.mid(second.size() / 2));
    ASSERT_TRUE(waitFor([&] { return announcements == 2; }));
    const QList<OVDMessage> rest = drain(connectionWithId(id));
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].getRootElementAttribute("Object_Id"), QStringLiteral("4"));
}

TEST_F(MessagingTransport, HigherPriorityIsTakenFirstKeepingArrivalOrder) {
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    // Expected order: b and c with 5, then a with 0, e and f, then d with -2. The unreadable
    // "urgent" and the absent priority both count as 0, which is why e and f stay behind a in
    // arrival order.
    const std::pair<const char*, const char*> sent[] = {
        {"a", "0"}, {"b", "5"}, {"c", "5"}, {"d", "-2"}, {"e", "urgent"}, {"f", nullptr},
    };
    QByteArray bytes;
    for (const auto& [messageId, priority] : sent) {
        Attributes attributes{{"plug-in-id", id}, {"message-id", messageId}};
        // A null priority leaves the attribute out altogether, which is a different input from an
        // empty or unreadable value.
        if (priority) attributes.emplace_back("priority", priority);
        bytes += document("REQUEST", attributes);
    }
    peer.send(bytes);
    // One hello plus six answers. When all are in, all six requests have been handled, and only
    // then does the order of the queue mean anything.
    ASSERT_TRUE(peer.waitForDocuments(1 + 6));
    msgtest::spin(20);
    QStringList order;
    for (const OVDMessage& m : drain(connectionWithId(id))) order << m.getRootElementAttribute("message-id");
    EXPECT_EQ(order, QStringList({"b", "c", "a", "e", "f", "d"}));
}

// Runs each input on its own connection and checks three things together: whether an answer comes,
// which message id it quotes and whether the message reaches the queue.
TEST_F(MessagingTransport, RefusedAndSilentMessages) {
    // ToItsId expects the answer to quote the id that was sent, ToAFreshId expects a newly made
    // GUID because the sent id could not be read, and None expects silence.
    enum Answer { None, ToItsId, ToAFreshId };
    struct Case {
        const char* what;
        // A function rather than fixed bytes, because the connection id is known only after the
        // hello has arrived.
        std::function<QByteArray(const QString& id)> bytes;
        Answer answer;
        const char* result;
        bool queued;
    };
    const Case cases[] = {
        {"another connection's id",
         [](const QString&) {
             return document("OVD_GET_STATUS", {{"plug-in-id", "{other}"}, {"message-id", "x"}});
         },
         ToItsId, "500", false},
        {"no plug-in id",
         [](const QString&) {
             return document("OVD_GET_STATUS", {{"message-id", "x"}});
         },
         ToItsId, "500", false},
        {"hello from the front end",
         [](const QString& id) {
             return document("hello", {{"plug-in-id", id}, {"message-id", "x"}, {"api_version", "1"}});
         },
         ToItsId, "500", false},
        // Without a usable root nothing can be read from the message, not even its id.
        {"no declaration",
         [](const QString& id) {
             return QByteArray("<OVD_GET_STATUS plug-in-id=\"") + id.toUtf8() + "\" message-id=\"x\"/>";
         },
         ToAFreshId, "500", false},
        {"comment beside the root",
         [](const QString& id) {
             return QByteArray("<?xml version=\"1.0\"?><!-- c --><OVD_GET_STATUS plug-in-id=\"") + id.toUtf8() +
                    "\" message-id=\"x\"/>";
         },
         ToAFreshId, "500", false},
        {"response 200 from the peer",
         [](const QString& id) {
             // Responses are neither answered nor queued, whether they report success or failure.
             // Answering them could make two peers reply to each other without end.
             return document("response", {{"plug-in-id", id}, {"message-id", "x"}, {"result", "200"}});
         },
         None, nullptr, false},
        {"response 500 from the peer",
         [](const QString& id) {
             // The capital letter is deliberate input: the root name must be recognised as a
             // response without regard to case.
             return document("Response", {{"plug-in-id", id}, {"message-id", "x"}, {"result", "500"}});
         },
         None, nullptr, false},
        {"accepted request",
         [](const QString& id) {
             return document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "x"}});
         },
         ToItsId, "200", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new peer for each case makes the indexes predictable: the hello is document 0 and an
        // answer, if there is one, is document 1.
        RawPeer peer(server->socketPath());
        const QString id = peer.waitForHello();
        ASSERT_FALSE(id.isEmpty());
        // Silence can't be waited for directly. Since messages are handled in order, the barrier's
        // answer proves that the case's own bytes have been dealt with, and a missing answer then
        // shows in the document count.
        peer.send(c.bytes(id));
        // A request behind it shows when everything before has been handled.
        ASSERT_EQ(peer.exchange(document("BARRIER", {{"plug-in-id", id}, {"message-id", "barrier"}}), "barrier"),
                  QStringLiteral("200"));
        // Documents: hello, [answer], barrier's answer.
        ASSERT_EQ(peer.documentCount(), c.answer == None ? 2 : 3);
        if (c.answer != None) {
            EXPECT_EQ(peer.name(1), QStringLiteral("response"));
            EXPECT_EQ(peer.attribute(1, "result"), QString::fromUtf8(c.result));
            EXPECT_EQ(peer.attribute(1, "plug-in-id"), id);
            const QString answered = peer.attribute(1, "message-id");
            if (c.answer == ToItsId) {
                EXPECT_EQ(answered, QStringLiteral("x"));
            } else {
                EXPECT_TRUE(kGuid.match(answered).hasMatch()) << answered.toStdString();
            }
        }
        QStringList queued;
        for (const OVDMessage& m : drain(connectionWithId(id))) queued << m.getRootElementAttribute("message-id");
        // The barrier is an accepted request and so stands in the queue in each case; only an
        // accepted case message comes before it.
        EXPECT_EQ(queued, c.queued ? QStringList({"x", "barrier"}) : QStringList({"barrier"}));
    }
}

// A missing message id is no ground for refusal, unlike a missing plug-in id: the request is
// accepted and the response carries a generated id.
TEST_F(MessagingTransport, RequestWithoutMessageIdGetsAFreshOne) {
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    peer.send(document("OVD_GET_STATUS", {{"plug-in-id", id}}));
    ASSERT_TRUE(peer.waitForDocuments(2));
    EXPECT_EQ(peer.name(1), QStringLiteral("response"));
    EXPECT_EQ(peer.attribute(1, "result"), QStringLiteral("200"));
    EXPECT_TRUE(kGuid.match(peer.attribute(1, "message-id")).hasMatch())
        << peer.attribute(1, "message-id").toStdString();
}

// Covers letters of two, three and four UTF-8 bytes, the characters XML reserves, line breaks and
// tabs, outer spaces and a value without text. An XML reader turns a raw line break or tab in an
// attribute into a space, so these survive only if written as character references.
const QString kAwkwardValues[] = {
    QString::fromUtf8("Bj\xc3\xb6rk"),
    QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac\xe4\xba\x8b\xe5\xa4\x89"),
    QString::fromUtf8("\xf0\x9f\x8e\xb5 outside the basic plane"),
    QStringLiteral("quote \" amp & lt < gt > apostrophe '"),
    QStringLiteral("line\nbreak\tand tab"),
    QStringLiteral("  spaces around  "),
    QString(),
};

// Sends the same values both ways and through both kinds of peer, so an error in writing can't be
// hidden by a matching error in reading.
TEST_F(MessagingTransport, NonAsciiAttributeValuesRoundTrip) {
    RawPeer raw(server->socketPath());
    const QString rawId = raw.waitForHello();
    OVDMessageClient client;
    ASSERT_TRUE(client.connectToServer(QStringLiteral("labelersocket")));
    ASSERT_TRUE(waitFor([&] { return !client.connectionId().isEmpty(); }));

    // Front end to daemon, through raw bytes and through the client class.
    Attributes attributes{{"plug-in-id", rawId}, {"message-id", "in"}};
    // The values travel as attributes v0 to v6, so a failure that prints index 3 points at the
    // value with quotes and angle brackets.
    for (size_t i = 0; i < std::size(kAwkwardValues); ++i)
        attributes.emplace_back(QStringLiteral("v%1").arg(i), kAwkwardValues[i]);
    ASSERT_EQ(raw.exchange(document("OVD_ADD_TRACK", attributes), "in"), QStringLiteral("200"));
    OVDMessage viaClient(QStringLiteral("OVD_ADD_TRACK"));
    for (size_t i = 0; i < std::size(kAwkwardValues); ++i)
        viaClient.setRootElementAttribute(QStringLiteral("v%1").arg(i), kAwkwardValues[i]);
    client.postMessage(viaClient);
    OVDMessageClient* clientEnd = nullptr;
    // Waits for two announcements, one from the raw peer and one from the client, because both
    // queues are drained right after. The lookup is repeated within the wait and leaves its result
    // in clientEnd.
    ASSERT_TRUE(waitFor([&] {
        clientEnd = connectionWithId(client.connectionId());
        return clientEnd && announcements >= 2;
    }));
    for (OVDMessageClient* end : {connectionWithId(rawId), clientEnd}) {
        const QList<OVDMessage> queued = drain(end);
        ASSERT_EQ(queued.size(), 1);
        for (size_t i = 0; i < std::size(kAwkwardValues); ++i)
            EXPECT_EQ(queued[0].getRootElementAttribute(QStringLiteral("v%1").arg(i)), kAwkwardValues[i]) << i;
    }

    // Daemon to front ends.
    OVDMessage out(QStringLiteral("OVD_TRACK_MODIFIED"));
    for (size_t i = 0; i < std::size(kAwkwardValues); ++i)
        out.setRootElementAttribute(QStringLiteral("v%1").arg(i), kAwkwardValues[i]);
    server->postMessage(out);
    OVDMessage received;
    // The condition has an effect: the successful call takes the message from the queue and fills
    // received.
    ASSERT_TRUE(waitFor([&] { return client.getNextMessage(&received); }));
    // The raw peer should hold three documents: the hello, the answer to "in" and the broadcast.
    // The broadcast was posted last, so it is read from the last index.
    ASSERT_TRUE(waitFor([&] { return raw.findResponse("in") >= 0 && raw.documentCount() >= 3; }));
    const int rawIndex = raw.documentCount() - 1;
    ASSERT_EQ(raw.name(rawIndex), QStringLiteral("OVD_TRACK_MODIFIED"));
    for (size_t i = 0; i < std::size(kAwkwardValues); ++i) {
        const QString key = QStringLiteral("v%1").arg(i);
        EXPECT_EQ(received.getRootElementAttribute(key), kAwkwardValues[i]) << i;
        EXPECT_EQ(raw.attribute(rawIndex, key), kAwkwardValues[i]) << i;
    }
}

TEST_F(MessagingTransport, BroadcastReachesEveryClientWithOneMessageId) {
    RawPeer raw(server->socketPath());
    const QString rawId = raw.waitForHello();
    OVDMessageClient client;
    ASSERT_TRUE(client.connectToServer(QStringLiteral("labelersocket")));
    // The client knowing its id is not enough; the server must also list both connections, or the
    // broadcast could miss one of them.
    ASSERT_TRUE(waitFor([&] { return !client.connectionId().isEmpty() && server->connections().size() == 2; }));

    OVDMessage notification(QStringLiteral("OVD_TRACK_ADDED"));
    notification.setRootElementAttribute(QStringLiteral("Track_Id"), QStringLiteral("7"));
    server->postMessage(notification);

    OVDMessage received;
    ASSERT_TRUE(waitFor([&] { return client.getNextMessage(&received); }));
    ASSERT_TRUE(raw.waitForDocuments(2));
    EXPECT_EQ(raw.name(1), QStringLiteral("OVD_TRACK_ADDED"));
    EXPECT_EQ(raw.attribute(1, "Track_Id"), QStringLiteral("7"));
    EXPECT_EQ(received.getRootElementAttribute("Track_Id"), QStringLiteral("7"));
    // The message id is shared by all copies of a broadcast while the plug-in id is filled in for
    // each connection, so the copies are not identical byte for byte.
    const QString messageId = raw.attribute(1, "message-id");
    EXPECT_TRUE(kGuid.match(messageId).hasMatch());
    EXPECT_EQ(received.getRootElementAttribute("message-id"), messageId);
    // Each peer sees its own connection id.
    EXPECT_EQ(raw.attribute(1, "plug-in-id"), rawId);
    EXPECT_EQ(received.getRootElementAttribute("plug-in-id"), client.connectionId());
    EXPECT_NE(rawId, client.connectionId());
}

// Each bad input is followed by two checks: the same peer can still get a request answered, unless
// it hung up, and a new peer is served normally.
TEST_F(MessagingTransport, BadPeersLeaveTheServerServingOthers) {
    testsupport::TempDir logDir;
    const std::string logPath = logDir.file("transport.log");
    // Must exist before the bad input is sent, because the size of the dropped document is read
    // back from its log file at the end.
    OVD::Logger logger(QString::fromStdString(logPath), true);

    QByteArray endless = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<endless>";
    // Only opens elements and never closes one, so the document stays well-formed but unfinished.
    // Three times the limit makes sure the limit is passed while sending.
    while (endless.size() < OVDMessageClient::kMaxBufferedCharacters * 3)
        endless += "<more attribute=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool disconnect;
    };
    // The row with invalid UTF-8 gives its length of 13 explicitly: it contains a zero byte, and a
    // plain literal would end after two bytes.
    const Case cases[] = {
        {"plain text", "this is not xml at all, just words", false},
        {"bytes that are not UTF-8", QByteArray("\xff\xfe\x00\x01\x80garbage\xc3", 13), false},
        {"mismatched tags", "<?xml version=\"1.0\"?>\n<a></b>", false},
        {"text before a declaration", "<!-- note --><?xml version=\"1.0\"?>", false},
        {"endless document", endless, false},
        {"disconnect in the middle of a document", "<?xml version=\"1.0\"?>\n<OVD_ADD_TRACK path=\"/a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer bad(server->socketPath());
        const QString badId = bad.waitForHello();
        ASSERT_FALSE(badId.isEmpty());
        // Sends in pieces of 64 KiB and runs the event loop after each, so the server can read
        // along instead of meeting the whole input at once. The last piece may be shorter.
        for (qsizetype at = 0; at < c.bytes.size(); at += 64 * 1024) {
            bad.send(c.bytes.mid(at, 64 * 1024));
            QCoreApplication::processEvents();
        }
        if (c.disconnect) {
            bad.close();
        } else {
            // The bad peer itself is heard again once it sends a real document.
            EXPECT_EQ(
                bad.exchange(document("OVD_GET_STATUS", {{"plug-in-id", badId}, {"message-id", "after"}}), "after"),
                QStringLiteral("200"));
        }
        RawPeer good(server->socketPath());
        const QString goodId = good.waitForHello();
        ASSERT_FALSE(goodId.isEmpty());
        EXPECT_EQ(good.exchange(document("OVD_GET_STATUS", {{"plug-in-id", goodId}, {"message-id", "good"}}), "good"),
                  QStringLiteral("200"));
        // The good peer's queue must hold its own request alone; nothing from the bad peer may
        // leak into another connection.
        const QList<OVDMessage> queued = drain(connectionWithId(goodId));
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0].getRootElementAttribute("message-id"), QStringLiteral("good"));
        if (!c.disconnect) {
            QStringList badQueue;
            for (const OVDMessage& m : drain(connectionWithId(badId)))
                badQueue << m.getRootElementAttribute("message-id");
            // The damaged input leaves no message behind, not even a partial one; only the valid
            // request sent afterwards is queued.
            EXPECT_EQ(badQueue, QStringList({"after"}));
        }
    }
    // The unfinished document was dropped once it passed the bound.
    const QString log = QString::fromStdString(testsupport::readFile(logPath));
    const QRegularExpression dropped(QStringLiteral("Dropping an unfinished message of (\\d+) bytes"));
    const auto match = dropped.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.left(2000).toStdString();
    // The limit may be overshot by one piece of 64 KiB, the size of a single send above. A larger
    // number would mean that the buffer kept growing after the limit was reached.
    EXPECT_LE(match.captured(1).toLongLong(), OVDMessageClient::kMaxBufferedCharacters + 64 * 1024);
}

TEST_F(MessagingTransport, ClosedConnectionsLeaveNoThreadsOrSocketsBehind) {
    // Opens the given number of peers, has each one served, closes them and waits until the server
    // has let go of them. The ASSERT macros return from this lambda only, so the test goes on
    // after a failed cycle.
    auto cycle = [&](int clients) {
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < clients; ++i) peers.push_back(std::make_unique<RawPeer>(server->socketPath()));
        for (size_t i = 0; i < peers.size(); ++i) {
            const QString id = peers[i]->waitForHello();
            ASSERT_FALSE(id.isEmpty());
            const QString messageId = QStringLiteral("r%1").arg(i);
            ASSERT_EQ(peers[i]->exchange(document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", messageId}}),
                                         messageId),
                      QStringLiteral("200"));
        }
        ASSERT_EQ(server->connections().size(), clients);
        for (auto& peer : peers) peer->close();
        peers.clear();
        // The server learns of a closed peer through its event loop, so the connections vanish a
        // little later than the close calls.
        ASSERT_TRUE(waitFor([&] { return server->connections().isEmpty(); }));
    };
    cycle(1);  // anything made once per process is made now
    ASSERT_TRUE(waitFor([&] { return msgtest::threadCount() > 0; }));
    // Lets the first cycle finish its clean-up, so that nothing on its way out is counted in the
    // baseline.
    msgtest::spin(20);
    const int threads = msgtest::threadCount();
    const int files = msgtest::openFileCount();
    // 200 connections in all: a single descriptor or thread left behind by each would put the
    // count 200 above the baseline, far beyond chance.
    for (int round = 0; round < 10; ++round) cycle(20);
    // The counts must return to exactly the baseline, but they may take a moment, so the
    // comparison is polled.
    EXPECT_TRUE(waitFor([&] { return msgtest::threadCount() == threads && msgtest::openFileCount() == files; }))
        << "threads " << msgtest::threadCount() << " (was " << threads << "), files " << msgtest::openFileCount()
        << " (was " << files << ")";
}

// The two halves belong together: a server must replace a socket file that nobody serves, yet must
// not take one that is in use.
TEST_F(MessagingTransport, SecondServerOnALiveSocketFailsAndStaleSocketIsReplaced) {
    OVDMessageServer second(QStringLiteral("labelersocket"));
    EXPECT_FALSE(second.isListening());
    EXPECT_FALSE(second.errorString().isEmpty());
    RawPeer peer(server->socketPath());
    // A failed second server could still have removed the socket file, so the first one is tested
    // with a new connection and not just asked whether it listens.
    EXPECT_FALSE(peer.waitForHello().isEmpty()) << "the first server lost its socket";

    // A socket file left by a process that ended without closing it.
    const QString stalePath = QString::fromStdString(runtime.dir.file("djsocket"));
    {
        QLocalServer leftOver;
        ASSERT_TRUE(leftOver.listen(stalePath));
        leftOver.close();  // Qt removes the file; put one back as a crash would leave it
    }
    {
        // Binding creates the socket file and closing the descriptor does not remove it. As listen
        // is never called, the file remains with nobody behind it, so connecting to it is refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = stalePath.toLocal8Bit();
        // Copies the path without a terminator; the zeroed structure supplies it. The path has to
        // fit into sun_path.
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(testsupport::fileExists(stalePath.toStdString()));
    OVDMessageServer fresh(QStringLiteral("djsocket"));
    ASSERT_TRUE(fresh.isListening()) << fresh.errorString().toStdString();
    RawPeer freshPeer(fresh.socketPath());
    EXPECT_FALSE(freshPeer.waitForHello().isEmpty());
}

TEST_F(MessagingTransport, ServerThatCannotListenReportsIt) {
    OVDMessageServer server2(QStringLiteral("/nonexistent-folder/sub/socket"));
    // Failure to listen is reported through isListening and errorString, so a caller has to check
    // after construction.
    EXPECT_FALSE(server2.isListening());
    EXPECT_FALSE(server2.errorString().isEmpty());
}

TEST_F(MessagingTransport, SocketIsUserOnlyAndOtherUsersAreRefused) {
    struct stat st {};
    ASSERT_EQ(::stat(server->socketPath().toLocal8Bit().constData(), &st), 0);
    // No permission bit for group or others may be set: mode 0700 gives 0 here, while 0750 would
    // give 050 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    // The permission check above runs for everyone. Skipping returns from the test, so the folder
    // is opened up only when the rest can really run.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";

    // Open the folder and the socket to everyone so only the peer check stands.
    ASSERT_EQ(::chmod(runtime.dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(server->socketPath().toLocal8Bit().constData(), 0777), 0);
    // The callback's return value comes back as the status: 0 if the connection ended without a
    // byte, 12 if anything was read or the read failed.
    const int status = msgtest::connectAsOtherUser(server->socketPath().toLocal8Bit(), [](int fd) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);  // the server closes: 0
        return got == 0 ? 0 : 12;
    });
    EXPECT_EQ(status, 0) << "10/11: could not act as the other user, 12: it was greeted";
    // The refused peer must leave no entry behind, or a broadcast would count it among the
    // clients.
    EXPECT_TRUE(server->connections().isEmpty());
    // The owner is still served.
    RawPeer own(server->socketPath());
    EXPECT_FALSE(own.waitForHello().isEmpty());
}

// Fixture for the client's side of the protocol. The test decides when the hello is sent and sees
// exactly which bytes the client writes, which the real server would not allow.
class MessagingClientEnd : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        ASSERT_TRUE(listener.listen(QString::fromStdString(runtime.dir.file("hostpipe"))));
    }
    // To be called after the client has connected; returns null if no connection turns up in time.
    // The socket belongs to the listener, and all it receives is appended to the shared received
    // buffer.
    QLocalSocket* accept() {
        if (!waitFor([&] { return listener.hasPendingConnections(); })) return nullptr;
        QLocalSocket* socket = listener.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] { received += socket->readAll(); });
        return socket;
    }
    // The documents received so far, split at each declaration.
    QList<QDomDocument> documents() const {
        QList<QDomDocument> all;
        // Each piece runs from one declaration to the next. With declarations at 0 and 60 the
        // pieces are bytes 0 to 59 and 60 to the end; a search result of -1 ends the loop.
        for (qsizetype at = received.indexOf("<?xml"); at >= 0;) {
            const qsizetype next = received.indexOf("<?xml", at + 1);
            QDomDocument doc;
            doc.setContent(received.mid(at, next < 0 ? -1 : next - at));
            all.append(doc);
            at = next;
        }
        return all;
    }

    msgtest::RuntimeFolder runtime;
    QLocalServer listener;
    QByteArray received;
};

// Checks that the client stays silent until it is greeted, then catches up in a fixed order: the
// hello's answer, its own waiting messages, then refusals of what arrived too early.
TEST_F(MessagingClientEnd, WaitsForHelloThenSendsPendingMessagesInOrder) {
    OVDMessageClient client;
    int connectedSignals = 0;
    QObject::connect(&client, &OVDMessageClient::connected, [&] { ++connectedSignals; });
    ASSERT_TRUE(client.connectToServer(QStringLiteral("hostpipe")));
    QLocalSocket* host = accept();
    ASSERT_NE(host, nullptr);

    OVDMessage early(QStringLiteral("EARLY"));
    // Posted before the connection id is known. The message is held back and gets the id when it
    // is sent, as the check of plug-in-id below shows for all four documents.
    client.postMessage(early);
    host->write(document("notice", {{"plug-in-id", "{id}"}, {"message-id", "before-hello"}}));
    host->flush();
    msgtest::spin(100);
    // Neither the early message nor an answer to the notice may go out yet, since both would need
    // the connection id.
    EXPECT_TRUE(received.isEmpty()) << received.toStdString();
    EXPECT_TRUE(client.connectionId().isEmpty());

    host->write(document("hello", {{"plug-in-id", "{id}"}, {"message-id", "h1"}, {"api_version", "1"}}));
    // A second hello is refused with 500 and must not disturb the connection: the id stays and the
    // connected signal is not repeated.
    host->write(document("hello", {{"plug-in-id", "{id}"}, {"message-id", "h2"}}));
    host->flush();
    ASSERT_TRUE(waitFor([&] { return documents().size() >= 4; }));
    const QList<QDomDocument> docs = documents();
    ASSERT_EQ(docs.size(), 4);
    struct Expected {
        const char* name;
        const char* messageId;  // nullptr: any fresh id
        const char* result;
    };
    // Although the notice came in before the hello, its refusal follows the hello's answer and the
    // held message.
    const Expected expected[] = {
        {"response", "h1", "200"},
        {"EARLY", nullptr, nullptr},
        {"response", "before-hello", "500"},
        {"response", "h2", "500"},
    };
    for (int i = 0; i < 4; ++i) {
        const QDomElement root = docs[i].documentElement();
        EXPECT_EQ(root.tagName(), QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(root.attribute("plug-in-id"), QStringLiteral("{id}")) << i;
        if (expected[i].messageId) {
            EXPECT_EQ(root.attribute("message-id"), QString::fromUtf8(expected[i].messageId)) << i;
        } else {
            EXPECT_TRUE(kGuid.match(root.attribute("message-id")).hasMatch()) << i;
        }
        if (expected[i].result) {
            EXPECT_EQ(root.attribute("result"), QString::fromUtf8(expected[i].result)) << i;
        }
    }
    EXPECT_EQ(client.connectionId(), QStringLiteral("{id}"));
    EXPECT_EQ(connectedSignals, 1);
    EXPECT_FALSE(client.getNextMessage(nullptr)) << "refused messages are not queued";

    // Responses quoting the id are passed on, not answered.
    QList<OVDMessage> responses;
    QObject::connect(&client, &OVDMessageClient::responseReceived, [&](const OVDMessage& r) { responses << r; });
    host->write(document("response", {{"plug-in-id", "{id}"}, {"message-id", "m"}, {"result", "200"}}));
    host->flush();
    ASSERT_TRUE(waitFor([&] { return responses.size() == 1; }));
    EXPECT_EQ(responses[0].getRootElementAttribute("message-id"), QStringLiteral("m"));
    // Gives a wrong answer time to arrive; the count staying at 4 shows that the response was
    // passed on without a reply.
    msgtest::spin(50);
    EXPECT_EQ(documents().size(), 4);
}

TEST_F(MessagingClientEnd, RawMessagesAreWrittenUnchangedAndConnectFailsWithoutServer) {
    OVDMessageClient client;
    ASSERT_TRUE(client.connectToServer(QStringLiteral("hostpipe")));
    QLocalSocket* host = accept();
    ASSERT_NE(host, nullptr);
    const QString text = QString::fromUtf8("<?xml version=\"1.0\"?><alert item-id=\"\xc3\xa9t\xc3\xa9\"/>\n");
    // No hello has been sent in this test, so raw text goes out at once, without waiting for a
    // connection id and without attributes being added.
    client.postRawMessage(text);
    // Compares bytes, not characters: each of the two accented letters takes two bytes, so the
    // UTF-8 form is two longer than the text.
    ASSERT_TRUE(waitFor([&] { return received.size() >= text.toUtf8().size(); }));
    EXPECT_EQ(received, text.toUtf8());

    OVDMessageClient nowhere;
    // The failure is known when the call returns, so no waiting is needed before asking
    // isConnected.
    EXPECT_FALSE(nowhere.connectToServer(QStringLiteral("no-such-socket")));
    EXPECT_FALSE(nowhere.isConnected());
}

}  // namespace
