/*
 * Carries one request at a time to the look-up server and returns the reply, over a connection
 * kept open between requests or inside an HTTP GET through a proxy. sendData takes the exchange
 * slot, tries the current route, and after a failed direct attempt may switch once to the server's
 * own proxy page. On both routes a reply is framed by a four-byte big-endian length. The direct
 * route shares one socket, which connect opens and disconnect closes; lastAttempt spaces out
 * reconnections. Errors within an exchange drop that socket, so the next request starts on a new
 * one.
 */
#include "lookup/Transport.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "lookup/Feedback.h"
#include "lookup/Messages.h"

namespace lookup {
// When false, neither route is used; only a forced connect still opens a connection.
bool useServer = true;
// Allows a single automatic switch to the proxy page; sendData clears it before trying, whatever
// the outcome.
bool tryAutoProxy = true;
// Set once the automatic switch has worked; the two values below then hold the proxy settings it
// replaced.
bool proxyRollOver = false;
std::wstring originalProxyHost;
int originalProxyPort = 0;
// The exchange slot: true while some thread runs an exchange or closes the connection.
std::atomic<bool> sendingData{false};
// The open persistent connection, owned here, or null when there is none.
Socket* server = nullptr;
// Time of the last connection attempt; 0 lets the next connect try at once.
time_t lastAttempt = 0;
Veltracore::EngineListener* connectListener = nullptr;
// Default cap of 67,108,864 bytes, checked before a reply buffer is allocated.
int maxReplyLength = 64 * 1024 * 1024;
}  // namespace lookup

using namespace lookup;

namespace {

// Set while this thread runs an exchange: a disconnect from inside it (an
// exchange error) must not wait for the exchange slot it already holds.
thread_local bool inExchange = false;

std::string narrow(const wchar_t* text) { return text ? squash(text) : std::string(); }

// Text beyond the buffer is cut off by snprintf. A format may use just the first number, since
// surplus arguments are ignored.
void engineLog(const char* format, int a, int b) {
    char text[1024];
    snprintf(text, sizeof text, format, a, b);
    log(0, text);
}

int readBigEndian(const unsigned char* p) {
    // Each byte is widened to unsigned first, so a high top byte is not shifted into a sign bit.
    // Bytes 0, 0, 1, 2 give 258, and four bytes of 255 give -1, so callers must check for negative
    // lengths.
    return static_cast<int>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                            static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]));
}

// Splits the time into seconds and microseconds: 1500 becomes 1 s and 500000 µs. The limit holds
// for each socket call, not for the whole exchange.
void setTimeouts(Socket& socket, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    socket.SetOpt(SO_RCVTIMEO, &tv, sizeof tv);
    socket.SetOpt(SO_SNDTIMEO, &tv, sizeof tv);
}

// Whether the idle persistent connection holds unread bytes or was closed by
// the server: either way it is out of step and must not carry a request.
bool isStale(const Socket& socket) {
    // A timeout of 0 makes this a query that does not wait. poll reports hang-ups and errors
    // without being asked, so a broken connection counts as stale too.
    pollfd p{socket.descriptor(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Takes the exchange slot: at most kMaxSendWaits yields while another
// exchange runs. False when it stays busy.
bool acquireExchange() {
    int waits = 0;
    // The atomic swap returns the old value, so only one thread can see false and own the slot.
    // Whoever gets true back from this function must set sendingData to false again.
    while (sendingData.exchange(true)) {
        if (++waits > kMaxSendWaits) return false;
        sched_yield();
    }
    return true;
}

// Callers hold the exchange slot. The socket is deleted and the pointer cleared even when closing
// throws.
void closeServer() {
    if (server == nullptr) return;
    try {
        server->Close();
    } catch (...) {
        if (logex) log(0, "Error cleaning connection (2)");
    }
    delete server;
    server = nullptr;
}

// Proxy settings as they were before the automatic switch.
struct SavedProxy {
    std::unique_ptr<wchar_t[]> host;
    int port = 80;
    bool real = false;
};

// The host is copied with its terminator, because the global string is replaced during the switch.
SavedProxy saveProxy() {
    SavedProxy saved;
    if (proxyHost != nullptr) {
        size_t n = wcslen(proxyHost);
        saved.host.reset(new wchar_t[n + 1]);
        wmemcpy(saved.host.get(), proxyHost, n + 1);
    }
    saved.port = proxyPort;
    saved.real = realProxy;
    return saved;
}

// The saved string becomes the global one, so each settings copy can be restored once. useProxy
// goes back to false because sendData saves the settings only while the direct route is in use.
void restoreProxy(SavedProxy& saved) {
    delete[] proxyHost;
    proxyHost = saved.host.release();
    proxyPort = saved.port;
    realProxy = saved.real;
    useProxy = false;
}

// Uses a fresh socket for each request. The reply is the body of the HTTP answer, Base64 text
// around the same framed bytes that the direct route receives.
unsigned char* sendProxied(const unsigned char* request, int length, int* replyLength) {
    lockState = 32;
    if (!useServer) return nullptr;
    lockState = 33;
    if (logConnection) connectionLog("***********************\nSEND DATA - USING PROXY");
    const std::string message = buildProxyRequest(request, length, false);
    const std::string proxy = narrow(proxyHost);
    InetAddr address;
    if (proxy.empty() || !address.Resolve(proxy.c_str(), static_cast<unsigned short>(proxyPort))) {
        log(0, ("gethostbyname failed: " + (proxy.empty() ? std::string("null") : proxy)).c_str());
        return nullptr;
    }
    lockState = 34;
    Socket socket;
    const bool created = socket.Create();
    lockState = 35;
    if (!created) {
        log(0, "Error (2)");
        return nullptr;
    }
    setTimeouts(socket, 30000);
    lockState = 36;
    if (!socket.Connect(address)) {
        lockState = 37;
        log(0, "Error (3)");
        return nullptr;
    }
    lockState = 38;
    if (logConnection) {
        connectionLog("*** REQUEST ***");
        connectionLog(buildProxyRequest(request, length, true).c_str());
    }
    lockState = 39;
    if (socket.Send(message.data(), static_cast<int>(message.size())) != static_cast<int>(message.size()))
        return nullptr;
    lockState = 40;
    // The reply's Base64 text is a third longer than the reply itself.
    const size_t limit = static_cast<size_t>(maxReplyLength) / 3 * 4 + 65536;
    std::string reply;
    char piece[4096];
    // Reads until the server closes. A timeout or error also ends the loop, and what has arrived
    // is then judged by its length prefix.
    for (;;) {
        ssize_t got = ::recv(socket.descriptor(), piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        reply.append(piece, static_cast<size_t>(got));
        // Stops an endless answer. With the default cap the limit is 89,544,020 bytes, which
        // includes 64 KiB to spare for headers.
        if (reply.size() > limit) return nullptr;
    }
    if (logConnection) {
        connectionLog("*** RESPONSE ***");
        connectionLog(reply.c_str());
    }
    lockState = 41;
    int status = 0;
    const std::string body = parseHttpResponse(reply, status);
    lockState = 43;
    socket.Close();
    lockState = 44;
    int decodedLength = 0;
    std::unique_ptr<unsigned char[]> decoded(base64decode(reinterpret_cast<const unsigned char*>(body.data()),
                                                          static_cast<int>(body.size()), decodedLength));
    if (!decoded || decodedLength <= 4) return nullptr;
    const int n = readBigEndian(decoded.get());
    // The announced length must fit into what was decoded: 20 bytes can carry a reply of at most
    // 16. Surplus bytes are ignored.
    if (n < 0 || n > maxReplyLength || n > decodedLength - 4) return nullptr;
    unsigned char* result = new unsigned char[n > 0 ? n : 1];
    memcpy(result, decoded.get() + 4, static_cast<size_t>(n));
    *replyLength = n;
    lockState = 45;
    return result;
}

unsigned char* sendDirect(const unsigned char* request, int length, int* replyLength) {
    if (logConnection) connectionLog("****************************\nSEND DATA - DIRECT CONNECTION");
    lockState = 46;
    Socket* socket = connect(false);
    if (socket != nullptr && isStale(*socket)) {
        // Out of step with the server: start over on a fresh connection.
        closeServer();
        // Without this reset, connect would refuse because its last attempt may lie less than
        // kRetrySeconds back.
        lastAttempt = 0;
        socket = connect(false);
    }
    lockState = 47;
    if (socket == nullptr) return nullptr;
    lockState = 48;
    if (logConnection) {
        connectionLog("*** REQUEST ***");
        // The log gets the request without its password block.
        const std::string shown = requestForLog(request, length);
        connectionLog(base64encode(shown.data(), static_cast<int>(shown.size())).c_str());
    }
    lockState = 49;
    const int sent = socket->Send(request, length);
    lockState = 50;
    // A partly sent request cannot be continued, so the connection is dropped. After disconnect
    // the local socket pointer is dangling and must not be used.
    if (sent != length) {
        disconnect();
        engineLog("Error communicating with server (1) : %d/%d", sent, length);
        return nullptr;
    }
    lockState = 51;
    unsigned char head[4];
    const int got = socket->Receive(head, 4);
    lockState = 52;
    // If the connection were kept, a late reply could be taken for the answer to the next request.
    if (got != 4) {
        lockState = 53;
        disconnect();
        lockState = 54;
        engineLog("Error communicating with server (2) : %d", got, 0);
        return nullptr;
    }
    lockState = 55;
    const int n = readBigEndian(head);
    if (n < 0 || n > maxReplyLength) {
        // Whatever follows cannot be framed: the connection goes.
        disconnect();
        engineLog("Error communicating with server (4) : %d/%d", n, maxReplyLength);
        return nullptr;
    }
    // A length of 0 is a valid reply. It still gets a one-byte buffer, because a non-null pointer
    // is what tells the caller of success.
    std::unique_ptr<unsigned char[]> reply(new unsigned char[n > 0 ? n : 1]);
    const int body = n > 0 ? socket->Receive(reply.get(), n) : 0;
    lockState = 56;
    if (body != n) {
        lockState = 57;
        disconnect();
        reply.reset();
        lockState = 58;
        engineLog("Error communicating with server (3) : %d/%d", n, body);
        return nullptr;
    }
    lockState = 59;
    *replyLength = n;
    if (logConnection) {
        connectionLog("*** RESPONSE ***");
        connectionLog(base64encode(reinterpret_cast<const char*>(reply.get()), n).c_str());
    }
    return reply.release();
}

// The route is chosen anew on each call, which lets sendData repeat the same request through the
// proxy.
unsigned char* _sendData(const unsigned char* request, int length, int* replyLength) {
    lockState = 31;
    return useProxy ? sendProxied(request, length, replyLength) : sendDirect(request, length, replyLength);
}

}  // namespace

// Returns the request without its password block. A request starts with a two-byte name length,
// the name and a version byte; with a 10-byte name the block starts at 13, and a block length of 6
// removes bytes 13 to 22. Unknown kinds and kinds without such a block come back unchanged.
std::string requestForLog(const unsigned char* request, int length) {
    std::string bytes(reinterpret_cast<const char*>(request), static_cast<size_t>(length > 0 ? length : 0));
    if (length < 2) return bytes;
    const size_t nameLength = static_cast<size_t>(request[0]) << 8 | request[1];
    if (2 + nameLength + 1 + 4 > bytes.size()) return bytes;
    const RequestKindInfo* kind = findRequestKind(bytes.substr(2, nameLength));
    if (kind == nullptr || !kind->passwordBlock) return bytes;
    // The password block (an int length and its bytes) follows the version byte.
    const size_t blockStart = 2 + nameLength + 1;
    const int blockLength = readBigEndian(request + blockStart);
    size_t blockEnd = blockStart + 4 + static_cast<size_t>(blockLength > 0 ? blockLength : 0);
    // A negative or overlong length cuts everything from the block on, so no part of it reaches
    // the log.
    if (blockLength < 0 || blockEnd > bytes.size()) blockEnd = bytes.size();
    return bytes.erase(blockStart, blockEnd - blockStart);
}

// Builds the GET text for sending or, with forLog, a variant without the password block and the
// proxy credentials.
std::string buildProxyRequest(const unsigned char* request, int length, bool forLog) {
    const std::string proxy = narrow(proxyHost);
    // A real proxy needs the absolute URL to know where to forward; the server's own page is asked
    // by path alone.
    const bool serverItself = proxy == host && proxyPort == proxyPagePort;
    std::string text = "GET ";
    if (!serverItself) {
        text += "http://" + host;
        if (proxyPagePort != 80) text += ":" + std::to_string(proxyPagePort);
    }
    text += "/proxy/index.jsp?";
    if (logConnection) text += "LOG=1&";
    const std::string shown =
        forLog ? requestForLog(request, length) : std::string(reinterpret_cast<const char*>(request), length);
    text += "REQUEST=" + base64encode(shown.data(), static_cast<int>(shown.size()));
    // Under HTTP/1.0 the server closes the connection after its answer, which the read loop in
    // sendProxied relies on.
    text += " HTTP/1.0\r\nHost: " + host + "\r\n";
    // Credentials go only to a proxy that is not the look-up server itself.
    if (authorizeProxy && realProxy && !forLog) {
        const std::string credentials = narrow(proxyUser) + ":" + narrow(proxyPass);
        text += "Proxy-Authorization: Basic " + base64encode(credentials.data(), static_cast<int>(credentials.size())) +
                "\r\n";
    }
    return text + "\r\n";
}

// Runs one exchange and returns a buffer the caller must free with delete[]. Null with length 0
// stands for every failure, including a slot that stayed busy.
unsigned char* sendData(const unsigned char* request, int length, int* replyLength) {
    lockState = 20;
    *replyLength = 0;
    if (!acquireExchange()) {
        lockState = 21;
        return nullptr;
    }
    lockState = 22;
    inExchange = true;
    unsigned char* result = nullptr;
    try {
        result = _sendData(request, length, replyLength);
        lockState = 23;
        if (!useProxy && result == nullptr && tryAutoProxy) {
            lockState = 24;
            // Cleared before the attempt, so a failed or throwing switch is not repeated on later
            // requests.
            tryAutoProxy = false;
            SavedProxy saved = saveProxy();
            const std::wstring serverHost = expand(host.c_str());
            setProxy(serverHost.c_str(), proxyPagePort);
            result = _sendData(request, length, replyLength);
            // On success the new proxy settings stay, and later requests go straight through them.
            // On failure the old ones come back.
            if (result != nullptr) {
                proxyRollOver = true;
                originalProxyHost = saved.host ? saved.host.get() : L"";
                originalProxyPort = saved.port;
                // The slot is still taken here, so an exchange started by the listener would find
                // it busy.
                sendProxyChanged();
            } else {
                restoreProxy(saved);
            }
        }
    } catch (...) {
        // The result is what was obtained before the exception.
    }
    // The handler above swallows exceptions, so the slot is given back on this path too.
    inExchange = false;
    sendingData = false;
    lockState = 25;
    // An exception can strike after the length was set but before the reply was handed over.
    if (result == nullptr) *replyLength = 0;
    return result;
}

// Returns the open connection or makes one; null while a proxy is in use. Forcing skips the
// useServer switch and the retry wait, but not the proxy test.
Socket* connect(bool force) {
    if (useProxy) return nullptr;
    if (server != nullptr) return server;
    const time_t now = time(nullptr);
    if (!force) {
        if (!useServer) return nullptr;
        if (lastAttempt > 0 && now - lastAttempt < kRetrySeconds) return nullptr;
    }
    // Noted before the attempt, so any failure below starts the retry wait.
    lastAttempt = now;
    std::unique_ptr<Socket> socket;
    try {
        socket.reset(new Socket());
        InetAddr address(host.c_str(), static_cast<unsigned short>(port));
        if (!socket->Create()) return nullptr;
        setTimeouts(*socket, 30000);
        if (!socket->Connect(address)) return nullptr;
        // Only a connected socket becomes the shared one; on the earlier exits it is deleted.
        server = socket.release();
        return server;
    } catch (...) {
        if (logex) log(0, "Error establishing connection.");
        return nullptr;
    }
}

void disconnect() {
    // Comes before the slot is taken, since an exchange started from there needs it.
    flushFeedback();
    if (inExchange) {
        if (!useProxy && server != nullptr) {
            // Closing is no failed attempt, so the next connect need not wait.
            lastAttempt = 0;
            closeServer();
        }
        return;
    }
    // Outside an exchange the connection is closed only between exchanges.
    if (!acquireExchange()) return;
    // Reached only with the slot held; if it stayed busy, the connection is left open.
    if (!useProxy && server != nullptr) {
        lastAttempt = 0;
        closeServer();
    }
    sendingData = false;
}

// The mark is per thread, so this is false on other threads even while the slot is taken.
bool exchangeRunningOnThisThread() { return inExchange; }

// Accepts a host with an optional port: "myhost:8080" sets both, "myhost" leaves the port as it
// was. An open connection is not closed, so it keeps serving the old host until it is dropped.
void setHost(const char* text) {
    if (text == nullptr) return;
    std::string value = text;
    const size_t colon = value.find(':');
    if (colon != std::string::npos) {
        port = atoi(value.c_str() + colon + 1);
        value.resize(colon);
    }
    host = value;
    // Whether the proxy is distinct from the server depends on the host, so it is worked out
    // again; buildProxyRequest sends credentials only if it is.
    if (useProxy && proxyHost != nullptr) realProxy = narrow(proxyHost) != host;
}

// Opens nothing itself; it only ends the retry wait.
void tryAgain() { lastAttempt = 0; }

void disableAutoProxy() { tryAutoProxy = false; }

void initSockets() {}

void initializeCore(Veltracore::EngineListener* listener) { connectListener = listener; }

// Takes the listener the engine has now; a later change in the engine is not followed. A null
// engine detaches it.
void setConnectEngine(Veltracore::Engine* engine) { connectListener = engine != nullptr ? engine->listener : nullptr; }

void sendProxyChanged() {
    if (connectListener != nullptr) connectListener->proxyChanged();
}
