// The router operations of the API client and router discovery, against
// the stand-in router.

#include "qosplugin/RavostAPIClient.h"
#include "standins/router/StandInRouter.h"
#include "tests/qosplugin/router_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ravost;
using routertest::hex;
using standin::RouterPacket;
using standin::ScriptedReply;
using standin::StandInRouter;

namespace {

// Packs a scripted answer for setReply. The pieces in chunks go out one by one, pauseMs apart, so
// a test can cut a reply at a chosen byte; an empty list makes the router stay silent.
ScriptedReply reply(QList<QByteArray> chunks, int pauseMs = 0, bool closeAfter = false) {
    ScriptedReply r;
    r.chunks = chunks;
    r.pauseMs = pauseMs;
    r.closeAfter = closeAfter;
    return r;
}

// Googletest builds a new fixture for each test, so each one starts with its own router, an empty
// packet list and the three rules set below. The sequence counter and the broadcast source belong
// to the client classes, not to the fixture, so they outlive a test and have to be put back by
// hand.
class RouterClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::ensureApp();
        ASSERT_TRUE(router.isListening());
        router.setQosRules({"Gaming", "Video", "Voice"});
        // The counter is static, so without this the bytes expected below would depend on which
        // tests ran before. It travels high byte first: the first packet of a test carries 01 00,
        // the next 01 01.
        CAPIConnection::m_sequenceNumber = 0x0100;
    }

    // The source is stored on the class. One left installed by a discovery test would still be in
    // use in the next test.
    void TearDown() override { CRavostAPIClient::setBroadcastAddressSource(nullptr); }

    CRavostAPIClient client() { return CRavostAPIClient(router.address(), router.port()); }

    // Waits until the router has seen the expected number of packets, then returns the whole list,
    // which can be shorter after a timeout or longer if more were sent. A timeout is only an
    // EXPECT failure and the test goes on, so callers check the size before they index.
    QList<RouterPacket> packets(int expected) {
        EXPECT_TRUE(router.waitForPackets(expected, 5000));
        return router.packets();
    }

    StandInRouter router;
};

TEST_F(RouterClientTest, GetAPIVersionIsByteExactAndDecidesAboutEvents) {
    struct Case {
        unsigned char major, minor, patch;
        bool events;
    };
    // The versions sit around the limit 2.0.7 and show that major, minor and patch are compared in
    // that order. 1.9.9 is refused although its minor and patch are larger, 2.1.0 passes although
    // its patch is smaller, and 2.0.255 passes only if the patch is read as an unsigned byte.
    const QList<Case> cases = {
        {2, 0, 6, false}, {2, 0, 7, true},  {2, 1, 0, true},   {3, 0, 0, true},
        {1, 9, 9, false}, {2, 0, 0, false}, {2, 0, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2.%3").arg(c.major).arg(c.minor).arg(c.patch).toStdString());
        router.setApiVersion(c.major, c.minor, c.patch);
        router.clearPackets();
        // Reset for each case, so that one pair of byte strings, with 0a 0b and 0a 0c, fits every
        // pass of the loop.
        CAPIConnection::m_sequenceNumber = 0x0A0B;
        CRavostAPIClient api = client();
        // 99 occurs in none of the cases, so a value the client failed to write would show.
        unsigned char major = 99, minor = 99, patch = 99;
        ASSERT_TRUE(api.GetAPIVersion(major, minor, patch));
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(patch, c.patch);
        // This asks the router again instead of using the answer just read, which is why two
        // packets are expected below.
        EXPECT_EQ(api.VersionSupportsUDP(), c.events);
        const QList<RouterPacket> sent = packets(2);
        ASSERT_EQ(sent.size(), 2);
        // The six header bytes are 02, the sequence number 0a 0b, the packet type 00 for setup and
        // the length 00 02. The length covers what follows: the command 5f and its own data
        // length, here 00.
        EXPECT_EQ(sent[0].bytes, hex("02 0a 0b 00 00 02 5f 00"));
        EXPECT_EQ(sent[1].bytes, hex("02 0a 0c 00 00 02 5f 00"));
        // Two separate requests use two connections. Only a setup and its commit share one, as the
        // SetQOSTopPriority test shows.
        EXPECT_NE(sent[0].connection, sent[1].connection);
    }
}

TEST_F(RouterClientTest, GetAPIVersionSplitAcrossReadsIsReadWhole) {
    // The first piece ends inside the six-byte header and the last two cut through the version, so
    // a client that took one read for one reply would fail. The length 00 05 counts 5f, 03 and the
    // three version bytes. The reply carries sequence 0 while the request carried 0x0100, so the
    // client must not insist on a match.
    router.setReply(CmdGetAPIVersion, reply({hex("02 00 00 00"), hex("00 05 5f 03"), hex("02"), hex("01 09")}, 120));
    unsigned char major = 0, minor = 0, patch = 0;
    CRavostAPIClient api = client();
    ASSERT_TRUE(api.GetAPIVersion(major, minor, patch));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(patch, 9);
}

TEST_F(RouterClientTest, GetQOSRulesSendsTheLocaleWithHyphensAndReturnsThePayload) {
    struct Case {
        QString locale;
        QByteArray sent;
    };
    // Every underscore becomes a hyphen, not just the first. The last case has a letter of two
    // UTF-8 bytes: three characters travel as four bytes, and the length byte must say 4. An empty
    // locale is still sent, with length 0.
    const QList<Case> cases = {
        {"zh_Hant", "zh-Hant"},
        {"en-US", "en-US"},
        {"pt_BR_x", "pt-BR-x"},
        {"", ""},
        {QString::fromUtf8("\xc3\xa9_x"), "\xc3\xa9-x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        router.clearPackets();
        CAPIConnection::m_sequenceNumber = 0x0203;
        // The old content must be replaced, not appended to.
        QByteArray rules = "old";
        CRavostAPIClient api = client();
        ASSERT_TRUE(api.GetQOSRules(rules, c.locale));
        // The explicit size keeps the closing zero byte in the comparison: 8 + 7 + 7 characters
        // for the three lines, plus 1, make 23. The numbers before the names count from 1, while
        // SetQOSTopPriority counts from 0.
        EXPECT_EQ(rules, QByteArray("1Gaming\n2Video\n3Voice\n\0", 23));
        const QList<RouterPacket> sent = packets(1);
        ASSERT_EQ(sent.size(), 1);
        QByteArray expected = hex("02 02 03 00 00");
        // Low byte of the header length; the high byte 00 is already in the hex string. The 2
        // stands for the command and the length byte: zh-Hant has 7 bytes, so the packet goes on
        // with 09 6e 07.
        expected.append(static_cast<char>(c.sent.size() + 2));
        expected.append('\x6e');
        expected.append(static_cast<char>(c.sent.size()));
        expected.append(c.sent);
        EXPECT_EQ(sent[0].bytes, expected);
    }
}

TEST_F(RouterClientTest, RulesReplySplitAcrossReadsIsReadWhole) {
    const QByteArray whole = StandInRouter::variableReply(CmdGetQOSRules, "1Gaming\n2Video\n", false);
    // Cuts after bytes 4, 9 and 15. The first falls inside the header and the others in what
    // follows it, so both parts have to be gathered over several reads.
    router.setReply(CmdGetQOSRules, reply({whole.left(4), whole.mid(4, 5), whole.mid(9, 6), whole.mid(15)}, 120));
    QByteArray rules;
    CRavostAPIClient api = client();
    ASSERT_TRUE(api.GetQOSRules(rules, "en-US"));
    // 8 + 7 characters and the closing zero byte make 16.
    EXPECT_EQ(rules, QByteArray("1Gaming\n2Video\n\0", 16));
}

TEST_F(RouterClientTest, QosOffIsTheSingleByteFF) {
    router.setQosEnabled(false);
    QByteArray rules = "old";
    CRavostAPIClient api = client();
    ASSERT_TRUE(api.GetQOSRules(rules, "en-US"));
    // QoS being off counts as a successful read. The caller has to recognise the lone ff, which
    // comes without the zero byte that ends a rule list.
    EXPECT_EQ(rules, QByteArray("\xff", 1));
}

TEST_F(RouterClientTest, SetQOSTopPriorityIsSetupThenCommitOnOneConnection) {
    CRavostAPIClient api = client();
    // The position counts from 0 in the router's current list, so 1 means Video, the second rule.
    ASSERT_TRUE(api.SetQOSTopPriority(1));
    const QList<RouterPacket> sent = packets(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].bytes, hex("02 01 00 00 00 03 70 01 01"));
    // The commit is a bare header of type 01 with length 0. It takes a sequence number of its own,
    // 01 01 after the setup's 01 00.
    EXPECT_EQ(sent[1].bytes, hex("02 01 01 01 00 00"));
    EXPECT_EQ(sent[0].connection, sent[1].connection);
    // The chosen rule moves to the front and the others keep their order: Gaming, Video, Voice
    // becomes Video, Gaming, Voice.
    EXPECT_EQ(router.qosRules(), (QList<QByteArray>{"Video", "Gaming", "Voice"}));

    // Only the low 8 bits of the position travel.
    router.clearPackets();
    ASSERT_TRUE(api.SetQOSTopPriority(0x102));
    EXPECT_EQ(packets(2)[0].data(), hex("02"));
}

TEST_F(RouterClientTest, SetQOSEnabledSendsFEOrFF) {
    CRavostAPIClient api = client();
    ASSERT_TRUE(api.SetQOSEnabled(false));
    EXPECT_FALSE(router.qosEnabled());
    ASSERT_TRUE(api.SetQOSEnabled(true));
    EXPECT_TRUE(router.qosEnabled());
    // Each call sends a setup and a commit, so the setups are at indexes 0 and 2 and the sequence
    // numbers run from 01 00 to 01 03.
    const QList<RouterPacket> sent = packets(4);
    ASSERT_EQ(sent.size(), 4);
    // This is the same command 70 that moves a rule to the top. Only the data byte tells the uses
    // apart: ff switches QoS off, fe switches it on, and a small number is a position.
    EXPECT_EQ(sent[0].bytes, hex("02 01 00 00 00 03 70 01 ff"));
    EXPECT_EQ(sent[2].bytes, hex("02 01 02 00 00 03 70 01 fe"));
    EXPECT_EQ(sent[3].type(), PacketCommit);
}

TEST_F(RouterClientTest, ReadOperationsDecodeTheirReplies) {
    struct Case {
        const char* name;
        unsigned char command;
        QByteArray reply;
        std::function<QString(CRavostAPIClient&)> call;  // "ok:<value>" or "failed:<value>"
        QString expected;
    };
    // Joins the return value and the output value into one string, so a single comparison checks
    // both and calls with different output types fit into one table.
    auto flag = [](bool ok, const QString& value) { return (ok ? "ok:" : "failed:") + value; };
    const QList<Case> cases = {
        {"DetectPPPoE", CmdDetectPPPoE, StandInRouter::fixedReply(CmdDetectPPPoE, hex("07")),
         [&](CRavostAPIClient& c) {
             OLD_TunnelingServerMode m;
             bool ok = c.DetectPPPoE(m);
             return flag(ok, QString::number(m));
         },
         "ok:7"},
        {"DetectPPPoE short reply reads zero", CmdDetectPPPoE, StandInRouter::header(0, 0, 2) + hex("12 00"),
         [&](CRavostAPIClient& c) {
             // The reply holds the command 12 and a data length of 0, so there is no value byte to
             // read. That is a success with value 0, unlike a missing connection, which fails and
             // leaves 0xFF.
             OLD_TunnelingServerMode m;
             bool ok = c.DetectPPPoE(m);
             return flag(ok, QString::number(m));
         },
         "ok:0"},
        {"GetWANConnectionState", CmdGetWANConnectionState,
         StandInRouter::fixedReply(CmdGetWANConnectionState, hex("03")),
         [&](CRavostAPIClient& c) {
             OLD_WANConnectionState s;
             bool ok = c.GetWANConnectionState(s);
             return flag(ok, QString::number(s));
         },
         "ok:3"},
        {"HasModem yes", CmdHasModem, StandInRouter::fixedReply(CmdHasModem, hex("02 00 00 00 00 00")),
         [&](CRavostAPIClient& c) {
             // Any nonzero first byte means yes; here it is 02, not 01.
             bool v;
             bool ok = c.HasModem(v);
             return flag(ok, QString::number(v));
         },
         "ok:1"},
        {"HasModem no", CmdHasModem, StandInRouter::fixedReply(CmdHasModem, hex("00 01 01 01 01 01")),
         [&](CRavostAPIClient& c) {
             // Only the first of the six bytes counts, so the 01 bytes behind a leading 00 change
             // nothing.
             bool v;
             bool ok = c.HasModem(v);
             return flag(ok, QString::number(v));
         },
         "ok:0"},
        {"SupportsWPA", CmdSupportsWPA, StandInRouter::fixedReply(CmdSupportsWPA, hex("01")),
         [&](CRavostAPIClient& c) {
             bool v;
             bool ok = c.SupportsWPA(v);
             return flag(ok, QString::number(v));
         },
         "ok:1"},
        {"SupportsDualWPA second of two", CmdSupportsDualWPA,
         StandInRouter::fixedReply(CmdSupportsDualWPA, hex("00 01")),
         [&](CRavostAPIClient& c) {
             // One set flag is enough, wherever it stands among the counted bytes.
             bool v;
             bool ok = c.SupportsDualWPA(v);
             return flag(ok, QString::number(v));
         },
         "ok:1"},
        {"SupportsDualWPA count limits the look", CmdSupportsDualWPA,
         StandInRouter::header(0, 0, 6) + hex("4c 01 00 01 01 01"),
         [&](CRavostAPIClient& c) {
             // The count byte is 01, so only the 00 after it is looked at. The three 01 bytes
             // behind it are in the packet but outside the count.
             bool v;
             bool ok = c.SupportsDualWPA(v);
             return flag(ok, QString::number(v));
         },
         "ok:0"},
        {"SupportsDualWPA count above four looks at four bytes", CmdSupportsDualWPA,
         StandInRouter::header(0, 0, 7) + hex("4c 09 00 00 00 00 01"),
         [&](CRavostAPIClient& c) {
             // The count says 9, but the look stops after four bytes, all 00. The 01 in fifth
             // place must not be reached.
             bool v;
             bool ok = c.SupportsDualWPA(v);
             return flag(ok, QString::number(v));
         },
         "ok:0"},
        {"GetFirmwareVersion", CmdGetFirmwareVersion,
         StandInRouter::variableReply(CmdGetFirmwareVersion, "1.00.15T1", true),
         [&](CRavostAPIClient& c) {
             // The hex form makes the closing 00 visible, which the client hands over as part of
             // the value.
             QByteArray v = "old";
             bool ok = c.GetFirmwareVersion(v);
             return flag(ok, QString::fromLatin1(v.toHex()));
         },
         "ok:312e30302e3135543100"},
        {"GetIDCode", CmdGetIDCode, StandInRouter::variableReply(CmdGetIDCode, "AB", true),
         [&](CRavostAPIClient& c) {
             QByteArray v = "old";
             bool ok = c.GetIDCode(v);
             return flag(ok, QString::fromLatin1(v.toHex()));
         },
         "ok:414200"},
        {"GetDLNAServerStatus running", CmdGetDLNAServerStatus, StandInRouter::header(0, 0, 4) + hex("74 01 01 00"),
         [&](CRavostAPIClient& c) {
             // 01 stands for running. The 02 of the next case is nonzero as well and still reads
             // as false, so this is not a plain test for nonzero.
             bool v;
             bool ok = c.GetDLNAServerStatus(v);
             return flag(ok, QString::number(v));
         },
         "ok:1"},
        {"GetDLNAServerStatus stopped", CmdGetDLNAServerStatus, StandInRouter::header(0, 0, 4) + hex("74 01 02 00"),
         [&](CRavostAPIClient& c) {
             bool v;
             bool ok = c.GetDLNAServerStatus(v);
             return flag(ok, QString::number(v));
         },
         "ok:0"},
        {"GetDLNAServerStatus empty payload fails", CmdGetDLNAServerStatus, StandInRouter::header(0, 0, 0),
         [&](CRavostAPIClient& c) {
             // Starts as true so that the expected 0 proves the failing call writes false.
             bool v = true;
             bool ok = c.GetDLNAServerStatus(v);
             return flag(ok, QString::number(v));
         },
         "failed:0"},
        {"GetDLNAStorageRules", CmdGetDLNAStorageRules,
         StandInRouter::variableReply(CmdGetDLNAStorageRules, "r", false),
         [&](CRavostAPIClient& c) {
             QByteArray v;
             bool ok = c.GetDLNAStorageRules(hex("aa bb"), v);
             return flag(ok, QString::fromLatin1(v.toHex()));
         },
         "ok:7200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replies are scripted per command, so several cases can use the same command with
        // different answers.
        router.setReply(c.command, reply({c.reply}, 0, true));
        router.clearPackets();
        CRavostAPIClient api = client();
        EXPECT_EQ(c.call(api), c.expected);
        const QList<RouterPacket> sent = packets(1);
        ASSERT_GE(sent.size(), 1);
        EXPECT_EQ(sent[0].type(), PacketSetup);
        // The command byte ties the call to its operation; without this check a scripted reply
        // alone would not show which request was sent.
        EXPECT_EQ(sent[0].command(), c.command);
        router.clearReply(c.command);
    }
    // The loop clears the packets before each case, so only those of the last one are left here.
    // GetDLNAStorageRules therefore has to stay the last entry of the table; aa bb is the data it
    // was given.
    EXPECT_EQ(router.packets().last().data(), hex("aa bb"));
}

TEST_F(RouterClientTest, SettingOperationsSendTheirDataAndCommit) {
    struct Case {
        const char* name;
        std::function<bool(CRavostAPIClient&)> call;
        QByteArray setup;  // command, length byte, data
    };
    // Sixty characters is the longest password accepted; one more is refused in
    // RefusedRequestsSendNothing.
    const QString sixty(60, QLatin1Char('p'));
    const QList<Case> cases = {
        {"SetDLNAEnabled on", [](CRavostAPIClient& c) { return c.SetDLNAEnabled(true); }, hex("76 01 01")},
        {"SetDLNAEnabled off", [](CRavostAPIClient& c) { return c.SetDLNAEnabled(false); }, hex("76 01 00")},
        {"SetDLNAStorageManagementConfig",
         [](CRavostAPIClient& c) { return c.SetDLNAStorageManagementConfig(hex("01 02 03")); }, hex("73 03 01 02 03")},
        {"SetAuthenticationMode",
         [](CRavostAPIClient& c) { return c.SetAuthenticationMode(static_cast<AuthenticationMode>(5)); },
         hex("08 01 05")},
        {"SetWANStaticIP least significant byte first",
         [](CRavostAPIClient& c) { return c.SetWANStaticIP(QHostAddress("192.168.1.2")); }, hex("02 04 02 01 a8 c0")},
        {"RestoreDefaults", [](CRavostAPIClient& c) { return c.RestoreDefaults(); }, hex("27 00")},
        {"SetAdminPassword of sixty characters", [sixty](CRavostAPIClient& c) { return c.SetAdminPassword(sixty); },
         hex("26 3c") + sixty.toUtf8()},
        {"SetAdminPassword counts characters, not UTF-16 units",
         [](CRavostAPIClient& c) { return c.SetAdminPassword(QString::fromUtf8("\xf0\x9f\x94\x91").repeated(60)); },
         hex("26 f0") + QByteArray("\xf0\x9f\x94\x91").repeated(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router.clearPackets();
        CRavostAPIClient api = client();
        EXPECT_TRUE(c.call(api));
        const QList<RouterPacket> sent = packets(2);
        ASSERT_EQ(sent.size(), 2);
        // Skips the six header bytes, so the running sequence number does not matter here.
        EXPECT_EQ(sent[0].bytes.mid(6), c.setup);
        EXPECT_EQ(sent[1].type(), PacketCommit);
    }
}

TEST_F(RouterClientTest, RefusedRequestsSendNothing) {
    struct Case {
        const char* name;
        std::function<bool(CRavostAPIClient&)> call;
    };
    // Each case is just past a limit. 61 is one over the longest password, ::1 has no four-byte
    // form to send, and 256 bytes no longer fit the single length byte, which ends at 255.
    const QList<Case> cases = {
        {"password of 61 characters",
         [](CRavostAPIClient& c) { return c.SetAdminPassword(QString(61, QLatin1Char('p'))); }},
        {"WAN address that is not IPv4", [](CRavostAPIClient& c) { return c.SetWANStaticIP(QHostAddress("::1")); }},
        {"storage configuration too long for one setup",
         [](CRavostAPIClient& c) { return c.SetDLNAStorageManagementConfig(QByteArray(256, 'c')); }},
    };
    CRavostAPIClient api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call(api));
    }
    // Nothing was sent: the next packet the router sees is the first one.
    ASSERT_TRUE(api.RebootRouter());
    const QList<RouterPacket> sent = packets(1);
    ASSERT_EQ(sent.size(), 1);
    // The number is still 01 00 from SetUp, so the refused calls did not use up sequence numbers
    // either. Type 03 is the reset, with 00 01 as its data.
    EXPECT_EQ(sent[0].bytes, hex("02 01 00 03 00 02 00 01"));
}

TEST_F(RouterClientTest, SetupOnlyAndResetReadNoReply) {
    CRavostAPIClient api = client();
    // A request built from just a command and data goes out as a setup with no commit after it:
    // the next packet the router sees is already the reset, on a connection of its own.
    ASSERT_TRUE(api.sendRequest(RouterRequest(0x55, hex("09"))));
    ASSERT_TRUE(api.RebootRouter());
    const QList<RouterPacket> sent = packets(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].bytes, hex("02 01 00 00 00 03 55 01 09"));
    EXPECT_EQ(sent[1].bytes, hex("02 01 01 03 00 02 00 01"));
    EXPECT_NE(sent[0].connection, sent[1].connection);
}

TEST_F(RouterClientTest, SilentRouterTimesOutWithFailureValues) {
    // An empty list of pieces takes the place of the normal answer, so the connection is made and
    // the request arrives, but nothing comes back.
    router.setReply(CmdGetAPIVersion, reply({}));
    router.setReply(CmdGetFirmwareVersion, reply({}));
    CRavostAPIClient api = client();
    unsigned char major = 9, minor = 9, patch = 9;
    EXPECT_FALSE(api.GetAPIVersion(major, minor, patch));
    // The two calls fail differently. GetAPIVersion sets its outputs to 0, while
    // GetFirmwareVersion leaves the caller's value alone, so callers have to go by the return
    // value.
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 0);
    QByteArray firmware = "kept";
    EXPECT_FALSE(api.GetFirmwareVersion(firmware));
    EXPECT_EQ(firmware, "kept");
}

TEST_F(RouterClientTest, NoRouterMeansFailureWithNothingSent) {
    // The port is the one the router really listens on, so only the address can make these calls
    // fail.
    const quint16 port = router.port();
    // Another loopback address on which nothing listens.
    CRavostAPIClient api(QHostAddress("127.0.0.3"), port);
    // Starts at 1 so that the 0xFF written on failure can be told from a value left untouched.
    OLD_TunnelingServerMode mode = static_cast<OLD_TunnelingServerMode>(1);
    EXPECT_FALSE(api.DetectPPPoE(mode));
    EXPECT_EQ(mode, 0xFF);
    QByteArray rules = "kept";
    EXPECT_FALSE(api.GetQOSRules(rules, "en-US"));
    EXPECT_EQ(rules, "kept");
    EXPECT_FALSE(api.SetQOSEnabled(true));
    EXPECT_FALSE(api.canConnect(500));
    // With no version to read, the answer is no.
    EXPECT_FALSE(api.VersionSupportsUDP());

    CRavostAPIClient nowhere{QHostAddress(), port};
    EXPECT_FALSE(nowhere.SetQOSTopPriority(1));
    // Has to come before the last check, which does connect to the router.
    EXPECT_EQ(router.connectionCount(), 0);
    EXPECT_TRUE(CRavostAPIClient::canConnect(router.address(), port, 500));
}

TEST_F(RouterClientTest, DiscoveryTriesTheFirstHostThenTheBroadcastAddressInOrder) {
    // A second router next to the fixture's, on an address that one case passes off as a broadcast
    // address.
    StandInRouter onBroadcast(QHostAddress("127.0.0.9"));
    ASSERT_TRUE(onBroadcast.isListening());
    struct Case {
        const char* name;
        QList<QHostAddress> broadcasts;
        int port;
        QHostAddress expected;
    };
    const QList<Case> cases = {
        {"first host of the /24", {QHostAddress("127.0.0.255")}, router.port(), QHostAddress("127.0.0.1")},
        {"networks without a router are passed over",
         {QHostAddress("127.0.5.255"), QHostAddress("127.0.0.255")},
         router.port(),
         QHostAddress("127.0.0.1")},
        {"the broadcast address itself answers",
         {QHostAddress("127.0.0.9")},
         onBroadcast.port(),
         QHostAddress("127.0.0.9")},
        {"entries that are not IPv4 are skipped",
         {QHostAddress("::1"), QHostAddress(), QHostAddress("0.0.0.0"), QHostAddress("127.0.0.255")},
         router.port(),
         QHostAddress("127.0.0.1")},
        {"no router", {QHostAddress("127.0.6.255")}, router.port(), QHostAddress()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QHostAddress> broadcasts = c.broadcasts;
        // The lambda holds its own copy of the list, because the class keeps the source until
        // another one is set or TearDown clears it.
        CRavostAPIClient::setBroadcastAddressSource([broadcasts] { return broadcasts; });
        EXPECT_EQ(CRavostAPIClient::determineRouterAddress(c.port), c.expected);
    }
}

TEST_F(RouterClientTest, DiscoveryWithoutNetworksTriesNothing) {
    CRavostAPIClient::setBroadcastAddressSource([] { return QList<QHostAddress>(); });
    EXPECT_TRUE(CRavostAPIClient::determineRouterAddress(router.port()).isNull());
    // No built-in address is tried as a fallback.
    EXPECT_EQ(router.connectionCount(), 0);
}

TEST(RouterDiscovery, OnlyRunningNonLoopbackInterfacesWithIPv4BroadcastsCount) {
    // Builds an interface entry by hand, so the filter can be tested without depending on the
    // networks of the machine. A null broadcast leaves that field unset.
    auto entry = [](const char* ip, const char* broadcast) {
        QNetworkAddressEntry e;
        e.setIp(QHostAddress(ip));
        if (broadcast) e.setBroadcast(QHostAddress(broadcast));
        return e;
    };
    const QList<QNetworkAddressEntry> entries = {
        entry("192.168.1.20", "192.168.1.255"),
        entry("fe80::1", nullptr),
        entry("10.8.0.2", nullptr),  // point-to-point: no broadcast address
        entry("10.1.2.3", "10.1.255.255"),
    };
    // Both flags are needed; the second case has IsUp alone and yields nothing.
    const QNetworkInterface::InterfaceFlags up = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    struct Case {
        const char* name;
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> expected;
    };
    const QList<Case> cases = {
        {"running", up, {QHostAddress("192.168.1.255"), QHostAddress("10.1.255.255")}},
        {"not running", QNetworkInterface::IsUp, {}},
        {"loopback", up | QNetworkInterface::IsLoopBack, {}},
    };
    // The entries are the same in each case, so the flags alone decide between two addresses, in
    // the order of the entries, and none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRavostAPIClient::broadcastAddressesOf(c.flags, entries), c.expected);
    }
    // This part uses the real interfaces of the machine. Their number is unknown and may be zero,
    // so only the form of each address is checked.
    for (const QHostAddress& address : CRavostAPIClient::systemBroadcastAddresses()) {
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_NE(address.toIPv4Address(), 0u);
    }
}

}  // namespace
