/*
 * Keeps an artist's albums in order, finds the artist's songs by walking them, and reads and
 * writes artist records. Songs are not stored here: getSongs() and addSongs() pick them from the
 * albums by role, and calibrate() derives the song count, profile and, on request, genres from
 * that result. When the songs give no profile, one is borrowed from the server's values.
 * Sub-artists in the specific list are owned and are read and written recursively inside their
 * parent's record. Reader and writer must agree on each version check, as the records carry no
 * field names.
 */
#include "engine/Artist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>

#include "engine/Album.h"
#include "engine/FieldProvider.h"
#include "engine/SongChecker.h"
#include "engine/ModelHost.h"
#include "engine/Song.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/util.h"

namespace Veltracore {

// The role that counts when a caller names none, numbered as in songHasArtistInRole(). A change
// reaches an artist's song count and profile at the next calibrate().
int showInArtistList = 1;

namespace {
constexpr int kMaxRelatedArtists = 1 << 24;

int32_t lowWord(long long value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

// Role 1 is the song's main artist and 14 to 17 are one further role each; another number accepts
// what containsArtist() accepts.
bool songHasArtistInRole(const Song* song, const Artist* artist, int role) {
    switch (role) {
        case 1:
            return song->artist == artist;
        case 14:
            return song->getRoleArtist(kFieldComposer) == artist;
        case 15:
            return song->getRoleArtist(kFieldConductor) == artist;
        case 16:
            return song->getRoleArtist(kFieldOrchestra) == artist;
        case 17:
            return song->getRoleArtist(kFieldLyricist) == artist;
        default:
            return song->containsArtist(artist);
    }
}

}  // namespace

Artist::Artist() = default;

Artist::~Artist() {
    // Needs this class's deleteCustomField(), so it can't wait for the base destructor, where the
    // override is no longer reached.
    releaseCustomFields();
    delete profile;
    delete[] name;
    delete[] serverValues;
    clearSpecific();
}

void Artist::selfDestruct(void*) const { delete this; }

void Artist::setName(const wchar_t* text) {
    // The copy is made first, so that passing the artist's own name works.
    wchar_t* copy = copyString(text);
    delete[] name;
    name = copy;
}

const wchar_t* Artist::getSortName() const { return ::getSortName(name != nullptr ? name : L""); }

void Artist::setAUID(const unsigned char* newID) { storeAUID(auid, flags, kArtistHasAUID, newID); }

// Changes only the flag. The id's bytes stay, and writeExternal() writes them again once the flag
// is back on.
void Artist::setHasAUID(bool on) {
    if (on)
        flags |= kArtistHasAUID;
    else
        flags &= ~kArtistHasAUID;
}

std::string Artist::getAUIDString() const { return hasAUID() ? Veltracore::getAUIDString(auid) : std::string(); }

namespace {

// Asks early for an album and the text of its name, where a later step of a
// search will compare with them.
void prefetchAlbum(const Album* album) { __builtin_prefetch(album); }
// Reading the name pointer touches the album itself, so this pays off only once the album has been
// fetched a step earlier.
void prefetchName(const Album* album) { __builtin_prefetch(album->name); }

// The first listed album not ordered before the album: a binary search that
// asks for the albums two steps ahead and for the names one step ahead, as a
// long list's albums and names lie scattered in memory and a plain search
// waits for each in turn.
std::vector<Album*>::iterator placeOf(std::vector<Album*>& albums, const Album* album, const AlbumCompare& order) {
    Album* const* list = albums.data();
    size_t base = 0;
    size_t length = albums.size();
    // The place sought lies between base and base + length, both included, before and after each
    // step. The last album left is compared after the loop, and an empty list gives its beginning.
    while (length > 1) {
        const size_t half = length / 2;
        // With 20 albums half is 10, next is 5 and after is 2, the same halves that the following
        // two steps compute from lengths 10 and 5.
        const size_t next = (length - half) / 2;          // the next step's half
        const size_t after = (length - half - next) / 2;  // and the one after
        if (next > 0) {
            // The next step compares at base + next or, if base moves, at base + half + next, so
            // both names are requested. The step after that has four possible places.
            prefetchName(list[base + next]);
            prefetchName(list[base + half + next]);
            if (after > 0)
                for (size_t from : {base, base + next, base + half, base + half + next})
                    prefetchAlbum(list[from + after]);
        }
        if (order(list[base + half], album)) base += half;
        // The length shrinks by half whichever way the comparison goes, so the next halves are
        // known before its result is.
        length -= half;
    }
    if (length == 1 && order(list[base], album)) ++base;
    return albums.begin() + static_cast<std::ptrdiff_t>(base);
}

// Whether the list holds the album anywhere. The scan goes in blocks with
// no early exit inside one, which the compiler turns into vector compares:
// a new album of a long list is looked for through the whole list.
bool holds(const std::vector<Album*>& albums, const Album* album) {
    constexpr size_t kBlock = 16;
    const Album* const* list = albums.data();
    const size_t count = albums.size();
    size_t i = 0;
    // With 40 albums two blocks cover the first 32 and the loop below checks the last 8 singly.
    for (; i + kBlock <= count; i += kBlock) {
        bool found = false;
        for (size_t k = 0; k < kBlock; ++k) found |= list[i + k] == album;
        if (found) return true;
    }
    for (; i < count; ++i)
        if (list[i] == album) return true;
    return false;
}

}  // namespace

void Artist::add(const Album* album) {
    Album* a = const_cast<Album*>(album);
    // Orders by name and then by folder, like the list itself; searching with another order would
    // give wrong places.
    const AlbumCompare order{true};
    if (albums.size() <= 16) {
        if (std::find(albums.begin(), albums.end(), a) != albums.end()) return;
        albums.insert(std::lower_bound(albums.begin(), albums.end(), a, order), a);
        return;
    }
    // A listed album is found at its place, unless its name or first song
    // changed since it was listed: only then is the whole list searched.
    const auto pos = placeOf(albums, a, order);
    // Different albums can compare equal, and they form a run that starts at pos. The walk ends at
    // the first album ordered after this one.
    for (auto it = pos; it != albums.end() && !order(a, *it); ++it)
        if (*it == a) return;
    if (holds(albums, a)) return;
    albums.insert(pos, a);
}

void Artist::remove(const Album* album) {
    auto it = std::find(albums.begin(), albums.end(), album);
    if (it != albums.end()) albums.erase(it);
}

void Artist::refreshAlbums() {
    // An album stays while one of its songs has this artist in a role that containsArtist()
    // accepts, whatever showInArtistList says.
    albums.erase(std::remove_if(albums.begin(), albums.end(), [this](const Album* a) { return !a->contains(this); }),
                 albums.end());
}

void Artist::addGenre(const Song* song) {
    // Excluded songs add no genre, though calibrate() still counts them in songCount.
    if (song->flags & kSongExcluded) return;
    if (!contains(song->genre)) genres.push_back(song->genre);
}

bool Artist::contains(const Genre* genre) const {
    return std::find(genres.begin(), genres.end(), genre) != genres.end();
}

void Artist::calibrateGenres() {
    genres.clear();
    // getSongs() returns a new vector that the caller must delete, so it is held in a unique_ptr.
    std::unique_ptr<std::vector<Song*>> songs(getSongs(nullptr));
    for (const Song* s : *songs) addGenre(s);
}

void Artist::addSongs(std::vector<Song*>& out, const SongChecker* filter, int* count, int role) const {
    for (const Album* album : albums) {
        for (Song* song : album->songs) {
            if (!songHasArtistInRole(song, this, role)) continue;
            // Counted before the filter is asked: with 10 songs in the role and 4 rejected, count
            // grows by 10 and out by 6. The counter is not reset here.
            if (count != nullptr) ++*count;
            if (filter == nullptr || filter->checkSong(*song)) out.push_back(song);
        }
    }
}

void Artist::addSongs(std::vector<Song*>& out, const SongChecker* filter, int* count) const {
    addSongs(out, filter, count, showInArtistList);
}

std::vector<Song*>* Artist::getSongs(const SongChecker* filter) const {
    auto* out = new std::vector<Song*>();
    addSongs(*out, filter, nullptr, showInArtistList);
    return out;
}

bool Artist::hasRole(int role) const {
    for (const Album* album : albums)
        for (const Song* song : album->songs)
            if (songHasArtistInRole(song, this, role)) return true;
    return false;
}

bool Artist::isAdditionallyFiltered(const SongChecker& filter) const {
    for (const Album* album : albums) {
        for (const Song* song : album->songs) {
            // An excluded song is passed over first, so the filter rejecting it doesn't make the
            // result true.
            if (song->flags & kSongExcluded) continue;
            if (!songHasArtistInRole(song, this, showInArtistList)) continue;
            if (!filter.checkSong(*song)) return true;
        }
    }
    return false;
}

void Artist::clearSpecific() {
    // Deleting a sub-artist runs its destructor, which frees its own sub-artists in turn.
    for (Artist* a : specific) delete a;
    specific.clear();
}

Artist* Artist::getSpecificByID(int artistID) const {
    for (Artist* a : specific)
        if (a->id == artistID) return a;
    return nullptr;
}

void Artist::calibrate(ModelHost& engine, bool regenres) {
    // Cleared before a new profile is chosen, so the flag is set afterwards only if the server's
    // values supplied it.
    flags &= ~kArtistBorrowedProfile;
    delete profile;
    profile = nullptr;
    std::unique_ptr<std::vector<Song*>> songs(getSongs(nullptr));
    songCount = static_cast<int32_t>(songs->size());
    if (songs->size() > 5) profile = engine.getAggregateProfile(*songs, 6);
    // Reached with five songs or fewer, and also when the engine returned no aggregate for a
    // longer list.
    if (profile == nullptr && serverValues != nullptr) {
        profile = engine.getBorrowedProfile(serverValues, static_cast<int>(serverValues[35]));
        if (profile != nullptr) flags |= kArtistBorrowedProfile;
    }
    if (regenres) {
        genres.clear();
        // Gives the same genres as calibrateGenres() but reuses the songs already gathered.
        for (const Song* s : *songs) addGenre(s);
    }
    // Either the id or the name is enough, and the name is compared without regard to case. The
    // flag is cleared again when neither fits, for example after a new name.
    const bool various = id == kVariousArtistsID || (name != nullptr && wcsicmp(name, L"Various Artists") == 0);
    if (various)
        flags |= kArtistVarious;
    else
        flags &= ~kArtistVarious;
}

Profile* Artist::getBorrowedProfile(const double* average, const double* deviation) const {
    if (serverValues == nullptr) return nullptr;
    RawStyleScore scores[kStyleDimensions];
    // Each value becomes its distance from the average in deviations: 12 with average 10 and
    // deviation 4 gives 0.5. A deviation of 0 gives 0.0 instead of a division by zero.
    for (int i = 0; i < kStyleDimensions; ++i)
        scores[i] = deviation[i] != 0.0 ? (serverValues[i] - average[i]) / deviation[i] : 0.0;
    return new Profile(scores, static_cast<int>(serverValues[35]));
}

std::string Artist::getProfileString() const {
    int16_t means[kStyleDimensions];
    bool fromServer = false;
    std::unique_ptr<std::vector<Song*>> songs(getSongs(nullptr));
    int withData = 0;
    double sums[kStyleDimensions] = {};
    for (const Song* s : *songs) {
        // Songs without data are left out of both the sums and the divisor.
        if (!s->hasData()) continue;
        ++withData;
        for (int i = 0; i < kStyleDimensions; ++i) sums[i] += s->values[i];
    }
    if (songs->size() > 5 && withData >= 6) {
        // Cut toward zero, not rounded: a sum of -15 over 6 songs is -2.5 and is stored as -2.
        for (int i = 0; i < kStyleDimensions; ++i) means[i] = static_cast<int16_t>(std::trunc(sums[i] / withData));
    } else if (serverValues != nullptr) {
        for (int i = 0; i < kStyleDimensions; ++i) means[i] = truncatedAnalysisValue(serverValues[i]);
        fromServer = true;
    } else {
        return std::string();
    }
    // One byte for the layout, one for the source and four for the id make 6; the remaining 70
    // hold 35 means of two bytes each, high byte first.
    unsigned char record[76];
    record[0] = 1;
    record[1] = fromServer ? 1 : 0;
    bytes::putBE32(record + 2, static_cast<uint32_t>(id));
    for (int i = 0; i < kStyleDimensions; ++i) {
        bytes::putBE16(record + 6 + 2 * i, static_cast<uint16_t>(means[i]));
    }
    return base64encode(reinterpret_cast<const char*>(record), 76);
}

std::wstring Artist::getUserField(std::wstring fieldName) const { return getMapField(kArtistUserFields, fieldName); }

// ---- Records -------------------------------------------------------------------------------

void Artist::readExternal(DataInput& in, int version) { readRecord(in, version, 0); }

void Artist::readRecord(DataInput& in, int version, int depth) {
    bool failed = false;
    delete[] name;
    name = in.readUTF(failed);
    // A failed read leaves an empty name instead of null.
    if (name == nullptr) {
        name = new wchar_t[1];
        name[0] = 0;
    }
    if (version <= 12) return;

    if (version >= 34) {
        const int n = in.readInt(failed);
        // At the depth limit a record may still have no sub-artists, but a count above zero fails
        // the read. This bounds the recursion whatever the file holds.
        if (!failed && n > 0 && depth >= kMaxSubArtistDepth) {
            in.setFailed("Sub-artists nested too deeply");
            failed = true;
        }
        if (!failed && n < 0) {
            in.setFailed("Bad sub-artist count");
            failed = true;
        }
        // Each record holds at least its name's two count bytes.
        if (!failed && n > 0) in.checkLength(2LL * n, failed);
        // A sub-record has its own failed variable, so an error inside it is seen here through
        // in.failed.
        for (int i = 0; i < n && !failed && !in.failed; ++i) {
            // Owned by the list before it is read, so a record that throws
            // part way leaves nothing behind.
            Artist* sub = new Artist();
            specific.push_back(sub);
            sub->readRecord(in, version, depth + 1);
        }
        failed = failed || in.failed;
    }
    if (version >= 33) artistData = in.readInt(failed);
    if (version >= 27) coreGenres = in.readInt(failed);
    if (version >= 26) {
        CustomContext context;
        context.version = version;
        readCustomFields(in, &context);
        failed = failed || in.failed;
    }
    // The hidden bit is dropped on reading and on writing, so it doesn't outlast the session. The
    // flags must be read before the id bytes below, whose presence they decide.
    if (version >= 25) flags = static_cast<uint32_t>(in.readInt(failed)) & ~kArtistHidden;
    lookupTime = lowWord(in.readLong(failed));
    // Only an artist that was looked up has an id, a type and server values in the record; for
    // others these fields keep their present values.
    if (lookupTime > 0) {
        id = in.readInt(failed);
        type = in.readInt(failed);
        if (in.readBoolean(failed)) {
            delete[] serverValues;
            serverValues = new double[36];
            for (int i = 0; i < 35; ++i) serverValues[i] = in.readDouble(failed);
            // The last slot is an integer in the file, though it is held as a double beside the 35
            // others.
            serverValues[35] = in.readInt(failed);
        }
    }
    if (version >= 30 && (flags & kArtistHasAUID))
        for (unsigned char& b : auid) b = in.readUnsignedByte(failed);
    // The field was read with the other custom fields, which keeps the stream in step, and is
    // discarded only now.
    if (version <= 35) clearCustomField(kArtistRelationships);
}

void Artist::writeExternal(DataOutput& out, int version) const {
    out.writeUTF(name != nullptr ? name : L"");
    if (version <= 12) return;
    if (version >= 34) {
        out.writeInt(static_cast<int>(specific.size()));
        // Each sub-artist is a full record in the same version, with its own list inside it, as
        // readRecord() expects.
        for (const Artist* sub : specific) sub->writeExternal(out, version);
    }
    if (version >= 33) out.writeInt(artistData);
    if (version >= 27) out.writeInt(coreGenres);
    if (version >= 26) {
        CustomContext context;
        context.version = version;
        writeCustomFields(out, &context);
    }
    if (version >= 25) out.writeInt(static_cast<int>(flags & ~kArtistHidden));
    out.writeLong(lookupTime);
    if (lookupTime > 0) {
        out.writeInt(id);
        out.writeInt(type);
        out.writeBoolean(serverValues != nullptr);
        if (serverValues != nullptr) {
            for (int i = 0; i < 35; ++i) out.writeDouble(serverValues[i]);
            out.writeInt(static_cast<int>(serverValues[35]));
        }
    }
    if (version >= 30 && (flags & kArtistHasAUID))
        for (unsigned char b : auid) out.writeUnsignedByte(b);
}

// ---- Custom fields --------------------------------------------------------------------------

void Artist::deleteCustomField(int fieldID, void* value) {
    if (value == nullptr) return;
    // The cast has to name the element type the array was allocated with, as delete[] through
    // void* is not defined.
    switch (fieldID) {
        case kArtistRelated:
        case kArtistRelationships:
            delete[] static_cast<int*>(value);
            return;
        case kArtistGenreProfile:
        case kArtistGeoProfile:
            delete[] static_cast<short*>(value);
            return;
        case kArtistUserFields:
            deleteMapField(value);
            return;
        // The value is not owned by the artist, so dropping the field frees nothing.
        case kArtistOwningEngine:
            return;
        default:
            baseDeleteCustomField(fieldID, value);
    }
}

void* Artist::readCustomField(DataInput& in, int fieldID, CustomContext*) {
    bool failed = false;
    switch (fieldID) {
        case kArtistRelated: {
            const int n = in.readInt(failed);
            if (failed) return nullptr;
            if (n < 0 || n > kMaxRelatedArtists) {
                in.setFailed("Bad related artist count");
                return nullptr;
            }
            if (!in.checkLength(4LL * n, failed)) return nullptr;
            // Grown one id at a time, so a failed read returns before the final array is
            // allocated.
            std::vector<int> ids;
            for (int i = 0; i < n && !failed; ++i) ids.push_back(in.readInt(failed));
            if (failed) return nullptr;
            int* list = new int[1 + ids.size()];
            // The first element is the count and the ids follow: count 2 with ids 7 and 9 is held
            // as 2, 7, 9. writeCustomField() relies on this to know the length.
            list[0] = n;
            std::copy(ids.begin(), ids.end(), list + 1);
            return list;
        }
        case kArtistUserFields:
            return readMapField(in);
        case kArtistGenreProfile:
        case kArtistGeoProfile:
            return CategoryProfile::readExternal(in);
        case kArtistRelationships:
            return RawRelationships::readExternal(in);
        default:
            return baseReadCustomField(in, fieldID);
    }
}

bool Artist::isCustomFieldSerialized(int fieldID, void* value, CustomContext* context) const {
    switch (fieldID) {
        case kArtistRelated:
            return true;
        case kArtistUserFields:
            return value != nullptr && !static_cast<MapField*>(value)->empty();
        case kArtistOwningEngine:
            return false;
        case kArtistGenreProfile:
        case kArtistGeoProfile:
        case kArtistRelationships:
            // Without a context the version is unknown and these fields are left out, as they are
            // below version 34.
            return context != nullptr && context->version >= 34;
        default:
            return baseIsCustomFieldSerialized(fieldID);
    }
}

void Artist::writeCustomField(DataOutput& out, int fieldID, void* value, CustomContext* context) const {
    switch (fieldID) {
        case kArtistRelated: {
            const int* list = static_cast<const int*>(value);
            // A negative count is written as 0, because readCustomField() refuses negative counts.
            const int n = list[0] > 0 ? list[0] : 0;
            out.writeInt(n);
            for (int i = 0; i < n; ++i) out.writeInt(list[1 + i]);
            return;
        }
        case kArtistUserFields:
            writeMapField(out, value);
            return;
        case kArtistGenreProfile:
        case kArtistGeoProfile:
            CategoryProfile::writeExternal(out, static_cast<short*>(value));
            return;
        case kArtistRelationships:
            RawRelationships::writeExternal(out, static_cast<int*>(value));
            return;
        case kArtistOwningEngine:
            return;
        default:
            baseWriteCustomField(out, fieldID, value);
    }
    (void)context;
}

}  // namespace Veltracore
