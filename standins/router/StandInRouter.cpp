/*
 * Runs a TCP server on one background thread that takes one connection at a time, cuts the byte
 * stream into packets, records each and answers it. A scripted reply wins over one built from the
 * state in the members. Setup packets that neither answers wait in a queue of their connection
 * until a commit packet applies them. The public setters and getters share the state with the
 * thread under one mutex, which is not held while anything is sent. A byte in the stop pipe ends
 * the thread's waits, so the destructor can join it.
 */
#include "standins/router/StandInRouter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

namespace {
// Packet types, compared with byte 3 of the header.
constexpr unsigned char kSetup = 0;
constexpr unsigned char kCommit = 1;
constexpr unsigned char kReset = 3;

// The four kGet commands are answered at once from the state. kSetQOS is only queued and takes
// effect at the commit, which then announces the change with kQosEventCode.
constexpr unsigned char kGetIDCode = 0x1F;
constexpr unsigned char kGetFirmwareVersion = 0x29;
constexpr unsigned char kGetAPIVersion = 0x5F;
constexpr unsigned char kGetQOSRules = 0x6E;
constexpr unsigned char kSetQOS = 0x70;
constexpr unsigned char kQosEventCode = 0xA0;

sockaddr_in toSockaddr(const QHostAddress& address, quint16 port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // toIPv4Address() gives host byte order, hence htonl(). An address without an IPv4 form
    // becomes 0.0.0.0.
    sa.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sa;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send() may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a client that has hung up into an error return; without it SIGPIPE
        // could end the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

quint16 RouterPacket::sequence() const {
    if (bytes.size() < 3) return 0;
    // Big-endian: bytes 0x01 0x2C give 300. The casts matter because char may be signed, and a
    // byte of 0x80 or more would otherwise spread its sign over the high bits.
    return static_cast<quint16>((static_cast<unsigned char>(bytes[1]) << 8) | static_cast<unsigned char>(bytes[2]));
}

// Each early return leaves m_listenFd at -1, so a failure shows as isListening() being false. The
// thread starts last, because it uses the pipe and the listening socket from its first step.
StandInRouter::StandInRouter(const QHostAddress& address, quint16 port) : m_address(address) {
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = toSockaddr(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    // With port 0 the system picks a free port, so the real one has to be read back for port().
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_listenFd = fd;
    m_thread = std::thread([this] { run(); });
}

// The byte is never read from the pipe, so it stays visible to whichever poll comes next in run(),
// serve() or pauseMs(). The join has to come before the closes, since the thread still uses these
// descriptors until it ends.
StandInRouter::~StandInRouter() {
    if (m_stopPipe[1] >= 0) {
        const char byte = 'x';
        [[maybe_unused]] ssize_t n = ::write(m_stopPipe[1], &byte, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    for (int fd : m_stopPipe) {
        if (fd >= 0) ::close(fd);
    }
}

void StandInRouter::setApiVersion(unsigned char major, unsigned char minor, unsigned char patch) {
    // The lock keeps the three bytes together: the server thread can't answer with a half-changed
    // version.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_api[0] = major;
    m_api[1] = minor;
    m_api[2] = patch;
}

void StandInRouter::setFirmwareVersion(const QByteArray& version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmware = version;
}

void StandInRouter::setIdCode(const QByteArray& idCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idCode = idCode;
}

void StandInRouter::setQosRules(const QList<QByteArray>& names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = names;
}

QList<QByteArray> StandInRouter::qosRules() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rules;
}

void StandInRouter::setQosEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_qosEnabled = enabled;
}

bool StandInRouter::qosEnabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_qosEnabled;
}

void StandInRouter::setEventTarget(const QHostAddress& address, quint16 port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eventTarget = std::make_pair(address, port);
}

// Replaces an earlier script for the same command. While a setting command is scripted its packets
// are not queued, so a commit does not apply them.
void StandInRouter::setReply(unsigned char command, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[command] = reply;
}

void StandInRouter::clearReply(unsigned char command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.erase(command);
}

// While this is set, a commit discards the queued settings without applying them.
void StandInRouter::setCommitReply(const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commitReply = reply;
}

void StandInRouter::clearCommitReply() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commitReply.reset();
}

// Returns a copy, so the caller can walk through it while the thread records more.
QList<RouterPacket> StandInRouter::packets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

// The connection count is kept, but waitForPackets() counts from zero again.
void StandInRouter::clearPackets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
}

int StandInRouter::connectionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool StandInRouter::waitForPackets(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The mutex is released during the wait so the thread can record. True is returned at once if
    // enough packets are there, false if the time runs out first. Packets are recorded before they
    // are answered, so true does not mean that a reply has been sent.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_packets.size() >= count; });
}

QByteArray StandInRouter::header(quint16 sequence, unsigned char type, quint16 length) {
    // Sequence and length are big-endian, so a length of 300 is stored as 0x01 0x2C. The length
    // counts the bytes after these six.
    QByteArray bytes(6, '\0');
    bytes[0] = 2;
    bytes[1] = static_cast<char>(sequence >> 8);
    bytes[2] = static_cast<char>(sequence & 0xFF);
    bytes[3] = static_cast<char>(type);
    bytes[4] = static_cast<char>(length >> 8);
    bytes[5] = static_cast<char>(length & 0xFF);
    return bytes;
}

QByteArray StandInRouter::fixedReply(unsigned char command, const QByteArray& data) {
    QByteArray body;
    body.append(static_cast<char>(command));
    // The count is a single byte, so it holds sizes up to 255. Three version bytes give a count of
    // 3 and a header length of 5, for command, count and data.
    body.append(static_cast<char>(data.size() & 0xFF));
    body.append(data);
    return header(0, kSetup, static_cast<quint16>(body.size())) + body;
}

QByteArray StandInRouter::variableReply(unsigned char command, const QByteArray& text, bool shortPrefix) {
    QByteArray body;
    body.append(static_cast<char>(command));
    // The prefix leaves out the closing NUL but the header length includes it. The text 1.00.16
    // with a short prefix has a count of 7 and a body of 1 + 1 + 7 + 1 = 10 bytes; the long prefix
    // makes it 11.
    const int length = static_cast<int>(text.size());
    if (!shortPrefix) body.append(static_cast<char>((length >> 8) & 0xFF));
    body.append(static_cast<char>(length & 0xFF));
    if (length > 0) {
        body.append(text);
        body.append('\0');
    }
    return header(0, kSetup, static_cast<quint16>(body.size())) + body;
}

QByteArray StandInRouter::commitReply(const QByteArray& pairs) {
    return header(0, kCommit, static_cast<quint16>(pairs.size())) + pairs;
}

QByteArray StandInRouter::eventDatagram(unsigned char code, const QByteArray& data, unsigned char type) {
    // The 2 stands for the code and count bytes ahead of the data.
    QByteArray bytes = header(0, type, static_cast<quint16>(data.size() + 2));
    bytes.append(static_cast<char>(code));
    bytes.append(static_cast<char>(data.size() & 0xFF));
    bytes.append(data);
    return bytes;
}

bool StandInRouter::sendDatagram(const QByteArray& bytes, const QHostAddress& to, quint16 port,
                                 const QHostAddress& from) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Binding first sets the source address the receiver sees; port 0 leaves the source port to
    // the system.
    sockaddr_in local = toSockaddr(from, 0);
    sockaddr_in remote = toSockaddr(to, port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (ok) {
        const ssize_t n = ::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                                   reinterpret_cast<sockaddr*>(&remote), sizeof remote);
        ok = n == bytes.size();
    }
    ::close(fd);
    return ok;
}

bool StandInRouter::pauseMs(int ms) {
    // Waits on the stop pipe instead of sleeping, so destruction does not have to sit out a long
    // pause. Only a timeout, poll() returning 0, means the full pause has passed.
    pollfd p{m_stopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

void StandInRouter::run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is tested first, so a connection that arrives at the same moment is no longer
        // accepted.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int connection = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = ++m_connections;
        }
        // Blocks until this client is done; others wait in the listen backlog meanwhile.
        serve(fd, connection);
        ::close(fd);
    }
}

void StandInRouter::serve(int fd, int connection) {
    QByteArray buffer;
    // Belongs to this connection: settings not committed before it ends are lost.
    QList<RouterPacket> queued;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, static_cast<int>(n));
        // TCP keeps no packet borders, so one read may bring part of a packet or several. With 9
        // bytes buffered and a length field of 4, the packet needs 10, so the loop stops and the
        // bytes wait for the next read.
        while (buffer.size() >= 6) {
            const int length = (static_cast<unsigned char>(buffer[4]) << 8) | static_cast<unsigned char>(buffer[5]);
            if (buffer.size() < 6 + length) break;
            RouterPacket packet;
            packet.connection = connection;
            packet.bytes = buffer.left(6 + length);
            buffer.remove(0, 6 + length);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recorded before it is answered, so a client that has its reply can rely on
                // finding the packet in packets().
                m_packets.append(packet);
            }
            m_recorded.notify_all();
            if (!handlePacket(fd, packet, queued)) return;
        }
    }
}

bool StandInRouter::sendReply(int fd, const ScriptedReply& reply) {
    for (int i = 0; i < reply.chunks.size(); ++i) {
        // The pause lies only between chunks, not before the first. A stop during it returns
        // false, which makes serve() give up the connection.
        if (i > 0 && reply.pauseMs > 0 && !pauseMs(reply.pauseMs)) return false;
        if (!writeAll(fd, reply.chunks[i].constData(), static_cast<size_t>(reply.chunks[i].size()))) return false;
    }
    return !reply.closeAfter;
}

ScriptedReply StandInRouter::stateReply(const RouterPacket& packet, bool& known) {
    // Cleared for a command without an answer here, which tells handlePacket() to queue the
    // packet.
    known = true;
    ScriptedReply reply;
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (packet.command()) {
        case kGetAPIVersion:
            reply.chunks.append(fixedReply(kGetAPIVersion, QByteArray(reinterpret_cast<const char*>(m_api), 3)));
            break;
        case kGetFirmwareVersion:
            reply.chunks.append(variableReply(kGetFirmwareVersion, m_firmware, true));
            break;
        case kGetIDCode:
            reply.chunks.append(variableReply(kGetIDCode, m_idCode, true));
            break;
        case kGetQOSRules:
            if (!m_qosEnabled) {
                // The feature is off: a payload of the one byte 0xFF, announced
                // with length 1 and ended by closing the connection.
                QByteArray bytes = header(0, kSetup, 4);
                bytes.append(static_cast<char>(kGetQOSRules));
                // Two count bytes, 0 and 1. With the command and the 0xFF they make the 4 bytes
                // announced in the header.
                bytes.append('\0');
                bytes.append('\1');
                bytes.append('\xFF');
                reply.chunks.append(bytes);
                reply.closeAfter = true;
            } else {
                QByteArray text;
                for (int i = 0; i < m_rules.size(); ++i) {
                    // Each line starts with its key, counted from 1: rules A and B become 1A and
                    // 2B, each ended by a line break.
                    text.append(static_cast<char>('1' + i));
                    text.append(m_rules[i]);
                    text.append('\n');
                }
                reply.chunks.append(variableReply(kGetQOSRules, text, false));
            }
            break;
        default:
            known = false;
            break;
    }
    return reply;
}

ScriptedReply StandInRouter::commitStateReply(const QList<RouterPacket>& queued) {
    // Collects one status and command pair for each queued packet, in the order received. Commands
    // other than kSetQOS get status 0 and change nothing.
    QByteArray pairs;
    bool announce = false;
    std::optional<std::pair<QHostAddress, quint16>> target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const RouterPacket& setup : queued) {
            unsigned char status = 0;
            if (setup.command() == kSetQOS) {
                const QByteArray data = setup.data();
                if (data.size() != 1) {
                    status = 1;
                } else {
                    const unsigned char value = static_cast<unsigned char>(data[0]);
                    // Tested before the rule index, so these two values switch the feature on or
                    // off however many rules there are.
                    if (value == 0xFE || value == 0xFF) {
                        m_qosEnabled = value == 0xFE;
                        announce = true;
                    } else if (value < m_rules.size()) {
                        // The chosen rule goes to the top and the others keep their order: value 2
                        // turns A, B, C into C, A, B. Later packets in the same commit index the
                        // new order.
                        m_rules.move(value, 0);
                        announce = true;
                    } else {
                        status = 2;
                    }
                }
            }
            pairs.append(static_cast<char>(status));
            pairs.append(static_cast<char>(setup.command()));
        }
        // Copied out so the datagram can be sent after the lock is released.
        target = m_eventTarget;
    }
    // A commit with nothing queued still gets one pair, of two zero bytes.
    if (pairs.isEmpty()) pairs = QByteArray(2, '\0');
    // One event per commit, however many settings it held, and it leaves before the commit reply,
    // which the caller sends.
    if (announce && target)
        sendDatagram(eventDatagram(kQosEventCode, QByteArray()), target->first, target->second, m_address);
    ScriptedReply reply;
    reply.chunks.append(commitReply(pairs));
    return reply;
}

bool StandInRouter::handlePacket(int fd, const RouterPacket& packet, QList<RouterPacket>& queued) {
    switch (packet.type()) {
        case kSetup: {
            std::optional<ScriptedReply> scripted;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_replies.find(packet.command());
                // The script is copied under the lock and sent after it, so a reply with long
                // pauses does not block the setters.
                if (it != m_replies.end()) scripted = it->second;
            }
            if (scripted) return sendReply(fd, *scripted);
            bool known = false;
            const ScriptedReply reply = stateReply(packet, known);
            if (known) return sendReply(fd, reply);
            // A setting: it takes effect with the next commit.
            queued.append(packet);
            return true;
        }
        case kCommit: {
            std::optional<ScriptedReply> scripted;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                scripted = m_commitReply;
            }
            const ScriptedReply reply = scripted ? *scripted : commitStateReply(queued);
            queued.clear();
            return sendReply(fd, reply);
        }
        // These packets are recorded but not answered, and queued settings stay queued.
        case kReset:
        default:
            return true;
    }
}

}  // namespace standin
