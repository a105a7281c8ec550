// The genre filter of mixes, the library's mix filter (a genre restriction,
// a song filter and an inner filter) and the loaders that fill a filter with
// the genres of songs, albums and artists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/ParseExpression.h"
#include "expr/SongFilter.h"
#include "mixing/EngineFilter.h"
#include "mixing/GenreFilter.h"
#include "mixing/ResetFilter.h"
#include "tests/engine/LibraryFixture.h"

namespace {

using namespace Veltracore;
using librarytest::addTagged;
using librarytest::RecordingListener;
using librarytest::tags;

// Ann's album First holds two Rock songs from 1990 and 2005, Bob's album Second a Jazz song from
// 1990 and a Pop song from 1995. A genre restriction can therefore split Second but not First,
// while a limit at the year 2000 splits First and refuses Second whole.
class GenreFilters : public ::testing::Test {
protected:
    void SetUp() override {
        rock1 = addTagged(engine, L"/m/one/a.fak", tags(L"A", L"Ann", L"First", L"Rock", L"1", L"1990"));
        rock2 = addTagged(engine, L"/m/one/b.fak", tags(L"B", L"Ann", L"First", L"Rock", L"2", L"2005"));
        jazz = addTagged(engine, L"/m/two/c.fak", tags(L"C", L"Bob", L"Second", L"Jazz", L"1", L"1990"));
        pop = addTagged(engine, L"/m/two/d.fak", tags(L"D", L"Bob", L"Second", L"Pop", L"2", L"1995"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // these four pointers without checks.
        ASSERT_TRUE(rock1 && rock2 && jazz && pop);
        // Genres are told apart by pointer, so the refusals below mean something only if Rock and
        // Jazz are two objects.
        ASSERT_NE(rock1->genre, jazz->genre);
    }

    // Declared before the engine, which is built with its address: members are destroyed in
    // reverse order, so the listener outlives the engine.
    RecordingListener listener;
    Engine engine{&listener, false, false};
    Song* rock1 = nullptr;
    Song* rock2 = nullptr;
    Song* jazz = nullptr;
    Song* pop = nullptr;
};

TEST_F(GenreFilters, GenreTableDecidesSongsAlbumsAndArtists) {
    GenreFilter f;
    // No genres: everything not hidden passes.
    for (Song* s : {rock1, jazz, pop}) EXPECT_TRUE(f.checkSong(*s));
    EXPECT_TRUE(f.checkAlbum(*jazz->album));
    EXPECT_TRUE(f.checkArtist(*jazz->artist));

    f.setGenres(std::vector<const Genre*>{rock1->genre});
    EXPECT_TRUE(f.checkSong(*rock2));
    EXPECT_FALSE(f.checkSong(*jazz));
    // An album or artist passes when one of its songs has a listed genre. First is all Rock;
    // Second has only Jazz and Pop and fails.
    EXPECT_TRUE(f.checkAlbum(*rock1->album));
    EXPECT_FALSE(f.checkAlbum(*jazz->album));
    EXPECT_TRUE(f.checkArtist(*rock1->artist));
    EXPECT_FALSE(f.checkArtist(*jazz->artist));

    // A genre whose id lies past the table is refused.
    Genre beyond(rock1->genre->id + 1000);
    EXPECT_FALSE(f.checkGenre(&beyond));
    // The table is indexed by genre id and ends at the listed genre, so with Rock alone its length
    // is Rock's id plus one. The id 1000 further on must be refused by a length check, not looked
    // up.
    EXPECT_EQ(f.tableLength, rock1->genre->id + 1);

    f.clearGenres();
    // A null table means no restriction, not an empty selection, which is why Jazz passes again
    // right after.
    EXPECT_EQ(f.table, nullptr);
    EXPECT_TRUE(f.checkSong(*jazz));
}

TEST_F(GenreFilters, RemovedGenreStillPassesUntilTheTableIsRebuilt) {
    GenreFilter f;
    f.setGenres(std::vector<Genre*>{rock1->genre, jazz->genre});
    f.remove(jazz->genre);
    EXPECT_EQ(f.genres, std::vector<const Genre*>{rock1->genre});
    // The check reads the table, while remove() changed only the genre list. The two disagree
    // until revalidate() builds the table from the list again.
    EXPECT_TRUE(f.checkSong(*jazz));
    f.revalidate();
    EXPECT_FALSE(f.checkSong(*jazz));
}

TEST_F(GenreFilters, HiddenItemsAreRefusedByThePlainFilterOnly) {
    // The filters below get no genres, so a refusal can come only from these flags. Each of the
    // three item kinds has a flag of its own.
    rock1->flags |= kSongExcluded;
    jazz->album->flags |= kAlbumHidden;
    jazz->artist->flags |= kArtistHidden;
    GenreFilter plain;
    EngineFilter library(&engine, nullptr);
    EXPECT_FALSE(plain.checkSong(*rock1));
    EXPECT_FALSE(plain.checkAlbum(*jazz->album));
    EXPECT_FALSE(plain.checkArtist(*jazz->artist));
    EXPECT_TRUE(library.checkSong(*rock1));
    EXPECT_TRUE(library.checkAlbum(*jazz->album));
    EXPECT_TRUE(library.checkArtist(*jazz->artist));
}

TEST_F(GenreFilters, SongWithoutGenreFailsOnlyGenreRestrictions) {
    Genre* saved = pop->genre;
    // The song loses its genre in place, so the pointer is saved first and put back at the end of
    // the test.
    pop->genre = nullptr;
    GenreFilter open;
    EngineFilter libraryOpen(&engine, nullptr);
    EXPECT_TRUE(open.checkSong(*pop));
    EXPECT_TRUE(libraryOpen.checkSong(*pop));

    GenreFilter restricted;
    restricted.setGenres(std::vector<const Genre*>{rock1->genre});
    // The library filter can be restricted in two ways, by one genre given to the constructor or
    // by a list through setGenres(). A song without a genre has to fail both, as it fails the
    // plain filter.
    EngineFilter single(&engine, nullptr, rock1->genre);
    EngineFilter listed(&engine, nullptr);
    listed.setGenres(std::vector<const Genre*>{rock1->genre});
    EXPECT_FALSE(restricted.checkGenre(nullptr));
    EXPECT_FALSE(restricted.checkSong(*pop));
    EXPECT_FALSE(single.checkSong(*pop));
    EXPECT_FALSE(listed.checkSong(*pop));

    // Loading genres from songs without one adds no missing genre.
    GenreFilter loaded;
    resetFilter(&loaded, std::vector<Song*>{pop, pop, rock1, pop});
    EXPECT_EQ(loaded.genres, std::vector<const Genre*>{rock1->genre});
    // The second load replaces the first: Rock is gone, and since the only song has no genre the
    // list ends up empty.
    resetFilter(&loaded, pop);
    EXPECT_TRUE(loaded.genres.empty());
    pop->genre = saved;
}

TEST_F(GenreFilters, EngineFilterCombinesGenreSongFilterAndInnerFilter) {
    // A single genre ignores the table, even after genres were set.
    EngineFilter single(&engine, nullptr, jazz->genre);
    single.setGenres(std::vector<const Genre*>{rock1->genre});
    EXPECT_TRUE(single.checkSong(*jazz));
    EXPECT_FALSE(single.checkSong(*rock1));
    // checkGenre() has to follow the same single genre as checkSong(), although the table set
    // above lists only Rock.
    EXPECT_TRUE(single.checkGenre(jazz->genre));
    EXPECT_FALSE(single.checkGenre(rock1->genre));

    // Genres given: the table decides; none given: every genre passes.
    EngineFilter listed(&engine, nullptr);
    EXPECT_TRUE(listed.checkGenre(pop->genre));
    listed.setGenres(std::vector<const Genre*>{pop->genre});
    EXPECT_TRUE(listed.checkSong(*pop));
    EXPECT_FALSE(listed.checkSong(*jazz));
    EXPECT_TRUE(listed.checkAlbum(*pop->album));  // album of jazz and pop
    EXPECT_FALSE(listed.checkAlbum(*rock1->album));
    // Bob passes through his one Pop song, although his Jazz song is refused; Ann has only Rock.
    EXPECT_TRUE(listed.checkArtist(*pop->artist));
    EXPECT_FALSE(listed.checkArtist(*rock1->artist));

    // The song filter refuses the songs before 2000: the first album keeps
    // one song, the second none, so it is refused as a whole.
    ExpressionFilter recent(parseExpression("year > 2000", 0), kExpressionFilterKind);
    EngineFilter withSongFilter(&engine, &recent);
    EXPECT_TRUE(withSongFilter.checkSong(*rock2));
    EXPECT_FALSE(withSongFilter.checkSong(*rock1));
    EXPECT_TRUE(withSongFilter.checkAlbum(*rock1->album));
    EXPECT_FALSE(withSongFilter.checkAlbum(*jazz->album));
    // Both of Bob's songs, from 1990 and 1995, fail the song filter, so the artist is refused just
    // like the album.
    EXPECT_FALSE(withSongFilter.checkArtist(*jazz->artist));

    GenreFilter inner;
    inner.setGenres(std::vector<const Genre*>{jazz->genre});
    // The outer filter sets no restriction itself, so each refusal below comes from the inner one.
    EngineFilter withInner(&engine, nullptr, &inner);
    EXPECT_TRUE(withInner.checkSong(*jazz));
    EXPECT_FALSE(withInner.checkSong(*pop));
    EXPECT_FALSE(withInner.checkAlbum(*rock1->album));
}

TEST_F(GenreFilters, FilterTextsGiveExpressionNamedFilterOrGenre) {
    // A filter of the library named like an expression, and one named like
    // a genre: the expression and the filter come first.
    SongFilter oldies(0);
    oldies.name = L"?year <";
    ExpressionFilter jazzOnly(parseExpression("genre is jazz", 0), kExpressionFilterKind);
    // The name says Rock but the expression asks for Jazz, so the songs that pass show whether the
    // filter or the genre of that name was chosen.
    jazzOnly.name = L"Rock";
    // The engine holds addresses of locals here and outlives them, so the list is emptied before
    // the test ends.
    engine.filters = {&oldies, &jazzOnly};

    // The caller owns the filter that createFilter() returns, hence the unique_ptr around each
    // result.
    std::unique_ptr<EngineFilter> expression(engine.createFilter(L"?year > 2000"));
    ASSERT_NE(expression, nullptr);
    ASSERT_NE(expression->songFilter, nullptr);
    EXPECT_TRUE(expression->songFilter->isExpression());
    EXPECT_TRUE(expression->checkSong(*rock2));
    EXPECT_FALSE(expression->checkSong(*rock1));

    // Text that does not parse falls back to the filter of exactly that name.
    std::unique_ptr<EngineFilter> named(engine.createFilter(L"?year <"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->songFilter, &oldies);

    std::unique_ptr<EngineFilter> byFilter(engine.createFilter(L"Rock"));
    ASSERT_NE(byFilter, nullptr);
    EXPECT_EQ(byFilter->songFilter, &jazzOnly);
    EXPECT_TRUE(byFilter->checkSong(*jazz));
    EXPECT_FALSE(byFilter->checkSong(*rock1));

    // Filter names are exact; genre names ignore case.
    std::unique_ptr<EngineFilter> byGenre(engine.createFilter(L"rock"));
    ASSERT_NE(byGenre, nullptr);
    // No library filter is called "rock" in lower case, so the lookup moves on to genres and sets
    // the genre instead of a song filter.
    EXPECT_EQ(byGenre->songFilter, nullptr);
    EXPECT_EQ(byGenre->genre, rock1->genre);
    EXPECT_TRUE(byGenre->checkSong(*rock2));
    EXPECT_FALSE(byGenre->checkSong(*jazz));

    EXPECT_EQ(engine.createFilter(L""), nullptr);
    EXPECT_EQ(engine.createFilter(L"Polka"), nullptr);
    // Unlike "?year <" above, this broken expression has no filter of the same name to fall back
    // to, so the result is null.
    EXPECT_EQ(engine.createFilter(L"?year >"), nullptr);
    engine.filters.clear();
}

TEST_F(GenreFilters, LoadersCollectDistinctGenresInFirstSeenOrder) {
    const Genre* rock = rock1->genre;
    const Genre* jz = jazz->genre;
    const Genre* pp = pop->genre;
    struct Case {
        // Each entry wraps a different overload of resetFilter(), so one loop can check songs,
        // mixed items, albums and artists.
        std::function<void(GenreFilter*)> load;
        std::vector<const Genre*> expected;
    };
    // An item that is not a song, placed first in a mixed list below; the loader has to skip it
    // and still collect the songs after it.
    VirtualData notASong(0);
    const std::vector<Case> cases{
        {[&](GenreFilter* f) {
             // Pop comes twice and Rock through two songs, yet each genre is kept once, at its
             // first place: Pop, Rock, Jazz.
             resetFilter(f, std::vector<Song*>{pop, rock1, rock2, pop, jazz});
         },
         {pp, rock, jz}},
        {[&](GenreFilter* f) {
             resetFilter(f, std::vector<MusicData*>{&notASong, jazz, rock1});
         },
         {jz, rock}},
        {[&](GenreFilter* f) {
             // Albums are walked in the given order and their songs within them: Second gives Jazz
             // and Pop, then First adds Rock.
             resetFilter(f, std::vector<const Album*>{jazz->album, rock1->album});
         },
         {jz, pp, rock}},
        {[&](GenreFilter* f) { resetFilter(f, jazz->album); }, {jz, pp}},
        {[&](GenreFilter* f) { resetFilter(f, rock2); }, {rock}},
        {[&](GenreFilter* f) { resetFilter(f, jazz->artist); }, {jz, pp}},
        {[&](GenreFilter* f) {
             resetFilter(f, std::vector<const Artist*>{rock1->artist, jazz->artist});
         },
         {rock, jz, pp}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A fresh filter for each case, so genres and the flag left by one loader cannot satisfy
        // the next.
        EngineFilter f(&engine, nullptr);
        cases[i].load(&f);
        EXPECT_EQ(f.genres, cases[i].expected) << "case " << i;
        EXPECT_TRUE(f.genresSet) << "case " << i;  // loaders go through the virtual setGenres
    }
}

}  // namespace
