/*
 * Defines the settings for the lookup and identification services and copies their values into the
 * variables the network code reads. Each default comes from an environment variable, or from a
 * built-in value when that is unset or empty, and is fixed when the setting object is constructed
 * at program start. applyOnlineServiceSettings() then checks each value by itself: an unusable one
 * is logged and its target keeps what it had, while the others still take effect.
 */
#include "daemon/OnlineServiceSettings.h"

#include "lookup/Pelorind.h"
#include "lookup/ServerSettings.h"
#include "lookup/Transport.h"
#include "lookup/http.h"

#include <QDebug>

#include <cstdlib>

namespace OVD {

namespace {

// A variable set to an empty text counts as unset, so it cannot blank out a built-in default.
QString fromEnvironment(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? QString::fromUtf8(value) : fallback;
}

// Only the fallback is a number here: 80 becomes "80", but the variable's text is passed on
// unchecked. A value such as "abc" thus becomes the default and is refused only in applyPort().
QString fromEnvironment(const char* name, int fallback) { return fromEnvironment(name, QString::number(fallback)); }

// Accepts whole decimal numbers from 1 to 65535. "0", "70000" and "80x" all leave the target as it
// was, which after an earlier call is the port applied then, not the built-in one.
void applyPort(const GlobalSettingsItem& item, int& target) {
    bool ok = false;
    const int port = GlobalSettings::value(item).toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) {
        qWarning() << "applyOnlineServiceSettings"
                   << "ignoring setting" << item.key() << "that is not a port:" << GlobalSettings::value(item);
        return;
    }
    target = port;
}

// The host text, or empty (logged) when the setting is empty.
std::string hostOf(const GlobalSettingsItem& item) {
    // Trimmed first, so a value of blanks alone counts as empty and stray spaces never become part
    // of the host name.
    const QString host = GlobalSettings::value(item).trimmed();
    if (host.isEmpty())
        qWarning() << "applyOnlineServiceSettings"
                   << "ignoring empty setting" << item.key();
    return host.toStdString();
}

}  // namespace

// Run defaults: a service started for one run (or the engine's own servers)
// must not be fixed in the table for the runs after it.
constexpr auto kRunOnly = GlobalSettingsItem::Default::RunOnly;

const GlobalSettingsItem LOOKUP_SERVER_HOST(QStringLiteral("LookupServerHost"),
                                            fromEnvironment("TAGWRIGHT_LOOKUP_SERVER_HOST",
                                                            QString::fromLatin1(kDefaultLookupHost)),
                                            kRunOnly);
const GlobalSettingsItem LOOKUP_SERVER_PORT(QStringLiteral("LookupServerPort"),
                                            fromEnvironment("TAGWRIGHT_LOOKUP_SERVER_PORT", 10001), kRunOnly);
const GlobalSettingsItem LOOKUP_PROXY_PAGE_PORT(QStringLiteral("LookupProxyPagePort"),
                                                fromEnvironment("TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT", 80), kRunOnly);
const GlobalSettingsItem IDENTIFICATION_HOST(QStringLiteral("IdentificationHost"),
                                             fromEnvironment("TAGWRIGHT_IDENTIFICATION_HOST",
                                                             QString::fromLatin1(pelorind::kDefaultHost)),
                                             kRunOnly);
const GlobalSettingsItem IDENTIFICATION_PORT(QStringLiteral("IdentificationPort"),
                                             fromEnvironment("TAGWRIGHT_IDENTIFICATION_PORT", 80), kRunOnly);
const GlobalSettingsItem IDENTIFICATION_CLIENT_ID(QStringLiteral("IdentificationClientId"),
                                                  fromEnvironment("TAGWRIGHT_IDENTIFICATION_CLIENT_ID",
                                                                  QString::fromLatin1(pelorind::kDefaultClientId)),
                                                  kRunOnly);

void applyOnlineServiceSettings() {
    // The transport's own setter, so its proxy decision follows the host.
    if (const std::string host = hostOf(LOOKUP_SERVER_HOST); !host.empty()) setHost(host.c_str());
    applyPort(LOOKUP_SERVER_PORT, lookup::port);
    applyPort(LOOKUP_PROXY_PAGE_PORT, lookup::proxyPagePort);
    if (const std::string host = hostOf(IDENTIFICATION_HOST); !host.empty()) pelorind::host = host;
    applyPort(IDENTIFICATION_PORT, pelorind::port);
    const QString clientId = GlobalSettings::value(IDENTIFICATION_CLIENT_ID).trimmed();
    if (clientId.isEmpty())
        qWarning() << "applyOnlineServiceSettings"
                   << "ignoring empty setting" << IDENTIFICATION_CLIENT_ID.key();
    else
        pelorind::clientId = clientId.toStdString();
}

}  // namespace OVD
