/*
 * Runs the HTTP client against loopback servers that give prepared replies and record the requests
 * they receive, so both directions can be compared byte by byte. Reply parsing, the growing
 * receive buffer, the socket wrapper and the connect functions are then tested on their own.
 * Proxy, connection log, look-up host and engine log are process-wide settings, which the fixture
 * resets around its tests. Its exchange() helper calls the client, copies the returned array,
 * frees it, and turns null into a text that the checks can compare.
 */
#include "lookup/http.h"
#include "lookup/ServerSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "tests/fakes/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

namespace {

using fakes::LoopbackHttpServer;
using namespace std::string_literals;

// Resets the process-wide network settings around each test and points the
// engine log at a private file.
class Http : public ::testing::Test {
protected:
    void SetUp() override {
        setProxy(nullptr, 0);
        setProxyAuth(nullptr, nullptr);
        logConnection = false;
        savedHost = lookup::host;
        // logFile is a bare pointer into logPath's buffer, so logPath must stay alive and
        // unchanged until TearDown has put the old pointer back.
        logPath = expand(dir.file("engine.log"));
        savedLogFile = logFile;
        logFile = logPath.data();
    }
    void TearDown() override {
        setProxy(nullptr, 0);
        setProxyAuth(nullptr, nullptr);
        logConnection = false;
        lookup::host = savedHost;
        logFile = savedLogFile;
    }
    std::string engineLog() const {
        std::string path = dir.file("engine.log");
        return testsupport::fileExists(path) ? testsupport::readFile(path) : "";
    }

    struct Reply {
        std::string body;  // the returned bytes, or "<null>"
        // The -1 values show up in a check if the call leaves length or status unset.
        int length = -1;
        int status = -1;
    };
    // `request` starts at the path and ends after the last header line; the client adds the method
    // in front and the blank line behind. The copy goes by length, since a body may hold zero
    // bytes.
    static Reply exchange(const char* method, const char* host, int port, const std::string& request,
                          const std::string& body = "") {
        Reply r;
        unsigned char* data = sendHttpMessage(method, host, port, request.data(), (int)request.size(), body.data(),
                                              (int)body.size(), r.length, r.status, nullptr, 0);
        r.body = data ? std::string(reinterpret_cast<char*>(data), r.length) : "<null>";
        delete[] data;
        return r;
    }

    testsupport::TempDir dir;
    std::string savedHost;
    std::wstring logPath;
    wchar_t* savedLogFile = nullptr;
};

TEST_F(Http, GetOfAnAddressSendsTheRequestAndHandsOverTheBody) {
    // The s suffix keeps the zero byte, so the body has 11 bytes; code that stopped at the zero
    // would give 5.
    std::string body = "hello\0world"s;
    LoopbackHttpServer server({LoopbackHttpServer::reply(200, body)});
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/dj/file.xml?id=7";
    unsigned char* data = nullptr;
    int length = 0;
    ASSERT_TRUE(getBinaryURLContents(url, data, length, nullptr));
    EXPECT_EQ(body, std::string(reinterpret_cast<char*>(data), length));
    delete[] data;
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_EQ("GET /dj/file.xml?id=7 HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Orvanta Mixer\r\n\r\n",
              server.requests()[0]);

    std::string text;
    // The server was given one reply and repeats it for later requests, so this download gets the
    // same body.
    EXPECT_TRUE(getURLContents(url, text));
    EXPECT_EQ(body, text);
}

TEST_F(Http, AddressesThatAreRefusedWithoutARequest) {
    LoopbackHttpServer server({LoopbackHttpServer::reply(200, "x")});
    // Refused are other schemes, a missing scheme and an address without a path. The last one
    // names the listening server, so a request sent by mistake would be recorded.
    for (std::wstring url : std::vector<std::wstring>{L"https://127.0.0.1/x", L"ftp://127.0.0.1/x", L"127.0.0.1/x",
                                                      L"http://127.0.0.1:" + std::to_wstring(server.port())}) {
        // Values other than null and 0, so the checks prove that a refusal resets both outputs.
        unsigned char* data = reinterpret_cast<unsigned char*>(1);
        int length = 9;
        EXPECT_FALSE(getBinaryURLContents(url, data, length, nullptr)) << squash(url);
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0, length);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Http, StatusAndBodyOfReplies) {
    // The download by address succeeds only in the rows with status 200 and a body. The plain
    // exchange also hands over the body of a 404, and that of a reply with an unreadable status
    // line, which counts as 500. Of chunked framing just the first size line, here 1a for 26
    // bytes, is cut off.
    struct Case {
        const char* what;
        std::string reply;
        int status;
        std::string body;
        bool urlResult;
    } cases[] = {
        {"ok", "HTTP/1.0 200 OK\r\nX: y\r\n\r\n  abc\r\n", 200, "  abc\r\n", true},
        {"not found, blank line only", "HTTP/1.1 404 Not Found\r\n\r\n", 404, "<null>", false},
        {"not found with body", "HTTP/1.1 404 Not Found\r\n\r\nmissing", 404, "missing", false},
        {"no blank line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", 200, "<null>", false},
        {"chunked keeps the framing after the first size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", 200,
         "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", true},
        {"not HTTP", "HTTPS/1.0 200 OK\r\n\r\nbody", 500, "body", false},
        {"HTTP/2", "HTTP/2 200\r\n\r\nbody", 500, "body", false},
        {"no digit after the blank", "HTTP/1.0 OK\r\n\r\nbody", 500, "body", false},
        {"empty reply", "", 500, "<null>", false},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server({c.reply});
        Reply r = exchange("GET", "127.0.0.1", server.port(), "/p HTTP/1.0\r\n");
        EXPECT_EQ(c.status, r.status) << c.what;
        EXPECT_EQ(c.body, r.body) << c.what;
        EXPECT_EQ(c.body == "<null>" ? 0 : (int)c.body.size(), r.length) << c.what;

        unsigned char* data = nullptr;
        int length = 0;
        std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/p";
        EXPECT_EQ(c.urlResult, getBinaryURLContents(url, data, length, nullptr)) << c.what;
        EXPECT_EQ(c.urlResult, data != nullptr) << c.what;
        delete[] data;
    }
}

TEST_F(Http, PostSendsTheWholeBody) {
    // 3 MiB is more than a socket usually takes at once, so sending has to go on after a partial
    // write. The letters, 4093 bytes apart, differ from one to the next (0 gives a, 4093 % 26 = 11
    // gives l), so lost or swapped pieces are noticed.
    std::string body(3 * 1024 * 1024, 'x');
    for (size_t i = 0; i < body.size(); i += 4093) body[i] = (char)('a' + i % 26);
    LoopbackHttpServer server({LoopbackHttpServer::reply(201, "stored", "Created")});
    std::string request = "/submit HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    Reply r = exchange("POST", "127.0.0.1", server.port(), request, body);
    EXPECT_EQ(201, r.status);
    EXPECT_EQ("stored", r.body);
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_EQ("POST " + request + "\r\n" + body, server.requests()[0]);
}

TEST_F(Http, ThroughARealProxyWithBasicAuthorisation) {
    LoopbackHttpServer proxy({LoopbackHttpServer::reply(200, "via proxy")});
    std::wstring proxyHostName = L"127.0.0.1";
    setProxy(proxyHostName.c_str(), proxy.port());
    // Basic authorisation splits at the first colon, so the password may hold one. The accented
    // letter must be sent as UTF-8, which `credentials` spells out as C3 A9.
    setProxyAuth(L"user", L"pa:ss\u00E9");
    EXPECT_TRUE(useProxy);
    EXPECT_TRUE(realProxy);
    EXPECT_TRUE(authorizeProxy);

    // The target is named in the request line only; it is never resolved.
    Reply r = exchange("GET", "catalogue.example", 80, "/a?q=1 HTTP/1.0\r\nHost: catalogue.example\r\n");
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("via proxy", r.body);
    std::string credentials = "user:pa:ss\xC3\xA9";
    ASSERT_EQ(1u, proxy.requests().size());
    // A real proxy gets the absolute address, without the port as 80 is the default, and the
    // credentials line after the caller's own headers.
    EXPECT_EQ(
        "GET http://catalogue.example/a?q=1 HTTP/1.0\r\nHost: catalogue.example\r\n"
        "Proxy-Authorization: Basic " +
            base64encode(credentials.data(), (int)credentials.size()) + "\r\n\r\n",
        proxy.requests()[0]);

    // A target port other than 80 is named in the absolute address.
    Reply other = exchange("GET", "catalogue.example", 8080, "/c HTTP/1.0\r\n");
    EXPECT_EQ(200, other.status);
    ASSERT_EQ(2u, proxy.requests().size());
    EXPECT_EQ(0u, proxy.requests()[1].find("GET http://catalogue.example:8080/c HTTP/1.0\r\n"));

    // A request for the proxy itself uses the plain request line.
    Reply self = exchange("GET", "127.0.0.1", proxy.port(), "/b HTTP/1.0\r\n");
    EXPECT_EQ(200, self.status);
    ASSERT_EQ(3u, proxy.requests().size());
    EXPECT_EQ(0u, proxy.requests()[2].find("GET /b HTTP/1.0\r\nProxy-Authorization: Basic "));
}

TEST_F(Http, CredentialsGoOnlyToARealProxy) {
    LoopbackHttpServer target({LoopbackHttpServer::reply(200, "direct")});
    setProxyAuth(L"user", L"secret");

    // Authorisation set, no proxy in use.
    Reply r = exchange("GET", "127.0.0.1", target.port(), "/a HTTP/1.0\r\n");
    EXPECT_EQ("direct", r.body);

    // A proxy that is the look-up server itself is no real proxy: requests go
    // directly to their target.
    lookup::host = "lookup.test";
    // The proxy bears the look-up host's name, which leaves useProxy true but realProxy false.
    // Requests then keep the bare path and carry no credentials, just as without a proxy.
    setProxy(L"lookup.test", 80);
    EXPECT_TRUE(useProxy);
    EXPECT_FALSE(realProxy);
    Reply r2 = exchange("GET", "127.0.0.1", target.port(), "/b HTTP/1.0\r\n");
    EXPECT_EQ("direct", r2.body);

    ASSERT_EQ(2u, target.requests().size());
    EXPECT_EQ("GET /a HTTP/1.0\r\n\r\n", target.requests()[0]);
    EXPECT_EQ("GET /b HTTP/1.0\r\n\r\n", target.requests()[1]);

    setProxy(nullptr, 0);
    EXPECT_FALSE(useProxy);
    EXPECT_FALSE(realProxy);
}

TEST_F(Http, ConnectionLogNeverHoldsThePassword) {
    LoopbackHttpServer proxy({LoopbackHttpServer::reply(200, "logged body")});
    setProxy(L"127.0.0.1", proxy.port());
    setProxyAuth(L"user", L"hunter2");
    logConnection = true;
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    Reply r = exchange("GET", "target.example", 8080, "/x HTTP/1.0\r\nHost: target.example\r\n");
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(200, r.status);
    std::string log = testsupport::readFile(dir.file("connection.txt"));
    // In the log the blank line comes right after Host, where the credentials line stood in the
    // request that was sent.
    EXPECT_NE(std::string::npos, log.find("*** REQUEST ***\nGET http://target.example:8080/x HTTP/1.0\r\n"
                                          "Host: target.example\r\n\r\n\n*** RESPONSE ***\nHTTP/1.0 200 OK"))
        << log;
    EXPECT_NE(std::string::npos, log.find("logged body"));
    // Base64 is easily turned back, so the encoded form must be absent as well. 12 is the length
    // of user:hunter2, 4 + 1 + 7.
    std::string encoded = base64encode("user:hunter2", 12);
    EXPECT_EQ(std::string::npos, log.find("Proxy-Authorization"));
    EXPECT_EQ(std::string::npos, log.find(encoded));
    EXPECT_EQ(std::string::npos, log.find("hunter2"));
    // The proxy itself did get the credentials.
    EXPECT_NE(std::string::npos, proxy.requests()[0].find(encoded));
}

TEST_F(Http, FailedConnectionsGiveNullAndStatus500) {
    // A name the resolver refuses without asking any server.
    Reply unresolved = exchange("GET", "no such host!", 80, "/ HTTP/1.0\r\n");
    EXPECT_EQ("<null>", unresolved.body);
    EXPECT_EQ(500, unresolved.status);
    EXPECT_NE(std::string::npos, engineLog().find("gethostbyname failed: no such host!\n"));

    // A refused connection leaves a different log line from a failed name look-up, though the
    // caller sees the same null and 500.
    Reply refused = exchange("GET", "127.0.0.1", fakes::unusedLoopbackPort(), "/ HTTP/1.0\r\n");
    EXPECT_EQ("<null>", refused.body);
    EXPECT_EQ(500, refused.status);
    EXPECT_NE(std::string::npos, engineLog().find("Error (3)\n"));

    // An unknown proxy host is a failed connection as well.
    setProxy(L"bad proxy!", 3128);
    Reply viaBadProxy = exchange("GET", "127.0.0.1", 80, "/ HTTP/1.0\r\n");
    EXPECT_EQ(500, viaBadProxy.status);
    EXPECT_NE(std::string::npos, engineLog().find("gethostbyname failed: bad proxy!\n"));

    // sendToServer returns a string and no status, so a failed connection shows as empty text.
    EXPECT_EQ("", sendToServer("no such host!", 80, "GET / HTTP/1.0\r\n\r\n"));
}

TEST_F(Http, SendToServerGoesDirectlyAndReturnsTheBody) {
    // Blanks and line ends before the body are cut off here, unlike in sendHttpMessage, which kept
    // the two blanks before abc.
    LoopbackHttpServer target({"HTTP/1.0 200 OK\r\n\r\n \r\n payload"});
    LoopbackHttpServer proxy({LoopbackHttpServer::reply(200, "wrong")});
    setProxy(L"127.0.0.1", proxy.port());
    std::string request = "GET /s HTTP/1.0\r\nHost: x\r\n\r\n";
    EXPECT_EQ("payload", sendToServer("127.0.0.1", target.port(), request));
    ASSERT_EQ(1u, target.requests().size());
    EXPECT_EQ(request, target.requests()[0]);
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(HttpParsing, ResponseTexts) {
    // Leading blanks of the body are dropped. A reply without a blank line comes back whole, and a
    // first line without a readable code gives 500.
    struct Case {
        std::string reply;
        int status;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n  \r\nabc", 200, "abc"},
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 302, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, "abc\r\n0\r\n\r\n"},
        {"HTTP/1.0 200 OK\r\nno blank line", 200, "HTTP/1.0 200 OK\r\nno blank line"},
        {"garbage", 500, "garbage"},
        {"HTTP/1.0 abc\r\n\r\nx", 500, "x"},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(c.body, parseHttpResponse(c.reply, status)) << c.reply;
        EXPECT_EQ(c.status, status) << c.reply;
    }
    // The number must be followed by a blank: "HTTP/1.1 404" ends with its digits and gives 0.
    EXPECT_EQ(404, getResponseCode("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(0, getResponseCode("HTTP/1.1 404"));
    EXPECT_EQ("HTTP/1.0 200 OK\r\nA: b", getHttpHeader("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"));
    EXPECT_EQ("no header end", getHttpHeader("no header end"));
}

TEST(HttpBuffers, BinaryDataGrowth) {
    BinaryData data;
    data.setBufferLength(4);
    EXPECT_EQ(4, data.allocated());
    unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A piece that does not fit grows the buffer to twice the old size plus twice the piece: 2 * 4
    // + 2 * 10 = 28. The next ten bytes fit, 20 of 28, and leave the size alone.
    data.appendData(ten, 10);
    EXPECT_EQ(28, data.allocated());
    EXPECT_EQ(10, data.length());
    data.appendData(ten, 10);
    EXPECT_EQ(28, data.allocated());
    data.appendData(ten, 10);  // 30 > 28: 2 * 28 + 2 * 10
    EXPECT_EQ(76, data.allocated());
    EXPECT_EQ(30, data.length());
    EXPECT_EQ(0, memcmp(data.data() + 20, ten, 10));
    data.setBufferLength(8);  // never shrinks
    EXPECT_EQ(76, data.allocated());

    // A piece that would take the buffer beyond the largest int is refused
    // before anything is grown or copied.
    EXPECT_FALSE(data.appendData(ten, INT_MAX - 10));
    EXPECT_EQ(30, data.length());
    EXPECT_EQ(76, data.allocated());
    EXPECT_TRUE(data.appendData(ten, 1));
    EXPECT_EQ(31, data.length());
}

TEST(Sockets, WrappersAndAddresses) {
    // InetAddr takes the port in host order and stores it in network order; without a host it
    // stands for all local addresses.
    InetAddr any(8080);
    EXPECT_TRUE(any.resolved());
    EXPECT_EQ(htons(8080), any.in().sin_port);
    EXPECT_EQ(htonl(INADDR_ANY), any.in().sin_addr.s_addr);

    InetAddr dotted("127.0.0.1", 99);
    EXPECT_TRUE(dotted.resolved());
    EXPECT_EQ(htonl(INADDR_LOOPBACK), dotted.in().sin_addr.s_addr);
    InetAddr unknown("no such host!", 99);
    EXPECT_FALSE(unknown.resolved());

    Socket listener;
    ASSERT_TRUE(listener.Create());
    // Port 0 makes the system choose, and getsockname can tell the chosen port only after Bind.
    ASSERT_TRUE(listener.Bind(InetAddr("127.0.0.1", 0)));
    ASSERT_TRUE(listener.Listen());
    sockaddr_in bound{};
    socklen_t slen = sizeof bound;
    ASSERT_EQ(0, getsockname(listener.descriptor(), reinterpret_cast<sockaddr*>(&bound), &slen));

    Socket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect(unknown));  // never address 0
    EXPECT_NE(-1, client.descriptor());     // nothing was attempted on it
    // The listener's queue completes the connection, so one thread can connect first and accept
    // afterwards. The port from getsockname is in network order and has to be turned back.
    ASSERT_TRUE(client.Connect(InetAddr("127.0.0.1", ntohs(bound.sin_port))));
    InetAddr peer;
    Socket accepted = listener.Accept(peer);
    ASSERT_NE(-1, accepted.descriptor());
    EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.in().sin_addr.s_addr);

    std::string message(200000, 'm');
    // Send may block until the other side reads, so it runs in its own thread; sending all 200000
    // bytes before reading could wait forever. Both calls must return the full count, however the
    // transfer is split up.
    std::thread writer([&] { EXPECT_EQ((int)message.size(), client.Send(message.data(), (int)message.size())); });
    std::string got(message.size(), 0);
    EXPECT_EQ((int)got.size(), accepted.Receive(got.data(), (int)got.size()));
    writer.join();
    EXPECT_EQ(message, got);
    client.Close();
    char more;
    EXPECT_EQ(0, accepted.Receive(&more, 1));  // peer closed
    accepted.Close();
}

TEST(Sockets, ConnectWithTimeout) {
    Socket listener;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Bind(InetAddr("127.0.0.1", 0)));
    ASSERT_TRUE(listener.Listen());
    sockaddr_in bound{};
    socklen_t slen = sizeof bound;
    getsockname(listener.descriptor(), reinterpret_cast<sockaddr*>(&bound), &slen);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Success leaves the descriptor open for the caller to close. Nobody has to accept, since the
    // listener's queue is enough.
    ASSERT_EQ(0, connectWithTimeout(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound, 1));
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);  // blocking again
    close(fd);

    InetAddr closedPort("127.0.0.1", (unsigned short)fakes::unusedLoopbackPort());
    int fd2 = socket(AF_INET, SOCK_STREAM, 0);
    // connectex returns the error number, where connectWithTimeout below returns -1 for the same
    // refusal.
    EXPECT_EQ(ECONNREFUSED, connectex(fd2, closedPort.address(), closedPort.length(), 1));
    // The caller must not close it again, as the number may by then belong to another file.
    EXPECT_EQ(-1, fcntl(fd2, F_GETFD));  // closed by the failed connect
    int fd3 = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(-1, connectWithTimeout(fd3, closedPort.address(), closedPort.length(), 1));
}

}  // namespace
