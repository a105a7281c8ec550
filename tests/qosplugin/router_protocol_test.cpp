// The router's packet forms, the connection's reads and writes and the
// commit exchange, against the stand-in router.

#include "qosplugin/APIConnection.h"
#include "standins/router/StandInRouter.h"
#include "tests/qosplugin/router_support.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

using namespace ravost;
using routertest::hex;
using standin::ScriptedReply;
using standin::StandInRouter;

namespace {

// Each test gets a router of its own, because Google Test builds a new fixture object per test.
// The sequence counter is different: it is a static member of CAPIConnection and runs on from test
// to test, so a test that compares whole packets has to set it first.
class RouterProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::ensureApp();
        // The router is a member, so it is constructed before SetUp runs. A fatal failure here
        // keeps the test body from running against a port nobody listens on.
        ASSERT_TRUE(router.isListening());
    }

    // A failed connect is recorded as a non-fatal failure and the connection is handed back all
    // the same, so the pointer is never null and the caller's own checks still run.
    std::unique_ptr<CAPIConnection> connect() {
        auto connection = std::make_unique<CAPIConnection>();
        connection->connectToHost(router.address(), router.port());
        EXPECT_TRUE(connection->waitForConnected(2000));
        return connection;
    }

    StandInRouter router;
};

// An empty chunk list is how the cases script a router that says nothing. With closeAfter it hangs
// up without a reply, without it the reader has to run into its timeout.
ScriptedReply reply(QList<QByteArray> chunks, int pauseMs = 0, bool closeAfter = false) {
    ScriptedReply r;
    r.chunks = chunks;
    r.pauseMs = pauseMs;
    r.closeAfter = closeAfter;
    return r;
}

// Wrapping at 251 rather than 256 keeps the pattern out of step with byte boundaries: index 250
// holds 250, index 251 holds 0 and index 256 holds 5. A payload cut or shifted by 256 bytes
// therefore can't compare equal.
QByteArray bytesCounting(int n) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i) bytes.append(static_cast<char>(i % 251));
    return bytes;
}

constexpr unsigned char kProbe = 0x40;  // a command the stand-in only answers by script

TEST_F(RouterProtocolTest, PacketsAreByteExactAndShareOneWrappingSequenceCounter) {
    // 65534 is ff fe, two steps before the 16-bit counter wraps. The four packets below take ff
    // fe, ff ff, 00 00 and 00 01, which leaves 2 as the next number.
    CAPIConnection::m_sequenceNumber = 65534;
    {
        auto first = connect();
        ASSERT_TRUE(first->WriteSetup(RouterRequest(0x12, hex("0a 0b 0c"))));
        ASSERT_TRUE(first->WriteCommit());
    }
    {
        auto second = connect();
        ASSERT_TRUE(second->WriteReset());
        ASSERT_TRUE(second->WriteSetup(RouterRequest(0x73)));
    }
    // A write can return before the router has taken the packet in, so the list is copied only
    // after all four have arrived.
    ASSERT_TRUE(router.waitForPackets(4, 5000));
    const QList<standin::RouterPacket> packets = router.packets();
    ASSERT_EQ(packets.size(), 4);
    // After 02 come the sequence number, the packet type and a two-byte body length, high byte
    // first. The body is the command, one data length byte and the data, so three data bytes give
    // 2 + 3 = 5.
    EXPECT_EQ(packets[0].bytes, hex("02 ff fe 00 00 05 12 03 0a 0b 0c"));
    EXPECT_EQ(packets[1].bytes, hex("02 ff ff 01 00 00"));
    EXPECT_EQ(packets[2].bytes, hex("02 00 00 03 00 02 00 01"));
    // A setup without data still carries its zero length byte, hence a body of two bytes.
    EXPECT_EQ(packets[3].bytes, hex("02 00 01 00 00 02 73 00"));
    EXPECT_EQ(packets[0].connection, packets[1].connection);
    EXPECT_EQ(packets[2].connection, packets[3].connection);
    // The numbers ran on although the packets came over two connections, so the counter belongs to
    // the class and not to the connection.
    EXPECT_NE(packets[0].connection, packets[2].connection);
    EXPECT_EQ(CAPIConnection::m_sequenceNumber, 2);
}

TEST_F(RouterProtocolTest, SetupDataBeyondTheLengthByteIsRefusedWithoutUsingASequenceNumber) {
    CAPIConnection::m_sequenceNumber = 100;
    auto connection = connect();
    // The data length has to fit one byte, so 256 is the first size refused. The counter must stay
    // at 100, or the next packet would leave a gap in the numbering.
    EXPECT_FALSE(connection->WriteSetup(RouterRequest(0x73, QByteArray(256, 'x'))));
    EXPECT_EQ(CAPIConnection::m_sequenceNumber, 100);
    ASSERT_TRUE(connection->WriteSetup(RouterRequest(0x73, QByteArray(255, 'y'))));
    ASSERT_TRUE(router.waitForPackets(1, 5000));
    const QList<standin::RouterPacket> packets = router.packets();
    // Both writes used the same connection, so anything sent for the refused request would have
    // arrived first and be counted here.
    ASSERT_EQ(packets.size(), 1);
    // The body is 2 + 255 = 257 bytes, which is 01 01, and the sequence number 100 is 64.
    EXPECT_EQ(packets[0].bytes.left(8), hex("02 00 64 00 01 01 73 ff"));
    EXPECT_EQ(packets[0].bytes.mid(8), QByteArray(255, 'y'));
}

// One scripted reply and what the read must make of it. When ok is false, the expectations after
// it are not looked at.
struct VariableCase {
    const char* name;
    // True for a first byte followed by a one-byte length, false for a first byte followed by a
    // two-byte length, high byte first.
    bool shortPrefix;
    ScriptedReply reply;
    int timeoutMs;
    bool ok;
    unsigned char firstByte;
    // The length as announced, even when fewer bytes came: the case closed after "abcd" still
    // expects 10.
    quint16 length;
    // A complete payload is one byte longer than its announced length, so 200 means 201 bytes and
    // "abc" with length 3 brings its closing zero along. Length zero is the exception and reads
    // nothing.
    QByteArray payload;
    QByteArray leftOver;  // bytes the read must leave unread
};

TEST_F(RouterProtocolTest, VariableSizeRepliesAreReadAsAnnounced) {
    const QByteArray payload201 = bytesCounting(201);
    const QByteArray payload259 = bytesCounting(259);
    // The header counts prefix and payload together: 203 is 2 + 201 with the short prefix and 262
    // is 3 + 259 with the long one. The split reply breaks inside the header and again inside the
    // prefix, so neither can be had from a single read. A router that closes early still gives
    // true with whatever arrived; the cases expecting false are those where not one byte comes.
    const QList<VariableCase> cases = {
        {"header length zero reads nothing more",
         true,
         reply({StandInRouter::header(0, 0, 0) + "XY"}),
         2000,
         true,
         0,
         0,
         {},
         "XY"},
        {"short prefix length 200 reads 201 bytes", true,
         reply({StandInRouter::header(0, 0, 203) + hex("6e c8") + payload201 + "ZZ"}), 2000, true, 0x6e, 200,
         payload201, "ZZ"},
        {"long prefix length 0x0102 reads 259 bytes",
         false,
         reply({StandInRouter::header(0, 0, 262) + hex("6e 01 02") + payload259}),
         2000,
         true,
         0x6e,
         0x0102,
         payload259,
         {}},
        {"payload length zero",
         false,
         reply({StandInRouter::header(0, 0, 3) + hex("6e 00 00") + "Q"}),
         2000,
         true,
         0x6e,
         0,
         {},
         "Q"},
        {"reply split over several segments",
         true,
         reply({hex("02 00"), hex("00 00 00 06 29"), hex("03 61"), hex("62 63 00")}, 150),
         2000,
         true,
         0x29,
         3,
         QByteArray("abc\0", 4),
         {}},
        {"router closes before the announced payload is in",
         true,
         reply({StandInRouter::header(0, 0, 13) + hex("29 0a") + "abcd"}, 0, true),
         2000,
         true,
         0x29,
         10,
         "abcd",
         {}},
        {"prefix cut short by the router closing",
         true,
         reply({StandInRouter::header(0, 0, 3) + hex("29")}, 0, true),
         2000,
         true,
         0x29,
         0,
         {},
         {}},
        {"router closes without replying", true, reply({}, 0, true), 2000, false, 0, 0, {}, {}},
        {"router stays silent", true, reply({}), 300, false, 0, 0, {}, {}},
    };
    for (const VariableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The router serves all the cases, so the script for the probe command is replaced each
        // time. The new connection keeps unread bytes or a closed socket of one case away from the
        // next.
        router.setReply(kProbe, c.reply);
        auto connection = connect();
        ASSERT_TRUE(connection->WriteSetup(RouterRequest(kProbe)));
        VariableSizeRouterReply result;
        // A marker, so that a read which returns true without setting the payload is noticed,
        // above all where an empty payload is expected.
        result.payload = "untouched";
        const bool ok = connection->ReadVariableSizeCommitResponse(&result, c.shortPrefix, c.timeoutMs);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(result.firstByte, c.firstByte);
        EXPECT_EQ(result.length, c.length);
        EXPECT_EQ(result.payload, c.payload);
        // Reading exactly the surplus shows that the response read stopped at the right byte. Had
        // it taken too much, this read would come up short.
        if (!c.leftOver.isEmpty()) {
            QByteArray rest;
            ASSERT_TRUE(connection->Read(rest, static_cast<unsigned long long>(c.leftOver.size()), 2000));
            EXPECT_EQ(rest, c.leftOver);
        }
    }
}

struct FixedCase {
    const char* name;
    ScriptedReply reply;
    int timeoutMs;
    // True as soon as a reply has begun to fill the body, even if the router closes after three of
    // the five bytes.
    bool ok;
    QByteArray destination;  // six bytes: the five of the body and one beyond
};

TEST_F(RouterProtocolTest, FixedSizeRepliesFillWhatArrivedAndLeaveTheRestAsInitialised) {
    const QList<FixedCase> cases = {
        {"whole reply", reply({StandInRouter::header(0, 0, 5) + hex("5f 03 02 00 07")}), 2000, true,
         hex("5f 03 02 00 07 ee")},
        {"reply split over several segments",
         reply({hex("02 00 00"), hex("00 00 05 5f"), hex("03 02"), hex("01 09")}, 150), 2000, true,
         hex("5f 03 02 01 09 ee")},
        {"router closes after part of the body", reply({StandInRouter::header(0, 0, 5) + hex("5f 03 02")}, 0, true),
         2000, true, hex("5f 03 02 ee ee ee")},
        {"surplus bytes stay out of the body", reply({StandInRouter::header(0, 0, 7) + hex("5f 03 02 00 07 aa bb")}),
         2000, true, hex("5f 03 02 00 07 ee")},
        {"router stays silent", reply({}), 300, false, hex("ee ee ee ee ee ee")},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        router.setReply(kProbe, c.reply);
        auto connection = connect();
        ASSERT_TRUE(connection->WriteSetup(RouterRequest(kProbe)));
        // No scripted reply contains ee, so a byte still holding it was not written. The sixth
        // byte lies beyond the five asked for and shows an overrun.
        QByteArray destination(6, '\xee');
        EXPECT_EQ(connection->ReadCommitResponse(destination.data(), 5, c.timeoutMs), c.ok);
        EXPECT_EQ(destination, c.destination);
    }
}

// The reply body is a list of pairs, status first and parameter second: 05 70 is error 5 for
// parameter 0x70, and 00 00 stands for success on all parameters.
struct CommitCase {
    const char* name;
    ScriptedReply commitReply;
    bool ok;
    // Each text only has to occur somewhere in a captured line. Order and additional lines are not
    // checked.
    QStringList expectedLines;
};

TEST_F(RouterProtocolTest, CommitExchangeReportsEachStatusPairAndFailsOnlyWhenTheBodyIsMissing) {
    // An error status is only logged and the exchange still returns true. It returns false when no
    // status pair can be read, either because the body is empty or because the router closed.
    const QList<CommitCase> cases = {
        {"all parameters",
         reply({StandInRouter::commitReply(hex("00 00"))}),
         true,
         {"Commit succeeded on all parameters", "Done committing multiple."}},
        {"one parameter", reply({StandInRouter::commitReply(hex("00 70"))}), true, {"Commit succeeded on param 0x70"}},
        {"error status does not change the result",
         reply({StandInRouter::commitReply(hex("05 70"))}),
         true,
         {"ERROR 0x5 with parameter 0x70"}},
        {"several pairs",
         reply({StandInRouter::commitReply(hex("00 70 07 76"))}),
         true,
         {"Commit succeeded on param 0x70", "ERROR 0x7 with parameter 0x76"}},
        {"reply header split over segments",
         reply({hex("02 00 00 01"), hex("00 02 00 00")}, 150),
         true,
         {"Commit succeeded on all parameters"}},
        {"empty body",
         reply({StandInRouter::commitReply({})}),
         false,
         {"Done committing multiple.", "First parameter code: 0x70", "Error communicating with Ravost"}},
        {"router closes without a reply", reply({}, 0, true), false, {"First parameter code: 0x70"}},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        router.setCommitReply(c.commitReply);
        // The router keeps its packets across cases, so without this the count of three would
        // include those of the case before.
        router.clearPackets();
        // The expected packets below contain the numbers 7, 8 and 9, so the shared counter has to
        // start afresh for each case.
        CAPIConnection::m_sequenceNumber = 7;
        auto connection = connect();
        routertest::DebugCapture capture;
        EXPECT_EQ(connection->CommitSettings({RouterRequest(0x70, hex("01")), RouterRequest(0x76, hex("00"))}), c.ok);
        for (const QString& line : c.expectedLines) EXPECT_TRUE(capture.contains(line)) << line.toStdString();
        if (c.ok) {
            EXPECT_FALSE(capture.contains("First parameter code"));
        }
        ASSERT_TRUE(router.waitForPackets(3, 5000));
        const QList<standin::RouterPacket> packets = router.packets();
        ASSERT_EQ(packets.size(), 3);
        // The requests go out as one setup each, in the order given, and a single commit without a
        // body closes the exchange.
        EXPECT_EQ(packets[0].bytes, hex("02 00 07 00 00 03 70 01 01"));
        EXPECT_EQ(packets[1].bytes, hex("02 00 08 00 00 03 76 01 00"));
        EXPECT_EQ(packets[2].bytes, hex("02 00 09 01 00 00"));
    }
}

TEST_F(RouterProtocolTest, CommitWithoutRequestsSaysSoWhenItFails) {
    router.setCommitReply(reply({}, 0, true));
    auto connection = connect();
    routertest::DebugCapture capture;
    // With no requests the commit is still sent, as the only packet. The failure message has no
    // first parameter code to name and uses a text of its own.
    EXPECT_FALSE(connection->CommitSettings({}));
    EXPECT_TRUE(capture.contains("Did not send any parameter codes in commit"));
    ASSERT_TRUE(router.waitForPackets(1, 5000));
    EXPECT_EQ(router.packets()[0].type(), PacketCommit);
}

TEST_F(RouterProtocolTest, SetupThatCannotBeWrittenEndsTheCommitExchangeBeforeTheCommit) {
    // The router would report success, so the false result below can only come from the setup that
    // was refused.
    router.setCommitReply(reply({StandInRouter::commitReply(hex("00 00"))}));
    auto connection = connect();
    EXPECT_FALSE(connection->CommitSettings(
        {RouterRequest(0x70, hex("01")), RouterRequest(0x73, QByteArray(300, 'x')), RouterRequest(0x76, hex("01"))}));
    // A later packet on the same connection shows nothing else was sent.
    ASSERT_TRUE(connection->WriteReset());
    ASSERT_TRUE(router.waitForPackets(2, 5000));
    const QList<standin::RouterPacket> packets = router.packets();
    // The first setup had already gone out when the 300-byte one was refused. Neither the third
    // request nor a commit follows it, so the next packet is the reset.
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(packets[0].command(), 0x70);
    EXPECT_EQ(packets[0].type(), PacketSetup);
    EXPECT_EQ(packets[1].type(), PacketReset);
}

TEST(RouterDump, HexTextOfBytes) {
    struct Case {
        QByteArray bytes;
        bool withLength;
        QString text;
    };
    // Bytes from 80 up are included because a signed char would be widened to something like
    // fffffffe. With the length shown, every byte is preceded by a blank, which gives two blanks
    // after the colon and leaves one when there are no bytes.
    const QList<Case> cases = {
        {{}, false, ""},
        {{}, true, "Length: 0: "},
        {hex("02 ff 80 0a"), false, "02 ff 80 0a"},
        {hex("00"), true, "Length: 1:  00"},
        {hex("7f 80 fe"), true, "Length: 3:  7f 80 fe"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpData(c.bytes, c.withLength), c.text) << c.text.toStdString();
}

TEST_F(RouterProtocolTest, ExchangeIsLoggedAndThePasswordNeverAppears) {
    router.setReply(kProbe, reply({StandInRouter::header(0, 0, 2) + hex("40 00")}));
    CAPIConnection::m_sequenceNumber = 0x0102;
    auto connection = connect();
    // Installed before the writes, since only messages logged while it lives are collected.
    routertest::DebugCapture capture;
    ASSERT_TRUE(connection->WriteSetup(RouterRequest(0x26, "hunter2")));
    ASSERT_TRUE(connection->WriteSetup(RouterRequest(kProbe)));
    QByteArray received;
    ASSERT_TRUE(connection->Read(received, 8, 2000));

    // Packets are logged as hex text, so the data is looked for in that form, in every captured
    // line.
    const QString hunter = dumpData("hunter2", false);
    for (const QString& line : capture.lines()) EXPECT_FALSE(line.contains(hunter)) << line.toStdString();
    // The logged packet stops after the data length byte. The body length 9, which is 2 + 7, still
    // counts the seven bytes held back.
    EXPECT_TRUE(capture.contains("Sending : 02 01 02 00 00 09 26 07 : to the router"));
    EXPECT_TRUE(capture.contains("Sending : 02 01 03 00 00 02 40 00 : to the router"));
    EXPECT_TRUE(capture.contains("Received : Length: 8:  02 00 00 00 00 02 40 00 : from the router"));
    EXPECT_TRUE(capture.contains("Writing setup 0x26"));
}

TEST(RouterLiveSleep, ProcessesEventsWhileItWaits) {
    routertest::ensureApp();
    bool fired = false;
    // The timer can only fire if events are processed on this thread during the sleep. 5 ms
    // against 200 leaves room for a slow machine.
    QTimer::singleShot(5, [&fired] { fired = true; });
    LiveSleep(200);
    EXPECT_TRUE(fired);
}

}  // namespace
