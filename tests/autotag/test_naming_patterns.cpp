// Naming patterns expanded against library songs: fields, modifiers,
// truncation, expressions, file-name mode and path cleaning, and their
// checker.
#include <gtest/gtest.h>

#include "autotag/NamingPatterns.h"
#include "engine/SongFieldNames.h"
#include "expr/PatternExpressions.h"
#include "tests/autotag/AutoTagFixture.h"

using namespace autotagtest;

namespace {

// ok is the expected success flag, separate from the text: a pattern can fail and still give text.
// Entries that leave out the last field are expanded in normal mode.
struct PatternCase {
    const char* pattern;
    const char* expected;
    bool ok;
    bool forFileName = false;
};

class NamingPatterns : public LibraryTest {
protected:
    void SetUp() override {
        // Patterns with %{...} need the expression language, so it is registered before any of
        // them is expanded.
        registerPatternExpressions();
        // The empty last value is the year, and no lyricist is set, so %y and %lyricist are the
        // missing fields of this song.
        fakes::FakeTags full = tags(L"Morning Star", L"The Kestrel", L"Grey Sky", L"Rock", L"3", L"");
        full.composer = L"Ann Writer";
        plain = add("Music/Kestrel/Grey Sky/03 - Opening.fak", full);
        // Album, genre and track are empty here: the first two expand to a stand-by text, the
        // track fails.
        accented = add("Music/x/Über.fak", tags(L"Über Straße", L"Émile Çava", L"", L"", L"", L"1999"));
        slashed = add("Music/y/z.fak", tags(L"Intro", L"Up/Down", L"A: B?", L"", L"7"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // pointers without checking them.
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(accented, nullptr);
        ASSERT_NE(slashed, nullptr);
    }

    // Supplies the fixture's engine. The text comes back even when ok is false: "%q-%n" gives
    // "-Morning Star", with the unknown field left out.
    std::string expand(const std::string& pattern, const Song* song, bool& ok, bool forFileName = false) {
        return fillInPattern(pattern, &engine, song, ok, forFileName);
    }

    Song* plain = nullptr;
    Song* accented = nullptr;
    Song* slashed = nullptr;
};

TEST_F(NamingPatterns, ExpandsFieldsModifiersAndLiterals) {
    // Truncated lengths include the marker: "%>{8}n" keeps five characters of "Morning Star" and
    // adds "...", while "%<>{8}n" keeps three in front and two behind. "%." produces nothing and
    // only ends a field name, so "%t%.th" gives "3th".
    const PatternCase cases[] = {
        {"", "", true},
        {"100%%", "100%", true},
        {"100%", "100%", true},
        {"%t%.th", "3th", true},
        {"%0t", "03", true},
        {"%track/%0track", "3/03", true},
        {"%q-%n", "-Morning Star", false},
        {"%y", "", false},
        {"%lyricist", "", false},
        {"%composer", "Ann Writer", true},
        {"%a|%artist|%abc|%abc2|%abc3", "The Kestrel|The Kestrel|K|Ke|Kes", true},
        {"%album %g %genre", "Grey Sky Rock Rock", true},
        {"%f", "03 - Opening.fak", true},
        {"%x.%ext", "fak.fak", true},
        {"%1/%2/%3", "Grey Sky/Kestrel/Music", true},
        {"%9", "", false},
        {"%si", "", false},
        {"%,n %^a", "MORNING STAR the kestrel", true},
        {"%_n", "Morning_Star", true},
        {"%!^n", "Morning Star", true},
        {"%>{8}n", "Morni...", true},
        {"%<{8,~}n", "~ng Star", true},
        {"%<{8}n", "... Star", true},
        {"%<>{8}n", "Mor...ar", true},
        {"%><{8}n", "...ng...", true},
        {"%>{0}n", "Morning Star", true},
        {"%>{4}>n", "M...", true},  // a later option without braces keeps the length
        {"%>{8,}n", "Morning ", true},
        {"%>{5,[x]}n", "Mo[x]", true},
        {"%[a", "The{W}Kestrel", true},
        {"%[]a", "The Kestrel", true},
        {"%{1+2}", "3", true},
        {"[%{track * 10}]", "[30]", true},  // evaluated for the pattern's song
        {"%{1+2", "3", true},
        {"x%{(((}y", "xy", false},
    };
    for (const PatternCase& c : cases) {
        // Starts as the opposite of the expected flag, so an expansion that forgot to set it would
        // be noticed.
        bool ok = !c.ok;
        EXPECT_EQ(expand(c.pattern, plain, ok, c.forFileName), c.expected) << c.pattern;
        EXPECT_EQ(ok, c.ok) << c.pattern;
    }
}

TEST_F(NamingPatterns, NonAsciiValuesAndFileNameMode) {
    // Truncation counts characters, not UTF-8 bytes: "%>{4}n" keeps the two-byte "Ü" and adds
    // "...". In file-name mode, characters such as "/" and ":" in values become "_", and each path
    // part is then trimmed: " .07..  Intro  " ends as "07. Intro".
    const struct {
        const Song* song;
        PatternCase c;
    } cases[] = {
        {accented, {"%a - %n (%y)", "Émile Çava - Über Straße (1999)", true}},
        {accented, {"%@a", "Emile Cava", true}},
        {accented, {"%,n", "ÜBER STRAßE", true}},
        {accented, {"%^a", "émile çava", true}},
        {accented, {"%_@n", "Uber_Straße", true}},
        {accented, {"%>{4}n", "Ü...", true}},
        {accented, {"%album|%g", "Miscellaneous|Miscellaneous", true}},
        {accented, {"%t", "", false}},
        {slashed, {"%a - %n", "Up_Down - Intro", true, true}},
        {slashed, {"%a - %n", "Up/Down - Intro", true, false}},
        {slashed, {"%album", "A_ B_", true, true}},
        {slashed, {" .%a. ", "Up_Down", true, true}},
        {slashed, {"..Lib/ .%0t..  %n  /", "Lib/07. Intro/", true, true}},
        {plain, {"%1\\%n", "Grey Sky\\Morning Star", true, true}},
    };
    for (const auto& [song, c] : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(expand(c.pattern, song, ok, c.forFileName), c.expected) << c.pattern;
        EXPECT_EQ(ok, c.ok) << c.pattern;
    }
}

TEST_F(NamingPatterns, WithoutTheExpressionLanguageNoExpressionParses) {
    // The hook is global, so it is saved here and put back at the end for later tests. The checks
    // between do not return early, so a failed one cannot skip that.
    const auto saved = patternExpressionText;
    patternExpressionText = nullptr;
    bool ok = true;
    EXPECT_EQ(expand("a%{1+2}b", plain, ok), "ab");
    EXPECT_FALSE(ok);
    int position = 0;
    EXPECT_FALSE(validatePattern("%{1+2}", &engine, plain, position));
    patternExpressionText = saved;
}

TEST_F(NamingPatterns, ValidationStopsAtTheFirstFailure) {
    // Stricter than expansion in one case: a single "%" at the end is kept as text when expanding,
    // but is not valid here. Fields are judged against the song, so "%y" is invalid because it has
    // no year.
    const struct {
        const char* pattern;
        bool valid;
    } cases[] = {
        {"%a - %n", true}, {"%y", false},      {"100%", false},     {"100%%", true},
        {"%t%.th", true},  {"%{1+2}", true},   {"%{(((}", false},   {"%zz", false},
        {"", true},        {"%>{8,~}n", true}, {"%composer", true}, {"%lyricist", false},
    };
    for (const auto& c : cases) {
        // Starts at 7 so that the expected 0 proves the call wrote to it.
        int position = 7;
        EXPECT_EQ(validatePattern(c.pattern, &engine, plain, position), c.valid) << c.pattern;
        EXPECT_EQ(position, 0);
    }
}

TEST(TruncationOptions, ModesLengthsAndMarkers) {
    const struct {
        const char* text;
        // Bytes consumed after the first one: "<" gives 0 and "<{8}" gives 3. The three-byte "…"
        // makes "<{8,…}" give 7.
        int used;
        int mode;
        // 32 is what the caller passes in; it stays when the length is absent or 0. Eleven nines
        // are capped at 999999999.
        int length;
        const wchar_t* marker;
    } cases[] = {
        {"<", 0, 0, 32, L"..."},
        {">", 0, 2, 32, L"..."},
        {"<>", 1, 1, 32, L"..."},
        {"><", 1, 3, 32, L"..."},
        {"<{8}", 3, 0, 8, L"..."},
        {"<>{12,-}n", 7, 1, 12, L"-"},
        {"><{0}", 4, 3, 32, L"..."},
        {"<{8,…}", 7, 0, 8, L"…"},
        {"<{8", 2, 0, 8, L"..."},
        {"<{,x", 3, 0, 32, L"x"},
        {"<{99999999999}", 13, 0, 999999999, L"..."},
    };
    for (const auto& c : cases) {
        // -1 is none of the four modes, so an untouched mode cannot pass.
        int mode = -1, length = 32;
        std::wstring marker = L"...";
        EXPECT_EQ(parseTruncationOptions(c.text, mode, length, marker), c.used) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(marker, c.marker) << c.text;
    }
}

TEST(PathCleaning, ComponentsLoseOuterBlanksAndDots) {
    // Each part between slashes is trimmed by itself, and the double blank inside shrinks to one.
    EXPECT_EQ(cleanCharacters(std::wstring(L" ..The  Band.. / x")), L"The Band/x");
    // Dots and blanks between other characters stay, here through the narrow string overload.
    EXPECT_EQ(cleanCharacters(std::string("A. .B")), "A. .B");
    // The blank and the dot in front do not count towards the two characters.
    EXPECT_EQ(getArtistPrefix(L" .Kestrel", 2), L"Ke");
}

}  // namespace
