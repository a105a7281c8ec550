// torrentLauncher: starts the torrent client by its bundle identifier and
// reports through the exit code whether it was started (0) or not (1).
#include "launcher/DesktopLaunch.h"

#ifndef TORRENT_CLIENT_BUNDLE_ID
#error "TORRENT_CLIENT_BUNDLE_ID must name the torrent client"
#endif

int main() { return desktoplaunch::launchApplication(QStringLiteral(TORRENT_CLIENT_BUNDLE_ID)) ? 0 : 1; }
