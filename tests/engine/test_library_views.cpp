// The library filter and what it hides, user playlists held by the library,
// the fingerprint search with its archive library, and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>

#include "engine/ColumnLayout.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace librarytest;

namespace {

// Accepts the songs whose title starts with the given letter.
class TitleStartsWith : public LibraryFilter {
public:
    explicit TitleStartsWith(wchar_t c) : letter(c) {}
    // A song without a title is refused, and so is one with an empty title, whose first character
    // is the terminator and not the letter.
    bool applyFilter(Engine*, Song* song) override { return song->name != nullptr && song->name[0] == letter; }
    bool applyFilter(std::wstring, long, long) override { return false; }
    int getConditionCount() const override { return 1; }
    std::wstring getFilterName() const override { return L"letter"; }
    wchar_t letter;
};

class Views : public ::testing::Test {
protected:
    // The role test changes this global setting; putting it back keeps the change from reaching
    // later tests.
    void TearDown() override { showInArtistList = 1; }
    RecordingListener listener;
    Engine engine{&listener, false, false};
};

TEST_F(Views, LibraryFilterHidesWhatOnlyRefusedSongsHold) {
    Song* keep = addTagged(engine, L"/f/k.fak", tags(L"Kept", L"Keeper", L"Kept Album", L"Soul"));
    Song* gone = addTagged(engine, L"/f/g.fak", tags(L"Gone", L"Goner", L"Gone Album", L"Punk"));
    ASSERT_TRUE(keep && gone);
    TitleStartsWith filter(L'K');
    // Adding the two songs has already produced events; they are dropped so that the next check
    // sees only what setFilter does.
    listener.events.clear();
    // The engine keeps using this filter for songs added later, and the filter is a local that
    // dies before the engine. It therefore has to stay alive until setFilter(nullptr) below.
    engine.setFilter(&filter);
    EXPECT_TRUE(listener.events.empty());  // nothing is reported
    EXPECT_EQ(keep->flags & kSongExcluded, 0u);
    EXPECT_NE(gone->flags & kSongExcluded, 0u);
    EXPECT_EQ(keep->genre->hidden, 0);
    EXPECT_EQ(gone->genre->hidden, 1);
    EXPECT_EQ(keep->artist->flags & kArtistHidden, 0u);
    EXPECT_NE(gone->artist->flags & kArtistHidden, 0u);
    EXPECT_EQ(keep->album->flags & kAlbumHidden, 0u);
    EXPECT_NE(gone->album->flags & kAlbumHidden, 0u);

    // While the filter is set, new objects start hidden and are reported
    // only when an accepted song shows them.
    Song* refused = addTagged(engine, L"/f/r.fak", tags(L"Refused", L"Newcomer", L"New Album", L"Folk"));
    ASSERT_NE(refused, nullptr);
    // The title starts with R, so artist, album and genre come into being hidden and without an
    // event.
    EXPECT_TRUE(listener.events.empty());
    EXPECT_NE(refused->flags & kSongExcluded, 0u);
    Song* shown = addTagged(engine, L"/f/s.fak", tags(L"Known", L"Newcomer", L"New Album", L"Folk"));
    ASSERT_NE(shown, nullptr);
    // The title starts with K, so this song shows the three objects the refused one had created.
    // Comparing the whole list also fixes the order, genre before artist before album, and that
    // each is reported once.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"addGenre Folk", "addArtist Newcomer", "addAlbum New Album"}));

    // Without a filter every song is shown again.
    engine.setFilter(nullptr);
    for (const Song* s : engine.songs) EXPECT_EQ(s->flags & kSongExcluded, 0u);
    for (const Genre* g : engine.genres) EXPECT_EQ(g->hidden, 0);
}

TEST_F(Views, RoleArtistListsShowOnlySongsWithThatRole) {
    // Set before any song is added, so the songs are judged as they come in, with no filter set.
    showInArtistList = 14;  // composers
    fakes::FakeTags with = tags(L"With", L"Singer", L"Record", L"Soul");
    with.composer = L"Writer";
    Song* a = addTagged(engine, L"/c/a.fak", with);
    Song* b = addTagged(engine, L"/c/b.fak", tags(L"Without", L"Other Singer", L"Other Record", L"Pop"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->flags & kSongExcluded, 0u);
    EXPECT_NE(b->flags & kSongExcluded, 0u);
    EXPECT_EQ(a->getRoleArtist(kFieldComposer)->flags & kArtistHidden, 0u);
    // The same song shows its composer and hides its singer: only artists in the chosen role are
    // listed.
    EXPECT_NE(a->artist->flags & kArtistHidden, 0u);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "addArtist Writer"), 1);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "addArtist Singer"), 0);

    // Working the flags out again must give the same picture, so the role setting counts here too
    // and not just when a song is added.
    engine.resetFilter();
    EXPECT_NE(b->flags & kSongExcluded, 0u);
    EXPECT_EQ(a->getRoleArtist(kFieldComposer)->flags & kArtistHidden, 0u);
    EXPECT_NE(b->artist->flags & kArtistHidden, 0u);
}

// Records what the engine does to it. The log is shared between playlists, so a test can check the
// order of calls across them; it is held by reference and must outlive the playlist.
class FakePlaylist : public LibraryPlaylist {
public:
    FakePlaylist(std::wstring f, int k, std::vector<std::string>& log) : file(std::move(f)), kind(k), events(log) {}
    std::wstring getPlaylistFile() const override { return file; }
    int getPlaylistKind() const override { return kind; }
    long getFileTime() const override { return time; }
    void setFileTime(long t) override { time = t; }
    void refreshContents(Engine*, void*) override { events.push_back("reread " + narrow(file.c_str())); }
    // Kept apart from the shared log, so removing a song does not disturb the exact comparison of
    // events after a refresh.
    void removePointer(const Song* s) override { forgotten.push_back(s); }
    // Only logs the call. The playlists in the test are locals, so nothing may be deleted here.
    void selfDestruct(void*) override { events.push_back("destroyed " + narrow(file.c_str())); }
    UserPlaylist* asUserPlaylist() override { return nullptr; }
    std::wstring file;
    int kind;
    long time = 0;
    std::vector<const Song*> forgotten;
    std::vector<std::string>& events;
};

TEST_F(Views, PlaylistsAreFoundRemovedAndRefreshed) {
    testsupport::TempDir dir;
    const std::string kept = dir.write("kept.m3u", "x");
    const std::string changed = dir.write("changed.m3u", "x");
    touch(kept, 1000);
    // The file times are set against the remembered ones: kept.m3u has 1000 on both sides, while
    // changed.m3u is at 3000 and its playlist remembers 2000.
    touch(changed, 3000);
    std::vector<std::string> events;
    FakePlaylist keptList(expand(kept), 0, events);
    FakePlaylist changedList(expand(changed), 3, events);
    // This path is only named, never written, so the playlist stands for a file that is gone. The
    // next one has no file at all.
    FakePlaylist goneList(expand(dir.file("gone.m3u")), 0, events);
    FakePlaylist plain(L"", 5, events);
    keptList.time = 1000;
    changedList.time = 2000;
    engine.playlists = {&keptList, &changedList, &goneList, &plain};

    std::wstring upper = expand(kept);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    // The whole path was put in capitals, so the search has to ignore case.
    EXPECT_EQ(engine.getPlaylistByFile(upper.c_str()), &keptList);
    // An empty name finds nothing, even though the plain playlist has an empty file name.
    EXPECT_EQ(engine.getPlaylistByFile(L""), nullptr);

    Song* s = addTagged(engine, L"/p/a.fak", tags(L"A", L"B", L"C", L"D"));
    ASSERT_NE(s, nullptr);
    engine.remove(s, nullptr);
    // Playlists hold plain pointers to songs, so a removed song must be announced to them. From
    // here on s is only compared as an address.
    EXPECT_EQ(plain.forgotten, std::vector<const Song*>{s});

    engine.dirty = false;
    engine.refresh(false, nullptr);
    // The unchanged list is not reread, and the one without a file is neither reread nor
    // destroyed. Only the missing file costs a playlist its place.
    EXPECT_EQ(events, (std::vector<std::string>{"reread " + changed, "destroyed " + dir.file("gone.m3u")}));
    EXPECT_EQ(changedList.time, 3000);
    EXPECT_EQ(engine.playlists, (std::vector<LibraryPlaylist*>{&keptList, &changedList, &plain}));
    EXPECT_TRUE(engine.dirty);

    // A playlist of a kind the cache file does not keep leaves the
    // library unchanged.
    engine.dirty = false;
    EXPECT_TRUE(engine.remove(&changedList, nullptr));
    EXPECT_FALSE(engine.dirty);
    // The second removal answers false because the playlist is no longer held.
    EXPECT_FALSE(engine.remove(&changedList, nullptr));
    EXPECT_TRUE(removePlaylists(&engine, false, nullptr));
    EXPECT_TRUE(engine.dirty);
    EXPECT_TRUE(engine.playlists.empty());
    // One from the refresh (gone.m3u), one from the successful remove and two from
    // removePlaylists; the repeated remove reports nothing.
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), "removePlaylist"), 4);
}

// Builds a flat fingerprint, with one value in all bands and one in all pitches, so that prints
// match or differ by plain choice of two numbers. The caller owns the result.
Fingerprint* printOf(int value, unsigned char pitch) {
    Fingerprint* f = new Fingerprint();
    for (auto& band : f->bands)
        for (int16_t& v : band) v = static_cast<int16_t>(value);
    for (uint8_t& p : f->pitches) p = pitch;
    return f;
}

TEST_F(Views, FingerprintSearchPrefersProcessedSongsAndTheArchive) {
    Song* a = addTagged(engine, L"/fp/a.fak", tags(L"A", L"X", L"Y", L"Z"));
    Song* b = addTagged(engine, L"/fp/b.fak", tags(L"B", L"X", L"Y", L"Z"));
    Song* c = addTagged(engine, L"/fp/c.fak", tags(L"C", L"X", L"Y", L"Z"));
    Song* d = addTagged(engine, L"/fp/d.fak", tags(L"D", L"X", L"Y", L"Z"));
    ASSERT_TRUE(a && b && c && d);
    std::unique_ptr<Fingerprint> print(printOf(1000, 40));
    a->fingerprint = printOf(1000, 40);
    b->fingerprint = printOf(1000, 40);
    d->fingerprint = printOf(-30000, 200);
    // The checks below need d to be no match for the searched print, so this is made sure first.
    ASSERT_FALSE(d->fingerprint->matches(print.get()));

    // At this point a and b match equally, neither has data and c has no fingerprint, so the order
    // in the library decides.
    EXPECT_EQ(engine.getSong(nullptr, print.get(), nullptr), a);  // first match
    b->flags |= kSongHasData;
    EXPECT_EQ(engine.getSong(nullptr, print.get(), nullptr), b);  // a later match with data
    // Excluding b leaves a, although a has no data: a plain match is still an answer.
    EXPECT_EQ(engine.getSong(b, print.get(), nullptr), a);        // the asking song is skipped
    c->fingerprint = printOf(1000, 40);
    c->flags |= kSongProcessed;
    // The processed flag outranks both data and order: c comes last and lacks kSongHasData, but
    // wins over b.
    EXPECT_EQ(engine.getSong(nullptr, print.get(), nullptr), c);

    // The archive library answers when nothing processed was found here.
    static Engine* archived = nullptr;
    // Both pointers are static so that the lambda can reach them without a capture.
    static Song* archivedSong = nullptr;
    testsupport::ScopedValue loader(archiveLoader, [](const wchar_t*, bool, bool, EngineListener*, void*) -> Engine* {
        // The loader ignores the path it is given and builds the archive in memory, so the "x"
        // written as archive.v3lib is never parsed.
        archived = new Engine(nullptr, true, false);
        archivedSong = addTagged(*archived, L"/old/a.fak", tags(L"Old", L"X", L"Y", L"Z"));
        archivedSong->fingerprint = printOf(1000, 40);
        return archived;
    });
    testsupport::TempDir dir;
    dir.write("archive.v3lib", "x");
    // The archive lies in the folder of the library file, so the engine needs a file name before
    // it can find one. library.v3lib itself is never written.
    engine.setFile(expand(dir.file("library.v3lib")).c_str());
    // While c is processed it would answer by itself and the archive would not matter. Without the
    // flag c is a plain match, and b leads again through its data.
    c->flags &= ~kSongProcessed;
    EXPECT_EQ(engine.getSong(nullptr, print.get(), nullptr), b);  // archive song not processed
    ASSERT_NE(archivedSong, nullptr);
    archivedSong->flags |= kSongProcessed;
    // A processed song in the archive now beats b, which has data but is not processed.
    EXPECT_EQ(engine.getSong(nullptr, print.get(), nullptr), archivedSong);
    std::unique_ptr<Fingerprint> other(printOf(-30000, 200));
    // Only d matches this print; it has neither flag, and the archive has no match to offer in its
    // place.
    EXPECT_EQ(engine.getSong(nullptr, other.get(), nullptr), d);
    std::unique_ptr<Fingerprint> nowhere(printOf(20000, 90));
    EXPECT_EQ(engine.getSong(nullptr, nowhere.get(), nullptr), nullptr);
}

TEST_F(Views, ArtistsByServerIdIncludeSpecificOnes) {
    Artist* one = engine.createArtist(L"One", nullptr);
    Artist* two = engine.createArtist(L"Two", nullptr);
    Artist* three = engine.createArtist(L"Three", nullptr);
    one->id = 7;
    two->id = 8;
    Artist* sub = new Artist();
    sub->setName(L"Two (live)");
    sub->id = 7;
    // This artist is known to the engine only through the list of Two, not through createArtist.
    two->specific.push_back(sub);
    three->id = 7;
    std::vector<Artist*> found;
    EXPECT_TRUE(engine.getArtists(7, found));
    // Two has id 8 and is left out, but its specific artist is found. That one comes after Three,
    // so the specific artists follow all the direct matches.
    EXPECT_EQ(found, (std::vector<Artist*>{one, three, sub}));
    found.clear();
    EXPECT_FALSE(engine.getArtists(9, found));
}

TEST(LibraryHelpers, TextsDatesAndFolders) {
    struct Strip {
        const wchar_t* in;
        const wchar_t* out;
    };
    // At most one slash or backslash is removed, so "//" becomes "/" and not an empty text.
    for (const Strip& s : {Strip{L"/a/b/", L"/a/b"}, Strip{L"/a/b", L"/a/b"}, Strip{L"c:\\x\\", L"c:\\x"},
                           Strip{L"", L""}, Strip{L"//", L"/"}})
        EXPECT_EQ(stripTrailingSlash(s.in), s.out);
    EXPECT_EQ(stripTrailingSlash(nullptr), L"");

    wchar_t buffer[64];
    getDateString(buffer, 64, 0, true);
    EXPECT_EQ(std::wstring(buffer), L"Jan 01, 1970");
    // Room for three characters and the terminator: the date is cut to "Jan" and still properly
    // ended.
    wchar_t small[4];
    getDateString(small, 4, 0, true);
    EXPECT_EQ(std::wstring(small), L"Jan");

    testsupport::TempDir dir;
    EXPECT_TRUE(isDirectory(expand(dir.path()).c_str()));
    EXPECT_FALSE(isDirectory(expand(dir.write("f", "x")).c_str()));
    EXPECT_FALSE(isDirectory(nullptr));
    EXPECT_FALSE(isDirectory(L"/no/such/folder"));

    Engine engine(nullptr, false, false);
    const wchar_t* first = engine.getCachedString(L"/music");
    EXPECT_EQ(engine.getCachedString(L"/music"), first);
    engine.getCachedString(L"/other");
    // Each new text takes the next number, counted from 1. Asking for /music again returned the
    // same pointer and used up no number, so /other gets 2.
    EXPECT_EQ(engine.cachedStrings.at(L"/music"), 1);
    EXPECT_EQ(engine.cachedStrings.at(L"/other"), 2);
}

TEST(LibraryHelpers, OwnCustomFieldsRoundTrip) {
    Engine engine(nullptr, false, false);
    engine.setMapField(200, L"key", L"value");
    ColumnLayout* layout = new ColumnLayout();
    layout->count = 2;
    layout->firstValues = {3, 4};
    layout->secondValues = {5, 6};
    engine.setColumnLayout(layout);
    // The getter returns the very pointer that was set, so the engine keeps the object itself and
    // not a copy.
    EXPECT_EQ(engine.getColumnLayout(), layout);

    BufferDataOutput out;
    engine.writeCustomFields(out, nullptr);
    // A fresh engine starts without these fields, so what it holds afterwards can only have come
    // from the written bytes.
    Engine copy(nullptr, false, false);
    BufferDataInput in("engine fields", out.bytes.data(), static_cast<int>(out.bytes.size()));
    copy.readCustomFields(in, nullptr);
    EXPECT_EQ(copy.getMapField(200, L"key"), L"value");
    ASSERT_NE(copy.getColumnLayout(), nullptr);
    EXPECT_EQ(copy.getColumnLayout()->firstValues, (std::vector<int>{3, 4}));

    // An empty map is not written.
    Engine empty(nullptr, false, false);
    empty.setCustomField(200, new MapField());
    // The field is present, but a map without entries is reported as not to be written.
    EXPECT_FALSE(empty.isCustomFieldSerialized(200, empty.getCustomField(200), nullptr));
}

}  // namespace
