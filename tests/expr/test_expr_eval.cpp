// Evaluation of expressions against songs built here: fields, operators,
// missing values, seeds, parameters, filters and playlists.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/SongCollector.h"
#include "expr/ExpressionContext.h"
#include "expr/Fields.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/Queries.h"
#include "mixing/MoodEnergy.h"
#include "tests/expr/ExprLibrary.h"

namespace {

using namespace exprtest;

// Gives each test its own library with three songs, a filter and a playlist, so a test may change
// them freely. yesterday has most of the optional values set, forever is the disabled song without
// a picture, and cafe carries accented names and packed data. Expected values in the tests below
// depend on these settings, so changing one here can alter many results.
class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        yesterday = lib.add({L"Yesterday", L"The Beatles", L"Help!", L"Rock", 1965});
        // 125 seconds is just over the 120 of "length > 2 minutes"; the 276 seconds of forever
        // stay below the 300 of "length > 5 minutes".
        yesterday->seconds = 125;
        yesterday->track = 13;
        yesterday->flags |= kSongHasPicture;
        yesterday->setCustomField(kFieldRating, CustomFieldContainer::intValue(4));
        yesterday->setMapField(kFieldUserFields, L"mood", L"happy");
        // Set on the artist and not on the song, which is why hasspot and hasartistspot give 1 for
        // this song while hassongspot gives 0.
        yesterday->artist->setMapField(kArtistUserFields, L"spotdj", L"yes");

        forever = lib.add({L"Live Forever", L"Oasis", L"Definitely Maybe", L"Rock", 1994});
        forever->seconds = 276;
        forever->flags |= kSongDisabled;
        forever->setCustomField(kFieldPlayCount, CustomFieldContainer::intValue(3));
        forever->setPartOfSet(L"1/2");

        cafe = lib.add({L"Caf\u00e9", L"\u00c9dith", L"miscellaneous", L"Chanson", 0});
        // One value per byte, as the table reads them back: 128 is the relative reach of 128 /
        // 255, 255 the reach of 1.0, and 75 the begin year, 1900 + 75 = 1975.
        cafe->songData = 0 | (128 << 8) | (255 << 16) | (75 << 24);
        // Two bits, which the songzqvgenre row expects to read as one text, Christmas/Rock.
        cafe->coreGenres = 0x2 | 0x2000;

        lib.addFilter(L"Rockers", "genre is 'rock'");
        // Only yesterday is a member. The file path matters too, since one row finds this playlist
        // by its path written in capitals.
        lib.addPlaylist(L"Faves", L"/music/faves.m3u", {yesterday});
    }

    // A negative index stands for no current song; other values must be 0 to 2, as there is no
    // further check.
    Song* songAt(int index) {
        Song* songs[] = {yesterday, forever, cafe};
        return index < 0 ? nullptr : songs[index];
    }

    ExprLibrary lib;
    Song* yesterday = nullptr;
    Song* forever = nullptr;
    Song* cafe = nullptr;
};

struct EvalCase {
    const char* text;
    int song;  // index of the current song, -1 for none
    double value;
    // Compared as a whole, not bit by bit. In the table a missing reference gives 1 and a failed
    // division or remainder gives 2.
    int errors;
};

// GoogleTest finds this through the type's namespace, so it has to stay beside EvalCase; a failing
// row is then reported by its text and not as raw bytes.
void PrintTo(const EvalCase& c, std::ostream* os) { *os << '"' << c.text << "\" on song " << c.song; }

// Some rows need working out. A failed division makes the whole result 1, so (7 / 0) + (1 / 2) is
// 1 and not 1.5. The remainder works on whole numbers: 7.9 % 2.5 is 7 % 2 = 1, and 7 % 0.5 fails
// because 0.5 becomes 0. 3000000000.0 does not fit an int and becomes -2147483648, whose remainder
// by 7 is -2. strlen counts UTF-8 bytes, so one accented letter gives 2. overlap counts a repeated
// word once, whichever side repeats it.
const EvalCase kEvalCases[] = {
    // numeric fields and their comparisons
    {"year", 0, 1965, 0},
    {"year >= 1990", 1, 1, 0},
    {"year >= 1990", 0, 0, 0},
    {"length > 2 minutes", 0, 1, 0},
    {"length > 5 minutes", 1, 0, 0},
    {"rating", 0, 4, 0},
    {"rating", 1, 0, 0},  // absent: 0
    {"track", 0, 13, 0},  // the display text's number
    {"disk", 1, 1, 0},    // "1/2" reads as its leading number
    {"disk", 0, 0, 0},
    {"playcount", 1, 3, 0},
    {"hasimage", 0, 1, 0},
    {"hasimage", 1, 0, 0},
    {"enabled", 0, 1, 0},
    {"enabled", 1, 0, 0},
    {"disabled", 1, 1, 0},
    {"disabled", 0, 0, 0},
    {"unplayed", 0, 1, 0},
    {"unplayed", 1, 0, 0},
    {"unplayed songs", 0, 1, 0},
    {"albumtracks", 0, 1, 0},
    {"albumartists", 0, 1, 0},
    {"albumartists", 2, 0, 0},  // an album named miscellaneous
    {"songreach", 2, 1.0, 0},
    {"songrelativereach", 2, 128 / 255.0, 0},
    {"songbegin", 2, 1975, 0},
    {"artistbegin", 2, 0, 0},
    {"hasspot", 0, 1, 0},  // only the artist has a spot
    {"hassongspot", 0, 0, 0},
    {"hasartistspot", 0, 1, 0},
    // texts
    {"genre is 'rock'", 0, 1, 0},
    {"genre is not 'rock'", 0, 0, 0},
    {"genre = 'ROCK'", 0, 1, 0},
    {"artist contains 'BEAT'", 0, 1, 0},
    {"artist casecontains 'BEAT'", 0, 0, 0},
    {"artist casecontains 'Beat'", 0, 1, 0},
    {"title startswith 'yes'", 0, 1, 0},
    {"title endswith 'DAY'", 0, 1, 0},
    {"title endswith 'yesterdays'", 0, 0, 0},
    {"title contains ''", 0, 1, 0},
    {"title startswith ''", 1, 1, 0},
    {"title endswith ''", 2, 1, 0},
    {"title casecontains ''", 2, 1, 0},
    {"title is 'caf\xc3\xa9'", 2, 1, 0},
    {"title is 'CAF\xc3\x89'", 2, 0, 0},  // accented letters compare exactly
    {"title is yesterday", 0, 1, 0},
    {"strlen('\xc3\xa9')", -1, 2, 0},
    {"strlen(title)", 0, 9, 0},
    {"songzqvgenre is 'Christmas/Rock'", 2, 1, 0},
    {"field 'mood' is 'happy'", 0, 1, 0},
    {"field 'mood' is 'happy'", 1, 0, 0},
    {"overlap('rain Spain', 'rain RAIN spain')", -1, 2, 0},
    {"overlap('rain RAIN spain', 'rain Spain')", -1, 2, 0},
    {"overlap('the love song', 'love songs')", -1, 1, 0},
    {"songs by 'beatles'", 0, 1, 0},
    {"songs not by 'beatles'", 0, 0, 0},
    // arithmetic
    {"1 + 2 * 3", -1, 7, 0},
    {"7 / 2", -1, 3.5, 0},
    {"7 / 0", -1, 1, 2},
    {"(7 / 0) + (1 / 2)", -1, 1, 2},
    {"7 % 3", -1, 1, 0},
    {"-7 % 3", -1, -1, 0},
    {"7.9 % 2.5", -1, 1, 0},
    {"7 % 0", -1, 1, 2},
    {"7 % 0.5", -1, 1, 2},
    {"-2147483648 % -1", -1, 1, 2},
    {"3000000000.0 % 7", -1, -2147483648.0 - 7 * std::trunc(-2147483648.0 / 7), 0},
    {"abs(3 - 5)", -1, 2, 0},
    {"|3 - 5|", -1, 2, 0},
    {"2 hours * 3", -1, 21600, 0},
    // logic
    {"hasimage and year < 1970", 0, 1, 0},
    {"hasimage and year < 1960", 0, 0, 0},
    {"hasimage or year < 1960", 1, 0, 0},
    {"not hasimage", 1, 1, 0},
    {"hasimage without enabled", 0, 0, 0},
    // references that are missing
    {"param 'volume'", -1, 0, 1},
    {"listsize", -1, 0, 1},
    {"seedcount", -1, 0, 0},
    {"seed year > 1900", 0, 0, 1},
    {"filter Nowhere", 0, 0, 1},
    {"playlist Nowhere", 0, 0, 1},
    // filters and playlists
    {"filter Rockers", 0, 1, 0},
    {"filter Rockers", 2, 0, 0},
    {"playlist Faves", 0, 1, 0},
    {"playlist Faves", 1, 0, 0},
    {"playlist '/MUSIC/FAVES.M3U'", 0, 1, 0},
    // without a current song: neutral values, no failure
    {"year", -1, 0, 0},
    {"title is ''", -1, 1, 0},
    {"filter Rockers", -1, 0, 0},
    {"artisttype", -1, 0, 0},
    {"now = now", -1, 1, 0},
};

// Joins the songs of the fixture with a row of the table; SetUp runs again for each row, so rows
// cannot affect one another.
class EvalTable : public Evaluation, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(EvalTable, GivesTheValueAndFlags) {
    const EvalCase& c = GetParam();
    std::unique_ptr<Expression> e(parseExpression(c.text, 0));
    ASSERT_TRUE(e) << c.text;
    // A new context per row starts without errors, so the flags checked below come from this
    // expression alone.
    ExpressionContext ctx(&lib.engine, songAt(c.song), nullptr);
    // Allows for rounding, as rows such as 128 / 255.0 have no exact binary value.
    EXPECT_DOUBLE_EQ(ctx.as_double(e.get()), c.value);
    EXPECT_EQ(ctx.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Texts, EvalTable, ::testing::ValuesIn(kEvalCases));

// The context takes over the nodes passed to setParam, so the test never deletes them. The
// expression looks the parameter up at each evaluation: the same tree gives 3 * 2 = 6 and, after
// the replacement, 5 * 2 = 10.
TEST_F(Evaluation, ParametersAreOwnedAndReplaced) {
    std::unique_ptr<Expression> e(parseExpression("param 'volume' * 2", 0));
    ASSERT_TRUE(e);
    ExpressionContext ctx(&lib.engine, nullptr, nullptr);
    ctx.setParam(L"volume", new NumberExpression(3));
    EXPECT_EQ(ctx.as_double(e.get()), 6.0);
    ctx.setParam(L"volume", new NumberExpression(5));  // the first is deleted
    EXPECT_EQ(ctx.as_double(e.get()), 10.0);
    EXPECT_EQ(ctx.errors, 0);

    std::unique_ptr<Expression> text(parseExpression("param 'name'", 0));
    ctx.setParam(L"name", new StringExpression("Mix"));
    EXPECT_EQ(getString(text.get(), &ctx), "Mix");
    std::unique_ptr<Expression> missing(parseExpression("param 'nothing'", 0));
    // ctx.as_double starts with the flags cleared, but the next call goes straight to the node, so
    // they are cleared by hand to make the 1 below belong to this lookup.
    ctx.errors = 0;
    EXPECT_EQ(missing->as_str(&ctx), "");
    EXPECT_EQ(ctx.errors, 1);
}

// Looking up loop leads to an expression that looks up loop again. Evaluation has to stop and flag
// an error instead of recursing until the stack is used up; the value it returns is left open.
TEST_F(Evaluation, ParameterThatNamesItselfIsMissing) {
    ExpressionContext ctx(&lib.engine, nullptr, nullptr);
    ctx.setParam(L"loop", parseExpression("param 'loop' + 1", 0));
    std::unique_ptr<Expression> e(parseExpression("param 'loop'", 0));
    ctx.as_double(e.get());
    EXPECT_NE(ctx.errors, 0);
}

// The last argument of testCondition chooses the rule: true asks for at least one seed that
// passes, false for no seed that fails. With seeds of 1965 and 1994, "seed year > 1990" holds
// under the first rule and fails under the second, while "seed year > 1900" holds under the second
// too.
TEST_F(Evaluation, SeedConditionsAreTestedAtEachSeed) {
    std::unique_ptr<Expression> newer(parseExpression("seed year > 1990", 0));
    ExpressionContext ctx(&lib.engine, nullptr, nullptr);
    std::vector<MusicData*> seeds = {yesterday, forever};
    ctx.seeds = seeds;
    EXPECT_TRUE(testCondition(ctx, newer.get(), seeds, true));    // the second seed is newer
    EXPECT_FALSE(testCondition(ctx, newer.get(), seeds, false));  // the first is not
    std::unique_ptr<Expression> older(parseExpression("seed year > 1900", 0));
    EXPECT_TRUE(testCondition(ctx, older.get(), seeds, false));

    // Without seeds, "at least one passes" is false and "none fails" is true.
    std::vector<MusicData*> none;
    ctx.seeds = none;
    EXPECT_FALSE(testCondition(ctx, newer.get(), none, true));
    EXPECT_TRUE(testCondition(ctx, newer.get(), none, false));

    // A condition without seeds is evaluated once, without a current song.
    std::unique_ptr<Expression> plain(parseExpression("seedcount = 0", 0));
    // Set to a song on purpose, so that the check for null below proves that testCondition cleared
    // it. seedcount reads ctx.seeds, which is empty here, and not the two seeds passed as an
    // argument.
    ctx.song = yesterday;
    EXPECT_TRUE(testCondition(ctx, plain.get(), seeds, true));
    EXPECT_EQ(ctx.song, nullptr);

    // The overload for profiles follows the same rules with an empty list: the condition on a seed
    // finds none that passes, and the one without seeds is evaluated once and holds.
    std::vector<ProfileProvider*> profiles;
    EXPECT_FALSE(testCondition(ctx, newer.get(), profiles, true));
    EXPECT_TRUE(testCondition(ctx, plain.get(), profiles, false));
}

// Only the part after the word seed reads the seed chosen by seedIndex; the plain year still reads
// the current song, forever. Index 0 gives 1965 + 1994 and index 1 gives 1994 + 1994.
TEST_F(Evaluation, SeedReferencesReadTheSeedInsteadOfTheSong) {
    std::unique_ptr<Expression> e(parseExpression("seed year + year", 0));
    ExpressionContext ctx(&lib.engine, forever, nullptr);
    ctx.seeds = {yesterday, forever};
    ctx.seedIndex = 0;
    EXPECT_EQ(ctx.as_double(e.get()), 1965.0 + 1994.0);
    ctx.seedIndex = 1;
    EXPECT_EQ(ctx.as_double(e.get()), 1994.0 + 1994.0);
    // The depth has to be back at 0 after an evaluation, or later plain fields could be taken for
    // fields of a seed.
    EXPECT_EQ(ctx.seedDepth, 0);
    std::unique_ptr<Expression> count(parseExpression("seedcount", 0));
    EXPECT_EQ(ctx.as_double(count.get()), 2.0);
    // getSeedCount counts the seed references in the tree, 1 here and 2 for the next expression,
    // and takes null as 0. The seedcount word above counts the seeds in the context instead.
    EXPECT_EQ(getSeedCount(e.get()), 1);
    std::unique_ptr<Expression> two(parseExpression("seed year > 1 and seed rating > 1", 0));
    EXPECT_EQ(getSeedCount(two.get()), 2);
    EXPECT_EQ(getSeedCount(nullptr), 0);
}

TEST_F(Evaluation, ListSizeCountsTheCollectedSongs) {
    std::unique_ptr<Expression> e(parseExpression("listsize", 0));
    // Counts the listsize references in the tree, not songs; null gives 0.
    EXPECT_EQ(getPlaylistCount(e.get()), 1);
    EXPECT_EQ(getPlaylistCount(nullptr), 0);
    SongCollector collector(10, 0);
    // The same song is added four times and each call must succeed. listsize then gives 5, one
    // more than the songs added.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(collector.addDirect(yesterday, 1.0));
    ExpressionContext ctx(&lib.engine, nullptr, nullptr);
    ctx.collector = &collector;
    EXPECT_EQ(ctx.as_double(e.get()), 5.0);
    EXPECT_EQ(ctx.errors, 0);
    ExpressionContext without(&lib.engine, nullptr, nullptr);
    EXPECT_EQ(without.as_double(e.get()), 0.0);
    // Without a collector listsize is a missing value; only the lowest flag is tested, so other
    // flags would not fail the test.
    EXPECT_EQ(without.errors & 1, 1);
}

// The rating of 4 makes the left side false. Evaluated as written, the filter could be skipped and
// applied would stay 0; the count of 1 shows that the heavier filter reference goes first.
// Reordering operands or changing weights therefore shows up here and not in the value, which is 0
// either way.
TEST_F(Evaluation, HeavierOperandIsEvaluatedFirst) {
    TextFilter* counted = lib.addFilter(L"Counted", "year > 0");
    std::unique_ptr<Expression> e(parseExpression("rating > 100 and filter Counted", 0));
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    EXPECT_EQ(ctx.as_double(e.get()), 0.0);
    EXPECT_EQ(counted->applied, 1);
    // The copy has to keep the same order of evaluation, so the filter is applied once more.
    std::unique_ptr<Expression> copy(e->copy());
    EXPECT_EQ(ctx.as_double(copy.get()), 0.0);
    EXPECT_EQ(counted->applied, 2);
}

// With a null engine the names cannot be looked up. The result has to be 0 with the flag for a
// missing reference, although a filter and a playlist of these names exist in the fixture.
TEST_F(Evaluation, ReferencesWithoutALibraryAreMissing) {
    for (const char* text : {"filter Rockers", "playlist Faves"}) {
        std::unique_ptr<Expression> e(parseExpression(text, 0));
        ExpressionContext ctx(nullptr, yesterday, nullptr);
        EXPECT_EQ(ctx.as_double(e.get()), 0.0) << text;
        EXPECT_EQ(ctx.errors, 1) << text;
    }
}

// The filter's own text refers to the filter again, so each application starts another until
// kMaxReferenceDepth stops it. forever has no picture, so both operands are false at every level
// and the result is 0.
TEST_F(Evaluation, FilterThatNamesItselfEndsAsMissingReference) {
    TextFilter* loop = lib.addFilter(L"Loop", "filter Loop or hasimage");
    std::unique_ptr<Expression> e(parseExpression("filter Loop", 0));
    ExpressionContext ctx(&lib.engine, forever, nullptr);
    EXPECT_EQ(ctx.as_double(e.get()), 0.0);
    // An upper bound and not an exact count, so the limit may be reached in fewer applications.
    EXPECT_LE(loop->applied, kMaxReferenceDepth);
    // The innermost reference gives up, so a song the other operand accepts passes.
    ctx.song = yesterday;
    EXPECT_EQ(ctx.as_double(e.get()), 1.0);
}

// A reference may keep what it found, but it has to notice when the library changes. The same
// parsed node is used throughout, since a new one would have nothing kept from before.
TEST_F(Evaluation, CachedFilterAndPlaylistFollowTheLibrary) {
    std::unique_ptr<Expression> f(parseExpression("filter Later", 0));
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    EXPECT_EQ(ctx.as_double(f.get()), 0.0);
    EXPECT_EQ(ctx.errors, 1);
    // The failed lookup above must not be remembered: once the filter exists the same node finds
    // it, and 1965 matches.
    lib.addFilter(L"Later", "year = 1965");
    EXPECT_EQ(ctx.as_double(f.get()), 1.0);
    // The library drops the filter: the node looks again and finds the new one.
    lib.engine.filters.clear();
    lib.addFilter(L"Later", "year = 1994");
    // The song is from 1965, so the new filter gives 0. A missing filter would give 0 as well;
    // errors being 0 is what shows that the new one was found. The old filter is still alive in
    // lib.filters, so using it by mistake would give 1.
    EXPECT_EQ(ctx.as_double(f.get()), 0.0);
    EXPECT_EQ(ctx.errors, 0);

    std::unique_ptr<Expression> p(parseExpression("playlist Faves", 0));
    MemoryPlaylist* faves = lib.playlists.front().get();
    EXPECT_EQ(ctx.as_double(p.get()), 1.0);
    EXPECT_EQ(ctx.as_double(p.get()), 1.0);
    // Two evaluations but one load: the second finds the playlist already loaded.
    EXPECT_EQ(faves->loads, 1);
    // Empties only the engine's list; the playlist object lives on in lib.playlists and still
    // contains the song. The reference must count as missing all the same.
    lib.engine.playlists.clear();
    EXPECT_EQ(ctx.as_double(p.get()), 0.0);
    EXPECT_EQ(ctx.errors, 1);
}

struct StringCase {
    const char* text;
    const char* shown;
};

TEST_F(Evaluation, DisplayTextFallsBackToTheNumber) {
    const StringCase cases[] = {
        {"title", "Yesterday"},
        {"rating", "4"},
        {"rating / 8", "0.500000"},
        {"2.5", "2.500000"},
        {"3000000000.0", "3000000000.000000"},
        {"-0.5", "-0.500000"},
        {"7 / 0", ""},  // the number has errors too: the (empty) text stays
    };
    for (const StringCase& c : cases) {
        std::unique_ptr<Expression> e(parseExpression(c.text, 0));
        ASSERT_TRUE(e) << c.text;
        ExpressionContext ctx(&lib.engine, yesterday, nullptr);
        EXPECT_EQ(getString(e.get(), &ctx), c.shown) << c.text;
    }
    NumberExpression huge(1e300);
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    const std::string shown = getString(&huge, &ctx);
    // 1e300 has 301 digits before the point, then the point and six decimals: 308 characters, none
    // of which may be cut off.
    EXPECT_EQ(shown.size(), 301u + 7u);
    EXPECT_EQ(shown.substr(0, 2), "10");
    EXPECT_EQ(huge.dbg(), shown);
}

// A comparison asks both sides for a number. The text "abc" supplies one above 0, so the result is
// 1, but the error flag records that it was no real number.
TEST(Nodes, ComparisonsOfTextsUseTheirBaseNumber) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    GTExpression gt(new StringExpression("abc"), new NumberExpression(0));
    EXPECT_EQ(ctx.as_double(&gt), 1.0);
    EXPECT_EQ(ctx.errors, 1);
    NumberExpression n(3);
    // as_str does not turn a number into digits: it gives an empty text and sets the flag. That
    // conversion belongs to getString.
    EXPECT_EQ(ctx.as_str(&n), "");
    EXPECT_EQ(ctx.errors, 1);
}

// NaN is unequal to everything, itself included, so a test for "not equal to 0" takes it as true:
// not gives 0 and or gives 1. Rewriting such a test as greater or less than 0 would change these
// results.
TEST(Nodes, NaNConditionsCountAsTrue) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    const double nan = std::nan("");
    NotExpression notNan(new NumberExpression(nan));
    EXPECT_EQ(ctx.as_double(&notNan), 0.0);
    EqExpression eq(new NumberExpression(nan), new NumberExpression(nan));
    EXPECT_EQ(ctx.as_double(&eq), 0.0);
    NotEqExpression ne(new NumberExpression(nan), new NumberExpression(nan));
    EXPECT_EQ(ctx.as_double(&ne), 1.0);
    OrExpression orNan(new NumberExpression(nan), new NumberExpression(0));
    EXPECT_EQ(ctx.as_double(&orNan), 1.0);
    ModExpression mod(new NumberExpression(nan), new NumberExpression(7));
    // NaN becomes -2147483648 when made an int, like the number too large for an int in the table,
    // so the remainder by 7 is again -2.
    EXPECT_EQ(ctx.as_double(&mod), -2147483648.0 - 7 * std::trunc(-2147483648.0 / 7));
    EXPECT_EQ(formatNumber(nan).find("nan") != std::string::npos, true);
    NegateExpression negZero(new NumberExpression(0));
    // -0.0 compares equal to 0.0, so only the sign bit shows that the node negates and does not
    // subtract from 0.
    EXPECT_TRUE(std::signbit(ctx.as_double(&negZero)));
}

// Builds nodes directly instead of parsing a text. The condition 1 picks the first branch, and a
// copy is compared through dbg because it is a separate object.
TEST(Nodes, ConditionalAndOverlapTestNodes) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    ConditionalExpression pick(new NumberExpression(1), new StringExpression("yes"), new NumberExpression(2));
    EXPECT_EQ(pick.getParserType(), kMorType);
    EXPECT_EQ(ctx.as_str(&pick), "yes");
    EXPECT_EQ(pick.dbg(), "1 ? \"yes\" : 2");
    std::unique_ptr<Expression> copy(pick.copy());
    EXPECT_EQ(copy->dbg(), pick.dbg());

    HasOverlapExpression has(new StringExpression("the rain in Spain"), new StringExpression("SPAIN again"));
    EXPECT_EQ(ctx.as_double(&has), 0.0);  // no words until bootstrapped
    // bootstrap prepares the words, so it has to run before the node is evaluated. Afterwards
    // Spain and SPAIN match, as case does not count.
    has.bootstrap(&ctx);
    EXPECT_EQ(ctx.as_double(&has), 1.0);
    EXPECT_EQ(has.dbg(), "overlap(\"the rain in Spain\",\"SPAIN again\") != 0");
    // The two texts are equal, yet the result is 0: a word as common as "the" does not count as
    // overlap.
    HasOverlapExpression common(new StringExpression("the"), new StringExpression("the"));
    common.bootstrap(&ctx);
    EXPECT_EQ(ctx.as_double(&common), 0.0);
}

// The names of the set bits are joined by a slash in the order of the table. A bit without a name,
// such as 1 << 23, adds nothing and gives an empty text, as 0 does.
TEST(Nodes, CoreGenreNamesFollowTheTableOrder) {
    EXPECT_EQ(getCoreGenre(0x2 | 0x2000), "Christmas/Rock");
    EXPECT_EQ(getCoreGenre(0x1 | 0x200000), "Children/Folk");
    EXPECT_EQ(getCoreGenre(0), "");
    EXPECT_EQ(getCoreGenre(1 << 23), "");
    EXPECT_EQ(getCoreGenre(0x400000 | 0x8000), "Comedy/Soundtrack");
}

TEST_F(Evaluation, AcousticValuesConvertToTheirUnits) {
    AcousticParamExpression tempo(4);
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    EXPECT_DOUBLE_EQ(ctx.as_double(&tempo), 110.55175);
    // The stored integer is scaled and shifted: 3826 / 382.59 is about 10, and with the offset of
    // 110.55 this makes about 120.55. The check before it has the offset alone, which is what a
    // stored 0 gives.
    yesterday->values[4] = 3826;
    EXPECT_DOUBLE_EQ(ctx.as_double(&tempo), 3826 / 382.5898108768437 + 110.55175);
    // An index beyond the range, on either side, has to give 0 and must not read past the values.
    AcousticParamExpression outside(35);
    EXPECT_EQ(ctx.as_double(&outside), 0.0);
    AcousticParamExpression negative(-1);
    EXPECT_EQ(ctx.as_double(&negative), 0.0);
    MoodEnergyExpression mood(true);
    ctx.song = nullptr;
    EXPECT_EQ(ctx.as_double(&mood), 0.0);
}

// runQuery replaces what matches held: cafe is put in first and has to be gone afterwards. The
// results keep the order of the songs passed in.
TEST_F(Evaluation, QueriesSelectTheMatchingSongs) {
    std::vector<Song*> songs = lib.engine.songs;
    std::vector<Song*> matches = {cafe};
    EXPECT_TRUE(runQuery(L"genre is rock", &lib.engine, songs, matches, nullptr));
    EXPECT_EQ(matches, (std::vector<Song*>{yesterday, forever}));
    // The extra filter has to accept a song as well. Rockers rules out cafe and the query rules
    // out the disabled forever, which leaves yesterday.
    EXPECT_TRUE(runQuery(L"enabled", &lib.engine, songs, matches, lib.filters.front().get()));
    EXPECT_EQ(matches, (std::vector<Song*>{yesterday}));
    // The text breaks off after "is" and cannot be parsed. The call reports false and also empties
    // matches, so an old result is not taken for the new one.
    EXPECT_FALSE(runQuery(L"genre is", &lib.engine, songs, matches, nullptr));
    EXPECT_TRUE(matches.empty());
}

}  // namespace

namespace {

TEST_F(Evaluation, EnergyWordsReadTheMixingMeasures) {
    registerMixingHooks();
    // A global switch that the parser reads, so it is on only while the three words are parsed. It
    // is turned off before the assertion, which could leave the test early and let the setting
    // reach other tests; the parsed nodes go on working without it.
    acousticPowerWords = true;
    std::unique_ptr<Expression> energy(parseExpression("energy", 0));
    std::unique_ptr<Expression> mood(parseExpression("moodenergy", 0));
    std::unique_ptr<Expression> absolute(parseExpression("absolutemoodenergy", 0));
    acousticPowerWords = false;
    ASSERT_TRUE(energy && mood && absolute);
    yesterday->flags |= kSongHasData;
    yesterday->values[12] = 100;
    yesterday->values[25] = 20;
    yesterday->values[23] = 3;
    yesterday->values[32] = -1;
    yesterday->values[11] = 32767;
    yesterday->values[18] = 32767;
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    // The sum of four of the values set above: 100 + 20 + 3 - 1 = 122.
    EXPECT_EQ(ctx.as_double(energy.get()), 122.0);
    EXPECT_EQ(ctx.as_double(mood.get()), 0.5);  // the library is not calibrated
    const double a = ctx.as_double(absolute.get());
    // Only the range is checked: above the neutral 0.5 and below 1, without fixing the formula.
    EXPECT_GT(a, 0.5);
    EXPECT_LT(a, 1.0);
    ctx.song = nullptr;
    EXPECT_EQ(ctx.as_double(energy.get()), 0.0);
}

}  // namespace

namespace {

// A song may name one of its artist's specific artists. Until it does, the main artist with type
// 10 answers, and the song counts as by a group; afterwards the sub artist with type 2 does, and
// it counts as by a man.
TEST_F(Evaluation, ArtistFieldsReadTheMostSpecificArtist) {
    Artist* sub = new Artist();
    sub->setName(L"Paul McCartney");
    sub->id = 77;
    sub->type = 2;
    sub->artistData = (255 << 24) | (1 << 16) | (51 << 8) | 200;  // begin 255, end 1, reach 51, catalog 200
    yesterday->artist->specific.push_back(sub);
    yesterday->artist->type = 10;
    yesterday->artist->songCount = 12;
    std::unique_ptr<Expression> men(parseExpression("songs by men", 0));
    std::unique_ptr<Expression> groups(parseExpression("songs by groups", 0));
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    EXPECT_EQ(ctx.as_double(groups.get()), 1.0);
    EXPECT_EQ(ctx.as_double(men.get()), 0.0);
    // 77 is the id given to the sub artist above; the two have to agree for the link to work.
    yesterday->setCustomField(kFieldSubArtist, CustomFieldContainer::intValue(77));
    EXPECT_EQ(ctx.as_double(men.get()), 1.0);
    EXPECT_EQ(ctx.as_double(groups.get()), 0.0);

    // Begin, end, reach and catalog come from the sub artist's packed bytes, for example 1900 + 1
    // = 1901 as the end. The 12 tracks and the 1 sub artist are values of the main artist, so not
    // every field follows the link.
    const struct {
        Expression* node;
        double value;
    } cases[] = {
        {new ArtistBeginExpression(), 0.0},  // 255: no year
        {new ArtistEndExpression(), 1901.0},
        {new ArtistReachExpression(), 51 / 255.0},
        {new ArtistCatalogExpression(), 200.0},
        {new ArtistTracksExpression(), 12.0},
        {new ArtistSubArtistsExpression(), 1.0},
        {new SpecificArtistExpression(), 77.0},
        {new ArtistAlbums(), 1.0},
    };
    for (const auto& c : cases) {
        // An EXPECT does not leave the loop, so each node is still deleted after a mismatch.
        EXPECT_DOUBLE_EQ(ctx.as_double(c.node), c.value) << c.node->dbg();
        delete c.node;
    }
    // songCount is still 12, but for the id of various artists the track count has to read 0.
    yesterday->artist->id = kVariousArtistsID;
    ArtistTracksExpression tracks;
    EXPECT_EQ(ctx.as_double(&tracks), 0.0);
}

TEST_F(Evaluation, GenreCountsCountGenreObjects) {
    // Shares album and artist with yesterday but has the genre Live, so the album and the artist
    // each reach two genres, Rock and Live.
    Song* live = lib.add({L"Yesterday (live)", L"The Beatles", L"Help!", L"Live", 1966});
    (void)live;
    ExpressionContext ctx(&lib.engine, yesterday, nullptr);
    AlbumGenres albumGenres;
    ArtistGenres artistGenres;
    EXPECT_EQ(ctx.as_double(&albumGenres), 2.0);
    EXPECT_EQ(ctx.as_double(&artistGenres), 2.0);
    // The weights help decide which operand is evaluated first, so changing them can change the
    // order in larger expressions.
    EXPECT_EQ(albumGenres.weight, 9);
    EXPECT_EQ(artistGenres.weight, 10);
}

// Checks what a node reports about itself without evaluating it. A parameter is constant only when
// asked with 1, a literal already with 0, and a sum only when both sides are: 1 + 2 is, 1 + year
// is not.
TEST(Nodes, ConstantsTypesAndVisitors) {
    std::unique_ptr<Expression> param(parseExpression("param 'x'", 0));
    EXPECT_FALSE(param->is_constant(0));
    EXPECT_TRUE(param->is_constant(1));
    EXPECT_EQ(param->getType(), kParamNode);
    EXPECT_EQ(param->getParserType(), kMorType);
    EXPECT_EQ(param->weight, 3);
    std::unique_ptr<Expression> text(parseExpression("'abc'", 0));
    EXPECT_TRUE(text->is_constant(0));
    std::unique_ptr<Expression> sum(parseExpression("1 + year", 0));
    EXPECT_FALSE(sum->is_constant(0));
    std::unique_ptr<Expression> both(parseExpression("1 + 2", 0));
    EXPECT_TRUE(both->is_constant(0));
    std::unique_ptr<Expression> seed(parseExpression("seed title", 0));
    EXPECT_EQ(seed->getType(), kSeedNode);
    EXPECT_EQ(seed->getParserType(), kMorType);  // a song field by number is of dual use
    EXPECT_EQ(seed->weight, 1);
    std::unique_ptr<Expression> cond(parseExpression("rating > 1", 0));
    EXPECT_EQ(cond->getParserType(), kCondType);
    EXPECT_EQ(cond->weight, 0);
    std::unique_ptr<Expression> cat(parseExpression("title 'x'", 0));
    EXPECT_EQ(cat->weight, 5);  // 3 for the field, 2 for joining
    EXPECT_EQ(cat->getParserType(), kStrType);
    std::unique_ptr<Expression> over(parseExpression("overlap(title, 'x')", 0));
    // 10 above the 3 that a title field weighs, so overlap counts as costly when operands are
    // ordered.
    EXPECT_EQ(over->weight, 13);
}

}  // namespace

namespace {

// A node whose evaluation fails with an exception. It reports the number type, like the operands
// it stands among.
class Throwing : public Expression {
public:
    double as_double(ExpressionContext*) override { throw std::runtime_error("broken"); }
    std::string dbg() const override { return "broken"; }
    Expression* copy() const override { return new Throwing(); }
    int getParserType() const override { return kNumType; }
};

// ctx.as_double has to catch the exception and give 0 for the whole expression; the 1 on the left
// is not kept as a partial result.
TEST(Nodes, EvaluationThatThrowsGivesZero) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    PlusExpression sum(new NumberExpression(1), new Throwing());
    EXPECT_EQ(ctx.as_double(&sum), 0.0);
}

}  // namespace
