#pragma once
// Receives the router's event datagrams on a UDP port, decodes each event
// on a thread of its own and fires one signal per event kind.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>

#include <QHostAddress>
#include <QMetaType>
#include <QObject>

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ravost {

// Default UDP port of the router's event datagrams.
constexpr unsigned short kDefaultRouterEventPort = 10111;

enum RouterEventCode : unsigned char {
    EventScheduledReboot = 1,
    EventScheduledRebootCancelled = 2,
    EventLEDChanged = 3,
    EventSSIDChanged = 4,
    EventWiFiKeyChanged = 5,
    EventManagementPasswordChanged = 6,
    EventWiFiChannelChanged = 7,
    EventWANStatusChanged = 8,
    EventVpiVciDetectionStatusChanged = 9,
    EventADSLLineStateChanged = 10,
    EventQoSStateChanged = 0xA0,
    EventDLNAStateChanged = 0xA1,
};

// The router's one-byte values, carried unchanged.
enum RouterWANStatus : unsigned char {};
enum VpiVciDetectionStatus : unsigned char {};
enum ADSLLineState : unsigned char {};

class RouterBroadcastListener {
public:
    typedef boost::signals2::signal<void(unsigned int, unsigned int)> ScheduleRebootSignal;
    typedef boost::signals2::signal<void()> ScheduleRebootCancelledSignal;
    typedef boost::signals2::signal<void(RouterWANStatus)> WANStatusChangedSignal;
    typedef boost::signals2::signal<void(VpiVciDetectionStatus, unsigned short, unsigned short)>
        VpiVciDetectionStatusChangedSignal;
    typedef boost::signals2::signal<void(ADSLLineState)> ADSLLineStateChangedSignal;
    typedef boost::signals2::signal<void()> QoSStateChangedSignal;
    typedef boost::signals2::signal<void()> DLNAStateChangedSignal;
    typedef boost::signals2::signal<void(const std::string&)> SSIDChangedSignal;

    // Starts receiving on the port at once. Only datagrams whose sender is
    // the router's address are taken.
    explicit RouterBroadcastListener(const boost::asio::ip::address_v4& routerAddress,
                                     unsigned short port = kDefaultRouterEventPort);
    // Stops receiving and waits for the I/O thread and every event thread.
    virtual ~RouterBroadcastListener();

    RouterBroadcastListener(const RouterBroadcastListener&) = delete;
    RouterBroadcastListener& operator=(const RouterBroadcastListener&) = delete;

    void SubscribeRouterScheduleRebootNotification(const ScheduleRebootSignal::slot_type& slot);
    void SubscribeRouterScheduleRebootCancelledNotification(const ScheduleRebootCancelledSignal::slot_type& slot);
    void SubscribeRouterWANStatusChangedNotification(const WANStatusChangedSignal::slot_type& slot);
    void SubscribeVpiVciDetectionStatusChangedNotification(const VpiVciDetectionStatusChangedSignal::slot_type& slot);
    void SubscribeADSLLineStateChangedNotification(const ADSLLineStateChangedSignal::slot_type& slot);
    void SubscribeQoSStateChangedNotification(const QoSStateChangedSignal::slot_type& slot);
    void SubscribeDLNAStateChangedNotification(const DLNAStateChangedSignal::slot_type& slot);
    void SubscribeSSIDChangedNotification(const SSIDChangedSignal::slot_type& slot);

    // The UDP port the listener is bound to; 0 when the socket could not
    // be set up (the listener then receives nothing).
    unsigned short localPort() const { return m_localPort; }

private:
    struct EventThread {
        boost::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void run_io_service();
    void start_receive();
    void handle_receive(const boost::system::error_code& error, std::size_t byteCount);
    void process_receive_buffer(std::vector<unsigned char>& pending);
    void process_receive_buffer_thread(const std::vector<unsigned char>& event);
    void reapEventThreads(bool all);

    boost::asio::io_context m_ioService;
    boost::asio::ip::udp::socket m_socket;
    boost::asio::ip::udp::endpoint m_senderEndpoint;
    std::array<unsigned char, 256> m_receiveBuffer{};
    std::atomic<bool> m_stop{false};
    boost::asio::ip::address_v4 m_routerAddress;
    unsigned short m_localPort = 0;

    ScheduleRebootSignal m_scheduleReboot;
    ScheduleRebootCancelledSignal m_scheduleRebootCancelled;
    WANStatusChangedSignal m_wanStatusChanged;
    VpiVciDetectionStatusChangedSignal m_vpiVciDetectionStatusChanged;
    ADSLLineStateChangedSignal m_adslLineStateChanged;
    QoSStateChangedSignal m_qosStateChanged;
    DLNAStateChangedSignal m_dlnaStateChanged;
    SSIDChangedSignal m_ssidChanged;

    // Touched by the I/O thread only, and by the destructor once that
    // thread has ended.
    std::list<EventThread> m_eventThreads;
    boost::thread m_ioThread;
};

// The listener for the Qt side: its events become Qt signals, which reach
// receivers of other threads queued.
class QRouterBroadcastListener : public QObject {
    Q_OBJECT
public:
    QRouterBroadcastListener(QObject* parent, const QHostAddress& routerAddress,
                             quint16 port = kDefaultRouterEventPort);
    ~QRouterBroadcastListener() override;

    quint16 localPort() const;

signals:
    void sigRouterScheduleReboot(uint minutesUntilReboot, uint secondsToRecover);
    void sigRouterScheduleRebootCancelled();
    void sigRouterWANStatusChanged(RouterWANStatus newStatus);
    void sigVpiVciDetectionStatusChanged(VpiVciDetectionStatus status, quint16 vpi, quint16 vci);
    void sigADSLLineStateChanged(ADSLLineState state);
    void sigQoSStateChanged();
    void sigDLNAStateChanged();

private:
    void OnRouterScheduleReboot(unsigned int minutesUntilReboot, unsigned int secondsToRecover);
    void OnRouterScheduleRebootCancelled();
    void OnWANStatusChanged(RouterWANStatus status);
    void OnVpiVciDetectionStatusChanged(VpiVciDetectionStatus status, unsigned short vpi, unsigned short vci);
    void OnADSLLineStateChanged(ADSLLineState state);
    void OnQoSStateChanged();
    void OnDLNAStateChanged();

    RouterBroadcastListener* m_listener;
};

}  // namespace ravost

Q_DECLARE_METATYPE(ravost::RouterWANStatus)
Q_DECLARE_METATYPE(ravost::VpiVciDetectionStatus)
Q_DECLARE_METATYPE(ravost::ADSLLineState)
