/*
 * Serves canned answers over HTTP from one background thread. start opens the listening socket and
 * runs acceptLoop, which hands each connection to serve; serve reads and parses the header block,
 * gets the reply from replyFor, records the request and sends. The table, the raw reply and the
 * recorded requests are guarded by mutex_, so they can be used from other threads while the
 * service runs. The printer is set without that lock and belongs before start.
 */
#include "standins/catalogue/StandInCatalogue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "standins/common/HttpHead.h"
#include "standins/common/LoopbackSocket.h"

namespace standin {
namespace {

// Tested before a piece is appended, so the buffer can pass it by one piece of 4096 bytes and
// reach 69632.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Any status but 200 gets the word "Error": 404 with "not found" gives "HTTP/1.0 404 Error" and a
// Content-Length of 9.
std::string response(const CatalogueAnswer& answer) {
    return "HTTP/1.0 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(answer.body.size()) +
           "\r\n\r\n" + answer.body;
}

bool parseRequest(const std::string& head, CatalogueRequest& request) {
    if (!standin::splitRequestHead(head, request.requestLine, request.headers)) return false;
    const size_t question = request.requestLine.find('?');
    const size_t blank = request.requestLine.rfind(' ');
    // A request line without a query is still valid and leaves the query list empty.
    if (question == std::string::npos || blank == std::string::npos || blank < question) return true;
    std::istringstream parts(request.requestLine.substr(question + 1, blank - question - 1));
    std::string part;
    // The text is split at "&" and "=" before decoding, so an encoded "%26" or "%3D" inside a
    // value does not cut it.
    while (std::getline(parts, part, '&')) {
        const size_t equals = part.find('=');
        if (equals == std::string::npos)
            request.query.emplace_back(decode(part), std::string());
        else
            request.query.emplace_back(decode(part.substr(0, equals)), decode(part.substr(equals + 1)));
    }
    return true;
}

}  // namespace

std::string CatalogueRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return std::string();
}

std::string CatalogueRequest::field(const std::string& name) const {
    for (const auto& f : query)
        if (f.first == name) return f.second;
    return std::string();
}

// Tells an empty field from an absent one, which field() cannot; replyFor chooses the kind of key
// by it.
bool CatalogueRequest::has(const std::string& name) const {
    for (const auto& f : query)
        if (f.first == name) return true;
    return false;
}

StandInCatalogue::~StandInCatalogue() { stop(); }

bool StandInCatalogue::start(int port) {
    listenFd_ = listenOnLoopback(port, port_);
    if (listenFd_ < 0) return false;
    thread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void StandInCatalogue::stop() {
    stopping_ = true;
    // Shutting the socket down wakes a thread blocked in accept4. The descriptor is closed only
    // after the join, so the loop cannot use a number that has been given to another file.
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void StandInCatalogue::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal merely interrupts the wait. Other errors, including the one caused by the
            // shutdown in stop, end the loop.
            if (errno == EINTR) continue;
            return;
        }
        serve(fd);
        ::close(fd);
    }
}

void StandInCatalogue::serve(int fd) {
    // A stalled client holds the service for at most two seconds.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes;
    char piece[4096];
    // The whole buffer is searched because the blank line can be split across two pieces.
    while (bytes.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        // A timeout, a closed connection and an oversized header all end here; a client that sent
        // nothing gets no reply.
        if (got <= 0 || bytes.size() > kMaxHeaderBytes) {
            if (!bytes.empty()) sendAll(fd, response({400, "bad request"}));
            return;
        }
        bytes.append(piece, static_cast<size_t>(got));
    }
    CatalogueRequest request;
    if (!parseRequest(bytes.substr(0, bytes.find("\r\n\r\n")), request)) {
        sendAll(fd, response({400, "bad request"}));
        return;
    }
    const std::string reply = replyFor(request);
    if (printer_ != nullptr) printer_(request.requestLine.substr(0, request.requestLine.find('?')));
    {
        // replyFor has locked and released the mutex by now; it is not recursive, so the two locks
        // must not nest. Recording before sending means that a client holding its answer finds its
        // request in received().
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
    }
    sendAll(fd, reply);
}

std::string StandInCatalogue::replyFor(const CatalogueRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (raw_) return rawReply_;
    // The prefix includes the "?", so the right path without a query gets 404 too.
    if (request.requestLine.rfind("GET /ktl.jsp?", 0) != 0) return response({404, "not found"});
    const std::string index = request.field("index");
    // An id wins over a search text when both are given. The query "index=a&q=b" looks up "a q b",
    // the form loadTable stores.
    const std::string key =
        request.has("id") ? index + " id " + request.field("id") : index + " q " + request.field("q");
    const auto found = table_.find(key);
    if (found == table_.end()) return response({200, "<result total=\"0\"/>"});
    return response(found->second);
}

void StandInCatalogue::add(const std::string& key, CatalogueAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later answer for the same key replaces the earlier one.
    table_[key] = std::move(answer);
}

void StandInCatalogue::setRawReply(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    rawReply_ = std::move(bytes);
    // A separate flag lets an empty raw reply count as one.
    raw_ = true;
}

bool StandInCatalogue::loadTable(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string index, kind, value, status;
        // Exactly three digits keep std::stoi below from throwing.
        if (!(words >> index >> kind >> value >> status) || (kind != "q" && kind != "id") || status.size() != 3 ||
            status.find_first_not_of("0123456789") != std::string::npos) {
            // Entries from the lines before the bad one stay in the table.
            error = line;
            return false;
        }
        std::string body;
        std::getline(words, body);
        // Only the blank after the status is dropped; further ones belong to the answer.
        if (!body.empty() && body[0] == ' ') body.erase(0, 1);
        add(index + " " + kind + " " + decode(value), {std::stoi(status), body});
    }
    return true;
}

std::vector<CatalogueRequest> StandInCatalogue::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

}  // namespace standin
