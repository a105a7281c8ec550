#pragma once
// The engine's small HTTP/1.0 client and the network settings shared by
// every online request: HTTP proxy with optional Basic authorisation,
// connect time-out, connection log, a growable byte buffer and thin socket
// and address wrappers. No keep-alive, no redirects, no TLS.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

class CancelToken;

// ---- network settings (process-wide; set before requests are made) ----
extern bool useProxy;
extern bool realProxy;      // false when the proxy is the look-up server itself
extern wchar_t* proxyHost;  // owned copy, null until set
extern int proxyPort;       // 80
extern bool authorizeProxy;
extern wchar_t* proxyUser;  // owned copy
extern wchar_t* proxyPass;  // owned copy; never logged
extern int socket_timeout;  // seconds, used when a caller gives 0
extern bool logConnection;  // write requests and replies to "connection.txt"
// Default host name of the look-up server.
constexpr const char* kDefaultLookupHost = "lookup.orvanta.invalid";
// The look-up server's current host name (the transport's setting); a proxy
// with this name is the server's own proxy page, not a real proxy.
const std::string& currentLookupHost();

// host given: stores it, sets the port, turns proxy use on and decides
// whether it is a real proxy. null: proxy use off (host and port kept).
void setProxy(const wchar_t* host, int port);
// user given: stores both and turns Basic authorisation on; null: off.
void setProxyAuth(const wchar_t* user, const wchar_t* password);

// Connects with a time-out in seconds (socket_timeout for 0). 0 on success,
// -1 on failure, in which case the socket has been closed.
int connectWithTimeout(int socket, const sockaddr* address, int length, long seconds);

// Appends the text and a line feed to "connection.txt" in the current
// directory. Callers never pass credentials.
void connectionLog(const char* text);

// A growable byte buffer.
class BinaryData {
public:
    BinaryData() = default;
    ~BinaryData();
    BinaryData(const BinaryData&) = delete;
    BinaryData& operator=(const BinaryData&) = delete;

    // Makes room for at least n bytes; never shrinks.
    void setBufferLength(int n);
    // Appends n bytes, growing to twice the old room plus twice n when needed
    // (at most to the largest int). False, and nothing appended, when the
    // bytes would not fit in that room.
    bool appendData(const unsigned char* bytes, int n);

    unsigned char* data() const { return data_; }
    int length() const { return length_; }
    int allocated() const { return allocated_; }

private:
    unsigned char* data_ = nullptr;
    int length_ = 0;
    int allocated_ = 0;
};

// An IPv4 socket address.
class InetAddr {
public:
    InetAddr();
    // The any-address with that port.
    explicit InetAddr(unsigned short port);
    // A dotted address or a host name (first IPv4 address of the look-up).
    InetAddr(const char* name, unsigned short port);
    InetAddr& operator=(const char* name);

    // Resolves the name; false (and not resolved) when it is unknown.
    bool Resolve(const char* name, unsigned short port);
    // Whether the address came from a successful resolution (or is the
    // any-address); an unresolved address is never connected to.
    bool resolved() const { return resolved_; }

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    int length() const { return sizeof addr_; }
    const sockaddr_in& in() const { return addr_; }
    sockaddr_in& in() { return addr_; }

private:
    sockaddr_in addr_;
    bool resolved_ = false;
};

// A TCP socket descriptor; closes it when it owns it.
class Socket {
public:
    Socket();
    explicit Socket(unsigned descriptor);
    Socket(const Socket& other);
    Socket& operator=(const Socket& other);
    ~Socket();

    bool Create();
    int Close();
    bool Bind(const InetAddr& address);
    bool Listen();
    // Sends until all n bytes are out: n, or the failing send's result (<= 0).
    int Send(const void* bytes, int n);
    // Receives until n bytes are in: n, or the failing receive's result (<= 0).
    int Receive(void* buffer, int n);
    bool SetOpt(int option, const void* value, int length);
    bool GetOpt(int option, void* value, int& length);
    // connectWithTimeout with the default time-out; an unresolved address fails.
    bool Connect(const InetAddr& address);
    // A new, not owned Socket for the accepted connection; fills the peer.
    Socket Accept(InetAddr& peer);

    int descriptor() const { return fd_; }
    // After a failed Connect the descriptor is closed; forget it.
    void release() {
        fd_ = -1;
        owned_ = false;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// Sends one HTTP request. `request` is everything after the method up to the
// end of the header lines (path, " HTTP/1.0", header lines ending in "\r\n").
// The body is sent when bodyLength > 0. On return `status` holds the HTTP
// status (500 for a failed request or a reply that is not HTTP) and
// `replyLength` the number of body bytes; the result is a new[] copy of the
// body (caller deletes) or null when there is none. timeoutMs applies to
// receiving and sending: 0 means 30000 ms, negative means none.
// With extras: a cancel of `cancel` ends the exchange at once as a failed
// request, and the connection log shows each text of `hidden` as "(hidden)".
struct HttpExtras {
    CancelToken* cancel = nullptr;
    std::vector<std::string> hidden;
};
unsigned char* sendHttpMessage(const char* method, const char* host, int port, const char* request, int requestLength,
                               const char* body, int bodyLength, int& replyLength, int& status, void* callback,
                               int timeoutMs, const HttpExtras* extras = nullptr);

// Status and body of a reply text (see sendHttpMessage for the rules).
std::string parseHttpResponse(std::string reply, int& status);
// The number between the first and second blank; 0 with fewer than two.
int getResponseCode(std::string line);
// The text before the first blank line, or all of it.
std::string getHttpHeader(std::string reply);
// Sends a complete request text directly (never through the proxy) and
// returns the body of the reply; empty on failure.
std::string sendToServer(std::string host, int port, std::string request);

// GET of an "http://host[:port]/path" address; true only for status 200
// with a non-empty body, handed over as new[] data (caller deletes).
bool getBinaryURLContents(std::wstring url, unsigned char*& data, int& length, void* callback);
bool getURLContents(std::wstring url, std::string& text);
// Lets the foundation's whole-file reads fetch "http://" paths through
// getBinaryURLContents. Done when the look-up library is loaded; calling it
// again is harmless.
void registerHttpFetcher();
