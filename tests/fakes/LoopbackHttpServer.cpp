/*
 * Serves scripted replies from one background thread, which starts in the constructor and is
 * joined in the destructor. run() waits for a connection and passes it to handle(), which reads
 * the request, records it and then answers. The mutex guards the recorded requests, which test
 * threads read while the server runs.
 */
#include "tests/fakes/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace fakes {

namespace {

int bindLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Announced body length of a request head, 0 when none.
size_t contentLength(const std::string& head) {
    size_t pos = 0;
    // Matching starts after each line break, so the request line is skipped and the name counts
    // only at the start of a line. "Content-Length: 12" gives 12, as strtoul skips the space.
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        static const char kName[] = "content-length:";
        if (strncasecmp(head.c_str() + pos, kName, sizeof kName - 1) == 0)
            return strtoul(head.c_str() + pos + sizeof kName - 1, nullptr, 10);
    }
    return 0;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listenFd_ = bindLoopback(port_);
    // Listening starts before the constructor returns, so a client can connect at once and wait in
    // the queue.
    if (listen(listenFd_, 16) != 0) throw std::runtime_error("listen");
    thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The thread must end before the socket closes, because run() still polls it. An idle server
    // notices stop_ within about 20 ms; a connection being handled is finished first.
    thread_.join();
    close(listenFd_);
}

std::string LoopbackHttpServer::reply(int status, const std::string& body, const std::string& reason) {
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Requests are recorded before their reply is sent, so true does not mean that the client has its
// answer yet.
bool LoopbackHttpServer::waitForRequests(size_t n) const {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (requests_.size() >= n) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void LoopbackHttpServer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The short timeout brings the loop back to check stop_.
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        handle(fd);
        close(fd);
    }
}

void LoopbackHttpServer::handle(int fd) {
    std::string received;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    for (;;) {
        // The 4 is the blank line's "\r\n\r\n". With headEnd 40 and a body of 10, reading ends at
        // 54 bytes.
        if (headEnd != std::string::npos && received.size() >= headEnd + 4 + wanted) break;
        pollfd p{fd, POLLIN, 0};
        // After 5 s of silence, what has arrived is still recorded and answered.
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, n);
        if (headEnd == std::string::npos) {
            headEnd = received.find("\r\n\r\n");
            if (headEnd != std::string::npos) wanted = contentLength(received.substr(0, headEnd + 2));
        }
    }
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(received);
        if (!replies_.empty()) {
            // With two replies the indices run 0, 1, 1, 1. An empty list closes the connection
            // without an answer.
            answer = replies_[next_ < replies_.size() ? next_ : replies_.size() - 1];
            ++next_;
        }
    }
    size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a connection closed by the client into an error here instead of a
        // SIGPIPE that could end the test process. send may take only part of the data, hence the
        // loop.
        ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += n;
    }
}

// The socket is bound but never listens. Closing it frees the port, so nothing reserves it
// afterwards.
int unusedLoopbackPort() {
    int port = 0;
    int fd = bindLoopback(port);
    close(fd);
    return port;
}

}  // namespace fakes
