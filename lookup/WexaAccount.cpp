/*
 * Builds the account requests that describe the library or its played songs, and reduces the
 * service's answer to a small result code. Both requests begin with the same sequence of request
 * start, password block, client part and account name, and the order of writes is the wire format.
 * The library upload ends with the digest from getHash, computed from the same engine lists as the
 * records before it, so the library must not change while the request is being built.
 */
#include "lookup/WexaAccount.h"

#include <cstdint>
#include <memory>
#include <set>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"
#include "foundation/sha1.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

using Veltracore::Song;

namespace {

// The order is part of the format: index i is bit i of the presence byte in syncWexaCache, and the
// values are written and hashed in this order too.
constexpr int kStatisticFields[] = {Veltracore::kFieldPlayCount, Veltracore::kFieldLastPlayed,
                                    Veltracore::kFieldRating};

int statistic(const Song* song, int field) { return Song::toInt(song->getCustomField(field)); }

// Whether the song holds the field (an int field may hold 0).
bool holds(const Song* song, int field) {
    for (int i = 0; i < song->customFieldCount(); ++i)
        if (song->customFieldIdAt(i) == field) return true;
    return false;
}

// Feeds the int as four bytes, lowest first, so the digest does not depend on the machine's byte
// order: 258 goes in as 2, 1, 0, 0.
void hashInt(SHA_INFO& info, int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    sha_update(&info, bytes, 4);
}

}  // namespace

void getHash(Veltracore::Engine* engine, unsigned char* digest) {
    SHA_INFO info;
    sha_init(&info);
    int withID = 0;
    // Counts songs, not distinct ids: two songs sharing an id count twice here, while
    // syncWexaCache writes the number of distinct ids.
    for (const Song* song : engine->songs) withID += song->songID != 0;
    hashInt(info, static_cast<int>(engine->artists.size()));
    hashInt(info, static_cast<int>(engine->albums.size()));
    hashInt(info, static_cast<int>(engine->songs.size()));
    hashInt(info, withID);
    // The digest depends on the order of engine->songs, since each song's id and three values are
    // hashed in sequence.
    for (const Song* song : engine->songs) {
        if (song->songID == 0) continue;
        hashInt(info, song->songID);
        for (int field : kStatisticFields) hashInt(info, statistic(song, field));
    }
    sha_final(digest, &info);
}

bool readWexaResponse(DataInput& in, bool allowVersion2, int& code, int& value) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return false;
    if (version != 1 && !(allowVersion2 && version == 2)) throw "unsupported version";
    // Version 2 has an extra int before the code; it is read only to move past it.
    if (version == 2) in.readInt(failed);
    code = in.readInt(failed);
    value = in.readInt(failed);
    return !failed;
}

int syncWexaCache(std::string account, std::string password, Veltracore::Engine* engine, void*) {
    if (engine == nullptr) return 2;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::WexaSync);
    FileUtil::writePassword(out, password);
    writeClientPart(out, RequestKind::WexaSync);
    out.writeUTF(expand(account.c_str()).c_str());
    out.writeInt(static_cast<int>(engine->artists.size()));
    out.writeInt(static_cast<int>(engine->albums.size()));
    out.writeInt(static_cast<int>(engine->songs.size()));
    std::set<int> ids;
    for (const Song* song : engine->songs)
        if (song->songID != 0) ids.insert(song->songID);
    // The announced count must equal the number of records that follow, so both this set and the
    // loop below leave out songs without an id and repeated ids.
    out.writeInt(static_cast<int>(ids.size()));
    std::set<int> written;
    for (const Song* song : engine->songs) {
        if (song->songID == 0 || !written.insert(song->songID).second) continue;
        out.writeInt(song->songID);
        // Tells a field that is missing from one that holds 0. A song with a play count and a
        // rating but no last-played time gets 1 | 4 = 5, followed by just those two ints.
        unsigned char present = 0;
        for (int i = 0; i < 3; ++i)
            if (holds(song, kStatisticFields[i])) present |= static_cast<unsigned char>(1 << i);
        out.writeUnsignedByte(present);
        for (int i = 0; i < 3; ++i)
            if (present & (1 << i)) out.writeInt(statistic(song, kStatisticFields[i]));
    }
    unsigned char digest[20];
    getHash(engine, digest);
    out.write(digest, 20);
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return 2;
    BufferDataInput in("WexaSyncRequest", reply.get(), length);
    if (openReply(in, "WexaResponse") != ReplyClass::Expected) return 2;
    int code = 0;
    int value = 0;
    // Any answer code other than 0 becomes 2, so the caller cannot tell a refusal by the service
    // from a failed exchange.
    return readWexaResponse(in, false, code, value) && code == 0 ? 0 : 2;
}

int logWexaPlays(std::string account, std::string password, std::vector<AudioScrobblerEntry*>& entries, void*) {
    if (entries.empty()) return 0;
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::WexaLog);
    FileUtil::writePassword(out, password);
    writeClientPart(out, RequestKind::WexaLog);
    out.writeUTF(expand(account.c_str()).c_str());
    out.writeInt(static_cast<int>(entries.size()));
    for (const AudioScrobblerEntry* entry : entries) {
        out.writeInt(entry->value);
        out.writeLong(entry->time);
        out.writeUTF(entry->first.c_str());
        out.writeUTF(entry->second.c_str());
    }
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return 2;
    BufferDataInput in("WexaLogRequest", reply.get(), length);
    if (openReply(in, "WexaResponse") != ReplyClass::Expected) return 2;
    int code = 0;
    int value = 0;
    // The service's code is passed on unchanged, so a code of 2 from the service looks the same as
    // a failed exchange.
    return readWexaResponse(in, false, code, value) ? code : 2;
}
