/*
 * Runs the ovdfrontend program as a child process against a daemon side that lives in the test
 * itself, and checks the exit code and the lines printed. The daemon side is a real
 * OVDMessageServer or a hand-written QLocalServer, and its handlers record requests and send
 * replies. They run on the test's own thread, while run() waits for the child and keeps events
 * moving. So a test first sets up its listener, or a timer that will create it, then calls run(),
 * and only afterwards looks at what the handlers stored.
 */
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "tests/Shared/messaging_test_support.h"

#include <gtest/gtest.h>

#include <QDomElement>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

using msgtest::document;
using msgtest::waitFor;

class MessagingFrontEnd : public ::testing::Test {
protected:
    void SetUp() override { msgtest::app(); }

    // Runs the stand-in to its end while this thread keeps serving.
    int run(const QStringList& args, QStringList* lines) {
        // The child gets the test's private runtime folder, where it looks for the socket. A plain
        // waitForFinished() would block this thread, and the server in it could not answer the
        // child. The checks are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.dir.path()));
        process.setProcessEnvironment(env);
        const char* bin = std::getenv("TW_BIN_DIR");
        process.start(QString::fromUtf8(bin ? bin : ".") + "/ovdfrontend", args);
        EXPECT_TRUE(process.waitForStarted(5000));
        EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        *lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // A crash gives -1, which none of the expected exit codes equals.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    msgtest::RuntimeFolder runtime;
};

TEST_F(MessagingFrontEnd, SendsRequestsPrintsHelloResponsesAndNotifications) {
    OVDMessageServer server(QStringLiteral("labelersocket"));
    ASSERT_TRUE(server.isListening());
    QList<OVDMessage> requests;
    QStringList senderIds;
    // The inner loop empties the queue on each signal, so requests that arrive together are all
    // recorded. The handler sends no responses itself; the ones printed below come from the
    // messaging classes.
    QObject::connect(&server, &OVDMessageServer::messageReceived, [&](OVDMessageClient* sender) {
        OVDMessage m;
        while (sender->getNextMessage(&m)) {
            requests << m;
            senderIds << sender->connectionId();
            // The status goes out while the request is being handled. Its path holds a non-ASCII
            // letter and quotes to test how the front end prints them.
            if (m.getRootElementName() == QLatin1String("OVD_GET_STATUS")) {
                OVDMessage status(QStringLiteral("OVD_STATUS_CHANGED"));
                status.setRootElementAttribute("Status", "8");
                status.setRootElementAttribute("Object_Name_Or_Path", QString::fromUtf8("/m\xc3\xbcsic/a \"b\".mp3"));
                server.postMessage(status);
            }
        }
    });
    const QString path = QString::fromUtf8("/music/J\xc3\xb3ga.mp3");
    QStringList lines;
    // A word without "=" begins a request and the pairs after it are its attributes, so this line
    // makes two requests, the second with none of its own.
    const int code = run({"--listen", "300", "OVD_ADD_TRACK", "path=" + path, "playCount=3", "OVD_GET_STATUS"}, &lines);
    ASSERT_EQ(code, 0) << lines.join('\n').toStdString();

    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].getRootElementName(), QStringLiteral("OVD_ADD_TRACK"));
    EXPECT_EQ(requests[0].getRootElementAttribute("path"), path);
    EXPECT_EQ(requests[0].getRootElementAttribute("playCount"), QStringLiteral("3"));
    EXPECT_EQ(requests[0].getRootElementAttribute("plug-in-id"), senderIds[0]);
    EXPECT_EQ(requests[1].getRootElementName(), QStringLiteral("OVD_GET_STATUS"));

    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("hello plug-in-id=\"%1\"").arg(senderIds[0]));
    EXPECT_EQ(lines[1], QStringLiteral("response OVD_ADD_TRACK 200 message-id=\"%1\"")
                            .arg(requests[0].getRootElementAttribute("message-id")));
    EXPECT_EQ(lines[2], QStringLiteral("response OVD_GET_STATUS 200 message-id=\"%1\"")
                            .arg(requests[1].getRootElementAttribute("message-id")));
    // Attributes are printed sorted by name with capitals first, although Status was set before
    // the path. Quotes inside a value appear with a backslash, and the plug-in id has braces while
    // the message id has none.
    const QRegularExpression notification(QString::fromUtf8(
        "^notification OVD_STATUS_CHANGED Object_Name_Or_Path=\"/m\xc3\xbcsic/a \\\\\"b\\\\\".mp3\" Status=\"8\" "
        "message-id=\"[0-9a-f-]{36}\" plug-in-id=\"\\{[0-9a-f-]{36}\\}\"$"));
    EXPECT_TRUE(notification.match(lines[3]).hasMatch()) << lines[3].toStdString();
}

TEST_F(MessagingFrontEnd, MatchesEachResponseByMessageId) {
    // A daemon written by hand: answers in reverse order, or refuses, or stays silent.
    enum Behaviour { AnswerAll, RefuseSecond, IgnoreSecond };
    // A refused request must end in exit code 3, and one that is never answered in 2, even though
    // the other request succeeded.
    const struct {
        Behaviour behaviour;
        int exitCode;
    } cases[] = {{AnswerAll, 0}, {RefuseSecond, 3}, {IgnoreSecond, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Made anew for each case, so the socket name is free again when the next one listens; the
        // peer socket belongs to it and goes with it.
        QLocalServer daemon;
        ASSERT_TRUE(daemon.listen(QString::fromStdString(runtime.dir.file("labelersocket"))));
        QLocalSocket* peer = nullptr;
        QByteArray received;
        QObject::connect(&daemon, &QLocalServer::newConnection, [&] {
            peer = daemon.nextPendingConnection();
            peer->write(document("hello", {{"plug-in-id", "{conn}"}, {"message-id", "h"}, {"api_version", "1"}}));
            QObject::connect(peer, &QLocalSocket::readyRead, [&] {
                // A read may end in the middle of a document, so the bytes pile up and are cut
                // afresh at each declaration. A last part that is still incomplete fails to parse
                // and is left out until the rest arrives.
                received += peer->readAll();
                // Requests are the documents other than the response to hello.
                QList<QDomElement> requests;
                for (qsizetype at = received.indexOf("<?xml"); at >= 0;) {
                    const qsizetype next = received.indexOf("<?xml", at + 1);
                    QDomDocument doc;
                    if (doc.setContent(received.mid(at, next < 0 ? -1 : next - at)) &&
                        doc.documentElement().tagName() != QLatin1String("response"))
                        requests << doc.documentElement();
                    at = next;
                }
                // Replies wait until both requests are in, which is what allows the reverse order.
                // The front end must therefore send the second without waiting for an answer to
                // the first.
                if (requests.size() < 2) return;
                for (const QDomElement& r : requests) EXPECT_EQ(r.attribute("plug-in-id"), QStringLiteral("{conn}"));
                // Emptied so that a later read does not answer the same two requests again.
                received.clear();
                if (c.behaviour != IgnoreSecond)
                    peer->write(document("response", {{"plug-in-id", "{conn}"},
                                                      {"message-id", requests[1].attribute("message-id")},
                                                      {"result", c.behaviour == RefuseSecond ? "500" : "200"}}));
                // An id that matches no request must be printed with "?" and must not count as the
                // answer still awaited.
                peer->write(
                    document("response", {{"plug-in-id", "{conn}"}, {"message-id", "unknown"}, {"result", "200"}}));
                peer->write(document("response", {{"plug-in-id", "{conn}"},
                                                  {"message-id", requests[0].attribute("message-id")},
                                                  {"result", "200"}}));
                peer->flush();
            });
        });
        QStringList lines;
        const int code = run({"--timeout", "2000", "FIRST", "a=1", "SECOND", "b=2=3"}, &lines);
        EXPECT_EQ(code, c.exitCode) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("response ? 200 message-id=\"unknown\"")))
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression("^response FIRST 200 ")).size(), 1);
        EXPECT_EQ(lines.filter(QRegularExpression("^response SECOND ")).size(), c.behaviour == IgnoreSecond ? 0 : 1);
        if (c.behaviour == RefuseSecond) {
            EXPECT_EQ(lines.filter(QRegularExpression("^response SECOND 500 ")).size(), 1);
        }
    }
}

// A front end started just after the daemon, before it listens (as in
// `Tagwright & ovdfrontend ...` on a busy machine), waits for its socket.
TEST_F(MessagingFrontEnd, WaitsForADaemonThatBeginsToListenAMomentLater) {
    // Stays null until the timer fires, which happens inside run() while the child is already
    // looking for the socket.
    std::unique_ptr<OVDMessageServer> server;
    QTimer::singleShot(1500, [&] {
        server = std::make_unique<OVDMessageServer>(QStringLiteral("labelersocket"));
        QObject::connect(server.get(), &OVDMessageServer::messageReceived, [](OVDMessageClient* sender) {
            OVDMessage m;
            // The messages are thrown away, yet the front end still gets its 200, so the response
            // does not depend on what the handler does.
            while (sender->getNextMessage(&m)) {}
        });
    });
    QStringList lines;
    EXPECT_EQ(run({"OVD_GET_STATUS"}, &lines), 0) << lines.join('\n').toStdString();
    ASSERT_TRUE(server && server->isListening());
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("hello plug-in-id=")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("response OVD_GET_STATUS 200 ")));
}

TEST_F(MessagingFrontEnd, ReportsMissingDaemonAndBadCommandLines) {
    // Nothing listens in this test. The first command line is valid and gives up after its short
    // timeout with 1. The others end with 64: an attribute before any request, an option without
    // its value, a timeout that is no number, and an attribute without a name.
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"--timeout", "300", "OVD_GET_STATUS"}, 1},
        {{"path=/a.mp3"}, 64},
        {{"--listen"}, 64},
        {{"--timeout", "soon", "OVD_GET_STATUS"}, 64},
        {{"OVD_ADD_TRACK", "=x"}, 64},
    };
    for (const auto& c : cases) {
        QStringList lines;
        EXPECT_EQ(run(c.args, &lines), c.exitCode) << c.args.join(' ').toStdString();
        // Standard output must stay empty on failure, so that a caller reading it finds only real
        // messages.
        EXPECT_TRUE(lines.isEmpty());
    }
}

}  // namespace
