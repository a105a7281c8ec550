/*
 * Talks to the router over a TCP socket in packets with a six-byte header, blocking the caller
 * until bytes are written, read or a timeout runs out. Settings are sent as one setup packet each
 * and then a commit packet, whose reply is read header first, because the header tells how long
 * the body is. Replies of other shapes have their own readers, and all of them go through Read,
 * which may deliver fewer bytes than asked for. Packets of all connections share one sequence
 * counter.
 */
#include "qosplugin/APIConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace ravost {

namespace {
// Setup packets of this command carry the administrator password; their
// dump stops before the data.
constexpr unsigned char kPasswordCommand = 38;
constexpr int kWriteTimeoutMs = 500;
constexpr int kCommitHeaderTimeoutMs = 10000;
constexpr int kCommitBodyTimeoutMs = 500;
}  // namespace

// Both 16-bit fields go out high byte first: a length of 300 becomes 0x01 0x2C. The layout has to
// match fromBytes.
QByteArray RouterPacketHeader::toBytes() const {
    QByteArray bytes(Size, '\0');
    bytes[0] = static_cast<char>(version);
    bytes[1] = static_cast<char>(sequence >> 8);
    bytes[2] = static_cast<char>(sequence & 0xFF);
    bytes[3] = static_cast<char>(type);
    bytes[4] = static_cast<char>(length >> 8);
    bytes[5] = static_cast<char>(length & 0xFF);
    return bytes;
}

RouterPacketHeader RouterPacketHeader::fromBytes(const QByteArray& bytes) {
    // Bytes missing from a short input count as zero, so a header cut off before its length reads
    // as length 0.
    unsigned char b[Size] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < Size && i < bytes.size(); ++i) b[i] = static_cast<unsigned char>(bytes[i]);
    RouterPacketHeader header;
    header.version = b[0];
    header.sequence = static_cast<quint16>((b[1] << 8) | b[2]);
    header.type = b[3];
    header.length = static_cast<quint16>((b[4] << 8) | b[5]);
    return header;
}

quint16 CAPIConnection::m_sequenceNumber = 1;

CAPIConnection::CAPIConnection(QObject* parent) : QTcpSocket(parent) {}

CAPIConnection::~CAPIConnection() = default;

QByteArray CAPIConnection::nextHeader(RouterPacketType type, quint16 length) {
    RouterPacketHeader header;
    header.version = 2;
    // The first packet gets 1; after 65535 the counter wraps to 0.
    header.sequence = m_sequenceNumber++;
    header.type = type;
    header.length = length;
    return header.toBytes();
}

void CAPIConnection::reportError() {
    qDebug("Error communicating with Ravost: %s\n", errorString().toLocal8Bit().constData());
}

bool CAPIConnection::Write(const QByteArray& bytes) {
    // Byte 3 is the packet type and byte 6 the command, the first byte after the header. The eight
    // bytes still shown are the header, the command and the data length; the packet itself is sent
    // whole.
    const bool isPasswordSetup = bytes.size() > 8 && static_cast<unsigned char>(bytes[3]) == PacketSetup &&
                                 static_cast<unsigned char>(bytes[6]) == kPasswordCommand;
    qDebug().noquote() << "Sending :" << dumpData(isPasswordSetup ? bytes.left(8) : bytes, false) << ": to the router";
    if (write(bytes) != bytes.size()) {
        reportError();
        return false;
    }
    if (!waitForBytesWritten(kWriteTimeoutMs)) {
        reportError();
        return false;
    }
    return true;
}

// Returns true as soon as something has arrived, even if fewer than maxBytes are in when time runs
// out or the connection closes. Callers that need the full count must check the buffer's size.
bool CAPIConnection::Read(QByteArray& buffer, unsigned long long maxBytes, int timeoutMs) {
    buffer.clear();
    // One deadline covers all waits of this call, so many small segments cannot stretch it.
    // Negative timeouts become 0, since -1 would mean waiting forever.
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    if (bytesAvailable() <= 0) {
        if (!waitForReadyRead(static_cast<int>(deadline.remainingTime())) || bytesAvailable() <= 0) {
            reportError();
            return false;
        }
    }
    // A reply may come in several segments: keep reading until the bytes
    // asked for are in, the router closes the connection or time runs out.
    while (static_cast<unsigned long long>(buffer.size()) < maxBytes) {
        const qint64 available = bytesAvailable();
        if (available > 0) {
            // Takes no more than is still missing. Whatever lies beyond stays in the socket for
            // the next call, which lets a header be read apart from its body.
            const unsigned long long wanted = std::min<unsigned long long>(
                static_cast<unsigned long long>(available), maxBytes - static_cast<unsigned long long>(buffer.size()));
            buffer.append(read(static_cast<qint64>(wanted)));
            continue;
        }
        // Checked only when nothing is buffered, so bytes that came in before the router closed
        // the connection are still delivered.
        if (state() != QAbstractSocket::ConnectedState) break;
        const qint64 left = deadline.remainingTime();
        if (left == 0) break;
        if (!waitForReadyRead(static_cast<int>(left))) break;
    }
    qDebug().noquote() << "Received :" << dumpData(buffer, true) << ": from the router";
    return true;
}

bool CAPIConnection::WriteSetup(RouterRequest request) {
    qDebug("Writing setup 0x%x\n", static_cast<unsigned int>(request.command()));
    const QByteArray& data = request.data();
    if (data.size() > MaxSetupData) {
        // The data length byte could not describe the data: the router
        // would take the rest of it for another packet.
        qDebug("Error communicating with Ravost: %s\n", "setup data longer than 255 bytes");
        return false;
    }
    // The length counts the command and the data length byte as well: 3 bytes of data give a
    // length of 5 and a packet of 11 bytes.
    QByteArray packet = nextHeader(PacketSetup, static_cast<quint16>(data.size() + 2));
    packet.append(static_cast<char>(request.command()));
    packet.append(static_cast<char>(data.size() & 0xFF));
    packet.append(data);
    return Write(packet);
}

bool CAPIConnection::WriteCommit() { return Write(nextHeader(PacketCommit, 0)); }

bool CAPIConnection::WriteReset() {
    // The length of 2 must match the two bytes appended below.
    QByteArray packet = nextHeader(PacketReset, 2);
    packet.append('\0');
    packet.append('\1');
    return Write(packet);
}

// Sends the setups in order and stops at the first that fails, in which case no commit goes out.
// The result tells whether the exchange went through; error codes in the reply are only logged.
bool CAPIConnection::CommitSettings(const QList<RouterRequest>& requests) {
    qDebug("Committing %d commits\n", static_cast<int>(requests.size()));
    for (const RouterRequest& request : requests) {
        qDebug("Writing setup 0x%x\n", static_cast<unsigned int>(request.command()));
        if (!WriteSetup(request)) return false;
    }
    // Leaves a pause between the last setup and the commit. It may run an event loop, so other
    // handlers can be called in the meantime.
    LiveSleep(50);

    bool ok = WriteCommit();
    if (ok) {
        QByteArray header;
        ok = Read(header, RouterPacketHeader::Size, kCommitHeaderTimeoutMs);
        if (ok) {
            const quint16 length = RouterPacketHeader::fromBytes(header).length;
            QByteArray body;
            ok = Read(body, length, kCommitBodyTimeoutMs);
            // The body is a row of pairs, status then parameter. The bytes 0 and 5 report success
            // for parameter 5, 0 and 0 success for all; an odd last byte is ignored.
            for (int i = 0; ok && i + 1 < body.size(); i += 2) {
                const unsigned int status = static_cast<unsigned char>(body[i]);
                const unsigned int parameter = static_cast<unsigned char>(body[i + 1]);
                if (status != 0)
                    qDebug("ERROR 0x%x with parameter 0x%x\n", status, parameter);
                else if (parameter != 0)
                    qDebug("Commit succeeded on param 0x%x\n", parameter);
                else
                    qDebug("Commit succeeded on all parameters\n");
            }
        }
    }
    qDebug("Done committing multiple.\n");
    if (!ok) {
        if (requests.isEmpty())
            qDebug("Did not send any parameter codes in commit");
        else
            qDebug("First parameter code: 0x%x", static_cast<unsigned int>(requests.first().command()));
        reportError();
    }
    return ok;
}

// Reads header and body in one go and copies only the body. A short reply still returns true and
// leaves the rest of the destination untouched: with a size of 4 and 8 bytes received, 2 are
// copied. Callers should therefore preset the destination.
bool CAPIConnection::ReadCommitResponse(void* destination, int size, int timeoutMs) {
    const int bodySize = std::max(size, 0);
    QByteArray reply;
    if (!Read(reply, static_cast<unsigned long long>(RouterPacketHeader::Size + bodySize), timeoutMs)) return false;
    const int received = std::max<int>(0, static_cast<int>(reply.size()) - RouterPacketHeader::Size);
    const int count = std::min(received, bodySize);
    if (count > 0 && destination)
        std::copy_n(reply.constData() + RouterPacketHeader::Size, count, static_cast<char*>(destination));
    return true;
}

bool CAPIConnection::ReadVariableSizeCommitResponse(VariableSizeRouterReply* reply, bool shortPrefix, int timeoutMs) {
    QByteArray headerBytes;
    if (!Read(headerBytes, RouterPacketHeader::Size, timeoutMs)) return false;
    const RouterPacketHeader header = RouterPacketHeader::fromBytes(headerBytes);
    VariableSizeRouterReply result;
    // Nothing follows an empty reply; a further Read would wait for bytes that do not come and
    // then fail.
    if (header.length == 0) {
        if (reply) *reply = result;
        return true;
    }

    // The short prefix is one byte and an 8-bit length, the long one a byte and a 16-bit length,
    // high byte first: 1 and 4 give 1 * 256 + 4 = 260.
    const int prefixSize = shortPrefix ? 2 : 3;
    QByteArray prefix;
    // A prefix that arrives incomplete is filled up with zeros, so that the indexing below stays
    // within it.
    if (!Read(prefix, static_cast<unsigned long long>(prefixSize), timeoutMs)) return false;
    while (prefix.size() < prefixSize) prefix.append('\0');
    result.firstByte = static_cast<unsigned char>(prefix[0]);
    if (shortPrefix)
        result.length = static_cast<unsigned char>(prefix[1]);
    else
        result.length =
            static_cast<quint16>(static_cast<unsigned char>(prefix[1]) * 256 + static_cast<unsigned char>(prefix[2]));
    if (result.length == 0) {
        if (reply) *reply = result;
        return true;
    }

    // Asks for one byte more than the length says, so the payload can hold length + 1 bytes. If
    // this read fails the reply is still filled in, whereas the failures above leave it untouched.
    const bool ok = Read(result.payload, static_cast<unsigned long long>(result.length) + 1, timeoutMs);
    if (reply) *reply = result;
    return ok;
}

// With an application object it waits in a local event loop, so timers and socket signals go on
// being handled and slots may run before it returns. Without one it simply blocks the thread.
void LiveSleep(int ms) {
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
}

QString dumpData(const QByteArray& bytes, bool withLength) {
    QString text;
    if (withLength) text = QStringLiteral("Length: %1: ").arg(bytes.size());
    static const char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (!text.isEmpty()) text.append(QLatin1Char(' '));
        // The high half of the byte comes first: 0x2F is written as "2f".
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
    }
    return text;
}

}  // namespace ravost
