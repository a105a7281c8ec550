// The Tagwright program's single-instance socket under a flood of idle
// connections from its own user, with few descriptors to spare: once the
// flood is over, a second start's words still reach the daemon.
#include "tests/Shared/messaging_test_support.h"
#include "tests/Shared/socket_flood.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdlib>
#include <fstream>
#include <string>

#include <signal.h>

namespace {

QString binary(const char* name) {
    const char* bin = std::getenv("TW_BIN_DIR");
    return QString::fromUtf8(bin ? bin : ".") + QStringLiteral("/") + QString::fromLatin1(name);
}

// The soft and hard limits on open files of a process, from /proc/<pid>/limits.
std::string openFileLimits(qint64 pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        char soft[32] = {}, hard[32] = {};
        if (std::sscanf(line.c_str() + 14, "%31s %31s", soft, hard) == 2) return std::string(soft) + " " + hard;
    }
    return {};
}

class InstanceFlood : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.path()));
        env.insert("HOME", QString::fromStdString(data.path()));
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    QString logText() const {
        QFile file(QString::fromStdString(data.path()) + "/OVD/tagwright.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool logHas(const QString& piece, int ms = 10000) const {
        return msgtest::waitFor([&] { return logText().contains(piece); }, ms);
    }
    QString instanceSocket() const { return QString::fromStdString(runtime.file("Tagwright.instance")); }

    // Starts the daemon under this limit on open files, soft and hard, so it
    // cannot raise it, and waits until it serves its front-end socket.
    void startDaemon(int openFiles) {
        daemon.setProcessEnvironment(env);
        daemon.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -n %1 && exec \"$0\"").arg(openFiles), binary("Tagwright")});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(logHas("listening for incomming connections")) << logText().toStdString();
    }

    // Runs a second start to its end; its exit status, what it said on
    // standard error in `said`.
    int runOnce(const QStringList& args) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(binary("Tagwright"), args);
        const bool ended = second.waitForFinished(60000);
        said = QString::fromLocal8Bit(second.readAllStandardError());
        if (!ended) return -1;
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    int waitForExit() {
        if (!msgtest::waitFor([&] { return daemon.state() == QProcess::NotRunning; }, 30000)) return -1;
        return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
    }

    testsupport::TempDir runtime, data;
    QProcessEnvironment env;
    QProcess daemon;
    QString said;
};

TEST_F(InstanceFlood, WordsReachTheDaemonAfterAFloodOfIdleConnections) {
    constexpr int kLimit = 256;
    constexpr int kIdle = 1000;
    startDaemon(kLimit);
    ASSERT_EQ(openFileLimits(daemon.processId()), std::to_string(kLimit) + " " + std::to_string(kLimit));

    {
        msgtest::SocketFlood flood(QFile::encodeName(instanceSocket()), kIdle);
        ASSERT_TRUE(flood.waitUntilOpened());
        // Let the daemon meet all of them while they are still open.
        msgtest::spin(1000);
        ASSERT_EQ(daemon.state(), QProcess::Running) << logText().toStdString();
        EXPECT_TRUE(flood.release());
        std::printf("%d of %d idle connections were made\n", flood.connected(), kIdle);
    }
    msgtest::spin(500);

    EXPECT_TRUE(QFileInfo::exists(instanceSocket())) << logText().toStdString();
    EXPECT_EQ(runOnce({"stop"}), 1);
    EXPECT_EQ(said.toStdString(), "");
    EXPECT_TRUE(logHas("identification thread stopped successfully")) << logText().toStdString();
    EXPECT_EQ(runOnce({"quit"}), 1);
    EXPECT_EQ(said.toStdString(), "");
    EXPECT_EQ(waitForExit(), 0) << logText().toStdString();

    // The flood is reported, but not with a line for each connection.
    const QString log = logText();
    const qsizetype reports =
        log.count(QRegularExpression(QStringLiteral("^.*SingleInstance.*$"), QRegularExpression::MultilineOption));
    EXPECT_GE(reports, 1) << log.toStdString();
    EXPECT_LE(reports, 6) << log.toStdString();
}

}  // namespace
