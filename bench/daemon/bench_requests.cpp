// 10 front ends add 10 000 tagged MP3 files with OVD_ADD_TRACK over the
// daemon's socket; each client reads every broadcast, and the run ends when
// every client has seen all 10 000 OVD_TRACK_ADDED. The floor is a plain
// AF_UNIX echo server (one thread per connection, like the daemon's
// connections) carrying the same request bytes from the same 10 clients.
#include "Shared/UserSockets.h"
#include "Shared/ovddatabase.h"
#include "daemon/AppController.h"
#include "daemon/RoleDelegates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClients = 10;
constexpr int kPerClient = 1000;
// 10 clients with 1000 files each make 10000 tracks. Every client waits for this total, not just
// for its own 1000.
constexpr int kTotal = kClients * kPerClient;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// An owned socket descriptor.
class Socket {
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The moved-from socket is left with -1, so exactly one object closes the descriptor.
    // std::vector needs this move when it grows.
    Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket& operator=(Socket&&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_un addressOf(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied into the zeroed address, so the path stays
    // null-terminated.
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    return address;
}

Socket connectTo(const QByteArray& path) {
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    // On failure the local socket closes itself and the caller gets one holding -1. poll ignores
    // negative descriptors, so a pump that still has something to wait for times out on it and
    // returns false.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Socket();
    return socket;
}

// Writes `out` while reading; `done(received)` says when to stop. False on a socket error.
template <typename Done>
bool pump(int fd, const QByteArray& out, Done done) {
    qsizetype sent = 0;
    QByteArray received;
    char buffer[65536];
    while (!done(received)) {
        // POLLOUT is asked for only while bytes remain to be sent. Otherwise a writable socket
        // would wake poll at once each time and the loop would spin.
        pollfd p{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        // The 30 seconds limit each wait, not the whole exchange: any event on the socket starts
        // the time afresh.
        if (::poll(&p, 1, 30000) <= 0) return false;
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // End of file is a failure too, since done() had not yet been satisfied when this
            // round began.
            if (n <= 0) return false;
            received.append(buffer, n);
        }
        if ((p.revents & POLLOUT) && sent < out.size()) {
            const ssize_t n = ::write(fd, out.constData() + sent, static_cast<size_t>(out.size() - sent));
            if (n < 0 && errno != EAGAIN) return false;
            if (n > 0) sent += n;
        }
        if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

// Builds one text holding a complete XML document per path. Message ids restart at m0 in each
// call, so they are unique within a client but not across clients.
QByteArray requests(const QString& pluginId, const QStringList& paths) {
    QByteArray out;
    int i = 0;
    for (const QString& path : paths) {
        out += QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK plug-in-id=\"%1\" "
                   "message-id=\"m%2\" path=\"%3\" playCount=\"1\"/>\n")
                   .arg(pluginId)
                   .arg(i++)
                   .arg(path)
                   .toUtf8();
    }
    return out;
}

// Counts a marker in a growing buffer without scanning it again from the start.
struct Counter {
    QByteArray marker;
    int count = 0;
    qsizetype from = 0;
    int update(const QByteArray& data) {
        for (qsizetype at; (at = data.indexOf(marker, from)) >= 0; from = at + marker.size()) ++count;
        // Keeps back one marker's length, so a marker split between two reads is still found. With
        // a 17-byte marker and 100 bytes, the next search starts at 83. The max keeps the start
        // from moving back over a counted marker, or below zero while the buffer is short.
        from = std::max(from, data.size() - marker.size());
        return count;
    }
};

// Encodes one MP3 per client, with its own artist and album, and copies it 1000 times, so 10
// encodings make 10000 files. On failure perClient may hold only some of the clients.
bool makeLibrary(const QString& folder, std::vector<QStringList>* perClient) {
    QDir().mkpath(folder);
    const QString wav = folder + "/tone.wav";
    if (QProcess::execute("sox", {"-n", "-r", "22050", "-c", "1", wav, "synth", "0.05", "sine", "440"}) != 0)
        return false;
    for (int c = 0; c < kClients; ++c) {
        const QString source = folder + QStringLiteral("/source%1.mp3").arg(c);
        if (QProcess::execute(
                "lame", {"--quiet", "-b", "32", "--tt", "Song", "--ta", QStringLiteral("Artist %1").arg(c), "--tl",
                         QStringLiteral("Album %1").arg(c), "--add-id3v2", wav, source}) != 0)
            return false;
        QStringList paths;
        for (int i = 0; i < kPerClient; ++i) {
            const QString path = folder + QStringLiteral("/c%1/%2.mp3").arg(c).arg(i);
            QDir().mkpath(folder + QStringLiteral("/c%1").arg(c));
            if (!QFile::copy(source, path)) return false;
            paths << path;
        }
        perClient->push_back(paths);
    }
    return true;
}

// Seconds for the 10 clients to carry their requests through an echo server.
double echoSeconds(const QString& folder, const std::vector<QStringList>& perClient) {
    const QByteArray path = QFile::encodeName(folder + "/echo.sock");
    Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    // bind creates the socket file and fails if it is already there, so a folder serves for one
    // call only.
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), kClients) != 0)
        return -1;
    std::vector<std::thread> servers;
    // Only this thread adds to servers, and the main thread touches the list after joining it, so
    // no lock is needed.
    std::thread acceptor([&] {
        for (int i = 0; i < kClients; ++i) {
            const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            servers.emplace_back([fd] {
                pthread_setname_np(pthread_self(), "echo server");
                Socket connection(fd);
                char buffer[65536];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                    // A write may take only part of the block, so it is repeated until everything
                    // read has gone back.
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
                        if (w <= 0) return;
                        done += w;
                    }
                }
            });
        }
    });
    std::vector<Socket> clients;
    for (int c = 0; c < kClients; ++c) clients.push_back(connectTo(path));
    // All connections are accepted before the clock starts, which leaves connecting out of the
    // floor.
    acceptor.join();
    std::atomic<bool> ok{true};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            pthread_setname_np(pthread_self(), "echo client");
            const QByteArray out = requests(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), perClient[c]);
            // Done once as many bytes have come back as were sent; their content is not compared.
            if (!pump(clients[c].get(), out, [&](const QByteArray& in) { return in.size() >= out.size(); })) ok = false;
        });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closing the clients gives each server thread an end of file, which ends its read loop.
    // Joining the servers first would wait forever.
    clients.clear();
    for (auto& t : servers) t.join();
    return ok ? seconds : -1;
}

// Seconds for the daemon to add every file and broadcast it to all 10 clients.
double daemonSeconds(const std::vector<QStringList>& perClient) {
    const QByteArray path = QFile::encodeName(UserSockets::socketPath(QStringLiteral("labelersocket")));
    std::vector<Socket> clients;
    std::vector<QString> ids;
    static const QRegularExpression idPattern(QStringLiteral("plug-in-id=\"([^\"]+)\""));
    // The clients connect and are greeted one after another, before the clock starts. With nothing
    // to send, pump only reads until the daemon has given this client its plug-in id.
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(connectTo(path));
        QString id;
        const bool greeted = pump(clients.back().get(), {}, [&](const QByteArray& in) {
            const QRegularExpressionMatch match = idPattern.match(QString::fromUtf8(in));
            // Waiting for "/>" as well means the id is taken only once a closed element has
            // arrived.
            if (match.hasMatch() && in.contains("/>")) id = match.captured(1);
            return !id.isEmpty();
        });
        if (!greeted) return -1;
        ids.push_back(id);
    }
    std::atomic<bool> ok{true};
    // Lets the main thread go on processing Qt events while the clients run, where joining them at
    // once would block its event loop.
    std::atomic<int> finished{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            pthread_setname_np(pthread_self(), "frontend");
            // Starts from zero on the new buffer of the next pump call, so only what is read after
            // the greeting is counted.
            Counter added{"<OVD_TRACK_ADDED "};
            const QByteArray out = requests(ids[c], perClient[c]);
            if (!pump(clients[c].get(), out, [&](const QByteArray& in) { return added.update(in) >= kTotal; }))
                ok = false;
            // Counted on failure too, or the event loop below would never end.
            ++finished;
        });
    }
    while (finished < kClients) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

void BM_AddTrackRequestsFromTenClients(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    // The environment must be set before the controller is made and before daemonSeconds asks for
    // the socket path, so that both work inside the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("run")));
    QDir().mkpath(dir.filePath("run"));
    // XDG runtime directories are meant to be open to their owner alone.
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<QStringList> perClient;
    if (!makeLibrary(dir.filePath("music"), &perClient)) {
        state.SkipWithError("sox and lame are needed to make the library");
        return;
    }
    for (auto _ : state) {
        // The floor is measured before the controller exists, so the daemon's threads do not
        // compete with the echo server.
        const double floor = echoSeconds(dir.path(), perClient);
        auto controller = std::make_unique<OVD::AppController>(new OVD::LabelerAppControllerDelegate);
        // The order matters: setup() runs only with a valid floor (-1 means failure), and the wait
        // for the server only after setup() succeeded.
        if (floor <= 0 || !controller->setup() || !controller->messagingThread().waitForServer()) {
            state.SkipWithError("set-up failed");
            return;
        }
        const double daemon = daemonSeconds(perClient);
        // The controller goes before the database instance, so it is no longer there when the
        // database is deleted. Both steps come before the check below, so a failed run is cleared
        // up too.
        controller.reset();
        OVD::Database::deleteInstance();
        if (daemon <= 0) {
            state.SkipWithError("the daemon did not answer every request");
            return;
        }
        // With UseManualTime the reported time is the daemon's alone, without the floor or the
        // set-up.
        state.SetIterationTime(daemon);
        state.counters["daemon_req_per_s"] = kTotal / daemon;
        state.counters["echo_req_per_s"] = kTotal / floor;
        // Seconds over seconds, so above 1 means slower than the echo: 5 s against 0.5 s gives 10.
        state.counters["ratio"] = daemon / floor;
        std::printf("add-track requests: daemon %.0f/s, plain socket echo %.0f/s, ratio %.1f\n", kTotal / daemon,
                    kTotal / floor, daemon / floor);
    }
}
BENCHMARK(BM_AddTrackRequestsFromTenClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before the benchmark runs, because daemonSeconds processes
    // its events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
