/*
 * Defines the changeable server address and hands out its host by reference.
 */
#include "lookup/ServerSettings.h"

#include "lookup/http.h"

namespace lookup {
std::string host = kDefaultLookupHost;
int port = 10001;
int proxyPagePort = 80;
}  // namespace lookup

const std::string& currentLookupHost() { return lookup::host; }
