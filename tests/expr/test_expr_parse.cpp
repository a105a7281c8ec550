// The concrete syntax: which texts are expressions and the tree each one
// builds, shown in its printed form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Fields.h"
#include "expr/Identifiers.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"

namespace {

// Checks the parser by comparing what dbg() prints for a tree with an expected string. Two tables
// do most of the work: one pairs expression texts with their printed trees, the other builds nodes
// by hand to see how each prints as an operand. Separate tests cover limits on nesting and depth,
// long literals, the genre context, copies, and word groups that global switches turn on. A
// refused text gives a null tree, which printed() turns into a marker, so one string comparison
// serves both outcomes. The switches have to be off again after each test, since table rows rely
// on it.
struct ParseCase {
    const char* text;
    const char* printed;  // null: the text is refused
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it, a failing row would be shown as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Parses in the song context (0). The tree is freed on return, after its text has been built, so
// the result doesn't depend on it.
std::string printed(const char* text) {
    std::unique_ptr<Expression> e(parseExpression(text, 0));
    return e ? e->dbg() : std::string("<refused>");
}

// Gives the null in a row a readable name. The table test checks for it before comparing, because
// a std::string can't be compared with a null pointer.
constexpr const char* kRefused = nullptr;

// Read the printed tree as the grouping. 7 % 3 / 2 gives (7 % 3) / 2, since operators of equal
// rank group to the left; and ranks no higher than or, so hasimage or vbr and haslyrics gives
// ((hasimage) || (vbr)) && (haslyrics), while with and without bind more loosely than both. A unit
// multiplies: 2 hours is 2 * 3600. Between track and disk, = compares numbers and is compares
// texts (str=), but a string on one side makes = a text comparison too. Whole numbers beyond 32
// bits stop at the nearest limit.
const ParseCase kCases[] = {
    // literals
    {"7", "7"},
    {"7.25", "7.250000"},
    {"-.5", "-0.500000"},
    {"5.", "5"},
    {"3000000000.0", "3000000000.000000"},
    {"3000000000", "2147483647"},  // read as a 32-bit integer
    {"-3000000000", "-2147483648"},
    {"'it''s'", "\"it s\""},
    {"\"it's\"", "\"it's\""},
    {"'rock' \"pop\"", "\"rock pop\""},
    {"'a' 'b' 'c'", "\"a b c\""},
    {"\"a\\b\"", "\"a b\""},  // a backslash makes no string: a and b are words
    {"'abc", "\"abc\""},      // unterminated: the quote is skipped
    {"andy", "\"andy\""},
    {"", kRefused},
    {"   \n\t", kRefused},
    // arithmetic, precedence and units
    {"5-3", kRefused},  // two numbers, 5 and -3
    {"5 - 3", "5 - 3"},
    {"5 - -3", "5 - -3"},
    {"1 + 2 * 3", "1 + (2 * 3)"},
    {"(1 + 2) * 3", "(1 + 2) * 3"},
    {"1 - 2 - 3", "(1 - 2) - 3"},
    {"7 % 3 / 2", "(7 % 3) / 2"},
    {"8 / 2 * 3", "(8 / 2) * 3"},
    {"2 hours * 3", "(2 * 3600) * 3"},
    {"3 * 2 hours", "3 * (2 * 3600)"},
    {"2 hours hours", kRefused},
    {"1 minute + 1 minutes", "(1 * 60) + (1 * 60)"},
    {"1 hour + 1 day + 1 days", "((1 * 3600) + (1 * 86400)) + (1 * 86400)"},
    {"1 week + 2 weeks", "(1 * 604800) + (2 * 604800)"},
    {"length > 3 minutes", "(seconds) > (3 * 60)"},
    {"(3) minutes", kRefused},
    {"abs(rating - 3)", "abs((rating) - 3)"},
    {"|rating - 3|", "abs((rating) - 3)"},
    {"abs(track)", "abs(song[4])"},
    {"strlen(title)", "strlen(song[3])"},
    {"strlen('abc') = 3", "strlen(\"abc\") = 3"},
    {"overlap(title, 'rain spain')", "overlap(song[3],\"rain spain\")"},
    {"overlap(title, title)", "overlap(song[3],song[3])"},
    {"overlap(track, 'x') > 0", "overlap(song[4],\"x\") > 0"},
    {"now - added > 2 weeks", "(now - (dateadded)) > (2 * 604800)"},
    {"listsize > 3", "listsize > 3"},
    {"seedcount > 0", "(seedcount) > 0"},
    // comparisons
    {"rating > 3", "(rating) > 3"},
    {"rating >= 3", "(rating) >= 3"},
    {"rating < 3", "(rating) < 3"},
    {"rating <= 3", "(rating) <= 3"},
    {"rating = 3", "(rating) = 3"},
    {"rating == 3", "(rating) = 3"},
    {"rating != 3", "(rating) != 3"},
    {"rating is 3", "(rating) = 3"},
    {"rating is not 3", "(rating) != 3"},
    {"rating is\n  not 3", "(rating) != 3"},
    {"rating > 1 > 2", kRefused},
    {"rating = year = 3", kRefused},
    {"track = disk", "(song[4]) = (song[32])"},
    {"track is disk", "(song[4]) str= (song[32])"},
    {"track != disk", "(song[4]) != (song[32])"},
    {"track is not disk", "(song[4]) str!= (song[32])"},
    {"track > 3", "(song[4]) > 3"},
    // texts
    {"title = 'x'", "(song[3]) str= \"x\""},
    {"title is 'x'", "(song[3]) str= \"x\""},
    {"title is not 'x'", "(song[3]) str!= \"x\""},
    {"title != 'x'", "(song[3]) str!= \"x\""},
    {"title = yesterday", "(song[3]) str= \"yesterday\""},
    {"title isnot 'x'", "((song[3]) strcat \"isnot\") strcat \"x\""},
    {"title contains 'x'", "(song[3]) icontains \"x\""},
    {"title casecontains 'x'", "song[3] contains \"x\""},
    {"title startswith 'x'", "song[3] startswith \"x\""},
    {"title endswith 'x'", "song[3] endswith \"x\""},
    {"track contains disk", "(song[4]) icontains (song[32])"},
    {"title 'x'", "(song[3]) strcat \"x\""},
    {"a > b", kRefused},
    // logic
    {"rating > 3 and not hasimage", "((rating) > 3) && (!(hasimage))"},
    {"rating > 3 and hasimage", "((rating) > 3) && (hasimage)"},
    {"hasimage AND vbr", "(hasimage) && (vbr)"},
    {"hasimage And vbr", "(hasimage) && (vbr)"},
    {"hasimage && vbr", "(hasimage) && (vbr)"},
    {"hasimage || vbr", "(hasimage) || (vbr)"},
    {"! vbr", "!(vbr)"},
    {"hasimage or vbr and haslyrics", "((hasimage) || (vbr)) && (haslyrics)"},
    {"hasimage and vbr or haslyrics", "((hasimage) && (vbr)) || (haslyrics)"},
    {"hasimage with vbr or haslyrics", "(hasimage) && ((vbr) || (haslyrics))"},
    {"hasimage without vbr and haslyrics", "(hasimage) && (!((vbr) && (haslyrics)))"},
    {"hasimage with vbr without haslyrics", "((hasimage) && (vbr)) && (!(haslyrics))"},
    {"not rating > 1 and vbr", "(!((rating) > 1)) && (vbr)"},
    {"(hasimage or vbr) and haslyrics", "((hasimage) || (vbr)) && (haslyrics)"},
    {"hasimage and (vbr or haslyrics)", "(hasimage) && ((vbr) || (haslyrics))"},
    {"hasimage or", kRefused},
    {"(hasimage", kRefused},
    {"()", kRefused},
    // the heavier operand goes first
    {"year > 1990 and filter Rock", "(filter Rock) && ((year) > 1990)"},
    {"rating > 3 or playlist 'Faves'", "(playlist Faves) || ((rating) > 3)"},
    {"hasimage and title contains 'x'", "((song[3]) icontains \"x\") && (hasimage)"},
    {"filter 'My Rock'", "filter My Rock"},
    // references
    {"seed rating > 3", "seed rating > 3"},
    {"seed unplayed", "seed (song[29]) = 0"},
    {"seed field 'mood'", "seed field \"mood\""},
    {"seed 'x'", "seed \"x\""},
    {"seed track > 1", "seed song[4] > 1"},
    {"param 'x' > 2", "param \"x\" > 2"},
    {"field 'mood' is 'happy'", "(field \"mood\") str= \"happy\""},
    // built-in words
    {"disabled", "!(enabled)"},
    {"hasspot or hassongspot or hasartistspot", "((hasspot) || (hassongspot)) || (hasartistspot)"},
    {"songbegin > artistbegin", "(songBegin) > (artistBegin)"},
    {"songzqvgenre contains 'rock'", "(songZQVgenre) icontains \"rock\""},
    {"tempo > 100", kRefused},  // an acoustic word only while that group is on
    // noun phrases
    {"unplayed songs", "((song[29]) = 0) && (1)"},
    {"unplayed songs by men", "(((song[29]) = 0) && (1)) && ((artisttype) = 2)"},
    {"songs by Women", "(1) && ((artisttype) = 3)"},
    {"songs by 'WOMEN'", "(1) && ((artisttype) = 3)"},
    {"songs by groups", "(1) && ((artisttype) = 10)"},
    {"songs by collaborations", "(1) && ((artisttype) = 20)"},
    {"songs by 'abba'", "((song[1]) icontains \"abba\") && (1)"},
    {"songs not by 'abba'", "(!((song[1]) icontains \"abba\")) && (1)"},
    {"unplayed unplayed tracks", "(((song[29]) = 0) && ((song[29]) = 0)) && (1)"},
};

// Empty because a row is the whole input; GetParam() hands it to the test body.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, PrintsTheTreeOrRefuses) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(printed(c.text), c.printed != nullptr ? c.printed : "<refused>") << "text: " << c.text;
}

// Makes one test per row, named by its index, so a row added in the middle renumbers those after
// it. The text in the failure message identifies a row more reliably.
INSTANTIATE_TEST_SUITE_P(Texts, ParseTable, ::testing::ValuesIn(kCases));

// Each node class as an operand: primitive ones print bare, every other one
// in parentheses.
struct ShownCase {
    // A label for failure messages; nothing is compared with it.
    const char* node;
    // A factory instead of a node, because the operand becomes part of a tree that the test frees,
    // so each run needs a fresh one.
    std::function<Expression*()> make;
    // The operand's text with the parentheses its parent puts round it, if any, but without the "
    // + 1" that the test appends.
    const char* shown;
};

// Prints the label alone, as the std::function in the row has no readable form.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.node; }

// Makes a new node on each call, so two operands of one parent never share a node.
Expression* numberOne() { return new NumberExpression(1); }
Expression* textX() { return new StringExpression("x"); }

// The split follows the node class, not the look of the text. The literal in 5 - -3 is a number
// and prints bare, while a NegateExpression over 1 prints as (-1); listsize is primitive, yet
// seedcount is not. Parentheses also depend on the parent: song[4] is bare as an argument of
// overlap but prints as (song[4]) under a plus. A new node class needs a row in the group that
// matches its behaviour.
const ShownCase kShownCases[] = {
    // primitive
    {"number", [] { return numberOne(); }, "1"},
    {"string", [] { return textX(); }, "\"x\""},
    {"abs", [] { return new AbsExpression(numberOne()); }, "abs(1)"},
    {"strlen", [] { return new StrlenExpression(textX()); }, "strlen(\"x\")"},
    {"seed", [] { return new SeedExpression(new RatingExpression()); }, "seed rating"},
    {"param", [] { return new ParamExpression(textX()); }, "param \"x\""},
    {"listsize", [] { return new ListSizeExpression(); }, "listsize"},
    {"filter", [] { return new FilterExpression(std::wstring(L"Rock")); }, "filter Rock"},
    {"playlist", [] { return new PlaylistExpression(std::wstring(L"Faves")); }, "playlist Faves"},
    {"overlap", [] { return new OverlapExpression(new LookupExpression(4), textX()); }, "overlap(song[4],\"x\")"},
    {"now", [] { return new NowExpression(); }, "now"},
    // not primitive
    {"not", [] { return new NotExpression(new HasImageExpression()); }, "(!(hasimage))"},
    {"negate", [] { return new NegateExpression(numberOne()); }, "(-1)"},
    {"user field", [] { return new UserFieldExpression(textX()); }, "(field \"x\")"},
    {"plus", [] { return new PlusExpression(numberOne(), numberOne()); }, "(1 + 1)"},
    {"greater", [] { return new GTExpression(numberOne(), numberOne()); }, "(1 > 1)"},
    {"and", [] { return new AndExpression(numberOne(), numberOne()); }, "((1) && (1))"},
    {"contains", [] { return new ContainsExpression(textX(), textX()); }, "(\"x\" contains \"x\")"},
    {"strcat", [] { return new StrCatExpression(new LookupExpression(3), textX()); }, "((song[3]) strcat \"x\")"},
    {"has overlap", [] { return new HasOverlapExpression(textX(), textX()); }, "(overlap(\"x\",\"x\") != 0)"},
    {"conditional", [] { return new ConditionalExpression(numberOne(), textX(), numberOne()); }, "(1 ? \"x\" : 1)"},
    {"lookup", [] { return new LookupExpression(4); }, "(song[4])"},
    {"seedcount", [] { return new SeedCountExpression(); }, "(seedcount)"},
    {"number field", [] { return new YearExpression(); }, "(year)"},
    {"flag field", [] { return new IsEnabledExpression(); }, "(enabled)"},
    {"text field", [] { return new GenreNameExpression(); }, "(name)"},
    {"mood energy", [] { return new MoodEnergyExpression(true); }, "(absolutemoodenergy)"},
    {"spot", [] { return new HasSpotExpression(1); }, "(hassongspot)"},
    {"acoustic", [] { return new AcousticParamExpression(4); }, "(param)"},
};

class ShownTable : public ::testing::TestWithParam<ShownCase> {};

// The node has to sit under a parent, because the parent adds the parentheses: a comparison prints
// as 1 > 1 when it is the root, but as (1 > 1) + 1 here.
TEST_P(ShownTable, OperandIsParenthesisedUnlessPrimitive) {
    const ShownCase& c = GetParam();
    std::unique_ptr<Expression> sum(new PlusExpression(c.make(), numberOne()));
    EXPECT_EQ(sum->dbg(), std::string(c.shown) + " + 1");
}

INSTANTIATE_TEST_SUITE_P(Nodes, ShownTable, ::testing::ValuesIn(kShownCases));

// Brackets add no nodes, as 4000 pairs round a 1 still print as 1, so this tests how deeply the
// parser itself may nest and not the depth of the tree. The limit lies somewhere from 4000 to 9999
// pairs.
TEST(Parse, NestingBeyondTheStackBoundIsRefused) {
    const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
    EXPECT_EQ(printed(deep.c_str()), "<refused>");
    const std::string fine = std::string(4000, '(') + "1" + std::string(4000, ')');
    EXPECT_EQ(printed(fine.c_str()), "1");
}

// This limit is on the tree: 3000 levels are refused here, although 4000 nested brackets pass in
// the test above.
TEST(Parse, TreesDeeperThanTheBoundAreRefused) {
    // Since and groups to the left, each further term puts the tree so far one level deeper, which
    // makes a flat-looking text about 3000 levels deep.
    std::string chain = "vbr";
    for (int i = 0; i < 3000; ++i) chain += " and vbr";
    EXPECT_EQ(printed(chain.c_str()), "<refused>");
    std::string nots;
    for (int i = 0; i < 3000; ++i) nots += "not ";
    EXPECT_EQ(printed((nots + "vbr").c_str()), "<refused>");
    // A tree just inside the bound is printed, copied and evaluated.
    std::string few;
    // Gives 990 negations over one vbr. The count has to stay even for the expected value at the
    // end, and below the depth limit.
    for (int i = 0; i < 990; ++i) few += "not ";
    std::unique_ptr<Expression> e(parseExpression((few + "vbr").c_str(), 0));
    ASSERT_TRUE(e);
    std::unique_ptr<Expression> copy(e->copy());
    EXPECT_EQ(copy->dbg(), e->dbg());
    // There is no engine and no song, so evaluation has to manage without either; vbr then counts
    // as 0.
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    EXPECT_EQ(ctx.as_double(copy.get()), 0.0);  // an even number of negations of 0.0
}

// The expected string fixes the length as well as the content. A literal cut short would lose
// characters, and one split into pieces would show the spaces that join adjacent strings. The
// printed form uses double quotes whatever the source used.
TEST(Parse, LongStringLiteralIsScannedWhole) {
    const std::string text = "'" + std::string(40000, 'x') + "'";
    EXPECT_EQ(printed(text.c_str()), "\"" + std::string(40000, 'x') + "\"");
}

TEST(Parse, AcousticWordsExistOnlyWhileSwitchedOn) {
    // Words are looked up during the parse, so the switch has to be set before the call; trees
    // that are already built are not looked up again.
    acousticPowerWords = true;
    // Both tempo and acoustic 4 print as param, so these two checks show that the words are
    // accepted, not which acoustic value each one reads.
    EXPECT_EQ(printed("tempo > 100"), "(param) > 100");
    EXPECT_EQ(printed("acoustic 4 > 100"), "(param) > 100");
    EXPECT_EQ(printed("energy + moodenergy + absolutemoodenergy + songid"),
              "(((energy) + (moodenergy)) + (absolutemoodenergy)) + (songid)");
    // Turned off before the last check, which needs it off. The row for tempo > 100 in kCases
    // counts on that too.
    acousticPowerWords = false;
    EXPECT_EQ(printed("acoustic 4 > 100"), "<refused>");
}

TEST(Parse, SocialWordsExistOnlyWhileSwitchedOn) {
    // A lone unknown word is read as a string, as andy is in the table, so a word that is switched
    // off shows up in quotes instead of being refused.
    EXPECT_EQ(printed("songlocalreach"), "\"songlocalreach\"");
    socialPowerWords = true;
    // The printed names differ in case from the words typed, such as songLocalReach for
    // songlocalreach, so the output can't be the input echoed back as strings.
    EXPECT_EQ(printed("songlocalreach + textid + specificartist"), "((songLocalReach) + (textid)) + (specificartist)");
    EXPECT_EQ(printed("songcoregenre + genrecoregenre + artistcoregenre + artistcatalog + artistsubartists"),
              "((((coregenre) + (genrecoregenre)) + (artistcoregenre)) + (artistCatalog)) + (artistSubArtists)");
    // Left on, the first check of this test would fail if the tests were repeated in the same
    // process.
    socialPowerWords = false;
}

// The second argument selects the context. With 0, title is the song field song[3]; with 1 the
// same word becomes the genre's name.
TEST(Parse, GenreContextKnowsOnlyTheGenreName) {
    std::unique_ptr<Expression> title(parseExpression("title", 1));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->dbg(), "name");
    // A word that the genre context doesn't know isn't an error: it falls back to a string, as in
    // the song context.
    std::unique_ptr<Expression> artist(parseExpression("artist", 1));
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->dbg(), "\"artist\"");
}

// The query mixes a filter, which is heavier and moves to the front of its and, with a noun
// phrase, so the tree differs from the order of the text and a copy has to keep that order.
TEST(Parse, CopiesAreDeepAndReorderLikeTheOriginal) {
    std::unique_ptr<Expression> e(parseExpression("year > 1990 and filter Rock and unplayed songs by men", 0));
    ASSERT_TRUE(e);
    std::unique_ptr<Expression> copy(e->copy());
    EXPECT_EQ(copy->dbg(), e->dbg());
    // The weight decides which operand goes first, so a copy with another weight could be ordered
    // differently when it becomes part of a larger tree.
    EXPECT_EQ(copy->weight, e->weight);
    // Frees the original before the copy is printed again. If the two shared a node, printing
    // would read freed memory, which AddressSanitizer reports.
    e.reset();
    EXPECT_FALSE(copy->dbg().empty());
}

}  // namespace
