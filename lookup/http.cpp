/*
 * Sends HTTP requests over IPv4 TCP, one connection per request, and takes as the reply what
 * arrives until the peer closes or a receive fails or times out. URL fetches go through
 * getBinaryURLContents to sendHttpMessage, which picks the direct or proxied route from the global
 * proxy settings at the moment of the call. sendToServer is a simpler path that ignores the proxy
 * and the connection log. BinaryData collects the reply bytes, while InetAddr and Socket wrap
 * addresses and descriptors for code that keeps its own connection.
 */
#include "lookup/http.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/paths.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/escapes.h"
#include "foundation/fetch.h"
#include "foundation/log.h"
#include "lookup/CancelToken.h"

bool useProxy = false;
// Stays false when the proxy host is the look-up server itself; sendHttpMessage then connects
// straight to its target although useProxy is set.
bool realProxy = false;
// A new[] copy owned here. Turning the proxy off keeps the text, so test useProxy rather than this
// pointer.
wchar_t* proxyHost = nullptr;
int proxyPort = 80;
bool authorizeProxy = false;
wchar_t* proxyUser = nullptr;
wchar_t* proxyPass = nullptr;
// Seconds; connectWithTimeout uses it when its caller passes 0.
int socket_timeout = 60;
bool logConnection = false;

namespace {

// The caller owns the new[] copy; the text must not be null.
wchar_t* copyWide(const wchar_t* text) {
    size_t n = wcslen(text);
    wchar_t* copy = new wchar_t[n + 1];
    wmemcpy(copy, text, n + 1);
    return copy;
}

std::string narrow(const wchar_t* text) { return text ? squash(text) : std::string(); }

// First IPv4 address of a host name or dotted address.
bool lookupHost(const char* name, in_addr& out) {
    // An empty name is refused here, so a missing host fails before any resolver call.
    if (name == nullptr || *name == 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

void setTimeouts(int fd, int milliseconds) {
    // A negative value leaves the socket's own timeouts as they are. 1500 ms becomes 1 second and
    // 500000 microseconds.
    if (milliseconds < 0) return;
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an ordinary error instead of a SIGPIPE, which would end the process by default.
        ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        n -= (size_t)sent;
    }
    return true;
}

// Reads until the peer closes, a receive fails or times out.
void receiveAll(int fd, BinaryData& into) {
    unsigned char piece[1023];
    for (;;) {
        ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        // Close, error and timeout all end the reading alike. Bytes received so far are kept, and
        // the caller is not told which of them happened.
        if (got <= 0) break;
        if (!into.appendData(piece, (int)got)) break;  // no room for more
    }
}

// The request with any Proxy-Authorization line left out, for the log.
std::string withoutCredentials(const std::string& request) {
    static const char kLine[] = "Proxy-Authorization:";
    std::string out;
    size_t pos = 0;
    while (pos < request.size()) {
        size_t end = request.find('\n', pos);
        size_t next = end == std::string::npos ? request.size() : end + 1;
        // Compares only at the start of a line and with exact case, which is how sendHttpMessage
        // writes the header. A last line without a newline is handled as well.
        if (request.compare(pos, sizeof kLine - 1, kLine) != 0) out.append(request, pos, next - pos);
        pos = next;
    }
    return out;
}

// "HTTP/1.1 404 Not Found" gives 404. Text that is no HTTP/1.x status line, an empty reply
// included, counts as 500.
int statusOf(const std::string& reply) {
    if (reply.compare(0, 7, "HTTP/1.") != 0) return 500;
    size_t blank = reply.find(' ');
    if (blank == std::string::npos || blank + 1 >= reply.size() || !isdigit((unsigned char)reply[blank + 1]))
        return 500;
    long value = 0;
    for (size_t i = blank + 1; i < reply.size() && isdigit((unsigned char)reply[i]); ++i) {
        value = value * 10 + (reply[i] - '0');
        // Stops a long run of digits before the number can overflow.
        if (value > 100000) break;
    }
    return (int)value;
}

void engineLog(const std::string& text) { log(0, text.c_str()); }

// The text for the connection log: every hidden text replaced.
std::string withoutHidden(std::string text, const HttpExtras* extras) {
    static const std::string kHidden = "(hidden)";
    if (extras == nullptr) return text;
    for (const std::string& secret : extras->hidden) {
        // find matches an empty text at every position, so replacing it would never end.
        if (secret.empty()) continue;
        // The search resumes after the inserted replacement. Otherwise a hidden text such as
        // "hidden" would be found again inside "(hidden)" forever.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size()))
            text.replace(at, secret.size(), kHidden);
    }
    return text;
}

// Keeps a socket watched by a cancel token for one exchange.
class WatchedSocket {
public:
    // A null token is allowed: watch then succeeds and canceled stays false. The destructor ends
    // the watch on every way out of the exchange.
    explicit WatchedSocket(CancelToken* token) : token_(token) {}
    ~WatchedSocket() {
        if (token_ != nullptr) token_->unwatchSocket();
    }
    WatchedSocket(const WatchedSocket&) = delete;
    WatchedSocket& operator=(const WatchedSocket&) = delete;
    bool watch(int fd) { return token_ == nullptr || token_->watchSocket(fd); }
    bool canceled() const { return token_ != nullptr && token_->isCanceled(); }

private:
    CancelToken* token_;
};

}  // namespace

void setProxy(const wchar_t* host, int port) {
    if (host == nullptr) {
        useProxy = false;
        realProxy = false;
        return;
    }
    // Copied before the old text is freed, so passing proxyHost itself as the argument works.
    wchar_t* copy = copyWide(host);
    delete[] proxyHost;
    proxyHost = copy;
    proxyPort = port;
    useProxy = true;
    // Worked out only at this call. If the look-up host changes later, setProxy must run again for
    // this flag to follow.
    realProxy = narrow(host) != currentLookupHost();
}

void setProxyAuth(const wchar_t* user, const wchar_t* password) {
    // A null user only switches authorization off; the stored texts remain until the next call
    // with a user replaces them.
    if (user == nullptr) {
        authorizeProxy = false;
        return;
    }
    wchar_t* u = copyWide(user);
    wchar_t* p = copyWide(password ? password : L"");
    delete[] proxyUser;
    delete[] proxyPass;
    proxyUser = u;
    proxyPass = p;
    authorizeProxy = true;
}

int connectWithTimeout(int socket, const sockaddr* address, int length, long seconds) {
    if (seconds == 0) seconds = socket_timeout;
    // On failure the descriptor has already been closed, so callers must not close it again. They
    // rely on this by returning at once or, in Socket::Connect, by calling release().
    return connectex(socket, address, length, seconds) == 0 ? 0 : -1;
}

void connectionLog(const char* text) {
    // Opened and closed for each text, so every entry is on disk when the call returns. The file
    // is in the process's current directory, and failure to open it is ignored.
    FILE* file = fopen("connection.txt", "a");
    if (file == nullptr) return;
    fprintf(file, "%s\n", text ? text : "");
    fclose(file);
}

// ---- BinaryData ----

BinaryData::~BinaryData() { delete[] data_; }

void BinaryData::setBufferLength(int n) {
    // Only grows the buffer and never changes length_, so a smaller n is harmless.
    if (allocated_ >= n) return;
    unsigned char* grown = new unsigned char[n];
    if (length_ > 0) memcpy(grown, data_, length_);
    delete[] data_;
    data_ = grown;
    allocated_ = n;
}

bool BinaryData::appendData(const unsigned char* bytes, int n) {
    if (n <= 0) return true;
    // Added in 64 bits, because two large ints could overflow before the check.
    long long needed = (long long)length_ + n;
    if (needed > INT_MAX) return false;
    if (allocated_ < needed) {
        // More than doubling keeps the number of copies low when many small pieces arrive. With
        // 4096 bytes allocated, the fifth full piece of 1023 needs 5115, and the buffer grows to
        // 8192 + 2046 = 10238.
        long long grown = 2LL * allocated_ + 2LL * n;
        setBufferLength(grown > INT_MAX ? INT_MAX : (int)grown);
    }
    memcpy(data_ + length_, bytes, n);
    length_ += n;
    return true;
}

// ---- InetAddr ----

InetAddr::InetAddr() {
    memset(&addr_, 0, sizeof addr_);
    addr_.sin_family = AF_INET;
}

// Stands for every local interface, the form Bind needs for a listening socket; it counts as
// resolved without any lookup.
InetAddr::InetAddr(unsigned short port) : InetAddr() {
    addr_.sin_port = htons(port);
    addr_.sin_addr.s_addr = htonl(INADDR_ANY);
    resolved_ = true;
}

InetAddr::InetAddr(const char* name, unsigned short port) : InetAddr() { Resolve(name, port); }

InetAddr& InetAddr::operator=(const char* name) {
    // Assigning a name also resets the port to 0.
    Resolve(name, 0);
    return *this;
}

bool InetAddr::Resolve(const char* name, unsigned short port) {
    // The old address is wiped first, so a failed lookup cannot leave the previous one in use;
    // Connect checks resolved() for this.
    memset(&addr_, 0, sizeof addr_);
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    resolved_ = false;
    if (name == nullptr) return false;
    // A dotted address is taken directly, without asking the resolver.
    if (inet_pton(AF_INET, name, &addr_.sin_addr) == 1) {
        resolved_ = true;
        return true;
    }
    in_addr found{};
    if (!lookupHost(name, found)) return false;
    addr_.sin_addr = found;
    resolved_ = true;
    return true;
}

// ---- Socket ----

Socket::Socket() = default;
// Borrows the descriptor: the destructor leaves it open, so someone else has to close it.
Socket::Socket(unsigned descriptor) : fd_((int)descriptor), owned_(false) {}
// Copies borrow as well, which prevents a double close. A copy is usable only while the owner
// keeps the descriptor open.
Socket::Socket(const Socket& other) : fd_(other.fd_), owned_(false) {}

Socket& Socket::operator=(const Socket& other) {
    if (this != &other) {
        if (owned_ && fd_ != -1) ::close(fd_);
        fd_ = other.fd_;
        owned_ = false;
    }
    return *this;
}

Socket::~Socket() {
    if (owned_ && fd_ != -1) ::close(fd_);
}

bool Socket::Create() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The new descriptor is obtained before the old one is given up, so a failure leaves the
    // Socket unchanged.
    if (fd < 0) return false;
    if (owned_ && fd_ != -1) ::close(fd_);
    fd_ = fd;
    owned_ = true;
    return true;
}

int Socket::Close() {
    int result = ::close(fd_);
    // Marks the descriptor as gone, so the destructor does not close a number the system may have
    // handed out again.
    fd_ = -1;
    return result;
}

bool Socket::Bind(const InetAddr& address) { return ::bind(fd_, address.address(), address.length()) == 0; }

bool Socket::Listen() { return ::listen(fd_, 5) == 0; }

// All or nothing for the caller: returns n once everything is sent, otherwise 0 or -1, without
// saying how many bytes had already gone out.
int Socket::Send(const void* bytes, int n) {
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    while (done < n) {
        ssize_t sent = ::send(fd_, p + done, n - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return (int)sent;
        done += (int)sent;
    }
    return n;
}

// Blocks until exactly n bytes have arrived, which suits replies with a known length. 0 means the
// peer closed first, -1 an error or timeout; bytes already stored are not reported.
int Socket::Receive(void* buffer, int n) {
    char* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        ssize_t got = ::recv(fd_, p + done, n - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return (int)got;
        done += (int)got;
    }
    return n;
}

bool Socket::SetOpt(int option, const void* value, int length) {
    return setsockopt(fd_, SOL_SOCKET, option, value, (socklen_t)length) == 0;
}

bool Socket::GetOpt(int option, void* value, int& length) {
    socklen_t len = (socklen_t)length;
    bool ok = getsockopt(fd_, SOL_SOCKET, option, value, &len) == 0;
    // The length is both input and output: the buffer size going in, the size of the option's
    // value coming out.
    length = (int)len;
    return ok;
}

bool Socket::Connect(const InetAddr& address) {
    if (!address.resolved()) return false;
    if (connectWithTimeout(fd_, address.address(), address.length(), 0) != 0) {
        release();  // closed by the connect
        return false;
    }
    return true;
}

Socket Socket::Accept(InetAddr& peer) {
    socklen_t len = sizeof(sockaddr_in);
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer.in()), &len, SOCK_CLOEXEC);
    // The returned Socket only borrows the accepted descriptor, so the caller must call Close() on
    // it when done.
    return fd < 0 ? Socket() : Socket((unsigned)fd);
}

// ---- HTTP ----

unsigned char* sendHttpMessage(const char* method, const char* host, int port, const char* request, int requestLength,
                               const char* body, int bodyLength, int& replyLength, int& status, void* /*callback*/,
                               int timeoutMs, const HttpExtras* extras) {
    replyLength = 0;
    // Preset so that every early return reports 500 with a null body; the real status is set only
    // after a reply has been read.
    status = 500;
    std::string targetHost = host ? host : "";
    std::string requestText = request && requestLength > 0 ? std::string(request, requestLength) : "";

    bool viaProxy = useProxy && realProxy && proxyHost != nullptr;
    std::string connectHost = targetHost;
    int connectPort = port;
    std::string message;
    if (viaProxy) {
        connectHost = narrow(proxyHost);
        connectPort = proxyPort;
        // An absolute address for the proxy; it names the target's port
        // unless that is the HTTP default, so the proxy reaches the right one.
        if (targetHost != connectHost || port != connectPort)
            message = std::string(method) + " http://" + targetHost + (port != 80 ? ":" + std::to_string(port) : "") +
                      requestText;
        else
            message = std::string(method) + " " + requestText;
        // This line is added after the caller's headers, so the request text must end with a line
        // break and must not contain the closing blank line.
        if (authorizeProxy) {
            std::string credentials = narrow(proxyUser) + ":" + narrow(proxyPass);
            message +=
                "Proxy-Authorization: Basic " + base64encode(credentials.data(), (int)credentials.size()) + "\r\n";
        }
    } else {
        message = std::string(method) + " " + requestText;
    }
    // Ends the header block. The request therefore starts after the method, with the path, and
    // holds complete header lines only.
    message += "\r\n";
    if (bodyLength > 0 && body != nullptr) message.append(body, bodyLength);

    in_addr resolvedAddress{};
    if (!lookupHost(connectHost.c_str(), resolvedAddress)) {
        engineLog("gethostbyname failed: " + (connectHost.empty() ? std::string("null") : connectHost));
        return nullptr;
    }
    lockState = 34;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    lockState = 35;
    if (fd < 0) {
        engineLog("Error (2)");
        return nullptr;
    }
    WatchedSocket watched(extras != nullptr ? extras->cancel : nullptr);
    // Watched before connecting, so the token knows the socket during the whole exchange. A
    // refused watch ends it before anything is sent.
    if (!watched.watch(fd)) {
        ::close(fd);
        return nullptr;
    }
    // 0 means 30 seconds and a negative value sets no limit. This bounds each send and receive,
    // not the whole exchange; the connect below uses socket_timeout instead.
    setTimeouts(fd, timeoutMs == 0 ? 30000 : timeoutMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)connectPort);
    address.sin_addr = resolvedAddress;
    lockState = 36;
    if (connectWithTimeout(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, 0) != 0) {
        lockState = 37;
        engineLog("Error (3)");
        return nullptr;  // the socket is closed
    }
    lockState = 38;
    if (logConnection) {
        connectionLog("*** REQUEST ***");
        connectionLog(withoutHidden(withoutCredentials(message), extras).c_str());
    }
    lockState = 39;
    if (!sendAll(fd, message.data(), message.size())) {
        ::close(fd);
        return nullptr;
    }
    lockState = 40;
    BinaryData received;
    received.setBufferLength(4096);
    receiveAll(fd, received);
    const unsigned char zero = 0;
    bool terminated = received.appendData(&zero, 1);
    // The added zero byte is taken off again, but only if it was really appended; a full buffer
    // keeps its last real byte.
    std::string reply(reinterpret_cast<const char*>(received.data()), received.length() - (terminated ? 1 : 0));
    if (logConnection) {
        connectionLog("*** RESPONSE ***");
        connectionLog(withoutHidden(reply, extras).c_str());
    }
    lockState = 41;
    // Canceling can cut the reading short, so whatever has arrived is dropped rather than passed
    // on as a reply.
    if (watched.canceled()) {
        ::close(fd);
        return nullptr;
    }
    int code = statusOf(reply);

    size_t bodyStart = std::string::npos;
    size_t blank = reply.find("\r\n\r\n");
    if (blank != std::string::npos) {
        bodyStart = blank + 4;
        if (reply.find("Transfer-Encoding: chunked") != std::string::npos) {
            size_t lineEnd = reply.find('\n', bodyStart);
            bodyStart = lineEnd == std::string::npos ? reply.size() : lineEnd + 1;
        }
    }
    lockState = 43;
    ::close(fd);
    status = code;
    // A null result can come with a good status: a 200 reply without a body ends here, so callers
    // must check both.
    if (bodyStart == std::string::npos || bodyStart >= reply.size()) return nullptr;
    int n = (int)(reply.size() - bodyStart);
    // The caller owns this new[] buffer. It has exactly replyLength bytes and no terminating zero.
    unsigned char* result = new unsigned char[n];
    memcpy(result, reply.data() + bodyStart, n);
    replyLength = n;
    lockState = 45;
    return result;
}

// A reply without a blank line comes back whole, headers included. Otherwise leading white space
// is cut from the body, so this suits text rather than binary data.
std::string parseHttpResponse(std::string reply, int& status) {
    status = statusOf(reply);
    size_t blank = reply.find("\r\n\r\n");
    if (blank == std::string::npos) return reply;
    std::string body = reply.substr(blank + 4);
    if (reply.find("Transfer-Encoding: chunked") != std::string::npos) {
        size_t lineEnd = body.find('\n');
        body = lineEnd == std::string::npos ? std::string() : body.substr(lineEnd + 1);
    }
    size_t first = body.find_first_not_of(" \t\n\v\f\r");
    return first == std::string::npos ? std::string() : body.substr(first);
}

// Needs a space on both sides of the number: "HTTP/1.1 200 OK" gives 200, but "HTTP/1.1 200" gives
// 0. Unlike statusOf, it reports a malformed line as 0, not 500.
int getResponseCode(std::string line) {
    size_t first = line.find(' ');
    if (first == std::string::npos) return 0;
    size_t second = line.find(' ', first + 1);
    if (second == std::string::npos) return 0;
    return atoi(line.substr(first + 1, second - first - 1).c_str());
}

std::string getHttpHeader(std::string reply) {
    size_t blank = reply.find("\r\n\r\n");
    return blank == std::string::npos ? reply : reply.substr(0, blank);
}

// The request goes out exactly as given, so it must be complete with method, headers and blank
// line. Every failure gives an empty string, the same as an empty body, and the HTTP status is
// dropped.
std::string sendToServer(std::string host, int port, std::string request) {
    in_addr resolvedAddress{};
    if (!lookupHost(host.c_str(), resolvedAddress)) return std::string();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    setTimeouts(fd, 30000);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr = resolvedAddress;
    if (connectWithTimeout(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, 0) != 0) return std::string();
    if (!sendAll(fd, request.data(), request.size())) {
        ::close(fd);
        return std::string();
    }
    BinaryData received;
    received.setBufferLength(4096);
    receiveAll(fd, received);
    ::close(fd);
    std::string reply(reinterpret_cast<const char*>(received.data()), received.length());
    int status = 0;
    return parseHttpResponse(reply, status);
}

bool getBinaryURLContents(std::wstring url, unsigned char*& data, int& length, void* callback) {
    data = nullptr;
    length = 0;
    if (url.compare(0, 7, L"http://") != 0) return false;
    size_t slash = url.find(L'/', 7);
    if (slash == std::wstring::npos) return false;
    std::wstring hostPart = url.substr(7, slash - 7);
    int port = 80;
    size_t colon = hostPart.find(L':');
    if (colon != std::wstring::npos) {
        port = (int)wcstol(hostPart.c_str() + colon + 1, nullptr, 10);
        hostPart = hostPart.substr(0, colon);
    }
    std::string host = squash(hostPart.c_str());
    // Starts with the path because sendHttpMessage puts the method in front, and leaves out the
    // blank line it adds.
    std::string request =
        squash(url.substr(slash).c_str()) + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: Orvanta Mixer\r\n";
    int status = 0;
    int n = 0;
    unsigned char* body = sendHttpMessage("GET", host.c_str(), port, request.data(), (int)request.size(), nullptr, 0, n,
                                          status, callback, 0);
    // An error page can have a body too, so it is freed here; delete[] accepts null. On failure
    // the caller keeps the null and 0 set at the top.
    if (status != 200 || body == nullptr || n <= 0) {
        delete[] body;
        return false;
    }
    data = body;
    length = n;
    return true;
}

bool getURLContents(std::wstring url, std::string& text) {
    unsigned char* data = nullptr;
    int length = 0;
    if (!getBinaryURLContents(url, data, length, nullptr)) return false;
    // Bytes are copied without any character conversion. The text is left untouched when the fetch
    // fails.
    text.assign(reinterpret_cast<const char*>(data), length);
    delete[] data;
    return true;
}

// Also runs during static initialization, through the constant below, so setURLFetcher must not
// depend on anything set up later in main.
void registerHttpFetcher() { setURLFetcher(getBinaryURLContents); }

namespace {
// Registers the fetcher as the library starts.
[[maybe_unused]] const bool httpFetcherRegistered = (registerHttpFetcher(), true);
}  // namespace
