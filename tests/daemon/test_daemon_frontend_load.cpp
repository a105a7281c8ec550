// The Tagwright program under load from its own user's processes: a flood of
// idle connections under a small open-file limit, and hundreds of peers that
// never read beside a front end that asks for the status again and again.
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "foundation/UniqueFd.h"
#include "tests/daemon/labeler_run_support.h"
#include "tests/support/ChangedOpenFileLimit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using labelertest::binary;
using labelertest::FrontEndProgram;

std::string text(const QString& value) { return value.toStdString(); }

// A blocking connection to a local socket; invalid when it failed.
UniqueFd connectTo(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// A line "Name:   value kB" of /proc/<pid>/status, in kB; -1 when missing.
long statusKb(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    }
    return -1;
}

// Running, not ended (nor ended and not yet reaped: the fixture reaps it).
bool alive(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (pid <= 0 || !std::getline(file, stat)) return false;
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Raises this process's own soft limit so it can hold `count` more
// connections; false when its hard limit does not allow it.
bool roomForConnections(rlim_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t wanted = count + 256;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Counts a word in a byte stream that arrives in pieces.
class WordCounter {
public:
    explicit WordCounter(std::string word) : m_word(std::move(word)) {}
    void feed(const char* bytes, size_t size) {
        m_tail.append(bytes, size);
        for (size_t at = m_tail.find(m_word); at != std::string::npos; at = m_tail.find(m_word, at + 1)) ++m_count;
        // Keep only what could start a word that is cut in two.
        if (m_tail.size() >= m_word.size()) m_tail.erase(0, m_tail.size() - (m_word.size() - 1));
    }
    long count() const { return m_count; }

private:
    std::string m_word;
    std::string m_tail;
    long m_count = 0;
};

class FrontEndLoad : public labelertest::LabelerRun {
protected:
    // Starts the program under these `ulimit` words and waits until it listens.
    void startDaemonLimited(const std::string& ulimitWords) {
        daemon = std::make_unique<testsupport::ChildProgram>(std::vector<std::string>{
            "/bin/sh", "-c", "ulimit " + ulimitWords + " && exec \"$0\" >/dev/null 2>&1", binary("Tagwright")});
        ASSERT_TRUE(logHas("listening for incomming connections")) << text(log());
    }

    std::string socketPath() const { return runtime.dir.file("labelersocket"); }
    pid_t daemonPid() const { return daemon ? daemon->pid : -1; }
};

struct LimitCase {
    const char* name;
    const char* ulimit;     // what the daemon is started under
    bool refusalsExpected;  // the cap lies below the flood
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class FrontEndFlood : public FrontEndLoad, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FrontEndFlood, LeavesTheDaemonServing) {
    const LimitCase& c = GetParam();
    constexpr int kIdle = 1000;
    if (!storetest::AudioFixtures::available()) GTEST_SKIP() << "sox and lame are needed";
    if (!roomForConnections(kIdle)) GTEST_SKIP() << "this process may not hold " << kIdle << " connections";
    startServices("* 200 " + labelertest::answerXml("Title", "Artist", "Album", "Genre", "2001"));
    startDaemonLimited(c.ulimit);
    const pid_t pid = daemonPid();
    // The daemon works with all it may open, whatever soft limit it was given.
    const auto [soft, hard] = testsupport::openFileLimits(pid);
    EXPECT_EQ(soft, hard);

    // A front end that was there before the flood.
    msgtest::RawPeer early(QString::fromStdString(socketPath()));
    const QString earlyId = early.waitForHello();
    ASSERT_FALSE(earlyId.isEmpty());

    std::vector<UniqueFd> idle;
    int failed = 0;
    for (int i = 0; i < kIdle; ++i) {
        UniqueFd fd = connectTo(socketPath());
        if (fd)
            idle.push_back(std::move(fd));
        else
            ++failed;
    }
    msgtest::spin(3000);
    ASSERT_TRUE(alive(pid)) << "the daemon ended after the flood; " << failed << " connections failed\n" << text(log());
    EXPECT_EQ(failed, 0);
    // The front end is answered while the idle connections are still open.
    const QByteArray status =
        msgtest::document(QStringLiteral("OVD_GET_STATUS"), {{"plug-in-id", earlyId}, {"message-id", "early"}});
    EXPECT_EQ(early.exchange(status, QStringLiteral("early")), QStringLiteral("200"));
    ASSERT_TRUE(msgtest::waitFor([&] {
        for (int i = 0; i < early.documentCount(); ++i)
            if (early.name(i) == QLatin1String("OVD_STATUS_CHANGED")) return true;
        return false;
    }));
    msgtest::spin(1000);
    ASSERT_TRUE(alive(pid)) << text(log());
    idle.clear();

    // A track added afterwards, by a front end that connects now, is identified.
    const QString path =
        makeMp3(QStringLiteral("after.mp3"),
                {QStringLiteral("After"), QStringLiteral("Band"), QStringLiteral("Album"), {}, {}, 1, 2001});
    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path)}, 20000);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
    EXPECT_EQ(client.events()[client.indexesOf("OVD_TRACK_IDENTIFIED")[0]].attribute("Track_Title"), "Title");

    const QString logged = log();
    const qsizetype refusals =
        logged.count(QRegularExpression(QStringLiteral("^.*refus.*$"), QRegularExpression::MultilineOption));
    if (c.refusalsExpected) {
        EXPECT_GE(refusals, 1) << text(logged);
    }
    EXPECT_LE(refusals, 6) << text(logged);
    EXPECT_EQ(stopDaemon(), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenFileLimit, FrontEndFlood,
                         ::testing::Values(LimitCase{"SoftLimitOnly", "-Sn 256", false},
                                           LimitCase{"HardLimitToo", "-n 256", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndLoad, FrontEndOfAnotherProcessIsServedWhileOneProcessHoldsAThousandConnections) {
    constexpr int kFlood = 1000;
    constexpr quint64 kLimit = 256;
    if (!roomForConnections(kFlood)) GTEST_SKIP() << "this process may not hold " << kFlood << " connections";
    startDaemonLimited("-n " + std::to_string(kLimit));
    const pid_t pid = daemonPid();
    // Soft and hard: the daemon cannot raise it.
    EXPECT_EQ(testsupport::openFileLimits(pid), std::make_pair(std::to_string(kLimit), std::to_string(kLimit)));

    msgtest::PeerProcess flood(QFile::encodeName(QString::fromStdString(socketPath())), kFlood);
    msgtest::PeerProcess::Report report;
    ASSERT_TRUE(flood.waitForReport(&report, 60000));
    EXPECT_EQ(report.connected, kFlood);
    EXPECT_EQ(report.greeted,
              OVDMessageServer::maxConnectionsPerProcessFor(OVDMessageServer::maxConnectionsFor(kLimit)));
    ASSERT_TRUE(alive(pid)) << text(log());

    // While the flood's connections stay open.
    msgtest::RawPeer frontEnd(QString::fromStdString(socketPath()));
    const QString id = frontEnd.waitForHello();
    ASSERT_FALSE(id.isEmpty()) << "the front end was not greeted\n" << text(log());
    for (int i = 0; i < 5; ++i) {
        const QString messageId = QStringLiteral("s%1").arg(i);
        EXPECT_EQ(frontEnd.exchange(msgtest::document(QStringLiteral("OVD_GET_STATUS"),
                                                      {{"plug-in-id", id}, {"message-id", messageId}}),
                                    messageId),
                  QStringLiteral("200"));
    }
    EXPECT_TRUE(msgtest::waitFor([&] {
        int statuses = 0;
        for (int i = 0; i < frontEnd.documentCount(); ++i)
            if (frontEnd.name(i) == QLatin1String("OVD_STATUS_CHANGED")) ++statuses;
        return statuses >= 5;
    }));
    msgtest::spin(500);
    ASSERT_TRUE(alive(pid)) << text(log());
    const QString logged = log();
    const qsizetype refusals =
        logged.count(QRegularExpression(QStringLiteral("^.*refus.*$"), QRegularExpression::MultilineOption));
    EXPECT_GE(refusals, 1) << text(logged);
    EXPECT_LE(refusals, 4) << text(logged);
    EXPECT_EQ(stopDaemon(), 0);
}

struct ReaderCase {
    const char* name;
    size_t stepBytes;  // read before each pause; 0: reads whatever comes, at once
    int pauseMs;
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class SilentPeers : public FrontEndLoad, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(SilentPeers, HoldBoundedMemoryAndGiveItBackWhileAFrontEndThatReadsIsServed) {
#if defined(__SANITIZE_ADDRESS__)
    // Its allocator keeps freed memory aside and sizes everything differently.
    GTEST_SKIP() << "memory bounds do not hold under the address sanitizer";
#endif
    const ReaderCase& c = GetParam();
    constexpr int kProcesses = 4;
    constexpr int kSilentEach = 100;
    constexpr int kRequests = 6000;
    // What a connection costs beside the bytes waiting for it: its thread and
    // its socket, about 54 kB measured; the rest is room for other machines.
    constexpr long kPerConnectionKb = 80;
    // The bound on the daemon's peak resident size while the peers are there.
    constexpr long kPeakBoundKb = 120 * 1024;
    constexpr long kReturnSlackKb = 10 * 1024;
    if (!roomForConnections(kProcesses * kSilentEach)) GTEST_SKIP() << "this process may not hold the connections";
    startServices("* 200 " + labelertest::answerXml("Title", "Artist", "Album", "Genre", "2001"));
    startDaemon();
    const pid_t pid = daemonPid();

    // The asking front end: a plain socket.
    UniqueFd asker = connectTo(socketPath());
    ASSERT_TRUE(asker);
    std::string hello;
    ASSERT_TRUE(msgtest::waitFor([&] {
        char chunk[4096];
        const ssize_t n = ::recv(asker.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) hello.append(chunk, static_cast<size_t>(n));
        return hello.find("/>") != std::string::npos;
    }));
    const QString id =
        QRegularExpression(QStringLiteral("plug-in-id=\"([^\"]*)\"")).match(QString::fromStdString(hello)).captured(1);
    ASSERT_FALSE(id.isEmpty());
    // The asking front end's requests, each answered with a status broadcast
    // to every connection; true once all answers and notifications came.
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += msgtest::document(QStringLiteral("OVD_GET_STATUS"),
                                      {{"plug-in-id", id}, {"message-id", QStringLiteral("s%1").arg(i)}})
                        .toStdString();
    const auto ask = [&] {
        WordCounter statuses("<OVD_STATUS_CHANGED");
        WordCounter responses("<response");
        size_t sent = 0;
        size_t sinceStep = 0;
        bool closed = false;
        const bool answered = msgtest::waitFor(
            [&] {
                const short events = sent < requests.size() ? POLLIN | POLLOUT : POLLIN;
                pollfd fd{asker.get(), events, 0};
                if (::poll(&fd, 1, 20) <= 0) return false;
                if (fd.revents & POLLIN) {
                    char chunk[64 * 1024];
                    const size_t want =
                        c.stepBytes > 0 ? std::min(sizeof chunk, c.stepBytes - sinceStep) : sizeof chunk;
                    const ssize_t n = ::recv(asker.get(), chunk, want, MSG_DONTWAIT);
                    if (n == 0) closed = true;
                    if (n > 0) {
                        statuses.feed(chunk, static_cast<size_t>(n));
                        responses.feed(chunk, static_cast<size_t>(n));
                        sinceStep += static_cast<size_t>(n);
                    }
                }
                if ((fd.revents & POLLOUT) && sent < requests.size()) {
                    const ssize_t n =
                        ::send(asker.get(), requests.data() + sent, std::min<size_t>(requests.size() - sent, 16384),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0) sent += static_cast<size_t>(n);
                }
                if (c.stepBytes > 0 && sinceStep >= c.stepBytes) {
                    ::usleep(static_cast<useconds_t>(c.pauseMs) * 1000);
                    sinceStep = 0;
                }
                return closed || (statuses.count() >= kRequests && responses.count() >= kRequests);
            },
            90000);
        EXPECT_FALSE(closed) << "the front end was disconnected";
        EXPECT_TRUE(answered) << statuses.count() << " status notifications and " << responses.count()
                              << " responses of " << kRequests << " came";
        return answered && !closed;
    };
    // The size before the peers is that of a daemon that has served the same
    // requests to its one front end, so what is compared is what the peers
    // added and what of it came back.
    ASSERT_TRUE(ask());
    msgtest::spin(2000);
    const long before = statusKb(pid, "VmRSS");
    ASSERT_GT(before, 0);

    // Peers that never read, from several processes (each may hold only a
    // part of the connections).
    std::vector<std::unique_ptr<msgtest::PeerProcess>> silent;
    for (int i = 0; i < kProcesses; ++i)
        silent.push_back(std::make_unique<msgtest::PeerProcess>(QFile::encodeName(QString::fromStdString(socketPath())),
                                                                kSilentEach));
    for (auto& peers : silent) {
        msgtest::PeerProcess::Report report;
        ASSERT_TRUE(peers->waitForReport(&report));
        ASSERT_EQ(report.greeted, kSilentEach) << "silent peers served";
    }
    const bool answered = ask();
    ASSERT_TRUE(alive(pid)) << text(log());
    EXPECT_TRUE(answered);
    for (const QString& line : log().split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("Disconnecting")) && line.contains(id)) << text(line);

    const long peak = statusKb(pid, "VmHWM");
    silent.clear();
    long after = 0;
    msgtest::waitFor(
        [&] {
            after = statusKb(pid, "VmRSS");
            return after <= before + kReturnSlackKb;
        },
        10000);
    RecordProperty("RssBeforeKb", static_cast<int>(before));
    RecordProperty("PeakKb", static_cast<int>(peak));
    RecordProperty("RssAfterKb", static_cast<int>(after));
    std::printf("resident before %ld kB, peak %ld kB, after %ld kB\n", before, peak, after);
    // What waits for the peers that do not read, and for the one that reads,
    // on top of what the connections cost.
    const long statedKb =
        (OVDMessageServer::kMaxOutgoingBytesForAll + OVDMessageClient::kMaxPendingOutgoingBytes) / 1024;
    EXPECT_LT(peak - before, statedKb + kProcesses * kSilentEach * kPerConnectionKb)
        << "peak resident size with " << kProcesses * kSilentEach << " peers that never read";
    EXPECT_LT(peak, kPeakBoundKb);
    EXPECT_LE(after, before + kReturnSlackKb) << "resident size before the peers " << before << " kB";
    EXPECT_EQ(stopDaemon(), 0);
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, SilentPeers,
                         ::testing::Values(ReaderCase{"ReadsAtOnce", 0, 0}, ReaderCase{"ReadsInSteps", 64 * 1024, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
