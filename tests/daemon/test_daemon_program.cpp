// The Tagwright program itself: single instance, forwarded words, signals,
// log and exit statuses, and its single-instance socket under a flood.
#include "tests/Shared/messaging_test_support.h"
#include "tests/support/BuiltPrograms.h"
#include "tests/support/ChangedOpenFileLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>

namespace {

// Gives the full path of a built program. The name alone is also what the programs put in front of
// their messages, so tests use both forms.
QString binary(const char* name = "Tagwright") { return QString::fromStdString(testsupport::builtProgram(name)); }

class Program : public ::testing::Test {
protected:
    // Points the runtime, data and home folders into temporary ones, so a test never meets the
    // sockets, log or database of a daemon the user runs. Only this copy of the environment
    // changes, so each process a test starts has to be given `env`.
    void SetUp() override {
        msgtest::app();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path()));
        env.insert("HOME", QString::fromStdString(data.path()));
    }
    // Reached with a live daemon only when a test stopped early or did not end it. Waiting after
    // the kill keeps the process from using the temporary folders while they are removed.
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    QString base() const { return QString::fromStdString(data.path()) + "/OVD"; }
    // Reads the whole file afresh at each call, since the daemon keeps writing to it. A log that
    // does not exist yet reads as empty, so callers can poll before the daemon has made it.
    QString logText() const {
        QFile file(base() + "/tagwright.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool logHas(const QString& piece, int ms = 10000) const {
        return msgtest::waitFor([&] { return logText().contains(piece); }, ms);
    }

    // Starts the daemon and waits until it listens on its socket.
    void startDaemon(bool ignoreHangUp = false, const QString& program = binary()) {
        daemon.setProcessEnvironment(env);
        // The modifier runs in the child between fork and exec. An ignored signal stays ignored
        // across exec, so the daemon starts the way it would under nohup.
        if (ignoreHangUp) daemon.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        daemon.start(program, {});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        // Waiting for this line works only if the log does not hold it already. A test that starts
        // a second daemon in the same folder has to remove the old log first.
        ASSERT_TRUE(logHas("listening for incomming connections")) << logText().toStdString();
    }

    // Runs a second start to its end; returns its exit status and keeps
    // what it said on standard error in `said`.
    int runOnce(const QStringList& args, const QString& program = binary()) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, args);
        // A minute is far longer than the 5 seconds a second start waits for an answer, so running
        // out means that it hangs.
        const bool ended = second.waitForFinished(60000);
        said = QString::fromLocal8Bit(second.readAllStandardError());
        // Both a hang and a death by signal give -1, which no test expects, so neither can pass
        // for a real exit status.
        if (!ended) return -1;
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // Returns the daemon's exit status, or -1 if it is still running after 30 seconds or was ended
    // by a signal. An expected 0 after SIGTERM therefore proves that the daemon handled the signal
    // and left by itself.
    int waitForExit() {
        if (!msgtest::waitFor([&] { return daemon.state() == QProcess::NotRunning; }, 30000)) return -1;
        return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
    }

    // Declared before the processes so that they are destroyed after them.
    testsupport::TempDir runtime, data;
    QProcessEnvironment env;
    QProcess daemon;
    // Holds the words of the latest runOnce() only, so it has to be checked before the next call.
    QString said;
};

TEST_F(Program, AWordWithNoDaemonRunningSaysSoWithoutTouchingTheLog) {
    QDir().mkpath(base());
    // A start that becomes the daemon truncates the log, so this line surviving shows that none of
    // the six starts below got that far.
    QFile old(base() + "/tagwright.log");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier run\n");
    old.close();
    for (const char* program : {"Tagwright", "TagwrightDj"}) {
        for (const char* word : {"quit", "stop", "start"}) {
            SCOPED_TRACE(std::string(program) + " " + word);
            EXPECT_EQ(runOnce({word}, binary(program)), 1);
            EXPECT_EQ(said, QStringLiteral("%1: no Tagwright daemon is running\n").arg(program));
            EXPECT_EQ(logText(), "earlier run\n");
        }
    }
    // None of them left the lock taken or a daemon behind.
    startDaemon();
    // A second start ends with 1 even when its word was delivered, so success shows in the empty
    // standard error and in what the daemon does.
    EXPECT_EQ(runOnce({"quit"}), 1);
    EXPECT_EQ(said, "");
    EXPECT_EQ(waitForExit(), 0);
}

TEST_F(Program, FirstStartTruncatesTheLogAndSignalsEndItCleanly) {
    QDir().mkpath(base());
    QFile old(base() + "/tagwright.log");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier run\n");
    old.close();
    startDaemon();
    const QString first = logText().section('\n', 0, 0);
    EXPECT_TRUE(first.contains("[Msg]: Logfile created, build timestamp ")) << first.toStdString();
    EXPECT_FALSE(logText().contains("earlier run"));

    ::kill(static_cast<pid_t>(daemon.processId()), SIGPIPE);
    // The signal is noted and the daemon goes on, unlike SIGTERM below, which ends it with status
    // 0.
    EXPECT_TRUE(logHas("Ignoring Signal SIGPIPE 13"));
    EXPECT_EQ(daemon.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains("Got signal 15 shuting down")) << log.toStdString();
    EXPECT_TRUE(log.contains("deleteInstance deleting database object"));
    // The exit line has to be the last one, so anything logged later in the shutdown fails the
    // test.
    EXPECT_TRUE(log.trimmed().endsWith("Daemon is exiting with code 0")) << log.toStdString();
    // The database was closed: its write-ahead log was folded back and removed.
    EXPECT_TRUE(QFileInfo::exists(base() + "/labeler.db"));
    EXPECT_FALSE(QFileInfo::exists(base() + "/labeler.db-wal"));
}

TEST_F(Program, ASigpipeIsStillLoggedAfterTheDaemonHasWrittenToFrontEnds) {
    startDaemon();
    const QString socket = QString::fromStdString(runtime.file("labelersocket"));
    // One front end takes its hello; the other is gone before its hello is
    // written, so the daemon writes to a closed socket.
    msgtest::RawPeer reader(socket);
    const QString id = reader.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    {
        msgtest::RawPeer leaver(socket);
        ASSERT_TRUE(leaver.isConnected());
        // abort() drops the connection at once, without waiting for anything to be read or
        // written.
        leaver.socket.abort();
    }
    msgtest::RawPeer late(socket);
    // A hello to a third front end shows that the daemon got over the one that left and still
    // accepts connections.
    ASSERT_FALSE(late.waitForHello().isEmpty());

    ::kill(static_cast<pid_t>(daemon.processId()), SIGPIPE);
    // The line appears only while the daemon's own handler is in place. Had writing to a socket
    // switched SIGPIPE to ignored for the process, the daemon would survive but log nothing.
    EXPECT_TRUE(logHas("Ignoring Signal SIGPIPE 13")) << logText().toStdString();
    EXPECT_EQ(daemon.state(), QProcess::Running);
    // It still serves the front end that stayed.
    EXPECT_EQ(
        reader.exchange(msgtest::document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "after"}}), "after"),
        "200");
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
}

TEST_F(Program, TheDjProgramServesTheDjSocketWithItsEngineStarted) {
    startDaemon(false, binary("TagwrightDj"));
    // The role decides the name of the socket, so the other role's socket must not appear.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(runtime.path()) + "/djsocket"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(runtime.path()) + "/labelersocket"));
    // The worker started its engine and went round its loop to sleep.
    msgtest::RawPeer peer(QString::fromStdString(runtime.path()) + "/djsocket");
    const QString id = peer.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    const bool sleeping = msgtest::waitFor([&] {
        // Only documents that arrive after this count are looked at, so each round judges fresh
        // news and not an earlier status.
        const int before = peer.documentCount();
        peer.exchange(msgtest::document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "status"}}), "status");
        // Two documents are hoped for, the reply and the status change. If fewer come within a
        // second, the loop below looks at what there is and the next round asks again.
        peer.waitForDocuments(before + 2, 1000);
        for (int i = before; i < peer.documentCount(); ++i)
            if (peer.name(i) == "OVD_STATUS_CHANGED" && peer.attribute(i, "Status") == "5") return true;
        return false;
    });
    EXPECT_TRUE(sleeping) << logText().toStdString();
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(logText().trimmed().endsWith("Daemon is exiting with code 0")) << logText().toStdString();
    EXPECT_FALSE(logText().contains("Can't initialize Orvanta SDK")) << logText().toStdString();
}

TEST_F(Program, TheAnalyserStartsWithTheOpenFileLimitTheDaemonWasStartedWith) {
    rlimit hard{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &hard), 0);
    // The daemon inherits the hard limit and cannot go above it. At 256 or less it could not raise
    // its soft limit, and the analyser would show 256 whether or not the limit was put back.
    if (hard.rlim_max != RLIM_INFINITY && hard.rlim_max <= 256) GTEST_SKIP() << "the hard limit is 256 or less";
    const QString music = QString::fromStdString(data.path()) + "/music";
    ASSERT_TRUE(QDir().mkpath(music));
    const QString wav = music + "/tone.wav", mp3 = music + "/tone.mp3";
    // Makes a three-second tone and a tagged MP3 from it. A tool that is missing or fails gives a
    // status other than 0, and the test is skipped.
    if (QProcess::execute("sox", {"-n", "-r", "44100", "-c", "1", wav, "synth", "3", "sine", "440"}) != 0 ||
        QProcess::execute("lame", {"--quiet", "--tt", "Tone", "--ta", "Band", "--add-id3v2", wav, mp3}) != 0)
        GTEST_SKIP() << "sox and lame are needed";
    const QString limits = QString::fromStdString(data.file("limits.txt"));
    // Has to be set before startDaemon(), which hands the environment over. The analyser gets it
    // through the daemon.
    env.insert("ORXCORE_LIMIT_LOG", limits);

    // Started under a small soft limit, which the daemon raises for itself.
    daemon.setChildProcessModifier([] {
        // The current limits are read first so that only the soft one changes. The hard limit
        // stays as it was, which leaves the daemon room to raise its own.
        rlimit small{};
        ::getrlimit(RLIMIT_NOFILE, &small);
        small.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &small);
    });
    startDaemon(false, binary("TagwrightDj"));
    msgtest::RawPeer peer(QString::fromStdString(runtime.file("djsocket")));
    const QString id = peer.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    // The library has to be accepted before a track is added to it, so this reply is waited for.
    // The track is then only sent, because the proof that it was worked on is the limits file.
    EXPECT_EQ(peer.exchange(
                  msgtest::document(
                      "OVD_LIBRARY_START",
                      {{"plug-in-id", id}, {"message-id", "library"}, {"path", music}, {"name", "DJ"}, {"type", "2"}}),
                  "library"),
              "200");
    peer.send(msgtest::document("OVD_ADD_TRACK", {{"plug-in-id", id}, {"message-id", "add"}, {"path", mp3}}));

    // The analyser ran and noted the limit it was started with.
    auto noted = [&] {
        // No file yet gives an empty list, so the wait below goes on until the analyser has
        // written its first line.
        QFile file(limits);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    ASSERT_TRUE(msgtest::waitFor([&] { return !noted().isEmpty(); }, 120000)) << logText().toStdString();
    // Each analyser start noted so far has to show the 256 the daemon was started with, not the
    // higher limit it gave itself.
    for (const QString& limit : noted()) EXPECT_EQ(limit.toStdString(), "256");
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
}

TEST_F(Program, ASecondStartForwardsItsWordsAndEndsWithOne) {
    startDaemon();
    EXPECT_EQ(runOnce({}), 1);  // nothing to forward
    EXPECT_EQ(runOnce({"stop"}), 1);
    // The exit status and the empty standard error do not tell whether the word had any effect, so
    // the daemon's log is asked.
    EXPECT_TRUE(logHas("identification thread stopped successfully"));
    EXPECT_EQ(said, "");
    // "stop" ends the identification thread and not the process, which is why "start" can follow.
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_EQ(runOnce({"start"}), 1);
    EXPECT_EQ(said, "");
    // Upper case shows that the words are taken without regard to case.
    EXPECT_EQ(runOnce({"QUIT"}), 1);
    EXPECT_EQ(said, "");
    EXPECT_EQ(waitForExit(), 0);
    const QString log = logText();
    EXPECT_TRUE(log.trimmed().endsWith("Daemon is exiting with code 0")) << log.toStdString();
    // The second starts never wrote to the log.
    EXPECT_EQ(log.count("Logfile created"), 1);
}

TEST_F(Program, ASecondStartOfEitherRoleSaysWhatRunsAndHowToEndIt) {
    // Both roles share one identifier: whichever runs, neither starts again.
    for (const char* running : {"Tagwright", "TagwrightDj"}) {
        // The log of the earlier round would say it listens already.
        QFile::remove(base() + "/tagwright.log");
        startDaemon(false, binary(running));
        // Read while the daemon runs, since the message names this very process.
        const QString pid = QString::number(daemon.processId());
        for (const char* second : {"Tagwright", "TagwrightDj"}) {
            SCOPED_TRACE(std::string(running) + " running, " + second + " started");
            EXPECT_EQ(runOnce({}, binary(second)), 1);
            // With Tagwright running and TagwrightDj started, the text begins "TagwrightDj:
            // Tagwright (process", then gives the number, and ends with the full path of Tagwright
            // and "quit". All four values are filled in by one call, so a percent sign in the path
            // is not taken for a place to fill.
            EXPECT_EQ(said, QStringLiteral("%1: %2 (process %3) is running already; end it with: %4 quit\n")
                                .arg(second, running, pid, binary(running)));
        }
        EXPECT_EQ(daemon.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
        // The daemon has to be gone before the next round, or the other role would find the shared
        // identifier taken and not start.
        EXPECT_EQ(waitForExit(), 0);
        // The second starts never wrote to the log.
        EXPECT_EQ(logText().count("Logfile created"), 1);
    }
}

TEST_F(Program, QuitReturnsOnceTheDaemonHasEndedSoTheOtherRoleCanStart) {
    startDaemon();
    // Nothing waits for the daemon after this call. The checks that follow hold only if "quit"
    // itself returns after the shutdown is over.
    EXPECT_EQ(runOnce({"quit"}), 1);
    EXPECT_EQ(said, "");
    // Its shutdown is complete by now, not merely asked for.
    EXPECT_TRUE(logText().trimmed().endsWith("Daemon is exiting with code 0")) << logText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(runtime.file("labelersocket"))));

    // So the other role starts at once instead of finding it still there.
    QProcess dj;
    // A process of its own, because the fixture's `daemon` stands for the first role. If the test
    // stops early, its destructor kills the program.
    dj.setProcessEnvironment(env);
    dj.start(binary("TagwrightDj"), {});
    ASSERT_TRUE(dj.waitForStarted(5000));
    // The wait also ends when the program exits, so a refused start fails at the next check with
    // its own message and not after the full wait.
    EXPECT_TRUE(msgtest::waitFor([&] {
        return QFileInfo::exists(QString::fromStdString(runtime.file("djsocket"))) || dj.state() != QProcess::Running;
    })) << QString::fromLocal8Bit(dj.readAllStandardError()).toStdString();
    EXPECT_EQ(dj.state(), QProcess::Running) << QString::fromLocal8Bit(dj.readAllStandardError()).toStdString();
    EXPECT_EQ(runOnce({"quit"}, binary("TagwrightDj")), 1);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(dj.waitForFinished(5000));
    EXPECT_EQ(dj.exitCode(), 0);
}

TEST_F(Program, WordsTheDaemonDoesNotTakeAreReported) {
    startDaemon();
    // A daemon that holds the identifier but does not answer.
    ::kill(static_cast<pid_t>(daemon.processId()), SIGSTOP);
    // A stopped process keeps its lock and its listening socket, so the second start finds a
    // daemon but gets no answer. Its status is 1 as for a delivered word, and only the message
    // tells the two apart.
    EXPECT_EQ(runOnce({"stop"}), 1);
    ::kill(static_cast<pid_t>(daemon.processId()), SIGCONT);
    EXPECT_EQ(said, QStringLiteral("Tagwright: Tagwright (process %1) did not take \"stop\" within 5 seconds\n")
                        .arg(daemon.processId()));
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    // The daemon was resumed above before SIGTERM was sent. A stopped process would leave that
    // signal pending and never reach its exit.
    EXPECT_EQ(waitForExit(), 0);
}

TEST_F(Program, AHangUpIgnoredAtStartStaysIgnored) {
    startDaemon(true);
    ::kill(static_cast<pid_t>(daemon.processId()), SIGHUP);
    // There is no event to wait for when nothing should happen, so the daemon gets 300
    // milliseconds in which a wrong reaction would show.
    msgtest::spin(300);
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_FALSE(logText().contains("Got signal"));
    ::kill(static_cast<pid_t>(daemon.processId()), SIGINT);
    // SIGINT still ends the daemon, so only the hang-up was left ignored.
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(logText().contains("Got signal 2 shuting down"));
}

TEST_F(Program, ADatabaseThatCannotBeOpenedFailsTheSetUp) {
    // A folder where the database file belongs.
    ASSERT_TRUE(QDir().mkpath(base() + "/labeler.db"));
    // startDaemon() is not used, because it would wait for a listening line that a failed set-up
    // never logs.
    daemon.setProcessEnvironment(env);
    daemon.start(binary(), {});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    EXPECT_EQ(waitForExit(), 1);
    const QString log = logText();
    EXPECT_TRUE(log.contains("[Err]: setup can't open database")) << log.toStdString();
    EXPECT_TRUE(log.contains("application controller setup failed"));
    // The exit line belongs to a daemon that got through its set-up. A failed one ends with 1
    // before that.
    EXPECT_FALSE(log.contains("Daemon is exiting with code"));
}

TEST_F(Program, WordsReachTheDaemonAfterAFloodOfIdleConnectionsWithFewDescriptorsToSpare) {
    constexpr int kLimit = 256;
    // Almost four times the 256 descriptors the daemon may hold, so it has to run out while the
    // flood lasts.
    constexpr int kIdle = 1000;
    // Soft and hard, so the daemon cannot raise it.
    daemon.setChildProcessModifier([] {
        const rlimit few{kLimit, kLimit};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    startDaemon();
    // Checks the limits on the running daemon. If they had not taken effect, the flood might fit
    // and the test would prove nothing.
    ASSERT_EQ(testsupport::openFileLimits(static_cast<pid_t>(daemon.processId())),
              std::make_pair(std::to_string(kLimit), std::to_string(kLimit)));

    const QString instanceSocket = QString::fromStdString(runtime.file("Tagwright.instance"));
    {
        // The connections are made by another process, so they use up that process's descriptors
        // and not those of this test.
        msgtest::PeerProcess flood(QFile::encodeName(instanceSocket), kIdle, 0);
        msgtest::PeerProcess::Report report;
        ASSERT_TRUE(flood.waitForReport(&report, 60000));
        // Let the daemon meet all of them while they are still open.
        msgtest::spin(1000);
        ASSERT_EQ(daemon.state(), QProcess::Running) << logText().toStdString();
        EXPECT_TRUE(flood.release());
        // The number is printed and not checked, since how many connections get through is not
        // what this test settles.
        std::printf("%d of %d idle connections were made\n", report.connected, kIdle);
    }
    // Gives the daemon time to notice that the connections are closed and to free their
    // descriptors before a word is sent.
    msgtest::spin(500);

    EXPECT_TRUE(QFileInfo::exists(instanceSocket)) << logText().toStdString();
    EXPECT_EQ(runOnce({"stop"}), 1);
    EXPECT_EQ(said.toStdString(), "");
    EXPECT_TRUE(logHas("identification thread stopped successfully")) << logText().toStdString();
    EXPECT_EQ(runOnce({"quit"}), 1);
    EXPECT_EQ(said.toStdString(), "");
    EXPECT_EQ(waitForExit(), 0) << logText().toStdString();

    // The flood is reported, but not with a line for each connection.
    const QString log = logText();
    // With the multiline option ^ and $ match at each line, so this counts lines that mention
    // SingleInstance, and a line that names it twice counts once.
    const qsizetype reports =
        log.count(QRegularExpression(QStringLiteral("^.*SingleInstance.*$"), QRegularExpression::MultilineOption));
    EXPECT_GE(reports, 1) << log.toStdString();
    // Six is far below the 1000 connections tried, so a report for each refusal would fail here.
    EXPECT_LE(reports, 6) << log.toStdString();
}

}  // namespace
