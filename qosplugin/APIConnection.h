#pragma once
// Packets of the router's TCP request API and the connection that carries
// one exchange.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <cstdint>

namespace ravost {

// Types of router packets and event datagrams.
enum RouterPacketType : unsigned char {
    PacketSetup = 0,
    PacketCommit = 1,
    PacketReset = 3,
    PacketEvent = 4,
};

// The 6-byte header at the start of every packet and event datagram; the
// 16-bit fields travel big-endian.
struct RouterPacketHeader {
    static constexpr int Size = 6;

    unsigned char version = 2;
    quint16 sequence = 0;
    unsigned char type = PacketSetup;
    quint16 length = 0;

    QByteArray toBytes() const;
    // Reads the first six bytes; missing bytes count as zero.
    static RouterPacketHeader fromBytes(const QByteArray& bytes);
};

// One setup request: the command code and its data bytes.
class RouterRequest {
public:
    RouterRequest() = default;
    RouterRequest(unsigned char command, const QByteArray& data = QByteArray()) : m_command(command), m_data(data) {}

    unsigned char command() const { return m_command; }
    const QByteArray& data() const { return m_data; }

private:
    unsigned char m_command = 0;
    QByteArray m_data;
};

// The result of a variable-size read.
struct VariableSizeRouterReply {
    unsigned char firstByte = 0;
    quint16 length = 0;
    QByteArray payload;
};

// One exchange with the router over one TCP connection.
class CAPIConnection : public QTcpSocket {
    Q_OBJECT
public:
    explicit CAPIConnection(QObject* parent = nullptr);
    ~CAPIConnection() override;

    // The packet counter shared by every connection of the process.
    static quint16 m_sequenceNumber;

    bool Write(const QByteArray& bytes);
    // Reads up to maxBytes into buffer. Waits for more while the reply is
    // not complete, the router keeps the connection open and the time-out
    // has not passed; false when nothing at all arrives.
    bool Read(QByteArray& buffer, unsigned long long maxBytes, int timeoutMs);

    bool WriteSetup(RouterRequest request);
    bool WriteCommit();
    bool WriteReset();
    bool CommitSettings(const QList<RouterRequest>& requests);
    bool ReadCommitResponse(void* destination, int size, int timeoutMs);
    bool ReadVariableSizeCommitResponse(VariableSizeRouterReply* reply, bool shortPrefix, int timeoutMs);

    // Largest number of data bytes one setup packet can describe.
    static constexpr int MaxSetupData = 255;

private:
    QByteArray nextHeader(RouterPacketType type, quint16 length);
    void reportError();
};

// Runs a local event loop for ms milliseconds.
void LiveSleep(int ms);

// Hex text of the bytes, optionally preceded by "Length: <n>: ".
QString dumpData(const QByteArray& bytes, bool withLength);

}  // namespace ravost
