#pragma once
// Where the plug-in reaches the router: the TCP port of its request API, the
// UDP port of its event datagrams and, optionally, the networks searched for
// it. Read from the user's settings (organisation "Ravost", application
// "lanePilot", group "router"):
//   TcpPort         default 10101
//   EventPort       default 10111
//   SearchNetworks  IPv4 broadcast addresses separated by commas or blanks;
//                   empty (the default) searches the machine's networks.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace qos {

struct RouterSettings {
    int tcpPort = 10101;
    quint16 eventPort = 10111;
    QList<QHostAddress> searchNetworks;

    // Values that are missing or out of range keep their defaults (with a
    // warning); unusable search addresses are left out.
    static RouterSettings load(QStringList* warnings = nullptr);
    static RouterSettings fromValues(const QString& tcpPort, const QString& eventPort, const QString& searchNetworks,
                                     QStringList* warnings = nullptr);
};

}  // namespace qos
