/*
 * Sends batches of genre or artist names, or one server id, to the server and decodes the binary
 * replies into the library's objects. Each operation writes a request, runs the exchange, has the
 * reply class checked by openReply and then reads the records. Records carry no names to match by:
 * in the two batch operations, record i belongs to object i of the request. loadFields is the
 * common decoder for artist records and calls itself for sub-artists. Read errors travel in two
 * flags, a local one passed to each read and the stream's own in.failed, which callers of
 * loadFields check because it returns nothing.
 */
#include "lookup/ArtistLookups.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "foundation/connect2.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"

using Veltracore::Artist;
using Veltracore::Engine;
using Veltracore::Genre;

namespace {

constexpr int kMaxCategoryEntries = 32767;  // the stored count is 16-bit
// Call-site id of the engine lock for the network work: replies are applied
// under the lock, which is never held while an exchange runs.
constexpr int kNetworkLockSite = 1;

// The reply is owned by the returned pointer and freed with delete[]. It must outlive the
// BufferDataInput built on it, and callers test it for null before reading.
std::unique_ptr<unsigned char[]> exchange(const BufferDataOutput& out, int& length) {
    return std::unique_ptr<unsigned char[]>(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
}

// Whether `count` entries of at least `entryBytes` bytes each can still be in
// the stream; fails it otherwise.
bool fits(DataInput& in, int count, int entryBytes, bool& failed) {
    // Widened before multiplying: 500,000,000 entries of 9 bytes make 4,500,000,000, which
    // overflows a 32-bit int. Callers run this check before allocating, so a corrupt count cannot
    // ask for a huge buffer.
    return in.checkLength(static_cast<long long>(count) * entryBytes, failed);
}

void readRelated(DataInput& in, Artist* artist, bool& failed) {
    const int n = in.readInt(failed);
    if (failed) return;
    if (n <= 0) {
        artist->clearCustomField(Veltracore::kArtistRelated);
        return;
    }
    if (!fits(in, n, 4, failed)) return;
    // The stored array starts with its own length: two ids 7 and 9 become {2, 7, 9}.
    std::unique_ptr<int[]> list(new int[1 + static_cast<size_t>(n)]);
    list[0] = n;
    for (int i = 0; i < n; ++i) list[1 + i] = in.readInt(failed);
    // Ownership passes to the artist only after a complete read. On failure the buffer is freed
    // here and the field keeps its earlier value.
    if (!failed) artist->setCustomField(Veltracore::kArtistRelated, list.release());
}

void readRelationships(DataInput& in, Artist* artist, bool& failed) {
    const int n = in.readInt(failed);
    if (failed) return;
    if (n <= 0) {
        artist->clearCustomField(Veltracore::kArtistRelationships);
        return;
    }
    // Nine bytes per entry: one version byte and two ints.
    if (!fits(in, n, 9, failed)) return;
    std::unique_ptr<int[]> list(new int[1 + 2 * static_cast<size_t>(n)]);
    list[0] = n;
    for (int i = 0; i < n && !failed; ++i) {
        // The second test keeps a failed read from being reported as a wrong version. A throw
        // frees the list through its unique_ptr.
        if (in.readUnsignedByte(failed) != 2 && !failed) throw "Unsupported ar version";
        list[1 + 2 * i] = in.readInt(failed);
        list[2 + 2 * i] = in.readInt(failed);
    }
    if (!failed) artist->setCustomField(Veltracore::kArtistRelationships, list.release());
}

void readCategories(DataInput& in, Artist* artist, int field, bool& failed) {
    const int n = in.readInt(failed);
    if (failed) return;
    if (n <= 0) {
        artist->clearCustomField(field);
        return;
    }
    // The count is stored in a short at table[0], so a larger one could not be represented.
    if (n > kMaxCategoryEntries) {
        in.setFailed("Too many category entries");
        failed = true;
        return;
    }
    if (!fits(in, n, 8, failed)) return;
    std::unique_ptr<short[]> table(new short[1 + 2 * static_cast<size_t>(n)]);
    table[0] = static_cast<short>(n);
    for (int i = 0; i < n; ++i) {
        table[1 + 2 * i] = static_cast<short>(in.readInt(failed));
        const int value = in.readInt(failed);
        // Out-of-range values are pinned to the nearest limit instead of wrapping: 40000 is stored
        // as 32767.
        table[2 + 2 * i] = static_cast<short>(std::clamp(value, -32768, 32767));
    }
    if (failed) return;
    // Each sorted element is a pair of shorts, starting behind the count. cmpshort looks only at
    // the first short, so the second moves along with it.
    qsort(table.get() + 1, static_cast<size_t>(n), 2 * sizeof(short), cmpshort);
    artist->setCustomField(field, table.release());
}

// A value from the server replaces a locally set one, so the mark for local core genres is cleared
// while the other flags stay.
void setCoreGenres(Artist* artist, int value) {
    artist->coreGenres = value;
    artist->flags &= ~Veltracore::kArtistLocalCoreGenres;
}

void loadFields(DataInput& in, int version, Artist* artist, int depth, std::wstring* firstText) {
    // This flag ends with the call. Fields stored before a failure stay changed in the artist;
    // there is no rollback.
    bool failed = false;
    artist->type = in.readInt(failed);
    if (in.readBoolean(failed)) {
        // The block is 35 doubles and one int, 284 bytes; the int is stored as a double in the
        // last slot.
        if (!fits(in, 1, 35 * 8 + 4, failed)) return;
        std::unique_ptr<double[]> values(new double[36]);
        for (int i = 0; i < 35; ++i) values[i] = in.readDouble(failed);
        values[35] = in.readInt(failed);
        if (failed) return;
        // The old array is deleted only once the new one is complete, so a reply that breaks off
        // leaves the earlier values in place.
        delete[] artist->serverValues;
        artist->serverValues = values.release();
    } else if (!failed) {
        delete[] artist->serverValues;
        artist->serverValues = nullptr;
    }
    if (failed) return;
    if (version >= 3) {
        readRelated(in, artist, failed);
        // Versions 3 and 4 carry the core genres at this point; from version 5 on they come in the
        // optional block further down. Reading them in the wrong place would shift everything
        // behind them.
        if (version <= 4) setCoreGenres(artist, in.readInt(failed));
        std::unique_ptr<wchar_t[]> first(in.readUTF(failed));
        // The second text is not used, but must be read to move the stream past it.
        std::unique_ptr<wchar_t[]> second(in.readUTF(failed));
        if (firstText != nullptr && !failed) *firstText = first ? first.get() : L"";
    }
    if (version >= 4 && in.readBoolean(failed) && !failed) {
        unsigned char id[16];
        for (unsigned char& b : id) b = in.readUnsignedByte(failed);
        if (!failed) artist->setAUID(id);
    }
    if (version >= 5 && in.readBoolean(failed) && !failed) {
        if (in.readUnsignedByte(failed) != 1 && !failed) throw "unsupported social data version";
        const int core = in.readInt(failed);
        const int social = in.readInt(failed);
        // Both ints are read before either is stored, so the pair changes together or not at all.
        if (!failed) {
            setCoreGenres(artist, core);
            artist->artistData = social;
        }
    }
    if (version < 6 || failed) return;
    const int flags = in.readInt(failed);
    if (failed) return;
    // Each bit announces one optional section, and the sections follow in the order tested here. A
    // value of 10 (2 + 8) means relationships and then the geo profile.
    if (flags & 1) {
        // The new list replaces the old one, so a set bit with a count of 0 leaves the artist
        // without sub-artists.
        artist->clearSpecific();
        const int n = in.readInt(failed);
        // Bounds the recursion, since the nesting comes from the reply. A record at the deepest
        // level is still accepted if its own list is empty.
        if (!failed && n > 0 && depth >= Veltracore::kMaxSubArtistDepth) {
            in.setFailed("Sub-artists nested too deeply");
            return;
        }
        // Each record holds at least its id, second int and a boolean.
        if (!failed && n > 0 && !fits(in, n, 9, failed)) return;
        const int32_t now = static_cast<int32_t>(time(nullptr));
        for (int i = 0; i < n && !in.failed; ++i) {
            // Held by a unique_ptr until it is complete, so a break or a throw from the nested
            // call frees it. Sub-artists finished earlier stay in the list.
            std::unique_ptr<Artist> sub(new Artist());
            bool subFailed = false;
            sub->id = in.readInt(subFailed);
            loadFields(in, version, sub.get(), depth + 1, nullptr);
            if (in.failed) break;
            sub->lookupTime = now;
            artist->specific.push_back(sub.release());
        }
        // Nested calls use flags of their own, so a failure inside them shows only in the stream's
        // flag.
        if (in.failed) return;
    }
    if (flags & 2) readRelationships(in, artist, failed);
    if ((flags & 4) && !failed) readCategories(in, artist, Veltracore::kArtistGenreProfile, failed);
    if ((flags & 8) && !failed) readCategories(in, artist, Veltracore::kArtistGeoProfile, failed);
}

}  // namespace

// Only the first value of a pair is compared, and qsort promises no order among pairs where it is
// equal.
int cmpshort(const void* a, const void* b) {
    const short x = *static_cast<const short*>(a);
    const short y = *static_cast<const short*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void loadArtistFields(DataInput& in, int version, Artist* artist, int depth, std::wstring* firstText) {
    loadFields(in, version, artist, depth, firstText);
}

Artist* loadArtist(BufferDataInput& in, int version, Artist* artist, bool& failed) {
    // Holds only an artist created here, so a throw while reading frees it and leaves a passed-in
    // artist to its owner. After a plain read failure the new artist is still returned, partly
    // filled, and the caller must delete it.
    std::unique_ptr<Artist> created(artist == nullptr ? new Artist() : nullptr);
    Artist* target = artist != nullptr ? artist : created.get();
    bool readFailed = false;
    const int id = in.readInt(readFailed);
    if (!readFailed) {
        target->id = id;
        loadFields(in, version, target, 0, nullptr);
    }
    failed = in.failed;
    return created ? created.release() : target;
}

int readArtistReplyHead(DataInput& in, Engine* engine, int maxVersion, int& count) {
    bool failed = false;
    count = 0;
    const int version = in.readUnsignedByte(failed);
    if (failed) return 0;
    if (version < 1 || version > maxVersion) throw "Unsupported version: ArtistResponse";
    // The head grows with the version: version 1 has only the count behind the version byte,
    // version 2 puts two ints before it, and version 3 puts the core-genre version before those.
    // The engine may be null, and the value is then read and dropped.
    if (version >= 3) {
        const int coreVersion = in.readInt(failed);
        if (!failed && engine != nullptr) engine->setCoreGenreVersion(coreVersion);
    }
    if (version >= 2) {
        const int limit = in.readInt(failed);
        // Read only to reach the count behind it.
        in.readInt(failed);
        if (!failed) updateLimit(MaxArtistLookups, limit);
    }
    count = in.readInt(failed);
    if (failed) count = 0;
    return version;
}

// The genre pointers are used before and after the exchange, which runs without the lock, so the
// objects must stay alive throughout.
void talkToServerGenres(Engine* engine, std::vector<Genre*> genres, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::Genre);
    writeClientPart(out, RequestKind::Genre);
    out.writeInt(static_cast<int>(genres.size()));
    // A missing name is sent as an empty text and not skipped, because answers are matched by
    // position.
    for (const Genre* genre : genres) out.writeUTF(genre->name != nullptr ? genre->name : L"");
    int length = 0;
    auto reply = exchange(out, length);
    if (!reply) return;
    BufferDataInput in("GenreRequest", reply.get(), length);
    if (openReply(in, "GenreResponse") != ReplyClass::Expected) return;
    LockOn hold(innerLock, kNetworkLockSite, 0);
    const int32_t now = static_cast<int32_t>(time(nullptr));
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return;
    if (version != 1) throw "unsupported version";
    const int limit = in.readInt(failed);
    const int coreVersion = in.readInt(failed);
    const int count = in.readInt(failed);
    if (failed) return;
    updateLimit(MaxGenreLookups, limit);
    engine->setCoreGenreVersion(coreVersion);
    // Bounded by both numbers: extra records are ignored, and genres without a record keep their
    // values.
    for (int i = 0; i < count && i < static_cast<int>(genres.size()); ++i) {
        const int first = in.readInt(failed);
        const int second = in.readInt(failed);
        // Tested before storing, so a half-read record leaves its genre and lookup time untouched.
        if (failed) break;
        genres[i]->serverID = first;
        genres[i]->coreGenre = second;
        genres[i]->lookupTime = now;
    }
    if (count > 0) engine->setDirty(false);
}

void talkToServerArtists(Engine* engine, std::vector<Artist*> artists, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::Artist);
    out.writeInt(15);
    out.writeInt(1);
    out.writeBoolean(false);
    out.writeBoolean(false);
    writeClientPart(out, RequestKind::Artist);
    out.writeInt(static_cast<int>(artists.size()));
    for (const Artist* artist : artists) out.writeUTF(artist->name != nullptr ? artist->name : L"");
    int length = 0;
    auto reply = exchange(out, length);
    if (!reply) return;
    BufferDataInput in("ArtistRequest", reply.get(), length);
    if (openReply(in, "ArtistResponse", "Unsupported version: ErrorResponse") != ReplyClass::Expected) return;
    LockOn hold(innerLock, kNetworkLockSite, 0);
    const int32_t now = static_cast<int32_t>(time(nullptr));
    int count = 0;
    const int version = readArtistReplyHead(in, engine, 7, count);
    if (in.failed) return;
    for (int i = 0; i < count && i < static_cast<int>(artists.size()); ++i) {
        bool failed = false;
        // The artist is updated in place, so the returned pointer is the one passed in and needs
        // no handling.
        loadArtist(in, version, artists[i], failed);
        // Records have no fixed size, so after a broken one the start of the next is unknown. The
        // artist keeps its old lookup time.
        if (failed) break;
        artists[i]->lookupTime = now;
    }
    if (count > 0) engine->setDirty(false);
}

std::wstring getNameFromServer(Engine* engine, int artistId, void*) {
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::ArtistID);
    out.writeBoolean(true);
    writeClientPart(out, RequestKind::ArtistID);
    out.writeInt(1);
    out.writeInt(artistId);
    int length = 0;
    auto reply = exchange(out, length);
    if (!reply) return std::wstring();
    BufferDataInput in("ArtistIDRequest", reply.get(), length);
    if (openReply(in, "ArtistResponse", "Unsupported version: ErrorResponse") != ReplyClass::Expected)
        return std::wstring();
    int count = 0;
    // With a limit of 5, the flag-driven sections of version 6 and up are never reached here.
    const int version = readArtistReplyHead(in, engine, 5, count);
    std::wstring name;
    for (int i = 0; i < count && !in.failed; ++i) {
        // loadFields needs an artist to fill; this one is discarded after each record and the
        // library's own artists are not touched.
        Artist scratch;
        bool failed = false;
        // loadFields expects the stream behind the server id, so the id is consumed first.
        in.readInt(failed);
        std::wstring text;
        loadFields(in, version, &scratch, 0, &text);
        if (in.failed) break;
        // With several records the last complete one wins. Versions below 3 carry no texts, so the
        // name is then empty.
        name = text;
    }
    return name;
}
