// The server within its means: accepting while the process is out of
// descriptors, more peers than it keeps at once, and the memory that waits
// for many peers that do not read.
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "daemon/Logger.h"
#include "foundation/UniqueFd.h"
#include "tests/Shared/LoggedServerTest.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/support/ChangedOpenFileLimit.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using msgtest::waitFor;

UniqueFd connectTo(const QString& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// What a peer got from the server: its hello, or the end of the connection
// without one.
enum class Greeting { Waiting, Hello, Closed };

Greeting poll(int fd, std::string& received) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) received.append(chunk, static_cast<size_t>(n));
    if (received.find("<hello") != std::string::npos) return Greeting::Hello;
    if (n == 0) return Greeting::Closed;
    return Greeting::Waiting;
}

// CPU time this process used, in milliseconds.
long cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// Handles events for `ms`, sleeping while there are none.
void runEventLoop(int ms) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // so the end is noticed
    wake.start(50);
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

using ServerLimits = msgtest::LoggedServerTest;

TEST_F(ServerLimits, AcceptWithoutDescriptorsPausesAndTakesTheWaitingPeerLater) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open descriptors and fail without one.
    GTEST_SKIP() << "cannot run out of descriptors under the sanitizers";
#endif
    startServer();
    UniqueFd peer = connectTo(server->socketPath());
    ASSERT_TRUE(peer);
    // Every descriptor the process may open is taken while the peer waits.
    std::vector<UniqueFd> taken;
    {
        testsupport::ChangedOpenFileLimit limit(static_cast<rlim_t>(msgtest::openFileCount() + 16));
        for (;;) {
            UniqueFd fd(::fcntl(0, F_DUPFD_CLOEXEC, 0));
            if (!fd) break;
            taken.push_back(std::move(fd));
        }
        ASSERT_EQ(errno, EMFILE);

        const long cpuBefore = cpuMs();
        runEventLoop(1500);
        const long cpu = cpuMs() - cpuBefore;
        EXPECT_TRUE(server->isListening()) << "the server gave up its socket";
        EXPECT_TRUE(server->connections().isEmpty());
        EXPECT_LT(cpu, 750) << "the server kept trying to accept without pause";
        taken.clear();
    }
    std::string received;
    EXPECT_TRUE(waitFor([&] { return poll(peer.get(), received) == Greeting::Hello; })) << received;
    EXPECT_EQ(server->connections().size(), 1);
    EXPECT_EQ(logText().count(QStringLiteral("Pausing new connections")), 1) << logText().toStdString();
}

TEST(ServerLimitsFormula, ConnectionsKeptForAnOpenFileLimit) {
    struct Case {
        quint64 openFileLimit;
        int connections;
        int perProcess;
    };
    const Case cases[] = {
        {0, 1, 1},
        {192, 16, 8},
        {256, 21, 11},
        {1024, 85, 43},
        {std::numeric_limits<quint64>::max(), OVDMessageServer::kMaxConnectionsEver,
         OVDMessageServer::kMaxConnectionsEver / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openFileLimit);
        const int connections = OVDMessageServer::maxConnectionsFor(c.openFileLimit);
        EXPECT_EQ(connections, c.connections);
        EXPECT_EQ(OVDMessageServer::maxConnectionsPerProcessFor(connections), c.perProcess);
    }
}

TEST_F(ServerLimits, PeersOverTheLimitOrTheirProcesssShareAreClosedAtOnceAndLoggedOnce) {
    // Made under a small limit: it keeps a few connections only.
    testsupport::ChangedOpenFileLimit limit(192);
    startServer();
    const int cap = server->maxConnections();
    const int share = server->maxConnectionsPerProcess();
    ASSERT_EQ(cap, OVDMessageServer::maxConnectionsFor(192));
    ASSERT_LT(share, cap);
    constexpr int kPeers = 60;
    std::vector<UniqueFd> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(connectTo(server->socketPath()));
        ASSERT_TRUE(peers.back()) << "peer " << i;
        // Lets the server take it, so the backlog never fills.
        QCoreApplication::processEvents();
    }
    std::vector<std::string> received(kPeers);
    std::vector<Greeting> greetings(kPeers, Greeting::Waiting);
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < kPeers; ++i)
            if (greetings[i] == Greeting::Waiting) greetings[i] = poll(peers[i].get(), received[i]);
        return std::count(greetings.begin(), greetings.end(), Greeting::Waiting) == 0;
    }));
    // One process gets its share and no more.
    const auto greeted = std::count(greetings.begin(), greetings.end(), Greeting::Hello);
    EXPECT_EQ(greeted, share);
    EXPECT_EQ(server->connections().size(), greeted);
    // The first ones came first.
    EXPECT_EQ(std::count(greetings.begin(), greetings.begin() + greeted, Greeting::Hello), greeted);

    // Other processes get the rest of the places, each at most its share.
    constexpr int kProcesses = 3;
    std::vector<std::unique_ptr<msgtest::PeerProcess>> others;
    for (int i = 0; i < kProcesses; ++i)
        others.push_back(std::make_unique<msgtest::PeerProcess>(server->socketPath().toLocal8Bit(), kPeers));
    int greetedElsewhere = 0;
    for (auto& other : others) {
        msgtest::PeerProcess::Report report;
        ASSERT_TRUE(other->waitForReport(&report));
        EXPECT_EQ(report.connected, kPeers);
        EXPECT_EQ(report.greeted + report.closed, kPeers);
        EXPECT_LE(report.greeted, share);
        greetedElsewhere += report.greeted;
    }
    EXPECT_EQ(greeted + greetedElsewhere, cap);
    EXPECT_EQ(server->connections().size(), cap);
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("refusing connections over the limit")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("refusing connections of process")), 1) << log.toStdString();
    // Each run is counted once it is over.
    EXPECT_TRUE(waitFor(
        [&] {
            const QString later = logText();
            return later.contains(QStringLiteral("connections over the limit of %1").arg(cap)) &&
                   later.contains(QStringLiteral("connections over a process's share of %1").arg(share));
        },
        15000))
        << logText().toStdString();
    others.clear();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == greeted; }));

    // A place that becomes free is taken by the next peer.
    peers.front().reset();
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == greeted - 1; }));
    UniqueFd late = connectTo(server->socketPath());
    std::string lateReceived;
    EXPECT_TRUE(waitFor([&] { return poll(late.get(), lateReceived) == Greeting::Hello; })) << lateReceived;
}

TEST_F(ServerLimits, WhatWaitsForPeersThatDoNotReadIsBoundedForAllTogether) {
    startServer();
    constexpr int kPeers = 40;
    std::vector<UniqueFd> peers;
    for (int i = 0; i < kPeers; ++i) peers.push_back(connectTo(server->socketPath()));
    ASSERT_TRUE(waitFor([&] { return server->connections().size() == kPeers; }));

    OVDMessage notification(QStringLiteral("OVD_TRACK_MODIFIED"));
    notification.setRootElementAttribute(QStringLiteral("comment"), QString(16 * 1024, QLatin1Char('n')));
    qint64 mostWaiting = 0;
    const bool allDropped = waitFor(
        [&] {
            for (int i = 0; i < 16; ++i) server->postMessage(notification);
            qint64 waiting = 0;
            for (OVDMessageClient* connection : server->connections()) waiting += connection->pendingOutgoingBytes();
            mostWaiting = std::max(mostWaiting, waiting);
            return server->connections().isEmpty();
        },
        30000);
    EXPECT_TRUE(allDropped) << server->connections().size() << " peers still connected";
    // None of them reads: the bound holds exactly.
    EXPECT_LE(mostWaiting, OVDMessageServer::kMaxOutgoingBytesForAll) << "bytes waiting for all peers together";
    EXPECT_EQ(logText().count(QStringLiteral("Disconnecting a peer that does not read")), kPeers);
}

// A front end that reads in steps of 64 kB with a pause of 100 ms after each,
// on a thread of its own; counts the notifications it got.
class SteppedReader {
public:
    // Once it has read `stallAfterBytes`, it stops reading for `stallMs`
    // once, as a front end kept off the processor on a busy machine does
    // (none for 0 ms).
    explicit SteppedReader(UniqueFd fd, size_t stallAfterBytes = 0, int stallMs = 0)
        : m_fd(std::move(fd)), m_stallAfterBytes(stallAfterBytes), m_stallMs(stallMs), m_thread([this] { run(); }) {}
    ~SteppedReader() {
        m_stop = true;
        m_thread.join();
    }
    long notifications() const { return m_notifications; }
    bool closed() const { return m_closed; }

private:
    void run() {
        std::string tail;
        size_t inStep = 0;
        size_t total = 0;
        bool stalled = m_stallMs <= 0;
        char chunk[16 * 1024];
        while (!m_stop && !m_closed) {
            pollfd fd{m_fd.get(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(m_fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) m_closed = true;
            if (n <= 0) continue;
            tail.append(chunk, static_cast<size_t>(n));
            for (size_t at = tail.find(kWord); at != std::string::npos; at = tail.find(kWord, at + 1))
                ++m_notifications;
            tail.erase(0, tail.size() > kWord.size() ? tail.size() - kWord.size() : 0);
            inStep += static_cast<size_t>(n);
            total += static_cast<size_t>(n);
            if (!stalled && total >= m_stallAfterBytes) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
            }
            if (inStep >= 64 * 1024) {
                inStep = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    inline static const std::string kWord = "<OVD_TRACK_MODIFIED";
    UniqueFd m_fd;
    const size_t m_stallAfterBytes;
    const int m_stallMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<long> m_notifications{0};
    std::thread m_thread;
};

struct ReaderCase {
    const char* name;
    int perBurst;  // notifications of 16 kB in one burst
    size_t stallAfterBytes;
    int stallMs;
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class ReaderBesideSilentPeers : public ServerLimits, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderBesideSilentPeers, PeerThatReadsIsNotDisconnectedForWhatPeersThatDoNotReadHold) {
    const ReaderCase& c = GetParam();
    constexpr int kProcesses = 2;
    constexpr int kSilentEach = 100;
    rlimit hard{};
    ::getrlimit(RLIMIT_NOFILE, &hard);
    if (hard.rlim_max != RLIM_INFINITY && hard.rlim_max < 4096) GTEST_SKIP() << "needs 4096 open files";
    // Room for the peers of all processes.
    testsupport::ChangedOpenFileLimit limit(4096);
    startServer();
    ASSERT_GE(server->maxConnectionsPerProcess(), kSilentEach);
    UniqueFd readerFd = connectTo(server->socketPath());
    ASSERT_TRUE(readerFd);
    std::string hello;
    ASSERT_TRUE(waitFor([&] {
        poll(readerFd.get(), hello);
        return hello.find("/>\n") != std::string::npos;
    }));
    ASSERT_EQ(server->connections().size(), 1);
    OVDMessageClient* reader = server->connections().front();
    std::vector<std::unique_ptr<msgtest::PeerProcess>> silent;
    for (int i = 0; i < kProcesses; ++i)
        silent.push_back(std::make_unique<msgtest::PeerProcess>(server->socketPath().toLocal8Bit(), kSilentEach));
    for (auto& peers : silent) {
        msgtest::PeerProcess::Report report;
        ASSERT_TRUE(peers->waitForReport(&report));
        ASSERT_EQ(report.greeted, kSilentEach);
    }
    SteppedReader stepped(std::move(readerFd), c.stallAfterBytes, c.stallMs);

    // Bursts of notifications, each more than the front end takes in one
    // step, with time to catch up between them.
    OVDMessage notification(QStringLiteral("OVD_TRACK_MODIFIED"));
    notification.setRootElementAttribute(QStringLiteral("comment"), QString(16 * 1024, QLatin1Char('n')));
    constexpr int kBursts = 6;
    const int kPerBurst = c.perBurst;
    qint64 mostWaiting = 0;
    bool overForOthers = false;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kPerBurst; ++i) {
            server->postMessage(notification);
            qint64 waiting = 0;
            for (OVDMessageClient* connection : server->connections())
                if (connection != reader) waiting += connection->pendingOutgoingBytes();
            mostWaiting = std::max(mostWaiting, waiting);
            // Over the bound only with what waits for the peer that reads.
            if (waiting > 0 && waiting + reader->pendingOutgoingBytes() > OVDMessageServer::kMaxOutgoingBytesForAll)
                overForOthers = true;
            QCoreApplication::processEvents();
        }
        const long expected = static_cast<long>(burst + 1) * kPerBurst;
        ASSERT_TRUE(waitFor([&] { return stepped.closed() || stepped.notifications() >= expected; }, 20000))
            << stepped.notifications() << " of " << expected;
        ASSERT_FALSE(stepped.closed()) << "the front end that reads was disconnected in burst " << burst;
    }
    EXPECT_EQ(stepped.notifications(), kBursts * kPerBurst);
    EXPECT_TRUE(server->connections().contains(reader));
    EXPECT_FALSE(overForOthers) << "peers that do not read held " << mostWaiting << " bytes";
    EXPECT_LE(mostWaiting, OVDMessageServer::kMaxOutgoingBytesForAll);
}

// The stall is longer than twice the slow-peer grace, in a burst that leaves
// more than the slow mark waiting for the front end.
INSTANTIATE_TEST_SUITE_P(ServerLimits, ReaderBesideSilentPeers,
                         ::testing::Values(ReaderCase{"ReadsInSteps", 32, 0, 0},
                                           ReaderCase{"StallsOnce", 48, 128 * 1024,
                                                      2 * OVDMessageClient::kSlowPeerGraceMs + 1000}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace
