// The acoustic ranking read from recipe elements, and the default ranking
// that follows the recipe parameters.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "expr/Expression.h"
#include "foundation/CocoaUtil.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/AcousticDistance.h"
#include "spices/SpiceCatalogue.h"

using namespace Veltracore;

namespace {

// The book holds the recipe that load returns, and the recipe holds the ranking under test, so the
// pointers used in the tests are good only until the next load. The spice catalogue is installed
// first because reading the acoustic element depends on it.
class AcousticTest : public ::testing::Test {
protected:
    void SetUp() override { installSpiceCatalogue(); }

    Recipe* load(const std::string& recipeInner) {
        EXPECT_TRUE(
            book.load("<r><dj name=\"d\"><recipe name=\"R\">" + recipeInner + "</recipe></dj></r>", false, false));
        return book.djs.front()->recipe;
    }
    // A mix context holding the recipe's parameters as setup stores them.
    void prepare(MixEngine& mix, Recipe* recipe, int legacyStyle) {
        // The legacy style has to be set before the setup spices run, because they carry it into
        // the parameters of the mix context.
        recipe->setLegacy(legacyStyle, 0);
        mix.use(nullptr, recipe);
        std::vector<MusicData*> seeds;
        recipe->applySetupSpices(mix, nullptr, kMixTypeMix, seeds);
    }

    RecipeBook book;
};

TEST_F(AcousticTest, AttributesGiveSettingsAndErrors) {
    struct Case {
        const char* attributes;
        const char* error;  // null: none
        int style;
        bool styleExpression;
        int version;
        bool versionExpression;
        // A missing style stays at 20, while a missing version leaves 2 in the field and adds an
        // expression that is asked instead. Styles 0 and 200 are accepted and 250 is not; a bad
        // style falls back to 20 and a bad version to 2, each with one error. 12.5 is no whole
        // number and becomes an expression. Only "on" and "true" in lower case switch the group
        // on, and other words are ignored without an error.
        bool group;
    } cases[] = {
        {"", nullptr, 20, false, 2, true, false},
        {"style=\"0\" version=\"1\" group=\"on\"", nullptr, 0, false, 1, false, true},
        {"style=\"200\" version=\"2\" group=\"true\"", nullptr, 200, false, 2, false, true},
        {"style=\"250\" version=\"2\"", "[R] Acoustic style is invalid: 250", 20, false, 2, false, false},
        {"style=\"99999999999999\" version=\"2\"", "[R] Acoustic style is invalid: 99999999999999", 20, false, 2, false,
         false},
        {"style=\"12.5\" version=\"2\"", nullptr, 20, true, 2, false, false},
        {"style=\"((\" version=\"2\"", "[R] Acoustic style is invalid: ((", 20, false, 2, false, false},
        {"version=\"3\"", "[R] Acoustic version is invalid: 3", 20, false, 2, false, false},
        {"version=\"0\"", "[R] Acoustic version is invalid: 0", 20, false, 2, false, false},
        {"version=\"two\"", "[R] Acoustic version is invalid: two", 20, false, 2, false, false},
        {"group=\"yes\" version=\"1\"", nullptr, 20, false, 1, false, false},
        {"group=\"On\" version=\"1\"", nullptr, 20, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // One book serves all the cases. The exact comparison of errors below therefore also
        // requires that a load drops the messages of the one before.
        Recipe* recipe = load(std::string("<acoustic ") + c.attributes + "/>");
        auto* acoustic = dynamic_cast<AcousticDistance*>(recipe->coreDistance);
        ASSERT_NE(acoustic, nullptr);
        // A ranking named in the recipe takes the place of the default one, which is then absent.
        EXPECT_EQ(recipe->defaultDistance, nullptr);
        if (c.error == nullptr)
            EXPECT_TRUE(book.errors.empty());
        else
            EXPECT_EQ(book.errors, std::vector<std::wstring>{expand(c.error)});
        EXPECT_EQ(acoustic->style, c.style);
        EXPECT_EQ(acoustic->styleExpression != nullptr, c.styleExpression);
        EXPECT_EQ(acoustic->version, c.version);
        EXPECT_EQ(acoustic->versionExpression != nullptr, c.versionExpression);
        EXPECT_EQ(acoustic->group, c.group);
        EXPECT_TRUE(acoustic->canAggregate());
    }
}

TEST_F(AcousticTest, StyleExpressionIsTruncatedAtEachRequest) {
    Recipe* recipe = load("<acoustic style=\"12.5\" version=\"1\"/>");
    auto* acoustic = dynamic_cast<AcousticDistance*>(recipe->coreDistance);
    MixEngine mix;
    prepare(mix, recipe, 0);
    // The expression wins over the style field, which still holds 20, and 12.5 is cut to 12.
    // Version 1 means the profile angle is not used.
    EXPECT_EQ(acoustic->getStyle(mix), 12);
    EXPECT_FALSE(acoustic->getUseAngle(mix));
}

TEST_F(AcousticTest, DefaultRankingFollowsStyleAndVersionParameters) {
    Recipe* recipe = load("");
    auto* ranking = dynamic_cast<AcousticDistance*>(recipe->coreDistance);
    ASSERT_NE(ranking, nullptr);
    // With no ranking element the default one is put in as the core ranking, so both pointers lead
    // to the same object.
    EXPECT_EQ(recipe->defaultDistance, recipe->coreDistance);
    EXPECT_TRUE(recipe->canAggregate());

    MixEngine mix;
    prepare(mix, recipe, 35);
    // The 35 passed to setLegacy arrives here by way of the context. The version was set to 0
    // there, which selects the angle.
    EXPECT_EQ(ranking->getStyle(mix), 35);
    EXPECT_TRUE(ranking->getUseAngle(mix));

    // Changing the parameters changes the next answers of the same ranking object, so it may not
    // keep a value from an earlier request. 7.9 is cut to 7, not rounded to 8.
    mix.context->setParam(L"@version", new NumberExpression(1));
    mix.context->setParam(L"@style", new NumberExpression(7.9));
    EXPECT_FALSE(ranking->getUseAngle(mix));
    EXPECT_EQ(ranking->getStyle(mix), 7);

    // Without the parameters the expressions give 0: no profile term, and
    // the profile angle.
    MixEngine bare;
    bare.use(nullptr, nullptr);
    EXPECT_EQ(ranking->getStyle(bare), 0);
    EXPECT_TRUE(ranking->getUseAngle(bare));
    EXPECT_EQ(ranking->version, 0);
}

TEST_F(AcousticTest, GroupProfileNeedsAStyleAndTwoAnalysedSeeds) {
    AcousticDistance acoustic;
    Engine engine(nullptr, false, false);
    VirtualData analysed(0);
    std::vector<MusicData*> seeds{&analysed};

    auto* held = new Profile();
    // From here on the ranking owns the profile, so the test must not delete it.
    acoustic.setProfile(held);
    acoustic.style = 0;
    // With style 0 the call returns without touching the profile it already holds.
    acoustic.setProfile(&engine, seeds);
    EXPECT_EQ(acoustic.groupProfile.get(), held);

    acoustic.style = 20;
    // Now the style asks for a profile, but one seed is too few for a group. The old profile is
    // dropped rather than kept, so held must not be used after this call.
    acoustic.setProfile(&engine, seeds);
    EXPECT_EQ(acoustic.groupProfile, nullptr);
}

}  // namespace
