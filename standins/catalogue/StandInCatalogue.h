#pragma once
// A stand-in catalogue service on the loopback: HTTP/1.0, one request per
// connection, served one at a time. It answers "GET /ktl.jsp?..." from a
// table keyed by the index and the search text ("q") or the id ("id"), both
// URL-decoded. A request whose key the table does not hold gets an empty
// answer of the index ("<result total=\"0\"/>"); other paths 404, requests
// it cannot read 400.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin {

struct CatalogueAnswer {
    int status = 200;
    std::string body;  // sent as it stands
};

struct CatalogueRequest {
    std::string requestLine;                                   // without the line end
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::vector<std::pair<std::string, std::string>> query;    // URL-decoded, in order
    std::string header(const std::string& name) const;         // first of that name, empty when none
    std::string field(const std::string& name) const;          // first of that name, empty when none
    bool has(const std::string& name) const;
};

class StandInCatalogue {
public:
    StandInCatalogue() = default;
    ~StandInCatalogue();
    StandInCatalogue(const StandInCatalogue&) = delete;
    StandInCatalogue& operator=(const StandInCatalogue&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. False when it cannot.
    bool start(int port);
    void stop();
    int port() const { return port_; }

    // key: "<index> q <text>" or "<index> id <id>".
    void add(const std::string& key, CatalogueAnswer answer);
    // Table lines: "<index> <q|id> <URL-encoded text> <status> <answer to the
    // end of the line>"; blank lines and lines starting with "#" are ignored.
    bool loadTable(const std::string& text, std::string& error);
    // Answers every request with these raw bytes instead (a broken service).
    void setRawReply(std::string bytes);

    std::vector<CatalogueRequest> received() const;
    void setPrinter(void (*printer)(const std::string& line)) { printer_ = printer; }

private:
    void acceptLoop();
    void serve(int fd);
    std::string replyFor(const CatalogueRequest& request) const;

    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::map<std::string, CatalogueAnswer> table_;
    std::string rawReply_;
    bool raw_ = false;
    std::vector<CatalogueRequest> received_;
    std::thread thread_;
    void (*printer_)(const std::string&) = nullptr;
};

}  // namespace standin
