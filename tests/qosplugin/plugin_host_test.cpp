// The plug-in's host link: confirmations, dispatch of host documents, socket
// error notes and reconnection by a second start's message.

#include <QDomDocument>
#include <QLocalServer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/qosplugin/plugin_support.h"

using plugintest::PluginRig;
using standin::HostDocument;

namespace {

const char kReinstall[] = "Please reinstall the Ravost software from the Setup CD.";

// Predicate for waitFor(), used where the answer carries no message id by which it could be looked
// up.
bool isResponse(const HostDocument& document) { return document.root == QLatin1String("response"); }

}  // namespace

// Reads the generated text back with an XML parser, so what counts is that each value survives,
// not how it was escaped.
TEST(PluginConfirmation, ValuesAreEscapedAndKeptWhole) {
    struct Case {
        const char* messageId;
        const char* description;
    };
    // The percent marks would be replaced if the values were filled in by one arg() call after
    // another. The text "&amp;" has to come back as those five characters, and the newline and tab
    // need character references, because a parser turns raw ones inside an attribute into spaces.
    const Case cases[] = {
        {"plain-id", "OK"},          {"a\"b", "quote \" inside"},     {"<tag>", "x < y > z"},
        {"a&b", "&amp; stays text"}, {"%1%2", "%3 %4 percent marks"}, {"'single'", "line\nbreak\tand tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageId);
        const QString text =
            CQosPlugin::confirmationDocument(QStringLiteral("QOS Plugin"), QString::fromUtf8(c.messageId),
                                             QStringLiteral("599"), QString::fromUtf8(c.description));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        const QDomElement root = document.documentElement();
        EXPECT_EQ(root.tagName(), QStringLiteral("response"));
        EXPECT_EQ(root.attributes().count(), 4);
        EXPECT_EQ(root.attribute(QStringLiteral("plug-in-id")), QStringLiteral("QOS Plugin"));
        EXPECT_EQ(root.attribute(QStringLiteral("message-id")), QString::fromUtf8(c.messageId));
        EXPECT_EQ(root.attribute(QStringLiteral("result")), QStringLiteral("599"));
        EXPECT_EQ(root.attribute(QStringLiteral("description")), QString::fromUtf8(c.description));
    }
}

// Compares the exact text, including the two spaces before description and the separate end tag,
// which a parsed comparison cannot notice.
TEST(PluginConfirmation, PlainValuesFollowTheTemplate) {
    EXPECT_EQ(CQosPlugin::confirmationDocument(QStringLiteral("QOS Plugin"), QStringLiteral("m-1"),
                                               QStringLiteral("200"), QStringLiteral("OK")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><response plug-in-id=\"QOS Plugin\" "
                             "message-id=\"m-1\" result=\"200\"  description=\"OK\"></response>"));
}

TEST(PluginHostLink, HelloIsConfirmedWithItsMessageIdAndNothingElse) {
    PluginRig rig;
    rig.start();
    const QString id = rig.host->sendHello();
    const int index = rig.ask(id);
    // Index 0 means that the confirmation is the very first document the host received.
    ASSERT_EQ(index, 0);
    const HostDocument& response = rig.host->documents().at(0);
    EXPECT_TRUE(response.valid) << response.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(response.attribute(QStringLiteral("result")), QStringLiteral("200"));
    EXPECT_EQ(response.attribute(QStringLiteral("description")), QStringLiteral("OK"));
    EXPECT_EQ(response.attribute(QStringLiteral("plug-in-id")), QStringLiteral("QOS Plugin"));
    // Leaves time for a stray second document; without it the count below would only cover what
    // had already arrived.
    standin::StandInHost::pump(100);
    EXPECT_EQ(rig.host->documents().size(), 1);
    EXPECT_EQ(rig.router.connectionCount(), 0) << "hello must not start router work";
}

// Four different kinds of bad input share one answer. Its message-id is empty even for the alert
// and the bogus element, which do carry an id of their own.
TEST(PluginHostLink, DocumentsItDoesNotHandleGetUnknownMessageType) {
    const char* const documents[] = {
        // a kind the reader knows but the plug-in does not handle
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><alert plug-in-id=\"QOS Plugin\" message-id=\"al-1\" "
        "item-id=\"x\"><message><text>hi</text></message></alert>",
        // a hello that lacks its message-id
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><hello plug-in-id=\"QOS Plugin\" api-version=\"1\"/>",
        // an element the API does not have
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><bogus plug-in-id=\"QOS Plugin\" message-id=\"b-1\"/>",
        // no XML at all
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><<<",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        PluginRig rig;
        rig.start();
        rig.host->sendRaw(QByteArray(text));
        // The answer cannot be matched by id here, so the first response from index 0 on is taken.
        const int index = rig.host->waitFor(isResponse, 0, 5000);
        ASSERT_GE(index, 0);
        const HostDocument& response = rig.host->documents().at(index);
        EXPECT_EQ(response.attribute(QStringLiteral("result")), QStringLiteral("599"));
        EXPECT_EQ(response.attribute(QStringLiteral("description")), QStringLiteral("Unknown Message Type"));
        EXPECT_EQ(response.attribute(QStringLiteral("message-id")), QString());
        EXPECT_EQ(rig.host->documents().size(), 1);
    }
}

// The response must leave no trace. It is followed by a hello, whose confirmation would move to
// index 1 if the response had been answered as well.
TEST(PluginHostLink, HostResponsesAreNotAnswered) {
    PluginRig rig;
    rig.start();
    rig.host->sendResponse();
    standin::StandInHost::pump(100);
    const QString id = rig.host->sendHello();
    // The first thing the plug-in sends is the hello's confirmation.
    EXPECT_EQ(rig.ask(id), 0);
    EXPECT_EQ(rig.host->documents().size(), 1);
}

// Two documents arrive in one write, so the reader has to split the stream at the second XML
// declaration and keep the order.
TEST(PluginHostLink, DocumentsOfOneWriteAreConfirmedInOrder) {
    PluginRig rig;
    rig.start();
    const QString first = standin::StandInHost::newMessageId();
    const QString second = standin::StandInHost::newMessageId();
    // Both ids go in with a single arg() call, which fills %1 and %2 in one pass.
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><hello plug-in-id=\"QOS Plugin\" "
                             "message-id=\"%1\" api-version=\"1\"/>"
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><action plug-in-id=\"QOS Plugin\" "
                             "message-id=\"%2\" item-id=\"QOSMenu-nothing\"/>")
                             .arg(first, second);
    rig.host->sendRaw(text.toUtf8());
    // Waiting for the second id is enough: index 1 leaves exactly one document before it, checked
    // below to be the first id's confirmation.
    ASSERT_EQ(rig.ask(second), 1);
    const QList<HostDocument>& documents = rig.host->documents();
    EXPECT_EQ(documents.at(0).attribute(QStringLiteral("message-id")), first);
    EXPECT_EQ(documents.at(0).attribute(QStringLiteral("result")), QStringLiteral("200"));
    EXPECT_EQ(documents.at(1).attribute(QStringLiteral("result")), QStringLiteral("599"));
    EXPECT_EQ(documents.at(1).attribute(QStringLiteral("description")), QStringLiteral("Unknown menu item"));
}

TEST(PluginHostLink, ExitIsConfirmed) {
    PluginRig rig;
    rig.start();
    const QString id = rig.host->sendExit();
    const int index = rig.ask(id);
    ASSERT_GE(index, 0);
    EXPECT_EQ(rig.host->documents().at(index).attribute(QStringLiteral("result")), QStringLiteral("200"));
}

// The prefix is matched without regard to case, but the rest is used as it stands, since a socket
// path in another case would name another file. "pipe:" and a bare path must not connect.
TEST(PluginHostLink, SecondStartMessagesReconnectOnlyForPipeNames) {
    struct Case {
        const char* prefix;
        bool reconnects;
    };
    const Case cases[] = {{"pipe=", true}, {"PIPE=", true}, {"Pipe=", true}, {"pipe:", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        PluginRig rig;
        rig.start();
        // The pipe name keeps its case.
        standin::StandInHost other(QString::fromStdString(rig.dir.file("Other.Pipe")));
        ASSERT_TRUE(other.isListening());
        rig.plugin->slotApplMessageRecieved(QString::fromUtf8(c.prefix) + other.socketPath());
        // A case that expects no connection has to sit out its whole wait, so it gets 300 instead
        // of 5000.
        EXPECT_EQ(other.waitForConnection(c.reconnects ? 5000 : 300), c.reconnects);
        if (c.reconnects) {
            // A confirmed hello shows that the new link carries documents in both directions,
            // beyond merely being open.
            const QString id = other.sendHello();
            EXPECT_GE(other.waitForResponse(id, 5000), 0);
        }
    }
}

TEST(PluginHostLink, WakeUpIsIgnored) {
    PluginRig rig;
    rig.start();
    rig.plugin->slotApplMessageRecieved(QStringLiteral("Wake Up!"));
    standin::StandInHost::pump(100);
    EXPECT_EQ(rig.plugin->socket()->state(), QLocalSocket::ConnectedState);
    const QString id = rig.host->sendHello();
    EXPECT_GE(rig.ask(id), 0);
    // Still one connection in total, so the message did not make the plug-in drop the link and
    // connect again.
    EXPECT_EQ(rig.host->connectionCount(), 1);
}

namespace {

// A socket file that exists but takes no connections.
int boundSocketWithoutListener(const std::string& path) {
    // bind() creates the socket file, and because listen() is never called a connect to it is
    // refused, which is a different error from a missing file. On success the descriptor belongs
    // to the caller, who has to close it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A longer path is cut to fit. The zeroed structure keeps the last byte as the terminator,
    // which strncpy would not write by itself in that case.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // A failed socket() ends up here too, because bind() on -1 fails, so both failures return -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(PluginSocketErrors, NotesNameTheProblem) {
    PluginRig rig;  // for the notifier and the application object
    {
        // The rig is not started; this plug-in gets its own path and ends with the block, before
        // the next one is made.
        CQosPlugin plugin(QString::fromStdString(rig.dir.file("missing.pipe")), rig.settings);
        // Both plug-ins report to the same notes, so the number waited for is a running total: 1
        // here, 2 in the next block.
        ASSERT_TRUE(plugintest::waitUntilNotes(rig.notes, 1));
    }
    const int fd = boundSocketWithoutListener(rig.dir.file("deaf.pipe"));
    ASSERT_GE(fd, 0);
    {
        CQosPlugin plugin(QString::fromStdString(rig.dir.file("deaf.pipe")), rig.settings);
        ASSERT_TRUE(plugintest::waitUntilNotes(rig.notes, 2));
    }
    ::close(fd);
    // Exactly two, so neither failure was reported twice.
    ASSERT_EQ(rig.notes.notes().size(), 2);
    EXPECT_EQ(rig.notes.notes().at(0).text, QStringLiteral("The Named Pipe was not found, please check the plugin."));
    EXPECT_EQ(rig.notes.notes().at(1).text,
              QStringLiteral("The connection was refused by the peer. Make sure the server is running, and check "
                             "that the plugin is running settings are correct."));
    for (const qos::Note& note : rig.notes.notes()) {
        EXPECT_EQ(note.kind, qos::Note::Information);
        EXPECT_EQ(note.title, QString::fromUtf8(kReinstall));
    }
}

// Calls the slot directly with an error that has no wording of its own, so the note falls back to
// the socket's text.
TEST(PluginSocketErrors, OtherErrorsCarryTheSocketText) {
    PluginRig rig;
    rig.start();
    rig.plugin->displayError(QLocalSocket::SocketAccessError);
    ASSERT_EQ(rig.notes.notes().size(), 1);
    const QString text = rig.notes.notes().at(0).text;
    // The expected text is built from the socket's current errorString(), which keeps the test
    // independent of Qt's wording.
    EXPECT_EQ(text, QStringLiteral("Error: %1.").arg(rig.plugin->socket()->errorString()));
}

TEST(PluginSocketErrors, AClosedHostIsSilent) {
    PluginRig rig;
    rig.start();
    rig.host.reset();  // the host goes away
    // The disconnect has to be noticed first; otherwise the empty list below could merely mean
    // that nothing had happened yet.
    ASSERT_TRUE(plugintest::waitUntil([&] { return rig.plugin->socket()->state() == QLocalSocket::UnconnectedState; }));
    standin::StandInHost::pump(100);
    EXPECT_TRUE(rig.notes.notes().isEmpty());
}
