#pragma once
// The engine side of the online DJ account that needs only the library: the
// library digest, the service's plain answer and the upload of a library
// summary. The requests send the account name and the scrambled password
// block; the connection log leaves the block out.
#include <cstdint>
#include <string>
#include <vector>

class DataInput;

namespace Veltracore {
class Engine;
}  // namespace Veltracore

// The 20-byte SHA-1 of the library's counts and of each song's server id
// and play statistics (custom fields 9, 8 and 5).
void getHash(Veltracore::Engine* engine, unsigned char* digest);

// Reads the service answer ("music.cpp.server.WexaResponse") after its class
// name: version 1 (or 2, with one more int first, when allowVersion2), the
// answer code and a second int. False when the read failed; throws
// "unsupported version" for another version.
bool readWexaResponse(DataInput& in, bool allowVersion2, int& code, int& value);

// Uploads the library summary: 0 on success, 2 otherwise.
int syncWexaCache(std::string account, std::string password, Veltracore::Engine* engine, void* context);

// One played song as the account logs it.
struct AudioScrobblerEntry {
    int32_t value = 0;
    int64_t time = 0;  // seconds since 1970
    std::wstring first;
    std::wstring second;
};

// Logs the entries: 0 when there is nothing to send (no request), 2 when
// the exchange or the answer failed, else the service's answer code.
int logWexaPlays(std::string account, std::string password, std::vector<AudioScrobblerEntry*>& entries, void* context);
