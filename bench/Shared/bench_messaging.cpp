// Request and response of a small document over the message server, from one
// client and from 200 clients at once, beside their floor: a plain AF_UNIX
// echo server (one thread, poll) that sends the same request bytes back.
// Each row prints the median and p99 round trip and their ratio to the echo.
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "Shared/OpenFileLimit.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "bench_messaging";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        // As the daemon does at its start: the server sizes its number of
        // connections by the open-file limit, and 200 clients need more than
        // a soft limit of 1 024 allows.
        OpenFileLimit::raiseToHardLimit();
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A client end on a blocking socket: reads until the buffer holds `needle`
// (a whole document of the server ends with "/>\n").
struct Client {
    int fd = -1;
    std::string received;

    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    // Reads what is there; false when the peer closed.
    bool readSome() {
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        received.append(chunk, static_cast<size_t>(n));
        return true;
    }
    bool readUntil(const std::string& needle) {
        while (received.find(needle) == std::string::npos)
            if (!readSome()) return false;
        return true;
    }
};

std::string attributeOf(const std::string& text, const std::string& name) {
    const std::string key = name + "=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t end = text.find('"', at + key.size());
    return text.substr(at + key.size(), end - at - key.size());
}

std::string request(const std::string& pluginId, const std::string& messageId) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_GET_STATUS plug-in-id=\"" + pluginId + "\" message-id=\"" +
           messageId + "\" priority=\"1\"/>\n";
}

// The message server on a thread of its own, as the daemon runs it; every
// announced message is taken from its queue at once.
class ServerThread {
public:
    explicit ServerThread(const QString& socketName) {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, socketName] {
                m_server = new OVDMessageServer(socketName);
                QObject::connect(m_server, &OVDMessageServer::messageReceived, m_server, [](OVDMessageClient* sender) {
                    OVDMessage message;
                    while (sender->getNextMessage(&message)) {}
                });
                m_path = m_server->socketPath().toStdString();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    const std::string& path() const { return m_path; }

private:
    struct Anchor : QObject {};
    QThread m_thread;
    Anchor m_anchor;
    OVDMessageServer* m_server = nullptr;
    std::string m_path;
};

// The floor: echoes every byte back to its sender, one thread for all peers.
class EchoServer {
public:
    explicit EchoServer(const std::string& path) : m_path(path) {
        ::unlink(path.c_str());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 512);
        ::pipe(m_wake);
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer() {
        m_stop = true;
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        for (int fd : m_peers) ::close(fd);
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        ::unlink(m_path.c_str());
    }

private:
    void run() {
        std::vector<char> buffer(64 * 1024);
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (int fd : m_peers) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
            if (fds[0].revents & POLLIN) m_peers.push_back(::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC));
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (n > 0) writeAll(fds[i].fd, std::string(buffer.data(), static_cast<size_t>(n)));
            }
        }
    }

    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_peers;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Figures {
    std::vector<double> microseconds;
    double percentile(double p) {
        std::sort(microseconds.begin(), microseconds.end());
        if (microseconds.empty()) return 0;
        const size_t at = std::min(microseconds.size() - 1, static_cast<size_t>(p * microseconds.size()));
        return microseconds[at];
    }
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One round: every client writes its request, then every answer is awaited.
// `ends` gives what ends each client's answer; false when one was lost.
bool round(std::vector<std::unique_ptr<Client>>& clients, const std::vector<std::string>& requests,
           const std::vector<std::string>& ends, Figures& figures) {
    const auto start = Clock::now();
    for (size_t i = 0; i < clients.size(); ++i)
        if (!writeAll(clients[i]->fd, requests[i])) return false;
    std::vector<pollfd> fds;
    for (auto& c : clients) fds.push_back({c->fd, POLLIN, 0});
    size_t open = clients.size();
    std::vector<bool> done(clients.size(), false);
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), 10000) <= 0) return false;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (done[i] || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            if (!clients[i]->readSome()) return false;
            if (clients[i]->received.find(ends[i]) != std::string::npos) {
                figures.microseconds.push_back(since(start));
                clients[i]->received.clear();
                done[i] = true;
                fds[i].events = 0;
                --open;
            }
        }
    }
    return true;
}

constexpr int kRounds1 = 2000;
constexpr int kRounds200 = 100;

// The message server and the echo, each with `count` connected clients,
// served in alternating rounds so that both see the same load of the
// machine; the first round of each is a warm-up.
bool pairedFigures(int count, int rounds, Figures& server, Figures& echo) {
    QTemporaryDir dir;
    ServerThread messageServer(dir.filePath(QStringLiteral("bench.socket")));
    const std::string echoPath = dir.filePath(QStringLiteral("echo.socket")).toStdString();
    EchoServer echoServer(echoPath);
    std::vector<std::unique_ptr<Client>> serverClients;
    std::vector<std::unique_ptr<Client>> echoClients;
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<Client>();
        client->fd = connectTo(messageServer.path());
        if (client->fd < 0 || !client->readUntil("/>\n")) return false;
        ids.push_back(attributeOf(client->received, "plug-in-id"));
        client->received.clear();
        serverClients.push_back(std::move(client));
        auto echoClient = std::make_unique<Client>();
        echoClient->fd = connectTo(echoPath);
        if (echoClient->fd < 0) return false;
        echoClients.push_back(std::move(echoClient));
    }
    // A response is one empty-element document: it ends with "/>\n".
    const std::vector<std::string> ends(count, "/>\n");
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> requests;
        for (int i = 0; i < count; ++i)
            requests.push_back(request(ids[i], "r" + std::to_string(r) + "-" + std::to_string(i)));
        Figures serverRound;
        Figures echoRound;
        if (!round(serverClients, requests, ends, serverRound)) return false;
        if (!round(echoClients, requests, ends, echoRound)) return false;
        if (r == 0) continue;
        server.microseconds.insert(server.microseconds.end(), serverRound.microseconds.begin(),
                                   serverRound.microseconds.end());
        echo.microseconds.insert(echo.microseconds.end(), echoRound.microseconds.begin(), echoRound.microseconds.end());
    }
    return true;
}

void BM_RequestResponse(benchmark::State& state) {
    application();
    qInstallMessageHandler(quiet);
    const int count = static_cast<int>(state.range(0));
    const int rounds = count == 1 ? kRounds1 : kRounds200;
    Figures server;
    Figures echo;
    for (auto _ : state) {
        if (!pairedFigures(count, rounds, server, echo)) {
            state.SkipWithError("a client was not served");
            break;
        }
    }
    const double median = server.percentile(0.5);
    const double p99 = server.percentile(0.99);
    const double echoMedian = echo.percentile(0.5);
    const double echoP99 = echo.percentile(0.99);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["echo_median_us"] = echoMedian;
    state.counters["echo_p99_us"] = echoP99;
    state.counters["ratio_median"] = echoMedian > 0 ? median / echoMedian : 0;
    state.counters["ratio_p99"] = echoP99 > 0 ? p99 / echoP99 : 0;
    qInstallMessageHandler(nullptr);
}

// Writes `bytes` in pieces of `piece` bytes, each on its own, while taking
// in what comes back, until `done` says the answer is complete.
bool drip(Client& client, const std::string& bytes, size_t piece, const std::function<bool()>& done) {
    size_t at = 0;
    while (!done()) {
        pollfd fd{client.fd, static_cast<short>(POLLIN | (at < bytes.size() ? POLLOUT : 0)), 0};
        if (::poll(&fd, 1, 10000) <= 0) return false;
        if (fd.revents & POLLIN) {
            if (!client.readSome()) return false;
        }
        if ((fd.revents & POLLOUT) && at < bytes.size()) {
            const size_t n = std::min(piece, bytes.size() - at);
            if (!writeAll(client.fd, bytes.substr(at, n))) return false;
            at += n;
        }
    }
    return true;
}

// A long document arriving in 64-byte writes: the server scans only what
// arrived, so its cost stays linear in the document's size. The floor is the
// echo taking the same pieces and sending them back.
void BM_DrippedDocument(benchmark::State& state) {
    application();
    qInstallMessageHandler(quiet);
    const size_t size = static_cast<size_t>(state.range(0));
    double seconds = 0;
    double echoSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ServerThread server(dir.filePath(QStringLiteral("bench.socket")));
        Client client;
        client.fd = connectTo(server.path());
        if (client.fd < 0 || !client.readUntil("/>\n")) {
            state.SkipWithError("no hello");
            break;
        }
        const std::string id = attributeOf(client.received, "plug-in-id");
        client.received.clear();
        const std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK plug-in-id=\"" + id +
                                     "\" message-id=\"drip\" comment=\"" + std::string(size, 'a') + "\"/>\n";
        auto start = Clock::now();
        if (!drip(client, document, 64, [&] { return client.received.find("/>\n") != std::string::npos; })) {
            state.SkipWithError("no answer");
            break;
        }
        seconds += since(start) / 1e6;

        const std::string echoPath = dir.filePath(QStringLiteral("echo.socket")).toStdString();
        EchoServer echo(echoPath);
        Client echoClient;
        echoClient.fd = connectTo(echoPath);
        start = Clock::now();
        if (!drip(echoClient, document, 64, [&] { return echoClient.received.size() >= document.size(); })) {
            state.SkipWithError("the echo lost bytes");
            break;
        }
        echoSeconds += since(start) / 1e6;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["seconds"] = seconds / runs;
    state.counters["echo_seconds"] = echoSeconds / runs;
    state.counters["ratio"] = echoSeconds > 0 ? seconds / echoSeconds : 0;
    qInstallMessageHandler(nullptr);
}

BENCHMARK(BM_RequestResponse)->Arg(1)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrippedDocument)->Arg(256 * 1024)->Arg(1000 * 1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
