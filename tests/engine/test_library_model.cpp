// The library's lists: creating, finding, ordering and removing songs,
// albums, artists and genres, with what the listener hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "foundation/textutil.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace librarytest;

namespace {

class LibraryModel : public ::testing::Test {
protected:
    // showInArtistList is a global, so a test that changes it would affect those that run later.
    // TearDown also runs after a failed assertion.
    void SetUp() override { savedShow = showInArtistList; }
    void TearDown() override { showInArtistList = savedShow; }
    // Declared before the engine that gets its address: members are destroyed in reverse order, so
    // the listener outlives the engine.
    RecordingListener listener;
    Engine engine{&listener, false, false};
    int savedShow = 1;
};

TEST_F(LibraryModel, ArtistMatchingFollowsTheSortMode) {
    struct Case {
        int mode;
        const wchar_t* first;
        const wchar_t* second;
        bool same;
    };
    // In mode 0 a leading article, case and punctuation don't count, so "The Beatles" meets
    // "Beatles" and "AC/DC" meets "ac-dc". In mode 1 those same pairs stay apart. A real
    // difference in spelling, as in "Queen" and "Queens", separates names in mode 0 too.
    const Case cases[] = {
        {0, L"The Beatles", L"Beatles", true}, {1, L"The Beatles", L"Beatles", false}, {0, L"AC/DC", L"ac-dc", true},
        {1, L"AC/DC", L"ac-dc", false},        {0, L"Beatles", L"The Beetles", false}, {1, L"Abba", L"Abba", true},
        {0, L"A Tribe", L"Tribe", true},       {0, L"Queen", L"Queens", false},
    };
    for (const Case& c : cases) {
        RecordingListener heard;
        Engine library(&heard, false, false);
        // The mode is set while the library is empty, so both the lookup and the creation below
        // follow it.
        library.setArtistSort(c.mode);
        Artist* a = library.createArtist(c.first, nullptr);
        // Looked up while only the first artist exists. createArtist then has to agree with
        // getArtist: it returns the artist already there or adds a second one.
        EXPECT_EQ(library.getArtist(c.second, nullptr) == a, c.same) << narrow(c.first) << " / " << narrow(c.second);
        Artist* b = library.createArtist(c.second, nullptr);
        EXPECT_EQ(a == b, c.same) << narrow(c.first) << " / " << narrow(c.second) << " mode " << c.mode;
        EXPECT_EQ(library.artists.size(), c.same ? 1u : 2u);
    }
}

// Asking for the same name again finds the same artist or album, also after
// the one found before was removed, renamed or the sort rules changed.
TEST_F(LibraryModel, NamesAskedForAgainFollowRemovalsRenamesAndSortRules) {
    Artist* first = engine.createArtist(L"The Beatles", nullptr);
    EXPECT_EQ(engine.createArtist(L"The Beatles", nullptr), first);
    EXPECT_EQ(engine.createArtist(L"Beatles", nullptr), first);  // same sort name

    // Another sort rule: the full names must match.
    engine.setArtistSort(1);
    // In mode 1 "Beatles" is a different name from "The Beatles", so both now exist side by side,
    // although they share one sort name once mode 0 is back.
    Artist* exact = engine.createArtist(L"Beatles", nullptr);
    EXPECT_NE(exact, first);
    EXPECT_EQ(engine.createArtist(L"The Beatles", nullptr), first);
    engine.setArtistSort(0);

    // Removed: a new artist is made, the old one is not handed out.
    ASSERT_TRUE(engine.remove(first, nullptr));
    Artist* again = engine.createArtist(L"The Beatles", nullptr);
    // The check is for membership in the list, not for a pointer other than `first`: a new artist
    // could be placed at the old address, and the "Beatles" artist made above has the same sort
    // name.
    EXPECT_TRUE(std::find(engine.artists.begin(), engine.artists.end(), again) != engine.artists.end());

    // Renamed: the old name no longer leads to it.
    Artist* renamed = engine.createArtist(L"Prince", nullptr);
    // setName changes the artist alone and not its place in the engine's list, so the test
    // restores the order by sort name before it asks the engine again.
    renamed->setName(L"The Artist");
    std::sort(engine.artists.begin(), engine.artists.end(), [](const Artist* a, const Artist* b) {
        return compareToIgnorePunctuation(a->getSortName(), b->getSortName()) < 0;
    });
    // "Prince" was asked for before, so a remembered answer would still lead to the renamed
    // artist. The name has to be checked again.
    Artist* prince = engine.createArtist(L"Prince", nullptr);
    EXPECT_NE(prince, renamed);
    EXPECT_EQ(narrow(prince->name), "Prince");

    // Albums: a removed album is not handed out again.
    Album* album = engine.createAlbum(L"Abbey Road", nullptr, nullptr);
    engine.setRestrictAlbumsToDirectories(false);
    Album* shared = engine.createAlbum(L"Abbey Road", nullptr, nullptr);
    // Changing the folder rule must not make the engine lose sight of an album that is already
    // there.
    EXPECT_EQ(shared, album);
    EXPECT_EQ(engine.createAlbum(L"abbey road", nullptr, nullptr), shared);
    ASSERT_TRUE(engine.remove(shared, nullptr));
    Album* remade = engine.createAlbum(L"Abbey Road", nullptr, nullptr);
    // Again membership is tested, since an album that had been removed would be missing from the
    // list.
    EXPECT_TRUE(std::find(engine.albums.begin(), engine.albums.end(), remade) != engine.albums.end());
}

TEST_F(LibraryModel, ArtistsStaySortedAndHiddenOnesAreNotReported) {
    for (const wchar_t* n : {L"Zappa", L"The Animals", L"Muse", L"Bjork", L"the Cure"}) engine.createArtist(n, nullptr);
    // The order ignores case and the leading article: "The Animals" stands under A and "the Cure"
    // under C, while the names keep their spelling.
    EXPECT_EQ(namesOf(engine.artists), (std::vector<std::string>{"The Animals", "Bjork", "the Cure", "Muse", "Zappa"}));
    // With the default artist list the artists wait until a song shows them.
    EXPECT_TRUE(listener.events.empty());

    // With -1 a new artist is shown at once, without a song, so it is not hidden and the listener
    // hears of it.
    showInArtistList = -1;
    Artist* shown = engine.createArtist(L"Yes", nullptr);
    EXPECT_EQ(shown->flags & kArtistHidden, 0u);
    EXPECT_EQ(listener.events, std::vector<std::string>{"addArtist Yes"});
}

TEST_F(LibraryModel, GenresMatchIgnoringCaseAndAreReportedOnce) {
    Genre* rock = engine.createGenre(L"Rock", nullptr);
    EXPECT_EQ(engine.createGenre(L"rock", nullptr), rock);
    Genre* jazz = engine.createGenre(L"Jazz", nullptr);
    EXPECT_NE(jazz, rock);
    // Ids follow the order of creation, starting at 0. The second request for "rock" uses up no
    // id.
    EXPECT_EQ(rock->id, 0);
    EXPECT_EQ(jazz->id, 1);
    EXPECT_EQ(engine.getGenreByName(L"JAZZ"), jazz);
    // A lookup by name creates nothing: "Pop" gives null and leaves no event in the list below.
    EXPECT_EQ(engine.getGenreByName(L"Pop"), nullptr);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"addGenre Rock", "addGenre Jazz"}));
}

TEST_F(LibraryModel, SongsAreOrderedByFileNameThenFolder) {
    addTagged(engine, L"/x/b.fak", tags(L"B", L"Artist", L"Album", L"Rock"));
    addTagged(engine, L"/y/a.fak", tags(L"A", L"Artist", L"Album", L"Rock"));
    addTagged(engine, L"/w/B.fak", tags(L"B2", L"Artist", L"Album", L"Rock"));
    addTagged(engine, L"/a/c.fak", tags(L"C", L"Artist", L"Album", L"Rock"));
    ASSERT_EQ(engine.songs.size(), 4u);
    // The file name is compared first, ignoring case, and then the folder: b.fak and B.fak are
    // equal, so /w comes before /x. Folder /a comes last because its file is c.fak.
    EXPECT_EQ(names(engine.songs), (std::vector<std::string>{"/y/a.fak", "/w/B.fak", "/x/b.fak", "/a/c.fak"}));
    for (size_t i = 0; i < engine.songs.size(); ++i) EXPECT_EQ(engine.indexOf(engine.songs[i]), static_cast<int>(i));

    struct Lookup {
        std::wstring path;
        const char* expected;  // file of the song found, null for none
    };
    // Case is ignored, but folder and file must both match. "\y\a.fak" has another folder text
    // than "/y", a bare file name has no folder, and /z holds no a.fak.
    const Lookup lookups[] = {
        {L"/x/b.fak", "/x/b.fak"}, {L"/X/B.FAK", "/x/b.fak"}, {L"\\y\\a.fak", nullptr},
        {L"/w/B.fak", "/w/B.fak"}, {L"a.fak", nullptr},       {L"/z/a.fak", nullptr},
    };
    for (const Lookup& l : lookups) {
        Song* s = engine.getSong(l.path);
        if (l.expected == nullptr) {
            EXPECT_EQ(s, nullptr) << narrow(l.path.c_str());
        } else {
            // ASSERT, because the song is dereferenced in the next line.
            ASSERT_NE(s, nullptr) << narrow(l.path.c_str());
            EXPECT_EQ(names({s}).front(), l.expected);
        }
    }
}

TEST_F(LibraryModel, BackslashPathsSplitAtTheLastBackslash) {
    addTagged(engine, L"C:\\music\\a.fak", tags(L"A", L"Artist", L"Album", L"Rock"));
    ASSERT_EQ(engine.songs.size(), 1u);
    EXPECT_EQ(narrow(engine.songs[0]->folder), "C:\\music");
    EXPECT_EQ(engine.getSong(std::wstring(L"C:\\music\\a.fak")), engine.songs[0]);
}

TEST_F(LibraryModel, RemovingTheLastSongOfAnAlbumReportsInOrder) {
    Song* one = addTagged(engine, L"/m/one.fak", tags(L"One", L"Solo", L"First", L"Rock"));
    Song* two = addTagged(engine, L"/m/two.fak", tags(L"Two", L"Duo", L"Second", L"Jazz"));
    Song* three = addTagged(engine, L"/m/three.fak", tags(L"Three", L"Duo", L"Second", L"Rock"));
    ASSERT_TRUE(one && two && three);
    // Drops the reports from adding the songs, so that the lists below hold removals only.
    listener.events.clear();

    // Album and artist stay while another song holds them.
    EXPECT_TRUE(engine.remove(two, nullptr));
    // `two` was the only Jazz song, so that genre goes with it. Album Second and artist Duo are
    // still held by `three`.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"removeGenre Jazz", "removeSong Two"}));
    listener.events.clear();

    EXPECT_TRUE(engine.remove(one, nullptr));
    // Rock is still used by `three` and is therefore not reported. What goes with a song is
    // reported before the song itself: genre, album, artist, song.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"removeAlbum First", "removeArtist Solo", "removeSong One"}));
    listener.events.clear();

    EXPECT_TRUE(engine.remove(three, nullptr));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"removeGenre Rock", "removeAlbum Second", "removeArtist Duo",
                                                         "removeSong Three"}));
    EXPECT_TRUE(engine.songs.empty());
    EXPECT_TRUE(engine.albums.empty());
    EXPECT_TRUE(engine.artists.empty());
    EXPECT_TRUE(engine.genres.empty());
    EXPECT_TRUE(engine.dirty);
    EXPECT_NE(engine.contentID, 0);
}

// An artist that keeps other songs no longer lists a genre that left the
// library with its last song, whether the song or its genre tag went.
TEST_F(LibraryModel, ArtistsForgetARemovedGenre) {
    testFormat();
    Song* rock = addTagged(engine, L"/m/rock.fak", tags(L"R", L"Band", L"Live", L"Rock"));
    Song* jazz = addTagged(engine, L"/m/jazz.fak", tags(L"J", L"Band", L"Live", L"Jazz"));
    Song* blues = addTagged(engine, L"/m/blues.fak", tags(L"B", L"Band", L"Live", L"Blues"));
    ASSERT_TRUE(rock && jazz && blues);
    Artist* band = rock->artist;
    // One artist with three songs of different genres; each removal below must shorten this list
    // by exactly one.
    ASSERT_EQ(band->genres.size(), 3u);
    Genre* rockGenre = rock->genre;

    EXPECT_TRUE(engine.remove(jazz, nullptr));
    EXPECT_EQ(engine.genres.size(), 2u);
    EXPECT_EQ(band->genres.size(), 2u);
    for (const Genre* g : band->genres) EXPECT_TRUE(g == rockGenre || g == blues->genre);

    // The same rule through the removal that takes a list, which has to clean up the artist's
    // genres as the single one does.
    std::vector<Song*> batch{blues};
    EXPECT_TRUE(engine.remove(batch, nullptr));
    ASSERT_EQ(band->genres.size(), 1u);
    EXPECT_EQ(band->genres[0], rockGenre);
}

TEST_F(LibraryModel, RemovalOfObjectsNotInTheLibraryIsRefused) {
    Song* song = addTagged(engine, L"/m/one.fak", tags(L"One", L"Solo", L"First", L"Rock"));
    ASSERT_NE(song, nullptr);
    // A genre still used by a song stays.
    EXPECT_FALSE(engine.remove(song->genre, nullptr));
    EXPECT_EQ(engine.genres.size(), 1u);

    // It has the folder and file name of the song in the library and is still refused: removal
    // goes by the object, not by its path.
    Song stranger;
    stranger.folder = L"/m";
    stranger.fileName = L"one.fak";
    EXPECT_FALSE(engine.remove(&stranger, nullptr));
    Album loose;
    EXPECT_FALSE(engine.remove(&loose, nullptr));
    Artist nobody;
    EXPECT_FALSE(engine.remove(&nobody, nullptr));
    EXPECT_EQ(engine.songs.size(), 1u);
}

TEST_F(LibraryModel, BatchRemovalMatchesOneByOneRemoval) {
    // Two libraries with the same songs: one loses songs one by one, the
    // other all at once; reports and what is left must agree.
    RecordingListener heardSingle, heardBatch;
    Engine single(&heardSingle, false, false), batch(&heardBatch, false, false);
    for (Engine* e : {&single, &batch}) {
        // The divisors 4, 6 and 5 spread the songs differently over artists, albums and genres, so
        // each of these loses its last song at a different point of the removal.
        for (int i = 0; i < 30; ++i) {
            const std::wstring n = std::to_wstring(i);
            addTagged(*e, L"/lib/" + n + L".fak",
                      tags(L"T" + n, L"Artist " + std::to_wstring(i % 4), L"Album " + std::to_wstring(i % 6),
                           L"Genre " + std::to_wstring(i % 5)));
        }
    }
    heardSingle.events.clear();
    heardBatch.events.clear();
    std::vector<Song*> leaving;
    for (Song* s : batch.songs)
        if (s->name[1] != L'1') leaving.push_back(s);  // keeps T1 and T10..T19
    leaving.push_back(leaving.front());                // a duplicate is harmless
    std::vector<Song*> leavingSingle;
    // The songs are collected first, because each remove takes an entry out of single.songs and
    // would upset a loop over that list.
    for (Song* s : single.songs)
        if (s->name[1] != L'1') leavingSingle.push_back(s);
    for (Song* s : leavingSingle) EXPECT_TRUE(single.remove(s, nullptr));
    EXPECT_TRUE(batch.remove(leaving, nullptr));

    // Compares order as well as content: the batch has to report each genre, album and artist at
    // the same point as the single removals do.
    EXPECT_EQ(heardBatch.events, heardSingle.events);
    EXPECT_EQ(names(batch.songs), names(single.songs));
    EXPECT_EQ(namesOf(batch.albums), namesOf(single.albums));
    EXPECT_EQ(namesOf(batch.artists), namesOf(single.artists));
    EXPECT_EQ(namesOf(batch.genres), namesOf(single.genres));
    EXPECT_EQ(batch.songs.size(), 11u);
    // Positions must still be found after many entries have gone at once.
    for (const Song* s : batch.songs) EXPECT_GE(batch.indexOf(s), 0);
}

// An artist whose songs leave albums that keep other artists' songs loses
// those albums, and goes with the last of them, whatever the order of the
// songs in one removal.
TEST_F(LibraryModel, BatchRemovalDropsAlbumsThatLoseTheirArtist) {
    // Artist A shares album X with B and album Z with C, and has Y alone. Removing A's three songs
    // must leave X and Z to the others, drop Y, and drop A itself.
    const std::pair<const wchar_t*, fakes::FakeTags> files[] = {
        {L"/x/1.fak", tags(L"1", L"A", L"X", L"G")}, {L"/x/2.fak", tags(L"2", L"B", L"X", L"G")},
        {L"/y/3.fak", tags(L"3", L"A", L"Y", L"G")}, {L"/z/4.fak", tags(L"4", L"C", L"Z", L"G")},
        {L"/z/5.fak", tags(L"5", L"A", L"Z", L"G")}, {L"/w/6.fak", tags(L"6", L"D", L"W", L"G")},
    };
    // The same three songs of A in different orders, so that A's last album is once a shared one,
    // once its own. The third order also takes D's only song, after A has already gone.
    const std::vector<std::vector<const wchar_t*>> orders = {
        {L"/y/3.fak", L"/x/1.fak", L"/z/5.fak"},
        {L"/x/1.fak", L"/z/5.fak", L"/y/3.fak"},
        {L"/z/5.fak", L"/y/3.fak", L"/x/1.fak", L"/w/6.fak"},
    };
    const auto albumsOfArtists = [](const Engine& e) {
        std::vector<std::string> out;
        // Lists each link from an artist to an album as "B:X", so an album still held by an artist
        // without songs on it would show up.
        for (const Artist* a : e.artists)
            for (const Album* album : a->albums) out.push_back(narrow(a->name) + ":" + narrow(album->name));
        return out;
    };
    for (const auto& order : orders) {
        RecordingListener heardSingle, heardBatch;
        Engine single(&heardSingle, false, false), batch(&heardBatch, false, false);
        for (Engine* e : {&single, &batch})
            for (const auto& [path, t] : files) addTagged(*e, path, t);
        heardSingle.events.clear();
        heardBatch.events.clear();
        std::vector<Song*> leaving;
        for (const wchar_t* path : order) {
            // The two libraries have separate song objects, so each is asked for its own by path.
            EXPECT_TRUE(single.remove(single.getSong(path), nullptr));
            leaving.push_back(batch.getSong(path));
        }
        EXPECT_TRUE(batch.remove(leaving, nullptr));

        const std::string which = narrow(order.front());
        EXPECT_EQ(heardBatch.events, heardSingle.events) << which;
        EXPECT_EQ(albumsOfArtists(batch), albumsOfArtists(single)) << which;
        EXPECT_EQ(batch.getArtist(L"A", nullptr), nullptr) << which;
        // A loses its last album once, so it must be reported once, even though three of its songs
        // leave in the same call.
        EXPECT_EQ(std::count(heardBatch.events.begin(), heardBatch.events.end(), "removeArtist A"), 1) << which;
        // The order with four songs also removes song 6, and with it artist D and album W.
        const std::vector<std::string> left =
            order.size() == 4 ? std::vector<std::string>{"B:X", "C:Z"} : std::vector<std::string>{"B:X", "C:Z", "D:W"};
        EXPECT_EQ(albumsOfArtists(batch), left) << which;
    }
}

// The list handed to a removal may change while the songs go: it may be the
// library's own song list, or one the listener trims as it hears of each
// song. Every song asked for still goes, with its album, artist and genre.
class ListTrimmingListener : public RecordingListener {
public:
    // While this is null the listener only records. Otherwise it points to the very list that was
    // handed to the removal.
    std::vector<Song*>* list = nullptr;
    void removeSong(Engine* e, Song* s, void* c) override {
        // Recorded first, then trimmed, so the list shrinks in the middle of the removal that may
        // still be walking it.
        RecordingListener::removeSong(e, s, c);
        if (list != nullptr) list->erase(std::remove(list->begin(), list->end(), s), list->end());
    }
};

TEST_F(LibraryModel, BatchRemovalSurvivesTheListChangingUnderIt) {
    // The first round passes the library's own song list, which shrinks as songs leave; the second
    // passes a separate list that the listener trims.
    for (const bool ownList : {true, false}) {
        ListTrimmingListener heard;
        Engine library(&heard, false, false);
        for (int i = 0; i < 8; ++i) {
            const std::wstring n = std::to_wstring(i);
            addTagged(library, L"/own/" + n + L".fak",
                      tags(L"T" + n, L"Artist " + std::to_wstring(i % 3), L"Album " + std::to_wstring(i % 4),
                           L"Genre " + std::to_wstring(i % 2)));
        }
        heard.events.clear();
        std::vector<Song*> asked(library.songs);
        // A reference and not a copy: the removal must get the list that really changes.
        std::vector<Song*>& list = ownList ? library.songs : asked;
        if (!ownList) heard.list = &asked;

        EXPECT_TRUE(library.remove(list, nullptr)) << ownList;
        EXPECT_TRUE(library.songs.empty()) << ownList;
        EXPECT_TRUE(library.albums.empty()) << ownList;
        EXPECT_TRUE(library.artists.empty()) << ownList;
        EXPECT_TRUE(library.genres.empty()) << ownList;
        // rfind with position 0 tests for the prefix. Exactly 8 reports mean that no song was
        // skipped or removed twice while the list shrank.
        EXPECT_EQ(std::count_if(heard.events.begin(), heard.events.end(),
                                [](const std::string& e) { return e.rfind("removeSong ", 0) == 0; }),
                  8)
            << ownList;
    }
}

TEST_F(LibraryModel, SerializedPositionsOnlyWhileReading) {
    for (int i = 0; i < 3; ++i) addTagged(engine, L"/s/" + std::to_wstring(i) + L".fak", tags(L"S", L"A", L"B", L"G"));
    // Runs the call and returns the text it threw. The errors are thrown as plain character
    // pointers, so a handler for std::exception would not catch them.
    auto message = [](auto call) {
        try {
            call();
        } catch (const char* text) {
            return std::string(text);
        }
        return std::string("no exception");
    };
    engine.reading = true;
    // True as the second argument allows a bad position and gives null; with false the same
    // position throws.
    EXPECT_EQ(engine.getSerializedSong(10, true), nullptr);
    EXPECT_EQ(engine.getSerializedSong(2, false), engine.songs[2]);
    EXPECT_EQ(message([&] { engine.getSerializedSong(10, false); }), "Bad song index");
    // Negative positions are refused too, not only those past the end.
    EXPECT_EQ(message([&] { engine.getSerializedSong(-1, false); }), "Bad song index");
    EXPECT_EQ(engine.getSerializedArtist(0), engine.artists[0]);
    // Genres have no such switch: a position past the end gives null.
    EXPECT_EQ(engine.getSerializedGenre(5), nullptr);
    engine.reading = false;
    // Once reading is over, even the tolerant form throws. Positions refer to the lists as they
    // were read, and later changes shift them.
    EXPECT_EQ(message([&] { engine.getSerializedSong(0, true); }), "Too late to deserialize songs");
    EXPECT_EQ(message([&] { engine.getSerializedArtist(0); }), "Too late to deserialize artists");
    EXPECT_EQ(message([&] { engine.getSerializedAlbum(0); }), "Too late to deserialize albums");
    EXPECT_EQ(message([&] { engine.getSerializedGenre(0); }), "Too late to deserialize genres");
}

TEST_F(LibraryModel, MovingASongKeepsTheListSorted) {
    Song* a = addTagged(engine, L"/one/a.fak", tags(L"A", L"X", L"Y", L"Z"));
    addTagged(engine, L"/one/m.fak", tags(L"M", L"X", L"Y", L"Z"));
    addTagged(engine, L"/one/z.fak", tags(L"Zed", L"X", L"Y", L"Z"));
    ASSERT_NE(a, nullptr);
    // The file name changes from a.fak to q.fak, so the song has to move from the front to the
    // place between m.fak and z.fak.
    EXPECT_TRUE(engine.setSongFullLocation(a, L"/two/q.fak"));
    EXPECT_EQ(names(engine.songs), (std::vector<std::string>{"/one/m.fak", "/two/q.fak", "/one/z.fak"}));
    EXPECT_EQ(engine.getSong(std::wstring(L"/two/q.fak")), a);
    // The texts are interned: the same folder gives the same pointer.
    EXPECT_EQ(engine.getCachedString(L"/two"), a->folder);

    // One path has no file name after the separator, the other has no separator. Both are refused,
    // and the song must still be found at its old place.
    for (const wchar_t* bad : {L"/two/", L"noseparator"}) {
        EXPECT_FALSE(engine.setSongFullLocation(a, bad));
        EXPECT_EQ(engine.getSong(std::wstring(L"/two/q.fak")), a);
    }
    // A song that is not in the library can't be moved, and the attempt must not add it.
    Song outsider;
    outsider.folder = L"/none";
    outsider.fileName = L"x.fak";
    EXPECT_FALSE(engine.setSongLocation(&outsider, L"/one", L"b.fak"));
    EXPECT_EQ(engine.songs.size(), 3u);
}

TEST_F(LibraryModel, DirtyStateAndRestrictAlbums) {
    EXPECT_FALSE(engine.isDirty());
    // The setter returns whether anything changed. The restriction is on from the start, so
    // setting it again leaves the library clean.
    EXPECT_FALSE(engine.setRestrictAlbumsToDirectories(true));
    EXPECT_FALSE(engine.isDirty());
    EXPECT_TRUE(engine.setRestrictAlbumsToDirectories(false));
    EXPECT_TRUE(engine.isDirty());
    // A changed setting makes the library dirty but asks for no work; setDirty(true) does both.
    EXPECT_FALSE(engine.needsWork);
    engine.setDirty(true);
    EXPECT_TRUE(engine.needsWork);
    engine.setDirty(false);
    EXPECT_TRUE(engine.needsWork);  // never cleared here
}

TEST_F(LibraryModel, AlbumsOfOneNameAreSeparatedByFolderWhenRestricted) {
    for (bool restrict : {true, false}) {
        Engine library(nullptr, false, false);
        // Set before the songs are added, because the rule decides which album each new song
        // joins.
        library.setRestrictAlbumsToDirectories(restrict);
        addTagged(library, L"/a/1.fak", tags(L"1", L"X", L"Greatest Hits", L"G"));
        // Differs from the others in folder and in case. Unrestricted it joins their album, so
        // case doesn't matter; restricted, its folder /b gives it an album of its own.
        addTagged(library, L"/b/2.fak", tags(L"2", L"Y", L"greatest hits", L"G"));
        addTagged(library, L"/a/3.fak", tags(L"3", L"Z", L"Greatest Hits", L"G"));
        EXPECT_EQ(library.albums.size(), restrict ? 2u : 1u);
        // The list is ordered by file name, so positions 0 and 2 are the two songs from /a. They
        // share the album under both settings, although their artists differ.
        EXPECT_EQ(library.songs[0]->album, library.songs[2]->album);  // 1.fak and 3.fak
    }
}

TEST_F(LibraryModel, UpdateNeedsWorkCountsUnprocessedSongs) {
    Song* s = addTagged(engine, L"/w/a.fak", tags(L"A", L"X", L"Y", L"Z"));
    ASSERT_NE(s, nullptr);
    struct Case {
        uint32_t flags;
        bool needs;
    };
    // An untouched song needs work, while a processed or dead one doesn't. A processed song that
    // still has data to send counts again.
    const Case cases[] = {
        {0, true}, {kSongProcessed, false}, {kSongDead, false}, {kSongProcessed | kSongSendData, true}};
    for (const Case& c : cases) {
        // Cleared before each case, so that true can only come from the call below.
        engine.needsWork = false;
        // Assigned, not combined, so that no flag from adding the song or from the case before
        // remains.
        s->flags = c.flags;
        engine.updateNeedsWork();
        EXPECT_EQ(engine.needsWork, c.needs) << c.flags;
    }
}

TEST_F(LibraryModel, ArchiveIsLookedForOnceUntilCleared) {
    // Static, because the lambda below captures nothing and can still use it. It outlives one run
    // of the test, so it is emptied at the start.
    static std::vector<std::wstring> asked;
    asked.clear();
    testsupport::ScopedValue loader(
        archiveLoader, [](const wchar_t* path, bool isArchive, bool isDevice, EngineListener* l, void*) -> Engine* {
            asked.push_back(path);
            EXPECT_TRUE(isArchive);
            EXPECT_FALSE(isDevice);
            return new Engine(l, true, false);
        });
    testsupport::TempDir dir;
    const std::wstring folder = expand(dir.path());
    // The archive is looked for in the folder of this file, under the name archive.v3lib.
    engine.setFile((folder + L"/library.v3lib").c_str());
    // Without a file on disk the loader isn't called at all, which the empty list shows.
    EXPECT_EQ(engine.getArchive(nullptr), nullptr);  // no archive file yet
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(engine.getArchive(nullptr), nullptr);  // not looked for again

    // The failed search is remembered, so the file written next would go unnoticed without this
    // call.
    engine.clearArchive();
    dir.write("archive.v3lib", "x");
    Engine* archive = engine.getArchive(nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->isArchive);
    EXPECT_EQ(asked, std::vector<std::wstring>{folder + L"/archive.v3lib"});
    // The archive found is remembered as well: same engine, and the loader still called only once.
    EXPECT_EQ(engine.getArchive(nullptr), archive);
    EXPECT_EQ(asked.size(), 1u);
    // An archive library opens no archive of its own.
    archive->setFile((folder + L"/archive.v3lib").c_str());
    EXPECT_EQ(archive->getArchive(nullptr), nullptr);
    EXPECT_EQ(asked.size(), 1u);

    // Clearing also forgets an archive that was found; the next request calls the loader a second
    // time.
    engine.clearArchive();
    EXPECT_NE(engine.getArchive(nullptr), nullptr);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(LibraryModel, SongsByArtistTitleAndLengthPreferProcessedOnes) {
    // Titles and artists differ in punctuation, case and article, so all three songs match by
    // name, and the length and the processed flag decide between them.
    Song* a = addTagged(engine, L"/t/a.fak", tags(L"Hey Jude", L"The Beatles", L"Alpha", L"Pop"));
    Song* b = addTagged(engine, L"/t/b.fak", tags(L"Hey, Jude!", L"Beatles", L"Beta", L"Pop"));
    Song* c = addTagged(engine, L"/t/c.fak", tags(L"Hey Jude", L"Beatles", L"Gamma", L"Pop"));
    ASSERT_TRUE(a && b && c);
    a->seconds = 200;
    b->seconds = 209;
    c->seconds = 230;
    EXPECT_EQ(engine.getSong(L"Beatles", L"hey jude", 200, nullptr), a);  // first match in album order, none processed
    b->flags |= kSongProcessed;
    // b is 9 seconds off and a fits exactly, yet b wins: being processed counts for more than the
    // closer length, as long as the length is near enough.
    EXPECT_EQ(engine.getSong(L"Beatles", L"hey jude", 200, nullptr), b);
    EXPECT_EQ(engine.getSong(L"Beatles", L"hey jude", 215, nullptr), b);  // a and c are 15 seconds away
    // Being processed doesn't help a song whose length is too far away, so the unprocessed c, 5
    // seconds off, is returned.
    EXPECT_EQ(engine.getSong(L"Beatles", L"hey jude", 235, nullptr), c);  // b is 26 seconds away
    EXPECT_EQ(engine.getSong(L"Stones", L"hey jude", 200, nullptr), nullptr);
}

TEST_F(LibraryModel, SongsByIdentifier) {
    Song* a = addTagged(engine, L"/i/a.fak", tags(L"A", L"X", L"Y", L"Z"));
    Song* b = addTagged(engine, L"/i/b.fak", tags(L"B", L"X", L"Y", L"Z"));
    ASSERT_TRUE(a && b);
    unsigned char id[16];
    for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(i * 7);
    // Copying the bytes goes round setAUID, so the song has the right identifier but isn't marked
    // as having one, and the search must pass it over.
    std::memcpy(a->auid, id, 16);  // bytes alone, no valid mark
    EXPECT_EQ(engine.getSong(id), nullptr);
    b->setAUID(id);
    // Both songs now hold the same bytes, and only b got them through setAUID.
    EXPECT_EQ(engine.getSong(id), b);
}

}  // namespace
