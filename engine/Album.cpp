/*
 * Groups songs into albums, answers questions about an album by scanning its songs, and reads and
 * writes album and genre records. An album points to its songs without owning them; add() and
 * remove() change that list first and then tell the song's artists, which keep album lists of
 * their own. calibrate() derives the profile and the long-collection flag from the songs, and both
 * stand until it is called again. The album order rests on the name and the first song's folder,
 * so a change to either can leave a sorted album list out of order.
 */
#include "engine/Album.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <set>

#include "engine/Artist.h"
#include "engine/ModelHost.h"
#include "engine/SongChecker.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/util.h"

namespace Veltracore {

std::map<int, Album*>* albumMap = nullptr;

namespace {
// Keeps the low 32 bits: 0x100000005 gives 5. A negative int32_t that was widened for writeLong()
// comes back unchanged.
int32_t lowWord(long long value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}
}  // namespace

// ---- Album ----------------------------------------------------------------------------

Album::Album() = default;

Album::~Album() {
    // Must run here, while this class's deleteCustomField() is still in force; a virtual call from
    // the base destructor would no longer reach it.
    releaseCustomFields();
    delete profile;
    delete[] name;
}

void Album::selfDestruct(void*) const { delete this; }

void Album::setName(const wchar_t* text) {
    // Copied before the old name is freed, so the text may point into the current name.
    wchar_t* copy = copyString(text);
    delete[] name;
    name = copy;
}

const wchar_t* Album::getSortName() const { return ::getSortName(name != nullptr ? name : L""); }

void Album::add(Song* song) {
    // Relies on the list being in track order. A song goes before those of the same track: adding
    // track 2 to 1, 2, 3 puts it at index 1.
    auto pos = std::find_if(songs.begin(), songs.end(), [song](const Song* s) { return s->track >= song->track; });
    songs.insert(pos, song);
    std::vector<Artist*> artists;
    song->getArtists(artists);
    for (Artist* a : artists) a->add(this);
}

void Album::remove(Song* song) {
    auto it = std::find(songs.begin(), songs.end(), song);
    if (it == songs.end()) return;
    songs.erase(it);
    std::vector<Artist*> artists;
    song->getArtists(artists);
    // Comes after the erase, because refreshAlbums() asks this album whether it still contains the
    // artist.
    for (Artist* a : artists) a->refreshAlbums();
}

void Album::sort() { std::stable_sort(songs.begin(), songs.end(), TrackCompare()); }

void Album::addSongs(std::vector<Song*>& out, const SongChecker* filter) const {
    for (Song* s : songs)
        if (filter == nullptr || filter->checkSong(*s)) out.push_back(s);
}

bool Album::contains(const Artist* artist) const {
    for (const Song* s : songs)
        if (s->containsArtist(artist)) return true;
    return false;
}

bool Album::contains(const Artist* artist, int column) const {
    for (const Song* s : songs)
        if (s->containsArtist(artist, column)) return true;
    return false;
}

bool Album::contains(const Genre* genre) const {
    for (const Song* s : songs)
        if (s->genre == genre) return true;
    return false;
}

bool Album::containsMultipleArtists() const {
    for (const Song* s : songs)
        if (s->artist != songs.front()->artist) return true;
    return false;
}

bool Album::containsMultipleGenres() const {
    for (const Song* s : songs)
        if (s->genre != songs.front()->genre) return true;
    return false;
}

Artist* Album::getCommonArtist() const {
    if (songs.empty() || containsMultipleArtists()) return nullptr;
    return songs.front()->artist;
}

int Album::getArtistCount() const {
    std::set<const Artist*> distinct;
    for (const Song* s : songs) distinct.insert(s->artist);
    return static_cast<int>(distinct.size());
}

int Album::getMaxTrack() const {
    // The list is in track order, so the first positive track from the back is the highest. An
    // album without numbered songs gives 0.
    for (auto it = songs.rbegin(); it != songs.rend(); ++it)
        if ((*it)->track > 0) return (*it)->track;
    return 0;
}

bool Album::isFiltered(const SongChecker& filter) const {
    for (const Song* s : songs)
        if (!filter.checkSong(*s)) return true;
    return false;
}

bool Album::isProcessed() const {
    // A dead song counts as done, so it can't hold the album back; an album without songs is
    // processed.
    for (const Song* s : songs)
        if ((s->flags & (kSongProcessed | kSongDead)) == 0) return false;
    return true;
}

bool Album::hasDerivedAUID() const {
    for (const Song* s : songs)
        if ((s->flags & kSongHasAUID) == 0) return false;
    return true;
}

std::string Album::getDerivedAUID() const {
    unsigned char combined[16] = {};
    for (const Song* s : songs) {
        if ((s->flags & kSongHasAUID) == 0) return std::string();
        // XOR makes the result independent of the order of the songs. One song without an id makes
        // the whole result an empty string.
        for (int i = 0; i < 16; ++i) combined[i] ^= s->auid[i];
    }
    return getAUIDString(combined);
}

int Album::getProfileCoreGenres() const {
    int bits = 0;
    for (const Song* s : songs) bits |= s->coreGenres;
    return bits;
}

void Album::calibrate(ModelHost& engine) {
    delete profile;
    profile = nullptr;
    // An aggregate needs at least six songs; with fewer the profile stays null, as the old one is
    // already gone.
    if (songs.size() > 5) profile = engine.getAggregateProfile(songs, 6);
    long total = 0;
    for (const Song* s : songs) total += s->seconds;
    // Both limits are exclusive: 12 songs of 600 seconds make exactly 7200 and don't count, 12
    // songs of 601 seconds make 7212 and do.
    if (songs.size() > 10 && total > 7200)
        flags |= kAlbumLongCollection;
    else
        flags &= ~kAlbumLongCollection;
}

void Album::deleteCustomField(int id, void* value) {
    if (id == kAlbumUserFields)
        deleteMapField(value);
    else
        baseDeleteCustomField(id, value);
}

void* Album::readCustomField(DataInput& in, int id, CustomContext*) {
    if (id == kAlbumUserFields) return readMapField(in);
    return baseReadCustomField(in, id);
}

bool Album::isCustomFieldSerialized(int id, void* value, CustomContext*) const {
    // An empty map is left out of the record, just like a missing one.
    if (id == kAlbumUserFields) return value != nullptr && !static_cast<MapField*>(value)->empty();
    return baseIsCustomFieldSerialized(id);
}

void Album::writeCustomField(DataOutput& out, int id, void* value, CustomContext*) const {
    if (id == kAlbumUserFields)
        writeMapField(out, value);
    else
        baseWriteCustomField(out, id, value);
}

void Album::readExternal(DataInput& in, int version) {
    bool failed = false;
    if (version >= 26) {
        CustomContext context;
        context.version = version;
        readCustomFields(in, &context);
    }
    year = in.readInt(failed);
    if (version <= 4) {
        // The old id has to be read even when no map is set, as the name follows it in the record.
        const int oldID = in.readInt(failed);
        if (!failed && albumMap != nullptr) (*albumMap)[oldID] = this;
    }
    delete[] name;
    // The album takes over the buffer that readUTF() returns and frees it with delete[].
    name = in.readUTF(failed);
}

void Album::writeExternal(DataOutput& out, int version) const {
    CustomContext context;
    context.version = version;
    // The fields go out in the order in which readExternal() takes them from version 26 on: custom
    // fields, year, name.
    writeCustomFields(out, &context);
    out.writeInt(year);
    out.writeUTF(name != nullptr ? name : L"");
}

// ---- RecommendableAlbum ------------------------------------------------------------------

RecommendableAlbum::~RecommendableAlbum() {
    delete[] firstText;
    delete[] secondText;
}

void RecommendableAlbum::readExternal(DataInput& in, int version) {
    bool failed = false;
    delete[] secondText;
    // The two texts stand before the album record, secondText first; writeExternal() has to keep
    // the same order.
    secondText = in.readUTF(failed);
    delete[] firstText;
    firstText = in.readUTF(failed);
    Album::readExternal(in, version);
}

void RecommendableAlbum::writeExternal(DataOutput& out, int version) const {
    out.writeUTF(secondText != nullptr ? secondText : L"");
    out.writeUTF(firstText != nullptr ? firstText : L"");
    Album::writeExternal(out, version);
}

// ---- Genre --------------------------------------------------------------------------------

Genre::Genre(int genreID) : id(genreID) {}

Genre::~Genre() { delete[] name; }

void Genre::setName(const wchar_t* text) {
    wchar_t* copy = copyString(text);
    delete[] name;
    name = copy;
}

void Genre::selfDestruct(void*) const { delete this; }

void Genre::readExternal(DataInput& in, int version) {
    bool failed = false;
    // Older records hold the name alone, so the three numbers keep their present values.
    if (version >= 25) {
        lookupTime = lowWord(in.readLong(failed));
        serverID = in.readInt(failed);
        coreGenre = in.readInt(failed);
    }
    delete[] name;
    name = in.readUTF(failed);
}

void Genre::writeExternal(DataOutput& out) const {
    // Written as 64 bits; readExternal() takes the value back through lowWord(). The layout is the
    // one read from version 25 on.
    out.writeLong(lookupTime);
    out.writeInt(serverID);
    out.writeInt(coreGenre);
    out.writeUTF(name != nullptr ? name : L"");
}

// ---- Finding and ordering -------------------------------------------------------------------

int getAlbums(ModelHost* engine, std::wstring text, std::vector<const Album*>& out) {
    if (engine == nullptr) return 0;
    // A song location wins over both other readings of the text, even when the song has no album
    // and nothing is found.
    if (Song* song = engine->getSong(text)) {
        if (song->album == nullptr) return 0;
        out.push_back(song->album);
        return 1;
    }
    int added = 0;
    auto matches = [](const Album* album, const std::wstring& albumName) {
        return wcsicmp(album->getSortName(), ::getSortName(albumName.c_str())) == 0;
    };
    const size_t at = text.find(L"@@");
    // The first "@@" splits the text: in "Blue@@Red" it is at 4, so the artist is "Blue" and the
    // album name starts at 6. An unknown artist ends the search without trying the text as an
    // album name.
    if (at != std::wstring::npos) {
        const std::wstring artistName = text.substr(0, at);
        const std::wstring albumName = text.substr(at + 2);
        Artist* artist = engine->getArtist(artistName.c_str(), nullptr);
        if (artist == nullptr) return 0;
        for (const Album* album : artist->albums) {
            if (matches(album, albumName)) {
                out.push_back(album);
                ++added;
            }
        }
        return added;
    }
    for (const Album* album : engine->libraryAlbums()) {
        if (matches(album, text)) {
            out.push_back(album);
            // Albums of the same name in different folders all match, so the count can exceed one.
            // Results are appended to what the caller already has in the list.
            ++added;
        }
    }
    return added;
}

bool TrackCompare::operator()(const Song* a, const Song* b) const { return a->track < b->track; }

int compare(const Album* a, const Album* b, bool byFolder) {
    if (a == b) return 0;
    const int byName = compareIgnoreCase(a->getSortName(), b->getSortName());
    if (byName != 0 || !byFolder) return byName;
    const bool aEmpty = a->songs.empty();
    const bool bEmpty = b->songs.empty();
    // Albums without songs have no folder to compare, so they go after those of the same name that
    // have songs.
    if (aEmpty && !bEmpty) return 1;
    if (bEmpty && !aEmpty) return -1;
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise.
    if (aEmpty && bEmpty) return std::less<const Album*>()(a, b) ? -1 : 1;
    const wchar_t* fa = a->songs.front()->folder;
    const wchar_t* fb = b->songs.front()->folder;
    // Two different albums can still compare equal here, so 0 does not prove that they are the
    // same album.
    return compareIgnoreCase(fa != nullptr ? fa : L"", fb != nullptr ? fb : L"");
}

}  // namespace Veltracore
