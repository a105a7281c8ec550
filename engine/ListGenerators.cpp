/*
 * Remembers where a list of songs came from and produces it again, either from a stored vector or
 * by walking albums or artists through a ListFilter. The album and artist generators keep counts
 * from their last getSongs run, and getDescription turns these into a shown-of-total suffix, so
 * the description follows the run before it. A mix read from a record holds only library positions
 * at first; resolve must run with the engine before its song lists can be used. Generators do not
 * own the items they point to, so a removed item must be taken out through the remove calls.
 */
#include "engine/ListGenerators.h"

#include <algorithm>
#include <cwchar>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/FileUtil.h"
#include "foundation/textutil.h"

namespace Veltracore {

IString iByAlbum(40132);
IString iByAlbums(40133);
IString iByArtist(40134);
IString iByArtists(40135);
IString iByAllArtists(42082);
IString iMix(40136);
IString iXofY(40490);

ListGenerator* apiPlaylist = nullptr;

ListFilter::~ListFilter() = default;
ListGenerator::~ListGenerator() = default;

namespace {

// Erases one occurrence and keeps the order of the rest; a further duplicate of the item stays in
// the list.
template <class T, class U>
bool eraseFirst(std::vector<T>& list, const U* item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

template <class T, class U>
bool holds(const std::vector<T>& list, const U* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The shown-of-total suffix of a list that left songs out.
std::wstring countSuffix(int shown, int total) {
    wchar_t shownText[L2AC_BUFFER_SIZE];
    wchar_t totalText[L2AC_BUFFER_SIZE];
    l2ac(shownText, shown);
    l2ac(totalText, total);
    wchar_t buffer[256] = {};
    const wchar_t* pattern = iXofY.c_str();
    // swprintf answers a negative value when the text does not fit the 256 characters, and the
    // description then goes without a suffix.
    if (pattern == nullptr || std::swprintf(buffer, 256, pattern, shownText, totalText) < 0) return std::wstring();
    return buffer;
}

// Building a std::wstring from a null pointer is undefined, so a label without text becomes the
// empty string here.
const wchar_t* labelText(IString& label) {
    const wchar_t* text = label.c_str();
    return text != nullptr ? text : L"";
}

// Every count read from a record is checked against the bytes left: each
// entry takes at least `entryBytes`.
int32_t readCount(DataInput& in, int entryBytes, bool& failed) {
    const int32_t n = in.readInt(failed);
    // The product is taken in 64 bits because a large count times the entry size can exceed 32: a
    // count of 1,000,000,000 with 4-byte entries asks for 4,000,000,000 bytes. Checking before the
    // loop keeps a bad count from driving it.
    if (failed || n < 0 || !in.checkLength(static_cast<long long>(n) * entryBytes, failed)) {
        failed = true;
        return 0;
    }
    return n;
}

void readIndices(DataInput& in, std::vector<int32_t>& out, bool& failed) {
    const int32_t n = readCount(in, 4, failed);
    for (int32_t i = 0; i < n && !failed; ++i) {
        const int32_t index = in.readInt(failed);
        // A negative position stands for a song without a place. It is consumed, so the stream
        // stays in step, but it is not kept.
        if (index >= 0 && !failed) out.push_back(index);
    }
}

// The count covers the whole list, so a number must follow for each entry, even one without a
// position. With no engine each entry is written as -1, which readIndices drops again.
void writeIndices(DataOutput& out, Engine* engine, const std::vector<Song*>& list) {
    out.writeInt(static_cast<int>(list.size()));
    for (const Song* s : list) out.writeInt(engine != nullptr ? engine->indexOf(s) : -1);
}

// Turns library positions into songs; a position that gives no song takes
// the last entry's place and the list shrinks.
template <class T>
void resolveInto(Engine* engine, std::vector<int32_t>& indices, std::vector<T>& out) {
    out.clear();
    size_t n = indices.size();
    size_t i = 0;
    while (i < n) {
        Song* song = engine->getSerializedSong(indices[i], true);
        if (song != nullptr) {
            out.push_back(song);
            ++i;
        } else {
            // The index i stays put so that the moved entry is tried next. With positions 7, 9, 4,
            // 5 where 9 gives no song, 5 moves into its slot and the result is 7, 5, 4: order can
            // change after a failed position.
            indices[i] = indices[n - 1];
            --n;
        }
    }
    indices.clear();
}

}  // namespace

// ---- Playlist ----

Playlist::Playlist(std::vector<Song*>& list) : songs(list) {}
Playlist::Playlist(std::vector<Song*>& list, std::wstring text) : description(std::move(text)), songs(list) {}

// A fixed list is handed out whole; the filter is not consulted.
void Playlist::getSongs(ListFilter&, std::vector<Song*>& out) { out = songs; }
void Playlist::removeSong(const Song* song) { eraseFirst(songs, song); }

ListGenerator* Playlist::copy() const {
    auto* p = new Playlist();
    p->songs = songs;
    p->fixed = fixed;
    p->secondFlag = secondFlag;
    p->description = description;
    return p;
}

// A plain playlist holds neither library positions nor a filter name, so these three do nothing
// here; BySongs overrides them.
void Playlist::resolve(Engine*) {}
void Playlist::updateReferences(std::wstring, std::wstring) {}
bool Playlist::removeReferencesTo(std::wstring) { return false; }

// ---- BySongs ----

BySongs::BySongs(std::vector<MusicData*>& seedList, std::vector<Song*>& songList, std::wstring referenceName,
                 int weight, void* context)
    : filterName(std::move(referenceName)), seeds(seedList), profileWeight(weight) {
    songs = songList;
    const wchar_t* text = iMix.c_str(context);
    description = text != nullptr ? text : L"";
}

// A rejected song must not go on counting as a positive seed, since loadCorrections would hand it
// to the mix distance on both sides.
void BySongs::addNegative(Song* song) {
    eraseFirst(positives, song);
    negatives.push_back(song);
}

void BySongs::addExclusion(Song* song) {
    eraseFirst(positives, song);
    exclusions.push_back(song);
}

bool BySongs::containsSeed(MusicData* item) const { return holds(seeds, item); }
bool BySongs::containsPositive(Song* song) const { return holds(positives, song); }

bool BySongs::contains(const Genre* genre) const {
    // A null genre or one without a name is looked up as the empty string, the same form in which
    // setGenres stores a nameless genre.
    const std::wstring name = genre != nullptr && genre->name != nullptr ? genre->name : L"";
    return std::find(genreNames.begin(), genreNames.end(), name) != genreNames.end();
}

void BySongs::setGenres(std::vector<const Genre*>& genres) {
    for (const Genre* g : genres)
        if (g != nullptr) genreNames.emplace_back(g->name != nullptr ? g->name : L"");
}

bool BySongs::removeGenre(std::wstring name) {
    const auto it = std::find(genreNames.begin(), genreNames.end(), name);
    if (it == genreNames.end()) return false;
    genreNames.erase(it);
    return true;
}

bool BySongs::removeGenre(const Genre* genre) {
    if (genre == nullptr) return false;
    return removeGenre(std::wstring(genre->name != nullptr ? genre->name : L""));
}

// Names are looked up anew on each call. A name the library does not know is left out of the
// answer but stays in genreNames, so it can match on a later call.
bool BySongs::getGenres(Engine* engine, std::vector<Genre*>& out) const {
    out.clear();
    for (const std::wstring& name : genreNames)
        if (Genre* g = engine->getGenreByName(name)) out.push_back(g);
    return !out.empty();
}

// One song may stand in several of these lists at once, for example as a result and as a positive,
// so each list is searched on its own.
void BySongs::removeSong(const Song* song) {
    eraseFirst(songs, song);
    eraseFirst(seeds, static_cast<const MusicData*>(song));
    eraseFirst(positives, song);
    eraseFirst(negatives, song);
    eraseFirst(exclusions, song);
}

ListGenerator* BySongs::copy() const {
    std::vector<MusicData*> seedList(seeds);
    std::vector<Song*> songList(songs);
    // The constructor sets the description to the mix label, so the null context has no lasting
    // effect: the source's own description replaces it below.
    auto* b = new BySongs(seedList, songList, filterName, profileWeight, nullptr);
    b->genreNames = genreNames;
    b->fixed = fixed;
    b->description = description;
    b->positives = positives;
    b->negatives = negatives;
    b->exclusions = exclusions;
    return b;
}

// The slot numbers must match those that readExternal fills. Each target list is cleared first and
// its positions are used up, so a second call without a new read leaves all five lists empty.
void BySongs::resolve(Engine* engine) {
    resolveInto(engine, pending[0], songs);
    resolveInto(engine, pending[1], seeds);
    resolveInto(engine, pending[2], positives);
    resolveInto(engine, pending[3], negatives);
    resolveInto(engine, pending[4], exclusions);
}

void BySongs::updateReferences(std::wstring oldName, std::wstring newName) {
    if (filterName == oldName) filterName = std::move(newName);
}

bool BySongs::removeReferencesTo(std::wstring name) {
    if (filterName != name) return false;
    filterName.clear();
    return true;
}

// The order of the fields is the record format and has to agree with readExternal; a change of
// layout needs a new version number there too.
void BySongs::writeExternal(DataOutput& out, Engine* engine) const {
    out.writeUnsignedByte(3);
    out.writeInt(static_cast<int>(genreNames.size()));
    for (const std::wstring& g : genreNames) FileUtil::writeUTF(out, g.c_str());
    FileUtil::writeUTF(out, filterName.c_str());
    FileUtil::writeUTF(out, description.c_str());
    writeIndices(out, engine, songs);
    out.writeInt(profileWeight);
    // One bit for each optional list: a mix with seeds and negatives but no positives or
    // exclusions gives 1 + 4 = 5. The song list has no bit because it is written even when empty.
    const unsigned char present = (seeds.empty() ? 0 : 1) | (positives.empty() ? 0 : 2) | (negatives.empty() ? 0 : 4) |
                                  (exclusions.empty() ? 0 : 8);
    out.writeUnsignedByte(present);
    if (present & 1) {
        // Only seeds that are songs have a place in the library.
        std::vector<Song*> songSeeds;
        // Type 2 is what permits the cast to Song. If no seed passes, an empty list is still
        // written, because the bit already promises one to the reader.
        for (MusicData* m : seeds)
            if (m != nullptr && m->getMusicDataType() == 2) songSeeds.push_back(static_cast<Song*>(m));
        writeIndices(out, engine, songSeeds);
    }
    if (present & 2) writeIndices(out, engine, positives);
    if (present & 4) writeIndices(out, engine, negatives);
    if (present & 8) writeIndices(out, engine, exclusions);
}

BySongs* BySongs::readFrom(DataInput& in) {
    auto* b = new BySongs();
    // readExternal can throw on an unknown version; the half-built object is deleted before the
    // exception goes on to the caller.
    try {
        b->readExternal(in);
    } catch (...) {
        delete b;
        throw;
    }
    return b;
}

void BySongs::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (version < 1 || version > 3) throw "Unsupported BySongs version";
    // Newer fields stand in front of the older ones: version 3 starts with the genre names,
    // version 2 with the filter name, version 1 with the description.
    if (version >= 3) {
        const int32_t n = readCount(in, 2, failed);
        for (int32_t i = 0; i < n && !failed; ++i) {
            wchar_t* name = FileUtil::readUTF(in, failed);
            if (name != nullptr) genreNames.emplace_back(name);
            // The text from readUTF is an array that belongs to the caller; deleting a null one is
            // harmless.
            delete[] name;
        }
    }
    if (version >= 2) {
        wchar_t* name = FileUtil::readUTF(in, failed);
        filterName = name != nullptr ? name : L"";
        delete[] name;
    }
    wchar_t* text = FileUtil::readUTF(in, failed);
    description = text != nullptr ? text : L"";
    delete[] text;
    for (std::vector<int32_t>& p : pending) p.clear();
    readIndices(in, pending[0], failed);
    profileWeight = in.readInt(failed);
    const unsigned char present = in.readUnsignedByte(failed);
    // Bit 0 belongs to pending[1], as pending[0] is the song list read above. A mask of 5
    // therefore fills pending[1] with seeds and pending[3] with negatives.
    for (int list = 0; list < 4 && !failed; ++list)
        if (present & (1 << list)) readIndices(in, pending[list + 1], failed);
}

// ---- ByAlbum ----

ByAlbum::ByAlbum(std::vector<Album*>& list) : albums(list) {}

// Starts the counts afresh and asks only checkSong, not checkAlbum. With ten songs of which the
// filter accepts seven, shown is 7, total is 10 and filtered is set.
void ByAlbum::getSongs(ListFilter& filter, std::vector<Song*>& out) {
    filtered = false;
    shown = 0;
    total = 0;
    out.clear();
    for (const Album* album : albums) {
        for (Song* song : album->songs) {
            ++total;
            if (filter.checkSong(*song)) {
                ++shown;
                out.push_back(song);
            } else {
                filtered = true;
            }
        }
    }
}

std::wstring ByAlbum::getDescription() const {
    std::wstring text = albums.size() == 1 ? expandPattern(iByAlbum, albums[0]->name) : labelText(iByAlbums);
    if (filtered) text += countSuffix(shown, total);
    return text;
}

void ByAlbum::removeAlbum(const Album* album) { eraseFirst(albums, album); }

// Only the albums are carried over; the counts start at zero, so the copy's description has no
// suffix until its own getSongs has run.
ListGenerator* ByAlbum::copy() const {
    std::vector<Album*> list(albums);
    return new ByAlbum(list);
}

// ---- ByArtist ----

ByArtist::ByArtist(std::vector<Artist*>& list, bool all) : artists(list), listedArtists(list), allArtists(all) {}
ByArtist::ByArtist(std::vector<Artist*>& list, std::vector<Artist*>& listed, bool all)
    : artists(list), listedArtists(listed), allArtists(all) {}

bool ByArtistCompare::operator()(const Song* a, const Song* b) const {
    const int c = compareToIgnorePunctuation(a->getSortName(), b->getSortName());
    if (c != 0) return c < 0;
    // The address decides between different songs of equal name. Without it, copies of one song
    // could be parted by a namesake, and std::unique in getSongs removes only neighbours.
    return std::less<const Song*>()(a, b);
}

void ByArtist::getSongs(ListFilter& filter, std::vector<Song*>& out) {
    total = 0;
    out.clear();
    for (const Artist* a : listedArtists) a->addSongs(out, filter.getFilter(), &total);
    // Duplicates can arise only with two or more listed artists. A single artist's songs keep the
    // order in which addSongs delivered them.
    if (showInArtistList == -1 && listedArtists.size() > 1 && out.size() > 1) {
        std::sort(out.begin(), out.end(), ByArtistCompare());
        // A song of several listed artists is listed once.
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    shown = static_cast<int>(out.size());
    filtered = shown < total;
}

void ByArtist::getAlbums(ListFilter& filter, std::vector<Album*>& out) {
    out.clear();
    const AlbumCompare order{true};
    for (const Artist* a : listedArtists) {
        for (Album* album : a->albums) {
            if (!filter.checkAlbum(*album)) continue;
            if (showInArtistList != -1 && !album->contains(a, showInArtistList)) continue;
            if (holds(out, album)) continue;
            // Inserting at the upper bound keeps the list sorted throughout, which the next search
            // relies on; albums that compare equal stay in the order they were met.
            out.insert(std::upper_bound(out.begin(), out.end(), album, order), album);
        }
    }
}

std::wstring ByArtist::getDescription() const {
    std::wstring text;
    if (listedArtists.size() == 1)
        text = expandPattern(iByArtist, listedArtists[0]->name);
    else
        text = labelText(allArtists ? iByAllArtists : iByArtists);
    if (filtered) text += countSuffix(shown, total);
    return text;
}

// The two vectors are separate copies, so the artist has to leave both.
void ByArtist::removeArtist(const Artist* artist) {
    eraseFirst(artists, artist);
    eraseFirst(listedArtists, artist);
}

ListGenerator* ByArtist::copy() const {
    std::vector<Artist*> list(artists);
    std::vector<Artist*> listed(listedArtists);
    return new ByArtist(list, listed, allArtists);
}

// ---- ByProfile ----

bool ByProfile::containsSeed(ProfileProvider* item) const { return holds(seeds, item); }
bool ByProfile::containsPositive(ProfileProvider* item) const { return holds(positives, item); }

}  // namespace Veltracore
