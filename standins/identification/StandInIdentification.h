#pragma once
// A stand-in fingerprint identification service on the loopback: HTTP/1.0,
// one request per connection, answering "POST /zpn/1/track" from a table
// keyed by the request's fingerprint text ("fpt") or, when it sends one,
// its identifier ("uid"), both taken as they stand in the form.
//
// A key the table does not hold gets the answer of the key "*" when the
// table has one (a service that knows every song, for demonstrations),
// otherwise the "unknown" answer: status 200 and a
// well-formed XML answer without any of the elements a client reads
// (kUnknownAnswer), so a client reports an identification with empty data.
// Other paths or methods get 404, a request it cannot read 400. In slow
// mode every answer waits that long first (a stop ends the wait).
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin {

// The table key that answers every key the table does not hold.
constexpr const char* kAnyKey = "*";
constexpr const char* kUnknownAnswer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response status=\"unknown\"/>\n";

struct IdentificationAnswer {
    int status = 200;
    std::string body;  // sent as it stands
};

// One request as it arrived.
struct IdentificationRequest {
    std::string requestLine;                                   // without the line end
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;  // the form body split at "&" and "=", in order
    std::string header(const std::string& name) const;        // first of that name (case-blind), empty when none
    std::string field(const std::string& name) const;         // first of that name, empty when none
};

class StandInIdentification {
public:
    StandInIdentification();
    ~StandInIdentification();
    StandInIdentification(const StandInIdentification&) = delete;
    StandInIdentification& operator=(const StandInIdentification&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. False when it cannot.
    bool start(int port);
    void stop();
    int port() const { return port_; }

    void add(const std::string& key, IdentificationAnswer answer);
    // Table lines: "<key> <status> <answer text to the end of the line>";
    // blank lines and lines starting with "#" are ignored. False (with the
    // line in `error`) for a line it cannot read.
    bool loadTable(const std::string& text, std::string& error);
    // Every answer waits this many milliseconds first (0: none).
    void setDelay(int milliseconds) { delayMs_ = milliseconds; }

    std::vector<IdentificationRequest> received() const;
    // Called with a one-line summary of each request (the program prints them).
    void setPrinter(void (*printer)(const std::string& line)) { printer_ = printer; }

private:
    void acceptLoop();
    void serve(int fd);
    IdentificationAnswer answerFor(const IdentificationRequest& request) const;

    std::atomic<bool> stopping_{false};
    std::atomic<int> delayMs_{0};
    int listenFd_ = -1;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::map<std::string, IdentificationAnswer> table_;
    std::vector<IdentificationRequest> received_;
    std::vector<int> openConnections_;
    std::vector<std::thread> threads_;
    void (*printer_)(const std::string&) = nullptr;
};

}  // namespace standin
