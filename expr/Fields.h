/*
 * Declares one small expression class per song, album, artist or genre attribute. The macros write
 * the uniform classes, which hold no data of their own and differ in printed name, parser type,
 * weight and whether they give a number or a text. The three classes at the end are written out
 * because they carry a setting that copy must pass on. The evaluation methods are defined in
 * Fields.cpp.
 */
#pragma once
// Field nodes: the leaves that read one attribute of the subject song, its
// album, its artists or its genre. Without a subject song they give 0.0, the
// empty text or false, and they never touch the error flags.
#include <string>

#include "expr/Expression.h"

namespace Veltracore {
class MusicData;
}

// Set by the mixing layer: the energy level and the two mood-energy measures
// of an analysed item. While unset, the nodes that forward to them give 0.0.
extern double (*energyLevelOf)(const Veltracore::MusicData* item);
extern double (*moodEnergyOf)(const Veltracore::MusicData* item);
extern double (*absoluteMoodEnergyOf)(const Veltracore::MusicData* item);

// The names of the core genre bits joined with "/", in the table's order.
std::string getCoreGenre(int bits);

// Sizes both conversion tables and bounds the index test in AcousticParamExpression. When it
// grows, both tables need new entries: missing ones would be filled with zero, and a zero scale is
// a division by zero.
constexpr int kAcousticParams = 35;
extern const double cvtScale[kAcousticParams];
extern const double cvtOffset[kAcousticParams];

// Evaluate and Result go together: as_double with double, as_str with std::string. Just that one
// method is declared, so the other keeps the behaviour of the base class. copy can use the default
// constructor because the class has no state beyond the weight, which the constructor sets again.
#define TW_FIELD_NODE(Name, printed, parserType, nodeWeight, Evaluate, Result) \
    class Name : public Expression {                                           \
    public:                                                                    \
        Name() { weight = nodeWeight; }                                        \
        Result Evaluate(ExpressionContext* ctx) override;                      \
        std::string dbg() const override { return printed; }                   \
        Expression* copy() const override { return new Name(); }               \
        int getParserType() const override { return parserType; }              \
    };
// Numbers are the only fields that can be given a weight; the two macros below fix it at 0.
#define TW_NUMBER_FIELD(Name, printed, w) TW_FIELD_NODE(Name, printed, kNumType, w, as_double, double)
// A flag evaluates to a double as well, 1.0 or 0.0. Only the parser type marks it as a condition.
#define TW_FLAG_FIELD(Name, printed) TW_FIELD_NODE(Name, printed, kCondType, 0, as_double, double)
#define TW_TEXT_FIELD(Name, printed) TW_FIELD_NODE(Name, printed, kStrType, 0, as_str, std::string)

// A line here declares the class, but its evaluation method must be defined in Fields.cpp or the
// program won't link. To be usable by name it also needs a row in the built-in table of
// Identifiers.cpp. That table is searched without regard to case, so mixed-case printed names are
// still found. Three nodes have a weight above 0: artistalbums 1, albumgenres 9 and artistgenres
// 10; the last two compare the genres of a whole song list.
TW_NUMBER_FIELD(YearExpression, "year", 0)
TW_NUMBER_FIELD(SecondsExpression, "seconds", 0)
TW_NUMBER_FIELD(SizeExpression, "bytes", 0)
TW_NUMBER_FIELD(DateAddedExpression, "dateadded", 0)
TW_NUMBER_FIELD(LastModifiedExpression, "modified", 0)
TW_NUMBER_FIELD(LastPlayedExpression, "lastplayed", 0)
TW_NUMBER_FIELD(PlayCountExpression, "playcount", 0)
TW_NUMBER_FIELD(RatingExpression, "rating", 0)
TW_NUMBER_FIELD(BitRateExpression, "bitrate", 0)
TW_NUMBER_FIELD(ChannelsExpression, "channels", 0)
TW_NUMBER_FIELD(TrackGainExpression, "trackgain", 0)
TW_NUMBER_FIELD(AlbumGainExpression, "albumgain", 0)
TW_NUMBER_FIELD(AlbumTracksExpression, "albumtracks", 0)
TW_NUMBER_FIELD(AlbumArtistsExpression, "albumartists", 0)
TW_NUMBER_FIELD(ArtistTracksExpression, "artisttracks", 0)
TW_NUMBER_FIELD(ArtistAlbums, "artistalbums", 1)
TW_NUMBER_FIELD(ArtistGenres, "artistgenres", 10)
TW_NUMBER_FIELD(AlbumGenres, "albumgenres", 9)
TW_NUMBER_FIELD(ArtistTypeExpression, "artisttype", 0)
TW_NUMBER_FIELD(SongIDExpression, "songid", 0)
TW_NUMBER_FIELD(EnergyExpression, "energy", 0)
TW_NUMBER_FIELD(SongBeginExpression, "songBegin", 0)
TW_NUMBER_FIELD(ReachExpression, "songReach", 0)
TW_NUMBER_FIELD(RelativeReachExpression, "songRelativeReach", 0)
TW_NUMBER_FIELD(LocalReachExpression, "songLocalReach", 0)
TW_NUMBER_FIELD(ArtistBeginExpression, "artistBegin", 0)
TW_NUMBER_FIELD(ArtistEndExpression, "artistEnd", 0)
TW_NUMBER_FIELD(ArtistReachExpression, "artistReach", 0)
TW_NUMBER_FIELD(ArtistCatalogExpression, "artistCatalog", 0)
TW_NUMBER_FIELD(ArtistSubArtistsExpression, "artistSubArtists", 0)
TW_NUMBER_FIELD(SpecificArtistExpression, "specificartist", 0)
TW_NUMBER_FIELD(TextIDExpression, "textid", 0)
TW_NUMBER_FIELD(CoreGenreExpression, "coregenre", 0)
TW_NUMBER_FIELD(GenreCoreGenreExpression, "genrecoregenre", 0)
TW_NUMBER_FIELD(ArtistCoreGenreExpression, "artistcoregenre", 0)

TW_FLAG_FIELD(HasFieldsExpression, "hasfields")
TW_FLAG_FIELD(IsVBRExpression, "vbr")
TW_FLAG_FIELD(HasImageExpression, "hasimage")
TW_FLAG_FIELD(HasLyricsExpression, "haslyrics")
TW_FLAG_FIELD(HasDRMExpression, "hasdrm")
TW_FLAG_FIELD(HasArchivedAnalysisExpression, "hasanalysis")
TW_FLAG_FIELD(HasDuplicateExpression, "duplicate")
TW_FLAG_FIELD(IsEnabledExpression, "enabled")
TW_FLAG_FIELD(MissingNameExpression, "missingname")
TW_FLAG_FIELD(MissingArtistExpression, "missingartist")
TW_FLAG_FIELD(MissingGenreExpression, "missinggenre")
TW_FLAG_FIELD(MissingAlbumExpression, "missingalbum")
TW_FLAG_FIELD(IsStreamExpression, "isstream")

TW_TEXT_FIELD(CommentsExpression, "comments")
TW_TEXT_FIELD(BuddyExpression, "buddy")
TW_TEXT_FIELD(ZQVGenreExpression, "songZQVgenre")
TW_TEXT_FIELD(GenreZQVGenreExpression, "genreZQVgenre")
TW_TEXT_FIELD(ArtistZQVGenreExpression, "artistZQVgenre")
TW_TEXT_FIELD(GenreNameExpression, "name")

#undef TW_TEXT_FIELD
#undef TW_FLAG_FIELD
#undef TW_NUMBER_FIELD
#undef TW_FIELD_NODE

class MoodEnergyExpression : public Expression {
public:
    // Chooses between the two mood-energy hooks at evaluation and between the two printed names.
    bool absolute;

    explicit MoodEnergyExpression(bool absolute) : absolute(absolute) {}
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return absolute ? "absolutemoodenergy" : "moodenergy"; }
    // The flag has to be handed over, or a copy of the absolute form could measure the other
    // value.
    Expression* copy() const override { return new MoodEnergyExpression(absolute); }
    int getParserType() const override { return kNumType; }
};

// Bit 0 of the mode tests the song's "spotdj" user field, bit 1 its main
// artist's.
class HasSpotExpression : public Expression {
public:
    // 1 tests the song, 2 the artist and 3 both; with neither bit set the node gives 0.0.
    int32_t spotMode;

    explicit HasSpotExpression(int spotMode) : spotMode(spotMode) {}
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override;
    Expression* copy() const override { return new HasSpotExpression(spotMode); }
    int getParserType() const override { return kCondType; }
};

// One analysis value converted to its physical unit; indexes outside 0 to 34
// give 0.0.
class AcousticParamExpression : public Expression {
public:
    // Stored unchecked; the range is tested on each evaluation, so an odd index is harmless until
    // then and reads nothing.
    int32_t paramIndex;

    explicit AcousticParamExpression(int paramIndex) : paramIndex(paramIndex) {}
    double as_double(ExpressionContext* ctx) override;
    std::string dbg() const override { return "param"; }
    // Hands on the index as it is, including one out of range, so the copy gives the same 0.0.
    Expression* copy() const override { return new AcousticParamExpression(paramIndex); }
    int getParserType() const override { return kNumType; }
};
