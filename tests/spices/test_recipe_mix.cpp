// A recipe song mix over a generated library: the default ranking scores,
// the collector keeps its size, artist window and kept seeds, and several
// seeds are pooled when the recipe aggregates them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/Song.h"
#include "mixing/DJ.h"
#include "mixing/MixFunctions.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "spices/SpiceCatalogue.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

class RecipeMix : public ::testing::Test {
protected:
    void SetUp() override { installSpiceCatalogue(); }

    // Wraps the element in a DJ and returns that DJ's recipe. A book without DJs gives null, which
    // is why callers assert on the result before using it. The recipe is reached through the
    // fixture's book and stays usable for the whole test.
    Recipe* loadRecipe(const std::string& element) {
        EXPECT_TRUE(book.load("<r><dj name=\"d\">" + element + "</dj></r>", false, false));
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    RecipeBook book;
};

TEST_F(RecipeMix, DefaultRankingMixKeepsSizeWindowAndSeeds) {
    Recipe* recipe = loadRecipe("<recipe/>");
    ASSERT_NE(recipe, nullptr);
    MixLibrary lib(300, 20, 2);
    // One seed and three seeds take different ways through the mix: the latter has to deal with
    // several reference songs at once.
    for (size_t seedCount : {1u, 3u}) {
        seedRandom(static_cast<unsigned>(seedCount));
        std::vector<MusicData*> seeds;
        // Takes library positions 0, 40 and 80, so the seeds are distinct songs.
        for (size_t i = 0; i < seedCount; ++i) seeds.push_back(lib.list[i * 40]);
        MixEngine engine(15, 0);
        engine.candidates = lib.list;
        // The true keeps the seeds in the result and the 3 is the artist window that is checked
        // below.
        engine.mix(nullptr, seeds, nullptr, nullptr, recipe, 15, 0, true, 3, 0);
        std::vector<Song*> got;
        for (int i = 0; i < engine.collector.getCount(); ++i) got.push_back(engine.collector.getSong(i));
        ASSERT_EQ(got.size(), 15u) << seedCount;
        // A set drops repeated pointers, so equal sizes mean that no song was taken twice.
        EXPECT_EQ(std::set<Song*>(got.begin(), got.end()).size(), got.size());
        // With a single seed the order is predictable: the seed comes first and each later song is
        // compared with up to three songs before it. Song 1 is compared with song 0, song 5 with
        // songs 2 to 4.
        if (seedCount == 1) {
            EXPECT_EQ(got.front(), seeds.front());
            for (size_t i = 1; i < got.size(); ++i)
                for (size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) EXPECT_NE(got[i]->artist, got[j]->artist) << i;
        }
        // The context outlives the mix and still lists the seeds in the order given.
        EXPECT_EQ(engine.context->seeds, seeds);
        EXPECT_EQ(engine.context->collector, nullptr);  // set only while scoring
    }
}

// Takes ownership of the mix definitions that the mix functions hand out through their callback.
struct Stored {
    std::vector<std::unique_ptr<BySongs>> definitions;
};

// The callback receives its target as an untyped pointer, so the context passed along with it must
// be the address of a Stored.
void keep(BySongs* definition, void* context) { static_cast<Stored*>(context)->definitions.emplace_back(definition); }

TEST_F(RecipeMix, GenreMixAndRemixThroughTheRecipe) {
    Recipe* recipe = loadRecipe("<recipe/>");
    ASSERT_NE(recipe, nullptr);
    librarytest::RecordingListener listener;
    Engine library(&listener, false, false);
    seedRandom(8);
    std::vector<Song*> songs;
    // Odd numbers become Rock and even ones Jazz, 20 songs each. Artists repeat every 8 songs and
    // albums every 4, so the Rock songs share just four artists, A1, A3, A5 and A7.
    for (int i = 0; i < 40; ++i) {
        const std::wstring n = std::to_wstring(i);
        Song* s = librarytest::addTagged(library, L"/r/" + n + L".fak",
                                         librarytest::tags(L"T" + n, L"A" + std::to_wstring(i % 8),
                                                           L"B" + std::to_wstring(i % 4), i % 2 ? L"Rock" : L"Jazz"));
        ASSERT_NE(s, nullptr);
        // The songs get their flag and feature values by hand, drawn from the generator seeded
        // above so that each run sees the same library.
        s->flags |= kSongHasData;
        for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 2001 - 1000);
        songs.push_back(s);
    }
    // Song 1 has an odd number, so its genre is Rock.
    std::vector<const Genre*> rock{songs[1]->genre};
    std::vector<Song*> out;
    Stored stored;
    mix(&library, rock, out, nullptr, nullptr, recipe, 10, 0, keep, &stored, 0, 0, 4);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(std::set<Song*>(out.begin(), out.end()).size(), out.size());
    ASSERT_EQ(stored.definitions.size(), 1u);
    EXPECT_EQ(stored.definitions[0]->seeds.size(), 16u);  // 20 rock songs less 4 seeds
    EXPECT_EQ(stored.definitions[0]->profileWeight, 0);

    // The seeds come from three different artists, A0, A1 and A6, and from both genres.
    std::vector<MusicData*> seeds{songs[0], songs[9], songs[22]};
    std::vector<Song*> first;
    Stored mixes;
    mix(&library, seeds, first, nullptr, nullptr, recipe, 12, 0, true, keep, &mixes, 0, 0, 4);
    ASSERT_EQ(mixes.definitions.size(), 1u);
    // A borrowed pointer: the definition stays owned by the list, which has to outlive the remix.
    BySongs* generator = mixes.definitions[0].get();
    // Works in place on the stored definition, so the new songs are read from the generator and
    // not from an output vector.
    remix(&library, generator, nullptr, nullptr, recipe, 12, 0, 0, 0, true);
    EXPECT_EQ(generator->songs.size(), 12u);
    EXPECT_EQ(std::set<Song*>(generator->songs.begin(), generator->songs.end()).size(), 12u);
}

}  // namespace
