// The router's event datagrams: decoding, dropping of malformed input, the
// Qt signals on the GUI thread, and a clean end while datagrams arrive.

#include "qosplugin/RouterBroadcastListener.h"
#include "standins/router/StandInRouter.h"
#include "tests/qosplugin/router_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ravost;
using routertest::hex;
using standin::StandInRouter;

namespace {

// One address in two types, for Qt and for Boost.Asio. It is both where the datagrams go and the
// sender the listeners accept, so the two constants must stay equal.
const QHostAddress kRouter("127.0.0.1");
const boost::asio::ip::address_v4 kRouterV4 = boost::asio::ip::make_address_v4("127.0.0.1");

// Collects events as text. The listener's callbacks add to it from their own threads while the
// test thread reads, so each method takes the lock and the readers return copies.
class EventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Events are handled on several threads, so their order in the log can differ from the order
    // of sending. Comparing sorted copies takes that out.
    std::vector<std::string> sorted() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> copy = m_events;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    bool contains(const std::string& event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    // An empty log gives an empty string instead of reading past the end.
    std::string last() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.empty() ? std::string() : m_events.back();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Turns each kind of event into one line of text, with enums as plain numbers, so WAN status 3
// reads as wan 3. The callbacks keep a reference to the log, so the log must be declared before
// the listener and outlive it.
void subscribeAll(RouterBroadcastListener& listener, EventLog& log) {
    listener.SubscribeRouterScheduleRebootNotification([&log](unsigned int minutes, unsigned int seconds) {
        log.add("reboot " + std::to_string(minutes) + " " + std::to_string(seconds));
    });
    listener.SubscribeRouterScheduleRebootCancelledNotification([&log] { log.add("cancelled"); });
    listener.SubscribeRouterWANStatusChangedNotification(
        [&log](RouterWANStatus status) { log.add("wan " + std::to_string(static_cast<int>(status))); });
    listener.SubscribeVpiVciDetectionStatusChangedNotification(
        [&log](VpiVciDetectionStatus status, unsigned short vpi, unsigned short vci) {
            log.add("vpivci " + std::to_string(static_cast<int>(status)) + " " + std::to_string(vpi) + " " +
                    std::to_string(vci));
        });
    listener.SubscribeADSLLineStateChangedNotification(
        [&log](ADSLLineState state) { log.add("adsl " + std::to_string(static_cast<int>(state))); });
    listener.SubscribeQoSStateChangedNotification([&log] { log.add("qos"); });
    listener.SubscribeDLNAStateChangedNotification([&log] { log.add("dlna"); });
    listener.SubscribeSSIDChangedNotification([&log](const std::string& ssid) { log.add("ssid " + ssid); });
}

// Polls every 2 ms and returns as soon as the condition holds. It runs no Qt event loop, so it
// suits callbacks made on the listener's threads; the tests with queued signals use
// routertest::waitUntil.
bool waitFor(const std::function<bool()>& condition, int deadlineMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Puts a header before an event given as code, length byte and data. The header length comes from
// the real size, so a case can falsify the event's own length byte and leave the header correct.
QByteArray datagram(const char* eventHex, unsigned char type = 4) {
    const QByteArray event = hex(eventHex);
    return StandInRouter::header(0x1234, type, static_cast<quint16>(event.size())) + event;
}

// The target is fixed to the loopback address; from sets the sender, which the listener compares
// with its router.
bool send(const QByteArray& bytes, quint16 port, const QHostAddress& from = kRouter) {
    return StandInRouter::sendDatagram(bytes, kRouter, port, from);
}

TEST(RouterListener, DecodesEachEventKind) {
    struct Case {
        const char* name;
        QByteArray datagram;
        std::string event;
    };
    // In 01 02 90 05 the data is 90 05, read as unsigned bytes: 144 minutes and 5 seconds. The two
    // numbers of a VPI/VCI event are 16 bits, high byte first, so 00 08 00 23 gives 8 and 35; with
    // the status alone both are 0. The long SSID makes 6 + 2 + 248 = 256 bytes.
    const QList<Case> cases = {
        {"QoS state", hex("02 00 07 04 00 02 a0 00"), "qos"},
        {"wrong packet type is still decoded", hex("02 00 07 03 00 02 a0 00"), "qos"},
        {"header sequence and length are not used", hex("02 ff ff 04 ff ff a0 00"), "qos"},
        {"scheduled reboot", datagram("01 02 90 05"), "reboot 144 5"},
        {"reboot cancelled", datagram("02 01 00"), "cancelled"},
        {"WAN status", datagram("08 01 03"), "wan 3"},
        {"VPI/VCI with values", datagram("09 05 02 00 08 00 23"), "vpivci 2 8 35"},
        {"VPI/VCI status only", datagram("09 01 04"), "vpivci 4 0 0"},
        {"ADSL line state", datagram("0a 01 ff"), "adsl 255"},
        {"DLNA state", datagram("a1 00"), "dlna"},
        {"SSID", datagram("04 03 61 62 63"), "ssid abc"},
        {"empty SSID", datagram("04 00"), "ssid "},
        {"SSID filling the whole receive buffer", StandInRouter::eventDatagram(EventSSIDChanged, QByteArray(248, 's')),
         "ssid " + std::string(248, 's')},
    };
    // Port 0 lets the system pick a free port, so tests do not collide. localPort tells which one
    // it was, and 0 there would mean that nothing was bound.
    RouterBroadcastListener listener(kRouterV4, 0);
    ASSERT_NE(listener.localPort(), 0);
    EventLog log;
    subscribeAll(listener, log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before sending. Read afterwards, it could already include the new event, and the
        // wait would run into its deadline.
        const std::size_t before = log.size();
        ASSERT_TRUE(send(c.datagram, listener.localPort()));
        // Waiting for each event before sending the next is what makes last() belong to this case.
        ASSERT_TRUE(waitFor([&] { return log.size() > before; }));
        EXPECT_EQ(log.last(), c.event);
    }
}

struct MalformedCase {
    const char* name;
    QList<QByteArray> datagrams;
    std::vector<std::string> events;  // what they may still fire
    // Cases that leave this out come from the router itself.
    QHostAddress from = kRouter;
};

TEST(RouterListener, MalformedDatagramsAreDroppedWithoutEffect) {
    // The accepted data lengths are 0 for QoS and DLNA, 1 for reboot cancelled, WAN status and
    // ADSL line state, 2 for a reboot and 1 or 5 for VPI/VCI. Each datagram stands alone: the two
    // halves of a split event are not joined. An SSID of 254 characters would still fit its length
    // byte, but the datagram has 6 + 2 + 254 = 262 bytes, more than the 256 of the longest one
    // accepted above.
    const QList<MalformedCase> cases = {
        {"empty datagram", {QByteArray()}, {}},
        {"header only", {hex("02 00 01 04 00 00")}, {}},
        {"header and code without length", {hex("02 00 01 04 00 01 a0")}, {}},
        {"QoS event with a data byte", {datagram("a0 01 00")}, {}},
        {"DLNA event with a data byte", {datagram("a1 01 00")}, {}},
        {"VPI/VCI event of length 3", {datagram("09 03 02 00 08")}, {}},
        {"reboot event of length 1", {datagram("01 01 05")}, {}},
        {"reboot cancelled of length 0", {datagram("02 00")}, {}},
        {"WAN status of length 2", {datagram("08 02 01 02")}, {}},
        {"ADSL line state of length 0", {datagram("0a 00")}, {}},
        {"unknown event code", {datagram("55 00")}, {}},
        {"events that carry nothing",
         {datagram("03 00"), datagram("05 01 01"), datagram("06 00"), datagram("07 01 0b")},
         {}},
        {"event shorter than its length byte", {datagram("c8 03 01 02 03")}, {}},
        {"length byte of 200 with few bytes", {datagram("04 c8 61 62")}, {}},
        {"an event split over two datagrams", {datagram("09 05 02 00"), hex("08 00 23")}, {}},
        {"datagram longer than the receive buffer",
         {StandInRouter::eventDatagram(EventSSIDChanged, QByteArray(254, 's'))},
         {}},
        {"surplus bytes after an event stay out of the next datagram",
         {datagram("a0 00 09 05 02"), datagram("08 01 03")},
         {"qos", "wan 3"}},
        {"surplus bytes that look like an event are not decoded", {datagram("a0 00 01 02 90 05")}, {"qos"}},
        {"datagram from another address", {datagram("a0 00")}, {}, QHostAddress("127.0.0.2")},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Outside the inner block, so it is still there when the last callbacks run during the
        // listener's destruction.
        EventLog log;
        {
            // A new listener for each case, so nothing received in one can affect the next.
            RouterBroadcastListener listener(kRouterV4, 0);
            ASSERT_NE(listener.localPort(), 0);
            subscribeAll(listener, log);
            for (const QByteArray& bytes : c.datagrams) ASSERT_TRUE(send(bytes, listener.localPort(), c.from));
            // A good datagram behind them must come through unchanged.
            ASSERT_TRUE(send(datagram("01 02 07 08"), listener.localPort()));
            ASSERT_TRUE(waitFor([&] { return log.contains("reboot 7 8"); }));
            // Destroying the listener waits for every event thread.
        }
        std::vector<std::string> expected = c.events;
        // The good datagram adds its own event to each case. The comparison comes after the block,
        // when no more events can arrive, so an unwanted one that was handled late is caught too.
        expected.push_back("reboot 7 8");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(log.sorted(), expected);
    }
}

TEST(RouterListener, QtSignalsReachTheGuiThreadQueued) {
    routertest::ensureApp();
    // Lives on the test thread. As the context of the connections below, it makes signals raised
    // on other threads wait in this thread's event queue.
    QObject receiver;
    QRouterBroadcastListener listener(nullptr, kRouter, 0);
    ASSERT_NE(listener.localPort(), 0);

    // No lock is needed on these containers, because the connected lambdas run on the test thread
    // while it processes events.
    std::vector<QThread*> qosThreads;
    QList<QList<int>> vpivci;
    QList<QList<uint>> reboots;
    QList<int> wan;
    QObject::connect(&listener, &QRouterBroadcastListener::sigQoSStateChanged, &receiver,
                     [&] { qosThreads.push_back(QThread::currentThread()); });
    QObject::connect(&listener, &QRouterBroadcastListener::sigVpiVciDetectionStatusChanged, &receiver,
                     [&](VpiVciDetectionStatus status, quint16 vpi, quint16 vci) {
                         vpivci.append({static_cast<int>(status), vpi, vci});
                     });
    QObject::connect(&listener, &QRouterBroadcastListener::sigRouterScheduleReboot, &receiver,
                     [&](uint minutes, uint seconds) {
                         reboots.append({minutes, seconds});
                     });
    QObject::connect(&listener, &QRouterBroadcastListener::sigRouterWANStatusChanged, &receiver,
                     [&](RouterWANStatus status) { wan.append(static_cast<int>(status)); });

    ASSERT_TRUE(send(hex("02 00 07 04 00 02 a0 00"), listener.localPort()));
    ASSERT_TRUE(routertest::waitUntil([&] { return !qosThreads.empty(); }));
    // The handler must run on the application's thread, not on the one that received the datagram.
    EXPECT_EQ(qosThreads.front(), QCoreApplication::instance()->thread());

    ASSERT_TRUE(send(datagram("09 05 02 00 08 00 23"), listener.localPort()));
    ASSERT_TRUE(send(datagram("01 02 90 05"), listener.localPort()));
    ASSERT_TRUE(send(datagram("08 01 06"), listener.localPort()));
    // The three events may be handled in any order, so each has its own list and the wait ends
    // when all of them are filled.
    ASSERT_TRUE(routertest::waitUntil([&] { return !vpivci.isEmpty() && !reboots.isEmpty() && !wan.isEmpty(); }));
    EXPECT_EQ(vpivci.front(), (QList<int>{2, 8, 35}));
    EXPECT_EQ(reboots.front(), (QList<uint>{144, 5}));
    EXPECT_EQ(wan.front(), 6);
    // The three later events must not have raised the QoS signal as well.
    EXPECT_EQ(qosThreads.size(), 1u);
    // Queued delivery copies the arguments, and Qt needs the enum types registered for that. A
    // name that was never registered gives an invalid type here. ADSLLineState is checked only
    // this way, since no such event is sent in this test.
    EXPECT_TRUE(QMetaType::fromName("RouterWANStatus").isValid());
    EXPECT_TRUE(QMetaType::fromName("VpiVciDetectionStatus").isValid());
    EXPECT_TRUE(QMetaType::fromName("ADSLLineState").isValid());
}

// Sends a stream of event datagrams to a port until stopped.
class Blaster {
public:
    explicit Blaster(quint16 port)
        : m_thread([this, port] {
              const QList<QByteArray> events = {datagram("a0 00"), datagram("01 02 05 06"), datagram("04 02 61 62"),
                                                datagram("09 05 01 00 01 00 02"), datagram("c8 01 00")};
              const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
              sockaddr_in to{};
              to.sin_family = AF_INET;
              to.sin_port = htons(port);
              to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              // The result of sendto is not looked at, since the listener is meant to disappear
              // while this loop still sends.
              for (int i = 0; !m_stop; ++i) {
                  const QByteArray& bytes = events[i % events.size()];
                  ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof to);
                  // A short pause after every 16th datagram limits the rate without leaving real
                  // gaps in the stream.
                  if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
              ::close(fd);
          }) {}
    ~Blaster() {
        // Has to come before the join; the loop ends only when it sees the flag.
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread on purpose. Members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(RouterListener, DestroyingTheListenerWhileDatagramsArriveIsClean) {
    // Each round hits the destruction at a different moment of the stream, so repeating it covers
    // more timings.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The callbacks count on the listener's threads, so this is atomic, and it is declared
        // first so that it outlives the listener.
        std::atomic<int> events{0};
        auto listener = std::make_unique<RouterBroadcastListener>(kRouterV4, 0);
        ASSERT_NE(listener->localPort(), 0);
        listener->SubscribeQoSStateChangedNotification([&events] { ++events; });
        listener->SubscribeSSIDChangedNotification([&events](const std::string& ssid) {
            // Counts only if the text arrived whole; 61 62 in the datagram is ab.
            if (ssid == "ab") ++events;
        });
        Blaster blaster(listener->localPort());
        // Waits for the first event, so the listener is destroyed in the middle of the traffic and
        // not before it has begun.
        ASSERT_TRUE(waitFor([&] { return events.load() > 0; }));
        // The blaster is still alive here and keeps sending until the round ends.
        listener.reset();
        // Nothing fires once the listener is gone.
        const int after = events.load();
        // Datagrams keep coming during this pause, so a callback that survived the destruction
        // would raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(events.load(), after);
    }
}

TEST(RouterListener, DestroyingTheQtListenerWhileDatagramsArriveIsClean) {
    routertest::ensureApp();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QObject receiver;
        // A plain int is enough, because the slot runs on this thread.
        int delivered = 0;
        auto listener = std::make_unique<QRouterBroadcastListener>(nullptr, kRouter, 0);
        ASSERT_NE(listener->localPort(), 0);
        QObject::connect(listener.get(), &QRouterBroadcastListener::sigQoSStateChanged, &receiver,
                         [&delivered] { ++delivered; });
        Blaster blaster(listener->localPort());
        ASSERT_TRUE(routertest::waitUntil([&] { return delivered > 0; }));
        // Signals already queued for the receiver may still be waiting at this point.
        listener.reset();
        // Handles what is left in the queue now that the sender is gone, while the receiver and
        // the counter still exist. How many arrive depends on timing, so no number is checked.
        QCoreApplication::processEvents();
    }
}

TEST(RouterListener, PortThatCannotBeBoundLeavesAQuietListener) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Port 0 again: the system chooses, and getsockname below reports which port it took.
    any.sin_port = 0;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // Goes in as the size of the buffer and comes back as the size of the address.
    socklen_t len = sizeof any;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &len), 0);
    // Socket addresses hold the port in network byte order, while the listener takes it in host
    // order.
    const unsigned short taken = ntohs(any.sin_port);
    {
        RouterBroadcastListener listener(kRouterV4, taken);
        // The constructor must not throw when the bind fails; port 0 is how the failure shows. The
        // other socket stays open until the listener is gone, so the port is taken the whole time.
        EXPECT_EQ(listener.localPort(), 0);
    }
    ::close(fd);
}

TEST(RouterListener, WithoutARouterAddressNothingIsTaken) {
    EventLog log;
    {
        RouterBroadcastListener listener(boost::asio::ip::address_v4(), 0);
        subscribeAll(listener, log);
        ASSERT_NE(listener.localPort(), 0);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(datagram("a0 00"), listener.localPort()));
        // The listener is ended while the datagrams may still be handled;
        // its destruction waits for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // There is no event to wait for when none is expected, so the check follows a fixed pause and
    // the end of the listener, when nothing can be added any more.
    EXPECT_EQ(log.size(), 0u);
}

}  // namespace
