/*
 * Talks to the router over short-lived TCP connections and finds its address on the local
 * networks. Each operation builds a RouterRequest and hands it to one of a few private or generic
 * helpers, which open a fresh CAPIConnection, run one exchange, close it and return whether it
 * worked. Queries then pick their answer out of the reply bytes, while setters go through
 * commitSettings. Only the target address and port live in the object; the source of discovery
 * addresses is shared by the whole process and guarded by a mutex.
 */
#include "qosplugin/RavostAPIClient.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace ravost {

namespace {
constexpr int kConnectTimeoutMs = 2000;
constexpr int kVariableReadTimeoutMs = 2000;
constexpr int kDiscoveryTimeoutMs = 500;

// A function-local static is built on first use, so the mutex is ready even if another static
// object sets the address source during start-up.
QMutex& sourceMutex() {
    static QMutex mutex;
    return mutex;
}

// Read or write this slot only while holding sourceMutex. An empty function means that
// systemBroadcastAddresses is used.
CRavostAPIClient::BroadcastAddressSource& sourceSlot() {
    static CRavostAPIClient::BroadcastAddressSource source;
    return source;
}
}  // namespace

CRavostAPIClient::CRavostAPIClient(const QHostAddress& address, int port) : m_address(address), m_port(port) {}

// Takes effect from the next request, since each one opens its own connection. The values are not
// checked here but when connecting, and no lock guards them, so do not call this while another
// thread uses the same object.
void CRavostAPIClient::setHostAddr(const QHostAddress& address, int port) {
    m_address = address;
    m_port = port;
}

bool CRavostAPIClient::canConnect(const QHostAddress& address, int port, int timeoutMs) {
    // The range check must come before the cast to quint16, which would wrap: port 65616 would
    // become 80 and probe the wrong service.
    if (address.isNull() || port <= 0 || port > 65535) return false;
    QTcpSocket socket;
    socket.connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(timeoutMs);
    // The probe sent no data, so the socket is dropped at once instead of being closed gracefully.
    // This also ends an attempt that is still pending after the timeout.
    socket.abort();
    return connected;
}

bool CRavostAPIClient::canConnect(int timeoutMs) { return canConnect(m_address, m_port, timeoutMs); }

// Shared first step of each exchange. The caller owns the connection and closes it after use; on
// false it must not write to it.
bool CRavostAPIClient::open(CAPIConnection& connection) {
    if (m_address.isNull() || m_port <= 0 || m_port > 65535) {
        qDebug("Error communicating with Ravost: %s\n", "no router address");
        return false;
    }
    connection.connectToHost(m_address, static_cast<quint16>(m_port), QIODevice::ReadWrite);
    if (!connection.waitForConnected(kConnectTimeoutMs)) {
        qDebug("Error communicating with Ravost: %s\n", connection.errorString().toLocal8Bit().constData());
        return false;
    }
    return true;
}

// For replies of a fixed size: body must have room for size bytes. The timeout covers the reply
// only, as connecting has its own limit in open. A failed write skips the read.
bool CRavostAPIClient::getReadCommitResponse(const RouterRequest& request, void* body, int size, int timeoutMs) {
    CAPIConnection connection;
    if (!open(connection)) return false;
    const bool ok = connection.WriteSetup(request) && connection.ReadCommitResponse(body, size, timeoutMs);
    connection.close();
    return ok;
}

// For replies that carry their own length. The result is assigned only on success, so on failure
// the caller's old content stays. The short prefix is used for the version, ID code and server
// status, the other form for the two rule lists.
bool CRavostAPIClient::getVariableSizedRequest(const RouterRequest& request, QByteArray& result, bool shortPrefix) {
    CAPIConnection connection;
    if (!open(connection)) return false;
    VariableSizeRouterReply reply;
    const bool ok = connection.WriteSetup(request) &&
                    connection.ReadVariableSizeCommitResponse(&reply, shortPrefix, kVariableReadTimeoutMs);
    connection.close();
    if (ok) result = reply.payload;
    return ok;
}

bool CRavostAPIClient::commitSettings(const QList<RouterRequest>& requests) {
    CAPIConnection connection;
    if (!open(connection)) return false;
    const bool ok = connection.CommitSettings(requests);
    connection.close();
    return ok;
}

bool CRavostAPIClient::commitSettings(const RouterRequest& request) {
    return commitSettings(QList<RouterRequest>{request});
}

// True means only that the request was written, not that the router accepted it.
bool CRavostAPIClient::sendRequest(const RouterRequest& request) {
    CAPIConnection connection;
    if (!open(connection)) return false;
    const bool ok = connection.WriteSetup(request);
    connection.close();
    return ok;
}

// The outputs are cleared first, so a failed call leaves 0.0.0. The version sits in bytes 2 to 4
// of the reply: 2, 0, 7 there gives 2.0.7.
bool CRavostAPIClient::GetAPIVersion(unsigned char& major, unsigned char& minor, unsigned char& patch) {
    major = minor = patch = 0;
    unsigned char body[5] = {};
    if (!getReadCommitResponse(RouterRequest(CmdGetAPIVersion), body, sizeof body, 5000)) return false;
    major = body[2];
    minor = body[3];
    patch = body[4];
    return true;
}

bool CRavostAPIClient::GetFirmwareVersion(QByteArray& version) {
    return getVariableSizedRequest(RouterRequest(CmdGetFirmwareVersion), version, true);
}

bool CRavostAPIClient::GetIDCode(QByteArray& idCode) {
    return getVariableSizedRequest(RouterRequest(CmdGetIDCode), idCode, true);
}

bool CRavostAPIClient::DetectPPPoE(OLD_TunnelingServerMode& mode) {
    // 0xFF stays in place when the query fails, so the output is never left uninitialised.
    mode = static_cast<OLD_TunnelingServerMode>(0xFF);
    unsigned char body[3] = {};
    if (!getReadCommitResponse(RouterRequest(CmdDetectPPPoE), body, sizeof body, 5000)) return false;
    mode = static_cast<OLD_TunnelingServerMode>(body[2]);
    return true;
}

bool CRavostAPIClient::GetWANConnectionState(OLD_WANConnectionState& state) {
    state = static_cast<OLD_WANConnectionState>(0);
    unsigned char body[3] = {};
    if (!getReadCommitResponse(RouterRequest(CmdGetWANConnectionState), body, sizeof body, 5000)) return false;
    state = static_cast<OLD_WANConnectionState>(body[2]);
    return true;
}

bool CRavostAPIClient::HasModem(bool& hasModem) {
    hasModem = false;
    unsigned char body[8] = {};
    // Passes a reply timeout of 20 seconds where the other fixed-size queries pass 5, so a caller
    // can block much longer here.
    if (!getReadCommitResponse(RouterRequest(CmdHasModem), body, sizeof body, 20000)) return false;
    hasModem = body[2] != 0;
    return true;
}

bool CRavostAPIClient::SupportsWPA(bool& supported) {
    supported = false;
    unsigned char body[3] = {};
    if (!getReadCommitResponse(RouterRequest(CmdSupportsWPA), body, sizeof body, 5000)) return false;
    supported = body[2] != 0;
    return true;
}

bool CRavostAPIClient::SupportsDualWPA(bool& supported) {
    supported = false;
    unsigned char body[6] = {};
    if (!getReadCommitResponse(RouterRequest(CmdSupportsDualWPA), body, sizeof body, 5000)) return false;
    // Byte 1 counts the entries that follow. The cap of 4 keeps the loop inside the 6-byte buffer:
    // a count of 3 checks bytes 2 to 4, a count of 200 only bytes 2 to 5. One entry equal to 1 is
    // enough for support.
    const int count = std::min<int>(body[1], 4);
    for (int i = 0; i < count; ++i) {
        if (body[2 + i] == 1) supported = true;
    }
    return true;
}

bool CRavostAPIClient::GetQOSRules(QByteArray& rules, const QString& locale) {
    QString tag = locale;
    // Turns a Qt-style locale name into a hyphenated tag, so "en_GB" is sent as "en-GB".
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return getVariableSizedRequest(RouterRequest(CmdGetQOSRules, tag.toUtf8()), rules, false);
}

bool CRavostAPIClient::GetDLNAStorageRules(const QByteArray& request, QByteArray& rules) {
    return getVariableSizedRequest(RouterRequest(CmdGetDLNAStorageRules, request), rules, false);
}

bool CRavostAPIClient::GetDLNAServerStatus(bool& running) {
    running = false;
    QByteArray payload;
    if (!getVariableSizedRequest(RouterRequest(CmdGetDLNAServerStatus), payload, true)) return false;
    // An empty payload holds no status, so it counts as a failed query rather than as a stopped
    // server. Only the value 1 means running; a 2 gives success with running false.
    if (payload.isEmpty()) return false;
    running = static_cast<unsigned char>(payload[0]) == 1;
    return true;
}

// Sends the low byte of the position with the same command as SetQOSEnabled. Callers must keep
// clear of 0xFE and 0xFF, which are the on and off bytes there.
bool CRavostAPIClient::SetQOSTopPriority(int position) {
    return commitSettings(RouterRequest(CmdSetQOS, QByteArray(1, static_cast<char>(position & 0xFF))));
}

bool CRavostAPIClient::SetQOSEnabled(bool enable) {
    return commitSettings(
        RouterRequest(CmdSetQOS, QByteArray(1, static_cast<char>(enable ? kQosEnableByte : kQosDisableByte))));
}

bool CRavostAPIClient::SetDLNAEnabled(bool enable) {
    return commitSettings(RouterRequest(CmdSetDLNAEnabled, QByteArray(1, enable ? '\1' : '\0')));
}

bool CRavostAPIClient::SetDLNAStorageManagementConfig(const QByteArray& config) {
    return commitSettings(RouterRequest(CmdSetDLNAStorageManagementConfig, config));
}

bool CRavostAPIClient::SetAuthenticationMode(AuthenticationMode mode) {
    return commitSettings(RouterRequest(CmdSetAuthenticationMode, QByteArray(1, static_cast<char>(mode))));
}

bool CRavostAPIClient::SetAdminPassword(const QString& password) {
    // Counts whole Unicode characters, not UTF-16 units or UTF-8 bytes. An emoji counts once, and
    // 60 accented letters pass although they are sent as 120 bytes.
    if (password.toUcs4().size() > kMaxAdminPasswordLength) {
        qDebug("Error communicating with Ravost: %s\n", "administrator password too long");
        return false;
    }
    return commitSettings(RouterRequest(CmdSetAdminPassword, password.toUtf8()));
}

bool CRavostAPIClient::SetWANStaticIP(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 value = address.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        qDebug("Error communicating with Ravost: %s\n", "WAN address is not an IPv4 address");
        return false;
    }
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return commitSettings(RouterRequest(CmdSetWANStaticIP, data));
}

bool CRavostAPIClient::RestoreDefaults() { return commitSettings(RouterRequest(CmdRestoreDefaults)); }

// Uses WriteReset in place of the commit exchange that RestoreDefaults and the setters go through.
bool CRavostAPIClient::RebootRouter() {
    CAPIConnection connection;
    if (!open(connection)) return false;
    const bool ok = connection.WriteReset();
    connection.close();
    return ok;
}

// Compares part by part: 1.9.9 and 2.0.6 give false, while 2.0.7, 2.1.0 and 3.0.0 give true. A
// failed version query also gives false, so false does not prove an old router.
bool CRavostAPIClient::VersionSupportsUDP() {
    unsigned char major = 0, minor = 0, patch = 0;
    if (!GetAPIVersion(major, minor, patch)) return false;
    if (major != 2) return major > 2;
    if (minor != 0) return true;
    return patch > 6;
}

QList<QHostAddress> CRavostAPIClient::broadcastAddressesOf(QNetworkInterface::InterfaceFlags flags,
                                                           const QList<QNetworkAddressEntry>& entries) {
    QList<QHostAddress> result;
    if (!(flags & QNetworkInterface::IsRunning) || (flags & QNetworkInterface::IsLoopBack)) return result;
    for (const QNetworkAddressEntry& entry : entries) {
        // Entries without a broadcast address, such as IPv6 ones, yield a null address here and
        // are skipped.
        const QHostAddress broadcast = entry.broadcast();
        if (broadcast.isNull() || broadcast.protocol() != QAbstractSocket::IPv4Protocol) continue;
        if (broadcast.toIPv4Address() == 0) continue;
        result.append(broadcast);
    }
    return result;
}

QList<QHostAddress> CRavostAPIClient::systemBroadcastAddresses() {
    QList<QHostAddress> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces)
        result.append(broadcastAddressesOf(iface.flags(), iface.addressEntries()));
    return result;
}

// Replaces the source for the whole process; passing an empty function brings back the machine's
// own interfaces.
void CRavostAPIClient::setBroadcastAddressSource(BroadcastAddressSource source) {
    QMutexLocker lock(&sourceMutex());
    sourceSlot() = std::move(source);
}

QHostAddress CRavostAPIClient::determineRouterAddress(int port) {
    BroadcastAddressSource source;
    {
        QMutexLocker lock(&sourceMutex());
        // The source is copied under the lock but called outside it, so a slow source does not
        // block setBroadcastAddressSource, and one that calls it does not deadlock on this
        // non-recursive mutex.
        source = sourceSlot();
    }
    const QList<QHostAddress> broadcasts = source ? source() : systemBroadcastAddresses();
    for (const QHostAddress& broadcast : broadcasts) {
        bool isIPv4 = false;
        const quint32 b = broadcast.toIPv4Address(&isIPv4);
        if (!isIPv4 || b == 0) continue;
        const QHostAddress candidate((b & 0xFFFFFF00u) | 0x00000001u);
        // Each probe may block for 500 ms, so a network where nothing answers costs up to one
        // second. The first address that accepts wins, which makes the order of the source matter.
        if (canConnect(candidate, port, kDiscoveryTimeoutMs)) return candidate;
        const QHostAddress self(b);
        if (canConnect(self, port, kDiscoveryTimeoutMs)) return self;
    }
    return QHostAddress();
}

}  // namespace ravost
