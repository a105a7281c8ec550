// Recipe files naming the ranking and modifier spices, mutated at random,
// still load and give distances that can be evaluated: the readers of jitter,
// modifier, combo, tweak, related and association elements never crash (run
// it under AddressSanitizer) and every tweak keeps an index it can read.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "engine/Album.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/AcousticTweak.h"
#include "spices/SpiceCatalogue.h"
#include "tests/spices/RankingFixture.h"

using namespace Veltracore;

namespace {

// Two well-formed documents feed the fuzzing: the first holds recipe A, the second recipes B and
// C. Rounds 0 and 1 load them unchanged and the later rounds alternate between them as the base
// for mutation. An element added here gets fuzzed as well, but each recipe must still give a song
// distance, since the test demands one in the first two rounds.
const char* const kSeeds[] = {
    "<r><recipe name=\"A\"><jitter low=\"0.8\" high=\"2\" exp=\"on\" cond=\"year &gt; 1\"><combo type=\"mult\">"
    "<fixed distance=\"3\" weight=\"2\"/><acoustic style=\"0\" weight=\"0.5\" cond=\"1\"/></combo></jitter>"
    "<modifiers cond=\"1\"><modifier weight=\"2\" cond=\"year\">year = 1990</modifier>"
    "<modifier weight=\"0.5\"/></modifiers><tweak index=\"bass\" weight=\"3\" more=\"off\"/></recipe></r>",
    "<r><recipe name=\"B\"><related hops=\"3\" weight=\"2\"><associations><fingerprint/></associations>"
    "</related><tweak index=\"multienergy\"/><tweak index=\"energy\" cond=\"seed year\" weight=\"1.5\"/>"
    "</recipe><recipe name=\"C\"><combo><lyrics/><lyricstyle/><modifiers><fixed/><modifier weight=\"7\">"
    "title</modifier></modifiers></combo><tweak index=\"34\"/></recipe></r>",
};

// Fragments aimed at the parser's weak spots: unbalanced tags, attribute openings that swallow the
// text behind them up to the next quote, an unclosed "((" for the expression parser, and a byte
// that cannot occur in UTF-8. Among the numbers, 35 lies one above the tweak range of 0 to 34
// checked below and 99999999999 does not fit into 32 bits.
const char* const kTokens[] = {"<",
                               ">",
                               "/>",
                               "\"",
                               "<fixed/>",
                               "<jitter>",
                               "</jitter>",
                               "<combo>",
                               "</combo>",
                               "<tweak index=\"",
                               "<modifier weight=\"",
                               "weight=\"",
                               "index=\"",
                               "35",
                               "99999999999",
                               "0",
                               "((",
                               "hops=\"",
                               "-1",
                               "&amp;",
                               "\xff"};

// Applies one to three random edits to its own copy of the text. The position may equal the
// length, where inserting a token is still valid, but the edits that need an existing byte do
// nothing there, so a round can return the text unchanged.
std::string mutate(std::string text, std::mt19937& random) {
    int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
        size_t at = random() % (text.size() + 1);
        switch (random() % 4) {
            case 0:
                // The mask lets through every byte value, zero included; the string carries its
                // length, so a zero byte does not shorten it.
                if (at < text.size()) text[at] = static_cast<char>(random() & 0xff);
                break;
            case 1:
                text.insert(at, kTokens[random() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 2:
                // Removes 1 to 12 bytes; erase stops at the end of the text when fewer remain.
                if (at < text.size()) text.erase(at, 1 + random() % 12);
                break;
            default:
                // Repeats a stretch of up to 48 bytes right in front of itself, which doubles
                // attributes or whole elements. The substr call makes a separate copy first, so
                // inserting into the same string is well defined.
                if (at < text.size()) text.insert(at, text.substr(at, 1 + random() % 48));
                break;
        }
    }
    return text;
}

class RankingFileFuzz : public RankingFixture {};

TEST_F(RankingFileFuzz, MutatedRecipesLoadAndScore) {
    acousticPowerWords = true;
    // The fixed seed and the plain modulo arithmetic in mutate give the same sequence of texts on
    // each run, so a failing round can be repeated.
    std::mt19937 random(1812);
    Song* seed = song(1990, 20);
    Song* candidate = song(2000, 40);
    Album album;
    album.profile = new Profile();
    // The candidate is also one of the seeds, so scoring it covers the comparison of a song with
    // itself.
    std::vector<MusicData*> seeds{seed, candidate};
    std::vector<ProfileProvider*> providers{&album, seed};
    int scored = 0;
    for (int round = 0; round < 3002; ++round) {
        // The seeds themselves first: every recipe of them scores.
        std::string text = round < 2 ? kSeeds[round] : mutate(kSeeds[round % 2], random);
        RecipeBook fuzzed;
        // Refusing a damaged text is an accepted outcome; the checks below concern whatever still
        // loads.
        if (!fuzzed.load(text, false, true)) continue;
        for (Recipe* recipe : fuzzed.recipes) {
            // Both engines are new for each recipe and take it through use before they are handed
            // to createDistance, so no state carries over from the previous recipe.
            MixEngine songMix;
            songMix.use(nullptr, recipe);
            ProfileMixEngine profiles;
            profiles.use(nullptr, recipe);
            std::unique_ptr<SongDistance> distance(recipe->createDistance(songMix, &engine, seeds, nullptr));
            // A mutated recipe may have no usable ranking and give null, but the three intact
            // recipes must give a distance.
            if (round < 2) {
                EXPECT_NE(distance, nullptr) << squash(recipe->name);
            }
            if (distance) {
                (*distance)(candidate);
                // The score and the debug text are thrown away: running the code under the
                // sanitizer is the check, and the counter records that it happened.
                distance->debug();
                ++scored;
            }
            std::unique_ptr<ProfileProviderDistance> profile(recipe->createDistance(profiles, &engine, providers));
            if (profile) (*profile)(&album);
            for (Spice* spice : recipe->spices) {
                auto* tweak = dynamic_cast<AcousticTweak*>(spice);
                if (tweak == nullptr) continue;
                // Whatever the mutated attribute said, the stored index must be one of these
                // values; a 35 kept as read would fail here.
                EXPECT_TRUE((tweak->index >= 0 && tweak->index <= 34) || tweak->index == 99 || tweak->index == 100)
                    << tweak->index;
                StringConcatenator stats;
                tweak->appendStats(stats, candidate);
                tweak->appendStats(stats, &album);
                tweak->describe();
                // Creating a metric may give null; when there is one, it must cope with an album
                // although it was made for a song mix.
                std::unique_ptr<SpiceMetric> metric(tweak->createSpiceMetric(songMix, &engine, seeds));
                if (metric) metric->isRelevant(&album);
            }
        }
    }
    acousticPowerWords = false;
    // Guards against a run in which nearly all texts are refused and nothing is tested. The intact
    // recipes supply 3 evaluations, so at least 148 must come from mutated ones.
    EXPECT_GT(scored, 150);
}

}  // namespace
