// Tag suggestions read out of file names and pattern expansions, and the
// round trip: what a pattern wrote as a file name reads back as the values
// it was made of.
#include <gtest/gtest.h>

#include "autotag/FileNameSuggestions.h"
#include "autotag/NamingPatterns.h"
#include "autotag/TagEdits.h"
#include "tests/autotag/AutoTagFixture.h"

using namespace autotagtest;

namespace {

// field -> "old>new" of every row, in order.
std::vector<std::string> described(const Rows& rows) {
    std::vector<std::string> out;
    // The leading number is the row's field, so a comparison also fixes which fields are suggested
    // and in which order.
    for (const AutoTagsTableRow* r : rows.rows)
        out.push_back(std::to_string(r->field) + ":" + text(r->oldValue) + ">" + text(r->newValue));
    return out;
}

class FileNameSuggestions : public LibraryTest {
protected:
    Song* song(const std::wstring& path, const fakes::FakeTags& t) {
        Song* s = addTagged(engine, path, t);
        EXPECT_NE(s, nullptr);
        return s;
    }
};

TEST_F(FileNameSuggestions, FoldersAndFileNameAreCutByThePattern) {
    Song* s = song(L"/Music/Kestrel/Grey Sky/03 - Opening.fak", tags(L"Old", L"Someone", L"Grey Sky", L"Rock", L"3"));
    Rows rows;
    // Each "\" in the pattern stands for a folder boundary, counted back from the file name, so
    // "Music" takes no part. The folder "Grey Sky" equals the album and "03" the track 3, so
    // neither makes a row.
    getAutoFixSuggestionsByFile(&engine, s, "%a\\%album\\%0t - %n", rows.rows, true, true);
    EXPECT_EQ(described(rows), (std::vector<std::string>{"1:Someone>Kestrel", "3:Old>Opening"}));
    for (const AutoTagsTableRow* r : rows.rows) {
        EXPECT_TRUE(r->isSelected());
        EXPECT_EQ(r->filePath, L"/Music/Kestrel/Grey Sky/03 - Opening.fak");
        EXPECT_EQ(r->fileName, L"03 - Opening.fak");
    }

    // One folder deep has too few components for two separators.
    Song* shallow = song(L"/Kestrel/03 - Opening.fak", tags(L"Old", L"Someone", L"X", L"Rock"));
    rows.clear();
    getAutoFixSuggestionsByFile(&engine, shallow, "%a\\%album\\%0t - %n", rows.rows, true, true);
    EXPECT_EQ(rows.size(), 0u);
}

TEST_F(FileNameSuggestions, TableOfNamesAndPatterns) {
    // The songs have the tags T, A, B and Rock and no track or year, so found numbers show an
    // empty old value. Two fields without text between them cannot be cut apart. A separator is
    // taken at its first place: "x - y - z" gives "x" and "y - z". Underscores turn into spaces
    // unless the field carries "_", and other modifiers act on the found value: "^" makes capitals
    // and "@" drops accents.
    const struct {
        const wchar_t* file;
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {L"Some_Band - Song.fak", "%a - %n", {"1:A>Some Band", "3:T>Song"}},
        {L"Some_Band - Song.fak", "%_a - %n", {"1:A>Some_Band", "3:T>Song"}},
        {L"Kestrel Opening.fak", "%a%n", {}},
        {L"7. Intro.fak", "%t. %n", {"4:>7", "3:T>Intro"}},
        {L"07. Intro.fak", "%0t. %n", {"4:>07", "3:T>Intro"}},
        {L"Intro.fak", "%t. %n", {}},
        {L"Artist_Title.fak", "%a - %n", {}},
        {L"0 - X.fak", "%year - %n", {"5:>0", "3:T>X"}},
        {L"1999 - X.fak", "%y - %n", {"5:>1999", "3:T>X"}},
        {L"x - y - z.fak", "%a - %n", {"1:A>x", "3:T>y - z"}},
        {L"  A  - T .fak", "%a-%n", {}},  // both values trim to what the song has
        {L"grey sky - the end.fak", "%~album - %!n", {"0:B>Grey Sky", "3:T>The End"}},
        {L"Abc - d.fak", "%^a - %,n", {"1:A>ABC", "3:T>d"}},
        {L"Été - x.fak", "%@a - %n", {"1:A>Ete", "3:T>x"}},
        {L"runTogether - x.fak", "%#a - %n", {"1:A>run Together", "3:T>x"}},
        {L"Gen - x - 5.fak", "%g - %file - %si", {"8:Rock>Gen"}},
        {L"50%.fak", "%n%%", {"3:T>50"}},
        {L"Abc - Long.fak", "%>{2}a - %n", {"1:A>Abc", "3:T>Long"}},
    };
    for (const auto& c : cases) {
        Song* s = song(std::wstring(L"/m/") + c.file, tags(L"T", L"A", L"B", L"Rock"));
        Rows rows;
        getAutoFixSuggestionsByFile(&engine, s, c.pattern, rows.rows, true, true);
        EXPECT_EQ(described(rows), c.expected) << text(c.file) << " with " << c.pattern;
    }
}

TEST_F(FileNameSuggestions, FoundNumbersCompareAsNumbersAndNamesAsTheCallerSays) {
    Song* s = song(L"/m/3 - kestrel.fak", tags(L"T", L"Kestrel", L"B", L"G", L"03", L"1999"));
    Rows rows;
    // The found "3" and the tag "03" are the same number and make no row in either call. The first
    // flag makes names compare without regard to case; with it off, "kestrel" counts as a change
    // from "Kestrel".
    getAutoFixSuggestionsByFile(&engine, s, "%t - %a", rows.rows, true, true);
    EXPECT_EQ(rows.size(), 0u);
    getAutoFixSuggestionsByFile(&engine, s, "%t - %a", rows.rows, false, true);
    EXPECT_EQ(described(rows), (std::vector<std::string>{"1:Kestrel>kestrel"}));
}

TEST_F(FileNameSuggestions, PatternSourceSplitsTheTitle) {
    Song* s = song(L"/m/x.fak", tags(L"Kestrel - Opening", L"Various", L"B", L"G"));
    Rows rows;
    // "%n" is expanded to the title "Kestrel - Opening", and that text, not the file name, is then
    // cut by "%a - %n".
    getAutoFixSuggestionsByPattern(&engine, s, "%n", "%a - %n", rows.rows, true, true);
    EXPECT_EQ(described(rows), (std::vector<std::string>{"1:Various>Kestrel", "3:Kestrel - Opening>Opening"}));
    // A source pattern that fails makes nothing.
    rows.clear();
    // The song has no year, so the expansion of "%y" fails and there is no text to cut.
    getAutoFixSuggestionsByPattern(&engine, s, "%y", "%a", rows.rows, true, true);
    EXPECT_EQ(rows.size(), 0u);
    // Without separators a "\" is literal text.
    getAutoFixSuggestions2(&engine, s, L"A\\B", "%a\\%n", rows.rows, false, true, true);
    EXPECT_EQ(described(rows), (std::vector<std::string>{"1:Various>A", "3:Kestrel - Opening>B"}));
}

// A pattern without modifiers and with ASCII literals, expanded as a file
// name, reads back the values it was made of.
TEST_F(FileNameSuggestions, FileNamesReadBackWhatThePatternWrote) {
    // The values put accents, other scripts, dots, brackets and a percent sign through the round
    // trip. "Über - Weg" contains the separator itself and still reads back, because the title
    // comes last in each pattern and takes the rest of the name.
    const struct {
        const wchar_t* artist;
        const wchar_t* album;
        const wchar_t* title;
        const wchar_t* track;
        const wchar_t* year;
    } values[] = {
        {L"Kestrel", L"Grey Sky", L"Opening", L"3", L"1999"},
        {L"Émile Çava", L"Straße 5", L"Über - Weg", L"12", L"2001"},
        {L"東京事変", L"教育", L"群青日和", L"1", L"2004"},
        {L"A.B", L"x-y (live)", L"It's 100% done", L"99", L"1990"},
        {L"The The", L"Soul Mining", L"Uncertain Smile", L"7", L"1983"},
    };
    const char* patterns[] = {
        "%a\\%album\\%0t - %n",
        "%album\\%t. %a - %n",
        "%y - %a - %album - %n",
        "%a\\%y\\%n",
    };
    int made = 0;
    for (const auto& v : values) {
        // The counter gives each source song a path of its own.
        Song* source = song(L"/src/" + std::to_wstring(made++) + L".fak",
                            tags(v.title, v.artist, v.album, L"Rock", v.track, v.year));
        for (const char* pattern : patterns) {
            bool ok = false;
            const std::string name = fillInPattern(pattern, &engine, source, ok, true);
            ASSERT_TRUE(ok) << pattern;
            std::wstring path = L"/lib/" + expand(name) + L".fak";
            // The pattern writes folder boundaries as "\", while the library's paths here use "/".
            for (wchar_t& c : path)
                if (c == L'\\') c = L'/';
            // The reader's artist, album and title are "-", which none of the values equal. A
            // found value that matched the tag would make no row and look as if it had not been
            // read.
            Song* reader = song(path, tags(L"-", L"-", L"-", L"Rock"));
            Rows rows;
            getAutoFixSuggestionsByFile(&engine, reader, pattern, rows.rows, false, false);
            std::map<int, std::wstring> got;
            // Looking up a field that has no row gives an empty string, so a missing suggestion
            // fails the comparison below.
            for (const AutoTagsTableRow* r : rows.rows) got[r->field] = r->newValue;
            const std::string where = std::string(pattern) + " on " + name;
            EXPECT_EQ(got[kTagArtist], v.artist) << where;
            EXPECT_EQ(got[kTagTitle], v.title) << where;
            const std::string p = pattern;
            if (p.find("%album") != std::string::npos) {
                EXPECT_EQ(got[kTagAlbum], v.album) << where;
            }
            // "%t" does not occur inside "%0t", so the plain track can be compared as text. The
            // padded one turns 3 into 03 and is compared as a number further down.
            if (p.find("%t") != std::string::npos) {
                EXPECT_EQ(got[kTagTrack], v.track) << where;
            }
            if (p.find("%0t") != std::string::npos) {
                EXPECT_EQ(std::stoi(text(got[kTagTrack])), std::stoi(text(v.track))) << where;
            }
            if (p.find("%y") != std::string::npos) {
                EXPECT_EQ(got[kTagYear], v.year) << where;
            }
            // The reader leaves the library before the next pattern is tried, so that only the
            // source songs stay in it.
            engine.remove(reader, nullptr);
        }
    }
}

}  // namespace
