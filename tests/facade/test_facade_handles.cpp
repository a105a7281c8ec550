// Handles and the library queries: registration of copies, invalidation of
// every copy when sync drops a song, the getters of valid and emptied
// handles, and the look-ups by path, artist, album and user value.
#include <set>

#include "engine/ListGenerators.h"
#include "facade/OrxInterfaceImpl.h"
#include "tests/facade/FacadeFixture.h"

using facadetest::FacadeTest;

namespace {

// Checks how track, album and artist handles follow the library through adding, sync and removal.
// Every test here starts with a new facade holding three generated sound files, whose paths stand
// in the fixture's list in the order of adding, so songs are named by index. Handle counts are
// asked of the implementation by the raw address a handle gives, which ties a count to one library
// object and not to one handle. Nothing is processed, so the songs stay unanalysed throughout.
class HandleTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_NE(create(), nullptr);
        for (int i = 0; i < 3; ++i) {
            files.push_back(tone("song" + std::to_string(i), false, 300 + 200 * i));
            ASSERT_TRUE(facade->add(files.back().c_str()));
        }
    }
    // The cast reaches what the public interface lacks: handle counts, the sync flag and internal
    // songs. It needs a facade that SetUp created.
    OrxInterfaceImpl& impl() { return *static_cast<OrxInterfaceImpl*>(facade.get()); }

    std::vector<std::wstring> files;
};

TEST_F(HandleTest, HandlesStayValidWhileTheirSongStaysAndEveryCopyIsEmptiedWhenSyncDropsIt) {
    std::vector<OrxTrack> tracks;
    facade->getTracks(tracks, false);
    ASSERT_EQ(tracks.size(), 3u);
    OrxTrack dropped = facade->getTrack(files[1].c_str());
    ASSERT_TRUE(dropped.isValid());
    // Taken while the handle is valid: the count after the sync must ask about the same object,
    // and by then no handle refers to it.
    void* song = dropped._access();
    std::vector<OrxTrack> copies(2, dropped);
    OrxTrack assigned;
    assigned = dropped;
    OrxAlbum album = dropped.getAlbum();
    // The list's handle, the look-up, two copies and the assigned one.
    EXPECT_EQ(impl().handleCount(song), 5u);

    // The list is the whole wanted library, not an addition. The first and third songs are in it
    // and stay; the second is not, so it is dropped.
    facade->sync({files[0], files[2]});
    EXPECT_FALSE(dropped.isValid());
    EXPECT_FALSE(assigned.isValid());
    for (const OrxTrack& c : copies) EXPECT_FALSE(c.isValid());
    EXPECT_EQ(impl().handleCount(song), 0u);
    // An emptied handle can still be asked. It answers with empty text, year 0, status -4 and an
    // invalid album, so callers need no check before each getter.
    EXPECT_EQ(dropped.getFile(), L"");
    EXPECT_EQ(dropped.getStatus(), -4);
    EXPECT_EQ(dropped.getYear(), 0);
    EXPECT_FALSE(dropped.getAlbum().isValid());

    int stillValid = 0;
    for (const OrxTrack& t : tracks) {
        // Sync empties handles but does not shrink a caller's list, which still has three entries,
        // one of them invalid.
        if (!t.isValid()) continue;
        ++stillValid;
        EXPECT_NE(t.getFile(), files[1]);
        EXPECT_EQ(t.getStatus(), -3);
    }
    EXPECT_EQ(stillValid, 2);
    EXPECT_EQ(facade->getTrack(files[0].c_str()).getFile(), files[0]);
    // The untagged files of one folder share their album, which keeps the
    // other two songs.
    EXPECT_TRUE(album.isValid());
    EXPECT_EQ(album.getName(), facade->getTrack(files[0].c_str()).getAlbum().getName());
}

TEST_F(HandleTest, SyncAddsNewPathsSkipsUnreadableOnesAndAnEmptyListEmptiesTheLibrary) {
    const std::wstring extra = tone("extra", true, 880);
    // Ends in .wav like the real ones, so it differs from them only in that no file was made
    // there.
    const std::wstring missing = files[0] + L".gone.wav";
    // One song stays, one path is new and one is skipped, while the second and third songs leave:
    // three songs become two.
    facade->sync({files[0], extra, missing});
    std::vector<OrxTrack> tracks;
    facade->getTracks(tracks, false);
    std::set<std::wstring> held;
    for (const OrxTrack& t : tracks) held.insert(t.getFile());
    EXPECT_EQ(held, (std::set<std::wstring>{files[0], extra}));

    facade->sync({});
    // The query appends, so without clearing, the two handles emptied by the sync would still be
    // in the list.
    tracks.clear();
    facade->getTracks(tracks, false);
    EXPECT_TRUE(tracks.empty());
    EXPECT_FALSE(impl().isSyncing());
}

TEST_F(HandleTest, DestroyingACopyLeavesTheOtherRegisteredAndSelfAssignmentChangesNothing) {
    // Made on the heap so that the original can be destroyed before its copy. Two handles are
    // registered until the delete, then one.
    OrxTrack* first = new OrxTrack(facade->getTrack(files[2].c_str()));
    void* song = first->_access();
    OrxTrack copy(*first);
    delete first;
    EXPECT_EQ(impl().handleCount(song), 1u);
    // An assignment that gave up the old song before reading the source would lose the song here,
    // as both are one handle.
    copy = copy;
    EXPECT_EQ(impl().handleCount(song), 1u);
    EXPECT_TRUE(copy.isValid());
    EXPECT_TRUE(facade->remove(files[2].c_str()));
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(impl().handleCount(song), 0u);
    // Reassigning an emptied handle to a valid one registers it again.
    copy = facade->getTrack(files[0].c_str());
    EXPECT_EQ(impl().handleCount(copy._access()), 1u);
}

TEST_F(HandleTest, EqualityNeedsTheSameObjectOrTheSameHandle) {
    OrxTrack a = facade->getTrack(files[0].c_str());
    OrxTrack b = facade->getTrack(files[0].c_str());
    OrxTrack other = facade->getTrack(files[1].c_str());
    // Two handles of one song share an object and are equal. Two empty ones have no object to
    // share and so differ, yet an empty handle equals itself.
    OrxTrack none1, none2;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);
    EXPECT_FALSE(none1 == none2);
    EXPECT_TRUE(none1 == none1);
}

TEST_F(HandleTest, PathLookUpsFindSongsIgnoringCaseAndNothingWithoutASeparator) {
    struct Case {
        std::wstring path;
        bool found;
    };
    std::wstring upper = files[0];
    for (auto& c : upper) c = towupper(c);
    // The bare name fails although a song of that file name is held, and one extra letter fails
    // too: the whole path must match, apart from case.
    const Case cases[] = {
        {files[0], true}, {upper, true}, {L"song0.wav", false}, {files[0] + L"x", false}, {L"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(squash(c.path));
        OrxTrack t = facade->getTrack(c.path.c_str());
        EXPECT_EQ(t.isValid(), c.found);
        if (!c.found) {
            EXPECT_EQ(t.getStatus(), -4);
            EXPECT_EQ(t.getFile(), L"");
        }
    }
    EXPECT_FALSE(facade->remove(L"song0.wav"));
    EXPECT_FALSE(facade->getTrack(nullptr).isValid());
}

TEST_F(HandleTest, AlbumLookUpIgnoresTheFolderCaseButNotTheNameCase) {
    OrxTrack t = facade->getTrack(files[0].c_str());
    const std::wstring name = t.getAlbum().getName();
    ASSERT_FALSE(name.empty());
    // The folder is the path up to its last slash, without the slash itself.
    std::wstring folder = files[0].substr(0, files[0].rfind(L'/'));
    std::wstring upperFolder = folder, upperName = name;
    for (auto& c : upperFolder) c = towupper(c);
    for (auto& c : upperName) c = towupper(c);
    // Guards the look-up by upper-case name below: a name without letters to change would be found
    // and prove nothing.
    ASSERT_NE(upperName, name);
    EXPECT_TRUE(facade->getAlbum(upperFolder.c_str(), name.c_str()) == t.getAlbum());
    EXPECT_FALSE(facade->getAlbum(folder.c_str(), upperName.c_str()).isValid());
    EXPECT_EQ(t.getAlbum().getStatus(), -1);

    const std::wstring artist = t.getArtist().getName();
    EXPECT_TRUE(facade->getArtist(artist.c_str()) == t.getArtist());
    EXPECT_FALSE(facade->getArtist(L"Nobody Of This Name").isValid());
}

TEST_F(HandleTest, CustomFieldsSelectSongsAndAnEmptyValueSelectsThoseWithout) {
    OrxTrack a = facade->getTrack(files[0].c_str());
    OrxTrack b = facade->getTrack(files[1].c_str());
    a.setCustomField(L"mood", L"calm");
    b.setCustomField(L"mood", L"calmer");
    EXPECT_EQ(a.getCustomField(L"mood"), L"calm");
    EXPECT_EQ(a.getCustomField(L"other"), L"");

    struct Case {
        std::wstring value;
        std::set<std::wstring> files;
    };
    // The value must match whole: "cal" begins both stored values and selects neither. The empty
    // value finds the third song, which never got the field.
    const Case cases[] = {{L"calm", {files[0]}}, {L"calmer", {files[1]}}, {L"cal", {}}, {L"", {files[2]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(squash(c.value));
        std::vector<OrxTrack> found;
        facade->getTracksByCustomField(found, L"mood", c.value.c_str());
        std::set<std::wstring> got;
        for (const OrxTrack& t : found) got.insert(t.getFile());
        EXPECT_EQ(got, c.files);
    }
    // Storing an empty value puts the song back among those without the field, so the second and
    // third songs are now found.
    b.setCustomField(L"mood", L"");
    std::vector<OrxTrack> without;
    facade->getTracksByCustomField(without, L"mood", L"");
    EXPECT_EQ(without.size(), 2u);
}

TEST_F(HandleTest, QueriesAppendToTheListAndOnlyAnalysedSkipsUnanalysedSongs) {
    // Starts with one empty handle to show appending. Asking for analysed songs adds none and
    // leaves 1; asking for all adds three and gives 4.
    std::vector<OrxTrack> tracks(1);
    facade->getTracks(tracks, true);
    EXPECT_EQ(tracks.size(), 1u);
    facade->getTracks(tracks, false);
    EXPECT_EQ(tracks.size(), 4u);
    std::vector<OrxAlbum> albums;
    facade->getAlbums(albums);
    std::vector<OrxArtist> artists;
    facade->getArtists(artists);
    std::vector<OrxGenre> genres;
    facade->getGenres(genres);
    EXPECT_FALSE(albums.empty());
    EXPECT_FALSE(artists.empty());
    EXPECT_FALSE(genres.empty());
    for (const OrxGenre& g : genres) EXPECT_FALSE(g.getName().empty());
}

}  // namespace

namespace {

TEST_F(HandleTest, ALeavingSongLeavesEveryLiveMixDefinition) {
    Veltracore::Song* song = impl().getInternalSong(files[0].c_str());
    Veltracore::Song* kept = impl().getInternalSong(files[1].c_str());
    // The same song is put in a positive list beside another song and alone in a negative list.
    // Removing it must leave one entry in the first and none in the second.
    auto* first = new Veltracore::BySongs();
    auto* second = new Veltracore::BySongs();
    first->addPositive(song);
    first->addPositive(kept);
    second->addNegative(song);
    RemixConfiguration *one = nullptr, *two = nullptr;
    createRemixConfiguration(first, &one);
    createRemixConfiguration(second, &two);
    std::unique_ptr<RemixConfiguration> holdOne(one), holdTwo(two);

    ASSERT_TRUE(facade->remove(files[0].c_str()));
    EXPECT_EQ(first->positives, std::vector<Veltracore::Song*>{kept});
    EXPECT_TRUE(second->negatives.empty());
}

}  // namespace
