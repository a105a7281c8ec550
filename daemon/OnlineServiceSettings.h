#pragma once

#include "Shared/globalsettings.h"

namespace OVD {

// Where the engine's online services are and who the daemon is to them.
// Settings of the settings table; each registered default is the value of
// the environment variable named beside it when that is set (so a run or a
// test can point the daemon at services of its own without touching the
// database), else the engine's own value. These defaults hold for the run
// only and are never written into the table; a row set there by hand wins
// in every run.
extern const GlobalSettingsItem LOOKUP_SERVER_HOST;        // TAGWRIGHT_LOOKUP_SERVER_HOST
extern const GlobalSettingsItem LOOKUP_SERVER_PORT;        // TAGWRIGHT_LOOKUP_SERVER_PORT, 10001
extern const GlobalSettingsItem LOOKUP_PROXY_PAGE_PORT;    // TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT, 80
extern const GlobalSettingsItem IDENTIFICATION_HOST;       // TAGWRIGHT_IDENTIFICATION_HOST
extern const GlobalSettingsItem IDENTIFICATION_PORT;       // TAGWRIGHT_IDENTIFICATION_PORT, 80
extern const GlobalSettingsItem IDENTIFICATION_CLIENT_ID;  // TAGWRIGHT_IDENTIFICATION_CLIENT_ID

// Hands the settings to the engine. A port outside 1..65535 is logged and
// the engine keeps its own; the client id is never logged.
void applyOnlineServiceSettings();

}  // namespace OVD
