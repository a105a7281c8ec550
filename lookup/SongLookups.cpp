/*
 * Asks the look-up server about songs and writes its answers back into them. Each operation
 * chooses a request kind, serializes the request, runs the exchange and then reads the reply head
 * and its records. Records carry on by position: record i belongs to entry i of the request, so
 * order must be kept and the songs must outlive the call. The song operations meet in applyRecord,
 * where mode, batch kind and the song's own state decide which fields may change. The identifier
 * look-up touches no song and only collects values.
 */
#include "lookup/SongLookups.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

using Veltracore::Engine;
using Veltracore::Fingerprint;
using Veltracore::Song;

namespace {

// Call-site id of the engine lock for the network work.
constexpr int kNetworkLockSite = 1;

// How a reply record is applied, by operation.
enum class ApplyMode { Single, Batch, Rapid };

// Owns the reply buffer. A null buffer means the exchange failed.
struct Exchange {
    std::unique_ptr<unsigned char[]> reply;
    int length = 0;
};

Exchange exchange(const BufferDataOutput& out) {
    Exchange result;
    result.reply.reset(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &result.length));
    return result;
}

// Decides both whether talkToServer can ask by digest and whether applyRecord has digests to drop.
bool hasFileDigest(const Song* song) { return song->getCustomField(Veltracore::kFieldFileSHA1) != nullptr; }

// The extra values of a record that the field mask asks for.
void applyServerValues(Song* song, const SongData& record, int mask, time_t now) {
    // Each request sends the same field mask, so a value is taken only when its bit asked for it.
    // The local-genres flag goes because coreGenres now comes from the record.
    if (mask & 1) {
        song->socialTime = static_cast<int32_t>(now);
        song->flags &= ~Veltracore::kSongLocalCoreGenres;
        song->coreGenres = record.coreGenres;
        song->songData = record.secondValue;
    }
    if (mask & 2) song->setCustomField(Veltracore::kFieldTextId, Song::intValue(record.textCloudID));
    if (mask & 4) {
        // An id equal to that of the song's own artist is stored as 0, so the field names only a
        // different artist. Record id 42 is stored as 0 for a song by artist 42, and as 42 for one
        // by artist 17.
        int id = record.artistID;
        if (id > 0 && song->artist != nullptr && song->artist->id == id) id = 0;
        song->setCustomField(Veltracore::kFieldSubArtist, Song::intValue(id));
    }
}

void takeFingerprint(Song* song, const SongData& record, int kind) {
    // Only a digest look-up brings in a fingerprint, and one the song already has is not replaced.
    if (kind != kBatchDigest || song->fingerprint != nullptr || record.fingerprint == nullptr) return;
    song->fingerprint = new Fingerprint(record.fingerprint);
    // With a fingerprint present, talkToServer asks by fingerprint rather than by name from now
    // on, unless the song is processed.
    song->flags &= ~Veltracore::kSongNameLookup;
}

void copyValues(Song* song, const SongData& record) { memcpy(song->values, record.values, sizeof song->values); }

// Applies one record to its song. `kind` is the batch kind of the request
// (the single look-up maps its request to the same kinds); `submitted` is
// set for the SubmitAnalysis request.
void applyRecord(Engine* engine, Song* song, const SongData& record, int kind, bool submitted, ApplyMode mode,
                 time_t now) {
    // Works in stages: the extra values for every mode, then the song's identity, then its
    // analysis values. A server-id batch stops after the first stage, and a rapid look-up takes
    // values but no identity.
    const int mask = fieldMask();
    if (mode != ApplyMode::Single && kind != kBatchServerID) song->flags &= ~Veltracore::kSongNameLookup;
    applyServerValues(song, record, mask, now);
    // The request was made with the id the song already has, so identity and analysis stay as they
    // are.
    if (kind == kBatchServerID) return;
    if (mode == ApplyMode::Rapid) {
        // A rapid record replaces the values even if the song had some, and does not touch the
        // processed mark. Without kDataValues the song gets just the extra values.
        if (record.flags & kDataValues) {
            copyValues(song, record);
            song->flags |= Veltracore::kSongHasData | Veltracore::kSongUnstored;
            engine->setDirty(false);
            engine->updateContentID();
        }
        return;
    }
    const bool single = mode == ApplyMode::Single;
    // A match by name alone sets neither the song id nor the acoustic identifier.
    if (kind != kBatchName) {
        // Assigned even when it is 0, so a song the server does not know loses its former id.
        song->songID = record.songID;
        if (record.songID != 0 && single) engine->setDirty(false);
        const bool gotID = (record.flags & kDataIdentifier) != 0;
        if (gotID) {
            if (single) engine->setDirty(false);
            song->setAUID(record.identifier);
        }
        // Once the record identifies the song by id or identifier, both digests are removed and a
        // flag remembers it. hasFileDigest then turns false, so later single look-ups no longer
        // choose the digest request.
        if ((record.songID != 0 || gotID) && hasFileDigest(song)) {
            song->flags |= Veltracore::kSongDigestsDropped;
            song->setFileSHA1(nullptr);
            song->setAcousticSHA1(nullptr);
            engine->setDirty(false);
        }
    }
    // A song with its own finished analysis keeps its values and only stops being marked for
    // sending. The single look-up goes by what was submitted, a batch by the song's present flag.
    if (single ? submitted : (song->flags & Veltracore::kSongProcessed) != 0) {
        song->setSendData(false);
        engine->setDirty(false);
    } else if (song->hasData() && (record.flags & kDataProcessed)) {
        // Existing values give way only to processed ones. If the song has data and the record
        // offers unprocessed values, no branch applies and the song keeps what it has.
        copyValues(song, record);
        takeFingerprint(song, record, kind);
        song->flags |= Veltracore::kSongHasData;
        song->setProcessed(true);
        song->flags |= Veltracore::kSongUnstored;
        engine->setDirty(false);
    } else if (!song->hasData() && (record.flags & kDataValues)) {
        // The song gains its first values, so any values will do, and the processed mark follows
        // the record. Unlike the replacement above, this also updates the engine's content id.
        copyValues(song, record);
        takeFingerprint(song, record, kind);
        song->flags |= Veltracore::kSongHasData;
        song->setProcessed((record.flags & kDataProcessed) != 0);
        song->flags |= Veltracore::kSongUnstored;
        engine->setDirty(false);
        engine->updateContentID();
    }
}

// Reads the records of a song reply whose head has been read and applies
// record i to songs[i]; records beyond the list are read and ignored.
void applyRecords(Engine* engine, BufferDataInput& in, int count, const std::vector<Song*>& songs, int kind,
                  bool submitted, ApplyMode mode) {
    const time_t now = time(nullptr);
    // Cleared before any record is read, so even a reply with no records ends the single song's
    // name look-up mark. Batches clear it per record, so songs the reply does not reach keep it.
    if (mode == ApplyMode::Single && !songs.empty()) songs[0]->flags &= ~Veltracore::kSongNameLookup;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<SongData> record(SongData::readFrom(in));
        // A record that cannot be read ends the loop; songs updated before it stay updated.
        if (!record) break;
        // Single mode applies every record to the one song, so a later record works on top of an
        // earlier one. It needs a non-empty list.
        Song* song = mode == ApplyMode::Single ? songs[0] : i < static_cast<int>(songs.size()) ? songs[i] : nullptr;
        if (song != nullptr) applyRecord(engine, song, *record, kind, submitted, mode, now);
    }
}

// Returns the address of the limit, so that the caller can change the global in place.
int* limitOf(int kind) {
    switch (kind) {
        case kBatchFingerprint:
            return &MaxFPLookups;
        case kBatchServerID:
            return &MaxIDLookups;
        case kBatchName:
            return &MaxNameLookups;
        default:
            return nullptr;  // digest and submitted analysis change no limit
    }
}

// Opens a song reply; true with the record count when it is one.
bool openSongReply(BufferDataInput& in, SongReplyForm form, int kind, int& count) {
    if (openReply(in, "SongResponse") != ReplyClass::Expected) return false;
    int limit = 0;
    count = readSongReplyHead(in, form, limit);
    if (in.failed) return false;
    // Done after the head proved readable and before any record is applied, so the new limit holds
    // even if the records then fail.
    if (int* target = limitOf(kind)) updateLimit(*target, limit);
    return true;
}

// Sends a batch request and applies the batch reply's records to the songs,
// under the engine lock; false without a reply or on a refused one.
bool sendBatch(Engine* engine, const BufferDataOutput& out, std::vector<Song*>& songs, int kind, ApplyMode mode,
               const char* failure) {
    // Runs before the lock is taken, so other threads can use the engine during a slow exchange.
    Exchange reply = exchange(out);
    if (!reply.reply) return false;
    try {
        BufferDataInput in("Server Request", reply.reply.get(), reply.length);
        LockOn hold(innerLock, kNetworkLockSite, 0);
        int count = 0;
        if (!openSongReply(in, SongReplyForm::Batch, kind, count)) return false;
        applyRecords(engine, in, count, songs, kind, false, mode);
        // True as soon as the head was accepted, even when the records ended early.
        return true;
    } catch (...) {
        if (logex) log(0, failure);
        return false;
    }
}

}  // namespace

// Looks up one song by the best evidence it has: a finished analysis is submitted, otherwise the
// fingerprint, the file digest or the name is asked for, in that order. There is no result to
// test; success shows only in the song. lockState records the stage reached, and sendData puts its
// own numbers there in between.
void talkToServer(Engine* engine, Song* song, void*) {
    lockState = 1;
    RequestKind request;
    int kind;
    bool submitted = false;
    BufferDataOutput out;
    {
        // The block bounds the lock. When it ends, the request is complete in the buffer and the
        // exchange needs nothing more from the song.
        LockOn hold(innerLock, kNetworkLockSite, 0);
        if (song->flags & Veltracore::kSongProcessed) {
            // A song of 9 seconds is refused and one of 10 is sent. A refused song is left
            // unchanged.
            if (song->seconds <= 9) {
                log(0, "Unexpected song less than 10 seconds in SubmitAnalysis");
                return;
            }
            request = RequestKind::SubmitAnalysis;
            kind = 0;  // applied as a look-up that is no name look-up and changes no limit
            // Remembered here because the song's flags can change while the lock is free; the
            // reply must be applied according to what was sent.
            submitted = true;
        } else if (song->fingerprint != nullptr) {
            request = RequestKind::FPLookup;
            kind = kBatchFingerprint;
        } else if (hasFileDigest(song)) {
            request = RequestKind::SHALookup;
            kind = kBatchDigest;
        } else {
            request = RequestKind::NameLookup;
            kind = kBatchName;
        }
        writeRequestStart(out, request);
        out.writeInt(fieldMask());
        writeClientPart(out, request);
        out.writeInt(1);
        SongDescription::writeOn(out, song, false, false);
    }
    lockState = 2;
    Exchange reply = exchange(out);
    lockState = 3;
    if (!reply.reply) return;
    try {
        lockState = 4;
        BufferDataInput in("Server Request", reply.reply.get(), reply.length);
        LockOn hold(innerLock, kNetworkLockSite, 0);
        int count = 0;
        // A refused reply leaves the song untouched, including its name look-up mark.
        if (!openSongReply(in, SongReplyForm::Single, kind, count)) return;
        lockState = 6;
        applyRecords(engine, in, count, {song}, kind, submitted, ApplyMode::Single);
        lockState = 10;
    } catch (...) {
        if (logex) log(0, "Exception in talkToServer");
    }
}

// The list is taken by value, so the caller may change its own during the exchange without
// shifting the positions that records are matched by. The songs themselves are not copied.
bool doMultipleLookups(Engine* engine, std::vector<Song*> songs, int kind, void*) {
    RequestKind request;
    switch (kind) {
        case kBatchName:
            request = RequestKind::NameLookup;
            break;
        case kBatchFingerprint:
            request = RequestKind::FPLookup;
            break;
        case kBatchDigest:
            request = RequestKind::SHALookup;
            break;
        case kBatchServerID:
            request = RequestKind::SongID;
            break;
        default:
            // An unknown kind is refused before anything is sent.
            return false;
    }
    BufferDataOutput out;
    {
        LockOn hold(innerLock, kNetworkLockSite, 0);
        writeRequestStart(out, request);
        out.writeInt(fieldMask());
        writeClientPart(out, request);
        out.writeInt(static_cast<int>(songs.size()));
        for (const Song* song : songs) {
            // A server-id batch sends one int per song instead of a description. Either way each
            // song takes exactly one slot, in list order.
            if (kind == kBatchServerID)
                out.writeInt(song->songID);
            else
                SongDescription::writeOn(out, song, kind != kBatchFingerprint, true);
        }
    }
    return sendBatch(engine, out, songs, kind, ApplyMode::Batch, "Exception in doMultipleLookups");
}

bool doRapidNameLookups(Engine* engine, std::vector<Song*>& songs, void*) {
    if (songs.empty()) return true;
    BufferDataOutput out;
    {
        LockOn hold(innerLock, kNetworkLockSite, 0);
        // Runs of consecutive songs by the same artist form the groups.
        std::vector<std::pair<size_t, size_t>> groups;  // first song, song count
        // Songs by artists X, X, Y, X give the groups (0,2), (2,1), (3,1). An artist that returns
        // starts a new group instead of joining the old one, so the order sent stays the list
        // order and record i still fits song i. Songs without an artist compare equal and share a
        // group.
        for (size_t i = 0; i < songs.size(); ++i) {
            if (i == 0 || songs[i]->artist != songs[i - 1]->artist)
                groups.emplace_back(i, 1);
            else
                ++groups.back().second;
        }
        writeRequestStart(out, RequestKind::RapidNameLookup);
        out.writeInt(fieldMask());
        writeClientPart(out, RequestKind::RapidNameLookup);
        out.writeInt(static_cast<int>(groups.size()));
        for (const auto& [first, n] : groups) {
            const Veltracore::Artist* artist = songs[first]->artist;
            // A missing artist or name is sent as an empty text, so the song keeps its slot.
            out.writeUTF(artist != nullptr && artist->name != nullptr ? artist->name : L"");
            out.writeInt(static_cast<int>(n));
            for (size_t i = first; i < first + n; ++i) {
                out.writeUTF(songs[i]->name != nullptr ? songs[i]->name : L"");
                out.writeInt(songs[i]->seconds);
                out.writeUTF(fileExtension(songs[i]->fileName).c_str());
            }
        }
    }
    // Passing kBatchName makes the reply's limit go to MaxNameLookups, as for the ordinary name
    // batch.
    return sendBatch(engine, out, songs, kBatchName, ApplyMode::Rapid, "Exception in doRapidNameLookups");
}

// Each identifier must point to at least 16 bytes. No song or engine is involved, so no engine
// lock is taken, and the request carries no field mask.
bool doAUIDLookups(std::vector<unsigned char*>& identifiers, std::vector<Veltracore::MusicData*>& results, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::AUIDLookup);
    writeClientPart(out, RequestKind::AUIDLookup);
    out.writeInt(static_cast<int>(identifiers.size()));
    for (const unsigned char* id : identifiers)
        for (int i = 0; i < 16; ++i) out.writeUnsignedByte(id[i]);
    Exchange reply = exchange(out);
    if (!reply.reply) return false;
    try {
        BufferDataInput in("Server Request", reply.reply.get(), reply.length);
        int count = 0;
        // Kind 0 has no limit of its own, so the one in the reply is read and ignored.
        if (!openSongReply(in, SongReplyForm::Identifier, 0, count)) return false;
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<SongData> record(SongData::readFrom(in));
            // Results can then be fewer than identifiers, although the call returns true.
            if (!record) break;
            Veltracore::VirtualData* values = nullptr;
            if (record->flags & kDataValues) {
                values = new Veltracore::VirtualData(record->coreGenres);
                memcpy(values->values, record->values, sizeof values->values);
            }
            // A null is appended for a record without values, which keeps new result i aligned
            // with identifier i.
            results.push_back(values);
        }
        return true;
    } catch (...) {
        if (logex) log(0, "Exception in doAUIDLookups");
        return false;
    }
}
