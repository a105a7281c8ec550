#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) for tests: it accepts
// connections one at a time, reads each request (headers and a body of the
// announced Content-Length), records it, sends the next scripted reply and
// closes the connection. It can stand for a web server or for a proxy.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class LoopbackHttpServer {
public:
    // Replies in order, one per connection; the last one repeats.
    explicit LoopbackHttpServer(std::vector<std::string> replies);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // The raw bytes of every request received so far.
    std::vector<std::string> requests() const;
    // Waits (up to about 5 s) until n requests were handled.
    bool waitForRequests(size_t n) const;

    // A reply with the status line, Content-Length and the body.
    static std::string reply(int status, const std::string& body, const std::string& reason = "OK");

private:
    void run();
    void handle(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::vector<std::string> replies_;
    size_t next_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int unusedLoopbackPort();

}  // namespace fakes
