#pragma once
// A small library for the ranking spice tests: songs with hand-set years,
// analysis values, fingerprints and lyric statistics, a recipe book that
// reads one recipe, and a mix engine whose context carries parameters.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "foundation/TinyDOM.h"
#include "mixing/DJ.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/ProfileProviderDistance.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/SongDistance.h"
#include "spices/SpiceCatalogue.h"

class RankingFixture : public ::testing::Test {
protected:
    void SetUp() override { installSpiceCatalogue(); }

    // Reads one recipe named R holding the given elements.
    Recipe* load(const std::string& recipeInner) {
        EXPECT_TRUE(
            book.load("<r><dj name=\"d\"><recipe name=\"R\">" + recipeInner + "</recipe></dj></r>", false, false));
        EXPECT_FALSE(book.djs.empty());
        return book.djs.empty() ? nullptr : book.djs.front()->recipe;
    }

    Veltracore::Song* song(int year, int value = 0) {
        songs.push_back(std::make_unique<Veltracore::Song>());
        Veltracore::Song* s = songs.back().get();
        s->flags |= Veltracore::kSongHasData;
        s->year = static_cast<int16_t>(year);
        for (int i = 0; i < Veltracore::kAnalysisValues; ++i) s->values[i] = static_cast<int16_t>(value);
        return s;
    }

    // A mix context without library, with the given numeric parameters.
    void prepare(std::initializer_list<std::pair<const wchar_t*, double>> params = {}) {
        mix.use(nullptr, nullptr);
        profileMix.use(nullptr, nullptr);
        for (const auto& [name, value] : params) {
            mix.context->setParam(name, new NumberExpression(value));
            profileMix.context->setParam(name, new NumberExpression(value));
        }
    }

    std::unique_ptr<Veltracore::SongDistance> distanceOf(Recipe* recipe, std::vector<Veltracore::MusicData*> seeds) {
        return std::unique_ptr<Veltracore::SongDistance>(recipe->createDistance(mix, &engine, seeds, nullptr));
    }

    std::vector<std::wstring> errors(std::initializer_list<const wchar_t*> texts) {
        return std::vector<std::wstring>(texts.begin(), texts.end());
    }

    RecipeBook book;
    Veltracore::MixEngine mix;
    Veltracore::ProfileMixEngine profileMix;
    Veltracore::Engine engine{nullptr, false, false};
    std::vector<std::unique_ptr<Veltracore::Song>> songs;
};

// An element built by hand, for children that a file's schema would drop.
inline std::unique_ptr<TinyNode> element(const std::string& name,
                                         std::initializer_list<std::pair<std::string, std::string>> attributes = {},
                                         std::vector<std::unique_ptr<TinyNode>> children = {}) {
    auto node = std::make_unique<TinyNode>(name);
    for (const auto& [key, value] : attributes) node->set(key, value);
    for (auto& child : children) node->children.push_back(child.release());
    return node;
}

template <typename... Nodes>
std::vector<std::unique_ptr<TinyNode>> nodes(Nodes... list) {
    std::vector<std::unique_ptr<TinyNode>> out;
    (out.push_back(std::move(list)), ...);
    return out;
}
