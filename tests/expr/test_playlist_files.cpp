// Playlist files: reading M3U into user playlists and lists of paths,
// writing them back safely, and the exports (M3U, ASX, property list),
// whose XML is parsed back with expat.
#include <expat.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Artist.h"
#include "engine/Ideas.h"
#include "expr/PlaylistFiles.h"
#include "expr/UserPlaylist.h"
#include "foundation/paths.h"
#include "tests/expr/FilterLibrary.h"
#include "tests/expr/PlaylistFolder.h"

namespace {

using namespace Veltracore;
using filtertest::FilterLibrary;
using filtertest::PlaylistFolder;
using filtertest::titles;
using Titles = std::vector<std::string>;

// Gives each test a library and a folder on disk, with two songs that sit differently to them.
// near has a path inside the folder, so a playlist under lists/ can name it as ../music/near.fak.
// far lies outside the folder and has a file name of 2004 characters, which no fixed line buffer
// of ordinary size would hold.
class PlaylistFiles : public ::testing::Test {
protected:
    PlaylistFiles() {
        using librarytest::tags;
        near = lib.add(folder.wide("music/near.fak"), tags(L"Near", L"Ann", L"Near", L"Rock"));
        longName = std::wstring(2000, L'x') + L".fak";
        far = lib.add(L"/music/deep/" + longName, tags(L"Far", L"Bob", L"Far", L"Jazz"));
    }

    // Goes through the engine, so an entry whose path matches no library song drops out of the
    // result. Tests compare this list to see which entries were found and in what order.
    Titles songsOf(UserPlaylist& p) {
        std::vector<Song*> out;
        p.getSongs(out, &lib.engine);
        return titles(out);
    }

    // Sets only the path. Nothing is read until the test calls load or refreshContents, so the
    // file may be missing or may be written later by save.
    std::unique_ptr<UserPlaylist> playlistAt(const std::string& name) {
        auto p = std::make_unique<UserPlaylist>();
        p->setFullPath(folder.wide(name), true);
        return p;
    }

    FilterLibrary lib;
    PlaylistFolder folder;
    Song* near = nullptr;
    Song* far = nullptr;
    std::wstring longName;
};

TEST_F(PlaylistFiles, ExtendedRelativeFileLoads) {
    // The path line ends in CR LF while the others end in LF. The comparison with near->getFull()
    // below proves that the CR does not become part of the path.
    folder.write("lists/a.m3u", "#EXTM3U\n#EXTINF:100,Near\n../music/near.fak\r\n");
    auto p = playlistAt("lists/a.m3u");
    ASSERT_TRUE(p->load(&lib.engine));
    EXPECT_TRUE(p->loaded);
    EXPECT_TRUE(p->extended);
    EXPECT_TRUE(p->relative);
    EXPECT_FALSE(p->dirty);
    EXPECT_EQ(songsOf(*p), Titles{"Near"});
    EXPECT_EQ(p->getReference(0).path, near->getFull());
    EXPECT_TRUE(p->isLoaded(true));
    // Moves the file's time ten seconds past the one remembered by load. With true, isLoaded
    // compares the two and reports the playlist as stale; with false it ignores the file.
    librarytest::touch(folder.path("lists/a.m3u"), p->fileTime + 10);
    EXPECT_FALSE(p->isLoaded(true));
    EXPECT_TRUE(p->isLoaded(false));
    EXPECT_FALSE(playlistAt("lists/none.m3u")->load(&lib.engine));
}

TEST_F(PlaylistFiles, MixedAndBlankEntriesLeaveTheRelativeFlag) {
    folder.write("lists/b.m3u", "../music/near.fak\n/music/one/alpha.fak\n");
    auto p = playlistAt("lists/b.m3u");
    // Set before loading, because a file with both relative and absolute entries must leave the
    // flag as it was. The absolute second line must not clear it.
    p->relative = true;
    ASSERT_TRUE(p->load(&lib.engine));
    EXPECT_TRUE(p->relative);
    EXPECT_EQ(songsOf(*p), (Titles{"Near", "Alpha"}));
    // A blank line is an absolute entry that names no song.
    folder.write("lists/c.m3u", "../music/near.fak\n\n");
    auto q = playlistAt("lists/c.m3u");
    ASSERT_TRUE(q->load(&lib.engine));
    EXPECT_FALSE(q->relative);
    // An entry without a song makes the playlist differ from its file, so load marks it dirty.
    EXPECT_TRUE(q->dirty);
    EXPECT_EQ(songsOf(*q), Titles{"Near"});
}

TEST_F(PlaylistFiles, SavingWritesRelativeExtendedLines) {
    auto p = playlistAt("lists/out.m3u");
    p->extended = true;
    p->relative = true;
    p->add(near);
    p->add(std::wstring(L"/music/none.fak"));
    p->add(std::wstring(L"/music/broken\nline.fak"));
    // Renamed after being added: the saved title is the song's name at the time of saving. CR and
    // LF each become one space, hence the two spaces in "Near  by" below.
    near->setName(L"Near\r\nby");
    ASSERT_TRUE(p->save(&lib.engine));
    const std::string text = folder.read("lists/out.m3u");
    const std::string head = "#EXTM3U\n#EXTINF:" + std::to_string(near->seconds) + ",Near  by\n../music/near.fak\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The song outside the playlist's folders: a path line only, which
    // leads back to it; the path with a line break is left out.
    std::string last = text.substr(head.size());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), '\n');
    last.pop_back();
    EXPECT_EQ(last.find('\n'), std::string::npos);
    bool wasRelative = false;
    // The exact relative form depends on where the temporary folder lies, so the test resolves the
    // written line against the playlist's own path instead of comparing text.
    EXPECT_EQ(resolvePath(p->path, expand(last), wasRelative), L"/music/none.fak");
    EXPECT_NE(p->fileTime, 0);
    // The file was replaced, no temporary file stays beside it.
    EXPECT_EQ(folder.entries("lists"), 1);
    auto missingFolder = playlistAt("nowhere/out.m3u");
    missingFolder->add(near);
    EXPECT_FALSE(missingFolder->save(&lib.engine));
    EXPECT_EQ(folder.entries("nowhere"), 0);
}

TEST_F(PlaylistFiles, RelativeAbsoluteMissingAndLongPathsSurviveSaving) {
    std::string lines = "#EXTM3U\n../music/near.fak\n/music/one/alpha.fak\n../music/missing.fak\n";
    lines += "/music/deep/" + squash(longName) + "\n";
    folder.write("lists/mix.m3u", lines);
    // The long line is one entry.
    std::vector<std::wstring> paths;
    ASSERT_TRUE(loadPlaylist(folder.wide("lists/mix.m3u"), paths));
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[3], L"/music/deep/" + longName);
    EXPECT_EQ(paths[2], folder.wide("music/missing.fak"));
    // Each pass rewrites the file first, since save replaces it with a version that lacks the
    // missing entry.
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        folder.write("lists/mix.m3u", lines);
        auto p = playlistAt("lists/mix.m3u");
        ASSERT_TRUE(p->load(&lib.engine));
        // missing.fak names no library song, so what was loaded is already less than what the file
        // holds.
        EXPECT_TRUE(p->dirty);
        const Titles expected{"Near", "Alpha", "Far"};
        EXPECT_EQ(songsOf(*p), expected);
        // Overrides whatever load left in the flag, so the same mixed songs are saved once as
        // absolute and once as relative paths.
        p->relative = relative;
        ASSERT_TRUE(p->save(&lib.engine));
        auto again = playlistAt("lists/mix.m3u");
        ASSERT_TRUE(again->load(&lib.engine));
        // The saved file lists only songs that were found, so loading it again drops nothing and
        // the playlist stays unmodified. Far has moved from the fourth entry to index 2.
        EXPECT_FALSE(again->dirty);
        EXPECT_EQ(songsOf(*again), expected);
        EXPECT_EQ(again->getReference(2).path, far->getFull());
    }
}

TEST_F(PlaylistFiles, RefreshReadsPathsWithoutLookingSongsUp) {
    // A long line is one entry, however long.
    folder.write("lists/r.m3u",
                 "#extm3u\n../music/near.fak\n\n../music/gone.fak\n../music/deep/" + squash(longName) + "\n");
    auto p = playlistAt("lists/r.m3u");
    EXPECT_TRUE(lib.engine.refreshContents(p.get()));
    // Four lines follow the header, but the blank one is skipped here, unlike in load. The missing
    // gone.fak is kept, because nothing is looked up in the library. The lower-case header still
    // counts as extended.
    EXPECT_EQ(p->size(), 3u);
    EXPECT_TRUE(p->extended);
    EXPECT_TRUE(p->relative);
    EXPECT_EQ(p->getReference(1).path, folder.wide("music/gone.fak"));
    EXPECT_EQ(p->getReference(2).path, folder.wide("music/deep/") + longName);
    // The entry holds near's path but is not tied to the Song object, so a search by song does not
    // find it.
    EXPECT_FALSE(p->contains(near));
    // A playlist with unsaved changes is left alone, and so is a file that
    // is not M3U.
    p->dirty = true;
    folder.write("lists/r.m3u", "/music/one/alpha.fak\n");
    EXPECT_TRUE(lib.engine.refreshContents(p.get()));
    // The file now has one entry. Still seeing three shows that the refresh returned true without
    // reading it over the unsaved changes.
    EXPECT_EQ(p->size(), 3u);
    folder.write("lists/r.xspf", "/music/one/alpha.fak\n");
    auto x = playlistAt("lists/r.xspf");
    EXPECT_FALSE(lib.engine.refreshContents(x.get()));
    EXPECT_EQ(x->size(), 0u);
    // A file that cannot be opened is false too.
    auto missing = playlistAt("lists/missing.m3u");
    EXPECT_FALSE(lib.engine.refreshContents(missing.get()));
}

TEST_F(PlaylistFiles, M3uExports) {
    std::vector<Song*> songs{lib.alpha, lib.beta};
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("plain.m3u"), &lib.engine, songs));
    EXPECT_EQ(folder.read("plain.m3u"), "/music/one/alpha.fak\n/music/one/beta.fak\n");
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("ext.m3u"), &lib.engine, songs, true));
    EXPECT_EQ(folder.read("ext.m3u"), "#EXTM3U\n#EXTINF:" + std::to_string(lib.alpha->seconds) +
                                          ",Alpha\n/music/one/alpha.fak\n#EXTINF:" + std::to_string(lib.beta->seconds) +
                                          ",Beta\n/music/one/beta.fak\n");
    EXPECT_FALSE(savePlaylistAsM3U(folder.wide("nowhere/x.m3u"), &lib.engine, songs));
    // The file beside a name of the longest length is still written.
    const std::string longest = std::string(NAME_MAX - 4, 'p') + ".m3u";
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide(longest), &lib.engine, songs));
    EXPECT_EQ(folder.read(longest), "/music/one/alpha.fak\n/music/one/beta.fak\n");
    EXPECT_EQ(getURL(lib.alpha), L"");
    // A title pattern makes the plain form extended; a song it cannot be
    // filled in for keeps its title.
    extm3u_pattern = "%a - %n";
    std::vector<Song*> one{lib.alpha};
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("pattern.m3u"), &lib.engine, one));
    EXPECT_EQ(folder.read("pattern.m3u"),
              "#EXTM3U\n#EXTINF:" + std::to_string(lib.alpha->seconds) + ",Ann - Alpha\n/music/one/alpha.fak\n");
    extm3u_pattern = "%q";
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("pattern.m3u"), &lib.engine, one));
    EXPECT_EQ(folder.read("pattern.m3u"),
              "#EXTM3U\n#EXTINF:" + std::to_string(lib.alpha->seconds) + ",Alpha\n/music/one/alpha.fak\n");
    // The pattern is a global. Left set, it would turn later plain exports in the same process
    // into extended ones.
    extm3u_pattern.clear();
}

TEST_F(PlaylistFiles, SongIdeasExportAsExtendedM3u) {
    // Owns the ideas, while the list passed to the export holds plain pointers. Growth of this
    // vector moves the unique_ptrs but not the ideas, so pointers returned earlier stay valid.
    std::vector<std::unique_ptr<SongIdea>> owned;
    auto idea = [&](std::wstring title, std::wstring location, int seconds) {
        owned.push_back(std::make_unique<SongIdea>());
        owned.back()->title = std::move(title);
        owned.back()->location = std::move(location);
        owned.back()->seconds = seconds;
        // Filled in so that the exact comparison of the output would fail if the export wrote this
        // field.
        owned.back()->textB = L"not written";
        return owned.back().get();
    };
    // A title keeps to its line; a location that cannot be one line is left
    // out with its idea.
    std::vector<SongIdea*> ideas{idea(L"Caf\u00e9", L"http://example.test/a.mp3", 215), nullptr,
                                 idea(L"Two\nLines", L"/music/b.mp3", 0), idea(L"Broken", L"/music/c\n.mp3", 9)};
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("ideas.m3u"), ideas));
    EXPECT_EQ(folder.read("ideas.m3u"),
              "#EXTM3U\n#EXTINF:215,Caf\xc3\xa9\nhttp://example.test/a.mp3\n#EXTINF:0,Two Lines\n/music/b.mp3\n");
    // With no ideas the export still succeeds and replaces the earlier file with the header alone.
    std::vector<SongIdea*> none;
    ASSERT_TRUE(savePlaylistAsM3U(folder.wide("ideas.m3u"), none));
    EXPECT_EQ(folder.read("ideas.m3u"), "#EXTM3U\n");
    EXPECT_FALSE(savePlaylistAsM3U(folder.wide("nowhere/ideas.m3u"), ideas));
}

// The character data of every element with one of the names, in document
// order; false when expat refuses the document.
bool parseXml(const std::string& text, const std::vector<std::string>& wanted, std::vector<std::string>& found,
              std::map<std::string, int>& counts) {
    // Expat takes plain function pointers, so the handlers below cannot capture anything. They
    // reach the caller's lists through this struct, passed as user data.
    struct State {
        const std::vector<std::string>* wanted;
        std::vector<std::string>* found;
        std::map<std::string, int>* counts;
        bool inside = false;
        std::string text;
    } state{&wanted, &found, &counts, false, std::string()};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto* s = static_cast<State*>(data);
            // Counts every element, wanted or not, so callers can check names whose text they did
            // not ask for.
            ++(*s->counts)[name];
            // Any start tag resets the state, so text is collected properly only for elements
            // without children, which is what the callers ask for.
            s->inside = std::find(s->wanted->begin(), s->wanted->end(), name) != s->wanted->end();
            s->text.clear();
        },
        [](void* data, const XML_Char*) {
            auto* s = static_cast<State*>(data);
            if (s->inside) s->found->push_back(s->text);
            s->inside = false;
        });
    // Expat may deliver one element's text in several pieces, for instance around an entity such
    // as &amp;, so the pieces are appended until the end tag.
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int n) {
        auto* s = static_cast<State*>(data);
        if (s->inside) s->text.append(chars, static_cast<size_t>(n));
    });
    // The final 1 marks this as the last of the input, so a document that breaks off early is
    // refused too.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

TEST_F(PlaylistFiles, XmlExportsAreWellFormedWithAwkwardTitles) {
    lib.alpha->setName(L"<&>\" tricky'");
    lib.beta->setName(L"Caf\u00e9 \u2605 \U0001F3B5");
    // XML 1.0 has no way to write U+0001, even as a character reference, so the expected title
    // lacks it. The tags in the title must come back as text.
    lib.gamma->setName(L"Bell\u0001 </Title><Entry>");
    lib.alpha->artist->setName(L"Ann & Co");
    std::vector<Song*> songs{lib.alpha, lib.beta, lib.gamma, lib.delta};
    const Titles expectedTitles{"<&>\" tricky'", "Caf\xc3\xa9 \xe2\x98\x85 \xf0\x9f\x8e\xb5", "Bell </Title><Entry>",
                                "Delta"};

    ASSERT_TRUE(savePlaylistAsWAX(folder.wide("list.asx"), songs));
    std::vector<std::string> found;
    std::map<std::string, int> counts;
    ASSERT_TRUE(parseXml(folder.read("list.asx"), {"Title", "Author"}, found, counts));
    // Would be 5 if the <Entry> inside gamma's title were read as markup.
    EXPECT_EQ(counts["Entry"], 4);
    EXPECT_EQ(counts["REF"], 4);
    // Four songs with a Title and an Author each, in document order: titles at even indexes,
    // authors at odd ones.
    ASSERT_EQ(found.size(), 8u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(found[2 * i], expectedTitles[i]);
    EXPECT_EQ(found[1], "Ann & Co");

    ASSERT_TRUE(savePlaylistAsITunes(folder.wide("list.xml"), songs));
    const std::string plist = folder.read("list.xml");
    EXPECT_EQ(plist.substr(plist.find('\n') + 1, 112).back(), '\n');
    // parseXml appends to both containers, so the results of the first document must go.
    found.clear();
    counts.clear();
    ASSERT_TRUE(parseXml(plist, {"string", "integer"}, found, counts));
    // Per song: Track ID, then name, artist, kind, genre, album, location.
    std::vector<std::string> names;
    std::vector<std::string> ids;
    // Matches five-character texts that start with 5000, which covers the IDs 50000 to 50003 of
    // these four songs.
    const auto isId = [](const std::string& t) { return t.size() == 5 && t.compare(0, 4, "5000") == 0; };
    bool tracks = true;
    for (size_t i = 0; i < found.size(); ++i) {
        // The playlist's name ends the track section. The IDs repeat after it, but what follows
        // them there is no title.
        if (found[i] == "Test Playlist") tracks = false;
        if (isId(found[i])) ids.push_back(found[i]);
        // In the track section the text right after an ID is the song's name: 50000 is followed by
        // alpha's title, 50001 by beta's.
        if (tracks && i > 0 && isId(found[i - 1])) names.push_back(found[i]);
    }
    EXPECT_EQ(names, expectedTitles);
    // Each ID appears twice: once with its track and once in the playlist, in the same order, so
    // the references match the tracks.
    EXPECT_EQ(ids, (std::vector<std::string>{"50000", "50001", "50002", "50003", "50000", "50001", "50002", "50003"}));
    // The song's path starts with its own slash after "localhost/", which gives the double slash.
    EXPECT_NE(plist.find("<string>file://localhost//music/one/alpha.fak</string>"), std::string::npos);
    EXPECT_FALSE(savePlaylistAsITunes(folder.wide("nowhere/list.xml"), songs));
}

}  // namespace
