// ID3v1 and v1.1 records, the genre names, the genre clean-up, the text of
// ID3v1 fields and the languages.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "audio/ID3Reader.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using namespace audiotest;

namespace {

// Each test writes real bytes to a file and opens the reader on it, so locating the record at the
// end of the file is tested along with decoding it.
class ID3v1Read : public ::testing::Test {
protected:
    std::unique_ptr<ID3Reader> read(const std::string& bytes) {
        // The counter gives each call its own file, v1.mp3, v2.mp3 and so on, so that readers made
        // in one loop do not share one.
        std::string file = dir.file("v" + std::to_string(++counter) + ".mp3");
        writeFile(file, bytes);
        return std::make_unique<ID3Reader>(wide(file), true);
    }
    testsupport::TempDir dir;
    int counter = 0;
    // Filler in front of the record. It holds neither a tag marker nor a 0xFF byte that could pass
    // for the start of an audio frame.
    const std::string audio = std::string(300, '\x55');
};

TEST_F(ID3v1Read, VersionsAndFields) {
    struct Case {
        const char* name;
        std::string record;
        std::wstring title, artist, album, year, comments, track, genre;
        // This follows the bytes of the record and not the track argument. The UTF-8 case passes
        // -1 as its track but has an empty comment, which leaves a zero at the marker position, so
        // it counts as v1.1. A 30-character comment fills that position and gives v1.0, and only
        // 28 of its characters are expected back.
        bool v11;
        // The raw genre byte, kept even when no name belongs to it: 148 and 255 come back as
        // numbers while the genre text stays empty.
        int genreIndex;
    } cases[] = {
        {"v1.1 with track", id3v1("Title", "Artist", "Album", "2004", "Comment", 7, 17), L"Title", L"Artist", L"Album",
         L"2004", L"Comment", L"7", L"Rock", true, 17},
        {"v1.1 track 200", id3v1("T", "A", "B", "1999", "", 200, 0), L"T", L"A", L"B", L"1999", L"", L"200", L"Blues",
         true, 0},
        {"v1.0 long comment", id3v1("T", "", "", "", std::string(30, 'c'), -1, 147), L"T", L"", L"", L"",
         std::wstring(28, L'c'), L"", L"Synthpop", false, 147},
        {"full-width fields",
         id3v1(std::string(30, 't'), std::string(30, 'a'), std::string(30, 'b'), "2020", "", 1, 67),
         std::wstring(30, L't'), std::wstring(30, L'a'), std::wstring(30, L'b'), L"2020", L"", L"1", L"Psychadelic",
         true, 67},
        {"genre 255", id3v1("T", "", "", "", "", 3, 255), L"T", L"", L"", L"", L"", L"3", L"", true, 255},
        {"genre 148", id3v1("T", "", "", "", "", 3, 148), L"T", L"", L"", L"", L"", L"3", L"", true, 148},
        {"utf-8 text", id3v1("Caf\xC3\xA9", "\xE6\x97\xA5", "", "", "", -1, 12), L"Caf\u00e9", L"\u65e5", L"", L"", L"",
         L"", L"Other", true, 12},
        {"latin-1 text", id3v1("Caf\xE9", "M\xFCller", "", "", "a comment of thirty characters", -1, 12), L"Caf\u00e9",
         L"M\u00fcller", L"", L"", L"a comment of thirty characte", L"", L"Other", false, 12},
        // A v1.0 comment shorter than 29 bytes leaves zeros in the track
        // bytes: no track.
        {"short v1.0 comment", id3v1("T", "", "", "", "short", 0, 1), L"T", L"", L"", L"", L"short", L"",
         L"Classic Rock", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(audio + c.record);
        ASSERT_TRUE(r->hasV1());
        EXPECT_FALSE(r->hasV2());
        EXPECT_EQ(r->getName(), c.title);
        EXPECT_EQ(r->getArtist(), c.artist);
        EXPECT_EQ(r->getAlbum(), c.album);
        EXPECT_EQ(r->getYearString(), c.year);
        EXPECT_EQ(r->getComments(), c.comments);
        EXPECT_EQ(r->getTrackString(), c.track);
        EXPECT_EQ(r->getGenre(), c.genre);
        EXPECT_EQ(r->isV11(), c.v11);
        EXPECT_EQ(r->getGenreIndex(), c.genreIndex);
        // A field is marked as coming from the record only when the record gave it text. With
        // title T and an empty artist, the title is marked and the artist is not.
        EXPECT_EQ(r->isFromV1(SLOT_TITLE), !c.title.empty());
        EXPECT_EQ(r->isFromV1(SLOT_ARTIST), !c.artist.empty());
        EXPECT_EQ(r->isFromV1(SLOT_TRACK), !c.track.empty());
        EXPECT_EQ(r->isFromV1(SLOT_GENRE), !c.genre.empty());
    }
}

TEST_F(ID3v1Read, TheID3v2TagComesFirst) {
    // This tag has a title, a genre and a track but no artist or year. The record fills just those
    // gaps, field by field, and its title and track 2 must not replace what the tag gave.
    std::string v2 = Tag(3)
                         .frame("TIT2", latin1Body(L"V2 title"))
                         .frame("TCON", latin1Body(L"(8)"))
                         .frame("TRCK", latin1Body(L"4/9"))
                         .bytes();
    auto r = read(v2 + audio + id3v1("V1 title", "V1 artist", "", "1980", "", 2, 17));
    EXPECT_EQ(r->getName(), L"V2 title");
    EXPECT_FALSE(r->isFromV1(SLOT_TITLE));
    EXPECT_EQ(r->getArtist(), L"V1 artist");
    EXPECT_TRUE(r->isFromV1(SLOT_ARTIST));
    EXPECT_EQ(r->getGenre(), L"Jazz");
    EXPECT_FALSE(r->isFromV1(SLOT_GENRE));
    // The genre byte is taken in every case.
    EXPECT_EQ(r->getGenreIndex(), 17);
    EXPECT_EQ(r->getTrackString(), L"4/9");
    EXPECT_EQ(r->getYearString(), L"1980");
    EXPECT_TRUE(r->isFromV1(SLOT_YEAR));
}

TEST_F(ID3v1Read, NoRecordWithoutTheMarker) {
    std::string record = id3v1("T", "A", "", "", "", 1, 1);
    record[0] = 'X';
    auto r = read(audio + record);
    EXPECT_FALSE(r->hasV1());
    EXPECT_EQ(r->getName(), L"");
    // No genre has to be -1, because 0 is a valid index and means Blues.
    EXPECT_EQ(r->getGenreIndex(), -1);
    // The marker alone is not enough. The file is far shorter than the 128 bytes of a record, so
    // there is nowhere to read one from.
    auto tiny = read("TAG");
    EXPECT_FALSE(tiny->hasV1());
}

TEST(GenreNames, TheListWithItsSpellings) {
    const wchar_t* const* names = getGenreNames();
    // The spellings are compared exactly. Number 67 is expected in this same form by the record
    // test above, so both change together.
    struct Case {
        int number;
        const wchar_t* name;
    } cases[] = {{0, L"Blues"},        {9, L"Metal"},      {17, L"Rock"},         {32, L"Classical"},
                 {67, L"Psychadelic"}, {79, L"Hard Rock"}, {80, L"Folk"},         {85, L"Bebob"},
                 {113, L"Tango"},      {131, L"Indie"},    {137, L"Heavy Metal"}, {147, L"Synthpop"}};
    for (const Case& c : cases) EXPECT_STREQ(names[c.number], c.name) << c.number;
    // Names must be unique, or finding the number for a name, as setting a genre does, would have
    // more than one answer.
    std::set<std::wstring> distinct;
    for (int i = 0; i < GENRE_COUNT; ++i) {
        // This has to be an ASSERT, as the next line reads the first character through the
        // pointer.
        ASSERT_NE(names[i], nullptr) << i;
        EXPECT_NE(names[i][0], L'\0') << i;
        distinct.insert(names[i]);
    }
    EXPECT_EQ(distinct.size(), (size_t)GENRE_COUNT);
}

TEST(CleanGenre, NumbersInParenthesesBecomeNames) {
    // Text after the leading parentheses wins, whatever they hold: (200)Other gives Other. Without
    // such text a number from 0 to 147 becomes its name, and anything else stays as it is,
    // including (CR), (148) and a number too long for an integer. Blanks around the text are
    // removed, but a text of blanks alone is returned unchanged.
    struct Case {
        std::wstring text, expected;
    } cases[] = {
        {L"(17)", L"Rock"},
        {L"(17)Rock", L"Rock"},
        {L"(RX)Remix", L"Remix"},
        {L"(200)", L"(200)"},
        {L"(200)Other", L"Other"},
        {L"17", L"17"},
        {L"  Rock  ", L"Rock"},
        {L"   ", L"   "},
        {L"", L""},
        {L"(147)", L"Synthpop"},
        {L"(148)", L"(148)"},
        {L"()Text", L"Text"},
        {L"(", L"("},
        {L"(CR)", L"(CR)"},
        {L"(0)", L"Blues"},
        {L"(99999999999999999999)", L"(99999999999999999999)"},
        {L"Rock (live)", L"Rock (live)"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanGenre(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

TEST(ConvertToISO, FoldsAccentsAndRefusesOtherLetters) {
    // The conversion is all or nothing: one letter that cannot be folded empties the whole result,
    // so a caller never gets half a text. An empty result therefore stands for an empty input as
    // well as for a refusal.
    struct Case {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"Plain text", "Plain text"},
        {L"Caf\u00e9 \u00e0 la cr\u00e8me", "Cafe a la creme"},
        {L"\u00c7a \u00fcber", "Ca uber"},
        {L"\u65e5\u672c", ""},
        {L"Mixed \u65e5", ""},
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(convertToISO(c.text), c.expected);
}

TEST(Languages, SeventyEntriesEndedByANullCode) {
    const Language* languages = getLanguages();
    int count = 0;
    std::set<std::string> codes;
    // The table carries no length; the entry with a null code is the only end mark, so it must
    // stay last.
    while (languages[count].code != nullptr) {
        EXPECT_EQ(strlen(languages[count].code), 3u) << count;
        for (const char* p = languages[count].code; *p; ++p) EXPECT_TRUE(*p >= 'a' && *p <= 'z') << count;
        codes.insert(languages[count].code);
        ++count;
    }
    EXPECT_EQ(count, 70);
    // As many distinct codes as entries, so no code appears twice.
    EXPECT_EQ(codes.size(), 70u);
    EXPECT_EQ(languages[count].name, nullptr);
    struct Case {
        int index;
        const char* code;
        const wchar_t* name;
    } cases[] = {{0, "afk", L"Afrikaans"}, {16, "eng", L"English"},         {20, "frm", L"French"},
                 {23, "ger", L"German"},   {32, "jpn", L"Japanese"},        {54, "spn", L"Spanish"},
                 {69, "zul", L"Zulu"},     {12, nullptr, L"Serbo-Croatian"}};
    for (const Case& c : cases) {
        // A null code in a case means that only the name is checked for that index.
        if (c.code) {
            EXPECT_STREQ(languages[c.index].code, c.code);
        }
        EXPECT_STREQ(languages[c.index].name, c.name);
    }
}

}  // namespace
