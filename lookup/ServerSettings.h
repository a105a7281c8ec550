#pragma once
// Where the look-up server is: its host and the ports of its direct protocol
// and of its own proxy page. Settings with the server's published values as
// defaults; the transport and the proxy decision of the HTTP client read them.
#include <string>

namespace lookup {
extern std::string host;   // the default host name until setHost
extern int port;           // 10001, direct connections
extern int proxyPagePort;  // 80, the server's own proxy page
}  // namespace lookup
