// The look-up transport against the stand-in server: the persistent
// connection, a configured proxy, the automatic switch to the server's proxy
// page, broken replies and the connection log.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>

#include <memory>
#include <thread>

#include "foundation/CocoaUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "tests/fakes/LoopbackHttpServer.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

std::vector<unsigned char> updateRequest() {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::Update);
    writeClientPart(out, RequestKind::Update);
    return out.bytes;
}

std::vector<unsigned char> okReply(const std::string& marker) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.UpdateResponse");
    out.writeUTF(marker.c_str());
    return out.bytes;
}

// The server's address under another name than its host setting, so that it
// counts as a real proxy; numeric, so it resolves without /etc/hosts or a
// name server.
const wchar_t* const otherNameOfTheServer = L"127.1";

class Transport : public LookupTest {
protected:
    // One exchange of an update request; the reply as text, empty for none.
    std::string exchange() {
        const auto request = updateRequest();
        int length = -1;
        std::unique_ptr<unsigned char[]> reply(sendData(request.data(), (int)request.size(), &length));
        if (!reply) {
            EXPECT_EQ(0, length);
            return std::string();
        }
        return std::string(reinterpret_cast<char*>(reply.get()), length);
    }
};

}  // namespace

TEST_F(Transport, DirectExchangesShareOnePersistentConnection) {
    server.add("Update", replyWith(okReply("first")));
    server.add("Update", replyWith(okReply("second")));
    EXPECT_EQ(text(okReply("first")), exchange());
    EXPECT_EQ(text(okReply("second")), exchange());
    EXPECT_EQ(1, server.directConnections());
    ASSERT_EQ(2u, requests().size());
    EXPECT_EQ("Update v4 client=Tagwright/1.0/Linux", requests()[0]);
    EXPECT_FALSE(server.received()[0].viaProxyPage);
}

TEST_F(Transport, ThroughAConfiguredProxyWithItsCredentials) {
    server.add("Update", replyWith(okReply("proxied")));
    // A real proxy gets the absolute address of the page and the credentials.
    setProxy(otherNameOfTheServer, server.proxyPagePort());
    setProxyAuth(L"user", L"secret");
    EXPECT_TRUE(realProxy);
    logConnection = true;
    EXPECT_EQ(text(okReply("proxied")), exchange());
    EXPECT_EQ(0, server.directConnections());
    ASSERT_EQ(1u, server.received().size());
    const standin::Received r = server.received()[0];
    EXPECT_TRUE(r.viaProxyPage);
    EXPECT_TRUE(r.authorization);
    EXPECT_EQ(0u, r.requestLine.find("GET http://127.0.0.1:" + std::to_string(server.proxyPagePort()) +
                                     "/proxy/index.jsp?LOG=1&REQUEST="))
        << r.requestLine;
    EXPECT_EQ("Update v4 client=Tagwright/1.0/Linux", r.request.summary);
    // The connection log shows the request without the credentials.
    const std::string connectionLog = testsupport::readFile(dir.file("connection.txt"));
    EXPECT_NE(std::string::npos, connectionLog.find("SEND DATA - USING PROXY"));
    EXPECT_EQ(std::string::npos, connectionLog.find("Proxy-Authorization"));
    logConnection = false;
}

TEST_F(Transport, RequestLineOfTheServersOwnPage) {
    setProxy(L"127.0.0.1", lookup::proxyPagePort);
    EXPECT_FALSE(realProxy);
    const unsigned char request[] = {1, 2, 3};
    const std::string own = buildProxyRequest(request, 3, false);
    EXPECT_EQ(0u, own.find("GET /proxy/index.jsp?REQUEST=AQID HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) << own;
    // The same host on another port is reached through the absolute address.
    setProxy(L"127.0.0.1", lookup::proxyPagePort + 1);
    EXPECT_EQ(0u, buildProxyRequest(request, 3, false).find("GET http://127.0.0.1:"));
}

TEST_F(Transport, AutomaticSwitchToTheProxyPageWhenTheDirectPortRefuses) {
    // The server was moved off its default host: its own page is still no
    // real proxy, so the user's credentials stay at home.
    setHost(("127.0.0.1:" + std::to_string(fakes::unusedLoopbackPort())).c_str());
    setProxyAuth(L"user", L"secret");
    lookup::tryAutoProxy = true;
    server.add("Update", replyWith(okReply("via page")));
    server.add("Update", replyWith(okReply("again")));

    EXPECT_EQ(text(okReply("via page")), exchange());
    EXPECT_TRUE(lookup::proxyRollOver);
    EXPECT_FALSE(lookup::tryAutoProxy);
    EXPECT_TRUE(useProxy);
    EXPECT_FALSE(realProxy);
    EXPECT_EQ(1, listener.proxyChanges);
    EXPECT_EQ(L"", lookup::originalProxyHost);
    EXPECT_EQ(80, lookup::originalProxyPort);
    ASSERT_EQ(1u, server.received().size());
    EXPECT_FALSE(server.received()[0].authorization);
    EXPECT_EQ(0u, server.received()[0].requestLine.find("GET /proxy/index.jsp?REQUEST="));

    // It stays on the page.
    EXPECT_EQ(text(okReply("again")), exchange());
    EXPECT_EQ(2u, server.received().size());
    EXPECT_TRUE(server.received()[1].viaProxyPage);
}

TEST_F(Transport, DirectThenConfiguredProxyThenAutomaticSwitch) {
    for (const char* marker : {"direct", "user proxy", "switched"}) server.add("Update", replyWith(okReply(marker)));
    EXPECT_EQ(text(okReply("direct")), exchange());

    setProxy(otherNameOfTheServer, server.proxyPagePort());
    EXPECT_EQ(text(okReply("user proxy")), exchange());

    // The user's proxy is turned off and the direct port stops answering.
    setProxy(nullptr, 0);
    disconnect();
    lookup::port = fakes::unusedLoopbackPort();
    lookup::tryAutoProxy = true;
    EXPECT_EQ(text(okReply("switched")), exchange());
    EXPECT_TRUE(lookup::proxyRollOver);
    EXPECT_EQ(otherNameOfTheServer, lookup::originalProxyHost);
    EXPECT_EQ(server.proxyPagePort(), lookup::originalProxyPort);
    EXPECT_EQ(L"127.0.0.1", std::wstring(proxyHost));

    const auto received = server.received();
    ASSERT_EQ(3u, received.size());
    EXPECT_FALSE(received[0].viaProxyPage);
    EXPECT_EQ(0u, received[1].requestLine.find("GET http://127.0.0.1:"));
    EXPECT_EQ(0u, received[2].requestLine.find("GET /proxy/index.jsp?"));
    EXPECT_EQ(1, server.directConnections());
}

TEST_F(Transport, FailedSwitchRestoresTheEarlierProxySettingsOnce) {
    lookup::port = fakes::unusedLoopbackPort();
    // A user proxy that was set and then turned off.
    setProxy(L"proxy.example", 3128);
    setProxy(nullptr, 0);
    lookup::tryAutoProxy = true;
    server.add("*", standin::Answer{standin::Answer::Close, {}, 0});

    EXPECT_EQ("", exchange());
    EXPECT_FALSE(useProxy);
    EXPECT_FALSE(lookup::proxyRollOver);
    EXPECT_FALSE(lookup::tryAutoProxy);
    ASSERT_NE(nullptr, proxyHost);
    EXPECT_EQ(L"proxy.example", std::wstring(proxyHost));
    EXPECT_EQ(3128, proxyPort);
    EXPECT_EQ(0, listener.proxyChanges);
    EXPECT_EQ(1u, server.received().size());

    // The switch is tried once per process.
    lookup::lastAttempt = 0;
    EXPECT_EQ("", exchange());
    EXPECT_EQ(1u, server.received().size());
}

TEST_F(Transport, FailedSwitchWithoutAnEarlierProxyLeavesNone) {
    lookup::port = fakes::unusedLoopbackPort();
    lookup::tryAutoProxy = true;
    server.add("*", standin::Answer{standin::Answer::Close, {}, 0});
    EXPECT_EQ("", exchange());
    EXPECT_FALSE(useProxy);
    EXPECT_EQ(nullptr, proxyHost);
}

TEST_F(Transport, BrokenRepliesAreRejectedWithoutLosingFraming) {
    struct Case {
        standin::Answer answer;
        const char* logged;
    } cases[] = {
        // A length it never sends: 10 announced, 6 delivered, then closed.
        {{standin::Answer::Announce, {1, 2, 3, 4, 5, 6}, 10}, "Error communicating with server (3) : 10/0"},
        // Longer than allowed, and negative: the connection goes at once.
        {{standin::Answer::Announce, {1, 2}, 0x7FFFFFF0}, "Error communicating with server (4)"},
        {{standin::Answer::Announce, {1, 2}, -2}, "Error communicating with server (4) : -2"},
        // Closed before any length.
        {{standin::Answer::Close, {}, 0}, "Error communicating with server (2) : 0"},
    };
    int connections = 0;
    for (const Case& c : cases) {
        server.add("Update", c.answer);
        server.add("Update", replyWith(okReply("next")));
        EXPECT_EQ("", exchange()) << c.logged;
        EXPECT_EQ(nullptr, lookup::server) << c.logged;
        EXPECT_NE(std::string::npos, engineLog().find(c.logged)) << engineLog();
        // The next exchange is framed correctly on a fresh connection.
        EXPECT_EQ(text(okReply("next")), exchange()) << c.logged;
        connections += 2;
        EXPECT_EQ(connections, server.directConnections());
        disconnect();
    }
}

TEST_F(Transport, BrokenRepliesThroughTheProxyPageGiveNothing) {
    setProxy(L"127.0.0.1", lookup::proxyPagePort);
    const standin::Answer broken[] = {
        {standin::Answer::Announce, {1, 2, 3, 4, 5, 6}, 10},  // fewer bytes than announced
        {standin::Answer::Announce, {1, 2}, -1},
        {standin::Answer::Announce, {}, 0},  // nothing behind the length
        {standin::Answer::Close, {}, 0},
    };
    for (const standin::Answer& answer : broken) {
        server.add("Update", answer);
        EXPECT_EQ("", exchange());
    }
    server.add("Update", replyWith(okReply("page")));
    EXPECT_EQ(text(okReply("page")), exchange());
    EXPECT_EQ(5u, server.received().size());
    EXPECT_EQ(0, server.directConnections());
    // An HTTP error page does not decode into a reply either.
    fakes::LoopbackHttpServer page({fakes::LoopbackHttpServer::reply(404, "Not Found")});
    setProxy(L"127.0.0.1", page.port());
    EXPECT_EQ("", exchange());
    EXPECT_EQ(1u, page.requests().size());
}

TEST_F(Transport, AConnectionTheServerClosedIsReplacedBeforeTheNextRequest) {
    // The reply comes whole, then the server closes the connection.
    std::vector<unsigned char> reply = okReply("whole");
    standin::Answer closing{standin::Answer::Announce, reply, static_cast<long long>(reply.size())};
    server.add("Update", closing);
    server.add("Update", replyWith(okReply("fresh")));
    EXPECT_EQ(text(reply), exchange());
    // Once the close has arrived, the next request goes on a new connection.
    ASSERT_NE(nullptr, lookup::server);
    pollfd p{lookup::server->descriptor(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    EXPECT_EQ(text(okReply("fresh")), exchange());
    EXPECT_EQ(2, server.directConnections());
}

TEST_F(Transport, ConnectionAttemptsBackOff) {
    // A failed attempt a moment ago: no new attempt unless forced.
    lookup::lastAttempt = time(nullptr) - 10;
    EXPECT_EQ(nullptr, connect(false));
    EXPECT_EQ(0, server.directConnections());
    EXPECT_NE(nullptr, connect(true));
    disconnect();
    EXPECT_EQ(0, lookup::lastAttempt);
    // An attempt that fails sets the time.
    lookup::port = fakes::unusedLoopbackPort();
    EXPECT_EQ(nullptr, connect(false));
    EXPECT_GT(lookup::lastAttempt, 0);
    tryAgain();
    EXPECT_EQ(0, lookup::lastAttempt);
    // No server use, no connection.
    lookup::port = server.directPort();
    lookup::useServer = false;
    EXPECT_EQ(nullptr, connect(false));
    EXPECT_EQ("", exchange());
}

TEST_F(Transport, SetHostTakesAPortBehindAColon) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {{"lookup.test:8080", "lookup.test", 8080}, {"other.test", "other.test", 8080}};
    for (const Case& c : cases) {
        setHost(c.text);
        EXPECT_EQ(c.host, lookup::host);
        EXPECT_EQ(c.port, lookup::port);
    }
}

TEST_F(Transport, ASecondCallerGivesUpWhileAnExchangeRuns) {
    lookup::sendingData = true;
    EXPECT_EQ("", exchange());
    EXPECT_EQ(21, lockState.load());
    EXPECT_TRUE(requests().empty());
    lookup::sendingData = false;
    server.add("Update", replyWith(okReply("free")));
    EXPECT_EQ(text(okReply("free")), exchange());
}

TEST_F(Transport, TheConnectionLogLeavesOutThePasswordBlock) {
    logConnection = true;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::WexaSync);
    FileUtil::writePassword(out, "hunter2-secret");
    writeClientPart(out, RequestKind::WexaSync);
    // A summary of an empty library.
    const auto body = [](BufferDataOutput& o) {
        o.writeUTF("account");
        for (int i = 0; i < 4; ++i) o.writeInt(0);
        for (int i = 0; i < 20; ++i) o.writeUnsignedByte(0);
    };
    body(out);
    server.add("WexaSync", replyWith(okReply("ok")));
    int length = 0;
    delete[] sendData(out.bytes.data(), (int)out.bytes.size(), &length);
    EXPECT_NE(std::string::npos, lastRequest().find("WexaSync v2 password=14chars")) << lastRequest();

    BufferDataOutput shown;
    writeRequestStart(shown, RequestKind::WexaSync);
    writeClientPart(shown, RequestKind::WexaSync);
    body(shown);
    const std::string expected =
        base64encode(reinterpret_cast<const char*>(shown.bytes.data()), (int)shown.bytes.size());
    const std::string full = base64encode(reinterpret_cast<const char*>(out.bytes.data()), (int)out.bytes.size());
    const std::string connectionLog = testsupport::readFile(dir.file("connection.txt"));
    EXPECT_NE(std::string::npos, connectionLog.find("*** REQUEST ***\n" + expected + "\n")) << connectionLog;
    EXPECT_EQ(std::string::npos, connectionLog.find(full));
    EXPECT_EQ(text(shown.bytes), requestForLog(out.bytes.data(), (int)out.bytes.size()));
    logConnection = false;
}

TEST_F(Transport, ListenerSettings) {
    setConnectEngine(engine.get());
    sendProxyChanged();
    EXPECT_EQ(1, listener.proxyChanges);
    setConnectEngine(nullptr);
    sendProxyChanged();
    EXPECT_EQ(1, listener.proxyChanges);
    disableAutoProxy();
    EXPECT_FALSE(lookup::tryAutoProxy);
}
