/*
 * Checks the text helpers for folding, comparing, searching, tidying and converting strings,
 * mostly with tables of inputs and expected results. Folding comes first because the later
 * comparisons and searches show its effects: accents and case stop mattering there. Null is passed
 * in several places to fix what each function makes of it. Functions that return a pointer into
 * their argument are checked by address, those that return a new array are wrapped so that it is
 * freed.
 */
#include "foundation/textutil.h"

#include "foundation/CocoaUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reduces a difference to -1, 0 or 1, for comparisons where the size of the result does not
// matter: -7 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// ---- Folding ----------------------------------------------------------------------

TEST(Folding, AccentTable) {
    struct {
        // `folded` has the accent removed and keeps its case, `mashed` is lower-case as well: 192
        // becomes 'A' and then 'a'. Some letters count as their own and keep their form, so 197
        // stays 197 and is merely lowered to 229.
        int in, folded, mashed;
    } cases[] = {
        {154, 's', 's'}, {180, 'a', 'a'}, {192, 'A', 'a'}, {196, 'A', 'a'}, {197, 197, 229},       {198, 198, 230},
        {199, 'C', 'c'}, {200, 'E', 'e'}, {207, 'I', 'i'}, {208, 208, 240}, {209, 'N', 'n'},       {214, 'O', 'o'},
        {215, 215, 215}, {216, 216, 248}, {217, 'U', 'u'}, {220, 'U', 'u'}, {221, 'Y', 'y'},       {223, 223, 223},
        {224, 'a', 'a'}, {229, 229, 229}, {231, 'c', 'c'}, {233, 'e', 'e'}, {239, 'i', 'i'},       {241, 'n', 'n'},
        {246, 'o', 'o'}, {247, 247, 247}, {249, 'u', 'u'}, {253, 'y', 'y'}, {254, 254, 254},       {255, 'y', 'y'},
        {269, 'c', 'c'}, {268, 268, 269}, {345, 'r', 'r'}, {'Q', 'Q', 'q'}, {0x416, 0x416, 0x436},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removeAccents(c.in), c.folded) << c.in;
        EXPECT_EQ(mash(c.in), c.mashed) << c.in;
    }
    // The form with an index returns the mashed character at that position. The form with a single
    // character hands it back unchanged, and so does `ungetChar`.
    EXPECT_EQ(getChar(L"x\u00c9", 1), 'e');
    EXPECT_EQ(getChar(static_cast<wchar_t>(0xC9)), 0xC9);
    EXPECT_EQ(ungetChar(0xC9), 0xC9);
}

TEST(Folding, PunctuationSet) {
    // The blank is not part of the set, so word boundaries still count when punctuation is
    // skipped.
    const std::wstring set = L",-\".':_;/\\+!()[]?";
    for (wchar_t c : set) EXPECT_TRUE(ignoreChar(c)) << static_cast<char>(c);
    for (wchar_t c : std::wstring(L" &*#@{}<>=a0\u00e9")) EXPECT_FALSE(ignoreChar(c)) << static_cast<int>(c);
}

// ---- compareToIgnorePunctuation -----------------------------------------------------------

struct Cmp {
    const wchar_t* a;
    const wchar_t* b;
    int expected;  // sign of the result
};

// Holds no state; it exists so that every pair of the list below runs as a test of its own.
class CompareIgnoringPunctuation : public ::testing::TestWithParam<Cmp> {};

TEST_P(CompareIgnoringPunctuation, Sign) {
    const Cmp& c = GetParam();
    EXPECT_EQ(sign(compareToIgnorePunctuation(c.a, c.b)), c.expected);
    // The order is antisymmetric.
    EXPECT_EQ(sign(compareToIgnorePunctuation(c.b, c.a)), -c.expected);
}

// Skipping punctuation is not the same as treating it as a blank: in AC/DC against "AC DC" the
// slash drops out, so 'd' meets the blank and is larger. Compared with ACDC nothing is left to
// differ.
INSTANTIATE_TEST_SUITE_P(Pairs, CompareIgnoringPunctuation,
                         ::testing::Values(Cmp{L"Guns N' Roses", L"guns n roses", 0}, Cmp{L"\u00e9", L"e", 0},
                                           Cmp{L"ab", L"ab!", 0}, Cmp{L"abc", L"abd", -1}, Cmp{L"abc", L"ab", 1},
                                           Cmp{L"ab", L"ab c", -1}, Cmp{L"AC/DC", L"ACDC", 0},
                                           Cmp{L"AC/DC", L"AC DC", 1}, Cmp{L"a  b", L"a b", 0}, Cmp{L"a \t", L"A  ", 0},
                                           Cmp{L"a\t b", L"A b", -1}, Cmp{L"Beyonc\u00e9", L"BEYONCE", 0},
                                           Cmp{L"(What's the Story)", L"whats the story", 0}, Cmp{L"", L"", 0},
                                           Cmp{L"", L"!?", 0}, Cmp{L"", L"a", -1}, Cmp{L"\u00c5", L"a", 1},
                                           // White space at the end of either text is ignored.
                                           Cmp{L"abba ", L"abba", 0}, Cmp{L"abba ", L"abba  ", 0},
                                           Cmp{L"abba !", L"abba", 0}));

TEST(CompareIgnoringPunctuation, ResultIsKeyDifference) {
    EXPECT_EQ(compareToIgnorePunctuation(L"abc", L"abd"), 'c' - 'd');
    // When one text ends first the result is exactly -1 or 1, not the key of the character that is
    // left over. Where two characters differ, it is the difference of their keys.
    EXPECT_EQ(compareToIgnorePunctuation(L"ab", L"ab c"), -1);
    EXPECT_EQ(compareToIgnorePunctuation(L"abc", L"ab"), 1);
    EXPECT_EQ(compareToIgnorePunctuation(nullptr, L""), 0);
}

// compareIgnoreCase must order exactly as wcsicmp does, beyond ASCII too.
TEST(CompareIgnoringCase, SameOrderAsWcsicmp) {
    // The underscore cases fix the direction of the folding: as 'a' (97) the letter sorts after
    // '_' (95), as 'A' (65) it would sort before it. Digits are compared one by one, so track10
    // comes before Track9.
    const Cmp cases[] = {
        {L"abc", L"ABC", 0},
        {L"abc", L"abd", -1},
        {L"ab", L"abc", -1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"A", L"_", 1},
        {L"a", L"_", 1},
        {L"Z", L"[", 1},
        {L"track10.mp3", L"Track9.mp3", -1},
        {L"\u00c9T\u00c9", L"\u00e9t\u00e9", 0},
        {L"\u0416", L"\u0436", 0},
        {L"\u017f", L"s", 0},
        {L"\u0131", L"I", 0},
        {L"\u212a", L"k", 0},
        {L"\u00df", L"ss", 1},
        {L"e\u00e9", L"E\u00c9z", -1},
        {L"\u00e9", L"f", 1},
    };
    for (const Cmp& c : cases) {
        // Tests the table itself against `wcsicmp`. If this line fails, the expected value is
        // wrong for the platform, not `compareIgnoreCase`.
        EXPECT_EQ(sign(wcsicmp(c.a, c.b)), c.expected) << "oracle " << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(sign(compareIgnoreCase(c.a, c.b)), c.expected) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(sign(compareIgnoreCase(c.b, c.a)), -c.expected) << testing::PrintToString(std::wstring(c.b));
    }
    EXPECT_EQ(compareIgnoreCase(nullptr, L""), 0);
    // Null counts as an empty text, so any other text is larger.
    EXPECT_EQ(compareIgnoreCase(L"a", nullptr), 1);
}

// ---- Searching -------------------------------------------------------------------------------

TEST(Searching, IndexOfIgnoreCase) {
    // An empty needle is found at 0, even in an empty text. In "aaab" the attempt at 0 fails on
    // its third character, and the search has to go on at 1, not behind the characters already
    // matched.
    struct {
        const wchar_t* hay;
        const wchar_t* needle;
        int index;
    } cases[] = {
        {L"Hello World", L"WORLD", 6},
        {L"Caf\u00e9 Society", L"cafe", 0},
        {L"abc", L"", 0},
        {L"", L"", 0},
        {L"ab", L"abc", -1},
        {L"abc", L"x", -1},
        {L"aaab", L"aab", 1},
        {L"x\u00c9t\u00c9", L"ete", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(indexOfIgnoreCase(c.hay, c.needle), c.index) << c.hay;
}

TEST(Searching, IndexOfIgnorePunctuation) {
    struct {
        const wchar_t* hay;
        const wchar_t* needle;
        // Counts positions in the original text, punctuation included: b52s is found at 4 in "The
        // B-52's", although the match covers more characters than the needle has.
        int index;
    } cases[] = {
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"abc", L"", 0},
        {L"AC/DC Live", L"acdc", 0},
        {L"The B-52's", L"b52s", 4},
        {L"Caf\u00e9!", L"cafe", 0},
        {L"xyz", L"yz", 1},
        {L"abc", L"abd", -1},
        // The needle is taken as given: an upper-case needle never matches.
        {L"abc", L"ABC", -1},
        // A skipped punctuation character that pushes the window past the end stops the search.
        {L"ab-", L"ab", 0},
        {L"xa-b", L"ab", 1},
        {L"a-b", L"abc", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexOfIgnorePunctuation(c.hay, c.needle), c.index) << c.hay << " / " << c.needle;
}

TEST(Searching, NarrowAndSuffix) {
    // Kept in one variable because the results are addresses inside this text and are compared
    // with offsets from it.
    const char* hello = "Hello";
    EXPECT_EQ(stristr(hello, "LL"), hello + 2);
    EXPECT_EQ(stristr(hello, ""), hello);
    EXPECT_EQ(stristr(hello, "lo!"), nullptr);
    EXPECT_EQ(stristr(hello, "HELLO"), hello);
    EXPECT_EQ(strichr(hello, 'L'), hello + 2);
    // The terminating zero can be searched for as well, as with `strchr`, and lies at offset 5.
    EXPECT_EQ(strichr(hello, 0), hello + 5);
    EXPECT_EQ(strichr(hello, 'z'), nullptr);
    EXPECT_EQ(ifind("Rock and Roll", "ROLL"), 9);
    EXPECT_EQ(ifind("Rock", "pop"), -1);

    EXPECT_TRUE(endsWithIgnoreCase(L"song.MP3", L".mp3"));
    EXPECT_TRUE(endsWithIgnoreCase(L"\u00c9T\u00c9", L"t\u00e9"));
    // The suffix is longer than the text, so the comparison must not start in front of the text's
    // first character.
    EXPECT_FALSE(endsWithIgnoreCase(L"mp3", L".mp3"));
    EXPECT_FALSE(endsWithIgnoreCase(L"song.mp4", L".mp3"));

    const unsigned char a[] = {1, 2, 3}, b[] = {1, 2, 3}, c[] = {1, 2, 4};
    EXPECT_TRUE(matches(a, 3, b, 3));
    EXPECT_FALSE(matches(a, 3, c, 3));
    // Different lengths never match, even if the shorter one is a prefix of the other.
    EXPECT_FALSE(matches(a, 3, b, 2));

    // Hyphens are skipped wherever they stand, also at the end, and case is ignored.
    EXPECT_TRUE(auids_are_equal("ab-cd", "ABCD"));
    EXPECT_TRUE(auids_are_equal("0f-1a-", "0F1A"));
    EXPECT_FALSE(auids_are_equal("abc", "abcd"));
}

// ---- Sort names and case -------------------------------------------------------------------------

TEST(SortName, SkipsLeadingArticle) {
    struct {
        const wchar_t* name;
        int offset;  // where the sort name starts
    } cases[] = {
        {L"The Beatles", 4}, {L"the  beatles", 5}, {L"THE\tWho", 4}, {L"Theatre", 0}, {L"A", 0},   {L"A Tribe", 2},
        {L"an  Album", 4},   {L"An", 0},           {L"Anthem", 0},   {L"The   ", 0},  {L"The", 0}, {L"a-ha", 0},
    };
    // The result points into the name that was passed in, so it is valid only as long as that
    // name. An article counts only with white space and further text behind it: "The   " and
    // Theatre are returned from the start.
    for (const auto& c : cases) EXPECT_EQ(getSortName(c.name), c.name + c.offset) << c.name;
    EXPECT_EQ(getSortName(nullptr), nullptr);
}

TEST(GuessCase, Titles) {
    struct {
        const wchar_t* in;
        // With this set, small words such as "of" stay in lower case, except at the beginning and
        // the end: "the end of" becomes "The End Of".
        bool keepSmall;
        const wchar_t* out;
    } cases[] = {
        {L"war of the worlds", true, L"War of the Worlds"},
        {L"the end of", true, L"The End Of"},
        {L"war of the worlds", false, L"War Of The Worlds"},
        {L"mc hammer", true, L"MC Hammer"},
        {L"r.e.m.", true, L"R.E.M."},
        {L"3rd bass", true, L"3Rd Bass"},
        {L"  jay-z   feat.  dj   khaled ", true, L"Jay-Z feat. DJ Khaled"},
        {L"r&b ANTHEMS vol iv", true, L"R&B Anthems Vol IV"},
        {L"rock 'n' roll", true, L"Rock 'n' Roll"},
        {L"\u00e9T\u00c9 \u00e0 la plage", true, L"\u00c9t\u00e9 \u00c0 la Plage"},
        {L"", true, L""},
        {L"OF", true, L"Of"},
    };
    for (const auto& c : cases) EXPECT_EQ(guessCase(c.in, c.keepSmall), c.out) << c.in;
    // The second argument forces the capital even on a small word, as is needed for the first and
    // last word. The third allows small words to stay lower-case at all.
    EXPECT_EQ(guessWordCase(L"THE", false, true), L"the");
    EXPECT_EQ(guessWordCase(L"THE", true, true), L"The");
    EXPECT_EQ(guessWordCase(L"THE", false, false), L"The");
    EXPECT_EQ(guessWordCase(L"Ymca", false, false), L"YMCA");
}

// The blank also goes in front of a capital at the very start, so HelloWorld gets a leading one.
// Where a blank is already there, no second one is added.
TEST(SeparateWords, SpaceBeforeCapitals) {
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"HelloWorld", L" Hello World"},
        {L"Hello World", L" Hello World"},
        {L"helloWorld", L"hello World"},
        {L"a 1B", L"a 1B"},
        {L"a1B", L"a1 B"},
        {L"AB", L" A B"},
        {L"x \u00c9t\u00c9", L"x \u00c9t \u00c9"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(separateWords(c.in), c.out) << c.in;
}

// ---- Clean-up --------------------------------------------------------------------------------------

TEST(Truncate, Modes) {
    const std::wstring text = L"0123456789";
    struct {
        // Mode 0 cuts at the front, 1 in the middle, 2 at the end and 3 on both sides; 5 leaves
        // the text alone. The maximum includes the marker: mode 1 with 7 and "..." keeps 4
        // characters, giving "01...89". Mode 3 pays for the marker twice, so 8 with "<>" leaves 4.
        // If the markers use up the maximum, the text stays whole.
        int mode, max;
        std::wstring marker, out;
    } cases[] = {
        {1, 7, L"...", L"01...89"}, {1, 3, L"...", text},       {1, 8, L"..", L"012..789"}, {0, 7, L"..", L"..56789"},
        {2, 7, L"..", L"01234.."},  {3, 8, L"<>", L"<>3456<>"}, {3, 7, L"<>", L"<>345<>"},  {3, 4, L"..", text},
        {5, 5, L".", text},         {0, 10, L"..", text},       {0, 20, L"..", text},       {2, 1, L"", L"0"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate(text, c.mode, c.max, c.marker), c.out) << c.mode << "/" << c.max;
}

TEST(CleanUp, FilenamesQueriesAndTrim) {
    EXPECT_EQ(cleanFilenameToMetadata(L"__My_Song_"), L"My Song");
    EXPECT_EQ(cleanFilenameToMetadata(L"a__b  c "), L"a b c");
    EXPECT_EQ(cleanFilenameToMetadata(L"___"), L"");
    // Punctuation goes, accents and case are folded, and runs of white space shrink to one. The
    // dash between two runs must not leave two blanks behind.
    EXPECT_EQ(clean(L"  AC/DC -  Back\u00e9!"), L"acdc backe");
    // Of a run of white space the first character survives as it is, here the tab.
    EXPECT_EQ(clean(L"Hello,\t World"), L"hello\tworld");
    // Each special character becomes one '?', so the length does not change: the five in ")*+:["
    // give five.
    EXPECT_EQ(getCleanMBQuery(L"a!(b)*+:[c]{d}~e?"), L"a??b?????c??d??e?");
    EXPECT_EQ(trim(L" \t x y \n"), L"x y");
    // The em space counts as white space and is removed, the no-break space does not and stays.
    EXPECT_EQ(trim(L"\u2003wide\u00a0"), L"wide\u00a0");
    // The cast chooses the overload, since a bare `nullptr` would fit the wide and the narrow form
    // equally.
    EXPECT_EQ(trim(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_EQ(trim("  a b\r\n"), "a b");
    EXPECT_EQ(trim(std::string("\t\t")), "");
    EXPECT_EQ(trim(static_cast<const char*>(nullptr)), "");
}

// ---- Numbers and tokens --------------------------------------------------------------------------------

TEST(Numbers, TrackNumbers) {
    EXPECT_EQ(getFirstNumber(L"3/12"), 3);
    EXPECT_EQ(getSecondNumber(L"3/12"), 12);
    EXPECT_EQ(getFirstNumber(L" 7"), 7);
    // Without a slash there is no second number, and 0 stands for that. An empty part before the
    // slash gives 0 as well.
    EXPECT_EQ(getSecondNumber(L"7"), 0);
    EXPECT_EQ(getFirstNumber(L"/5"), 0);
    EXPECT_EQ(getFirstNumber(L"x"), 0);
}

TEST(Numbers, Tokens) {
    // Quotes hold a token together when they open it. An empty pair yields no token, a quote
    // inside a word is an ordinary character, and an open quote runs to the end of the text.
    EXPECT_EQ(qstrtok(L"  \"a b\" c"), (std::vector<std::wstring>{L"a b", L"c"}));
    EXPECT_EQ(qstrtok(L"\"\" x"), (std::vector<std::wstring>{L"x"}));
    EXPECT_EQ(qstrtok(L"ab\"cd ef"), (std::vector<std::wstring>{L"ab\"cd", L"ef"}));
    EXPECT_EQ(qstrtok(L"\"open ended"), (std::vector<std::wstring>{L"open ended"}));
    EXPECT_EQ(qstrtok(L""), std::vector<std::wstring>{});
    EXPECT_EQ(qstrtok(nullptr), std::vector<std::wstring>{});
}

TEST(Numbers, DigitGrouping) {
    struct {
        // The smallest value is the hard one: its magnitude is one more than a `long` can hold, so
        // it cannot simply be negated. Its text has a sign, 19 digits and 6 commas, 26 characters
        // before the terminator.
        long value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1,000"},
        {-1234567, L"-1,234,567"},
        {100000, L"100,000"},
        {LONG_MAX, L"9,223,372,036,854,775,807"},
        {LONG_MIN, L"-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        // Fill the buffer so a missing terminator or an overrun shows.
        wchar_t buffer[L2AC_BUFFER_SIZE + 1];
        for (wchar_t& w : buffer) w = L'#';
        l2ac(buffer, c.value);
        EXPECT_EQ(std::wstring(buffer), c.text);
        // The element behind the official buffer size acts as a guard and must still hold its
        // mark.
        EXPECT_EQ(buffer[L2AC_BUFFER_SIZE], L'#');
    }
}

// ---- C strings and the builder ------------------------------------------------------------------------------

TEST(CStrings, CopiesAndConversions) {
    // `copyString` returns an array the caller owns, so the pointer type has to be the array form,
    // which uses `delete[]`. Null gives null here, while `cvtString` and `toUTF8` turn it into an
    // empty string.
    std::unique_ptr<char[]> n(copyString("abc"));
    EXPECT_STREQ(n.get(), "abc");
    std::unique_ptr<wchar_t[]> w(copyString(L"\u00e9\U0001F600"));
    EXPECT_EQ(std::wstring(w.get()), L"\u00e9\U0001F600");
    EXPECT_EQ(copyString(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(_wcslen(L"abcd"), 4u);
    EXPECT_EQ(cvtString(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_EQ(cvtString("x"), "x");
    EXPECT_EQ(toUTF8("\xe9"), "\xe9");
    EXPECT_EQ(toUTF8(static_cast<const char*>(nullptr)), "");
}

TEST(CStrings, StringConcatenator) {
    StringConcatenator sc;
    EXPECT_EQ(sc.getString(), "");
    sc.append("Tempo: ");
    sc.append("");
    // The literal is split after `\0`, as the digit behind it would otherwise be read as part of
    // the octal escape. The length 4 keeps the zero inside the string, so appending must not stop
    // at it.
    sc.append(
        std::string("12\0"
                    "0",
                    4));
    sc.append(" bpm");
    // The parts add up to 7 + 4 + 4 = 15 characters, the zero among them.
    EXPECT_EQ(sc.getString(), std::string("Tempo: 12\0"
                                          "0 bpm",
                                          15));
    // The copy holds all 15 characters and a terminator behind them, so 16 elements. Reading it as
    // a C string would end at the zero after "12".
    std::unique_ptr<char[]> copy(sc.getCopy());
    EXPECT_EQ(std::string(copy.get(), 15), sc.getString());
    EXPECT_EQ(copy[15], '\0');
    std::string target = ">";
    sc.appendTo(target);
    EXPECT_EQ(target, ">" + sc.getString());
}

}  // namespace
