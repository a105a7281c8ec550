#pragma once
// A stand-in for the router on the loopback: a TCP server speaking the
// router's packet protocol with scriptable replies, recording every packet
// it receives, and a sender of the router's UDP event datagrams.

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace standin {

// One packet as received: the 6-byte header and what its length field
// announced. `connection` counts accepted connections from 1.
struct RouterPacket {
    int connection = 0;
    QByteArray bytes;

    unsigned char type() const { return bytes.size() > 3 ? static_cast<unsigned char>(bytes[3]) : 0; }
    quint16 sequence() const;
    // Command code and data of a setup packet.
    unsigned char command() const { return bytes.size() > 6 ? static_cast<unsigned char>(bytes[6]) : 0; }
    QByteArray data() const { return bytes.mid(8); }
};

// A reply sent byte for byte: the chunks one after another with a pause
// between them, then the connection is kept open or closed. No chunks at
// all means the router stays silent.
struct ScriptedReply {
    QList<QByteArray> chunks;
    int pauseMs = 0;
    bool closeAfter = false;
};

class StandInRouter {
public:
    explicit StandInRouter(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    ~StandInRouter();
    StandInRouter(const StandInRouter&) = delete;
    StandInRouter& operator=(const StandInRouter&) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }

    // The router's own state, answered when no reply is scripted.
    void setApiVersion(unsigned char major, unsigned char minor, unsigned char patch);
    void setFirmwareVersion(const QByteArray& version);
    void setIdCode(const QByteArray& idCode);
    // Priority names; the first is the top priority (key 1).
    void setQosRules(const QList<QByteArray>& names);
    QList<QByteArray> qosRules() const;
    void setQosEnabled(bool enabled);
    bool qosEnabled() const;
    // Where a QoS change made by a commit is announced as an event datagram.
    void setEventTarget(const QHostAddress& address, quint16 port);

    // Replies sent right after a setup packet of the command, or after a
    // commit packet; they replace what the state would answer.
    void setReply(unsigned char command, const ScriptedReply& reply);
    void clearReply(unsigned char command);
    void setCommitReply(const ScriptedReply& reply);
    void clearCommitReply();

    QList<RouterPacket> packets() const;
    void clearPackets();
    int connectionCount() const;
    // Waits until at least `count` packets are recorded.
    bool waitForPackets(int count, int timeoutMs) const;

    // Reply builders.
    static QByteArray header(quint16 sequence, unsigned char type, quint16 length);
    // Header and body: command, data count, data.
    static QByteArray fixedReply(unsigned char command, const QByteArray& data);
    // Header, prefix (command and length L, one byte or two) and the text
    // followed by a NUL, so L + 1 payload bytes; an empty text has L = 0.
    static QByteArray variableReply(unsigned char command, const QByteArray& text, bool shortPrefix);
    static QByteArray commitReply(const QByteArray& pairs);

    // An event datagram: header of the given type, code, length, data.
    static QByteArray eventDatagram(unsigned char code, const QByteArray& data, unsigned char type = 4);
    // Sends one UDP datagram from the given local address.
    static bool sendDatagram(const QByteArray& bytes, const QHostAddress& to, quint16 port,
                             const QHostAddress& from = QHostAddress(QHostAddress::LocalHost));

private:
    void run();
    void serve(int fd, int connection);
    // False when the connection is to be closed.
    bool handlePacket(int fd, const RouterPacket& packet, QList<RouterPacket>& queued);
    bool sendReply(int fd, const ScriptedReply& reply);
    ScriptedReply stateReply(const RouterPacket& packet, bool& known);
    ScriptedReply commitStateReply(const QList<RouterPacket>& queued);
    bool pauseMs(int ms);

    QHostAddress m_address;
    quint16 m_port = 0;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    QList<RouterPacket> m_packets;
    int m_connections = 0;
    unsigned char m_api[3] = {2, 0, 7};
    QByteArray m_firmware = "1.00.16";
    QByteArray m_idCode = "RVS-0001";
    QList<QByteArray> m_rules;
    bool m_qosEnabled = true;
    std::optional<std::pair<QHostAddress, quint16>> m_eventTarget;
    std::map<unsigned char, ScriptedReply> m_replies;
    std::optional<ScriptedReply> m_commitReply;

    std::thread m_thread;
};

}  // namespace standin
