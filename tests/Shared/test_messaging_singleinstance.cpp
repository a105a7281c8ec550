/*
 * Drives the single-instance guard and the choice of its runtime folder through real processes,
 * lock files and Unix sockets instead of mocks. One group of tests starts a probe program as
 * primary or sender and reads its output lines and exit codes. A second group hosts the guard in
 * the test process and feeds it hand-made bytes, to check its time-out, its connection cap and its
 * recovery from a flood. The last group varies the environment and the folder permissions and
 * checks which folder is chosen or refused. Where the guard lives in the test process, it makes
 * progress only while a wait or spin processes events.
 */
#include "Shared/SingleInstance.h"
#include "Shared/UserSockets.h"
#include "daemon/Logger.h"
#include "foundation/UniqueFd.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/support/ChangedOpenFileLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using msgtest::waitFor;

// Runs the probe as separate processes that share one runtime folder with this process, so a guard
// made here meets the lock and socket of a probe started by start().
class MessagingInstance : public ::testing::Test {
protected:
    void SetUp() override { msgtest::app(); }
    void TearDown() override {
        // A failed ASSERT leaves a test early with probes still running, some of them perhaps
        // stopped by SIGSTOP. They are ended here, while the runtime folder still exists, with up
        // to five seconds for each.
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString probe() const { return QCoreApplication::applicationDirPath() + "/messaging_instance_probe"; }

    // The returned pointer is owned by `processes` and stays valid until the fixture goes: when
    // the vector grows it moves the unique_ptrs, not the QProcess objects they point to.
    QProcess* start(const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.dir.path()));
        process->setProcessEnvironment(env);
        process->start(probe(), args);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one. A probe that did not start is still handed back, in the state
        // NotRunning.
        EXPECT_TRUE(process->waitForStarted(5000)) << probe().toStdString();
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    // Starts a primary and waits for its first line.
    QProcess* startPrimary(const QString& id, QString* firstLine) {
        QProcess* p = start({"primary", id});
        // Also stops when the process ends, so a probe that exits without printing gives an empty
        // line at once instead of using up the whole wait.
        waitFor([&] { return p->canReadLine() || p->state() == QProcess::NotRunning; });
        *firstLine = QString::fromUtf8(p->readLine()).trimmed();
        return p;
    }
    // Returns the exit code of a sender process, or -1 if it crashed. The tests rely on 0 for a
    // delivered message, 2 for an instance that did not answer in time and 4 when no running
    // instance was found. The 30 seconds limit the wait for the process and are separate from
    // `timeoutMs`, which the sender itself applies.
    int send(const QString& id, const QString& text, int timeoutMs) {
        QProcess* p = start({"send", id, text, QString::number(timeoutMs)});
        EXPECT_TRUE(waitFor([&] { return p->state() == QProcess::NotRunning; }, 30000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    static QString nextLine(QProcess* p) {
        waitFor([&] { return p->canReadLine(); });
        // Removes just the line feed. Trimming would also take the trailing blank of a message
        // such as "stop ", which must arrive unchanged.
        return QString::fromUtf8(p->readLine()).chopped(1);
    }

    // Declared before `processes` and therefore destroyed after it, so the folder outlasts the
    // process objects.
    msgtest::RuntimeFolder runtime;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(MessagingInstance, SecondProcessFindsTheFirstAndDeliversItsMessage) {
    QString line;
    QProcess* first = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));

    // The first process still holds the identifier, so a second start as primary must report
    // "running" instead of taking over.
    QString again;
    startPrimary("Tagwright", &again);
    EXPECT_EQ(again, QStringLiteral("running"));

    // The first text ends in a blank and the second holds a two-byte UTF-8 character, so trimming
    // or a length counted in characters instead of bytes would show up in the echoed line.
    const QString texts[] = {QStringLiteral("stop "), QString::fromUtf8("pipe=/tmp/h\xc3\xb6st pipe")};
    for (const QString& text : texts) {
        EXPECT_EQ(send("Tagwright", text, 5000), 0);
        EXPECT_EQ(nextLine(first), QStringLiteral("got:") + text);
    }
    // Another identifier is not affected.
    EXPECT_EQ(send("lanePilot", "stop", 1000), 4);

    // The guard in this process sees the running one, too.
    SingleInstance here("Tagwright");
    EXPECT_TRUE(here.isRunning());
    EXPECT_TRUE(here.sendMessage("quit", 5000));
    // The probe takes "quit" as a request to end, so the message is proven by a normal exit with
    // code 0 and not by an output line.
    ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning; }));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(MessagingInstance, ALaterProcessKnowsWhoRunsAndCanWaitForItToEnd) {
    QString line;
    QProcess* first = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));
    SingleInstance here("Tagwright");
    ASSERT_TRUE(here.isRunning());
    EXPECT_EQ(here.runningProgram(), QStringLiteral("messaging_instance_probe"));
    EXPECT_EQ(here.runningProcessId(), first->processId());

    // Still running: the wait gives up after its time.
    EXPECT_FALSE(here.waitUntilRunningHasEnded(300));
    EXPECT_EQ(first->state(), QProcess::Running);

    // Asked to end, it has ended once the wait returns.
    ASSERT_TRUE(here.sendMessage("quit", 5000));
    EXPECT_TRUE(here.waitUntilRunningHasEnded(10000));
    // An orderly end removes the lock file, unlike the SIGKILL below, which gives the process no
    // chance to clean up.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(runtime.dir.file("Tagwright.lock"))));
    EXPECT_TRUE(first->waitForFinished(5000));
    EXPECT_EQ(first->exitCode(), 0);

    // A process that dies without letting go counts as ended as well.
    QProcess* second = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));
    SingleInstance later("Tagwright");
    ASSERT_TRUE(later.isRunning());
    ::kill(static_cast<pid_t>(second->processId()), SIGKILL);
    // Also reaps the child. Until then a killed process remains as a zombie and its process id
    // still exists, which could make it look alive.
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_TRUE(later.waitUntilRunningHasEnded(5000));

    // The running process itself has nobody to wait for.
    SingleInstance only("lanePilot");
    ASSERT_FALSE(only.isRunning());
    // With nobody to wait for, the answer is false, the same as for a wait that ran out. A caller
    // has to ask isRunning() first to tell the two apart.
    EXPECT_FALSE(only.waitUntilRunningHasEnded(0));
    EXPECT_TRUE(only.runningProgram().isEmpty());
}

TEST_F(MessagingInstance, StaleLockOfAKilledProcessDoesNotBlockANewStart) {
    QString line;
    QProcess* first = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning; }));
    // Makes sure that the kill really left both files behind. Without them the rest would only
    // repeat an ordinary first start.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(runtime.dir.file("Tagwright.lock"))));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(runtime.dir.file("Tagwright.instance"))));

    EXPECT_EQ(send("Tagwright", "anyone?", 500), 4) << "the dead process still counts as running";
    // The new primary has to get past the old lock and also listen at a path where a socket file
    // already lies. The delivery below proves the second part.
    QProcess* second = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));
    EXPECT_EQ(send("Tagwright", "hello again", 5000), 0);
    EXPECT_EQ(nextLine(second), QStringLiteral("got:hello again"));
}

// A stopped process keeps its lock and its listening socket, and the kernel can still complete a
// connection to it. Only the answer is missing, so the sender must give up by its own time limit
// with code 2, not report 4 as if nobody were running.
TEST_F(MessagingInstance, UnresponsiveInstanceFailsWithinTheTimeOut) {
    QString line;
    QProcess* first = startPrimary("Tagwright", &line);
    ASSERT_EQ(line, QStringLiteral("primary"));
    ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);
    EXPECT_EQ(send("Tagwright", "wake up", 300), 2);
    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
    EXPECT_EQ(send("Tagwright", "quit", 5000), 0);
    ASSERT_TRUE(waitFor([&] { return first->state() == QProcess::NotRunning; }));
}

TEST_F(MessagingInstance, SenderWithoutTimeLimitWaitsForTheInstanceToListen) {
    // The instance holds its lock but does not listen yet, as while it starts.
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(runtime.dir.file("Tagwright.lock")));
    // Taking the lock by hand gives the state between locking and listening, which a real start
    // passes through too quickly to test.
    ASSERT_TRUE(lock->tryLock(0));
    QProcess* sender = start({"send", "Tagwright", "late", "-1"});
    msgtest::spin(300);
    ASSERT_EQ(sender->state(), QProcess::Running) << "the sender did not find the instance running";

    // The lock must be released before the guard is made, or the guard would find the identifier
    // taken and not become the running instance.
    lock.reset();
    SingleInstance instance("Tagwright");
    ASSERT_FALSE(instance.isRunning());
    QStringList got;
    QObject::connect(&instance, &SingleInstance::messageReceived, [&](const QString& m) { got << m; });
    // This wait also serves the instance, which lives in this process: the sender can finish only
    // after events processed here have accepted its connection and answered it.
    EXPECT_TRUE(waitFor([&] { return sender->state() == QProcess::NotRunning; }, 10000))
        << "a sender without a time limit stopped trying to connect";
    EXPECT_EQ(sender->exitCode(), 0);
    EXPECT_EQ(got, QStringList({"late"}));
}

TEST_F(MessagingInstance, OnlyInstanceSendsNothingAndKeepsItsFilesPrivate) {
    SingleInstance only("lanePilot");
    EXPECT_FALSE(only.isRunning());
    EXPECT_FALSE(only.sendMessage("Wake Up!", 100));
    struct stat st {};
    ASSERT_EQ(::stat(runtime.dir.file("lanePilot.instance").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No permission bit for group or others may be set: 0600 & 077 is 0, while 0755 & 077 would
    // leave 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // An identifier cannot lead out of the runtime folder.
    SingleInstance odd("../escape/x");
    EXPECT_FALSE(odd.isRunning());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(runtime.dir.file(".._escape_x.lock"))));
}

TEST_F(MessagingInstance, MessagesOfOtherUsersAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    SingleInstance only("Tagwright");
    ASSERT_FALSE(only.isRunning());
    QStringList got;
    QObject::connect(&only, &SingleInstance::messageReceived, [&](const QString& m) { got << m; });
    // Open the folder and the socket to everyone so only the peer check stands.
    const std::string socket = runtime.dir.file("Tagwright.instance");
    ASSERT_EQ(::chmod(runtime.dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
    // The callback's result becomes the status checked below. Both a failed write and a connection
    // closed without an answer give 0, since the refusal may come before or after the bytes are
    // sent; only an acknowledgement byte gives 12.
    const int status = msgtest::connectAsOtherUser(QByteArray::fromStdString(socket), [](int fd) {
        const char frame[] = {0, 0, 0, 4, 'q', 'u', 'i', 't'};
        if (::write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return 0;  // already refused
        char ack = 0;
        return ::read(fd, &ack, 1) == 1 ? 12 : 0;  // closed or reset: refused
    });
    EXPECT_EQ(status, 0) << "10/11: could not act as the other user, 12: it was acknowledged";
    // Gives a message that was wrongly accepted the time to reach `got` before the list is
    // checked.
    msgtest::spin(50);
    EXPECT_TRUE(got.isEmpty());
}

// A connection to the running instance as a sender would make it, with the
// bytes of its choice.
class RawSender {
public:
    explicit RawSender(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most size - 1 bytes are copied, so the path always ends
        // in a zero byte.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed connect drops the descriptor, which makes connected() answer for the connection
        // and not just for the socket.
        if (m_fd && ::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) m_fd.reset();
    }
    bool connected() const { return m_fd.valid(); }
    bool send(const QByteArray& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the whole test program. A partial send counts as failure, too.
        return ::send(m_fd.get(), bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // What the instance did, looked at without waiting: answered, closed
    // the connection without an answer, or nothing yet.
    enum class State { Waiting, Answered, Closed };
    State state() {
        // An outcome is final and kept. An answered connection may be closed by the instance
        // afterwards, and a later look must not turn Answered into Closed.
        if (m_state != State::Waiting) return m_state;
        char byte = 0;
        // Zero bytes mean an orderly close and an error such as a reset counts as Closed as well.
        // EAGAIN only says that nothing has arrived yet, so the state stays Waiting.
        const ssize_t n = ::recv(m_fd.get(), &byte, 1, MSG_DONTWAIT);
        if (n == 1 && byte == '\x06')
            m_state = State::Answered;
        else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            m_state = State::Closed;
        return m_state;
    }
    // Processes events until the state is no longer Waiting or `ms` passed.
    State waitForOutcome(int ms) {
        waitFor([&] { return state() != State::Waiting; }, ms);
        return state();
    }
    void close() { m_fd.reset(); }

private:
    UniqueFd m_fd;
    State m_state = State::Waiting;
};

// Puts the length in front of the text as four big-endian bytes. The length counts bytes, not
// characters: "stop " becomes 00 00 00 05 followed by its five bytes.
QByteArray frame(const QByteArray& text) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(text.size()), bytes.data());
    return bytes + text;
}

// The running instance in this process, with a log to count its reports in.
class InstanceBounds : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        // The logger is made before the instance and goes after it in TearDown, so reports from
        // the instance's whole life can land in the file.
        logger = std::make_unique<OVD::Logger>(QString::fromStdString(logDir.file("instance.log")), true);
        instance = std::make_unique<SingleInstance>(QStringLiteral("Tagwright"));
        ASSERT_FALSE(instance->isRunning());
        QObject::connect(instance.get(), &SingleInstance::messageReceived, [this](const QString& m) { got << m; });
    }
    void TearDown() override {
        instance.reset();
        logger.reset();
    }

    std::string socketPath() const { return runtime.dir.file("Tagwright.instance"); }
    // Reads the file afresh on each call and counts occurrences of the piece, so the result covers
    // the whole test up to now.
    qsizetype reports(const char* piece) const {
        return QString::fromStdString(testsupport::readFile(logDir.file("instance.log"))).count(QLatin1String(piece));
    }
    // Sends a whole message on a connection of its own; true once answered.
    bool deliver(const QByteArray& text) {
        RawSender sender(socketPath());
        return sender.connected() && sender.send(frame(text)) &&
               sender.waitForOutcome(5000) == RawSender::State::Answered;
    }

    msgtest::RuntimeFolder runtime;
    testsupport::TempDir logDir;
    std::unique_ptr<OVD::Logger> logger;
    std::unique_ptr<SingleInstance> instance;
    QStringList got;
};

TEST_F(InstanceBounds, ConnectionsWithoutAWholeMessageAreClosedAfterTheTimeOut) {
    // Each case stops at a different point of the frame. The sizes are given explicitly because a
    // QByteArray made from a plain C string would end at the first zero byte.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"silent", QByteArray()},
        {"half a length", QByteArray("\0\0", 2)},
        {"a length only", QByteArray("\0\0\0\4", 4)},
        {"part of the text", QByteArray("\0\0\0\4qu", 6)},
    };
    std::vector<std::unique_ptr<RawSender>> senders;
    for (const auto& c : cases) {
        senders.push_back(std::make_unique<RawSender>(socketPath()));
        ASSERT_TRUE(senders.back()->connected()) << c.what;
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(senders.back()->send(c.bytes)) << c.what;
        }
    }
    // A whole message sent slowly, but within the time, is taken.
    RawSender slow(socketPath());
    // The frame of "slow" has eight bytes. The first five are the length and "s"; the remaining
    // "low" follows after a third of the time-out.
    ASSERT_TRUE(slow.send(frame("slow").left(5)));

    msgtest::spin(SingleInstance::kReceiveTimeoutMs / 3);
    for (size_t i = 0; i < senders.size(); ++i)
        EXPECT_EQ(senders[i]->state(), RawSender::State::Waiting) << cases[i].what << ": closed before its time";
    ASSERT_TRUE(slow.send(frame("slow").mid(5)));
    EXPECT_EQ(slow.waitForOutcome(5000), RawSender::State::Answered);

    for (size_t i = 0; i < senders.size(); ++i)
        EXPECT_EQ(senders[i]->waitForOutcome(SingleInstance::kReceiveTimeoutMs + 5000), RawSender::State::Closed)
            << cases[i].what;
    EXPECT_EQ(got, QStringList({"slow"}));
    // A report for the run of them, not one for each.
    EXPECT_GE(reports("sent no whole message"), 1);
    // Four connections run into the time-out, so one report for each would give four and fail
    // here.
    EXPECT_LE(reports("sent no whole message"), 2);
}

TEST_F(InstanceBounds, ConnectionsOverTheCapAreClosedAtOnce) {
    std::vector<std::unique_ptr<RawSender>> waiting;
    for (int i = 0; i < SingleInstance::kMaxWaitingConnections; ++i) {
        waiting.push_back(std::make_unique<RawSender>(socketPath()));
        // The kernel completes a connection as soon as it fits in the listen queue, before the
        // instance accepts it. This shows that the connection was made, not that it holds a place
        // under the cap.
        ASSERT_TRUE(waiting.back()->connected());
    }
    msgtest::spin(200);  // all taken in
    std::vector<std::unique_ptr<RawSender>> over;
    for (int i = 0; i < 5; ++i) {
        over.push_back(std::make_unique<RawSender>(socketPath()));
        ASSERT_TRUE(over.back()->connected());
    }
    // Long before the time-out.
    for (auto& sender : over) EXPECT_EQ(sender->waitForOutcome(1000), RawSender::State::Closed);
    // The cap must hit the newcomers; connections that already hold a place keep it.
    for (auto& sender : waiting) EXPECT_EQ(sender->state(), RawSender::State::Waiting);
    // A report for the run of them, not one for each.
    EXPECT_GE(reports("over the limit"), 1);
    EXPECT_LE(reports("over the limit"), 2);

    // A place that comes free is taken again.
    waiting.front()->close();
    // The instance has to notice the closed connection first. Otherwise the new one could still be
    // counted over the cap and be refused.
    msgtest::spin(200);
    EXPECT_TRUE(deliver("after"));
    EXPECT_EQ(got, QStringList({"after"}));
}

TEST_F(InstanceBounds, AMessageGoesThroughAfterAFloodWithFewDescriptorsToSpare) {
    constexpr int kFlood = 1000;
    {
        // The flood comes from a child, which raises its own limit; this
        // process keeps only a few descriptors to spare meanwhile.
        msgtest::PeerProcess flood(QByteArray::fromStdString(socketPath()), kFlood, 0);
        // The limit follows the current use: with 40 files open it becomes 104, far below the 1000
        // connections of the flood. It is set after the child was started and restored at the end
        // of the block, before `flood` is destroyed.
        const testsupport::ChangedOpenFileLimit few(static_cast<rlim_t>(msgtest::openFileCount() + 64));
        EXPECT_TRUE(few.changed());
        msgtest::PeerProcess::Report report;
        ASSERT_TRUE(flood.waitForReport(&report, 60000));
        msgtest::spin(500);
        EXPECT_EQ(report.connected, kFlood);
        EXPECT_TRUE(flood.release());
    }
    msgtest::spin(200);
    struct stat st {};
    // A new sender finds the instance through this file, so it must survive the time in which
    // descriptors ran short.
    EXPECT_EQ(::stat(socketPath().c_str(), &st), 0) << "the socket file is gone";
    EXPECT_TRUE(deliver("stop "));
    EXPECT_EQ(got, QStringList({"stop "}));
}

class MessagingRuntimeFolder : public ::testing::Test {
protected:
    testsupport::TempDir base;
    // Members are initialised in order, so `base` must stay above this line. With TMPDIR set to
    // it, the fallback folder lands inside the test's own folder.
    testsupport::ScopedEnv tmp{"TMPDIR", base.path()};
    std::string fallback() const { return base.path() + "/tagwright-" + std::to_string(::geteuid()); }
};

TEST_F(MessagingRuntimeFolder, RuntimeFolderMustBeThisUsersAlone) {
    const std::string privateDir = base.path() + "/private";
    const std::string openDir = base.path() + "/open";
    const std::string link = base.path() + "/link";
    ASSERT_EQ(::mkdir(privateDir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(openDir.c_str(), 0700), 0);
    // The mode given to mkdir is reduced by the umask, so chmod is needed to be sure that others
    // really have access.
    ASSERT_EQ(::chmod(openDir.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(privateDir.c_str(), link.c_str()), 0);

    const struct {
        const char* what;
        std::optional<std::string> xdg;
        std::string expected;
    } cases[] = {
        {"private folder", privateDir, privateDir},
        {"folder open to others", openDir, fallback()},
        {"link to a private folder", link, fallback()},
        {"relative path", std::string("private"), fallback()},
        {"missing folder", base.path() + "/missing", fallback()},
        {"unset", std::nullopt, fallback()},
    };
    for (const auto& c : cases) {
        // Set anew for each case and undone at the end of the round; an empty optional removes the
        // variable.
        testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
        QString error;
        EXPECT_EQ(UserSockets::runtimeDirectory(&error).toStdString(), c.expected)
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(UserSockets::socketPath("labelersocket").toStdString(), c.expected + "/labelersocket") << c.what;
    }
    struct stat st {};
    // No step of the test makes this folder, so it comes from the calls above. lstat looks at the
    // entry itself, so a link to a folder would not pass.
    ASSERT_EQ(::lstat(fallback().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MessagingRuntimeFolder, UnsafeFallbackFolderIsRefused) {
    testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    // Each entry occupies the fallback's name in a different unsuitable way. With XDG_RUNTIME_DIR
    // unset no other folder is left, so the result must be an empty path and an error text.
    const struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"open to others",
         [&] {
             ASSERT_EQ(::mkdir(fallback().c_str(), 0700), 0);
             ASSERT_EQ(::chmod(fallback().c_str(), 0777), 0);
         }},
        {"a link", [&] { ASSERT_EQ(::symlink(base.path().c_str(), fallback().c_str()), 0); }},
        {"a file",
         [&] {
             QFile f(QString::fromStdString(fallback()));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needs the name to be free. At the end of each round rmdir removes a folder and unlink
        // removes a link or file; the one that does not fit simply fails.
        c.prepare();
        QString error;
        EXPECT_TRUE(UserSockets::runtimeDirectory(&error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(UserSockets::socketPath("labelersocket").isEmpty());
        // A name with a folder is used as it is.
        EXPECT_EQ(UserSockets::socketPath("/run/some/socket"), QStringLiteral("/run/some/socket"));
        ::rmdir(fallback().c_str());
        ::unlink(fallback().c_str());
    }
}

}  // namespace
