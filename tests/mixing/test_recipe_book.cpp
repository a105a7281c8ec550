// DJ definition files and recipe files read into DJs, recipes and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "RecipeTestSpices.h"
#include "tests/support/TempDir.h"
#include "tests/engine/LibraryFixture.h"
#include "foundation/CocoaUtil.h"
#include "mixing/DJ.h"
#include "mixing/InputControls.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"

using Veltracore::DJ;

namespace {

class RecipeBookTest : public ::testing::Test {
protected:
    void SetUp() override { installTestCatalogue(); }
};

std::string narrow(const std::wstring& text) { return squash(text); }

std::vector<std::string> errorsOf(const RecipeBook& book) {
    std::vector<std::string> out;
    // The order of the errors is kept, because the tables compare whole lists.
    for (const std::wstring& error : book.errors) out.push_back(narrow(error));
    return out;
}

std::string rankingLabel(const Recipe* recipe) {
    auto* ranking = dynamic_cast<TestRanking*>(recipe->coreDistance);
    // The question mark stands for a missing ranking or one of another class. An empty label is
    // different: it belongs to a ranking whose element has no type.
    return ranking != nullptr ? ranking->label : std::string("?");
}

struct DJFileCase {
    const char* label;
    std::string xml;
    std::vector<std::string> errors;
    int djCount;
    std::string name;
    // The rows of the table give these numbers in the order style, variety, shuffle, required. A
    // DJ without attributes reads 30, 0, 4, 0.
    int style, variety, shuffle, required;
    bool hasId;
    std::string recipe;  // "-" for no recipe, else "name|ranking label|spices|controls"
};

// Both arguments go into the XML unescaped, so callers must write entities such as &lt;
// themselves.
std::string djText(const std::string& attributes, const std::string& inner = "") {
    return "<v3dj><dj name=\"N\" " + attributes + ">" + inner + "</dj></v3dj>";
}

// The default ranking is not part of spices, so R|default|0|0 is a recipe with an empty list.
// Input controls are counted separately from the spices.
std::string recipeSummary(const DJ* dj) {
    if (dj->recipe == nullptr) return "-";
    const Recipe* r = dj->recipe;
    return narrow(r->name) + "|" + rankingLabel(r) + "|" + std::to_string(r->spices.size()) + "|" +
           std::to_string(r->controls.size());
}

// Keep the row with every attribute second, since another test reads it by index. A style, shuffle
// or id that cannot be used leaves its default and adds one error, while variety and requires take
// what can be read without complaint. Errors follow the order of the reader, not that of the
// attributes: in the last row style is written before shuffle but reported after it. A spice that
// fails to initialise is dropped from the list; a surplus ranking stays in it, as in R|one|2|0.
const DJFileCase kDJFiles[] = {
    {"bare dj element", "<x><dj/></x>", {}, 1, "", 30, 0, 4, 0, false, "-"},
    {"every DJ attribute",
     "<v3dj><dj name=\"Mellow\" creator=\"me\" avatar=\"a.png\" description=\"calm\" requires=\"3\" "
     "shuffle=\"entropy\" style=\"200\" variety=\"7\" id=\"01234567-89ab-cdef-0123-456789ABCDEF\">"
     "<context tempo=\"1\" bass=\"2\" energy=\"3\"><artist>x</artist><album/><song/><era low=\"1990\" high=\"2000\"/>"
     "</context></dj></v3dj>",
     {},
     1,
     "Mellow",
     200,
     7,
     9,
     3,
     true,
     "-"},
    {"id of 32 digits", djText("id=\"0123456789abcdef0123456789abcdef\""), {}, 1, "N", 30, 0, 4, 0, true, "-"},
    {"distributed", djText("shuffle=\"distributed\""), {}, 1, "N", 30, 0, 9, 0, false, "-"},
    {"each shuffle name", djText("shuffle=\"jagged\""), {}, 1, "N", 30, 0, 3, 0, false, "-"},
    {"scan", djText("shuffle=\"scan\""), {}, 1, "N", 30, 0, 5, 0, false, "-"},
    {"capitalised shuffle",
     djText("shuffle=\"Random\""),
     {"[N] Unknown shuffle: Random"},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "-"},
    {"style 0", djText("style=\"0\""), {}, 1, "N", 0, 0, 4, 0, false, "-"},
    {"style 201", djText("style=\"201\""), {"[N] Style is invalid: 201"}, 1, "N", 30, 0, 4, 0, false, "-"},
    {"style -1", djText("style=\"-1\""), {"[N] Style is invalid: -1"}, 1, "N", 30, 0, 4, 0, false, "-"},
    {"style 30.5", djText("style=\"30.5\""), {"[N] Style is invalid: 30.5"}, 1, "N", 30, 0, 4, 0, false, "-"},
    {"style word", djText("style=\"loud\""), {"[N] Style is invalid: loud"}, 1, "N", 30, 0, 4, 0, false, "-"},
    {"style too long to hold",
     djText("style=\"99999999999999999999\""),
     {"[N] Style is invalid: 99999999999999999999"},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "-"},
    {"style with leading zeros", djText("style=\"000000000000120\""), {}, 1, "N", 120, 0, 4, 0, false, "-"},
    {"id of 31 digits",
     djText("id=\"0123456789abcdef0123456789abcde\""),
     {"[N] Invalid id: 0123456789abcdef0123456789abcde"},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "-"},
    {"numbers read as atoi", djText("variety=\"12abc\" requires=\"x\""), {}, 1, "N", 30, 12, 4, 0, false, "-"},
    {"huge variety is clamped", djText("variety=\"99999999999\""), {}, 1, "N", 30, 2147483647, 4, 0, false, "-"},
    {"two dj elements",
     "<r><dj name=\"First\"/><dj name=\"Second\"/></r>",
     {"Too many dj tags in a single file."},
     1,
     "First",
     30,
     0,
     4,
     0,
     false,
     "-"},
    {"no dj element", "<r><recipe name=\"lonely\"/></r>", {"Missing dj tag."}, 0, "", 0, 0, 0, 0, false, "-"},
    {"recipe with the default ranking",
     djText("", "<recipe name=\"R\"/>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"recipe with a ranking and inputs",
     djText("",
            "<recipe name=\"R\"><input param=\"p\" type=\"checkbox\" value=\"on\"/><acoustic type=\"mine\"/>"
            "<input param=\"q\" type=\"slider\"/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|mine|1|2"},
    {"later recipe replaces the earlier",
     djText("", "<recipe name=\"A\"/><recipe name=\"B\"/>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "B|default|0|0"},
    {"unknown control type",
     djText("", "<recipe name=\"R\"><input param=\"p\" type=\"knob\"/></recipe>"),
     {"[p] Unknown control type: knob"},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"two rankings",
     djText("", "<recipe name=\"R\"><acoustic type=\"one\"/><related type=\"two\"/></recipe>"),
     {"[R] Multiple rankings not allowed."},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|one|2|0"},
    {"unnamed recipe errors have no prefix",
     djText("", "<recipe><acoustic/><acoustic/></recipe>"),
     {"Multiple rankings not allowed."},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "||2|0"},
    {"spice that fails to initialise",
     djText("", "<recipe name=\"R\"><fixed/></recipe>"),
     {"[R] Spice was unable to initialize: fixed"},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"capitalised spice name is skipped",
     djText("", "<recipe name=\"R\"><Acoustic type=\"cap\"/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"variety element is no spice",
     djText("", "<recipe name=\"R\"><variety/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"names that make nothing",
     djText("", "<recipe name=\"R\"><discovery/><buddy/><friendcasting/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"spice without a role stays in the list",
     djText("", "<recipe name=\"R\"><lyrics/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|1|0"},
    {"undeclared elements are dropped",
     djText("", "<recipe name=\"R\"><bogus type=\"x\"/><era/></recipe>"),
     {},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
    {"errors of several readers in order",
     djText("style=\"x\" shuffle=\"y\"", "<recipe name=\"R\"><fixed/><input param=\"i\" type=\"\"/></recipe>"),
     {"[N] Unknown shuffle: y", "[N] Style is invalid: x", "[R] Spice was unable to initialize: fixed",
      "[i] Unknown control type: "},
     1,
     "N",
     30,
     0,
     4,
     0,
     false,
     "R|default|0|0"},
};

TEST_F(RecipeBookTest, DJFilesLoadIntoTheExpectedDJsAndErrors) {
    for (const DJFileCase& c : kDJFiles) {
        SCOPED_TRACE(c.label);
        RecipeBook book;
        // Errors in the content do not make the load fail; it returns false only when the XML or
        // the file cannot be read.
        ASSERT_TRUE(book.load(c.xml, false, false));
        EXPECT_EQ(errorsOf(book), c.errors);
        ASSERT_EQ(static_cast<int>(book.djs.size()), c.djCount);
        // Loading in DJ mode leaves the recipe list alone, even where the file has a recipe
        // outside any DJ.
        EXPECT_TRUE(book.recipes.empty());
        // Without a DJ there is nothing further to compare, and front must not be called on the
        // empty list.
        if (c.djCount == 0) continue;
        const DJ* dj = book.djs.front();
        EXPECT_EQ(narrow(dj->name), c.name);
        EXPECT_EQ(dj->style, c.style);
        EXPECT_EQ(dj->variety, c.variety);
        EXPECT_EQ(dj->shuffleMode, c.shuffle);
        EXPECT_EQ(dj->requiredVersion, c.required);
        EXPECT_EQ(dj->hasAUID(), c.hasId);
        // The loader does not keep the source text; whoever needs it as the definition has to
        // store it.
        EXPECT_TRUE(dj->definition.empty());
        EXPECT_EQ(recipeSummary(dj), c.recipe);
    }
}

// Style texts with bytes that sort below '0' or above '9': a reader that
// summed digits before checking the text would drive the value past the
// integer range (the sanitized build aborts there).
TEST_F(RecipeBookTest, DJStyleIsDigitsInRangeOrInvalid) {
    // The slash comes directly before '0', so each one would count as -1: fifteen of them would
    // sum to -111111111111111, far below the smallest int. The long row of zeros ending in 199 is
    // valid, so length alone must not decide.
    const struct {
        std::string text;
        int style;  // 30 when the text is invalid
    } cases[] = {
        {"200", 200},
        {"7", 7},
        {"000000000000000000000000000000199", 199},
        {"'112abcdef", 30},
        {std::string(15, '/'), 30},
        {std::string(40, ' '), 30},
        {"-" + std::string(20, '1'), 30},
        {"1" + std::string(12, '!'), 30},
        {"12" + std::string(14, '#'), 30},
        {"3." + std::string(14, '.'), 30},
        {std::string(30, '9') + "x", 30},
        {"+120", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecipeBook book;
        ASSERT_TRUE(book.load(djText("style=\"" + c.text + "\""), false, false));
        ASSERT_EQ(book.djs.size(), 1u);
        EXPECT_EQ(book.djs.front()->style, c.style);
        // 30 doubles as the sign of an invalid text, so a case with the valid style 30 cannot be
        // added to this table.
        if (c.style == 30)
            EXPECT_EQ(errorsOf(book), std::vector<std::string>{"[N] Style is invalid: " + c.text});
        else
            EXPECT_TRUE(book.errors.empty());
    }
}

TEST_F(RecipeBookTest, EveryDJTextAttributeAndTheIdentifierAreKept) {
    RecipeBook book;
    // Relies on the row with every attribute being the second one in the table.
    ASSERT_TRUE(book.load(kDJFiles[1].xml, false, false));
    const DJ* dj = book.djs.front();
    EXPECT_EQ(dj->creator, L"me");
    EXPECT_EQ(dj->avatar, L"a.png");
    EXPECT_EQ(dj->description, L"calm");
    // The dashes of the identifier are skipped and each pair of hex digits makes one byte. The
    // second half is written in capitals in the file and gives the same bytes.
    const unsigned char expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(0, memcmp(dj->auid, expected, 16));
}

TEST_F(RecipeBookTest, RecipeElementAttributesAndInputsAreRead) {
    RecipeBook book;
    ASSERT_TRUE(book.load(djText("",
                                 "<recipe name=\"R\" aggregate=\"on\">"
                                 "<input param=\"a\" type=\"checkbox\" label=\"Loud\" value=\"true\"/>"
                                 "<input param=\"b\" type=\"checkbox\" value=\"ON\"/>"
                                 "<input param=\"c\" type=\"slider\" label=\"Level\" minLabel=\"lo\" "
                                 "maxLabel=\"hi\" max=\"2e1\" value=\"7.5kg\"/>"
                                 "<acoustic type=\"x\" cond=\"year > 1990\" bogus=\"1\">body text</acoustic>"
                                 "</recipe>"),
                          false, false));
    Recipe* recipe = book.djs.front()->recipe;
    ASSERT_NE(recipe, nullptr);
    EXPECT_TRUE(recipe->aggregate);
    ASSERT_EQ(recipe->controls.size(), 3u);
    auto* loud = dynamic_cast<CheckboxControl*>(recipe->controls[0]);
    auto* upper = dynamic_cast<CheckboxControl*>(recipe->controls[1]);
    auto* level = dynamic_cast<SliderControl*>(recipe->controls[2]);
    // Stops the test if a control has the wrong class, since the lines below use all three
    // pointers.
    ASSERT_TRUE(loud && upper && level);
    EXPECT_EQ(loud->param, L"a");
    EXPECT_EQ(loud->label, L"Loud");
    EXPECT_TRUE(loud->value);
    // The value is compared exactly: true switches the box on, ON does not.
    EXPECT_FALSE(upper->value);
    EXPECT_EQ(level->getType(), 2);
    EXPECT_EQ(level->label, L"Level");
    EXPECT_EQ(level->minLabel, L"lo");
    EXPECT_EQ(level->maxLabel, L"hi");
    // The file gives no min, so the slider keeps 0.
    EXPECT_EQ(level->min, 0.0);
    // The numbers are read as floating point: 2e1 becomes 20, and for 7.5kg the reading stops at
    // the first letter that does not fit.
    EXPECT_EQ(level->max, 20.0);
    EXPECT_EQ(level->value, 7.5);
    auto* ranking = dynamic_cast<TestRanking*>(recipe->coreDistance);
    ASSERT_NE(ranking, nullptr);
    // Declared attributes reach the spice; undeclared ones are dropped.
    EXPECT_EQ(ranking->seenAttributes, "cond=year > 1990;type=x;");
    EXPECT_EQ(ranking->body, "body text");
    EXPECT_EQ(recipe->defaultDistance, nullptr);
}

TEST_F(RecipeBookTest, AggregateValueIsComparedExactly) {
    // Only on and true in lower case switch aggregation on, so each of these values must leave it
    // off.
    for (const char* value : {"On", "1", "TRUE", "yes", ""}) {
        RecipeBook book;
        ASSERT_TRUE(book.load(djText("", std::string("<recipe aggregate=\"") + value + "\"/>"), false, false));
        EXPECT_FALSE(book.djs.front()->recipe->aggregate) << value;
    }
}

TEST_F(RecipeBookTest, MalformedXmlKeepsTheBookAndLeavesOneError) {
    RecipeBook book;
    ASSERT_TRUE(book.load("<r><recipe name=\"kept\"/></r>", false, true));
    // Leaves one error in the book on purpose, so that the loop can tell replaced errors from
    // added ones.
    ASSERT_TRUE(book.load(djText("style=\"bad\""), false, false));
    ASSERT_EQ(book.errors.size(), 1u);
    DJ* held = book.djs.front();

    // In turn a tag closed in the wrong order, no text, a tag cut short, plain text and an
    // attribute given twice.
    for (const char* broken : {"<r><dj name=\"x\"></r>", "", "<r", "not xml at all", "<r><dj a=\"1\" a=\"2\"/></r>"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(book.load(broken, false, false));
        // Each load starts a new error list, so the count stays at one however many broken texts
        // came before.
        ASSERT_EQ(book.errors.size(), 1u);
        EXPECT_NE(narrow(book.errors[0]).find(" at line "), std::string::npos);
        ASSERT_EQ(book.djs.size(), 1u);
        // The same object must still be there, not an equal one, because callers may hold pointers
        // to the DJs across a failed load.
        EXPECT_EQ(book.djs.front(), held);
        ASSERT_EQ(book.recipes.size(), 1u);
        EXPECT_EQ(book.recipes.front()->name, L"kept");
    }
    // The first flag makes the text a path. A missing file is reported without a line number and
    // also leaves the DJs alone.
    EXPECT_FALSE(book.load("/no/such/file.v3dj", true, false));
    EXPECT_EQ(errorsOf(book), std::vector<std::string>{"File does not exist: /no/such/file.v3dj"});
    EXPECT_EQ(book.djs.size(), 1u);
}

TEST_F(RecipeBookTest, DefinitionTextWrittenToAFileLoadsIntoAnEqualDJ) {
    testsupport::TempDir dir;
    for (const DJFileCase& c : kDJFiles) {
        // Rows without a DJ have no definition to write.
        if (c.djCount != 1) continue;
        SCOPED_TRACE(c.label);
        RecipeBook fromText;
        ASSERT_TRUE(fromText.load(c.xml, false, false));
        DJ* original = fromText.djs.front();
        // Done by hand, because load leaves the definition empty.
        original->definition = c.xml;

        std::string path = dir.path() + "/dj.v3dj";
        {
            // The inner block closes the stream, so the text is on disk before it is loaded again.
            // Every case uses the same path; truncating removes what the case before left there.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << original->definition;
        }
        RecipeBook fromFile;
        ASSERT_TRUE(fromFile.load(path, true, false));
        // The messages do not mention where the text came from, so both ways of loading must give
        // the same list.
        EXPECT_EQ(fromFile.errors, fromText.errors);
        ASSERT_EQ(fromFile.djs.size(), 1u);
        const DJ* again = fromFile.djs.front();
        EXPECT_EQ(again->name, original->name);
        EXPECT_EQ(again->creator, original->creator);
        EXPECT_EQ(again->avatar, original->avatar);
        EXPECT_EQ(again->description, original->description);
        EXPECT_EQ(again->style, original->style);
        EXPECT_EQ(again->variety, original->variety);
        EXPECT_EQ(again->shuffleMode, original->shuffleMode);
        EXPECT_EQ(again->requiredVersion, original->requiredVersion);
        EXPECT_EQ(again->flags, original->flags);
        // Compared for DJs without an identifier too, so their bytes have to be the same after
        // each load.
        EXPECT_EQ(0, memcmp(again->auid, original->auid, 16));
        EXPECT_EQ(recipeSummary(again), recipeSummary(original));
    }
}

TEST_F(RecipeBookTest, RecipeFileModeReplacesRecipesAndKeepsDJs) {
    RecipeBook book;
    ASSERT_TRUE(book.load(djText(""), false, false));
    DJ* dj = book.djs.front();
    ASSERT_TRUE(
        book.load("<r><recipe name=\"zeta\" hidden=\"false\"/><dj name=\"ignored\"/>"
                  "<recipe name=\"Alpha\" default=\"x\"><input param=\"p\" type=\"checkbox\"/></recipe>"
                  "<recipe name=\"beta\" default=\"\"/></r>",
                  false, true));
    EXPECT_TRUE(book.errors.empty());
    ASSERT_EQ(book.djs.size(), 1u);
    EXPECT_EQ(book.djs.front(), dj);
    // The names come back sorted without regard to case, not in the order of the file, which
    // starts with zeta.
    EXPECT_EQ(book.getRecipesByName(), (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    // Writing hidden as false still hides the recipe, so the word itself is not interpreted. For
    // default an empty text counts as no.
    EXPECT_TRUE(book.getRecipe(L"zeta")->hidden);
    EXPECT_FALSE(book.getRecipe(L"zeta")->isDefault);
    EXPECT_TRUE(book.getRecipe(L"Alpha")->isDefault);
    EXPECT_FALSE(book.getRecipe(L"beta")->isDefault);
    // One recipe with a control is enough, here Alpha. The answer turns false below once that
    // recipe has been replaced.
    EXPECT_TRUE(book.hasInputs());
    // Looking up is case sensitive, although the sorting is not.
    EXPECT_EQ(book.getRecipe(L"alpha"), nullptr);

    ASSERT_TRUE(book.load("<r><recipe name=\"only\"/></r>", false, true));
    EXPECT_EQ(book.getRecipesByName(), std::vector<std::wstring>{L"only"});
    EXPECT_FALSE(book.hasInputs());

    // A DJ-mode load keeps the recipes and replaces the DJs.
    ASSERT_TRUE(book.load("<r><dj name=\"second\"/><recipe name=\"root level\"/></r>", false, false));
    EXPECT_EQ(book.getDJsByName(), std::vector<std::wstring>{L"second"});
    EXPECT_EQ(book.getRecipesByName(), std::vector<std::wstring>{L"only"});
}

std::unique_ptr<DJ> makeDJ(const std::wstring& name, const std::string& definition, const unsigned char* id) {
    auto dj = std::make_unique<DJ>();
    dj->name = name;
    dj->definition = definition;
    // A null id leaves the DJ without an identifier.
    dj->setAUID(id);
    return dj;
}

TEST_F(RecipeBookTest, AddDJRefusesDuplicatesByDefinitionAndIdentifier) {
    const unsigned char idA[16] = {1};
    const unsigned char idB[16] = {2};
    RecipeBook book;
    // The book takes over a DJ that it accepts, which is why the pointer is released into the
    // call.
    ASSERT_TRUE(book.addDJ(makeDJ(L"a", "<dj name=\"a\"/>", nullptr).release()));
    ASSERT_TRUE(book.addDJ(makeDJ(L"b", "<dj name=\"b\"/>", idA).release()));

    struct Case {
        const char* label;
        std::string definition;
        const unsigned char* id;
        bool added;
    } cases[] = {
        {"same text, no ids", "<dj name=\"a\"/>", nullptr, false},
        {"text differing in ASCII case only", "<DJ NAME=\"A\"/>", nullptr, false},
        {"same text, one id", "<dj name=\"a\"/>", idA, true},
        {"same text, same id", "<dj name=\"b\"/>", idA, false},
        {"same text, other id", "<dj name=\"b\"/>", idB, true},
        {"same text, id on one side only", "<dj name=\"b\"/>", nullptr, true},
        {"other text", "<dj name=\"c\"/>", nullptr, true},
        {"non-ASCII letters keep their case", "<dj name=\"\xc3\xa9\"/>", nullptr, true},
    };
    // Every case gets its own book, so a candidate that was added cannot turn a later one into a
    // duplicate. A DJ is refused when the text matches apart from ASCII case and the identifiers
    // are equal or missing on both sides. The same identifier with another text is accepted: idA
    // is already used by b when it is added with the text of a.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecipeBook copy;
        ASSERT_TRUE(copy.addDJ(makeDJ(L"a", "<dj name=\"a\"/>", nullptr).release()));
        ASSERT_TRUE(copy.addDJ(makeDJ(L"b", "<dj name=\"b\"/>", idA).release()));
        // The capital form of the accented letter in the last case; the two must count as
        // different texts.
        ASSERT_TRUE(copy.addDJ(makeDJ(L"e", "<dj name=\"\xc3\x89\"/>", nullptr).release()));
        std::unique_ptr<DJ> candidate = makeDJ(L"x", c.definition, c.id);
        bool added = copy.addDJ(candidate.get());
        EXPECT_EQ(added, c.added);
        // A refused DJ still belongs to the caller, so the unique_ptr lets go only after a
        // successful add.
        if (added) candidate.release();
        EXPECT_EQ(copy.djs.size(), added ? 4u : 3u);
    }
}

class RemovalListener : public librarytest::RecordingListener {
public:
    void removeDJ(DJ* dj, void* context) override {
        // The name is copied during the call, so the record does not depend on the DJ afterwards.
        // A question mark is added when the context is not the one passed to cleanDJs.
        removed.push_back(narrow(dj->name) + (context == this ? "" : "?"));
    }
    std::vector<std::string> removed;
};

TEST_F(RecipeBookTest, CleanDJsRemovesMarkedDJsAndAnnouncesThemInOrder) {
    RecipeBook book;
    // Pushed directly into the list: the DJs all have an empty definition and no identifier, so
    // addDJ would refuse them as duplicates.
    for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) book.djs.push_back(makeDJ(name, "", nullptr).release());
    // The marks cover two neighbours and the last entry, the places where removing while walking
    // the list could skip one or run past the end.
    book.djs[1]->flags |= Veltracore::kDJRemove;
    book.djs[2]->flags |= Veltracore::kDJRemove;
    book.djs[4]->flags |= Veltracore::kDJRemove;
    RemovalListener listener;
    book.cleanDJs(&listener, &listener);
    EXPECT_EQ(listener.removed, (std::vector<std::string>{"b", "c", "e"}));
    EXPECT_EQ(book.getDJsByName(), (std::vector<std::wstring>{L"a", L"d"}));
    // The list has closed up, so index 0 is a and index 1 is d. The second pass also shows that no
    // listener is needed.
    book.djs[0]->flags |= Veltracore::kDJRemove;
    book.cleanDJs(nullptr, nullptr);
    EXPECT_EQ(book.getDJsByName(), std::vector<std::wstring>{L"d"});
}

TEST_F(RecipeBookTest, SortingListingAndLookUp) {
    RecipeBook book;
    // The sort ignores case and the hyphen but not a leading article: The Beta is placed under t,
    // between beta and zed.
    const wchar_t* names[] = {L"zed", L"Al-pha", L"alpha", L"The Beta", L"beta"};
    for (const wchar_t* name : names) book.djs.push_back(makeDJ(name, "", nullptr).release());
    book.sortDJs();
    std::vector<std::wstring> sorted = book.getDJsByName();
    // "Al-pha" and "alpha" compare equal and are ordered by address.
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_TRUE((sorted[0] == L"Al-pha" && sorted[1] == L"alpha") || (sorted[0] == L"alpha" && sorted[1] == L"Al-pha"));
    // Ties are settled by address, so the result does not depend on the order of pushing.
    EXPECT_LT(static_cast<const void*>(book.djs[0]), static_cast<const void*>(book.djs[1]));
    EXPECT_EQ(sorted[2], L"beta");
    EXPECT_EQ(sorted[3], L"The Beta");
    EXPECT_EQ(sorted[4], L"zed");

    EXPECT_EQ(book.getDJ(std::wstring(L"zed")), book.djs[4]);
    EXPECT_EQ(book.getDJ(std::wstring(L"Zed")), nullptr);
    // The cast selects the overload that looks up by recipe. These DJs were given none, so simply
    // comparing pointers could match a DJ; a null recipe must find nothing.
    EXPECT_EQ(book.getDJ(static_cast<Recipe*>(nullptr)), nullptr);

    DJ* replacement = makeDJ(L"new", "", nullptr).release();
    DJ* old = book.djs[4];
    // The new DJ takes the place of the old one without sorting, so new stands last, where zed
    // was.
    EXPECT_TRUE(book.replaceDJ(old, replacement));
    // The old DJ is no longer in the list, so a second attempt finds nothing to replace.
    EXPECT_FALSE(book.replaceDJ(old, replacement));
    // Replacing hands the old DJ back to the caller, who has to delete it.
    delete old;
    EXPECT_EQ(book.djs[4], replacement);
}

TEST_F(RecipeBookTest, ValidationReportsErrorsOrTheDefinition) {
    testsupport::TempDir dir;
    struct Case {
        const char* label;
        std::string xml;
        int result;
        std::string report;
    } cases[] = {
        {"one valid DJ", djText(""), 0, ""},
        {"invalid style", djText("style=\"x&lt;&amp;\""), 0,
         "<error>\n<msg>[N] Style is invalid: x&lt;&amp;</msg>\n</error>\n"},
        {"no DJ", "<r/>", 0, "<error>\n<msg>Missing dj tag.</msg>\n</error>\n"},
        {"malformed", "<r>", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string djPath = dir.path() + "/check.v3dj";
        // All cases share this path, so each call has to overwrite the report of the case before.
        std::string reportPath = dir.path() + "/report.xml";
        // The temporary stream is closed at the end of the statement, before the validator opens
        // the file.
        std::ofstream(djPath, std::ios::trunc) << c.xml;
        // The result tells only whether the XML could be read: an invalid style or a missing DJ
        // still gives 0 and shows up in the report alone. Special characters in a message are
        // escaped again for the report.
        EXPECT_EQ(RecipeBook::doValidateDJ(djPath.c_str(), reportPath.c_str()), c.result);
        std::ifstream in(reportPath);
        std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The text of a syntax error comes from the parser, so only the beginning of the report is
        // compared.
        if (c.result == 1)
            EXPECT_EQ(report.rfind("<error>\n<msg>", 0), 0u) << report;
        else
            EXPECT_EQ(report, c.report);
    }
}

}  // namespace
