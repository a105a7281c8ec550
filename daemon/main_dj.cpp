// TagwrightDj: the music-library daemon in the DJ role (socket "djsocket").
#include "daemon/DaemonMain.h"
#include "daemon/RoleDelegates.h"

int main(int argc, char** argv) {
    return OVD::runDaemon(argc, argv, [] { return new OVD::DjAppControllerDelegate; });
}
