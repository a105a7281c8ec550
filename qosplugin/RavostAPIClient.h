#pragma once
// The router's request API as the plug-in sees it: one method per router
// operation, each over a connection of its own.

#include "qosplugin/APIConnection.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>

#include <functional>

namespace ravost {

// Default TCP port of the router's request API.
constexpr int kDefaultRouterTcpPort = 10101;

enum RouterCommand : unsigned char {
    CmdSetWANStaticIP = 2,
    CmdSetAuthenticationMode = 8,
    CmdDetectPPPoE = 0x12,
    CmdSupportsWPA = 0x14,
    CmdGetIDCode = 0x1F,
    CmdGetWANConnectionState = 0x22,
    CmdSetAdminPassword = 0x26,
    CmdRestoreDefaults = 0x27,
    CmdGetFirmwareVersion = 0x29,
    CmdHasModem = 0x31,
    CmdSupportsDualWPA = 0x4C,
    CmdGetAPIVersion = 0x5F,
    CmdGetQOSRules = 0x6E,
    CmdSetQOS = 0x70,
    CmdGetDLNAStorageRules = 0x71,
    CmdSetDLNAStorageManagementConfig = 0x73,
    CmdGetDLNAServerStatus = 0x74,
    CmdSetDLNAEnabled = 0x76,
};

// The router's one-byte values, carried unchanged.
enum OLD_TunnelingServerMode : unsigned char {};
enum OLD_WANConnectionState : unsigned char {};
enum AuthenticationMode : unsigned char {};

// Data bytes of the QoS command that switch the feature on and off.
constexpr unsigned char kQosEnableByte = 0xFE;
constexpr unsigned char kQosDisableByte = 0xFF;
// Longest administrator password the router takes, in characters.
constexpr int kMaxAdminPasswordLength = 60;

class CRavostAPIClient {
public:
    CRavostAPIClient(const QHostAddress& address, int port);

    void setHostAddr(const QHostAddress& address, int port);
    const QHostAddress& hostAddress() const { return m_address; }
    int port() const { return m_port; }

    // Opens a TCP connection and reports whether it was made in time.
    static bool canConnect(const QHostAddress& address, int port, int timeoutMs);
    bool canConnect(int timeoutMs);

    bool GetAPIVersion(unsigned char& major, unsigned char& minor, unsigned char& patch);
    bool GetFirmwareVersion(QByteArray& version);
    bool GetIDCode(QByteArray& idCode);
    bool DetectPPPoE(OLD_TunnelingServerMode& mode);
    bool GetWANConnectionState(OLD_WANConnectionState& state);
    bool HasModem(bool& hasModem);
    bool SupportsWPA(bool& supported);
    bool SupportsDualWPA(bool& supported);
    bool GetQOSRules(QByteArray& rules, const QString& locale);
    bool GetDLNAStorageRules(const QByteArray& request, QByteArray& rules);
    bool GetDLNAServerStatus(bool& running);
    bool SetQOSTopPriority(int position);
    bool SetQOSEnabled(bool enable);
    bool SetDLNAEnabled(bool enable);
    bool SetDLNAStorageManagementConfig(const QByteArray& config);
    bool SetAuthenticationMode(AuthenticationMode mode);
    bool SetAdminPassword(const QString& password);
    bool SetWANStaticIP(const QHostAddress& address);
    bool RestoreDefaults();
    bool RebootRouter();

    // Writes one setup packet and reads nothing back.
    bool sendRequest(const RouterRequest& request);
    // One commit exchange for all the requests.
    bool commitSettings(const QList<RouterRequest>& requests);
    bool commitSettings(const RouterRequest& request);

    // True when the router's API version (from 2.0.7 on) sends UDP events.
    bool VersionSupportsUDP();

    // Finds the router on the local networks: for each broadcast address B
    // the first host of B's /24 network is tried, then B itself. Null when
    // no router answers.
    static QHostAddress determineRouterAddress(int port = kDefaultRouterTcpPort);

    // Where discovery looks: the IPv4 broadcast addresses of the networks
    // to search, in order. By default those of the machine's interfaces.
    typedef std::function<QList<QHostAddress>()> BroadcastAddressSource;
    static void setBroadcastAddressSource(BroadcastAddressSource source);
    static QList<QHostAddress> systemBroadcastAddresses();
    // The broadcast addresses one interface contributes: none unless it is
    // running and not the loopback; entries without an IPv4 broadcast
    // address are skipped.
    static QList<QHostAddress> broadcastAddressesOf(QNetworkInterface::InterfaceFlags flags,
                                                    const QList<QNetworkAddressEntry>& entries);

private:
    bool open(CAPIConnection& connection);
    bool getReadCommitResponse(const RouterRequest& request, void* body, int size, int timeoutMs);
    bool getVariableSizedRequest(const RouterRequest& request, QByteArray& result, bool shortPrefix);

    QHostAddress m_address;
    int m_port;
};

}  // namespace ravost
