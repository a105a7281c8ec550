/*
 * Asks a server about songs and turns the differences between its answers and the library into
 * rows that propose new tag values. Songs with a fingerprint but no ID are looked up first,
 * because the metadata request covers only songs whose ID is above 0. Those go out in batches, and
 * a reply is matched to its songs by position alone. Song fields give rows while the reply is
 * read; album fields wait for its end, since choosing an album uses counts over the whole reply.
 */
#include "autotag/ServerSuggestions.h"

#include <memory>

#include "autotag/TagEdits.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/AutoTagRows.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/log.h"
#include "foundation/textutil.h"
#include "lookup/Messages.h"
#include "lookup/SongLookups.h"
#include "lookup/Transport.h"

namespace Veltracore {

namespace {

// Upper limit of songs per metadata request in getAutoFixSuggestions; a set of exactly 50 already
// takes the batch loop.
constexpr int kBatchSize = 50;
// Request options.
constexpr int kAskAlbums = 8;
// These bits are tested again when the reply is read, so a record's year and its albums are used
// only when asked for.
constexpr int kAskYear = 16;

using Candidates = std::vector<std::unique_ptr<AlbumDescription>>;

std::wstring textOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// A stored 0 means no value, so the old value of the row is empty instead of "0".
std::wstring numberOrEmpty(int value) { return value == 0 ? std::wstring() : std::to_wstring(value); }

// Makes the rows of one song; a row the song has suppressed is dropped.
class Suggester {
public:
    Suggester(Song* song, std::vector<AutoTagsTableRow*>& rows) : song(song), rows(rows) {}

    // The unique_ptr deletes a suppressed row on return. After release the list holds a raw
    // pointer, and deleting the row falls to whoever owns the list.
    void add(int field, const std::wstring& oldValue, const std::wstring& newValue) {
        auto row = std::make_unique<AutoTagsTableRow>();
        row->filePath = song->getFull();
        row->fileName = textOf(song->fileName);
        row->field = field;
        row->oldValue = oldValue;
        row->newValue = newValue;
        row->songID = song->songID;
        if (song->isSuppressed(row.get())) return;
        rows.push_back(row.release());
    }

private:
    Song* song;
    std::vector<AutoTagsTableRow*>& rows;
};

// Form 1 keeps the part before the first slash. Form 2 puts the two sides of that slash in
// alphabetical order, ignoring case: "Rock/Alternative" becomes "Alternative/Rock". Other forms
// and genres without a slash stay as they are.
std::wstring genreInForm(const std::wstring& genre, int form) {
    const size_t slash = genre.find(L'/');
    if (form == 0 || slash == std::wstring::npos) return genre;
    const std::wstring first = genre.substr(0, slash);
    if (form == 1) return first;
    if (form != 2) return genre;
    const std::wstring second = genre.substr(slash + 1);
    return compareIgnoreCase(second.c_str(), first.c_str()) < 0 ? second + L"/" + first : genre;
}

// Empty or zero fields of the record are skipped, so a row never proposes to clear a tag.
void songSuggestions(Song* song, const SongDescription& record, int options, const AutoFixOptions& fix, bool ignoreCase,
                     bool trimBlanks, std::vector<AutoTagsTableRow*>& rows) {
    Suggester suggest(song, rows);
    const std::wstring title = textOf(song->name);
    if (!record.title.empty() && !autoFixNamesAreEqual(record.title, title, ignoreCase, trimBlanks))
        suggest.add(kTagTitle, title, record.title);

    std::wstring artist = record.artist;
    // This label is no artist of a single song, so the record is treated as having none.
    if (wcsicmp(artist.c_str(), L"Various Artists") == 0) artist.clear();
    const std::wstring mainArtist = song->artist != nullptr ? textOf(song->artist->name) : std::wstring();
    if (!artist.empty() && !autoFixSortNamesAreEqual(artist, mainArtist, true))
        suggest.add(kTagArtist, mainArtist, artist);

    // The values are references into the record, which outlives the loop.
    const struct {
        int field;
        int customField;
        const std::wstring& value;
    } roles[] = {
        {kTagComposer, kFieldComposer, record.composer},
        {kTagConductor, kFieldConductor, record.conductor},
        {kTagOrchestra, kFieldOrchestra, record.orchestra},
        {kTagLyricist, kFieldLyricist, record.lyricist},
    };
    for (const auto& role : roles) {
        if (role.value.empty()) continue;
        const Artist* current = song->getRoleArtist(role.customField);
        const std::wstring name = current != nullptr ? textOf(current->name) : std::wstring();
        if (current == nullptr || !autoFixSortNamesAreEqual(name, role.value, true))
            suggest.add(role.field, name, role.value);
    }

    // Brought into the wanted form before the comparison, so a song that already has the genre in
    // that form gets no row.
    const std::wstring genre = genreInForm(record.genre, fix.genreForm);
    const std::wstring songGenre = song->genre != nullptr ? textOf(song->genre->name) : std::wstring();
    if (!genre.empty() && !autoFixNamesAreEqual(genre, songGenre, ignoreCase, trimBlanks))
        suggest.add(kTagGenre, songGenre, genre);

    // This tests the request bits, not the fix flags: kAskYear is set only for yearSource 0. With
    // yearSource 1 the year row comes from albumSuggestions instead, so the two never both propose
    // one.
    if ((options & kAskYear) && record.year != 0 && record.year != song->year)
        suggest.add(kTagYear, numberOrEmpty(song->year), std::to_wstring(record.year));
}

// Picks one album and takes title, year and track from it, so the proposals fit together. The hits
// must cover the whole reply before the first call.
void albumSuggestions(Song* song, const Candidates& candidates, std::map<std::wstring, int>& hits,
                      const AutoFixOptions& fix, std::vector<AutoTagsTableRow*>& rows) {
    AlbumDescription* choice = nullptr;
    for (const auto& candidate : candidates) {
        AlbumDescription* c = candidate.get();
        if (choice == nullptr || getHits(song, c, hits) > getHits(song, choice, hits) ||
            isBetterYear(c->year, choice->year) || c->ranking > choice->ranking)
            choice = c;
    }
    if (choice == nullptr) return;
    Suggester suggest(song, rows);
    const std::wstring album = song->album != nullptr ? textOf(song->album->name) : std::wstring();
    if ((fix.flags & kAutoFixAlbum) && !choice->title.empty() && !autoFixSortNamesAreEqual(choice->title, album, false))
        suggest.add(kTagAlbum, album, choice->title);
    if ((fix.flags & kAutoFixYear) && fix.yearSource == 1 && choice->year != 0 && choice->year != song->year)
        suggest.add(kTagYear, numberOrEmpty(song->year), std::to_wstring(choice->year));
    if ((fix.flags & kAutoFixTrack) && choice->track != 0 && choice->track != song->track)
        suggest.add(kTagTrack, numberOrEmpty(song->track), std::to_wstring(choice->track));
}

// Reads a metadata reply whose class name was read; appends the rows.
void readReply(BufferDataInput& in, std::vector<Song*>& songs, int options, const AutoFixOptions& fix, bool ignoreCase,
               bool trimBlanks, std::vector<AutoTagsTableRow*>& rows) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    // The throw ends in the catch of lookupMetadata, which then returns false.
    if (failed || (version != 1 && version != 2)) throw "unsupported version";
    // The value is not used but has to be consumed to reach the count.
    in.readLong(failed);
    const int count = in.readInt(failed);
    // Every slot takes at least one byte.
    if (failed || count < 0 || count > in.available()) return;
    std::vector<Candidates> candidates(songs.size());
    // Counts how often a title and year turn up in the reply: three songs listing "Blue" of 1971
    // once each give "Blue@1971" the value 3.
    std::map<std::wstring, int> hits;
    for (int i = 0; i < count && !in.failed; ++i) {
        // A false flag is a complete slot; the next one follows directly.
        if (!in.readBoolean(failed) || in.failed) continue;
        Candidates mine;
        if (version == 2) {
            const int m = in.readUnsignedByte(failed);
            for (int j = 0; j < m && !in.failed; ++j) {
                std::unique_ptr<AlbumDescription> album(AlbumDescription::readFrom(in));
                // Albums that were not asked for are still read, to keep the position in the
                // stream, and then dropped.
                if (in.failed || !(options & kAskAlbums)) continue;
                hits[getAlbumKey(nullptr, album.get())] += 1;
                mine.push_back(std::move(album));
            }
        }
        std::unique_ptr<SongDescription> record(SongDescription::readFrom(in));
        in.readInt(failed);
        in.readInt(failed);
        // Tested only after the slot has been read in full, so that the next slot starts at the
        // right byte.
        if (i >= static_cast<int>(songs.size())) continue;
        for (auto& album : mine) candidates[i].push_back(std::move(album));
        if (record && !in.failed) songSuggestions(songs[i], *record, options, fix, ignoreCase, trimBlanks, rows);
    }
    // A reply that breaks off keeps the song rows made so far but gives no album rows, as its
    // counts are incomplete.
    if (in.failed) return;
    for (size_t i = 0; i < songs.size(); ++i)
        if (!candidates[i].empty()) albumSuggestions(songs[i], candidates[i], hits, fix, rows);
}

}  // namespace

// A track number is taken from an album, so it needs the albums (8). A year adds 16 for yearSource
// 0, the record's own year, and 8 for other sources.
int requestOptions(const AutoFixOptions& options) {
    int result = options.flags & (1 | 2 | 4 | 8);
    if (options.flags & kAutoFixTrack) result |= kAskAlbums;
    if (options.flags & kAutoFixYear) result |= options.yearSource != 0 ? kAskAlbums : kAskYear;
    if (options.flags & kAutoFixOption) result |= 1024;
    return result;
}

// The year is part of the key, so releases of one title from different years are counted apart.
// The song is not used and may be null.
std::wstring getAlbumKey(Song*, AlbumDescription* album) { return album->title + L"@" + std::to_wstring(album->year); }

// Indexing adds a missing key with the value 0, which is why the map cannot be const.
int getHits(Song* song, AlbumDescription* album, std::map<std::wstring, int>& hits) {
    return hits[getAlbumKey(song, album)];
}

// The earlier known year wins and 0 counts as unknown: (1985, 1990) and (1985, 0) give true, (0,
// 1990) and equal years give false.
bool isBetterYear(int a, int b) { return a != 0 && (b == 0 || a < b); }

// Sends one request and reads its reply; the songs must keep their order until then. False means
// no reply, an unexpected reply class or an exception, and rows added before an exception stay in
// the list.
bool lookupMetadata(Engine* engine, std::vector<Song*>& songs, std::vector<AutoTagsTableRow*>& rows,
                    AutoFixOptions& options, bool ignoreCase, bool trimBlanks, void*) {
    const int asked = requestOptions(options);
    BufferDataOutput out;
    writeRequestStart(out, RequestKind::MetaData);
    writeClientPart(out, RequestKind::MetaData);
    out.writeInt(asked);
    out.writeInt(static_cast<int>(songs.size()));
    for (const Song* song : songs) {
        out.writeInt(song->songID);
        SongDescription::writeOn(out, song, true, true);
    }
    int length = 0;
    std::unique_ptr<unsigned char[]> reply(sendData(out.bytes.data(), static_cast<int>(out.bytes.size()), &length));
    if (!reply) return false;
    (void)engine;
    try {
        BufferDataInput in("MetaDataRequest", reply.get(), length);
        if (openReply(in, "MetaDataResponse") != ReplyClass::Expected) return false;
        readReply(in, songs, asked, options, ignoreCase, trimBlanks, rows);
        return true;
    } catch (...) {
        if (logex) log(0, "Exception in talkToServer(v)");
        return false;
    }
}

bool getAutoFixSuggestions(Engine* engine, std::vector<Song*>& songs, std::vector<AutoTagsTableRow*>& rows,
                           AutoFixOptions& options, bool ignoreCase, bool trimBlanks, void* context) {
    rows.clear();
    EngineListener* listener = engine != nullptr ? engine->listener : nullptr;
    auto canceled = [&] { return listener != nullptr && listener->isCanceled(context); };
    auto progress = [&](double value) {
        if (listener != nullptr) listener->updateProgressBar(value, context);
    };
    bool sent = false;
    // For leaving before the metadata requests begin: it disconnects only if a fingerprint lookup
    // was sent.
    auto endEarly = [&] {
        if (sent) disconnect();
        return false;
    };

    std::vector<Song*> pending;
    for (Song* song : songs) {
        // Negative IDs are not looked up, and the next pass leaves them out too.
        if (song->songID == 0 && song->fingerprint != nullptr) {
            pending.push_back(song);
            if (static_cast<int>(pending.size()) >= MaxFPLookups) {
                doMultipleLookups(engine, pending, kBatchFingerprint, context);
                sent = true;
                pending.clear();
            }
        }
        if (canceled()) return endEarly();
    }
    if (!pending.empty()) {
        doMultipleLookups(engine, pending, kBatchFingerprint, context);
        sent = true;
    }

    std::vector<Song*> known;
    // A separate pass, because the IDs must be read after the fingerprint lookups; a song that got
    // its ID there can then join.
    for (Song* song : songs) {
        if (song->songID > 0) known.push_back(song);
        if (canceled()) return endEarly();
    }
    if (known.empty()) {
        if (sent) disconnect();
        return true;
    }

    bool result = true;
    if (known.size() < kBatchSize) {
        result = lookupMetadata(engine, known, rows, options, ignoreCase, trimBlanks, context);
        if (result) progress(100.0);
    } else {
        const size_t total = known.size();
        size_t done = 0;
        int lastReported = 0;
        std::vector<Song*> batch;
        for (Song* song : known) {
            batch.push_back(song);
            // Tested before the batch is sent. Rows of earlier batches stay in the list although
            // the result is false.
            if (canceled()) {
                result = false;
                break;
            }
            if (batch.size() < kBatchSize) continue;
            if (!lookupMetadata(engine, batch, rows, options, ignoreCase, trimBlanks, context)) {
                result = false;
                break;
            }
            done += batch.size();
            batch.clear();
            const double value = done * 100.0 / total;
            // Reports only when the tenth of a percent changes. With 200000 songs a batch adds
            // 0.025 percent, so the first report comes after four batches.
            if (static_cast<int>(value * 10) != lastReported) {
                lastReported = static_cast<int>(value * 10);
                progress(value);
            }
        }
        // Sends the rest, such as the last 20 of 120 songs after two full batches.
        if (result && !batch.empty())
            result = lookupMetadata(engine, batch, rows, options, ignoreCase, trimBlanks, context);
        if (result) progress(100.0);
    }
    // The loop breaks instead of returning so that a cancellation or failure also reaches this
    // call.
    disconnect();
    return result;
}

}  // namespace Veltracore
