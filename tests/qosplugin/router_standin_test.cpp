// The stand-in router run as a program, as the plug-in's tests use it.

#include "qosplugin/RavostAPIClient.h"
#include "qosplugin/RouterBroadcastListener.h"
#include "tests/qosplugin/router_support.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <cstdlib>

using namespace ravost;

namespace {

// The directory comes from the TW_BIN_DIR environment variable. Without it the program is looked
// for in the current directory.
QString program() {
    const char* bin = std::getenv("TW_BIN_DIR");
    return QString::fromLocal8Bit(bin ? bin : ".") + "/routerStandIn";
}

// Starts the program and reads the port it listens on.
int startRouter(QProcess& process, const QStringList& arguments) {
    process.start(program(), arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << process.errorString().toStdString();
        return 0;
    }
    QByteArray line;
    // Output may arrive in pieces, so it is gathered until a line is complete. The five seconds
    // apply to each wait, not to the whole loop.
    while (!line.contains('\n')) {
        if (!process.waitForReadyRead(5000)) {
            ADD_FAILURE() << "no port: " << process.readAllStandardError().toStdString();
            return 0;
        }
        line += process.readAllStandardOutput();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 3 || words[0] != "listening" || words[1] != "127.0.0.1") return 0;
    return words[2].toInt();
}

// terminate() only asks the program to end. It must handle that request and leave with code 0,
// since a process killed by a signal is reported as CrashExit.
void stop(QProcess& process) {
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(RouterStandInProgram, AnswersFromItsCommandLineState) {
    routertest::ensureApp();
    QProcess process;
    const int port =
        startRouter(process, {"--api", "2.0.6", "--rule", "Gaming", "--rule", "Video", "--firmware", "1.2.3"});
    ASSERT_GT(port, 0);
    CRavostAPIClient api(QHostAddress::LocalHost, port);
    unsigned char major = 0, minor = 0, patch = 0;
    ASSERT_TRUE(api.GetAPIVersion(major, minor, patch));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 6);
    // The version given as 2.0.6 on the command line also decides this answer: it is too low for
    // UDP.
    EXPECT_FALSE(api.VersionSupportsUDP());
    QByteArray firmware;
    ASSERT_TRUE(api.GetFirmwareVersion(firmware));
    // Five characters and the closing zero, which the client leaves in the result.
    EXPECT_EQ(firmware, QByteArray("1.2.3\0", 6));
    QByteArray rules;
    ASSERT_TRUE(api.GetQOSRules(rules, "en_US"));
    EXPECT_EQ(rules, QByteArray("1Gaming\n2Video\n\0", 16));
    // The argument counts from zero while the list numbers count from one: 1 picks Video, listed
    // second, and the list is then renumbered from the top.
    ASSERT_TRUE(api.SetQOSTopPriority(1));
    ASSERT_TRUE(api.GetQOSRules(rules, "en_US"));
    EXPECT_EQ(rules, QByteArray("1Video\n2Gaming\n\0", 16));
    ASSERT_TRUE(api.SetQOSEnabled(false));
    ASSERT_TRUE(api.GetQOSRules(rules, "en_US"));
    // With QoS off the answer is the single byte ff in place of a rule list. It also replaces what
    // the array held before.
    EXPECT_EQ(rules, QByteArray("\xff", 1));
    stop(process);
}

TEST(RouterStandInProgram, AnnouncesQosChangesAndSendsEvents) {
    routertest::ensureApp();
    // Port 0 lets the system pick a free one. It is known only once the listener exists, so the
    // program that sends to it is started afterwards.
    RouterBroadcastListener listener(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
    ASSERT_NE(listener.localPort(), 0);
    // Atomic, so that the polling below stays valid even when a callback runs on another thread.
    std::atomic<int> qosEvents{0};
    std::atomic<int> reboots{0};
    listener.SubscribeQoSStateChangedNotification([&] { ++qosEvents; });
    listener.SubscribeRouterScheduleRebootNotification([&](unsigned int minutes, unsigned int seconds) {
        if (minutes == 3 && seconds == 4) ++reboots;
    });

    QProcess process;
    const int port = startRouter(
        process, {"--rule", "Gaming", "--events-to", QStringLiteral("127.0.0.1:%1").arg(listener.localPort())});
    ASSERT_GT(port, 0);
    CRavostAPIClient api(QHostAddress::LocalHost, port);
    ASSERT_TRUE(api.SetQOSEnabled(false));
    // The announcement travels separately from the reply to the client, so it may come after the
    // call has returned and has to be waited for.
    EXPECT_TRUE(routertest::waitUntil([&] { return qosEvents.load() == 1; }));
    stop(process);

    // This run sends one event and exits. The data 0304 is one byte each for minutes and seconds,
    // the 3 and 4 the callback insists on.
    const int sent = QProcess::execute(
        program(), {"--send-event", "127.0.0.1", QString::number(listener.localPort()), "01", "0304"});
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(routertest::waitUntil([&] { return reboots.load() == 1; }));

    // Exit code 2 marks a command line the program can't use: here the port and event are missing,
    // below the value is not a known state.
    EXPECT_EQ(QProcess::execute(program(), {"--send-event", "127.0.0.1"}), 2);
    EXPECT_EQ(QProcess::execute(program(), {"--qos", "maybe"}), 2);
}

}  // namespace
