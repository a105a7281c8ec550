// lanePilot as a process: started by the stand-in host, talking to the
// stand-in router, headless.

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/qosplugin/plugin_support.h"

using plugintest::MenuView;
using standin::HostDocument;
using standin::StandInHost;
using standin::StandInRouter;

namespace {

// The folder comes from TW_BIN_DIR. With that variable unset the result is "/" plus the name, an
// absolute path, so QProcess does not go looking for a program of that name in PATH.
QString binary(const char* name) {
    return QString::fromLocal8Bit(qgetenv("TW_BIN_DIR")) + QLatin1Char('/') + QLatin1String(name);
}

// A private home, runtime folder and settings for the plug-in processes.
class ProcessRig {
public:
    ProcessRig() {
        plugintest::ensureGuiApp();
        const QString root = QString::fromStdString(dir.path());
        // mkpath leaves the mode to the umask, so chmod then narrows the folder to 0700, the mode
        // that the XDG rules ask of a runtime folder and that Qt checks for.
        QDir(root).mkpath(QStringLiteral("run"));
        ::chmod((root + QStringLiteral("/run")).toLocal8Bit().constData(), 0700);
        // Has to exist before writeSettings runs, because QFile::open creates a file but not the
        // folders above it.
        QDir(root).mkpath(QStringLiteral("config/Ravost"));
        eventPort = plugintest::freeUdpPort();
        writeSettings(router.port());
        router.setQosRules({"Gaming", "Video", "Voice"});

        // The inherited environment is the base, so that library paths and the like still reach
        // the child; the entries below then replace whatever would lead it to the user's own files
        // or display.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("TMPDIR"), root);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        // LC_ALL outranks LANG, so an inherited value would undo the C locale chosen above and
        // could change the texts that the tests compare.
        environment.remove(QStringLiteral("LC_ALL"));
    }

    // Replaces the whole file, so ports from an earlier call do not linger: tcpPort 4000 with
    // eventPort 4001 gives TcpPort=4000 and EventPort=4001. A failed open is recorded as a fatal
    // failure but leaves only this function, so the constructor carries on after it.
    void writeSettings(int tcpPort) {
        QFile file(QString::fromStdString(dir.path()) + QStringLiteral("/config/Ravost/lanePilot.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[router]\nTcpPort=%1\nEventPort=%2\nSearchNetworks=127.0.0.255\n")
                       .arg(tcpPort)
                       .arg(eventPort)
                       .toUtf8());
    }

    QString pipe(const char* name) const { return QString::fromStdString(dir.file(name)); }

    // Runs lanePilot with `arguments` to its end; its exit code, or -1 when
    // it did not end in time or crashed.
    int run(const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Standard error is merged into standard output, so readAll below returns what the program
        // wrote to either.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(binary("lanePilot"), arguments);
        if (!process.waitForStarted(5000)) return -1;
        // The host side of these runs lives in this process: keep serving it.
        const bool finished = plugintest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        // Filled only when the program ended by itself in time; after a failed start or a timeout
        // the caller's buffer keeps its old content.
        if (output) *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Members are built in this order, so the router already has its port when the constructor
    // body writes the settings. Destruction runs the other way, which lets the folder outlive the
    // router.
    testsupport::TempDir dir;
    StandInRouter router;
    quint16 eventPort = 0;
    QProcessEnvironment environment;
};

QString resultOf(const StandInHost& host, int index) {
    return index < 0 ? QStringLiteral("<none>") : host.documents().at(index).attribute(QStringLiteral("result"));
}

// Counts over all packets the router holds at the moment, so a single value says little; callers
// take it before and after a step and compare. The packet type is tested along with the command,
// so a packet of another type with the same command byte is not counted.
int rulesRequests(const StandInRouter& router) {
    int count = 0;
    for (const standin::RouterPacket& packet : router.packets())
        count += packet.type() == plugintest::kSetupPacket && packet.command() == plugintest::kGetQosRules ? 1 : 0;
    return count;
}

}  // namespace

// One session whose steps build on each other: the menu item chosen below exists only because the
// language step loaded the router's rules, and each step notes the document count before it acts,
// so that its checks ignore what arrived earlier.
TEST(PluginProcess, RunsAHostSessionWithTheRouter) {
    ProcessRig rig;
    StandInHost host(rig.pipe("host.pipe"));
    ASSERT_TRUE(host.startPlugin(binary("lanePilot"), {}, rig.environment));
    ASSERT_TRUE(host.waitForConnection(10000)) << host.pluginOutput().toStdString();

    // hello
    int index = host.waitForResponse(host.sendHello(), 10000);
    EXPECT_EQ(resultOf(host, index), QStringLiteral("200"));

    // language: the menu with the router's priorities comes before the 200
    const int beforeLanguage = static_cast<int>(host.documents().size());
    index = host.waitForResponse(host.sendLanguage(QStringLiteral("en-US")), 15000);
    ASSERT_EQ(resultOf(host, index), QStringLiteral("200"));
    QList<MenuView> menus;
    // Covers just the documents between the request and its response. Each must be a menu, but
    // there may be several, and only the last one, which the host would end up showing, is checked
    // for content.
    for (int i = beforeLanguage; i < index; ++i) {
        const auto menu = plugintest::menuOf(host.documents().at(i));
        ASSERT_TRUE(menu.has_value()) << host.documents().at(i).text.toStdString();
        menus.append(*menu);
    }
    ASSERT_FALSE(menus.isEmpty());
    // The label names the first rule in the router's list. An item's id holds its position counted
    // from 1 and its name, so Video, second of the three, is "QOSMenu-2-Video".
    EXPECT_EQ(menus.last().label, QStringLiteral("Flowvance: Gaming"));
    EXPECT_TRUE(menus.last().ids().contains(QStringLiteral("QOSMenu-2-Video")));

    // choosing a priority: setup and commit at the router, then a reload
    rig.router.clearPackets();
    const int beforeAction = static_cast<int>(host.documents().size());
    index = host.waitForResponse(host.sendAction(QStringLiteral("QOSMenu-2-Video")), 15000);
    EXPECT_EQ(resultOf(host, index), QStringLiteral("200"));
    const QList<standin::RouterPacket> packets = rig.router.packets();
    // Positions in the packet list, with -1 for not seen; a later packet of the same kind
    // overwrites an earlier one. Set at 0, commit at 1 and reload at 2 passes, while a missing
    // commit stays at -1 and fails the comparison with setQos.
    int setQos = -1, commit = -1, reload = -1;
    for (int i = 0; i < packets.size(); ++i) {
        const standin::RouterPacket& packet = packets.at(i);
        if (packet.type() == plugintest::kSetupPacket && packet.command() == plugintest::kSetQos) {
            setQos = i;
            // The router counts rules from 0 where the menu ids count from 1, so item 2 is sent as
            // the single byte 1.
            EXPECT_EQ(packet.data(), QByteArray(1, '\1'));
        } else if (packet.type() == plugintest::kCommitPacket) {
            commit = i;
        } else if (packet.type() == plugintest::kSetupPacket && packet.command() == plugintest::kGetQosRules) {
            reload = i;
        }
    }
    EXPECT_GE(setQos, 0);
    EXPECT_GT(commit, setQos);
    EXPECT_GT(reload, commit);
    // The search starts at the count taken before the action, so a menu that arrived ahead of the
    // response is found too.
    EXPECT_GE(host.waitFor(plugintest::isMenu, beforeAction, 1000), 0);

    // an unknown item
    index = host.waitForResponse(host.sendAction(QStringLiteral("QOSMenu-7-Nope")), 10000);
    // Stops the test here when no response came, because the description below is read from this
    // index.
    ASSERT_GE(index, 0);
    EXPECT_EQ(resultOf(host, index), QStringLiteral("599"));
    EXPECT_EQ(host.documents().at(index).attribute(QStringLiteral("description")), QStringLiteral("Unknown menu item"));

    // the router's QoS event reloads the menu; nothing reloads without it
    rig.router.setQosRules({"Voice", "Gaming", "Video"});
    const int rulesBefore = rulesRequests(rig.router);
    const int beforeEvent = static_cast<int>(host.documents().size());
    // Keeps events running for a while with the changed rules already in the router. An unchanged
    // request count shows that the plug-in does not ask on its own; without the pause the
    // comparison would hold trivially.
    StandInHost::pump(300);
    EXPECT_EQ(rulesRequests(rig.router), rulesBefore);
    ASSERT_TRUE(StandInRouter::sendDatagram(StandInRouter::eventDatagram(0xA0, QByteArray()),
                                            QHostAddress(QHostAddress::LocalHost), rig.eventPort));
    // Waits for the menu with the new first rule rather than for any menu, so that one sent before
    // the reload finished is passed over. Documents that are no menus give an empty optional and
    // are skipped.
    index = host.waitFor(
        [](const HostDocument& document) {
            const auto menu = plugintest::menuOf(document);
            return menu && menu->label == QLatin1String("Flowvance: Voice");
        },
        beforeEvent, 15000);
    EXPECT_GE(index, 0);
    EXPECT_GT(rulesRequests(rig.router), rulesBefore);

    // exit
    index = host.waitForResponse(host.sendExit(), 10000);
    EXPECT_EQ(resultOf(host, index), QStringLiteral("200"));
    ASSERT_TRUE(host.waitForPluginExit(10000));
    EXPECT_EQ(host.process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.process()->exitCode(), 0);

    // Checked last so that it spans the whole session, including responses whose content no step
    // looked at.
    for (const HostDocument& document : host.documents()) {
        EXPECT_TRUE(document.valid) << document.text.toStdString() << "\n"
                                    << document.errors.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(PluginProcess, AMissingPipeNameEndsWithStatus1) {
    // In turn: no arguments, the switch without a value, the switch in capitals at the very end
    // after an unrelated pair, and the switch with an empty value. The last shows that an empty
    // name counts as missing.
    const QStringList cases[] = {
        {},
        {QStringLiteral("-pipe")},
        {QStringLiteral("-other"), QStringLiteral("value"), QStringLiteral("-PIPE")},
        {QStringLiteral("-pipe"), QString()},
    };
    ProcessRig rig;
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QByteArray output;
        // The 1 has to come from a normal exit, since run() reports a crash or a timeout as -1.
        EXPECT_EQ(rig.run(arguments, &output), 1);
        EXPECT_TRUE(output.contains("Missing Arguments")) << output.toStdString();
        EXPECT_TRUE(output.contains("-pipe switch missing")) << output.toStdString();
    }
}

TEST(PluginProcess, ThePipeSwitchIsFoundInAnyCaseAndTheLastOneCounts) {
    ProcessRig rig;
    const QString path = rig.pipe("host.pipe");
    // In the second case no host listens on nobody.pipe, so the connection awaited below can come
    // about only if the later switch wins. The third surrounds the pair with arguments that must
    // be ignored.
    const QStringList cases[] = {
        {QStringLiteral("-PIPE"), path},
        {QStringLiteral("-pipe"), rig.pipe("nobody.pipe"), QStringLiteral("-Pipe"), path},
        {QStringLiteral("-verbose"), QStringLiteral("-pipe"), path, QStringLiteral("extra")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        StandInHost host(path);
        QProcess process;
        process.setProcessEnvironment(rig.environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(binary("lanePilot"), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(host.waitForConnection(10000)) << process.readAll().toStdString();
        EXPECT_EQ(resultOf(host, host.waitForResponse(host.sendExit(), 10000)), QStringLiteral("200"));
        // The process has to be gone before the next case starts. One still running in the same
        // environment would be handed the new pipe, as the test after this one shows, and the new
        // process would not connect itself.
        ASSERT_TRUE(plugintest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(process.exitCode(), 0);
    }
}

TEST(PluginProcess, ASecondStartHandsItsPipeToTheRunningOne) {
    ProcessRig rig;
    StandInHost first(rig.pipe("first.pipe"));
    ASSERT_TRUE(first.startPlugin(binary("lanePilot"), {}, rig.environment));
    ASSERT_TRUE(first.waitForConnection(10000)) << first.pluginOutput().toStdString();
    EXPECT_EQ(resultOf(first, first.waitForResponse(first.sendHello(), 10000)), QStringLiteral("200"));

    StandInHost second(rig.pipe("second.pipe"));
    // Both starts share the rig's environment, which is how the second finds the first. It ends
    // with 0 after passing on its pipe, and run() keeps events going meanwhile.
    EXPECT_EQ(rig.run({QStringLiteral("-pipe"), second.socketPath()}), 0);
    // The running plug-in joins the second pipe and answers there.
    ASSERT_TRUE(second.waitForConnection(10000)) << first.pluginOutput().toStdString();
    EXPECT_EQ(resultOf(second, second.waitForResponse(second.sendHello(), 10000)), QStringLiteral("200"));
    EXPECT_EQ(resultOf(second, second.waitForResponse(second.sendExit(), 10000)), QStringLiteral("200"));
    // The exit was asked for on the second pipe, yet it ends the process started for the first
    // one, as there is only one plug-in serving both.
    ASSERT_TRUE(first.waitForPluginExit(10000));
    EXPECT_EQ(first.process()->exitCode(), 0);
}

TEST(PluginProcess, TheHostStandInProgramRunsASession) {
    ProcessRig rig;
    QProcess host;
    host.setProcessEnvironment(rig.environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(binary("hostStandIn"),
               {QStringLiteral("--action"), QStringLiteral("QOSMenu-3-Voice"), QStringLiteral("--language"),
                QStringLiteral("de"), QStringLiteral("--timeout"), QStringLiteral("20000")});
    ASSERT_TRUE(host.waitForStarted(5000));
    // waitUntil instead of a blocking waitForFinished: the rig's router lives in this process and
    // can answer the plug-in only while events are processed here.
    ASSERT_TRUE(plugintest::waitUntil([&] { return host.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = host.readAll();
    EXPECT_EQ(host.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("plug-in exit status 0")) << output.toStdString();
    EXPECT_FALSE(output.contains("INVALID")) << output.toStdString();
    // The catalogues compiled into the program answer the host's language.
    EXPECT_TRUE(output.contains("<text>Aktivieren</text>")) << output.toStdString();
    // The router took the choice.
    bool chosen = false;
    // Item 3 in the menu is rule 2 for the router, hence the byte 2.
    for (const standin::RouterPacket& packet : rig.router.packets())
        chosen = chosen || (packet.command() == plugintest::kSetQos && packet.data() == QByteArray(1, '\2'));
    EXPECT_TRUE(chosen);
}
