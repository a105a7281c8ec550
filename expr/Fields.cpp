/*
 * Computes the values of the field nodes. Apart from the genre name, which comes from the
 * context's genre, each node asks subjectSong for its song and leaves early when there is none, so
 * the code after that test may dereference it. Macros stamp out this repeated shape, and the
 * methods written by hand add further checks or walk lists. Artist values take one of two routes:
 * the song's main artist, or the one getMostSpecificArtist picks. The nodes keep no result between
 * calls.
 */
#include "expr/Fields.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"

using Veltracore::Artist;
using Veltracore::Song;

double (*energyLevelOf)(const Veltracore::MusicData* item) = nullptr;
double (*moodEnergyOf)(const Veltracore::MusicData* item) = nullptr;
double (*absoluteMoodEnergyOf)(const Veltracore::MusicData* item) = nullptr;

// Divisors for the raw analysis values, matched by index with cvtOffset. An entry must not be
// zero, and the order must follow the song's values array.
const double cvtScale[kAcousticParams] = {
    2.75052463695123,   25.769934499679717, 49.96911909355009,  11.227573635229781, 382.5898108768437,
    783.7204657787515,  656.5335780448856,  62.0475482630966,   115.58024691358024, 627.0153346744819,
    225.89985591274797, 1196.7057448595745, 1239.0739182635496, 1631.444909420876,  1872.4,
    753.264367816092,   3354.15965494913,   1223.5102762615782, 12977.389472183388, 8734.349635213553,
    10433.855020777279, 4242.918649444822,  9362.000000000002,  71344.26246641211,  96129.38903696055,
    80712.17472436745,  102059.28203115633, 73689.9581649155,   67734.98045490158,  82997.39991970526,
    198755.87357903857, 239016.4197503848,  5656335.2136860285, 67281.57153915809,  217081.22575665728};

// Subtracted after the division, so a negative entry raises the result; only index 11 is positive.
// For index 4, a stored 3826 gives 3826 / 382.59 + 110.55, about 120.55.
const double cvtOffset[kAcousticParams] = {-11913.0,
                                           -1643.0394999999999,
                                           -655.745,
                                           -2918.44,
                                           -110.55175,
                                           -41.80955,
                                           -49.9091,
                                           -528.095,
                                           -283.5,
                                           -54.91131,
                                           -145.051,
                                           37.645799999999994,
                                           -26.44475,
                                           -22.839850000000002,
                                           -17.5,
                                           -43.5,
                                           -9.7939361,
                                           -18.53566,
                                           -2.52493,
                                           -3.75151,
                                           -3.14045,
                                           -7.72275,
                                           -3.5,
                                           -0.4716449,
                                           -0.3408635,
                                           -0.4139287231184951,
                                           -0.3210585,
                                           -0.44466031486499996,
                                           -0.532917,
                                           -0.3947955,
                                           -0.1909794207741942,
                                           -0.137091,
                                           -0.0059133265,
                                           -0.487013,
                                           -0.1509435};

// The row order decides the order of the names, not the size of the bit: 0x2002 gives
// "Christmas/Rock" although the Rock bit is lower. Zero gives the empty text, and bits without a
// row are skipped.
std::string getCoreGenre(int bits) {
    static const struct {
        int mask;
        const char* name;
    } table[] = {{0x2000, "Christmas"},
                 {0x200000, "Children"},
                 {0x1, "Folk"},
                 {0x2, "Rock"},
                 {0x4, "Pop"},
                 {0x8, "Classical"},
                 {0x10, "Jazz"},
                 {0x20, "Blues"},
                 {0x40, "Easy Listening"},
                 {0x80, "Rap"},
                 {0x100, "R&B"},
                 {0x200, "Electronica"},
                 {0x400, "New Age"},
                 {0x800, "Reggae"},
                 {0x1000, "Country"},
                 {0x4000, "World"},
                 {0x10000, "Soul"},
                 {0x20000, "Hip Hop"},
                 {0x40000, "Spoken Word"},
                 {0x80000, "Bluegrass"},
                 {0x100000, "Christian"},
                 {0x8000, "Comedy"},
                 {0x400000, "Soundtrack"}};
    std::string text;
    for (const auto& entry : table) {
        if ((bits & entry.mask) == 0) continue;
        // The separator goes in only once a name is there, so the text neither starts nor ends
        // with a slash.
        if (!text.empty()) text += '/';
        text += entry.name;
    }
    return text;
}

namespace {

int customInt(const Song* s, int id) { return Veltracore::CustomFieldContainer::toInt(s->getCustomField(id)); }

double customDouble(const Song* s, int id) {
    // The field comes back untyped, so the id must name one that is stored as a double; the cast
    // can't check that. An absent field counts as 0.0.
    const auto* value = static_cast<const double*>(s->getCustomField(id));
    return value != nullptr ? *value : 0.0;
}

bool flag(const Song* s, uint32_t bit) { return (s->flags & bit) != 0; }

// A year byte: b + 1900 for 1 to 254; 0 and 255 stand for no year.
double yearByte(int b) { return b >= 1 && b <= 254 ? b + 1900.0 : 0.0; }
// Index 0 is the lowest byte and 3 the highest. For 0x5A000000 index 3 gives 90, which yearByte
// turns into 1990. The cast to unsigned keeps a set top bit from being shifted in as a sign.
int byteOf(int32_t word, int index) { return (static_cast<uint32_t>(word) >> (8 * index)) & 0xFF; }

// Genres are told apart by pointer, not by name, and a missing genre counts as one of its own:
// songs with genres A, B, A and none give 3. Each song searches the list built so far, so the cost
// grows with songs times genres. The songs themselves must not be null.
size_t distinctGenres(const std::vector<Song*>& songs) {
    std::vector<const Veltracore::Genre*> seen;
    for (const Song* s : songs)
        if (std::find(seen.begin(), seen.end(), s->genre) == seen.end()) seen.push_back(s->genre);
    return seen.size();
}

}  // namespace

// The value argument is expanded after the null test and may use s freely. Its commas must stand
// inside parentheses, since braces don't stop the preprocessor from splitting arguments there;
// this matters for the lambdas passed in below.
#define TW_SONG_VALUE(Name, Result, empty, value)    \
    Result Name::as_double(ExpressionContext* ctx) { \
        const Song* s = subjectSong(ctx);            \
        if (s == nullptr) return empty;              \
        return value;                                \
    }
#define TW_SONG_NUMBER(Name, value) TW_SONG_VALUE(Name, double, 0.0, value)
// The parentheses around the test keep an argument with operators of its own whole in front of the
// "?".
#define TW_SONG_FLAG(Name, test) TW_SONG_VALUE(Name, double, 0.0, (test) ? 1.0 : 0.0)
#define TW_SONG_TEXT(Name, value)                      \
    std::string Name::as_str(ExpressionContext* ctx) { \
        const Song* s = subjectSong(ctx);              \
        if (s == nullptr) return std::string();        \
        return value;                                  \
    }

// Plain members are converted to double, while custom fields go through customInt or customDouble.
// songData packs four bytes: the highest is a year byte, and the other three are fractions of 255,
// so a byte of 51 reads as 0.2. Values that depend on the album, the genre or the energy hook test
// that pointer first and fall back to 0.0.
TW_SONG_NUMBER(YearExpression, s->year)
TW_SONG_NUMBER(SecondsExpression, s->seconds)
TW_SONG_NUMBER(SizeExpression, s->fileSize)
TW_SONG_NUMBER(DateAddedExpression, s->dateAdded)
TW_SONG_NUMBER(LastModifiedExpression, s->lastModified)
TW_SONG_NUMBER(LastPlayedExpression, customInt(s, Veltracore::kFieldLastPlayed))
TW_SONG_NUMBER(PlayCountExpression, customInt(s, Veltracore::kFieldPlayCount))
TW_SONG_NUMBER(RatingExpression, customInt(s, Veltracore::kFieldRating))
TW_SONG_NUMBER(BitRateExpression, s->bitRate)
TW_SONG_NUMBER(ChannelsExpression, s->channels)
TW_SONG_NUMBER(TrackGainExpression, customDouble(s, Veltracore::kFieldTrackGain))
TW_SONG_NUMBER(AlbumGainExpression, customDouble(s, Veltracore::kFieldAlbumGain))
TW_SONG_NUMBER(AlbumTracksExpression, s->album != nullptr ? static_cast<double>(s->album->songs.size()) : 0.0)
TW_SONG_NUMBER(SongIDExpression, s->songID)
TW_SONG_NUMBER(EnergyExpression, energyLevelOf != nullptr ? energyLevelOf(s) : 0.0)
TW_SONG_NUMBER(SongBeginExpression, yearByte(byteOf(s->songData, 3)))
TW_SONG_NUMBER(ReachExpression, byteOf(s->songData, 2) / 255.0)
TW_SONG_NUMBER(RelativeReachExpression, byteOf(s->songData, 1) / 255.0)
TW_SONG_NUMBER(LocalReachExpression, byteOf(s->songData, 0) / 255.0)
TW_SONG_NUMBER(SpecificArtistExpression, customInt(s, Veltracore::kFieldSubArtist))
TW_SONG_NUMBER(TextIDExpression, customInt(s, Veltracore::kFieldTextId))
TW_SONG_NUMBER(CoreGenreExpression, s->coreGenres)
TW_SONG_NUMBER(GenreCoreGenreExpression, s->genre != nullptr ? s->genre->coreGenre : 0.0)

double AlbumArtistsExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->album == nullptr) return 0.0;
    // An album of this name, in whatever case, gives 0.0 instead of a count of its artists. A null
    // name must be ruled out before the comparison.
    if (s->album->name != nullptr && wcsicmp(s->album->name, L"Miscellaneous") == 0) return 0.0;
    return s->album->getArtistCount();
}

double ArtistTracksExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->artist == nullptr) return 0.0;
    const Artist* a = s->artist;
    // Either the reserved id or the name is enough to give 0.0, so an artist entry that has the
    // name under another id is caught too.
    if (a->id == Veltracore::kVariousArtistsID || (a->name != nullptr && wcsicmp(a->name, L"Various Artists") == 0))
        return 0.0;
    return a->songCount;
}

double ArtistAlbums::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->artist == nullptr) return 0.0;
    // Counts the albums of the song's main artist, not of the most specific one.
    return static_cast<double>(s->artist->albums.size());
}

double ArtistGenres::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->artist == nullptr) return 0.0;
    std::vector<Song*> songs;
    // The list is gathered afresh on each evaluation and holds only what the showInArtistList
    // filter lets through. The work therefore grows with the size of the artist's catalogue.
    s->artist->addSongs(songs, nullptr, nullptr, Veltracore::showInArtistList);
    return static_cast<double>(distinctGenres(songs));
}

double AlbumGenres::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->album == nullptr) return 0.0;
    // The album already keeps its songs in a list, so nothing is gathered or filtered here as it
    // is for the artist.
    return static_cast<double>(distinctGenres(s->album->songs));
}

double ArtistTypeExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr) {
        // The only node here that reports a missing song, and only while logex is on; the result
        // is the same 0.0.
        if (logex) log(0, "Missing song reference for artist type.");
        return 0.0;
    }
    const Artist* a = s->getMostSpecificArtist();
    // Going through uint32_t keeps the result from ever being negative.
    return a != nullptr ? static_cast<double>(static_cast<uint32_t>(a->type)) : 0.0;
}

// Same shape as the song macros, with a second null test for the artist. The value argument reads
// a, the most specific artist, which need not be the s->artist used by the methods above.
#define TW_ARTIST_NUMBER(Name, value)                 \
    double Name::as_double(ExpressionContext* ctx) {  \
        const Song* s = subjectSong(ctx);             \
        if (s == nullptr) return 0.0;                 \
        const Artist* a = s->getMostSpecificArtist(); \
        if (a == nullptr) return 0.0;                 \
        return value;                                 \
    }

// artistData packs four bytes, highest first: begin year, end year, reach and catalog. 0x5500FF0C
// reads as 1985, no end year (0.0), a reach of 1.0 and a catalog of 12. The catalog byte is passed
// on as 0 to 255, not scaled as the reach is.
TW_ARTIST_NUMBER(ArtistBeginExpression, yearByte(byteOf(a->artistData, 3)))
TW_ARTIST_NUMBER(ArtistEndExpression, yearByte(byteOf(a->artistData, 2)))
TW_ARTIST_NUMBER(ArtistReachExpression, byteOf(a->artistData, 1) / 255.0)
TW_ARTIST_NUMBER(ArtistCatalogExpression, byteOf(a->artistData, 0))
TW_ARTIST_NUMBER(ArtistCoreGenreExpression, a->coreGenres)
#undef TW_ARTIST_NUMBER

double ArtistSubArtistsExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr || s->artist == nullptr) return 0.0;
    // Taken from the main artist, whose list of specific artists is counted; an empty list gives
    // 0.0.
    return static_cast<double>(s->artist->specific.size());
}

// A field map that exists but is empty counts as having no fields. The lambda is called on the
// spot, which lets a block with a local variable serve as the macro's value. Among the flag tests
// after it, the enabled one is inverted, because the stored bit means disabled.
TW_SONG_FLAG(HasFieldsExpression, [s] {
    const Veltracore::MapField* map = s->getMapField(Veltracore::kFieldUserFields);
    return map != nullptr && !map->empty();
}())
TW_SONG_FLAG(IsVBRExpression, flag(s, Veltracore::kSongVBR))
TW_SONG_FLAG(HasImageExpression, flag(s, Veltracore::kSongHasPicture))
TW_SONG_FLAG(HasLyricsExpression, flag(s, Veltracore::kSongHasLyrics))
TW_SONG_FLAG(HasDRMExpression, flag(s, Veltracore::kSongProtected))
TW_SONG_FLAG(HasArchivedAnalysisExpression, flag(s, Veltracore::kSongArchived))
TW_SONG_FLAG(HasDuplicateExpression, flag(s, Veltracore::kSongHasDuplicate))
TW_SONG_FLAG(IsEnabledExpression, !flag(s, Veltracore::kSongDisabled))
TW_SONG_FLAG(MissingNameExpression, flag(s, Veltracore::kSongTitleMissing))
TW_SONG_FLAG(MissingArtistExpression, flag(s, Veltracore::kSongArtistMissing))
TW_SONG_FLAG(MissingGenreExpression, flag(s, Veltracore::kSongGenreMissing))
TW_SONG_FLAG(MissingAlbumExpression, flag(s, Veltracore::kSongAlbumMissing))
TW_SONG_FLAG(IsStreamExpression, s->isStream())

TW_SONG_TEXT(CommentsExpression, [s] {
    // The field is read as wide text, and squash makes the narrow string that as_str returns.
    // Without the field the text is empty.
    const auto* text = static_cast<const wchar_t*>(s->getCustomField(Veltracore::kFieldComments));
    return text != nullptr ? squash(text) : std::string();
}())

// Another library's songs carry that library in custom field 12; the
// library's own custom field 202, when set, holds its buddy name.
TW_SONG_TEXT(BuddyExpression, [s] {
    const auto* library = static_cast<const Veltracore::Engine*>(s->getCustomField(Veltracore::kFieldOwningEngine));
    // A song with no library in that field has no buddy, which gives the empty text; so does a
    // library without the name.
    if (library == nullptr) return std::string();
    const auto* name = static_cast<const wchar_t*>(library->getCustomField(202));
    return name != nullptr ? squash(name) : std::string();
}())

TW_SONG_TEXT(ZQVGenreExpression, getCoreGenre(s->coreGenres))
TW_SONG_TEXT(GenreZQVGenreExpression, s->genre != nullptr ? getCoreGenre(s->genre->coreGenre) : std::string())
TW_SONG_TEXT(ArtistZQVGenreExpression, [s] {
    // The bits live in the artist, so a song for which no artist is found must stop here.
    const Artist* a = s->getMostSpecificArtist();
    return a != nullptr ? getCoreGenre(a->coreGenres) : std::string();
}())

std::string GenreNameExpression::as_str(ExpressionContext* ctx) {
    // Reads the context's genre rather than a song. The song constructor leaves that genre null,
    // so the text is empty there unless someone sets it. The context is tested here because
    // subjectSong, which does it for the other nodes, is not called.
    if (ctx == nullptr || ctx->genre == nullptr || ctx->genre->name == nullptr) return std::string();
    return squash(ctx->genre->name);
}

double MoodEnergyExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr) return 0.0;
    // The hook is looked up on each call, so a node built before the hook is set works as soon as
    // it is.
    double (*measure)(const Veltracore::MusicData*) = absolute ? absoluteMoodEnergyOf : moodEnergyOf;
    return measure != nullptr ? measure(s) : 0.0;
}

std::string HasSpotExpression::dbg() const {
    // These are the names the parser accepts for modes 1 and 2; mode 3 prints as the plain
    // "hasspot".
    if (spotMode == 1) return "hassongspot";
    if (spotMode == 2) return "hasartistspot";
    return "hasspot";
}

double HasSpotExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    if (s == nullptr) return 0.0;
    // The modes are bits, so mode 3 runs both tests and holds when either one does. The song is
    // asked first, and the artist only if the song has nothing.
    if ((spotMode & 1) != 0 && !s->getUserField(L"spotdj").empty()) return 1.0;
    if ((spotMode & 2) != 0 && s->artist != nullptr && !s->artist->getUserField(L"spotdj").empty()) return 1.0;
    return 0.0;
}

double AcousticParamExpression::as_double(ExpressionContext* ctx) {
    const Song* s = subjectSong(ctx);
    // The index is checked here because the constructor takes any number; the line below uses it
    // on three arrays.
    if (s == nullptr || paramIndex < 0 || paramIndex >= kAcousticParams) return 0.0;
    return s->values[paramIndex] / cvtScale[paramIndex] - cvtOffset[paramIndex];
}
