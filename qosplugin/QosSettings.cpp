/*
 * Turns setting texts into a RouterSettings and carries on when a value is bad. load only fetches
 * the texts from the user's settings store and hands them to fromValues, which does all the
 * checking and can therefore run on plain strings. Rejected values go through warn, to the warning
 * output and to the caller's list if one was given.
 */
#include "qosplugin/QosSettings.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>

namespace qos {

namespace {

bool parsePort(const QString& text, int minimum, int& port) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // port is written only on success. With a minimum of 1, "0" and "70000" are refused, while "
    // 8080 " gives 8080.
    if (!ok || value < minimum || value > 65535) return false;
    port = value;
    return true;
}

void warn(QStringList* warnings, const QString& text) {
    qWarning().noquote() << "RouterSettings:" << text;
    if (warnings) warnings->append(text);
}

}  // namespace

RouterSettings RouterSettings::fromValues(const QString& tcpPort, const QString& eventPort,
                                          const QString& searchNetworks, QStringList* warnings) {
    RouterSettings settings;
    int port = 0;
    // Blank text means that nothing was set, so the default stays without a warning.
    if (!tcpPort.trimmed().isEmpty()) {
        if (parsePort(tcpPort, 1, port))
            settings.tcpPort = port;
        else
            warn(warnings, QStringLiteral("TcpPort \"%1\" is not a port; using %2").arg(tcpPort).arg(settings.tcpPort));
    }
    if (!eventPort.trimmed().isEmpty()) {
        if (parsePort(eventPort, 1, port))
            settings.eventPort = static_cast<quint16>(port);
        else
            warn(warnings,
                 QStringLiteral("EventPort \"%1\" is not a port; using %2").arg(eventPort).arg(settings.eventPort));
    }
    // A comma followed by blanks counts as one separator and yields no empty entry.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = searchNetworks.split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QHostAddress address(entry);
        bool isIPv4 = false;
        const quint32 value = address.toIPv4Address(&isIPv4);
        // The flag is needed because a failed conversion also returns 0; the all-zero address is
        // left out too.
        if (!isIPv4 || value == 0) {
            warn(warnings, QStringLiteral("SearchNetworks entry \"%1\" is not an IPv4 address; left out").arg(entry));
            continue;
        }
        settings.searchNetworks.append(address);
    }
    return settings;
}

RouterSettings RouterSettings::load(QStringList* warnings) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ravost"),
                    QStringLiteral("lanePilot"));
    store.beginGroup(QStringLiteral("router"));
    // A list written without quotes comes back as a string list.
    const QVariant networks = store.value(QStringLiteral("SearchNetworks"));
    // QVariant::toString does not join a list of several entries, so they are joined here and
    // fromValues splits them again.
    const QString networkText = networks.typeId() == QMetaType::QStringList
                                    ? networks.toStringList().join(QLatin1Char(','))
                                    : networks.toString();
    return fromValues(store.value(QStringLiteral("TcpPort")).toString(),
                      store.value(QStringLiteral("EventPort")).toString(), networkText, warnings);
}

}  // namespace qos
