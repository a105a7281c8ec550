// The user-chosen song order: plain columns, reversed order, sub-sorts,
// role artists, and user expression columns whose values are computed once
// per song.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Artist.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/SongFieldText.h"
#include "expr/SongSorter.h"
#include "tests/expr/FilterLibrary.h"

namespace {

using namespace Veltracore;
using filtertest::FilterLibrary;
using filtertest::titles;
using Titles = std::vector<std::string>;

class SongOrder : public ::testing::Test {
protected:
    ~SongOrder() override { resetExprFields(); }

    // Sorts a copy of the library's list. The sort is stable, so songs with equal keys keep
    // library order and the expected lists are definite.
    Titles sorted(int column, bool ascending, bool subsort) {
        std::vector<Song*> songs = lib.all;
        std::stable_sort(songs.begin(), songs.end(), SongSorter(column, ascending, subsort));
        return titles(songs);
    }

    FilterLibrary lib;
};

TEST_F(SongOrder, PlainColumns) {
    struct Case {
        int column;
        bool ascending;
        bool subsort;
        Titles expected;
    };
    // Reversing the order does not reverse ties: in column 4, Beta stands before Delta and Alpha
    // before Gamma in both directions.
    const Case cases[] = {
        {4, false, false, {"Beta", "Delta", "Alpha", "Gamma", "Epsilon"}},
        {4, true, false, {"Epsilon", "Alpha", "Gamma", "Beta", "Delta"}},
        {5, true, false, {"Epsilon", "Alpha", "Beta", "Gamma", "Delta"}},
        {3, false, false, {"Gamma", "Epsilon", "Delta", "Beta", "Alpha"}},
        {0, true, true, {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
        {0, false, true, {"Epsilon", "Delta", "Gamma", "Beta", "Alpha"}},
        {1, true, true, {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
        {19, true, false, {"Gamma", "Epsilon", "Delta", "Alpha", "Beta"}},
        {7, false, false, {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
        {8, true, false, {"Gamma", "Epsilon", "Delta", "Alpha", "Beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(sorted(c.column, c.ascending, c.subsort), c.expected);
    }
}

TEST_F(SongOrder, SongsWithoutTheRoleArtistComeLast) {
    Artist* zed = lib.engine.createArtist(L"Zed", nullptr);
    Artist* abe = lib.engine.createArtist(L"Abe", nullptr);
    lib.delta->setCustomField(kFieldComposer, zed);
    lib.beta->setCustomField(kFieldComposer, abe);
    // Ascending gives Abe before Zed; the three songs with no composer follow in library order.
    EXPECT_EQ(sorted(14, true, false), (Titles{"Beta", "Delta", "Alpha", "Gamma", "Epsilon"}));
}

TEST_F(SongOrder, ExpressionColumnsPutEmptyTextsBeforeOthersAtZero) {
    // Songs rated above 2 have a negative value, the others the empty text.
    ASSERT_TRUE(addExprField("Low", "rating", 1));
    // The slot owns its expression, so the parsed one is deleted before the hand-built one takes
    // its place. Slot 0 is column 33.
    delete exprFieldExpression[0];
    exprFieldExpression[0] = new ConditionalExpression(parseExpression("rating > 2", 0),
                                                       parseExpression("rating - 10", 0), new StringExpression(""));
    // Alpha, rated 3, gets 3 - 10 = -7. Taken as 0, an empty text would come after it; instead the
    // three empty ones lead, and in descending order they come last.
    const Titles expected{"Gamma", "Delta", "Epsilon", "Alpha", "Beta"};
    EXPECT_EQ(sorted(33, true, false), expected);
    std::vector<Song*> songs = lib.all;
    sortSongs(songs, 33, true, false);
    EXPECT_EQ(titles(songs), expected);
    sortSongs(songs, 33, false, false);
    EXPECT_EQ(titles(songs), (Titles{"Beta", "Alpha", "Gamma", "Delta", "Epsilon"}));
}

TEST_F(SongOrder, ExpressionColumnsOfNumbers) {
    ASSERT_TRUE(addExprField("Age", "2010 - year", 1));
    std::vector<Song*> songs = lib.all;
    sortSongs(songs, 33, true, false);
    // Epsilon has year 0 and so the value 2010, which puts it last.
    EXPECT_EQ(titles(songs), (Titles{"Delta", "Gamma", "Beta", "Alpha", "Epsilon"}));
    // A column that is not numeric, or a free slot, sorts by its text.
    ASSERT_TRUE(addExprField("Name", "title", 0));
    // Column 34 is the second slot; its last argument 0 makes it a text, so descending order goes
    // by title from Gamma to Alpha.
    sortSongs(songs, 34, false, false);
    EXPECT_EQ(titles(songs), (Titles{"Gamma", "Epsilon", "Delta", "Beta", "Alpha"}));
    // Slot 35 is free, so the songs have nothing to differ by; the check is that none is lost.
    sortSongs(songs, 35, true, false);
    EXPECT_EQ(songs.size(), 5u);
}

}  // namespace
