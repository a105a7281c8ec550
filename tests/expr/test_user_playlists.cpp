// User playlists: the song list and its membership test, the history of
// definitions, the playlist record, descriptions and fields, looking a
// playlist up by name or file, and the playlist node of expressions.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "expr/UserPlaylist.h"
#include "foundation/FileUtil.h"
#include "lookup/Catalogue.h"
#include "lookup/RelatedArtists.h"
#include "tests/expr/FilterLibrary.h"
#include "tests/expr/PlaylistFolder.h"

namespace {

using namespace Veltracore;
using filtertest::FilterLibrary;
using filtertest::titles;
using Titles = std::vector<std::string>;

// The new list is handed to a UserPlaylist, which keeps it among its definitions; the tests do not
// delete it.
Playlist* fixedList(std::vector<Song*> songs) { return new Playlist(songs, L"fixed"); }

// A host client that places playlist files by name.
class PlacingClient : public Client {
public:
    std::map<std::wstring, std::wstring> places;
    // Records the texts in order, so a test can tell whether the client was asked at all.
    std::vector<std::wstring> asked;
    std::wstring locatePlaylist(std::wstring missing) override {
        asked.push_back(missing);
        auto it = places.find(missing);
        return it != places.end() ? it->second : std::wstring();
    }
    SongFilter* getProcessFilter() override { return nullptr; }
    int getSongIndex(Song*) override { return 0; }
    bool getSetupFlag() override { return false; }
    void reserved1() override {}
    void reserved2() override {}
    void reserved3() override {}
    void reserved4() override {}
    void reserved5() override {}
    void reserved6() override {}
    void reserved7() override {}
    void reserved8() override {}
    void reserved9() override {}
    void reserved10() override {}
    void reserved11() override {}
    void reserved12() override {}
    void reserved14() override {}
    void reserved15() override {}
    void reserved18() override {}
    void reserved19() override {}
    void reserved20() override {}
};

class PlacingListener : public librarytest::RecordingListener {
public:
    PlacingClient client;
    // The engine gets to its client through the listener, so placing a client means installing
    // this listener.
    Client* getClient() override { return &client; }
};

class UserPlaylists : public ::testing::Test {
protected:
    // The engine holds plain pointers to playlists that belong to the tests and may be gone by
    // now, so the list is emptied before lib is destroyed. This also runs when an ASSERT leaves a
    // test early. The history limit is a global and goes back to 10.
    ~UserPlaylists() override {
        lib.engine.playlists.clear();
        maxPlaylistHistory = 10;
    }
    // Asking for the songs also looks up references that so far hold only a path, which changes
    // what contains answers afterwards.
    Titles songsOf(UserPlaylist& p) {
        std::vector<Song*> out;
        p.getSongs(out, &lib.engine);
        return titles(out);
    }
    FilterLibrary lib;
};

TEST_F(UserPlaylists, HistoryOfDefinitions) {
    UserPlaylist p;
    p.update(fixedList({lib.alpha}));
    EXPECT_FALSE(p.undo());
    p.update(fixedList({lib.beta, lib.gamma}));
    EXPECT_TRUE(p.hasUndo());
    EXPECT_FALSE(p.hasRedo());
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(songsOf(p), Titles{"Alpha"});
    EXPECT_TRUE(p.redo());
    EXPECT_EQ(songsOf(p), (Titles{"Beta", "Gamma"}));
    EXPECT_FALSE(p.redo());
    // An update after undo drops what redo could have reached.
    EXPECT_TRUE(p.undo());
    // The history is alpha and beta/gamma with current at the first; the update drops the second
    // and appends delta, leaving two.
    p.update(fixedList({lib.delta}));
    EXPECT_EQ(p.definitions.size(), 2u);
    EXPECT_FALSE(p.hasRedo());
    EXPECT_TRUE(p.dirty);
    // At most maxPlaylistHistory definitions are kept.
    for (int i = 0; i < 11; ++i) p.update(fixedList({lib.all[i % 5]}));
    // Two definitions plus 11 updates make 13; the oldest three go and current points at the last
    // of the 10.
    EXPECT_EQ(p.definitions.size(), 10u);
    EXPECT_EQ(p.current, 9);
    // A mix is a definition of its own kind.
    std::vector<MusicData*> seeds{lib.alpha};
    std::vector<Song*> songs{lib.beta};
    p.update(new BySongs(seeds, songs, L"", 0, nullptr));
    EXPECT_TRUE(p.isMix());
    EXPECT_NE(p.getMix(), nullptr);
    // Replacing the songs drops the whole history.
    p.update(std::vector<Song*>{lib.epsilon});
    EXPECT_FALSE(p.isMix());
    EXPECT_FALSE(p.hasUndo());
    EXPECT_FALSE(p.hasRedo());
    EXPECT_EQ(songsOf(p), Titles{"Epsilon"});
    UserPlaylist copy;
    // Copying takes the paths and not the song pointers; the reference stays without a song until
    // the songs are asked for.
    copy.update(p);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.getReference(0).song, nullptr);
    EXPECT_EQ(songsOf(copy), Titles{"Epsilon"});
}

TEST_F(UserPlaylists, MembershipFollowsTheReferences) {
    UserPlaylist p;
    p.loaded = true;
    // Alpha is added twice and gamma by path, so membership has to cope with duplicates and with
    // an entry that has no song yet.
    p.add(lib.alpha);
    p.add(lib.beta);
    p.add(lib.alpha);
    p.add(std::wstring(L"/music/two/gamma.fak"));
    EXPECT_TRUE(p.contains(lib.alpha));
    // A reference is found only when asked for its song.
    EXPECT_FALSE(p.contains(lib.gamma));
    EXPECT_EQ(songsOf(p), (Titles{"Alpha", "Beta", "Alpha", "Gamma"}));
    EXPECT_TRUE(p.contains(lib.gamma));
    // Drops the pointer but keeps the entries with their paths, so the next request for songs
    // finds Alpha again.
    p.removePointer(lib.alpha);
    EXPECT_FALSE(p.contains(lib.alpha));
    EXPECT_EQ(p.size(), 4u);
    EXPECT_EQ(songsOf(p), (Titles{"Alpha", "Beta", "Alpha", "Gamma"}));
    // A definition is added directly, so that removeSong has two places to clean: the references
    // and the definitions.
    p.definitions.emplace_back(fixedList({lib.beta, lib.gamma}));
    p.removeSong(lib.beta);
    EXPECT_EQ(p.size(), 3u);
    EXPECT_FALSE(p.contains(lib.beta));
    EXPECT_EQ(p.definitions[0]->songs, std::vector<Song*>{lib.gamma});
    // Songs of another library go with that library.
    Engine device(nullptr, false, true);
    // Marks Gamma as belonging to the other engine, which is how removeEngine picks it.
    lib.gamma->setCustomField(kFieldOwningEngine, &device);
    p.dirty = false;
    p.removeEngine(&device);
    EXPECT_TRUE(p.dirty);
    EXPECT_EQ(songsOf(p), (Titles{"Alpha", "Alpha"}));
    // Gamma outlives device, so the pointer is taken out before device is destroyed.
    lib.gamma->clearCustomField(kFieldOwningEngine);
    p.unload();
    EXPECT_FALSE(p.loaded);
    EXPECT_EQ(p.size(), 0u);
    EXPECT_FALSE(p.contains(lib.alpha));
}

TEST_F(UserPlaylists, NamesFieldsAndDescriptions) {
    UserPlaylist p;
    // With true, the name comes from the path: the last component without its extension, or whole
    // when it has none.
    p.setFullPath(L"/music/lists/Road Trip.m3u", true);
    EXPECT_EQ(p.name, L"Road Trip");
    p.setFullPath(L"/music/lists/mix", true);
    EXPECT_EQ(p.name, L"mix");
    bool found = false;
    // Field names ignore case and n is a short form. An unknown field gives the empty text, which
    // is why found tells it apart from an empty value.
    EXPECT_EQ(p.getField(nullptr, "NAME", found), L"mix");
    EXPECT_TRUE(found);
    EXPECT_EQ(p.getField(nullptr, "n", found), L"mix");
    EXPECT_EQ(p.getField(nullptr, "artist", found), L"");
    EXPECT_FALSE(found);
    EXPECT_EQ(p.getProviderType(), 5);
    EXPECT_EQ(p.getProfileType(), 5);
    // The string table holds no texts: the pattern expands to nothing.
    EXPECT_EQ(p.getDescription(), L"");
    p.kind = 3;
    EXPECT_EQ(p.getDescription(), L"mix");
    p.update(fixedList({lib.alpha}));
    EXPECT_EQ(p.getDescription(), L"fixed");
    p.loaded = true;
    p.dirty = false;
    // The second argument says whether the change marks the playlist as dirty.
    p.setExtended(true, true);
    EXPECT_TRUE(p.dirty);
    p.dirty = false;
    p.setRelative(true, false);
    EXPECT_FALSE(p.dirty);
    p.calibrate(&lib.engine);
    EXPECT_EQ(p.getProfile(), nullptr);
}

TEST_F(UserPlaylists, RecordKeepsTheMixAndThePaths) {
    UserPlaylist p;
    p.setName(L"Evening");
    // With false the name stays Evening; with true the file would make it evening.
    p.setFullPath(L"/music/lists/evening.m3u", false);
    p.created = 111;
    p.fileTime = 222;
    p.extended = true;
    p.setColumnLayout(new ColumnLayout());
    std::vector<MusicData*> seeds{lib.alpha};
    std::vector<Song*> songs{lib.beta, lib.gamma};
    p.update(new BySongs(seeds, songs, L"Rock", 2, nullptr));
    BufferDataOutput out;
    p.writeExternal(out, 7, &lib.engine);
    EXPECT_THROW(p.writeExternal(out, 6, &lib.engine), const char*);
    UserPlaylist back;
    BufferDataInput in("playlist", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readExternal(in);
    EXPECT_FALSE(in.failed);
    // The mix and the references are tied to the library's songs by resolve, which runs with the
    // reading flag set.
    lib.engine.reading = true;
    back.resolve(&lib.engine);
    lib.engine.reading = false;
    EXPECT_EQ(back.name, L"Evening");
    EXPECT_EQ(back.path, L"/music/lists/evening.m3u");
    EXPECT_EQ(back.created, 111);
    EXPECT_EQ(back.fileTime, 222);
    EXPECT_TRUE(back.extended);
    EXPECT_NE(back.getColumnLayout(), nullptr);
    ASSERT_TRUE(back.isMix());
    EXPECT_EQ(back.current, 0);
    EXPECT_EQ(back.getMix()->songs, songs);
    EXPECT_EQ(back.getMix()->filterName, L"Rock");
    EXPECT_EQ(songsOf(back), (Titles{"Beta", "Gamma"}));

    // Without an engine no mix is written.
    BufferDataOutput plain;
    // A mix needs the engine to be written, so this record has none; current is then -1, which
    // stands for no definition.
    p.writeExternal(plain, 7, nullptr);
    UserPlaylist noMix;
    BufferDataInput in2("plain", plain.bytes.data(), static_cast<int>(plain.bytes.size()));
    noMix.readExternal(in2);
    EXPECT_EQ(noMix.current, -1);
    EXPECT_TRUE(noMix.definitions.empty());
}

// A search hit whose seed reports when it is destroyed.
struct CountedSeed : VirtualData {
    // Keeps a reference to the caller's counter, which must outlive the seed.
    explicit CountedSeed(int& count) : VirtualData(0), count(count) {}
    ~CountedSeed() override { ++count; }
    int& count;
};

// Each call builds a new set with one seed. The options own the hit and the hit owns the seed, so
// deleting the options raises the counter by one.
KtlOptions* catalogueOptions(int& destroyed) {
    auto* hit = new KtlData(KtlData::kSong, "Hit", "s1");
    hit->seeds.push_back(new CountedSeed(destroyed));
    return new KtlOptions({hit});
}

TEST_F(UserPlaylists, CatalogueOptionsAreOwnedAndNeverSaved) {
    // Declared outside the block, so it outlives the playlist and can be read after the destructor
    // has run.
    int destroyed = 0;
    {
        UserPlaylist p;
        p.setName(L"Searches");
        p.setCustomField(kPlaylistCatalogueOptions, catalogueOptions(destroyed));
        // Replacing and clearing the field delete the options it held.
        p.setCustomField(kPlaylistCatalogueOptions, catalogueOptions(destroyed));
        EXPECT_EQ(destroyed, 1);
        p.clearCustomField(kPlaylistCatalogueOptions);
        EXPECT_EQ(destroyed, 2);
        p.setCustomField(kPlaylistCatalogueOptions, catalogueOptions(destroyed));

        // The record leaves them out; the rest of it reads back.
        BufferDataOutput out;
        // The options are skipped silently when the whole record is written, whereas asking for
        // this field directly throws.
        p.writeExternal(out, 7, nullptr);
        UserPlaylist back;
        BufferDataInput in("record", out.bytes.data(), static_cast<int>(out.bytes.size()));
        back.readExternal(in);
        EXPECT_FALSE(in.failed);
        EXPECT_EQ(back.name, L"Searches");
        EXPECT_EQ(back.getCustomField(kPlaylistCatalogueOptions), nullptr);
        EXPECT_THROW(
            p.writeCustomField(out, kPlaylistCatalogueOptions, p.getCustomField(kPlaylistCatalogueOptions), nullptr),
            const char*);
        // A record that claims to hold them is refused.
        const unsigned char block[] = {1, kPlaylistCatalogueOptions};
        // The block holds a count of one field and then the field's id; the id alone is enough for
        // the refusal.
        BufferDataInput claimed("claimed", block, sizeof block);
        CustomContext context;
        context.version = 7;
        try {
            back.readCustomFields(claimed, &context);
            FAIL() << "catalogue options were read";
        } catch (const char* text) {
            EXPECT_STREQ(text, "UserPlaylist::readCustomField");
        }
        EXPECT_EQ(destroyed, 2);
    }
    // The playlist deletes what it still holds.
    EXPECT_EQ(destroyed, 3);
}

TEST_F(UserPlaylists, OlderRecordsAndDamagedOnes) {
    // Version 5: no mix and no creation time; an empty path is skipped.
    BufferDataOutput v5;
    // Written by hand in the order of version 5: four flags, custom fields, name, path, file time,
    // then the paths with their count in front.
    v5.writeUnsignedByte(5);
    v5.writeBoolean(true);    // spare
    v5.writeBoolean(true);    // loaded
    v5.writeBoolean(false);   // extended
    v5.writeBoolean(true);    // relative
    v5.writeUnsignedByte(0);  // no custom fields
    FileUtil::writeUTF(v5, L"Old");
    FileUtil::writeUTF(v5, L"");
    // The stored value has 64 bits but only the low 32 are kept: 0x100000005 becomes 5. With no
    // creation time in the record, created takes the same value.
    v5.writeLong(0x100000005LL);
    // Two paths are announced and the first is empty, so one entry is left.
    v5.writeInt(2);
    FileUtil::writeUTF(v5, L"");
    FileUtil::writeUTF(v5, L"/music/one/alpha.fak");
    UserPlaylist old;
    BufferDataInput in("v5", v5.bytes.data(), static_cast<int>(v5.bytes.size()));
    old.readExternal(in);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(old.name, L"Old");
    EXPECT_TRUE(old.path.empty());
    EXPECT_EQ(old.fileTime, 5);
    EXPECT_EQ(old.created, 5);
    EXPECT_TRUE(old.relative);
    EXPECT_TRUE(old.spareFlag);
    EXPECT_EQ(old.size(), 1u);
    EXPECT_EQ(songsOf(old), Titles{"Alpha"});

    const unsigned char v8[] = {8};
    BufferDataInput in8("v8", v8, 1);
    try {
        old.readExternal(in8);
        FAIL() << "version 8 was read";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unsupported version (UserPlaylist)");
    }
    BufferDataOutput damaged;
    damaged.writeUnsignedByte(1);
    FileUtil::writeUTF(damaged, L"D");
    FileUtil::writeUTF(damaged, L"");
    damaged.writeLong(0);
    // Claims 2147483647 paths with no byte after it. The reader must stop at the end of the input
    // rather than allocate by the count, and the input is marked as failed.
    damaged.writeInt(0x7fffffff);
    UserPlaylist d;
    BufferDataInput in1("damaged", damaged.bytes.data(), static_cast<int>(damaged.bytes.size()));
    d.readExternal(in1);
    EXPECT_TRUE(in1.failed);
    EXPECT_EQ(d.size(), 0u);
}

TEST_F(UserPlaylists, LookedUpByNameOrFileAndByExpressions) {
    filtertest::PlaylistFolder folder;
    // The first line leads to no song of the library, so two of the three count; the return value
    // is the number of songs found.
    folder.write("lists/road.m3u", "../music/gone.fak\n/music/one/beta.fak\n/music/two/delta.fak\n");
    auto* road = new UserPlaylist();
    road->setFullPath(folder.wide("lists/road.m3u"), true);
    lib.engine.playlists.push_back(road);
    std::unique_ptr<UserPlaylist> owner(road);
    std::vector<Song*> songs;
    // The lookup loads the playlist from its file when it is first needed.
    EXPECT_EQ(getPlaylist(&lib.engine, L"road", songs), 2);
    EXPECT_TRUE(road->loaded);
    EXPECT_EQ(titles(songs), (Titles{"Beta", "Delta"}));
    songs.clear();
    EXPECT_EQ(getPlaylist(&lib.engine, expand(folder.path("LISTS/ROAD.M3U")), songs), 2);
    EXPECT_EQ(getPlaylist(&lib.engine, folder.wide("lists/road.m3u"), songs), 2);
    // A file that is no user playlist is read as a list of paths.
    folder.write("lists/other.m3u", "#EXTM3U\n/music/three/epsilon.fak\n/nowhere.fak\n");
    songs.clear();
    EXPECT_EQ(getPlaylist(&lib.engine, folder.wide("lists/other.m3u"), songs), 1);
    EXPECT_EQ(titles(songs), Titles{"Epsilon"});
    EXPECT_EQ(getPlaylist(&lib.engine, L"nothing", songs), 0);

    // A text that names no file goes to the host's client, which may place
    // it; an answer that names no file, or no client, gives nothing.
    PlacingListener placing;
    placing.client.places[L"Friday"] = folder.wide("lists/other.m3u");
    placing.client.places[L"Lost"] = folder.wide("lists/lost.m3u");
    // placing is a local object, so the library's own listener is put back below before it is
    // destroyed.
    lib.engine.listener = &placing;
    songs.clear();
    EXPECT_EQ(getPlaylist(&lib.engine, L"Friday", songs), 1);
    EXPECT_EQ(titles(songs), Titles{"Epsilon"});
    EXPECT_EQ(getPlaylist(&lib.engine, L"Lost", songs), 0);
    EXPECT_EQ(getPlaylist(&lib.engine, L"Unknown", songs), 0);
    // Each text was asked for once: neither an answer without a file nor an empty one is tried
    // again.
    EXPECT_EQ(placing.client.asked, (std::vector<std::wstring>{L"Friday", L"Lost", L"Unknown"}));
    // The playlists of the library come first.
    EXPECT_EQ(getPlaylist(&lib.engine, L"road", songs), 2);
    EXPECT_EQ(placing.client.asked.size(), 3u);
    lib.engine.listener = &lib.listener;

    std::unique_ptr<Expression> e(parseExpression("playlist \"road\"", 0));
    ASSERT_NE(e, nullptr);
    ExpressionContext in(&lib.engine, lib.delta, nullptr);
    // The node gives 1 when the context's song is in the playlist and 0 otherwise; road.m3u holds
    // Delta but not Alpha.
    EXPECT_EQ(in.as_double(e.get()), 1.0);
    ExpressionContext out(&lib.engine, lib.alpha, nullptr);
    EXPECT_EQ(out.as_double(e.get()), 0.0);
    // Emptied while owner still holds the playlist, so the engine is not left with a pointer to a
    // deleted object.
    lib.engine.playlists.clear();
}

}  // namespace

namespace {

TEST_F(UserPlaylists, PlaylistFilesJoinTheLibraryOnce) {
    filtertest::PlaylistFolder folder;
    folder.write("lists/a.m3u", "#EXTM3U\n#EXTINF:1,x\n../music/near.fak\n../music/x.fak\n");
    folder.write("lists/b.m3u", "/music/one/alpha.fak\n");
    lib.engine.dirty = false;
    std::vector<Song*> added;
    EXPECT_TRUE(lib.engine.addMusic(folder.wide("lists/a.m3u").c_str(), &added, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(lib.engine.playlists.size(), 1u);
    std::unique_ptr<UserPlaylist> a(lib.engine.playlists[0]->asUserPlaylist());
    EXPECT_EQ(a->name, L"a");
    // The first line makes it extended and the ../ paths make it relative. It is not loaded,
    // although its two paths are already known.
    EXPECT_TRUE(a->extended);
    EXPECT_TRUE(a->relative);
    EXPECT_FALSE(a->loaded);
    EXPECT_NE(a->created, 0);
    EXPECT_NE(a->fileTime, 0);
    ASSERT_EQ(a->size(), 2u);
    // The relative path is joined to the playlist's folder: lists/../music/x.fak becomes
    // music/x.fak.
    EXPECT_EQ(a->getReference(1).path, folder.wide("music/x.fak"));
    EXPECT_TRUE(lib.engine.dirty);
    EXPECT_EQ(std::count(lib.listener.events.begin(), lib.listener.events.end(), "addPlaylist"), 1);
    // Four ways to get null: the file is already in the library, creation is not asked for, there
    // is no such file, or the extension is not accepted even though the contents are those of
    // b.m3u.
    EXPECT_EQ(lib.engine.addPlaylist(folder.wide("lists/a.m3u").c_str(), true, nullptr), nullptr);
    EXPECT_EQ(lib.engine.addPlaylist(folder.wide("lists/b.m3u").c_str(), false, nullptr), nullptr);
    EXPECT_EQ(lib.engine.addPlaylist(folder.wide("lists/none.m3u").c_str(), true, nullptr), nullptr);
    folder.write("lists/c.xspf", "/music/one/alpha.fak\n");
    EXPECT_EQ(lib.engine.addPlaylist(folder.wide("lists/c.xspf").c_str(), true, nullptr), nullptr);
    std::unique_ptr<UserPlaylist> b(
        static_cast<UserPlaylist*>(lib.engine.addPlaylist(folder.wide("lists/b.m3u").c_str(), true, nullptr)));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->relative);

    // Unique names among the playlists.
    b->setName(L"a 2");
    // Blanks around the name are cut off; a and a 2 are taken, so 3 is the first free number.
    EXPECT_EQ(lib.engine.makePlaylistUnique(L" a ", nullptr, L"Untitled"), L"a 3");
    EXPECT_EQ(lib.engine.makePlaylistUnique(L"a", a.get(), L"Untitled"), L"a");
    EXPECT_EQ(lib.engine.makePlaylistUnique(L"", nullptr, L"Untitled"), L"Untitled");
    lib.engine.playlists.clear();
}

}  // namespace

namespace {

TEST_F(UserPlaylists, ClustersOfRelatedArtistsAreUserPlaylists) {
    ASSERT_NE(clusterPlaylistMaker, nullptr);
    std::vector<Song*> songs{lib.alpha, lib.gamma};
    std::unique_ptr<LibraryPlaylist> made(clusterPlaylistMaker(&lib.engine, L"Cluster", 1234, songs, nullptr));
    UserPlaylist* p = made->asUserPlaylist();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, L"Cluster");
    EXPECT_EQ(p->created, 1234);
    // There is no file to read: the songs are handed over directly, so the playlist counts as
    // loaded from the start.
    EXPECT_TRUE(p->isLoaded(true));
    EXPECT_TRUE(p->contains(lib.gamma));
    EXPECT_EQ(songsOf(*p), (Titles{"Alpha", "Gamma"}));
}

}  // namespace

namespace {

TEST_F(UserPlaylists, AScanOffersPlaylistFilesOnlyWhenAskedTo) {
    filtertest::PlaylistFolder folder;
    folder.write("lists/s.m3u", "/music/one/alpha.fak\n");
    const std::wstring lists = folder.wide("lists");
    lib.engine.addMusic(lists.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(lib.engine.playlists.empty());
    // Offered but not created: nothing is added either.
    confirmPlaylistsOnScan = true;
    lib.engine.addMusic(lists.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(lib.engine.playlists.empty());
    addPlaylistsOnScan = true;
    lib.engine.addMusic(lists.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // Globals, so they are switched off before the ASSERT, which could leave the test early.
    confirmPlaylistsOnScan = false;
    addPlaylistsOnScan = false;
    ASSERT_EQ(lib.engine.playlists.size(), 1u);
    std::unique_ptr<UserPlaylist> s(lib.engine.playlists[0]->asUserPlaylist());
    EXPECT_EQ(s->name, L"s");
    lib.engine.playlists.clear();
}

}  // namespace
