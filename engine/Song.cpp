/*
 * Holds one track's names, analysis values, fingerprint and optional custom fields, and moves them
 * between memory, file tags and the library's binary record. Tag texts are built by getDataString,
 * getFPString and getExtAnalysis; setArchivedData brings them back and calls _setFPData once the
 * values are in place. readExternal and writeExternal handle the library record, whose layout
 * depends on its version and which refers to genres, artists and albums by number. Setting,
 * writing, reading and deleting a custom field must agree on the type behind its id. Bits in flags
 * record which of these parts are present.
 */
#include "engine/Song.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/AutoTagRows.h"
#include "engine/ModelHost.h"
#include "engine/OrxDataTag.h"
#include "engine/SongFieldNames.h"
#include "engine/SongLyrics.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/TagDecoder.h"
#include "foundation/paths.h"
#include "foundation/util.h"
#include "foundation/escapes.h"

namespace Veltracore {

// Tested first by isReadonly, so it overrides the exception for Ogg and FLAC files as well as the
// song's own flag.
bool allTracksAreReadonly = false;
bool aacTracksAreReadonly = false;
// Overwritten by every readExternal call and consulted by readCustomField, so it describes the
// record being read at the moment. It is shared by all songs.
bool autofixCustomFields = false;
std::string cdBabyStoreAddress;

namespace {

// Sizes in bytes. A head of 6 (version, processed, four bytes of song id) plus 35 two-byte values
// gives 6 + 70 = 76; a second set of 35 values gives 146. The bare form is the 70 value bytes with
// no head.
constexpr int kAnalysisRecordV1 = 76;
constexpr int kAnalysisRecordV2 = 146;
constexpr int kBareValues = 70;

// Per-value means (truncated) of the items that have data, when at least
// `minimum` of them have data.
bool meanValues(const std::vector<Song*>& songs, int minimum, int16_t* out) {
    // Counts only the songs with data, so n can be smaller than the list. The minimum must be at
    // least 1, or a list without data would reach the division by n.
    int n = 0;
    double sums[kAnalysisValues] = {};
    for (const Song* s : songs) {
        if (s == nullptr || !s->hasData()) continue;
        ++n;
        for (int i = 0; i < kAnalysisValues; ++i) sums[i] += s->values[i];
    }
    if (n < minimum) return false;
    // Cuts toward zero in both directions: sums of 7 and -7 over 2 songs give 3 and -3.
    for (int i = 0; i < kAnalysisValues; ++i) out[i] = static_cast<int16_t>(std::trunc(sums[i] / n));
    return true;
}

// The description, an optional zero byte and the Base64 text, as a new[]
// array (zero-terminated beyond the counted length).
unsigned char* describedText(const char* description, bool separator, const std::string& base64, int* length) {
    // The reported length includes the separator but not the closing zero. A description of 10
    // characters, a separator and 104 Base64 characters report 115 and take 116 bytes. The caller
    // frees the array with delete[].
    const size_t descLength = std::strlen(description);
    const size_t total = descLength + (separator ? 1 : 0) + base64.size();
    unsigned char* result = new unsigned char[total + 1];
    std::memcpy(result, description, descLength);
    size_t pos = descLength;
    if (separator) result[pos++] = 0;
    std::memcpy(result + pos, base64.data(), base64.size());
    result[total] = 0;
    if (length != nullptr) *length = static_cast<int>(total);
    return result;
}

// The decoded bytes of a stored description text, or null when the data
// does not carry that description.
unsigned char* decodeDescribed(const char* description, unsigned char* data, int length, bool separator,
                               int& outLength) {
    outLength = 0;
    if (data == nullptr || length <= 0) return nullptr;
    // A stored text may end in one zero byte. It is not part of the Base64 text, so it is dropped
    // before the sizes are compared.
    if (data[length - 1] == 0) --length;
    const int descLength = static_cast<int>(std::strlen(description));
    const int skip = descLength + (separator ? 1 : 0);
    // Must stay ahead of memcmp: it ensures that the whole description lies inside the data and
    // that at least one Base64 character follows.
    if (length <= skip) return nullptr;
    if (std::memcmp(data, description, descLength) != 0) return nullptr;
    return base64decode(data + skip, length - skip, outLength);
}

bool hasExtension(const wchar_t* fileName, std::initializer_list<const wchar_t*> extensions) {
    // A song without a file name therefore counts as neither AAC nor Vorbis.
    if (fileName == nullptr) return false;
    const size_t length = std::wcslen(fileName);
    for (const wchar_t* ext : extensions)
        if (hasSuffix(fileName, length, ext)) return true;
    return false;
}

// These fields hold Artist pointers and are stored as artist indexes. A new id placed between the
// two bounds would be treated the same way, here and in the loop of containsArtist.
bool isRoleField(int id) { return id >= kFieldComposer && id <= kFieldConductor; }

// Ids that readCustomField still accepts from records of version 28 or older when none of its own
// cases handles them; the others are dropped there.
bool isSongListId(int id) {
    return (id >= 1 && id <= 13) || (id >= 16 && id <= 18) || id == 101 || (id >= 200 && id <= 208);
}

using RowList = std::vector<AutoTagsTableRow*>;

}  // namespace

// ---- Construction -----------------------------------------------------------------

Song::Song() = default;

// Frees only what the song owns. The artist, genre and album are borrowed, and folder and fileName
// come from the text table shared by the songs that are read together.
Song::~Song() {
    releaseCustomFields();
    delete[] name;
    delete fingerprint;
}

// The song must have been created with new, and nothing may touch it after this call.
void Song::selfDestruct(void*) const { delete this; }

// ---- Setters --------------------------------------------------------------------------

void Song::setName(const wchar_t* title) {
    // Copied before the old name is freed, so that passing the song's own name works.
    wchar_t* copy = copyString(title);
    delete[] name;
    name = copy;
}

// Keeps the song lists of both albums in step with the pointer: the old album loses the song
// before the new one gains it. A null album only detaches the song, and setting the current album
// again changes nothing.
void Song::setAlbum(Album* newAlbum) {
    if (newAlbum == album) return;
    if (album != nullptr) album->remove(this);
    album = newAlbum;
    if (album != nullptr) album->add(this);
}

// Changes the 16 bytes and the bit that vouches for them together, so the bit is never set over a
// cleared id. A null id clears both. memmove allows id to overlap the target.
void storeAUID(unsigned char* target, uint32_t& flags, uint32_t validBit, const unsigned char* id) {
    if (id == nullptr) {
        std::memset(target, 0, 16);
        flags &= ~validBit;
    } else {
        std::memmove(target, id, 16);
        flags |= validBit;
    }
}

void Song::setAUID(const unsigned char* id) { storeAUID(auid, flags, kSongHasAUID, id); }

// Marking a song as processed also removes its processing status field; taking the mark away
// leaves that field as it is.
void Song::setProcessed(bool processed) {
    if (processed) {
        flags |= kSongProcessed;
        clearCustomField(kFieldProcessingStatus);
    } else {
        flags &= ~kSongProcessed;
    }
}

// Switching sending off also removes both digests. Switching it on does not create them.
void Song::setSendData(bool send) {
    if (send) {
        flags |= kSongSendData;
    } else {
        flags &= ~kSongSendData;
        setFileSHA1(nullptr);
        setAcousticSHA1(nullptr);
    }
}

void Song::setLastPlayed() { setCustomField(kFieldLastPlayed, intValue(static_cast<int>(std::time(nullptr)))); }

// Null and empty text both remove the field, so no empty string is stored through here. Other text
// is copied, and the field store owns the copy.
void Song::setTextField(int id, const wchar_t* text) {
    if (text == nullptr || text[0] == 0) {
        clearCustomField(id);
        return;
    }
    setCustomField(id, copyString(text));
}

void Song::setPublisher(const wchar_t* text) { setTextField(kFieldPublisher, text); }

void Song::setPartOfSet(const wchar_t* text) { setTextField(kFieldPartOfSet, text); }

void Song::setArchivedComments(std::wstring text) { setTextField(kFieldComments, text.c_str()); }

// Zero stands for no value and removes the field. The single double is allocated as an array
// because deleteCustomField frees it with delete[].
void Song::setDoubleField(int id, double value) {
    if (value == 0.0) {
        clearCustomField(id);
        return;
    }
    double* stored = new double[1];
    stored[0] = value;
    setCustomField(id, stored);
}

void Song::setTrackGain(double value) { setDoubleField(kFieldTrackGain, value); }
void Song::setTrackPeak(double value) { setDoubleField(kFieldTrackPeak, value); }
void Song::setAlbumGain(double value) { setDoubleField(kFieldAlbumGain, value); }
void Song::setAlbumPeak(double value) { setDoubleField(kFieldAlbumPeak, value); }

// The digest must point to 20 bytes, the length of a SHA-1. They are copied, so the caller keeps
// its own buffer; null removes the field.
void Song::setDigestField(int id, const unsigned char* digest) {
    if (digest == nullptr) {
        clearCustomField(id);
        return;
    }
    unsigned char* copy = new unsigned char[20];
    std::memcpy(copy, digest, 20);
    setCustomField(id, copy);
}

void Song::setFileSHA1(const unsigned char* digest) { setDigestField(kFieldFileSHA1, digest); }
void Song::setAcousticSHA1(const unsigned char* digest) { setDigestField(kFieldAcousticSHA1, digest); }

// A dead song has no work pending, so its processing status is removed along with setting the bit.
void Song::setDead(bool dead) {
    if (dead) {
        flags |= kSongDead;
        clearCustomField(kFieldProcessingStatus);
    } else {
        flags &= ~kSongDead;
    }
}

// Running out of resources also marks the song dead, so both bits are then set. getStatus has to
// test this bit before kSongDead to tell the two cases apart.
void Song::setInsufficientResources(bool insufficient) {
    if (insufficient) {
        flags |= kSongInsufficientResources;
        setDead(true);
    } else {
        flags &= ~kSongInsufficientResources;
    }
}

// Adds to the bits already stored: a status of 1 with 4 added becomes 5. setProcessed(true) and
// setDead(true) remove the whole field again.
void Song::addProcessingStatus(long bits) {
    const int status = toInt(getCustomField(kFieldProcessingStatus)) | static_cast<int>(bits);
    setCustomField(kFieldProcessingStatus, intValue(status));
}

// ---- Queries -----------------------------------------------------------------------------

const wchar_t* Song::getSortName() const { return ::getSortName(name != nullptr ? name : L""); }

// The buffer must have room for 1024 wide characters and is also the return value.
wchar_t* Song::getFull(wchar_t* buffer) const {
    // At most 1023 characters and the terminating zero: a longer location is
    // cut, never left without its end.
    const std::wstring full = getFull();
    const size_t n = std::min<size_t>(full.size(), 1023);
    std::wmemcpy(buffer, full.c_str(), n);
    buffer[n] = 0;
    return buffer;
}

std::wstring Song::getFull() const { return joinPath(orEmpty(folder), orEmpty(fileName)); }

// A stream keeps the start of its address in folder. The comparison is case-sensitive and covers
// the 7 characters of the http prefix or the 8 of the https one.
bool Song::isStream() const {
    if (folder == nullptr) return false;
    return std::wcsncmp(folder, L"http://", 7) == 0 || std::wcsncmp(folder, L"https://", 8) == 0;
}

// Pass only role field ids: the stored pointer is cast to Artist without a check, and other ids
// hold other types.
Artist* Song::getRoleArtist(int field) const { return static_cast<Artist*>(getCustomField(field)); }

// Puts the main artist first, then composer, conductor, lyricist and orchestra, skipping empty
// roles and repeats. With artist A, composer B and conductor A the result is A, B. Earlier
// contents of out are discarded.
void Song::getArtists(std::vector<Artist*>& out) const {
    out.clear();
    if (artist != nullptr) out.push_back(artist);
    for (int field : {kFieldComposer, kFieldConductor, kFieldLyricist, kFieldOrchestra}) {
        Artist* a = getRoleArtist(field);
        if (a == nullptr) continue;
        bool listed = false;
        for (Artist* o : out) listed = listed || o == a;
        if (!listed) out.push_back(a);
    }
}

bool Song::containsArtist(const Artist* a) const {
    if (a == nullptr) return false;
    if (artist == a) return true;
    for (int field = kFieldComposer; field <= kFieldConductor; ++field)
        if (getRoleArtist(field) == a) return true;
    return false;
}

// Narrows the question to the credit behind one column: 1 for the main artist, 14 to 17 for the
// roles. Other columns search every credit. In the numbered columns a null artist matches an empty
// credit, whereas the general search answers false for null.
bool Song::containsArtist(const Artist* a, int column) const {
    switch (column) {
        case 1:
            return artist == a;
        case 14:
            return getRoleArtist(kFieldComposer) == a;
        case 15:
            return getRoleArtist(kFieldConductor) == a;
        case 16:
            return getRoleArtist(kFieldOrchestra) == a;
        case 17:
            return getRoleArtist(kFieldLyricist) == a;
        default:
            return containsArtist(a);
    }
}

// Borrows the album's profile unless the album is flagged as a long collection, then the artist's
// unless that one is flagged as various. The result stays the property of the album or artist, and
// is null when neither qualifies.
const Profile* Song::getProfile() const {
    if (album != nullptr && album->profile != nullptr && (album->flags & kAlbumLongCollection) == 0)
        return album->profile;
    if (artist != nullptr && artist->profile != nullptr && (artist->flags & kArtistVarious) == 0)
        return artist->profile;
    return nullptr;
}

// ---- Texts stored in tags ---------------------------------------------------------------

unsigned char* Song::getDataString(int* length, bool separator) const {
    // A song without data yields null and a length of 0. In the other case the caller receives a
    // new[] array and has to free it.
    if (!hasData()) {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    int16_t reference[kAnalysisValues];
    bool haveReference = false;
    // Reference values come from the first source that qualifies: the album, the artist's songs,
    // then the artist's serverValues. The size test is only a quick filter, as meanValues also
    // wants 6 songs with data: an album of 8 songs, 5 of them with data, is passed over.
    if (album != nullptr && album->songs.size() > 5) haveReference = meanValues(album->songs, 6, reference);
    if (!haveReference && artist != nullptr) {
        std::unique_ptr<std::vector<Song*>> artistSongs(artist->getSongs(nullptr));
        if (artistSongs->size() > 5) haveReference = meanValues(*artistSongs, 6, reference);
        if (!haveReference && artist->serverValues != nullptr) {
            for (int i = 0; i < kAnalysisValues; ++i) reference[i] = truncatedAnalysisValue(artist->serverValues[i]);
            haveReference = true;
        }
    }
    unsigned char record[kAnalysisRecordV2];
    // Version 2 with 146 bytes when there are reference values, version 1 with 76 when there are
    // none. setArchivedData accepts both and reads only the song's own values from them.
    const int size = haveReference ? kAnalysisRecordV2 : kAnalysisRecordV1;
    record[0] = haveReference ? 2 : 1;
    record[1] = (flags & kSongProcessed) ? 1 : 0;
    bytes::putBE32(record + 2, static_cast<uint32_t>(songID));
    // Value i sits big-endian at byte 6 + 2i, so the last one (i = 34) fills bytes 74 and 75, and
    // the reference values can start at 76.
    for (int i = 0; i < kAnalysisValues; ++i) bytes::putBE16(record + 6 + 2 * i, static_cast<uint16_t>(values[i]));
    if (haveReference)
        for (int i = 0; i < kAnalysisValues; ++i)
            bytes::putBE16(record + 76 + 2 * i, static_cast<uint16_t>(reference[i]));
    const std::string text = base64encode(reinterpret_cast<const char*>(record), size);
    return describedText(VCDATA, separator, text, length);
}

// Returns the Base64 text without the description in front. Only songs (type 2) can carry
// reference values; other items get a version 1 record whose processed byte and id stay zero.
std::string getDataString(const MusicData* item) {
    if (item == nullptr || !item->hasData()) return std::string();
    if (item->getMusicDataType() == 2) {
        const Song* song = static_cast<const Song*>(item);
        int length = 0;
        const std::unique_ptr<unsigned char[]> data(song->getDataString(&length, false));
        // No separator was asked for, so the description's length is exactly what has to be
        // skipped. The data is not null here, because hasData() was tested above.
        const size_t skip = std::strlen(VCDATA);
        return std::string(reinterpret_cast<const char*>(data.get()) + skip, length - skip);
    }
    unsigned char record[kAnalysisRecordV1] = {};
    record[0] = 1;
    for (int i = 0; i < kAnalysisValues; ++i)
        bytes::putBE16(record + 6 + 2 * i, static_cast<uint16_t>(item->values[i]));
    return base64encode(reinterpret_cast<const char*>(record), kAnalysisRecordV1);
}

unsigned char* Song::getFPString(int* length, bool separator) const {
    if (fingerprint == nullptr) {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    unsigned char bytes[Fingerprint::kByteFormSize];
    // getBytes reports how much of the buffer it filled, and only that part is encoded.
    const int size = fingerprint->getBytes(bytes);
    const std::string text = base64encode(reinterpret_cast<const char*>(bytes), size);
    return describedText(VCFP, separator, text, length);
}

std::string getFPString(const Song* song) {
    if (song == nullptr || song->fingerprint == nullptr) return std::string();
    // A call with null asks only for the size. If the second call reports another size, the result
    // is an empty text rather than a partial one.
    const int size = song->fingerprint->getBytes(nullptr);
    std::vector<unsigned char> bytes(size);
    if (song->fingerprint->getBytes(bytes.data()) != size) return std::string();
    return base64encode(reinterpret_cast<const char*>(bytes.data()), size);
}

// Works through the sources in a fixed order. The AUID is taken only if the song has none; the
// extended tag ends the search if it holds analysis values; the older described record is tried
// last.
bool Song::setArchivedData(TagDecoder* decoder) {
    if (decoder == nullptr) return false;
    bool result = false;
    if ((flags & kSongHasAUID) == 0) {
        const std::string text = decoder->getExtAUID();
        unsigned char id[16];
        if (!text.empty() && parseAUID(text.c_str(), id)) {
            setAUID(id);
            result = true;
        }
    }

    const std::string extended = decoder->getExtAnalysis();
    if (!extended.empty()) {
        std::unique_ptr<OrxDataTag> tag(parseDataTag(extended));
        if (tag != nullptr) {
            const int taggedID = tag->acousticValue;
            short* takenValues = nullptr;
            short* takenProfile = nullptr;
            // Takes both arrays out of the tag, so that resetting it does not free them. The id
            // has to be read before the reset, and the two unique_ptrs below then release the
            // arrays on every path.
            transferData(tag.get(), takenValues, takenProfile);
            tag.reset();
            const std::unique_ptr<short[]> tagValues(takenValues);
            const std::unique_ptr<short[]> tagProfile(takenProfile);
            if (tagValues != nullptr) {
                for (int i = 0; i < kAnalysisValues; ++i) values[i] = tagValues[i];
                // An id the song already has is kept here, unlike in the older record below, whose
                // id replaces it.
                if (songID == 0) songID = taggedID;
                flags |= kSongHasData | kSongArchived;
                flags &= ~kSongNameLookup;
                // The values and kSongHasData are set first because _setFPData turns away a song
                // without data.
                if (fingerprint == nullptr) _setFPData(decoder);
                return true;
            }
        }
    }

    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    bool found = false;
    if (decoder->getAnalysis(data, length, separator)) {
        int size = 0;
        const std::unique_ptr<unsigned char[]> block(decodeDescribed(VCDATA, data, length, separator, size));
        int32_t id = 0;
        const unsigned char* valueBytes = nullptr;
        if (block != nullptr) {
            // The size decides the form. 70 bytes are values alone, so id stays 0. 76 or 146 bytes
            // need a version byte of 1 or 2 and hold the id at byte 2 and the values at byte 6.
            // Anything else leaves valueBytes null and counts as not found.
            if (size == kBareValues) {
                valueBytes = block.get();
            } else if ((size == kAnalysisRecordV1 || size == kAnalysisRecordV2) && (block[0] == 1 || block[0] == 2)) {
                id = static_cast<int32_t>(bytes::be32(block.get() + 2));
                valueBytes = block.get() + 6;
            }
        }
        if (valueBytes != nullptr) {
            found = true;
            flags |= kSongArchived;
            songID = id;
            // A song that already has both a fingerprint and data keeps its values; the id and the
            // archived bit are updated in either case.
            if (fingerprint == nullptr || !hasData()) {
                for (int i = 0; i < kAnalysisValues; ++i)
                    values[i] = static_cast<int16_t>(bytes::be16(valueBytes + 2 * i));
                flags |= kSongHasData;
                flags &= ~kSongNameLookup;
                result = true;
                if (fingerprint == nullptr) _setFPData(decoder);
            }
        }
    }
    // The archived bit follows the tag: without a usable record in it, the bit is cleared even if
    // it was set before.
    if (!found) {
        flags &= ~kSongArchived;
        return false;
    }
    return result;
}

// Requires the analysis values to be present and returns false without them. It also returns
// false, with the song unchanged, when the tag has no fingerprint or its text cannot be decoded.
bool Song::_setFPData(TagDecoder* decoder) {
    if (decoder == nullptr || !hasData()) return false;
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    if (!decoder->getFingerprint(data, length, separator)) return false;
    int size = 0;
    const std::unique_ptr<unsigned char[]> decoded(decodeDescribed(VCFP, data, length, separator, size));
    if (decoded == nullptr) return false;
    // Filled as a separate object, so that malformed bytes leave the current fingerprint in place.
    auto print = std::make_unique<Fingerprint>();
    if (!print->setBytes(decoded.get(), size)) return false;
    delete fingerprint;
    fingerprint = print.release();
    flags &= ~kSongNameLookup;
    // A restored fingerprint counts as finished processing. These two calls also remove the
    // processing status and both digests.
    setProcessed(true);
    setSendData(false);
    return true;
}

// Collects only the parts that are present or not zero. If there are none, the result is an empty
// text, not an encoded record without blocks.
std::string Song::getExtAnalysis() const {
    OrxDataTag tag;
    bool any = false;
    if (hasData()) {
        tag.setAcousticData(songID, (flags & kSongProcessed) ? 1 : 0, values);
        any = true;
    }
    if (coreGenres != 0) {
        tag.setSongGenre(coreGenres);
        any = true;
    }
    if (songData != 0) {
        tag.setSongData(songData);
        any = true;
    }
    if (genre != nullptr && genre->coreGenre != 0) {
        tag.setCoreGenre(genre->coreGenre);
        any = true;
    }
    if (artist != nullptr) {
        if (artist->coreGenres != 0) {
            tag.setArtistGenre(artist->coreGenres);
            any = true;
        }
        if (artist->artistData != 0) {
            tag.setArtistData(artist->artistData);
            any = true;
        }
        // The tag takes over the arrays it is given, so it must receive copies and not the
        // artist's own. An empty profile becomes a single 0, which reads as a count of no pairs.
        auto copyShorts = [](const short* p) {
            const int n = CategoryProfile::length(p);
            short* copy = new short[n > 0 ? n : 1];
            if (n > 0)
                std::memcpy(copy, p, n * sizeof(short));
            else
                copy[0] = 0;
            return copy;
        };
        if (const short* p = static_cast<const short*>(artist->getCustomField(kArtistGenreProfile))) {
            tag.setArtistGenreProfile(copyShorts(p));
            any = true;
        }
        if (const short* p = static_cast<const short*>(artist->getCustomField(kArtistGeoProfile))) {
            tag.setArtistGeoProfile(copyShorts(p));
            any = true;
        }
        if (const int* p = static_cast<const int*>(artist->getCustomField(kArtistRelationships))) {
            // The same copying rule as in copyShorts, applied to ints.
            const int n = RawRelationships::length(p);
            int* copy = new int[n > 0 ? n : 1];
            if (n > 0)
                std::memcpy(copy, p, n * sizeof(int));
            else
                copy[0] = 0;
            tag.setArtistRelationshipData(copy);
            any = true;
        }
    }
    if (!any) return std::string();
    BufferDataOutput out;
    tag.writeExternal(out);
    return base64encode(reinterpret_cast<const char*>(out.bytes.data()), static_cast<int>(out.bytes.size()));
}

std::wstring Song::getReferralURL(std::wstring base, float rwh, int store, std::wstring lang, int rt) {
    std::string url = squash(base);
    // The first parameter is joined with a question mark and later ones with an ampersand, so base
    // must not carry a query of its own. A song with only the title A and no data gives
    // base?title=A&v=1, followed by the remaining settings.
    const char* joint = "?";
    auto add = [&](const char* key, const std::string& value) {
        url += joint;
        url += key;
        url += "=";
        url += value;
        joint = "&";
    };
    if (name != nullptr) add("title", URLEncode(squash(name)));
    if (album != nullptr) add("album", URLEncode(squash(album->name != nullptr ? album->name : L"")));
    if (artist != nullptr) add("artist", URLEncode(squash(artist->name != nullptr ? artist->name : L"")));
    if (hasData()) add("data", URLEncode(Veltracore::getDataString(this)));
    char number[32];
    add("v", "1");
    // The fraction is cut off, so 12.9 is sent as 12.
    std::snprintf(number, sizeof number, "%d", static_cast<int>(rwh));
    add("rwh", number);
    std::snprintf(number, sizeof number, "%d", rt);
    add("rt", number);
    std::snprintf(number, sizeof number, "%d", store);
    add("store", number);
    if (!lang.empty()) add("lang", squash(lang));
    add("os", "mac");
    return expand(url);
}

// ---- The song record ------------------------------------------------------------------------

void Song::readExternal(DataInput& in, int v, ModelHost& engine, std::vector<const wchar_t*>& texts, void* context) {
    // Failure is tracked twice: the simple reads set the local flag, while nested readers set
    // in.failed. The two are merged before an index is looked up, so that a value from a failed
    // read is not used.
    bool failed = in.failed;
    // Value 1 announces a fingerprint, value 2 an AUID. Version 35 and later store this byte.
    // Versions 29 to 34 always carry an AUID and mark the fingerprint in flags instead; older ones
    // have no AUID.
    int presence = 0;
    if (v >= 35)
        presence = in.readUnsignedByte(failed);
    else if (v >= 29)
        presence = 2;
    // Has to be set before readCustomFields runs, since readCustomField consults it for ids
    // outside the song list.
    autofixCustomFields = v <= 28;

    if (v >= 33) {
        channels = in.readUnsignedByte(failed);
        socialTime = static_cast<int32_t>(in.readLong(failed));
        // The two service values exist in the record only when the time is not 0. writeExternal
        // applies the same test, and the two must stay alike.
        if (socialTime != 0) {
            songData = in.readInt(failed);
            coreGenres = in.readInt(failed);
        }
    }
    if (presence & 2)
        for (unsigned char& b : auid) b = in.readUnsignedByte(failed);

    if (v >= 17) {
        const int id = in.readInt(failed);
        // Records before version 29 contain an id too. It is read to stay in step with the stream
        // and then replaced by 0.
        songID = v >= 29 ? id : 0;
        CustomContext custom;
        custom.version = v;
        custom.engine = &engine;
        custom.readTexts = &texts;
        readCustomFields(in, &custom);
        failed = failed || in.failed;
        dateAdded = static_cast<int32_t>(in.readLong(failed));
    } else if (v >= 7) {
        dateAdded = static_cast<int32_t>(in.readLong(failed));
    } else {
        dateAdded = 0;
    }

    delete[] name;
    name = in.readUTF(failed);
    // The value is not kept, but it has to be read for the next field to start at the right byte.
    if (v <= 16) in.readBoolean(failed);

    genre = nullptr;
    artist = nullptr;
    const int genreIndex = in.readShort(failed);
    failed = failed || in.failed;
    // A negative index means that no genre was stored, which is no error. An index the engine does
    // not know marks the input as failed. Either way the song ends up in Miscellaneous below; the
    // artist is handled alike with Various Artists.
    if (genreIndex >= 0 && !failed) {
        genre = engine.getSerializedGenre(genreIndex);
        if (genre == nullptr) {
            in.setFailed("Bad genre index");
            failed = true;
        }
    }
    if (genre == nullptr) genre = engine.createGenre(L"Miscellaneous", context);

    const int artistIndex = in.readInt(failed);
    failed = failed || in.failed;
    if (artistIndex >= 0 && !failed) {
        artist = engine.getSerializedArtist(artistIndex);
        if (artist == nullptr) {
            in.setFailed("Bad artist index");
            failed = true;
        }
    }
    if (artist == nullptr) artist = engine.createArtist(L"Various Artists", context);

    fileName = FileUtil::readCachedString(in, texts, failed);
    folder = FileUtil::readCachedString(in, texts, failed);

    const int albumIndex = in.readInt(failed);
    failed = failed || in.failed;
    Album* found = nullptr;
    if (albumIndex >= 0 && !failed) {
        // When there is an album map, an index missing from it is no error and the song goes to
        // the Miscellaneous album below. Without a map the engine must know the index, or the read
        // fails.
        if (albumMap != nullptr) {
            auto it = albumMap->find(albumIndex);
            if (it != albumMap->end()) found = it->second;
        } else {
            found = engine.getSerializedAlbum(albumIndex);
            if (found == nullptr) {
                in.setFailed("Bad album index");
                failed = true;
            }
        }
    }

    year = in.readShort(failed);
    track = v >= 28 ? in.readShort(failed) : static_cast<int16_t>(in.readUnsignedByte(failed));
    if (v >= 17) {
        seconds = in.readShort(failed);
        const int rate = in.readShort(failed);
        // Negative rates are turned positive and capped to fit 16 bits: -128 becomes 128, and
        // -32768 becomes 32767, since 32768 would not fit.
        bitRate = static_cast<int16_t>(rate < 0 ? std::min(-rate, 32767) : rate);
    } else {
        seconds = static_cast<int16_t>(in.readInt(failed));
    }
    fileSize = static_cast<int32_t>(in.readLong(failed));
    lastModified = static_cast<int32_t>(in.readLong(failed));

    if (v >= 17)
        flags = static_cast<uint32_t>(in.readInt(failed));
    else
        flags = static_cast<uint32_t>(static_cast<int32_t>(in.readShort(failed)));
    if (v <= 17) flags &= ~kSongVBR;
    // Up to version 34 a bit in flags announces the fingerprint. It is moved into presence so that
    // one test below serves both layouts, and cleared because it describes the record and not the
    // song.
    if (v <= 34 && (flags & kSongFingerprintFollows)) {
        flags &= ~kSongFingerprintFollows;
        presence |= 1;
    }

    if (presence & 1) {
        delete fingerprint;
        fingerprint = new Fingerprint();
        fingerprint->readExternal(in);
    }
    // Depends on flags having been read. Versions up to 34 always hold the 35 values; later ones
    // hold them only for a song with data.
    if (v <= 34 || (flags & kSongHasData))
        for (int16_t& value : values) value = in.readShort(failed);

    if (found == nullptr) found = engine.createAlbum(L"Miscellaneous", this, context);
    // Comes after the other stored fields, so that the album is given a song that is already
    // filled in.
    album = found;
    if (album != nullptr) album->add(this);

    // Records of version 28 or older lose their analysis for these file types: the data and
    // archived bits are cleared, the fingerprint is deleted, and the song no longer counts as
    // processed.
    if (v <= 28 && hasExtension(fileName, {L".wav", L".wave", L".aac", L".m4a", L".m4p", L".mp4"})) {
        setProcessed(false);
        delete fingerprint;
        fingerprint = nullptr;
        setSendData(false);
        flags &= ~(kSongHasData | kSongArchived);
    }
}

void Song::writeExternal(DataOutput& out, int v, const ModelHost& engine, std::map<std::wstring, int>& texts) const {
    // Writes versions 32 to 36 only, although readExternal also understands older ones. A change
    // of order or condition below needs its counterpart there.
    if (v < 32 || v > 36) throw "Unsupported version (Song)";
    const bool hasAUID = (flags & kSongHasAUID) != 0;
    if (v >= 35) out.writeUnsignedByte(static_cast<unsigned char>((fingerprint ? 1 : 0) | (hasAUID ? 2 : 0)));
    if (v >= 33) {
        out.writeUnsignedByte(channels);
        out.writeLong(socialTime);
        if (socialTime != 0) {
            out.writeInt(songData);
            out.writeInt(coreGenres);
        }
    }
    // Up to version 34 the 16 bytes are written even for a song without an AUID, because the
    // reader of those versions expects them unconditionally.
    if (hasAUID || v <= 34)
        for (unsigned char b : auid) out.writeUnsignedByte(b);
    out.writeInt(songID);
    CustomContext custom;
    custom.version = v;
    custom.engine = const_cast<ModelHost*>(&engine);
    custom.writeTexts = &texts;
    writeCustomFields(out, &custom);
    out.writeLong(dateAdded);
    out.writeUTF(name != nullptr ? name : L"");
    // A missing genre, artist or album is stored as -1, which the reader takes as none. The genre
    // goes out by its own id, the other two by their index in the engine.
    out.writeShort(static_cast<short>(genre != nullptr ? genre->id : -1));
    out.writeInt(artist != nullptr ? engine.indexOf(artist) : -1);
    FileUtil::writeCachedString(out, fileName, texts);
    FileUtil::writeCachedString(out, folder, texts);
    out.writeInt(album != nullptr ? engine.indexOf(album) : -1);
    out.writeShort(year);
    out.writeShort(track);
    out.writeShort(seconds);
    out.writeShort(bitRate);
    out.writeLong(fileSize);
    out.writeLong(lastModified);
    // Bits that matter only while running are left out. The fingerprint bit is rebuilt from the
    // pointer for versions up to 34; later versions announce it in the presence byte.
    uint32_t stored = flags & ~kSongRunTimeFlags & ~kSongFingerprintFollows;
    if (v <= 34 && fingerprint != nullptr) stored |= kSongFingerprintFollows;
    out.writeInt(static_cast<int>(stored));
    // The fingerprint has to precede the values, as the reader takes them in that order.
    if (fingerprint != nullptr) fingerprint->writeExternal(out);
    if (hasData() || v <= 34)
        for (int16_t value : values) out.writeShort(value);
}

// ---- Field provider and custom data --------------------------------------------------------------

std::wstring Song::getField(ModelHost* engine, std::string fieldName, bool& found) const {
    return getSongField(engine, this, fieldName, found);
}

std::wstring Song::getUserField(std::wstring fieldName) const { return getMapField(kFieldUserFields, fieldName); }

// An id of 0 means that no sub-artist is set. If the artist does not know the id either, the
// song's own artist is returned, which may be null.
Artist* Song::getMostSpecificArtist() const {
    const int id = toInt(getCustomField(kFieldSubArtist));
    if (id != 0 && artist != nullptr) {
        Artist* specific = artist->getSpecificByID(id);
        if (specific != nullptr) return specific;
    }
    return artist;
}

// Stores a new row built from the given one, so the caller keeps its own row. The list is created
// on first use and is freed with its rows by deleteCustomField.
void Song::suppress(AutoTagsTableRow* row) {
    RowList* list = static_cast<RowList*>(getCustomField(kFieldSuppressed));
    if (list == nullptr) {
        list = new RowList();
        setCustomField(kFieldSuppressed, list);
    }
    list->push_back(new AutoTagsTableRow(row));
}

bool Song::isSuppressed(AutoTagsTableRow* row) const {
    const RowList* list = static_cast<const RowList*>(getCustomField(kFieldSuppressed));
    if (list == nullptr) return false;
    for (AutoTagsTableRow* stored : *list)
        if (stored->matches(row)) return true;
    return false;
}

std::string Song::getAUIDString() const {
    if ((flags & kSongHasAUID) == 0) return std::string();
    return Veltracore::getAUIDString(auid);
}

// Each case has to match how the value was allocated: strings, digests and gains are arrays and
// need delete[], while lyrics and the row list are single objects. An id that gets a new type
// needs a case here.
void Song::deleteCustomField(int id, void* value) {
    if (value == nullptr) return;
    switch (id) {
        case kFieldLyrics:
            delete static_cast<SongLyrics*>(value);
            return;
        case kFieldPublisher:
        case kFieldPartOfSet:
            delete[] static_cast<wchar_t*>(value);
            return;
        case kFieldFileSHA1:
        case kFieldAcousticSHA1:
            delete[] static_cast<unsigned char*>(value);
            return;
        case kFieldTrackGain:
        case kFieldTrackPeak:
        case kFieldAlbumGain:
        case kFieldAlbumPeak:
            delete[] static_cast<double*>(value);
            return;
        case kFieldUserFields:
            deleteMapField(value);
            return;
        case kFieldSuppressed: {
            RowList* list = static_cast<RowList*>(value);
            for (AutoTagsTableRow* row : *list) delete row;
            delete list;
            return;
        }
        // These pointers are borrowed, so clearing a credit must not delete the artist or the
        // engine.
        case kFieldComposer:
        case kFieldLyricist:
        case kFieldOrchestra:
        case kFieldConductor:
        case kFieldOwningEngine:
            return;
        default:
            baseDeleteCustomField(id, value);
    }
}

// Decides which fields writeExternal's custom data contains. Empty user field maps and empty row
// lists are left out.
bool Song::isCustomFieldSerialized(int id, void* value, CustomContext*) const {
    switch (id) {
        case kFieldOwningEngine:
        case kFieldUnused13:
        case kFieldUnused208:
            return false;
        case kFieldUserFields:
            return value != nullptr && !static_cast<MapField*>(value)->empty();
        case kFieldFileSHA1:
        case kFieldAcousticSHA1:
        case kFieldTrackGain:
        case kFieldTrackPeak:
        case kFieldAlbumGain:
        case kFieldAlbumPeak:
            return true;
        case kFieldSuppressed:
            return value != nullptr && !static_cast<RowList*>(value)->empty();
        default:
            return baseIsCustomFieldSerialized(id);
    }
}

void Song::writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const {
    // Credits are stored as an index, with -1 when there is no engine to ask. readCustomField
    // turns a negative index back into no credit.
    if (isRoleField(id)) {
        const ModelHost* engine = context != nullptr ? context->engine : nullptr;
        out.writeInt(engine != nullptr ? engine->indexOf(static_cast<const Artist*>(value)) : -1);
        return;
    }
    switch (id) {
        case kFieldLyrics: {
            // Without a shared text table from the context, the texts are collected in one that
            // lasts only for this call.
            std::map<std::wstring, int> local;
            std::map<std::wstring, int>& table =
                context != nullptr && context->writeTexts != nullptr ? *context->writeTexts : local;
            static_cast<const SongLyrics*>(value)->writeExternal(out, table);
            return;
        }
        case kFieldPublisher:
        case kFieldPartOfSet:
            out.writeUTF(static_cast<const wchar_t*>(value));
            return;
        case kFieldUserFields:
            writeMapField(out, value);
            return;
        case kFieldFileSHA1:
        case kFieldAcousticSHA1: {
            const unsigned char* digest = static_cast<const unsigned char*>(value);
            for (int i = 0; i < 20; ++i) out.writeUnsignedByte(digest[i]);
            return;
        }
        case kFieldTrackGain:
        case kFieldTrackPeak:
        case kFieldAlbumGain:
        case kFieldAlbumPeak:
            out.writeDouble(*static_cast<const double*>(value));
            return;
        case kFieldSuppressed: {
            const RowList* list = static_cast<const RowList*>(value);
            std::map<std::wstring, int> local;
            std::map<std::wstring, int>& table =
                context != nullptr && context->writeTexts != nullptr ? *context->writeTexts : local;
            // A version byte for the list itself, which readCustomField requires to be 1.
            out.writeUnsignedByte(1);
            out.writeInt(static_cast<int>(list->size()));
            for (const AutoTagsTableRow* row : *list) row->writeExternal(out, table);
            return;
        }
        default:
            baseWriteCustomField(out, id, value);
    }
}

// Mirrors writeCustomField case by case: each branch must consume just what was written for that
// id, or every later field is read from the wrong place. Null means that there is no value to
// keep, and it does not always mean failure.
void* Song::readCustomField(DataInput& in, int id, CustomContext* context) {
    bool failed = false;
    if (isRoleField(id)) {
        const int index = in.readInt(failed);
        if (failed || index < 0) return nullptr;
        ModelHost* engine = context != nullptr ? context->engine : nullptr;
        if (engine == nullptr) return nullptr;
        // The artists must already be known to the engine when songs are read, because the index
        // is resolved at once. An unknown index marks the whole input as failed.
        Artist* found = engine->getSerializedArtist(index);
        if (found == nullptr) in.setFailed("Bad artist index");
        return found;
    }
    std::vector<const wchar_t*> localTexts;
    std::vector<const wchar_t*>& texts =
        context != nullptr && context->readTexts != nullptr ? *context->readTexts : localTexts;
    switch (id) {
        case kFieldRating:
        case kFieldKeptInt:
        case kFieldLastPlayed:
        case kFieldPlayCount:
            return intValue(in.readInt(failed));
        case kFieldLyrics:
            return SongLyrics::readFrom(in, texts);
        case kFieldPublisher:
        case kFieldPartOfSet:
            return in.readUTF(failed);
        case kFieldUserFields:
            return readMapField(in);
        case kFieldFileSHA1:
        case kFieldAcousticSHA1: {
            // Held by a unique_ptr so that the array is freed if the input ends early. It is
            // released to the field store only when all 20 bytes have been read.
            std::unique_ptr<unsigned char[]> digest(new unsigned char[20]);
            for (int i = 0; i < 20; ++i) digest[i] = in.readUnsignedByte(failed);
            if (failed) return nullptr;
            return digest.release();
        }
        case kFieldTrackGain:
        case kFieldTrackPeak:
        case kFieldAlbumGain:
        case kFieldAlbumPeak: {
            std::unique_ptr<double[]> stored(new double[1]);
            stored[0] = in.readDouble(failed);
            if (failed) return nullptr;
            return stored.release();
        }
        case kFieldSuppressed: {
            if (in.readUnsignedByte(failed) != 1) throw "Unsupported version (suppressed edits)";
            const int count = in.readInt(failed);
            std::vector<std::unique_ptr<AutoTagsTableRow>> rows;
            // The count comes from the input, so the loop also stops at the first failure instead
            // of running to a damaged number. Rows completed before that are kept, and the
            // unfinished one is freed.
            for (int i = 0; i < count && !failed && !in.failed; ++i) {
                auto row = std::make_unique<AutoTagsTableRow>();
                row->readExternal(in, context != nullptr ? context->version : 0, texts);
                if (in.failed) break;
                rows.push_back(std::move(row));
            }
            // No rows means no field, which matches isCustomFieldSerialized leaving an empty list
            // out.
            if (rows.empty()) return nullptr;
            // The list and its rows now belong to the song's field store.
            auto list = std::make_unique<RowList>();
            for (auto& row : rows) list->push_back(row.release());
            return list.release();
        }
        case kFieldOwningEngine:
            // Never stored; a library sets it again when it reads its file.
            in.readInt(failed);
            return nullptr;
        default:
            break;
    }
    // For records of version 28 or older, ids outside the accepted set are dropped here without
    // reading a value.
    if (!isSongListId(id) && autofixCustomFields) return nullptr;
    return baseReadCustomField(in, id);
}

// ---- Offered songs --------------------------------------------------------------------------

RecommendableSong::RecommendableSong(int sourceID) : source(sourceID) {}

// The song owns playURL, which must have been allocated with new[].
RecommendableSong::~RecommendableSong() { delete[] playURL; }

std::wstring RecommendableSong::getPlayURL() const {
    return playURL != nullptr ? std::wstring(playURL) : std::wstring();
}

std::wstring RecommendableSong::getBuyURL() const { return std::wstring(); }

CDBabySong::CDBabySong() : RecommendableSong(1) {}

std::wstring CDBabySong::getBuyURL() const {
    std::wstring url = getPlayURL();
    // Drops the first 24 characters of the play address and then everything from the first dash
    // on: if abc-01 remains after the cut, the id is abc. An address of 24 characters or fewer
    // leaves the id empty.
    std::wstring id = url.size() > 24 ? url.substr(24) : std::wstring();
    const size_t dash = id.find(L'-');
    if (dash != std::wstring::npos) id.erase(dash);
    return expand(cdBabyStoreAddress) + L"/cd/" + id + L"/from/selvoria";
}

// ---- Free functions ---------------------------------------------------------------------------

int getStatus(const Song* song) {
    const uint32_t f = song->flags;
    // The order of tests decides the answer. Offered songs give -1. With data the result is 0 for
    // processed, 2 for dead and 1 for neither. Without data it is 4 for lacking resources, 5 for
    // dead and 3 for neither; 4 must be tested before 5 because setInsufficientResources sets both
    // bits.
    if (f & kSongOffered) return -1;
    if (song->hasData()) {
        if (f & kSongProcessed) return 0;
        if (f & kSongDead) return 2;
        return 1;
    }
    if (f & kSongInsufficientResources) return 4;
    if (f & kSongDead) return 5;
    return 3;
}

// Covers FLAC as well as Ogg files, despite the name.
bool isVorbis(const Song* song) { return hasExtension(song->fileName, {L".ogg", L".fla", L".flac"}); }

bool isVorbis(std::wstring path) { return hasExtension(path.c_str(), {L".ogg", L".fla", L".flac"}); }

bool isAAC(const Song* song) { return hasExtension(song->fileName, {L".m4a", L".m4p", L".mp4", L".aac"}); }

bool isAAC(std::wstring path) { return hasExtension(path.c_str(), {L".m4a", L".m4p", L".mp4", L".aac"}); }

bool isAAC(const AutoTagEdits* edits) {
    if (edits == nullptr) return false;
    // A cluster counts as AAC as soon as one of its rows does, so a mixed cluster gives true and
    // an empty one false.
    if (edits->isCluster()) {
        for (const AutoTagsTableRow* row : static_cast<const AutoTagsCluster*>(edits)->rows)
            if (isAAC(row->filePath)) return true;
        return false;
    }
    return isAAC(static_cast<const AutoTagsTableRow*>(edits)->filePath);
}

bool isReadonly(const Song* song, int purpose) {
    if (allTracksAreReadonly) return true;
    if (aacTracksAreReadonly && isAAC(song)) return true;
    // With an even purpose, Ogg and FLAC files are reported writable even if the song is flagged
    // read-only; with an odd one the flag decides. Purpose 2 on a flagged .flac gives false, and
    // purpose 1 gives true.
    if ((purpose & 1) == 0 && isVorbis(song)) return false;
    return (song->flags & kSongReadOnly) != 0;
}

namespace {
// Digit positions of each byte in the dashed form.
constexpr int kDigitPositions[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
}  // namespace

std::string getAUIDString(const unsigned char* id) {
    if (id == nullptr) return std::string();
    static const char digits[] = "0123456789abcdef";
    // Starts as 36 dashes and overwrites 32 of them with digits. The position table skips 8, 13,
    // 18 and 23, which leaves the groups 8-4-4-4-12.
    std::string text(36, '-');
    for (int i = 0; i < 16; ++i) {
        text[kDigitPositions[i]] = digits[id[i] >> 4];
        text[kDigitPositions[i] + 1] = digits[id[i] & 0xF];
    }
    return text;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Accepts both cases and returns 0 for other characters, so only isHex can tell a real 0 from a
// character that is no digit.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Accepts the dashed form of 36 characters or 32 digits without dashes, and rejects other lengths
// before writing anything. Bytes are stored as they are parsed, so after a false result id may be
// partly overwritten; setArchivedData passes a local buffer for that reason.
bool parseAUID(const char* text, unsigned char* id) {
    if (text == nullptr || id == nullptr) return false;
    const size_t length = std::strlen(text);
    if (length == 36) {
        for (int i = 0; i < 16; ++i) {
            const char first = text[kDigitPositions[i]];
            if (!isHex(first)) return false;
            // The first digit is the high half of the byte: 3f gives 3 * 16 + 15 = 63, the reverse
            // of getAUIDString.
            id[i] = static_cast<unsigned char>(hex(first) * 16 + hex(text[kDigitPositions[i] + 1]));
        }
        return true;
    }
    if (length == 32) {
        for (int i = 0; i < 16; ++i) {
            const char first = text[2 * i];
            if (!isHex(first)) return false;
            id[i] = static_cast<unsigned char>(hex(first) + hex(text[2 * i + 1]) * 16);
        }
        return true;
    }
    return false;
}

}  // namespace Veltracore
