// DJ and recipe files mutated at random still load into sane books: the
// reader never crashes (run it under AddressSanitizer), a failed parse
// leaves exactly one error, and every DJ read keeps its settings in range.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "mixing/DJ.h"
#include "mixing/InputControls.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/AcousticDistance.h"
#include "spices/SpiceCatalogue.h"

using namespace Veltracore;

namespace {

// Well-formed starting texts, so that a few edits still leave enough structure for the reader to
// get past the outer tags. They cover nested recipes, entities inside expressions, a two-byte
// UTF-8 name and recipes standing beside a DJ.
const char* const kSeeds[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v3dj><dj name=\"Mellow \xc3\xa9\" creator=\"me\" avatar=\"a.png\" "
    "description=\"calm\" requires=\"3\" shuffle=\"entropy\" style=\"120\" variety=\"7\" "
    "id=\"01234567-89ab-cdef-0123-456789abcdef\"><context tempo=\"1\"><era low=\"1990\" high=\"2000\"/></context>"
    "<recipe name=\"R\" aggregate=\"on\"><input param=\"loud\" type=\"checkbox\" label=\"L\" value=\"on\"/>"
    "<input param=\"lvl\" type=\"slider\" min=\"0.5\" max=\"2\" value=\"1.25\" minLabel=\"a\" maxLabel=\"b\"/>"
    "<acoustic style=\"param &quot;lvl&quot; * 10\" group=\"on\"><cond>year &gt; 1990</cond></acoustic>"
    "<modifier weight=\"2\"><acoustic/></modifier><constraint type=\"x\"/></recipe></dj></v3dj>",
    "<r><recipe name=\"one\" default=\"1\"><acoustic style=\"15\" version=\"1\"/></recipe>"
    "<recipe name=\"two\" hidden=\"false\"><input param=\"p\" type=\"knob\"/><fixed/><discovery/></recipe>"
    "<dj name=\"x\"/></r>",
    "<r><dj name=\"a\"><recipe name=\"attributes\"><genre assoc=\"common\" weight=\"0.5\" cond=\"year &gt; 1\"/>"
    "<geo type=\"lock\" threshold=\"1\"/><era type=\"bend\" mode=\"local\" range=\"3\" end=\"on\"/>"
    "<popularity type=\"mixed\" absolute=\"off\" threshold=\"0.3\"/><social source=\"ac\" core=\"on\"/>"
    "<angle/></recipe></dj></r>",
};

// Fragments that upset nesting, quoting, comments and CDATA. The numeric references name
// characters XML does not allow: 0, and 0x110000, one past the last code point. 0xff never occurs
// in UTF-8, 0xc3 is a lead byte lacking its continuation, and the long number does not fit 32
// bits.
const char* const kTokens[] = {"<",
                               ">",
                               "/>",
                               "\"",
                               "&amp;",
                               "&#0;",
                               "&#x110000;",
                               "<recipe>",
                               "</recipe>",
                               "<dj name=\"q\">",
                               "</dj>",
                               "<acoustic style=\"",
                               "<input type=\"slider\" value=\"",
                               "<![CDATA[",
                               "]]>",
                               "<!--",
                               "-->",
                               "\xff",
                               "\xc3",
                               "style=\"",
                               "9999999999"};

// Applies one to six edits to its own copy of the text. Some may change nothing, for instance when
// the position falls at the end of the text.
std::string mutate(std::string text, std::mt19937& random) {
    int edits = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < edits; ++i) {
        // The position may equal the size. That is valid for an insertion, but overwriting,
        // erasing and duplicating need an existing byte and check for it.
        size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
            case 0:
                if (!text.empty() && at < text.size()) text[at] = static_cast<char>(random() & 0xff);
                break;
            case 1:
                text.insert(at, kTokens[random() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 2:
                // Removes 1 to 16 bytes; erase stops at the end of the text if fewer remain.
                if (at < text.size()) text.erase(at, 1 + random() % 16);
                break;
            case 3:
                // Doubles a run of 1 to 64 bytes in place, which can repeat attributes or tags.
                // substr copies the run first, so the insertion does not read from the text it is
                // changing.
                if (at < text.size()) text.insert(at, text.substr(at, 1 + random() % 64));
                break;
            default:
                text.insert(at, 1, static_cast<char>(random() & 0xff));
                break;
        }
    }
    return text;
}

TEST(DJFileFuzz, MutatedFilesLoadIntoSaneBooks) {
    installSpiceCatalogue();
    // The fixed seed gives the same texts on every run, so a failure comes back in the same round.
    // Adding a draw or changing the tables alters the rounds that follow.
    std::mt19937 random(20261218);
    // The accepted modes have a gap from 6 to 8, so a range check would not be enough.
    const std::set<int> modes = {0, 1, 2, 3, 4, 5, 9};
    for (int round = 0; round < 3000; ++round) {
        std::string text = mutate(kSeeds[round % 2], random);
        // Each text is read under both settings of the flag, with a fresh book so that errors are
        // counted from zero.
        for (bool recipeFile : {false, true}) {
            RecipeBook book;
            bool loaded = book.load(text, false, recipeFile);
            if (!loaded) {
                // Stops the test at the first mismatch and prints the text that caused it.
                ASSERT_EQ(book.errors.size(), 1u) << text;
                EXPECT_TRUE(book.djs.empty());
                EXPECT_TRUE(book.recipes.empty());
                continue;
            }
            EXPECT_LE(book.djs.size(), 1u);
            for (DJ* dj : book.djs) {
                EXPECT_GE(dj->style, 0);
                EXPECT_LE(dj->style, 200);
                EXPECT_EQ(modes.count(dj->shuffleMode), 1u);
                // A DJ may load without a recipe; its own settings have been checked by this
                // point.
                if (dj->recipe == nullptr) continue;
                // Evaluate the ranking's expressions in a mix context.
                MixEngine mix;
                // The mix gets its DJ and recipe, then the setup spices run, and only then are the
                // ranking's expressions evaluated, since they may read parameters from the
                // context.
                mix.use(dj, dj->recipe);
                std::vector<MusicData*> seeds;
                dj->recipe->applySetupSpices(mix, nullptr, kMixTypeMix, seeds);
                // The cast gives null for a missing ranking or one of another kind, and both are
                // skipped.
                if (auto* acoustic = dynamic_cast<AcousticDistance*>(dj->recipe->coreDistance)) {
                    // The results are dropped: the point is that evaluation survives whatever
                    // expression the mutation left behind.
                    acoustic->getStyle(mix);
                    acoustic->getUseAngle(mix);
                }
            }
        }
    }
}

}  // namespace
