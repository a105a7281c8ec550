/*
 * Receives the router's UDP event datagrams and turns them into callbacks and Qt signals. One I/O
 * thread runs the receive loop: it checks the sender, strips the packet header and cuts out a
 * single event, then starts a new receive. Each event is decoded on a thread of its own, which
 * fires the matching signal. QRouterBroadcastListener owns such a listener, subscribes to it and
 * emits the events again as Qt signals. Destruction must stop the I/O thread before it waits for
 * the event threads.
 */
#include "qosplugin/RouterBroadcastListener.h"

#include "qosplugin/APIConnection.h"
#include "qosplugin/RelTrace.h"

#include <boost/asio/socket_base.hpp>

#include <QDebug>

#include <exception>

namespace ravost {

namespace {
constexpr std::size_t kHeaderSize = 6;

std::string asText(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }
}  // namespace

// Opens, configures and binds the socket, then starts the I/O thread. Each step runs only if the
// one before succeeded, so error holds the first failure. A failure does not throw: the object
// stays usable but receives nothing.
RouterBroadcastListener::RouterBroadcastListener(const boost::asio::ip::address_v4& routerAddress, unsigned short port)
    : m_ioService(),
      m_socket(m_ioService),
      m_senderEndpoint(boost::asio::ip::address_v4(), 0),
      m_routerAddress(routerAddress) {
    boost::system::error_code error;
    m_socket.open(boost::asio::ip::udp::v4(), error);
    if (!error) m_socket.set_option(boost::asio::socket_base::broadcast(true), error);
    if (!error) m_socket.set_option(boost::asio::socket_base::reuse_address(true), error);
    if (!error) m_socket.bind(boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), port), error);
    if (!error) {
        const boost::asio::ip::udp::endpoint local = m_socket.local_endpoint(error);
        // Asks the socket for its port, since binding to port 0 lets the system choose one.
        if (!error) m_localPort = local.port();
    }
    if (error) {
        RelTrace(10, __FUNCTION__, "Broadcast listener could not open its socket: %s", error.message());
        qDebug("Broadcast listener could not open UDP port %u: %s", static_cast<unsigned int>(port),
               error.message().c_str());
        boost::system::error_code ignored;
        m_socket.close(ignored);
        m_localPort = 0;
        return;
    }
    // The first receive must be queued before the thread starts, because run returns at once when
    // the service has no work.
    start_receive();
    m_ioThread = boost::thread(&RouterBroadcastListener::run_io_service, this);
}

RouterBroadcastListener::~RouterBroadcastListener() {
    // The order matters. The flag and stop end the loop, and the join ensures that no further
    // event thread is started. Only then can the list of event threads be emptied without a lock.
    // The join on those waits for slots still running, so a slot that blocks holds up this
    // destructor.
    m_stop = true;
    m_ioService.stop();
    if (m_ioThread.joinable()) m_ioThread.join();
    reapEventThreads(true);
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

// As with the other subscriptions, the slot is called on an event thread, not on the thread that
// subscribed, so it must guard the data it shares.
void RouterBroadcastListener::SubscribeRouterScheduleRebootNotification(const ScheduleRebootSignal::slot_type& slot) {
    m_scheduleReboot.connect(slot);
}

void RouterBroadcastListener::SubscribeRouterScheduleRebootCancelledNotification(
    const ScheduleRebootCancelledSignal::slot_type& slot) {
    m_scheduleRebootCancelled.connect(slot);
}

void RouterBroadcastListener::SubscribeRouterWANStatusChangedNotification(
    const WANStatusChangedSignal::slot_type& slot) {
    m_wanStatusChanged.connect(slot);
}

void RouterBroadcastListener::SubscribeVpiVciDetectionStatusChangedNotification(
    const VpiVciDetectionStatusChangedSignal::slot_type& slot) {
    m_vpiVciDetectionStatusChanged.connect(slot);
}

void RouterBroadcastListener::SubscribeADSLLineStateChangedNotification(
    const ADSLLineStateChangedSignal::slot_type& slot) {
    m_adslLineStateChanged.connect(slot);
}

void RouterBroadcastListener::SubscribeQoSStateChangedNotification(const QoSStateChangedSignal::slot_type& slot) {
    m_qosStateChanged.connect(slot);
}

void RouterBroadcastListener::SubscribeDLNAStateChangedNotification(const DLNAStateChangedSignal::slot_type& slot) {
    m_dlnaStateChanged.connect(slot);
}

void RouterBroadcastListener::SubscribeSSIDChangedNotification(const SSIDChangedSignal::slot_type& slot) {
    m_ssidChanged.connect(slot);
}

void RouterBroadcastListener::run_io_service() {
    _FunctionScopeTracer tracer(__FUNCTION__);
    // Runs until the listener stops, or until a receive error leaves no
    // more work (the thread then ends instead of spinning).
    if (!m_stop) {
        // The receive handler runs inside run, so an exception thrown while handling a datagram
        // also lands here and ends reception.
        try {
            m_ioService.run();
        } catch (const std::exception& e) {
            RelTrace(10, __FUNCTION__, "Broadcast listener stopped: %s", std::string(e.what()));
        }
    }
}

// Queues one receive. The buffer and the sender endpoint are members because they must outlive
// this call until the handler runs. Only one receive is pending at a time, so they need no lock.
void RouterBroadcastListener::start_receive() {
    m_socket.async_receive_from(
        boost::asio::buffer(m_receiveBuffer), m_senderEndpoint,
        [this](const boost::system::error_code& error, std::size_t byteCount) { handle_receive(error, byteCount); });
}

void RouterBroadcastListener::handle_receive(const boost::system::error_code& error, std::size_t byteCount) {
    // Returning without a new start_receive is what lets the loop run dry.
    if (m_stop) return;
    // A datagram larger than the buffer is reported as message_size. It does not end reception,
    // and the part that fitted is decoded below.
    if (error && error != boost::asio::error::message_size) {
        // Reception ends here; the I/O thread runs out of work and ends.
        RelTrace(10, __FUNCTION__, "Broadcast listener stopped receiving: %s", error.message());
        return;
    }

    // Only the address is compared, not the sender's port. A foreign datagram is dropped, but the
    // next receive must still be queued or the listener would fall silent.
    if (m_senderEndpoint.address() != boost::asio::ip::address(m_routerAddress)) {
        RelTrace(10, __FUNCTION__, "Broadcast listener dropped a datagram from %s",
                 m_senderEndpoint.address().to_string());
        start_receive();
        return;
    }

    // Each datagram is decoded on its own: nothing of it is kept for the
    // next one.
    const std::size_t size = std::min(byteCount, m_receiveBuffer.size());
    std::vector<unsigned char> pending(m_receiveBuffer.begin(), m_receiveBuffer.begin() + size);

    // Needs the 6 header bytes plus the event's code and length bytes, so 8 at least. Without this
    // check the reads of pending[3] and, after the header is cut off, of pending[1] could run past
    // the end.
    if (pending.size() > kHeaderSize + 1) {
        if (pending[3] != PacketEvent)
            RelTrace(10, __FUNCTION__, "Broadcast listener has recieved invalid packet type 0x%x", pending[3]);
        pending.erase(pending.begin(), pending.begin() + kHeaderSize);
        // The length byte counts only the data after the two leading bytes. With length 2 the
        // event needs 4 bytes; if just 3 arrived, it is not decoded.
        if (pending.size() >= static_cast<std::size_t>(pending[1]) + 2) process_receive_buffer(pending);
    }
    // Decoding empties the buffer, so what remains here is a datagram that was too short or
    // announced more data than it held.
    if (!pending.empty()) RelTrace(20, __FUNCTION__, "Dropping buffer: %s", asText(pending));

    start_receive();
}

// The caller must have checked that pending holds the whole event. One event is taken per
// datagram: of 6 bytes with a length byte of 2, the first 4 form the event and the other 2 are
// traced and dropped. Pending is empty on return.
void RouterBroadcastListener::process_receive_buffer(std::vector<unsigned char>& pending) {
    const std::size_t eventSize = static_cast<std::size_t>(pending[1]) + 2;
    std::vector<unsigned char> event(pending.begin(), pending.begin() + eventSize);
    pending.erase(pending.begin(), pending.begin() + eventSize);
    if (!pending.empty()) {
        RelTrace(20, __FUNCTION__, "LeftOver buffer: %s", asText(pending));
        pending.clear();
    }

    // Clears out finished threads before adding one, so the list does not grow with each event
    // received. It joins only those marked done and thus hardly delays the I/O thread.
    reapEventThreads(false);
    // The flag is shared by the thread and its list entry, so it stays valid whichever goes first
    // and when the entry moves inside the vector.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The event is captured by copy, because the local vector is gone once this method
        // returns, possibly before the thread reads it.
        boost::thread thread([this, event, done]() {
            process_receive_buffer_thread(event);
            *done = true;
        });
        m_eventThreads.push_back(EventThread{std::move(thread), done});
    } catch (const std::exception& e) {
        // The event is lost when no thread can be started, but the exception stops here and
        // reception goes on.
        RelTrace(10, __FUNCTION__, "Could not start an event thread: %s", std::string(e.what()));
    }
}

// Joins and removes finished event threads, or with all set waits for each one. It takes no lock:
// the I/O thread calls it while running, the destructor only after joining that thread.
void RouterBroadcastListener::reapEventThreads(bool all) {
    for (auto it = m_eventThreads.begin(); it != m_eventThreads.end();) {
        if (all || *it->done) {
            if (it->thread.joinable()) it->thread.join();
            it = m_eventThreads.erase(it);
        } else {
            ++it;
        }
    }
}

// Decodes one event, laid out as code, data length and data, and fires its signal. A signal with a
// fixed layout fires only if the length matches; otherwise a trace line is written. Since each
// event has its own thread, two events sent close together may reach the slots at the same time or
// in reverse order.
void RouterBroadcastListener::process_receive_buffer_thread(const std::vector<unsigned char>& event) {
    RelTrace(20, __FUNCTION__, "Started thread - process_receive_buffer_thread, id : %d", boost::this_thread::get_id());
    if (event.size() < 2) return;
    const unsigned int code = event[0];
    const unsigned int length = event[1];
    const unsigned char* data = event.data() + 2;

    switch (code) {
        case EventScheduledReboot:
            RelTrace(20, __FUNCTION__, "Received Scheduled Reboot event from router.");
            // The first byte is the minutes until the reboot, the second the seconds to recover: 5
            // and 90 announce a reboot in five minutes that takes 90 seconds.
            if (length == 2)
                m_scheduleReboot(static_cast<unsigned int>(data[0]), static_cast<unsigned int>(data[1]));
            else
                RelTrace(10, __FUNCTION__, "Invalid length from a Router Scheduled Reboot packet!");
            break;
        case EventScheduledRebootCancelled:
            RelTrace(20, __FUNCTION__, "Received Scheduled Reboot Cancelled event from router.");
            if (length == 1)
                m_scheduleRebootCancelled();
            else
                RelTrace(10, __FUNCTION__, "Invalid length from a Router Scheduled Reboot Cancelled packet!");
            break;
        // Traced only: no signal is fired for this event, nor for the key, password and channel
        // events below.
        case EventLEDChanged:
            RelTrace(20, __FUNCTION__, "Received LED Changed event from router.");
            break;
        case EventSSIDChanged:
            RelTrace(20, __FUNCTION__, "Received SSID Changed event from router.");
            // Any length is accepted, even 0. The name has no terminator in the packet, so the
            // string is built from the length byte.
            m_ssidChanged(std::string(reinterpret_cast<const char*>(data), length));
            break;
        case EventWiFiKeyChanged:
            RelTrace(20, __FUNCTION__, "Received WiFi Key Changed event from router.");
            break;
        case EventManagementPasswordChanged:
            RelTrace(20, __FUNCTION__, "Received Management Password Changed event from router.");
            break;
        case EventWiFiChannelChanged:
            RelTrace(20, __FUNCTION__, "Received WiFi Channel Changed event from router.");
            break;
        case EventWANStatusChanged:
            RelTrace(20, __FUNCTION__, "Received WAN Status Changed event from router.");
            if (length == 1)
                m_wanStatusChanged(static_cast<RouterWANStatus>(data[0]));
            else
                RelTrace(10, __FUNCTION__, "Invalid length from a WAN Status Changed packet!");
            break;
        case EventVpiVciDetectionStatusChanged:
            RelTrace(20, __FUNCTION__, "Received VPI/VCI Detection Status Changed event from router.");
            // The long form holds the status and two 16-bit numbers, high byte first: 00 08 00 23
            // after the status gives vpi 8 and vci 35.
            if (length == 5) {
                const unsigned short vpi = static_cast<unsigned short>((data[1] << 8) | data[2]);
                const unsigned short vci = static_cast<unsigned short>((data[3] << 8) | data[4]);
                RelTrace(10, __FUNCTION__, "Received VCI VPI data from gateway, vpi: %d,  vci: %d", vpi, vci);
                m_vpiVciDetectionStatusChanged(static_cast<VpiVciDetectionStatus>(data[0]), vpi, vci);
            } else if (length == 1) {
                // The short form carries the status alone; subscribers then get 0 for both
                // numbers.
                m_vpiVciDetectionStatusChanged(static_cast<VpiVciDetectionStatus>(data[0]), 0, 0);
            } else {
                RelTrace(10, __FUNCTION__,
                         "Invalid length from a VPI/VCI Detection Status Changed packet!, the length is: %d", length);
            }
            break;
        case EventADSLLineStateChanged:
            if (length == 1) {
                RelTrace(20, __FUNCTION__, "Received ADSL Line State Changed event from router, new state is: 0x%01x",
                         data[0]);
                m_adslLineStateChanged(static_cast<ADSLLineState>(data[0]));
            } else {
                RelTrace(10, __FUNCTION__, "Invalid length from a ADSL Line State Changed packet!");
            }
            break;
        case EventQoSStateChanged:
            RelTrace(20, __FUNCTION__, "Received QoS State Changed event from router.");
            if (length == 0)
                m_qosStateChanged();
            else
                RelTrace(10, __FUNCTION__, "Invalid length from a Router QoS State Changed packet!");
            break;
        case EventDLNAStateChanged:
            RelTrace(20, __FUNCTION__, "Received DLNA State Changed event from router.");
            if (length == 0)
                m_dlnaStateChanged();
            else
                RelTrace(10, __FUNCTION__, "Invalid length from a Router DLNA State Changed packet!");
            break;
        default:
            RelTrace(10, __FUNCTION__, "Invalid event code (0x%08x) sent by router!", code);
            break;
    }
}

// Creates the listener and forwards seven of its events to the On methods; the SSID event is not
// forwarded. The lambdas hold a bare pointer to this object, so the listener must not outlive it.
QRouterBroadcastListener::QRouterBroadcastListener(QObject* parent, const QHostAddress& routerAddress, quint16 port)
    : QObject(parent), m_listener(nullptr) {
    bool isIPv4 = false;
    const quint32 address = routerAddress.toIPv4Address(&isIPv4);
    // Without an IPv4 router address no sender can match: nothing is taken.
    m_listener = new RouterBroadcastListener(boost::asio::ip::address_v4(isIPv4 ? address : 0), port);

    m_listener->SubscribeRouterScheduleRebootNotification(
        [this](unsigned int minutes, unsigned int seconds) { OnRouterScheduleReboot(minutes, seconds); });
    m_listener->SubscribeRouterScheduleRebootCancelledNotification([this]() { OnRouterScheduleRebootCancelled(); });
    m_listener->SubscribeRouterWANStatusChangedNotification(
        [this](RouterWANStatus status) { OnWANStatusChanged(status); });
    m_listener->SubscribeVpiVciDetectionStatusChangedNotification(
        [this](VpiVciDetectionStatus status, unsigned short vpi, unsigned short vci) {
            OnVpiVciDetectionStatusChanged(status, vpi, vci);
        });
    m_listener->SubscribeADSLLineStateChangedNotification(
        [this](ADSLLineState state) { OnADSLLineStateChanged(state); });
    m_listener->SubscribeQoSStateChangedNotification([this]() { OnQoSStateChanged(); });
    m_listener->SubscribeDLNAStateChangedNotification([this]() { OnDLNAStateChanged(); });

    // Qt needs these types registered by name to copy them into queued calls, which are used when
    // a receiver lives in another thread than the one that emits.
    qRegisterMetaType<RouterWANStatus>("RouterWANStatus");
    qRegisterMetaType<VpiVciDetectionStatus>("VpiVciDetectionStatus");
    qRegisterMetaType<ADSLLineState>("ADSLLineState");
}

// Deleting the listener joins its threads, so no forwarded event can reach this object once its
// QObject part is torn down.
QRouterBroadcastListener::~QRouterBroadcastListener() { delete m_listener; }

quint16 QRouterBroadcastListener::localPort() const { return m_listener->localPort(); }

// Runs on an event thread, like the other On methods below. With Qt's default connection type,
// receivers living in another thread get the signal through their event loop, whereas a direct
// connection would run the slot on the event thread.
void QRouterBroadcastListener::OnRouterScheduleReboot(unsigned int minutesUntilReboot, unsigned int secondsToRecover) {
    emit sigRouterScheduleReboot(minutesUntilReboot, secondsToRecover);
}

void QRouterBroadcastListener::OnRouterScheduleRebootCancelled() { emit sigRouterScheduleRebootCancelled(); }

void QRouterBroadcastListener::OnWANStatusChanged(RouterWANStatus status) { emit sigRouterWANStatusChanged(status); }

void QRouterBroadcastListener::OnVpiVciDetectionStatusChanged(VpiVciDetectionStatus status, unsigned short vpi,
                                                              unsigned short vci) {
    emit sigVpiVciDetectionStatusChanged(status, vpi, vci);
}

void QRouterBroadcastListener::OnADSLLineStateChanged(ADSLLineState state) { emit sigADSLLineStateChanged(state); }

void QRouterBroadcastListener::OnQoSStateChanged() { emit sigQoSStateChanged(); }

void QRouterBroadcastListener::OnDLNAStateChanged() { emit sigDLNAStateChanged(); }

}  // namespace ravost
