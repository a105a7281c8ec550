// Spice element names, the spice rack and the spice factory of the book.
#include <gtest/gtest.h>

#include "RecipeTestSpices.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/DJ.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"

namespace {

// A jar whose spices are rankings labelled with the jar's tag; it declares
// the attribute "assoc" on the shared spice context.
class TestJar : public SpiceJar {
public:
    TestJar(std::string name, std::string tag) : name(std::move(name)), tag(std::move(tag)) {}
    std::string getName() const override { return name; }
    Spice* createSpice() const override {
        auto* spice = new TestRanking();
        spice->origin = tag;
        return spice;
    }
    TinyContext* setupContext(TinyContext* spiceContext) const override {
        spiceContext->addAttr("assoc");
        return spiceContext;
    }
    std::string name, tag;
};

TestJar genreJar("genre", "first genre jar");
TestJar tweakJar("tweak", "tweak");
SpiceJar* getGenreJar() { return &genreJar; }
SpiceJar* getTweakJar() { return &tweakJar; }

// The rack is process-wide: this program's cases run in this order in one
// process, or each alone; both ways the first case sees no load before it.
TEST(SpiceRack, HoldsNothingUntilTheFirstLoadRegistersTheJars) {
    installTestCatalogue();
    spiceCatalogue().jars = {getGenreJar, getTweakJar};
    EXPECT_TRUE(spiceRackEntries().empty());
    EXPECT_FALSE(isSpice("genre"));

    RecipeBook book;
    ASSERT_TRUE(
        book.load("<r><dj name=\"d\"><recipe name=\"R\"><genre type=\"lock\" assoc=\"broad\"/></recipe>"
                  "</dj></r>",
                  false, false));
    EXPECT_TRUE(book.errors.empty());
    EXPECT_TRUE(isSpice("genre"));
    EXPECT_TRUE(isSpice("tweak"));
    auto* ranking = dynamic_cast<TestRanking*>(book.djs.front()->recipe->coreDistance);
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(ranking->origin, "first genre jar");
    // The jar's declared attribute reaches the element.
    EXPECT_EQ(ranking->seenAttributes, "assoc=broad;type=lock;");

    // A later load does not register the jars again.
    cleanupSpiceRack();
    ASSERT_TRUE(book.load("<r><dj/></r>", false, false));
    EXPECT_TRUE(spiceRackEntries().empty());
}

TEST(SpiceRack, IsSpiceComparesExactlyAndRefusesVariety) {
    cleanupSpiceRack();
    struct Case {
        const char* name;
        bool spice;
    } cases[] = {
        {"acoustic", true},  {"associations", true}, {"buddy", true},     {"combo", true},         {"constraint", true},
        {"discovery", true}, {"fingerprint", true},  {"fixed", true},     {"friendcasting", true}, {"jitter", true},
        {"lyrics", true},    {"lyricstyle", true},   {"modifier", true},  {"modifiers", true},     {"related", true},
        {"variety", false},  {"Acoustic", false},    {"ACOUSTIC", false}, {"acoustic ", false},    {"", false},
        {"genre", false},    {"input", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSpice(c.name), c.spice) << c.name;
    addToSpiceRack(&genreJar);
    EXPECT_TRUE(isSpice("genre"));
    EXPECT_FALSE(isSpice("Genre"));
    cleanupSpiceRack();
}

TEST(SpiceRack, ASecondJarOfTheSameNameReplacesTheFirst) {
    cleanupSpiceRack();
    TestJar other("tweak", "other tweak");
    addToSpiceRack(&tweakJar);
    addToSpiceRack(&other);
    EXPECT_EQ(spiceRackEntries().size(), 1u);
    EXPECT_EQ(findSpiceJar("tweak"), &other);
    cleanupSpiceRack();
    EXPECT_EQ(findSpiceJar("tweak"), nullptr);
}

TEST(SpiceRack, CreateSpiceIgnoresCaseForBuiltinsAndReportsFailures) {
    cleanupSpiceRack();
    installTestCatalogue();
    RecipeBook book;
    Recipe recipe(L"R");
    struct Case {
        const char* element;
        bool made;
        const char* error;  // null: none
    } cases[] = {
        {"acoustic", true, nullptr},   {"ACOUSTIC", true, nullptr},
        {"Variety", true, nullptr},    {"variety", true, nullptr},
        {"Discovery", false, nullptr}, {"buddy", false, nullptr},
        {"nothing", false, nullptr},   {"FIXED", false, "[R] Spice was unable to initialize: FIXED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        book.errors.clear();
        TinyNode node(c.element);
        std::unique_ptr<Spice> spice(book.createSpice(&recipe, &node));
        EXPECT_EQ(spice != nullptr, c.made);
        if (c.error == nullptr)
            EXPECT_TRUE(book.errors.empty());
        else
            EXPECT_EQ(book.errors, std::vector<std::wstring>{expand(c.error)});
    }
    // The rack comes first: a jar under a built-in name takes it over.
    TestJar takeover("acoustic", "from the rack");
    addToSpiceRack(&takeover);
    TinyNode node("acoustic");
    std::unique_ptr<Spice> spice(book.createSpice(&recipe, &node));
    auto* ranking = dynamic_cast<TestRanking*>(spice.get());
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(ranking->origin, "from the rack");
    TinyNode upper("Acoustic");
    std::unique_ptr<Spice> builtin(book.createSpice(&recipe, &upper));
    ASSERT_NE(dynamic_cast<TestRanking*>(builtin.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TestRanking*>(builtin.get())->origin, "builtin");
    cleanupSpiceRack();
}

}  // namespace
