#pragma once
// Carries look-up messages to the look-up server and back. Normally over one
// persistent TCP connection: the request bytes go out as they are, the reply
// comes back as a 4-byte big-endian length and the reply bytes. With an HTTP
// proxy set, each request is Base64-encoded into the query of an HTTP/1.0
// GET of the server's proxy page instead, one connection per request. A
// failed direct exchange may switch to the server's own proxy page once per
// process. Only one exchange runs at a time.
#include <atomic>
#include <ctime>
#include <string>

#include "lookup/ServerSettings.h"
#include "lookup/http.h"

namespace Veltracore {
class Engine;
class EngineListener;
}  // namespace Veltracore

// Settings and state of the transport.
namespace lookup {
extern std::string host;                // the look-up server; the default host name until setHost
extern int port;                        // 10001, direct connections
extern int proxyPagePort;               // 80, the server's own proxy page
extern bool useServer;                  // false: no connection unless a caller forces one
extern bool tryAutoProxy;               // a failed direct exchange may switch to the proxy page once
extern bool proxyRollOver;              // the automatic switch happened
extern std::wstring originalProxyHost;  // the proxy settings before the switch
extern int originalProxyPort;
extern std::atomic<bool> sendingData;  // an exchange is running
extern Socket* server;                 // the persistent connection, owned
extern time_t lastAttempt;             // time of the last connection attempt; 0 = none
extern Veltracore::EngineListener* connectListener;
// The largest reply accepted; a longer (or negative) announced length closes
// the connection.
extern int maxReplyLength;
// Yields a waiting exchange makes before it gives up.
constexpr int kMaxSendWaits = 600;
// Seconds between connection attempts unless forced.
constexpr int kRetrySeconds = 300;
}  // namespace lookup

// The reply message (new[], caller deletes) and its length, or null.
unsigned char* sendData(const unsigned char* request, int length, int* replyLength);
// The persistent connection, opened when needed; null whenever a proxy is in use.
Socket* connect(bool force);
// Sends the queued feedback, then closes the persistent connection.
void disconnect();
// Whether the calling thread is inside sendData (an exchange error closes
// the connection from there).
bool exchangeRunningOnThisThread();
// "name" or "name:port".
void setHost(const char* text);
void tryAgain();
void disableAutoProxy();
void initSockets();
void initializeCore(Veltracore::EngineListener* listener);
void setConnectEngine(Veltracore::Engine* engine);
void sendProxyChanged();

// The HTTP request of a proxied exchange, as sent (for tests of its form).
std::string buildProxyRequest(const unsigned char* request, int length, bool forLog);
// The request as the connection log shows it: the account password block,
// where the kind carries one, is left out.
std::string requestForLog(const unsigned char* request, int length);
