// The stand-in router as a program.
//
//   routerStandIn [--listen ADDRESS] [--port N] [--api MAJOR.MINOR.PATCH]
//                 [--firmware TEXT] [--id-code TEXT] [--qos on|off]
//                 [--rule NAME]... [--events-to ADDRESS:PORT]
//       Serves the router's request API until interrupted; prints
//       "listening ADDRESS PORT" once the port is open.
//   routerStandIn --send-event ADDRESS PORT CODE [HEXDATA] [--from ADDRESS]
//       Sends one event datagram (code and data in hexadecimal) and exits.

#include "standins/router/StandInRouter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    // Returns the exit code, so callers can refuse the command line with a single return.
    std::fprintf(stderr,
                 "usage: routerStandIn [--listen ADDRESS] [--port N] [--api X.Y.Z] [--firmware TEXT]\n"
                 "                     [--id-code TEXT] [--qos on|off] [--rule NAME]... [--events-to ADDRESS:PORT]\n"
                 "       routerStandIn --send-event ADDRESS PORT CODE [HEXDATA] [--from ADDRESS]\n");
    return 2;
}

bool parsePort(const char* text, quint16& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text has to be a number: 80x stops at the x and is refused. The port is written
    // only on success.
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<quint16>(value);
    return true;
}

bool parseAddress(const char* text, QHostAddress& address) {
    // Only numeric IPv4 addresses pass, because the router's sockets are IPv4; a host name is not
    // looked up. The address is overwritten even when the result is false.
    address = QHostAddress(QString::fromUtf8(text));
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

int sendEvent(int argc, char** argv) {
    // argv[1] is --send-event
    if (argc < 5) return usage();
    QHostAddress to;
    QHostAddress from(QHostAddress::LocalHost);
    quint16 port = 0;
    if (!parseAddress(argv[2], to) || !parsePort(argv[3], port)) return usage();
    char* end = nullptr;
    // Base 16, so a0 means 160. The code has to fit the one byte it gets in the datagram.
    const long code = std::strtol(argv[4], &end, 16);
    if (!end || *end != '\0' || code < 0 || code > 255) return usage();
    QByteArray data;
    int i = 5;
    // The data is optional, so the fifth argument is taken as data unless it is the --from option.
    if (i < argc && std::strcmp(argv[i], "--from") != 0) {
        data = QByteArray::fromHex(QByteArray(argv[i]));
        ++i;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--from") == 0) {
        if (!parseAddress(argv[i + 1], from)) return usage();
        i += 2;
    }
    // Anything not used up by now, such as extra arguments or a --from without its address,
    // refuses the call.
    if (i != argc) return usage();
    const QByteArray datagram = standin::StandInRouter::eventDatagram(static_cast<unsigned char>(code), data);
    if (!standin::StandInRouter::sendDatagram(datagram, to, port, from)) {
        std::perror("routerStandIn: sending the event failed");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--send-event") == 0) return sendEvent(argc, argv);

    QHostAddress address(QHostAddress::LocalHost);
    quint16 port = 0;
    // -1 means not given, as do null byte arrays, qos -1 and events port 0. The router then keeps
    // its built-in values.
    int api[3] = {-1, -1, -1};
    QByteArray firmware, idCode;
    QList<QByteArray> rules;
    int qos = -1;
    QHostAddress eventsTo;
    quint16 eventsPort = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so an option in last place is refused before its name is
        // looked at.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--listen") {
            if (!parseAddress(value, address)) return usage();
        } else if (arg == "--port") {
            if (!parsePort(value, port)) return usage();
        } else if (arg == "--api") {
            if (std::sscanf(value, "%d.%d.%d", &api[0], &api[1], &api[2]) != 3) return usage();
            // The range check comes first because the numbers are narrowed to single bytes further
            // down.
            for (int v : api) {
                if (v < 0 || v > 255) return usage();
            }
        } else if (arg == "--firmware") {
            firmware = QByteArray(value);
        } else if (arg == "--id-code") {
            idCode = QByteArray(value);
        } else if (arg == "--qos") {
            if (std::strcmp(value, "on") == 0)
                qos = 1;
            else if (std::strcmp(value, "off") == 0)
                qos = 0;
            else
                return usage();
        } else if (arg == "--rule") {
            // The order on the command line is the order of priority, first on top.
            rules.append(QByteArray(value));
        } else if (arg == "--events-to") {
            const std::string target = value;
            const auto colon = target.rfind(':');
            if (colon == std::string::npos || !parseAddress(target.substr(0, colon).c_str(), eventsTo) ||
                !parsePort(target.substr(colon + 1).c_str(), eventsPort))
                return usage();
        } else {
            return usage();
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Has to come before the router is created: its thread inherits the mask. With the signals
    // blocked in both threads they stay pending for sigwait() below instead of ending the process
    // on the spot.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    standin::StandInRouter router(address, port);
    if (!router.isListening()) {
        std::fprintf(stderr, "routerStandIn: cannot listen on %s port %u\n", address.toString().toUtf8().constData(),
                     static_cast<unsigned int>(port));
        return 1;
    }
    // The port is already open here, but the listening line is printed only after all settings, so
    // a client that waits for it meets the configured router.
    if (api[0] >= 0)
        router.setApiVersion(static_cast<unsigned char>(api[0]), static_cast<unsigned char>(api[1]),
                             static_cast<unsigned char>(api[2]));
    // Tests for null, not empty, so an option given with empty text still replaces the built-in
    // value.
    if (!firmware.isNull()) router.setFirmwareVersion(firmware);
    if (!idCode.isNull()) router.setIdCode(idCode);
    router.setQosRules(rules);
    if (qos >= 0) router.setQosEnabled(qos == 1);
    if (eventsPort != 0) router.setEventTarget(eventsTo, eventsPort);

    // Prints the router's port and not the requested one, which may be 0.
    std::printf("listening %s %u\n", address.toString().toUtf8().constData(), static_cast<unsigned int>(router.port()));
    // Output to a pipe is buffered, so without the flush a waiting parent process might not see
    // the line while the server runs.
    std::fflush(stdout);

    int received = 0;
    // After a signal main() returns normally, so the router's destructor stops the thread and
    // closes the sockets.
    sigwait(&stopSignals, &received);
    return 0;
}
