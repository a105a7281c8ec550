/*
 * A small HTTP server on the loopback address that answers identification posts from a table. One
 * thread accepts connections and each connection gets its own thread, which handles a single
 * request: serve reads head and body, splitForm makes the fields, answerFor picks the answer, and
 * the request is recorded before the reply goes out. mutex_ guards the table, the recorded
 * requests, the open descriptors and, once the accept thread runs, the thread list. stop wakes
 * whatever blocks, joins the threads and only then closes the listening socket.
 */
#include "standins/identification/StandInIdentification.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "standins/common/HttpHead.h"
#include "standins/common/LoopbackSocket.h"

namespace standin {
namespace {

// The size is tested before each receive of up to 4096 bytes, so a head can reach 65536 + 4096
// bytes before it is refused.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 1024 * 1024;

// Appends what one receive brings; false when the peer closed or failed.
bool receiveSome(int fd, std::string& into) {
    char piece[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the peer closed. A negative result also covers the receive time-out set in
        // serve, so a stalled client ends like a failed one.
        if (got <= 0) return false;
        into.append(piece, static_cast<size_t>(got));
        return true;
    }
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    // For "  a b\t" the first kept index is 2 and the last is 4, which gives three characters, "a
    // b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A plain decimal no larger than the limit; false otherwise.
bool parseLength(const std::string& text, size_t limit, size_t& value) {
    // Nine digits give at most 999999999, which fits size_t, so the sum can't overflow before it
    // is compared with the limit. Signs and blanks are refused.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value <= limit;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string response(const IdentificationAnswer& answer) {
    return "HTTP/1.0 " + std::to_string(answer.status) + " " + reason(answer.status) +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(answer.body.size()) +
           "\r\n\r\n" + answer.body;
}

// Splits the header block (request line, then header lines) of a request.
bool parseHead(const std::string& head, IdentificationRequest& request) {
    return standin::splitRequestHead(head, request.requestLine, request.headers);
}

// Values stay as sent, with no percent or plus decoding, so table keys must be written in the
// encoded form. "uid=a%20b&x" gives uid with "a%20b" and x with an empty value; only the first "="
// of a part splits it.
void splitForm(IdentificationRequest& request) {
    const std::string& body = request.body;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(pos, end - pos);
        const size_t equals = part.find('=');
        if (equals == std::string::npos)
            request.fields.emplace_back(part, std::string());
        else
            request.fields.emplace_back(part.substr(0, equals), part.substr(equals + 1));
        pos = end + 1;
    }
}

}  // namespace

// Names match in any letter case and the first duplicate wins. A missing header and an empty one
// look the same, and serve takes both as length 0.
std::string IdentificationRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (lower(h.first) == lower(name)) return h.second;
    return std::string();
}

std::string IdentificationRequest::field(const std::string& name) const {
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return std::string();
}

StandInIdentification::StandInIdentification() = default;

StandInIdentification::~StandInIdentification() { stop(); }

bool StandInIdentification::start(int port) {
    listenFd_ = listenOnLoopback(port, port_);
    if (listenFd_ < 0) return false;
    threads_.emplace_back([this] { acceptLoop(); });
    return true;
}

void StandInIdentification::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the lock so that a connection about to wait out its delay can't
        // miss the wake-up, and the accept loop can't add a thread afterwards.
        stopping_ = true;
        stopped_.notify_all();
    }
    // Shutting the socket down wakes a blocked accept. It is closed after the joins, so its number
    // can't be reused while the accept loop still holds it.
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    // Connection threads are added while the accept loop runs: join until none is left.
    for (;;) {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // This ends blocked receives; closing is left to the thread that owns the descriptor.
            for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
            if (threads_.empty()) break;
            t = std::move(threads_.back());
            threads_.pop_back();
        }
        // The join happens without the lock, because a finishing connection needs it to remove its
        // descriptor.
        if (t.joinable()) t.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void StandInIdentification::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The lock is held until descriptor and thread are both listed, so stop sees both or
        // neither.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        openConnections_.push_back(fd);
        threads_.emplace_back([this, fd] {
            serve(fd);
            // Removal and close share one lock, so stop can't shut down a number the system has
            // already given to something else.
            std::lock_guard<std::mutex> hold(mutex_);
            openConnections_.erase(std::find(openConnections_.begin(), openConnections_.end(), fd));
            ::close(fd);
        });
    }
}

void StandInIdentification::serve(int fd) {
    // A client that stalls does not hold the connection for ever.
    timeval limit{10, 0};
    // The ten seconds apply to each receive, not to the whole request.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes;
    size_t headEnd = std::string::npos;
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
        if (bytes.size() > kMaxHeaderBytes || !receiveSome(fd, bytes)) {
            if (!bytes.empty()) sendAll(fd, response({400, "bad request"}));
            return;
        }
    }
    IdentificationRequest request;
    size_t bodyLength = 0;
    if (!parseHead(bytes.substr(0, headEnd), request) ||
        !parseLength(request.header("Content-Length").empty() ? "0" : request.header("Content-Length"), kMaxBodyBytes,
                     bodyLength)) {
        sendAll(fd, response({400, "bad request"}));
        return;
    }
    // The last receive may have brought part of the body along; the 4 skips the blank line's
    // "\r\n\r\n".
    request.body = bytes.substr(headEnd + 4);
    while (request.body.size() < bodyLength)
        if (!receiveSome(fd, request.body)) return;
    // Bytes past the stated length are cut: with length 5, "uid=7&x" becomes "uid=7". A body that
    // ends early was dropped above, unanswered and unrecorded.
    request.body.resize(bodyLength);
    splitForm(request);

    const IdentificationAnswer answer = answerFor(request);
    if (printer_ != nullptr) printer_(request.requestLine + " -> " + std::to_string(answer.status));
    {
        std::unique_lock<std::mutex> lock(mutex_);
        received_.push_back(request);
        const int delay = delayMs_;
        // The request is already visible to received() during the delay. The wait releases the
        // mutex, so other connections go on, and stop ends it early without a reply.
        if (delay > 0) stopped_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopping_.load(); });
        if (stopping_) return;
    }
    sendAll(fd, response(answer));
}

IdentificationAnswer StandInIdentification::answerFor(const IdentificationRequest& request) const {
    if (request.requestLine != "POST /zpn/1/track HTTP/1.0" && request.requestLine != "POST /zpn/1/track HTTP/1.1")
        return {404, "not found"};
    bool hasUid = false;
    for (const auto& f : request.fields) hasUid = hasUid || f.first == "uid";
    // A uid field wins over fpt even when it is empty: "uid=&fpt=9" gives an empty key and the
    // unknown answer, without trying the kAnyKey row.
    const std::string key = hasUid ? request.field("uid") : request.field("fpt");
    std::lock_guard<std::mutex> lock(mutex_);
    if (key.empty()) return {200, kUnknownAnswer};
    auto found = table_.find(key);
    if (found == table_.end()) found = table_.find(kAnyKey);
    if (found == table_.end()) return {200, kUnknownAnswer};
    return found->second;
}

void StandInIdentification::add(const std::string& key, IdentificationAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[key] = std::move(answer);
}

// Each row is a key, a status from 100 to 999 and the rest as body: "k1 503 try later" stores "try
// later" under k1. A later row replaces an earlier one with the same key. Rows before a bad line
// stay in the table.
bool StandInIdentification::loadTable(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        std::istringstream words(content);
        std::string key, statusText;
        size_t status = 0;
        if (!(words >> key >> statusText) || !parseLength(statusText, 999, status) || status < 100) {
            error = line;
            return false;
        }
        std::string body;
        std::getline(words, body);
        if (!body.empty() && body[0] == ' ') body.erase(0, 1);
        add(key, {static_cast<int>(status), body});
    }
    return true;
}

std::vector<IdentificationRequest> StandInIdentification::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made under the lock, so the caller can walk it while connections add more.
    return received_;
}

}  // namespace standin
