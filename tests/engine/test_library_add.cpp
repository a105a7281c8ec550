// Adding music from folders, files and importers, and keeping songs in step
// with their files' tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "audio/QuickTimeDecoder.h"
#include "engine/Engine.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace librarytest;

namespace {

// A set makes the order of the library irrelevant, but it also hides a path entered twice. Tests
// that care about that check a count as well.
std::set<std::string> paths(const Engine& engine) {
    std::set<std::string> out;
    for (const Song* s : engine.songs) out.insert(narrow(s->folder) + "/" + narrow(s->fileName));
    return out;
}

// The engine is given the listener's address, so the listener is declared first and destroyed
// last. The format and the tag store are held by reference only, so changes made to them are not
// undone when a test ends.
class AddMusic : public ::testing::Test {
protected:
    fakes::FakeFileFormat& format = testFormat();
    fakes::FakeTagStore& store = testStore();
    testsupport::TempDir dir;
    RecordingListener listener;
    Engine engine{&listener, false, false};

    // Writes a music file with its tags; returns its full path.
    std::string file(const std::string& name, const fakes::FakeTags& t) {
        // The five bytes of "audio" are the size that later tests expect from the file system. The
        // tags do not come from this content but from the store, under the expanded path.
        const std::string full = dir.write(name, "audio");
        store[expand(full)] = t;
        return full;
    }
    std::wstring root() const { return expand(dir.path()); }
    Song* song(const std::string& full) { return engine.getSong(expand(full)); }
};

TEST_F(AddMusic, FolderScanAddsEveryFileAndSkipsDotEntries) {
    const std::string a = file("a.fak", tags(L"A", L"Artist", L"Album", L"Rock"));
    const std::string b = file("sub/b.fak", tags(L"B", L"Artist", L"Album", L"Rock"));
    const std::string c = file("sub/deeper/c.fak", tags(L"C", L"Other", L"Album 2", L"Pop"));
    file(".hidden.fak", tags(L"H", L"Artist", L"Album", L"Rock"));
    file(".dot/d.fak", tags(L"D", L"Artist", L"Album", L"Rock"));
    dir.write("notes.txt", "text");
    dir.write("list.m3u", "a.fak\n");
    // A link back to the top folder must not be walked again.
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("sub/loop").c_str()), 0);

    // The path ends in a slash here and not in the second call below. Both must lead to the same
    // stored paths, or the second call would take the files for new ones.
    EXPECT_TRUE(addMusic(engine, root() + L"/"));
    EXPECT_EQ(paths(engine), (std::set<std::string>{a, b, c}));
    // The set above cannot show a song entered twice, which the playlist naming a.fak or the link
    // could cause. This count can.
    EXPECT_EQ(listener.scansAdded, 3);
    EXPECT_TRUE(engine.dirty);
    EXPECT_TRUE(engine.needsWork);
    for (const Song* s : engine.songs) {
        EXPECT_NE(s->flags & kSongSynced, 0u);
        EXPECT_NE(s->flags & kSongNameLookup, 0u);
        EXPECT_GT(s->fileSize, 0);
    }
    // Adding again adds nothing and marks every song as met.
    for (Song* s : engine.songs) s->flags &= ~kSongSynced;
    std::vector<Song*> added;
    EXPECT_FALSE(addMusic(engine, root(), {.added = &added}));
    // Songs that were already known are put in the added list too, so it holds three although the
    // call returned false.
    EXPECT_EQ(added.size(), 3u);
    for (const Song* s : engine.songs) EXPECT_NE(s->flags & kSongSynced, 0u);
}

TEST_F(AddMusic, ListenerStopsTheScan) {
    for (const char* n : {"1.fak", "2.fak", "3.fak", "4.fak"}) file(n, tags(L"T", L"A", L"B", L"C"));
    // Stopping at the second of four files does not undo anything: two songs stay in the library,
    // and the call still returns true because something was added.
    listener.stopAtScan = 2;
    EXPECT_TRUE(addMusic(engine, root()));
    EXPECT_EQ(listener.scans, 2);
    EXPECT_EQ(engine.songs.size(), 2u);
}

TEST_F(AddMusic, MissingAndUnknownPathsAddNothing) {
    dir.write("readme.txt", "x");
    // The four cases are a missing file with a known extension, an existing file with an unknown
    // one, a name without a folder, and an empty path.
    const std::wstring cases[] = {root() + L"/absent.fak", root() + L"/readme.txt", L"nofolder.fak", L""};
    for (const std::wstring& p : cases) EXPECT_FALSE(addMusic(engine, p)) << narrow(p.c_str());
    EXPECT_TRUE(engine.songs.empty());
}

// Every call starts by clearing the QuickTime format's message flag,
// whatever the path turns out to be.
TEST_F(AddMusic, EveryCallClearsTheQuickTimeMessageFlag) {
    file("a.fak", tags(L"A", L"Artist", L"Album", L"Rock"));
    dir.write("list.m3u", "a.fak\n");
    dir.write("readme.txt", "x");
    const std::wstring cases[] = {
        root(), root() + L"/a.fak", root() + L"/list.m3u", root() + L"/readme.txt", root() + L"/absent.fak", L""};
    for (const std::wstring& p : cases) {
        // Raised again for every path, since the call before has cleared it and the check would
        // otherwise prove nothing.
        show_QuickTime_message = true;
        addMusic(engine, p);
        EXPECT_FALSE(show_QuickTime_message) << narrow(p.c_str());
    }
    // A failed EXPECT does not end the test, so the flag could still be set here. It is a global,
    // and the tests that follow should find it cleared.
    show_QuickTime_message = false;
}

TEST_F(AddMusic, ImporterDataWithFileSystemFallback) {
    const std::string x = file("x.fak", tags(L"X", L"A", L"B", L"C"));
    // Gives the file a known time, so that values from the file system can be told from those of
    // the importer.
    touch(x, 1234567);
    struct Case {
        long modified, size;
        int expectedModified, expectedSize;
    };
    // A zero time or size sends both to the file system.
    for (const Case& c : {Case{99, 77, 99, 77}, Case{0, 77, 1234567, 5}, Case{99, 0, 1234567, 5}}) {
        // With a time of 0 and a size of 77, the 77 is dropped as well and the file's own 1234567
        // and 5 are used. Each case has its own library because the song count is checked at the
        // end.
        Engine library(nullptr, false, false);
        TestImporter importer(store, expand(x), c.modified, c.size);
        std::vector<Song*> added;
        EXPECT_TRUE(addMusic(library, expand(x), {.added = &added, .importer = &importer}));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0]->lastModified, c.expectedModified);
        EXPECT_EQ(added[0]->fileSize, c.expectedSize);
        // The date added takes no part in the fallback: it is 500 in all three cases.
        EXPECT_EQ(added[0]->dateAdded, 500);
        // With an importer the same file may be entered again.
        EXPECT_TRUE(addMusic(library, expand(x), {.added = &added, .importer = &importer}));
        // Both entries have the same path. Without an importer the second call would have found
        // the known song and returned false.
        EXPECT_EQ(library.songs.size(), 2u);
    }
}

TEST_F(AddMusic, NewSongsWaitForAddTracks) {
    const std::string a = file("a.fak", tags(L"A", L"X", L"Y", L"Z"));
    const std::string b = file("b.fak", tags(L"B", L"X", L"Y", L"Z"));
    std::vector<Song*> fresh;
    EXPECT_TRUE(addMusic(engine, root(), {.newSongs = &fresh}));
    EXPECT_EQ(fresh.size(), 2u);
    // With a newSongs list the call returns true while the library's own list is still empty. The
    // songs enter it when the caller passes the list to addTracks.
    EXPECT_TRUE(engine.songs.empty());
    engine.addTracks(fresh);
    EXPECT_EQ(paths(engine), (std::set<std::string>{a, b}));
}

TEST_F(AddMusic, BatchesMergeIntoTheSortedList) {
    std::vector<Song*> fresh;
    // The first batch has the even numbers from 100 to 138 in rising order. The second has the odd
    // ones from 139 down to 101, so addTracks has to order the batch itself and fit its songs
    // between those already there.
    for (int i = 0; i < 40; i += 2) {
        const std::wstring p = L"/m/" + std::to_wstring(100 + i) + L".fak";
        store[p] = tags(L"T", L"X", L"Y", L"Z");
        TestImporter importer(store, p);
        addMusic(engine, p, {.newSongs = &fresh, .importer = &importer});
    }
    engine.addTracks(fresh);
    // Emptied so that the second batch holds the odd numbers alone and no song is handed over
    // twice.
    fresh.clear();
    for (int i = 39; i > 0; i -= 2) {
        const std::wstring p = L"/m/" + std::to_wstring(100 + i) + L".fak";
        store[p] = tags(L"T", L"X", L"Y", L"Z");
        TestImporter importer(store, p);
        addMusic(engine, p, {.newSongs = &fresh, .importer = &importer});
    }
    engine.addTracks(fresh);
    ASSERT_EQ(engine.songs.size(), 40u);
    EXPECT_TRUE(std::is_sorted(engine.songs.begin(), engine.songs.end(), SongFileCompare()));
    // All names have three digits, so their text order is also their number order and the song 100
    // + i must be found at index i.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(engine.indexOf(engine.getSong(L"/m/" + std::to_wstring(100 + i) + L".fak")), i);
}

// Batches of every size merge as one stable sort of the old list followed by
// the batch would: a new song goes after the old songs of its place, and new
// songs of one place keep their batch order. Places repeat, spelled in
// different cases, and file names repeat across folders.
TEST_F(AddMusic, BatchesOfAnySizeKeepTheStableOrder) {
    std::vector<Song*> expected;
    int made = 0;
    // The sizes include batches much smaller and much larger than the list they join. They add up
    // to 1394 songs, more than the 613 different paths, so paths do repeat.
    for (int size : {1, 7, 8, 16, 17, 40, 300, 5, 1000}) {
        std::vector<Song*> fresh;
        for (int i = 0; i < size; ++i, ++made) {
            // 613 is prime and does not divide 7919, so k takes 613 different values in scattered
            // order before one comes back. For example, made = 1 gives k = 563 and the path
            // /m/a3/t187.fak, and made = 614 gives the same path again.
            const int k = (made * 7919) % 613;
            const std::wstring p = std::wstring(L"/m/") + (k % 3 == 0 ? L"A" : L"a") + std::to_wstring(k % 5) + L"/" +
                                   (k % 2 == 0 ? L"T" : L"t") + std::to_wstring(k / 3) + L".fak";
            store[p] = tags(L"T", L"X", L"Y", L"Z");
            // The importer is what allows a path that is already in the library, or earlier in the
            // same batch, to be entered again.
            TestImporter importer(store, p);
            ASSERT_TRUE(addMusic(engine, p, {.newSongs = &fresh, .importer = &importer}));
        }
        // Copied before addTracks is given the batch, so nothing that call does to fresh can
        // change the expected order.
        expected.insert(expected.end(), fresh.begin(), fresh.end());
        std::stable_sort(expected.begin(), expected.end(), SongFileCompare());
        engine.addTracks(fresh);
        // The lists are compared by pointer, so two songs with the same path in swapped order are
        // noticed.
        ASSERT_EQ(engine.songs, expected) << "after a batch of " << size;
    }
}

// Adding is traced on standard output: the path (in UTF-8) with its length
// in characters, then the branch taken and the result.
TEST_F(AddMusic, TracesThePathAndTheResult) {
    // The letter takes two bytes in UTF-8 but is one wide character, so the length in the trace
    // must differ from the byte length of the path.
    const std::string a = file("\xc3\xa4.fak", tags(L"A", L"X", L"Y", L"Z"));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(addMusic(engine, expand(a)));
    EXPECT_FALSE(addMusic(engine, root() + L"/absent.fak"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string first = "addMusic " + a + " (" + std::to_string(expand(a).size()) + ")\n";
    EXPECT_NE(out.find(first), std::string::npos) << out;
    for (const char* line : {"addMusic: file\n", "addMusic: added\n", "addMusic: nothing added\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_LT(out.find(first), out.find("addMusic: added\n"));
}

// Files whose path the filter accepts are the ones kept out. The overload for songs accepts
// everything, so keep.fak can only get in if the overload for paths decides.
class SkipNamed : public LibraryFilter {
public:
    explicit SkipNamed(int conditions) : conditions_(conditions) {}
    bool applyFilter(Engine*, Song*) override { return true; }
    bool applyFilter(std::wstring path, long, long size) override {
        seenSize = size;
        return path.find(L"skip") != std::wstring::npos;
    }
    int getConditionCount() const override { return conditions_; }
    std::wstring getFilterName() const override { return L"skip"; }
    long seenSize = -1;

private:
    int conditions_;
};

TEST_F(AddMusic, SkipFilterKeepsTheFilesItAcceptsOut) {
    const std::string keep = file("keep.fak", tags(L"K", L"X", L"Y", L"Z"));
    file("skip.fak", tags(L"S", L"X", L"Y", L"Z"));
    SkipNamed filter(1);
    addMusic(engine, root(), {.skipFilter = &filter});
    EXPECT_EQ(paths(engine), (std::set<std::string>{keep}));
    EXPECT_EQ(filter.seenSize, 5);  // the file's size on disk

    // A filter without conditions leaves everything in.
    Engine other(nullptr, false, false);
    // By its path test this filter would still accept skip.fak. Both files get in because a
    // condition count of 0 means that the filter is not applied.
    SkipNamed empty(0);
    addMusic(other, root(), {.skipFilter = &empty});
    EXPECT_EQ(other.songs.size(), 2u);
}

TEST_F(AddMusic, FieldsComeFromTheTagsWithDefaults) {
    struct Case {
        std::wstring path;
        fakes::FakeTags t;
        const char* title;
        const char* artist;
        const char* album;
        const char* genre;
        int year;
        // The two masks name bits that must be on and bits that must be off. Bits in neither mask
        // are not checked.
        uint32_t flagsSet;
        uint32_t flagsClear;
    };
    const uint32_t missing = kSongTitleMissing | kSongArtistMissing | kSongAlbumMissing | kSongGenreMissing;
    // A missing title is made from the file name, with underscores turned into spaces and the
    // extension dropped. A name without an extension gives "Untitled", also when the title tag is
    // only spaces. For the year, "98" becomes 1998 and "1" becomes 1901, while "99" and "2003" are
    // kept as numbers.
    const Case cases[] = {
        {L"/d/My_Song.fak", tags(L"", L"", L"", L"", L"", L"98"), "My Song", "Various Artists", "Miscellaneous",
         "Miscellaneous", 1998, missing, 0},
        {L"/d/noext", tags(L"  ", L"", L"", L""), "Untitled", "Various Artists", "Miscellaneous", "Miscellaneous", 0,
         missing, 0},
        {L"/d/x.fak", tags(L"  Padded  ", L" Band ", L"Record", L"Jazz", L"3", L"99"), "Padded", "Band", "Record",
         "Jazz", 99, 0, missing},
        {L"/d/y.fak", tags(L"Title", L"Band", L"Record", L"Jazz", L"", L"1"), "Title", "Band", "Record", "Jazz", 1901,
         0, missing},
        {L"/d/z.fak", tags(L"Title", L"Band", L"", L"Jazz", L"", L"2003"), "Title", "Band", "Miscellaneous", "Jazz",
         2003, kSongAlbumMissing, kSongTitleMissing | kSongArtistMissing | kSongGenreMissing},
    };
    for (const Case& c : cases) {
        Song* s = addTagged(engine, c.path, c.t);
        ASSERT_NE(s, nullptr) << narrow(c.path.c_str());
        EXPECT_EQ(narrow(s->name), c.title);
        // An ASSERT, because the following lines read through these three pointers.
        ASSERT_TRUE(s->artist && s->album && s->genre);
        EXPECT_EQ(narrow(s->artist->name), c.artist);
        EXPECT_EQ(narrow(s->album->name), c.album);
        EXPECT_EQ(narrow(s->genre->name), c.genre);
        EXPECT_EQ(s->year, c.year) << narrow(c.path.c_str());
        EXPECT_EQ(s->flags & c.flagsSet, c.flagsSet) << narrow(c.path.c_str());
        EXPECT_EQ(s->flags & c.flagsClear, 0u) << narrow(c.path.c_str());
        EXPECT_EQ(s->dateAdded, 500);
        EXPECT_EQ(s->lastModified, 1000);
        EXPECT_EQ(s->fileSize, 4000);
    }
}

TEST_F(AddMusic, AddingReportsAlbumGenreAndThenTheShownArtist) {
    fakes::FakeTags t = tags(L"Song", L"Singer", L"Record", L"Soul");
    t.composer = L"Writer";
    Song* s = addTagged(engine, L"/r/s.fak", t);
    ASSERT_NE(s, nullptr);
    // The composer gets an artist entry too, but no event reports it, because it is hidden. The
    // order of the three events is part of the check.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"addAlbum Record", "addGenre Soul", "addArtist Singer"}));
    Artist* composer = s->getRoleArtist(kFieldComposer);
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(narrow(composer->name), "Writer");
    EXPECT_NE(composer->flags & kArtistHidden, 0u);
    // Though hidden, the composer is linked to the album just as a shown artist is.
    EXPECT_EQ(composer->albums, std::vector<Album*>{s->album});
    EXPECT_EQ(s->artist->genres, std::vector<Genre*>{s->genre});
}

TEST_F(AddMusic, RefreshFollowsChangedTagsAndDropsWhatEmptied) {
    const std::string x = file("x.fak", tags(L"X", L"Singer", L"Old", L"Rock"));
    const std::string y = file("y.fak", tags(L"Y", L"Singer", L"Keep", L"Pop"));
    touch(x, 1000000);
    touch(y, 1000000);
    ASSERT_TRUE(addMusic(engine, root()));
    ASSERT_EQ(engine.songs.size(), 2u);

    // Unchanged files are not read again.
    const int opened = format.decodersOpened;
    // The count of opened decoders shows that an unchanged file is passed over without reading its
    // tags, which a false result alone would not prove.
    EXPECT_FALSE(engine.refresh(false, nullptr));
    EXPECT_EQ(format.decodersOpened, opened);

    store[expand(x)] = tags(L"X", L"Singer", L"New", L"Jazz");
    // New tags alone would go unnoticed, since refresh(false) does not open a file that looks
    // unchanged. The later time makes it read this one again.
    touch(x, 2000000);
    // Drops the events of the first adding, so the counts below cover the refresh alone.
    listener.events.clear();
    EXPECT_TRUE(engine.refresh(false, nullptr));
    Song* moved = song(x);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(narrow(moved->album->name), "New");
    EXPECT_EQ(narrow(moved->genre->name), "Jazz");
    EXPECT_EQ(moved->lastModified, 2000000);
    // Jazz stands after Pop because new genres go to the end. The list is not kept in name order.
    EXPECT_EQ(namesOf(engine.genres), (std::vector<std::string>{"Pop", "Jazz"}));
    EXPECT_EQ(engine.getGenreByName(L"Rock"), nullptr);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "removeGenre Rock"), 1);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "removeAlbum Old"), 1);
    EXPECT_EQ(namesOf(moved->artist->albums), (std::vector<std::string>{"Keep", "New"}));
    std::vector<std::string> artistGenres;
    for (const Genre* g : moved->artist->genres) artistGenres.push_back(narrow(g->name));
    // Sorted first because the order of an artist's genres is not what is tested here, only which
    // ones remain.
    std::sort(artistGenres.begin(), artistGenres.end());
    EXPECT_EQ(artistGenres, (std::vector<std::string>{"Jazz", "Pop"}));

    // A deleted file takes its song, album and genre with it.
    ASSERT_EQ(::unlink(y.c_str()), 0);
    listener.events.clear();
    EXPECT_TRUE(engine.refresh(false, nullptr));
    EXPECT_EQ(paths(engine), (std::set<std::string>{x}));
    // The whole sequence matters: the listener is first asked where the file went, then the
    // emptied genre and album are reported, and the song comes last. The artist has no event
    // because the other song still uses it.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"findFile " + y, "removeGenre Pop", "removeAlbum Keep", "removeSong Y"}));
}

TEST_F(AddMusic, RefreshKeepsMissingFilesWhenDeletingIsOff) {
    const std::string x = file("x.fak", tags(L"X", L"A", L"B", L"C"));
    ASSERT_TRUE(addMusic(engine, root()));
    ASSERT_EQ(::unlink(x.c_str()), 0);
    {
        // The setting is a global. The inner block limits the change, so removal is allowed again
        // for the check that follows it.
        testsupport::ScopedValue keep(allowDeleteDuringRefresh, false);
        EXPECT_FALSE(engine.refresh(false, nullptr));
    }
    EXPECT_EQ(engine.songs.size(), 1u);
    // Refreshing the one song without a removal list removes it at once.
    EXPECT_TRUE(engine.refresh(engine.songs[0], nullptr, false, nullptr));
    EXPECT_TRUE(engine.songs.empty());
}

TEST_F(AddMusic, RefreshFollowsAFileTheListenerFound) {
    const std::string x = file("one/x.fak", tags(L"X", L"Singer", L"Record", L"Rock"));
    // This song stays behind, so the old album is still in use after the other song has left it.
    file("one/y.fak", tags(L"Y", L"Singer", L"Record", L"Rock"));
    ASSERT_TRUE(addMusic(engine, root()));
    Song* s = song(x);
    ASSERT_NE(s, nullptr);
    Album* before = s->album;
    const std::string target = dir.file("two") + "/x.fak";
    std::filesystem::create_directories(dir.file("two"));
    std::filesystem::rename(x, target);
    // The store finds tags by path, so they have to be entered under the new path as well, or the
    // moved file would have none.
    store[expand(target)] = store[expand(x)];
    listener.movedTo = expand(target);

    engine.refresh(false, nullptr);
    ASSERT_EQ(engine.songs.size(), 2u);
    // The song object is kept and only its path changes, so pointers to it stay valid and the old
    // path no longer finds anything.
    EXPECT_EQ(song(target), s);
    EXPECT_EQ(song(x), nullptr);
    // Albums are told apart by folder: the song has an album of its own now.
    ASSERT_NE(s->album, nullptr);
    EXPECT_NE(s->album, before);
    EXPECT_EQ(narrow(s->album->name), "Record");
    EXPECT_EQ(engine.albums.size(), 2u);
    // Both albums are called "Record" and have the same artist, so a comparison by name would have
    // merged them.
    EXPECT_EQ(s->artist->albums.size(), 2u);
}

TEST_F(AddMusic, ChangedComposerLeavesTheOldOneBehind) {
    fakes::FakeTags t = tags(L"X", L"Singer", L"Record", L"Rock");
    t.composer = L"Old Writer";
    const std::string x = file("x.fak", t);
    touch(x, 1000000);
    ASSERT_TRUE(addMusic(engine, root()));
    ASSERT_NE(engine.getArtist(L"Old Writer", nullptr), nullptr);
    t.composer = L"New Writer";
    store[expand(x)] = t;
    touch(x, 1000005);
    EXPECT_TRUE(engine.refresh(false, nullptr));
    // No song names the old writer any more, so the artist entry is gone and not merely unlinked
    // from the album.
    EXPECT_EQ(engine.getArtist(L"Old Writer", nullptr), nullptr);
    Artist* now = song(x)->getRoleArtist(kFieldComposer);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(narrow(now->name), "New Writer");
}

TEST_F(AddMusic, UnreadableFileStillGetsAlbumArtistAndGenre) {
    // On disk, but the format has no tags for it.
    const std::string broken = dir.write("broken_track.fak", "audio");
    ASSERT_TRUE(addMusic(engine, expand(broken)));
    Song* s = song(broken);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->artist && s->album && s->genre);
    // The title comes from the file name, as it does for a file whose title tag is empty.
    EXPECT_EQ(narrow(s->name), "broken track");
    EXPECT_EQ(narrow(s->artist->name), "Various Artists");
    EXPECT_EQ(narrow(s->album->name), "Miscellaneous");
    EXPECT_EQ(narrow(s->genre->name), "Miscellaneous");
    // Removing it works like any other song.
    EXPECT_TRUE(engine.remove(s, nullptr));
    // The placeholder album and genre are ordinary entries, which disappear with their last song.
    EXPECT_TRUE(engine.albums.empty());
    EXPECT_TRUE(engine.genres.empty());
}

// A decoder whose reading fails at one tag, the way a damaged file's can.
class ThrowingDecoder : public fakes::FakeTagDecoder {
public:
    // The three tags stand for stages of filling a song. Name fails early, Genre fails later, and
    // Lyrics fails once the genre and the composer are already in place, so more has to be taken
    // back each time.
    enum Tag { Name, Genre, Lyrics };
    ThrowingDecoder(fakes::FakeTagStore& store, const std::wstring& path, Tag at)
        : FakeTagDecoder(store, path), at(at) {}
    // The check comes before the base class is asked, and the tags that are not chosen read
    // normally. The song is therefore half filled when the throw happens.
    std::wstring getName() override {
        failAt(Name);
        return FakeTagDecoder::getName();
    }
    std::wstring getGenre() override {
        failAt(Genre);
        return FakeTagDecoder::getGenre();
    }
    std::wstring getLyrics() override {
        failAt(Lyrics);
        return FakeTagDecoder::getLyrics();
    }

private:
    void failAt(Tag tag) const {
        if (tag == at) throw "Unreadable tag";
    }
    Tag at;
};

// The decoder handed out is a member, so the importer has to outlive the call that uses it. The
// time and size are not zero, so the file system is not asked about a path that is not on disk.
class ThrowingImporter : public FileImporter {
public:
    ThrowingImporter(fakes::FakeTagStore& store, const std::wstring& path, ThrowingDecoder::Tag at)
        : decoder(store, path, at) {}
    long getDateAdded() override { return 500; }
    long getLastModified() override { return 1000; }
    long getSize() override { return 4000; }
    TagDecoder* getDecoder() override { return &decoder; }

private:
    ThrowingDecoder decoder;
};

// When reading a file's tags throws, nothing of the new song stays behind:
// not in the library or the caller's lists, not in an album, artist or genre.
// What other songs use stays as it was.
TEST_F(AddMusic, TagsThatThrowLeaveNothingOfTheSong) {
    enum Other { None, InLibrary, Waiting };  // a song of the same album, artist and genre
    struct Case {
        const char* what;
        ThrowingDecoder::Tag at;
        Other other;
    };
    const Case cases[] = {
        {"early, alone", ThrowingDecoder::Name, None},
        {"late, alone", ThrowingDecoder::Genre, None},
        {"late, beside a song of the library", ThrowingDecoder::Genre, InLibrary},
        {"after the genre and the composer, alone", ThrowingDecoder::Lyrics, None},
        {"after the genre, beside a waiting song", ThrowingDecoder::Lyrics, Waiting},
        {"after the genre, beside a song of the library", ThrowingDecoder::Lyrics, InLibrary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the library that keeps its address, so it is destroyed after it.
        RecordingListener heard;
        Engine library{&heard, false, false};
        fakes::FakeTags t = tags(L"Song", L"Singer", L"Record", L"Soul");
        t.composer = L"Writer";
        std::vector<Song*> waiting;
        Song* other = nullptr;
        if (c.other != None) {
            const std::wstring path = L"/r/other.fak";
            store[path] = tags(L"Other", L"Singer", L"Record", L"Soul");
            TestImporter importer(store, path);
            std::vector<Song*> added;
            // Passing the waiting list keeps this song out of library.songs, while its album,
            // artist and genre are entered in the library at once.
            ASSERT_TRUE(library.addMusic(path.c_str(), &added, c.other == Waiting ? &waiting : nullptr, nullptr,
                                         &importer, nullptr));
            other = added.at(0);
        }
        const std::wstring path = L"/r/broken.fak";
        store[path] = t;
        ThrowingImporter importer(store, path, c.at);
        std::vector<Song*> added;
        std::vector<Song*>* batch = c.other == Waiting ? &waiting : nullptr;
        // The exception must not leave addMusic. The caller just gets false, the same answer as
        // for a path that adds nothing.
        EXPECT_FALSE(library.addMusic(path.c_str(), &added, batch, nullptr, &importer, nullptr));
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(library.getSong(path), nullptr);
        // With no other song, even the artist made for the composer must be gone, so all four
        // lists have to be empty.
        if (other == nullptr) {
            EXPECT_TRUE(library.songs.empty());
            EXPECT_TRUE(library.albums.empty());
            EXPECT_TRUE(library.artists.empty());
            EXPECT_TRUE(library.genres.empty());
            // The checks below compare with the other song, which is null in these cases.
            continue;
        }
        // A waiting song is looked for in the batch and a finished one in the library. Either way
        // the broken song must not be beside it.
        EXPECT_EQ(c.other == Waiting ? waiting : library.songs, std::vector<Song*>{other});
        EXPECT_EQ(library.albums, std::vector<Album*>{other->album});
        EXPECT_EQ(other->album->songs, std::vector<Song*>{other});
        // The other song has no composer, so an artist left over from "Writer" would show up here.
        EXPECT_EQ(library.artists, std::vector<Artist*>{other->artist});
        EXPECT_EQ(other->artist->albums, std::vector<Album*>{other->album});
        EXPECT_EQ(other->artist->genres, std::vector<Genre*>{other->genre});
        EXPECT_EQ(library.genres, std::vector<Genre*>{other->genre});
        // Completes the waiting song's entry before the library is destroyed.
        if (c.other == Waiting) library.addTracks(waiting);
    }
}

TEST_F(AddMusic, LongPathsAreNotCut) {
    std::string folder;
    // Twelve folder names of 100 characters, each with a slash, come to 1212 characters. Each
    // single name stays short enough for usual file systems, so only the whole path is long.
    for (int i = 0; i < 12; ++i) folder += "/" + std::string(100, static_cast<char>('a' + i));
    const std::string full = file(folder.substr(1) + "/long.fak", tags(L"Long", L"A", L"B", L"C"));
    ASSERT_GT(full.size(), 1100u);
    ASSERT_TRUE(addMusic(engine, root()));
    ASSERT_EQ(paths(engine), (std::set<std::string>{full}));
    EXPECT_EQ(narrow(engine.songs[0]->name), "Long");
    // A shortened path would look like a missing file here, and the refresh would remove the song.
    EXPECT_FALSE(engine.refresh(false, nullptr));
    EXPECT_EQ(engine.songs.size(), 1u);
    store[expand(full)].name = L"Longer";
    // The file's time has not changed, so it takes the value true to have the tags read again.
    engine.refresh(true, nullptr);
    ASSERT_EQ(engine.songs.size(), 1u);
    EXPECT_EQ(narrow(engine.songs[0]->name), "Longer");
}

TEST(TagDifferences, TableOfComparisons) {
    Engine exact(nullptr, false, false);
    // This engine compares artist names as they are written. The other one keeps the default,
    // which ignores a leading "The" and punctuation.
    exact.setArtistSort(1);
    Engine smush(nullptr, false, false);
    Song song;
    song.fileName = L"My_Song.mp3";
    // Without an extension the file name gives no title, so "Untitled" counts as equal to an empty
    // tag.
    Song bare;
    bare.fileName = L"noext";
    struct Case {
        const char* what;
        bool result;
        bool expected;
    };
    // A placeholder equals an empty tag only in its exact spelling: "miscellaneous" differs from
    // it, although album names are otherwise compared without regard to case. Contributors have no
    // placeholder at all. An empty title is compared with the file name before its underscores are
    // replaced, so "My_Song" matches and "My Song" does not.
    const Case cases[] = {
        {"album Miscellaneous vs empty", albumTagsDiffer(L"Miscellaneous", L""), false},
        {"album miscellaneous vs empty", albumTagsDiffer(L"miscellaneous", L""), true},
        {"album case only", albumTagsDiffer(L"Abbey Road", L"abbey road"), false},
        {"album differs", albumTagsDiffer(L"Abbey Road", L"Help"), true},
        {"genre Miscellaneous vs empty", genreTagsDiffer(L"Miscellaneous", L""), false},
        {"genre differs", genreTagsDiffer(L"Rock", L"Jazz"), true},
        {"artist sort names", artistTagsDiffer(&smush, L"The Beatles", L"Beatles"), false},
        {"artist exact mode", artistTagsDiffer(&exact, L"The Beatles", L"Beatles"), true},
        {"artist Various vs empty", artistTagsDiffer(&exact, L"Various Artists", L""), false},
        {"contributor Various vs empty", contributorTagsDiffer(&smush, L"Various Artists", L""), true},
        {"contributor punctuation", contributorTagsDiffer(&smush, L"AC/DC", L"ACDC"), false},
        {"name equal", nameTagsDiffer(&song, L"Title", L"Title"), false},
        {"name differs", nameTagsDiffer(&song, L"Title", L"Other"), true},
        {"name from file", nameTagsDiffer(&song, L"My_Song", L""), false},
        {"name cleaned is not the file", nameTagsDiffer(&song, L"My Song", L""), true},
        {"name untitled", nameTagsDiffer(&bare, L"Untitled", L""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace

namespace {

TEST(TagWriters, OnlyWritersAreHandedOut) {
    fakes::FakeFileFormat& format = testFormat();
    testStore()[L"/w/a.fak"] = tags(L"A", L"B", L"C", L"D");
    // The caller owns the decoder it is given, so it goes straight into a unique_ptr.
    std::unique_ptr<TagDecoder> writer(getTagWriter(L"/w/a.fak", false));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->isWriter());
    EXPECT_EQ(writer->getName(), L"A");
    EXPECT_EQ(getTagWriter(L"/w/a.txt", false), nullptr);

    // A format that only reads: the reader is given back, nothing handed out.
    format.writers = false;
    const int freed = format.decodersFreed;
    EXPECT_EQ(getTagWriter(L"/w/a.fak", false), nullptr);
    // The count shows that the decoder opened for the attempt was freed again, which the null
    // result does not tell.
    EXPECT_EQ(format.decodersFreed, freed + 1);
    // The format object outlives this test, so the setting is put back for the others.
    format.writers = true;

    // The file does not exist and need not: the answer comes from the format that its extension
    // selects. With .txt there is none, so the answer is false.
    format.canCreateNewFile = true;
    EXPECT_TRUE(tagWriterCanCreateNewFile(L"/w/new.fak"));
    EXPECT_FALSE(tagWriterCanCreateNewFile(L"/w/new.txt"));
    format.canCreateNewFile = false;
    EXPECT_FALSE(tagWriterCanCreateNewFile(L"/w/new.fak"));
}

// A song whose track changes moves within its album as a stable sort by
// track of the album's previous order would place it, also when the album
// was not in track order before.
TEST(AlbumTrackOrder, ChangedTrackMovesAsAStableSort) {
    struct Case {
        const wchar_t* file;
        const wchar_t* track;
        bool scrambled;  // the album's songs reversed before the change
    };
    const Case cases[] = {
        {L"c", L"1", false}, {L"c", L"3", false}, {L"a", L"2", false}, {L"g", L"2", false}, {L"e", L"0", false},
        {L"b", L"9", false}, {L"a", L"4", false}, {L"g", L"1", false}, {L"c", L"1", true},  {L"g", L"2", true},
    };
    // Three songs share track 2, so a moved song can meet equals. Moving g to 2 gives a, b, c, d,
    // g, e, since g came after the others. Moving a to 2 leaves it in front of b, since it came
    // first.
    const std::pair<const wchar_t*, const wchar_t*> start[] = {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"2"},
                                                               {L"d", L"2"}, {L"e", L"3"}, {L"g", L"5"}};
    for (const Case& c : cases) {
        Engine engine(nullptr, false, false);
        for (const auto& [file, track] : start)
            addTagged(engine, std::wstring(L"/r/") + file + L".fak", tags(file, L"Band", L"Record", L"Rock", track));
        Song* moved = engine.getSong(std::wstring(L"/r/") + c.file + L".fak");
        ASSERT_NE(moved, nullptr);
        Album* album = moved->album;
        ASSERT_EQ(album->songs.size(), 6u);
        // The reversed album shows that all songs are put in order, not just the changed one. With
        // c moved to 1, the order g, e, d, c, b, a must become c, a, d, b, e, g.
        if (c.scrambled) std::reverse(album->songs.begin(), album->songs.end());

        const std::wstring path = std::wstring(L"/r/") + c.file + L".fak";
        testStore()[path].trackString = c.track;
        // Copied before setFields runs, because ties are settled by the order the album had until
        // then.
        std::vector<Song*> expected = album->songs;
        const int newTrack = std::stoi(c.track);
        // The moved song still has its old track at this point, so the comparison puts the new
        // number in its place.
        std::stable_sort(expected.begin(), expected.end(), [&](const Song* x, const Song* y) {
            return (x == moved ? newTrack : x->track) < (y == moved ? newTrack : y->track);
        });
        fakes::FakeTagDecoder decoder(testStore(), path);
        engine.setFields(path.c_str(), moved, &decoder, nullptr, false);
        EXPECT_EQ(moved->track, newTrack);
        // Each title is its file's name and no two are the same, so comparing names is enough to
        // identify the songs.
        EXPECT_EQ(names(album->songs), names(expected))
            << narrow(c.file) << " to " << narrow(c.track) << (c.scrambled ? " scrambled" : "");
    }
}

}  // namespace
