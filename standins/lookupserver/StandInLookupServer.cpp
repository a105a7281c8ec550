/*
 * Answers look-up requests from a script on two loopback listeners: one takes the raw bytes over a
 * lasting connection, the other takes them as Base64 in the query of an HTTP GET. start gives each
 * open listener a thread in acceptLoop, which gives each connection a thread of its own. Both ways
 * meet in answerFor, which decodes and records the request and picks the answer, and in framed,
 * which puts the length before it. The script, the recorded requests and the open connections are
 * shared under mutex_. stop wakes the blocked threads by shutting their sockets down, joins them
 * and closes the listeners last.
 */
#include "standins/lookupserver/StandInLookupServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "foundation/DataInput.h"
#include "foundation/escapes.h"
#include "standins/common/LoopbackSocket.h"

namespace standin {
namespace {

// The length and the bytes that an answer puts on the wire.
std::vector<unsigned char> framed(const Answer& answer) {
    // Announce sends the scripted length whatever the real size is: announced 1000 with 3 bytes
    // gives 00 00 03 e8 and then those 3 bytes.
    const uint32_t length = static_cast<uint32_t>(
        answer.mode == Answer::Announce ? answer.announced : static_cast<long long>(answer.bytes.size()));
    std::vector<unsigned char> out(4 + answer.bytes.size());
    // Highest byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    // data() of an empty vector may be null, which memcpy must not be given even for a size of 0.
    if (!answer.bytes.empty()) memcpy(out.data() + 4, answer.bytes.data(), answer.bytes.size());
    return out;
}

// Returns -1 for any other character, which parseHex takes as the sign of bad text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends to out, so "0aFF" adds 10 and 255, and an empty text adds nothing and succeeds. After
// false, out may hold the bytes before the bad pair.
bool parseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// The value of one query parameter, empty when absent.
std::string queryValue(const std::string& query, const std::string& name) {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(pos, end - pos);
        // Comparing with the "=" included keeps a longer name with the same beginning from
        // matching. Only that "=" is cut off, so Base64 padding stays: "REQUEST=ab==" gives
        // "ab==". The value is returned as sent, without percent decoding.
        if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return std::string();
}

}  // namespace

StandInLookupServer::StandInLookupServer() = default;

// The threads use this object, and a std::thread destroyed while joinable ends the program, so
// they must be joined first.
StandInLookupServer::~StandInLookupServer() { stop(); }

// Gives the answer without its length, which framed adds on sending.
std::vector<unsigned char> StandInLookupServer::errorReply(const std::string& message) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.ErrorResponse");
    out.writeUnsignedByte(1);
    out.writeUnsignedByte(1);
    out.writeUTF(message.c_str());
    out.writeLong(0);
    return out.bytes;
}

// A negative port means the listener is not wanted and gives -1; a failed attempt gives -2. start
// needs the difference, since only -2 is an error.
int StandInLookupServer::listen(int port, int& bound) {
    if (port < 0) return -1;
    const int fd = listenOnLoopback(port, bound);
    return fd < 0 ? -2 : fd;
}

bool StandInLookupServer::start(int directPort, int proxyPagePort) {
    directFd_ = listen(directPort, directPort_);
    proxyFd_ = listen(proxyPagePort, proxyPagePort_);
    // If just one listener could be opened, stop closes it again. stop also sets stopping_, which
    // start does not clear, so an object that has been stopped does not serve again.
    if (directFd_ == -2 || proxyFd_ == -2) {
        stop();
        return false;
    }
    if (directFd_ >= 0) threads_.emplace_back([this] { acceptLoop(directFd_, false); });
    if (proxyFd_ >= 0) threads_.emplace_back([this] { acceptLoop(proxyFd_, true); });
    return true;
}

void StandInLookupServer::stop() {
    // Set before the lock is taken below: a connection accepted from then on is either already in
    // openConnections_ or closed by acceptLoop itself.
    stopping_ = true;
    for (int fd : {directFd_, proxyFd_})
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shut down but not closed: this ends a blocked recv, while the connection's thread stays
        // the one that closes the descriptor.
        for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
    }
    // Connection threads are added while the accept loops run: join until none is left.
    for (;;) {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (threads_.empty()) break;
            t = std::move(threads_.back());
            threads_.pop_back();
        }
        // Joined without the lock, because a connection thread needs mutex_ to take itself off the
        // list; holding it here would block both for good.
        if (t.joinable()) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
    }
    // Closed only after the joins, since an accept loop could otherwise call accept on a number
    // the system has given to another socket. The -1 makes a second stop harmless.
    for (int* fd : {&directFd_, &proxyFd_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void StandInLookupServer::acceptLoop(int listenFd, bool proxyPage) {
    while (!stopping_) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal only interrupts the wait. Any other error ends the loop, among them the one
            // that shutting down the listener causes.
            if (errno == EINTR) continue;
            return;
        }
        // One lock covers the check, the list entry and the new thread, so stop cannot slip in
        // between and miss the connection.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        if (!proxyPage) ++directConnections_;
        openConnections_.push_back(fd);
        threads_.emplace_back([this, fd, proxyPage] {
            if (proxyPage)
                serveProxyPage(fd);
            else
                serveDirect(fd);
            // Removal and close happen under one lock, so stop never shuts down a number that is
            // already closed and perhaps in use again. The finished thread stays in threads_ until
            // stop joins it.
            std::lock_guard<std::mutex> hold(mutex_);
            openConnections_.erase(std::find(openConnections_.begin(), openConnections_.end(), fd));
            ::close(fd);
        });
    }
}

// used_ runs parallel to script_ by index, so both must grow together under the lock.
void StandInLookupServer::add(const std::string& kind, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.emplace_back(kind, std::move(answer));
    used_.push_back(false);
}

// Each line is "<kind> reply <hex>", "<kind> announce <length> [hex]" or "<kind> close"; "#"
// starts a comment anywhere and blank lines are skipped. "SHALookup announce 100 0aff" promises
// 100 bytes and sends 2. On a bad line, error gets that line without its comment, and the entries
// before it stay in the script.
bool StandInLookupServer::loadScript(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string kind, action;
        if (!(words >> kind)) continue;
        Answer answer;
        bool ok = static_cast<bool>(words >> action);
        std::string hexText;
        if (ok && action == "reply") {
            answer.mode = Answer::Reply;
            ok = (words >> hexText) && parseHex(hexText, answer.bytes);
        } else if (ok && action == "announce") {
            answer.mode = Answer::Announce;
            ok = static_cast<bool>(words >> answer.announced);
            // The bytes are optional here: without them only the length goes out.
            if (ok && (words >> hexText)) ok = parseHex(hexText, answer.bytes);
        } else if (ok && action == "close") {
            answer.mode = Answer::Close;
        } else {
            ok = false;
        }
        if (!ok) {
            error = line;
            return false;
        }
        add(kind, std::move(answer));
    }
    return true;
}

// Returns a copy made under the lock, so the caller can read it while connections go on adding.
std::vector<Received> StandInLookupServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

Answer StandInLookupServer::answerFor(const unsigned char* bytes, int length, Received received) {
    received.request = decodeRequest(bytes, length);
    // Called before the lock is taken, so several connections may be in the printer at once.
    if (printer_ != nullptr) printer_(received.request.summary);
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(received);
    for (size_t i = 0; i < script_.size(); ++i) {
        // Entries are tried in script order and used once each. With "*" before "SHALookup", the
        // first SHALookup request takes the "*" entry and the second its own.
        if (used_[i] || (script_[i].first != "*" && script_[i].first != received.request.kind)) continue;
        used_[i] = true;
        return script_[i].second;
    }
    Answer fallback;
    // Takes no script entry, so it can be given any number of times.
    fallback.bytes = errorReply("no answer scripted for " + received.request.kind);
    return fallback;
}

// Serves request after request until the peer closes, an error occurs or the answer ends the
// connection. The client must wait for each answer: bytes of a next request in the same buffer
// would count as left over and spoil the first.
void StandInLookupServer::serveDirect(int fd) {
    // The protocol has no request length: a request is complete once it
    // decodes. One that does not is answered once no more bytes come for a
    // moment (and then reported as undecodable).
    std::vector<unsigned char> request;
    unsigned char piece[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        request.insert(request.end(), piece, piece + got);
        // Decodes the whole buffer anew after each piece, as a partial decode cannot be resumed.
        while (!decodeRequest(request.data(), static_cast<int>(request.size())).ok) {
            pollfd p{fd, POLLIN, 0};
            // The 200 ms start again with each piece, so a long request may take more in total as
            // long as no single gap is longer.
            if (::poll(&p, 1, 200) <= 0) break;
            const ssize_t more = ::recv(fd, piece, sizeof piece, 0);
            if (more <= 0) return;
            request.insert(request.end(), piece, piece + more);
        }
        Answer answer = answerFor(request.data(), static_cast<int>(request.size()), Received{});
        // The connection stays open after a reply, so the next request must start from an empty
        // buffer.
        request.clear();
        if (answer.mode == Answer::Close) return;
        const std::vector<unsigned char> wire = framed(answer);
        if (!sendAll(fd, wire.data(), wire.size())) return;
        if (answer.mode == Answer::Announce) return;  // a length it does not keep
    }
}

// Serves one GET and returns; the request is in the first line, and the answer goes back as Base64
// text.
void StandInLookupServer::serveProxyPage(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        head += c;
        // 1 << 26 is 67108864 bytes, a bound on a head that never ends, with ample room for a
        // request inside the URL.
        if (head.size() > (1u << 26)) return;
    }
    Received received;
    received.viaProxyPage = true;
    received.requestLine = head.substr(0, head.find("\r\n"));
    // Records only that the header is there, not its value. The line end in front makes it match
    // at the start of a header line only, in exactly this spelling.
    received.authorization = head.find("\r\nProxy-Authorization:") != std::string::npos;
    const std::string& line = received.requestLine;
    const size_t query = line.find("/proxy/index.jsp?");
    const size_t end = line.rfind(' ');
    std::string reply;
    // The last space should be the one before the HTTP version. In "GET
    // /proxy/index.jsp?REQUEST=ab" it is the one after GET, which lies before the path, so end <
    // query gives 404.
    if (line.compare(0, 4, "GET ") != 0 || query == std::string::npos || end == std::string::npos || end < query) {
        reply = "HTTP/1.0 404 Not Found\r\n\r\n";
    } else {
        // 17 is the length of "/proxy/index.jsp?". That text has no space in it, so end lies at or
        // after its last character plus one and the length cannot go below 0.
        const std::string encoded = queryValue(line.substr(query + 17, end - query - 17), "REQUEST");
        int length = 0;
        std::unique_ptr<unsigned char[]> bytes(base64decode(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                            static_cast<int>(encoded.size()), length));
        Answer answer = answerFor(bytes ? bytes.get() : reinterpret_cast<const unsigned char*>(""), length, received);
        // The connection then ends without even an HTTP status line.
        if (answer.mode == Answer::Close) return;
        const std::vector<unsigned char> wire = framed(answer);
        // The Base64 covers the four length bytes too, just as a direct connection would send
        // them. No Content-Length is given: the body ends when the connection is closed after this
        // method returns.
        reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" +
                base64encode(reinterpret_cast<const char*>(wire.data()), static_cast<int>(wire.size()));
    }
    sendAll(fd, reinterpret_cast<const unsigned char*>(reply.data()), reply.size());
}

}  // namespace standin
