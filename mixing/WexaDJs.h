#pragma once
// The online DJ account's DJ side: the account check and the synchronisation
// of a recipe book's DJs with the copies the account keeps. Both go through
// the look-up protocol with the account name and the scrambled password.
#include <cstdint>
#include <string>

class DataInput;
class RecipeBook;

namespace Veltracore {
class DJ;
class Engine;
class EngineListener;

// DJ flags used by the synchronisation (besides kDJHasId and kDJRemove).
constexpr uint32_t kDJChanged = 2;     // changed here since the last synchronisation
constexpr uint32_t kDJResend = 8;      // the service asked for the definition again
constexpr uint32_t kDJSending = 0x10;  // the definition went out with this synchronisation
}  // namespace Veltracore

// Whether the analysis side is enabled; sent with the account check.
extern bool orx_enabled;

// Orders DJs by their sort text (byte-wise, ascending).
bool DJCompare(const Veltracore::DJ* a, const Veltracore::DJ* b);

// One DJ reply record: a status byte, a flags byte, then (flags 1) the 16
// identifier bytes, (flags 2) the definition text and (flags 4) the 64-bit
// service value.
struct DJReply {
    int status = 0;
    int flags = 0;
    unsigned char id[16] = {};
    std::string definition;  // UTF-8
    int64_t value = 0;
};
// False when the stream failed.
bool readDJReply(DataInput& in, DJReply& reply);
// Applies a record to the DJ, or to a new DJ when null is given (returned;
// the caller owns it). Null when a new DJ is rejected.
Veltracore::DJ* applyDJReply(const DJReply& reply, Veltracore::DJ* dj, bool& changed,
                             Veltracore::EngineListener* listener, void* context);
// Reads one record and applies it; `failed` is set when the read failed
// (nothing is applied then).
Veltracore::DJ* readDJResponse(DataInput& in, Veltracore::DJ* dj, bool& failed, bool& changed,
                               Veltracore::EngineListener* listener, void* context);

// 1 when there was no reply, 2 on an error reply or a failed read, else the
// service's answer code; `value` gets the answer's second int. `what`: 1
// sends the library digest (needs an engine), 2 the DJ-list digest (needs a
// book).
int checkWexaAccount(std::string account, std::string password, int what, Veltracore::Engine* engine, RecipeBook* book,
                     int& value, void* context);
// 0 on success, 2 on failure or no reply, else the code of a plain service
// answer; `changed` is set when the answer changed the book. An answer that
// does not read whole changes nothing. Throws "mismatched response" when the
// answer holds another number of DJs than were sent, "unsupported version"
// for an answer version it does not know.
int syncWexas(std::string account, std::string password, RecipeBook* book, bool& changed,
              Veltracore::EngineListener* listener, void* context);
