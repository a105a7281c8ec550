#pragma once
// A stand-in look-up server on the loopback: the direct protocol (requests
// as they are, replies as a 4-byte big-endian length and the reply) on one
// port, the HTTP proxy page (GET /proxy/index.jsp?REQUEST=<Base64>, also in
// the absolute form a proxy receives) on another. Every request is decoded
// and answered from a script: the next unused step for its kind (or for
// "*"). A step replies, announces a length it does not keep (a negative one,
// or more bytes than follow before it closes), or closes at once. Without a
// step the answer is an error reply.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/lookupserver/RequestDecoder.h"

namespace standin {

struct Answer {
    enum Mode { Reply, Announce, Close } mode = Reply;
    std::vector<unsigned char> bytes;  // the reply, or what follows the announced length
    long long announced = 0;           // Announce: the length sent
};

// One request as it arrived.
struct Received {
    DecodedRequest request;
    bool viaProxyPage = false;
    std::string requestLine;     // proxy page: the HTTP request line
    bool authorization = false;  // proxy page: a Proxy-Authorization line came
};

class StandInLookupServer {
public:
    StandInLookupServer();
    ~StandInLookupServer();
    StandInLookupServer(const StandInLookupServer&) = delete;
    StandInLookupServer& operator=(const StandInLookupServer&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one, -1 opens no listener.
    // False when a port cannot be opened.
    bool start(int directPort, int proxyPagePort);
    void stop();
    int directPort() const { return directPort_; }
    int proxyPagePort() const { return proxyPagePort_; }

    // Appends a step of the script; kind "*" answers any request.
    void add(const std::string& kind, Answer answer);
    // Reads script lines: "<Kind|*> reply <hex>", "<Kind|*> announce <n>
    // [<hex>]", "<Kind|*> close"; blank lines and lines from "#" on are
    // ignored. False (with the line in `error`) for a line it cannot read.
    bool loadScript(const std::string& text, std::string& error);

    std::vector<Received> received() const;
    // Connections accepted on the direct port so far.
    int directConnections() const { return directConnections_; }
    // Called with each summary as it is decoded (the program prints them).
    void setPrinter(void (*printer)(const std::string& line)) { printer_ = printer; }

    static std::vector<unsigned char> errorReply(const std::string& message);

private:
    int listen(int port, int& bound);
    void acceptLoop(int listenFd, bool proxyPage);
    void serveDirect(int fd);
    void serveProxyPage(int fd);
    Answer answerFor(const unsigned char* bytes, int length, Received received);

    std::atomic<bool> stopping_{false};
    int directFd_ = -1;
    int proxyFd_ = -1;
    int directPort_ = -1;
    int proxyPagePort_ = -1;
    std::atomic<int> directConnections_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Answer>> script_;
    std::vector<bool> used_;
    std::vector<Received> received_;
    std::vector<int> openConnections_;
    std::vector<std::thread> threads_;
    void (*printer_)(const std::string&) = nullptr;
};

}  // namespace standin
