// Moving, copying and renaming library files after patterns: every file
// stays present, nothing is replaced, and the library follows the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "autotag/FileOrganisation.h"
#include "autotag/NamingPatterns.h"
#include "autotag/TagEdits.h"
#include "tests/autotag/AutoTagFixture.h"
#include "tests/support/OtherFileSystem.h"

using namespace autotagtest;
namespace fs = std::filesystem;

namespace {

// Every regular file below the folder (relative path -> bytes).
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    // Keys are relative to the folder, so two snapshots compare equal only when every name and
    // every byte agree. Empty folders leave no entry here; foldersBelow covers those.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), folder).string()] = testsupport::readFile(entry.path().string());
    return out;
}

unsigned modeOf(const std::string& path) {
    // Zero-initialised because the result of stat is not checked: a missing file gives mode 0,
    // which fails a comparison with 0600 instead of reading garbage.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Parents and children each get an entry of their own, so "A/B" comes with "A". The starting
// folder itself is not in the set.
std::set<std::string> foldersBelow(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory()) out.insert(fs::relative(entry.path(), folder).string());
    return out;
}

// Builds the one kind of row used here: filePath is where the file is, newValue where it should
// go. The row comes from a bare new, and each caller puts it straight into a Rows.
AutoTagsTableRow* moveRow(const std::wstring& from, const std::wstring& to) {
    auto* r = new AutoTagsTableRow();
    r->filePath = from;
    r->newValue = to;
    return r;
}

// plan turns a pattern into rows, organise carries them out, and expectSongsMatchTheirFiles
// compares the engine with the disk. That last check looks titles up in made, which only generate
// fills, so songs added directly with add make its at() throw.
class Organise : public LibraryTest {
protected:
    // Rows that move every song of the library to the pattern's place below
    // the library folder.
    void plan(const std::string& pattern, Rows& rows) {
        for (Song* s : engine.songs) {
            bool ok = false;
            // The final true asks for file-name mode: a slash inside a tag value becomes "_",
            // while the backslashes of the pattern stay as separators. Song 2 gives "Up_Down\Grey
            // Sky\03 Song 2.fak" for the sorted layout, and the loop below turns the backslashes
            // into slashes.
            std::wstring to = expand(fillInPattern(pattern, &engine, s, ok, true));
            // A failed assertion returns from plan only, not from the test, and leaves the rows
            // gathered so far.
            ASSERT_TRUE(ok) << pattern;
            for (wchar_t& c : to)
                if (c == L'\\') c = L'/';
            rows.rows.push_back(moveRow(s->getFull(), root() + L"/" + to));
        }
    }
    bool organise(const std::string& pattern, std::vector<Song*>& changed, bool copyOnly = false) {
        Rows rows;
        plan(pattern, rows);
        std::vector<std::wstring> failed;
        const bool ok = organizeFiles(&engine, rows.rows, copyOnly, true, failed, changed, nullptr, nullptr);
        EXPECT_TRUE(failed.empty());
        // Done is expected of each row, also of one whose file is already in its place; such a
        // song is just not reported in changed.
        for (const AutoTagsTableRow* r : rows.rows) EXPECT_TRUE(r->done) << text(r->filePath);
        return ok;
    }
    // Each song's recorded location holds the file that was made for it.
    void expectSongsMatchTheirFiles() {
        for (const Song* s : engine.songs) {
            const std::string full = text(s->getFull());
            ASSERT_TRUE(testsupport::fileExists(full)) << full;
            // The bytes were fixed when the song was added, so this tells whether the right file
            // arrived, where an existence check would also accept two files that had swapped
            // places.
            EXPECT_EQ(testsupport::readFile(full), made.at(text(s->name))) << full;
            // The look-up by path has to follow the move too, and has to lead to this same object
            // and not to a second song for the file.
            EXPECT_EQ(engine.getSong(s->getFull()), s);
        }
        for (const Album* a : engine.albums) {
            // An album that lost its last song has to be gone from the engine, not left behind
            // empty.
            EXPECT_FALSE(a->songs.empty()) << text(a->name);
            // With an empty album this loop has no rounds, so front() is not reached even though
            // the expectation above lets the test go on.
            for (const Song* s : a->songs) EXPECT_EQ(text(s->folder), text(a->songs.front()->folder));
        }
    }

    // Title -> the bytes of its file.
    std::map<std::string, std::string> made;

    // Artists change with every song and albums after every three: songs 0 to 2 are on "Grey Sky",
    // 3 to 5 on "Straße: Live", 6 to 8 on "Grey Sky" again. Twelve songs thus give six pairs of
    // artist and album with two songs each.
    void generate(int count) {
        const wchar_t* artists[] = {L"Kestrel", L"Émile Çava", L"Up/Down"};
        const wchar_t* albums[] = {L"Grey Sky", L"Straße: Live"};
        for (int i = 0; i < count; ++i) {
            // The number keeps titles unique, which made needs for its keys. Odd songs also get a
            // non-ASCII word, so "Song 1 ünd" tests the conversion of names both ways.
            const std::wstring title = L"Song " + std::to_wstring(i) + (i % 2 ? L" ünd" : L"");
            const std::wstring artist = artists[i % 3];
            // "Up/Down" is written as "Up_Down", since a slash would start another folder. It is
            // also what file-name mode makes of the artist, so the pattern "Flat\%a - %n.%x" leads
            // back to exactly these names.
            const std::string name =
                "Flat/" + text(artist == L"Up/Down" ? L"Up_Down" : artist) + " - " + text(title) + ".fak";
            // The track number is i + 1, so song 0 sorts as "01" and song 4 as "05".
            Song* s = add(name, tags(title, artist, albums[(i / 3) % 2], L"Rock", std::to_wstring(i + 1)));
            ASSERT_NE(s, nullptr);
            made[text(title)] = "audio of " + name;
        }
    }
};

TEST_F(Organise, ALibraryMovesToAPatternAndBack) {
    generate(12);
    // Taken before the first move, as the reference that the way back has to reproduce in names
    // and bytes.
    const auto before = filesBelow(dir.path());
    std::vector<Song*> changed;
    EXPECT_TRUE(organise("%a\\%album\\%0t %n.%x", changed));
    EXPECT_EQ(changed.size(), 12u);
    expectSongsMatchTheirFiles();
    const auto sorted = filesBelow(dir.path());
    EXPECT_EQ(sorted.size(), 12u);
    // Song 0 has artist 0, album 0 and track 1. Song 2 shows the slash of the artist replaced, and
    // song 4 (artist 1, album 1, track 5) the colon of the album.
    EXPECT_TRUE(sorted.count("Kestrel/Grey Sky/01 Song 0.fak"));
    EXPECT_TRUE(sorted.count("Up_Down/Grey Sky/03 Song 2.fak"));
    EXPECT_TRUE(sorted.count("Émile Çava/Straße_ Live/05 Song 4.fak"));
    EXPECT_FALSE(foldersBelow(dir.path()).count("Flat"));  // emptied and removed
    EXPECT_TRUE(fs::exists(dir.path()));
    EXPECT_TRUE(engine.dirty);

    changed.clear();
    EXPECT_TRUE(organise("Flat\\%a - %n.%x", changed));
    EXPECT_EQ(filesBelow(dir.path()), before);
    // The artist and album folders made by the first pattern must be gone again, inner ones as
    // well as outer ones.
    EXPECT_EQ(foldersBelow(dir.path()), std::set<std::string>{"Flat"});
    expectSongsMatchTheirFiles();

    // Organising by the layout the files already have changes nothing.
    changed.clear();
    EXPECT_TRUE(organise("Flat\\%a - %n.%x", changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(filesBelow(dir.path()), before);
}

TEST_F(Organise, AlbumsFollowTheirFoldersOnlyWhenRestricted) {
    Song* a = add("A/x.fak", tags(L"x", L"Kestrel", L"Grey Sky", L"Rock"));
    Song* b = add("A/y.fak", tags(L"y", L"Kestrel", L"Grey Sky", L"Rock"));
    Album* old = a->album;
    // Same folder, artist and album title put both songs on one album, the starting point for
    // splitting it.
    ASSERT_EQ(old, b->album);
    Rows rows;
    rows.rows = {moveRow(a->getFull(), root() + L"/B/x.fak")};
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_TRUE(organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr));
    EXPECT_EQ(text(a->folder), dir.file("B"));
    // Moving one song to another folder splits the album: the song gets a new Album object with
    // the same title, and the old one keeps only the song that stayed.
    EXPECT_NE(a->album, old);
    EXPECT_EQ(text(a->album->name), "Grey Sky");
    EXPECT_EQ(old->songs, std::vector<Song*>{b});
    EXPECT_TRUE(fs::exists(dir.file("A/y.fak")));

    // The last song leaves: its old album goes.
    rows.clear();
    rows.rows = {moveRow(b->getFull(), L"../B/y.fak")};  // relative to the file's folder
    EXPECT_TRUE(organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr));
    // The second song joins the album that already exists for folder B; no third one is made.
    EXPECT_EQ(b->album, a->album);
    // The old pointer is only compared, never followed, because the album it pointed to may no
    // longer exist.
    for (const Album* album : engine.albums) EXPECT_NE(album, old);
    EXPECT_FALSE(fs::exists(dir.file("A")));

    // Without the restriction the album stays.
    engine.setRestrictAlbumsToDirectories(false);
    // At this point the album holds both songs. After the move they lie in B and C and still share
    // it.
    Album* kept = a->album;
    rows.clear();
    rows.rows = {moveRow(a->getFull(), root() + L"/C/x.fak")};
    EXPECT_TRUE(organizeFiles(&engine, rows.rows, false, false, failed, changed, nullptr, nullptr));
    EXPECT_EQ(a->album, kept);
    EXPECT_TRUE(failed.empty());
}

TEST_F(Organise, NoMoveReplacesOrLosesAFile) {
    Song* a = add("A/a.fak", tags(L"a", L"K", L"L", L"Rock"));
    Song* b = add("A/b.fak", tags(L"b", L"K", L"L", L"Rock"));
    // A hard link gives one file two names. POSIX rename between two such names succeeds without
    // doing anything, so a mover that trusts its result would record a move that never happened.
    // The row has to fail instead.
    ASSERT_EQ(::link(dir.file("A/a.fak").c_str(), dir.file("A/alias.fak").c_str()), 0);
    const auto before = filesBelow(dir.path());
    // Common file systems allow 255 bytes for one name, so a name of 1100 characters cannot be
    // created.
    const std::wstring longPath = root() + L"/" + std::wstring(1100, L'x') + L".fak";
    Rows rows;
    rows.rows = {
        moveRow(a->getFull(), a->getFull()),              // onto itself
        moveRow(a->getFull(), root() + L"/A/alias.fak"),  // the same file under another name
        moveRow(a->getFull(), b->getFull()),              // onto another file
        moveRow(a->getFull(), L"b.fak"),                  // the same, relative
        moveRow(a->getFull(), longPath),                  // too long
        moveRow(root() + L"/A/missing.fak", root() + L"/B/missing.fak"),
        moveRow(b->getFull(), L""),  // skipped
    };
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_FALSE(organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr));
    // One entry per failed row, in row order and naming the source: the alias, the two forms of
    // b.fak and the long name give four times a, then comes the missing file. The move onto itself
    // and the empty target are not failures.
    EXPECT_EQ(failed, (std::vector<std::wstring>{a->getFull(), a->getFull(), a->getFull(), a->getFull(),
                                                 root() + L"/A/missing.fak"}));
    EXPECT_TRUE(rows[0]->done);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(filesBelow(dir.path()), before);
    EXPECT_EQ(text(a->folder), dir.file("A"));
}

TEST_F(Organise, CopiesLeaveTheLibraryAndExistingFilesAlone) {
    Song* a = add("A/a.fak", tags(L"a", L"K", L"L", L"Rock"));
    // "audio of A/a.fak" has 16 bytes, and this file gets 16 other bytes: equal size, different
    // content. Such a target counts as already copied and is left as it is.
    dir.write("Copies/same.fak", std::string(testsupport::readFile(dir.file("A/a.fak")).size(), 'z'));
    // At 23 bytes the size differs from the 16 of the source, so this target is a conflict and its
    // row fails.
    dir.write("Copies/other.fak", "something else entirely");
    Rows rows;
    rows.rows = {
        moveRow(a->getFull(), root() + L"/Copies/new/a.fak"),
        moveRow(a->getFull(), root() + L"/Copies/same.fak"),
        moveRow(a->getFull(), root() + L"/Copies/other.fak"),
    };
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    // The first true asks for copies. One conflict makes the whole call return false, yet the
    // other two rows are still done.
    EXPECT_FALSE(organizeFiles(&engine, rows.rows, true, true, failed, changed, nullptr, nullptr));
    EXPECT_EQ(failed, std::vector<std::wstring>{a->getFull()});
    EXPECT_TRUE(rows[0]->done && rows[1]->done);
    EXPECT_FALSE(rows[2]->done);
    EXPECT_EQ(testsupport::readFile(dir.file("Copies/new/a.fak")), "audio of A/a.fak");
    EXPECT_EQ(testsupport::readFile(dir.file("Copies/same.fak")), std::string(16, 'z'));
    EXPECT_EQ(testsupport::readFile(dir.file("Copies/other.fak")), "something else entirely");
    // Copies do not move a song: it is not reported as changed and its folder stays the same.
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(text(a->folder), dir.file("A"));
    EXPECT_TRUE(fs::exists(dir.file("A/a.fak")));
}

TEST_F(Organise, EmptyFoldersGoOnlyUpToTheRoot) {
    fs::create_directories(dir.file("lib/a/b/c"));
    dir.write("lib/keep/file", "x");
    // A folder that holds a file is the end at once: nothing is removed and the answer is false.
    EXPECT_FALSE(removeEmptyDirs(root() + L"/lib/keep", root()));
    EXPECT_TRUE(fs::exists(dir.file("lib/keep/file")));
    // c goes, then b, which c had kept from being empty. The climb stops at the given root lib/a,
    // although that is now empty as well.
    EXPECT_TRUE(removeEmptyDirs(root() + L"/lib/a/b/c", root() + L"/lib/a"));
    EXPECT_TRUE(fs::exists(dir.file("lib/a")));
    EXPECT_FALSE(fs::exists(dir.file("lib/a/b")));
    fs::create_directories(dir.file("solo/x"));
    // Without a root the climb goes on until a folder is not empty: x, then solo, then it stops at
    // the library folder, which still holds lib. The closing slash does no harm.
    EXPECT_TRUE(removeEmptyDirs(root() + L"/solo/x/"));
    EXPECT_FALSE(fs::exists(dir.file("solo")));
    EXPECT_TRUE(fs::exists(dir.path()));  // holds other folders
    EXPECT_FALSE(removeEmptyDirs(root() + L"/never/was"));
}

TEST_F(Organise, RenamingAndRefilingAfterAPattern) {
    Song* a = add("Music/A/x.fak", tags(L"Intro", L"Kestrel", L"L", L"Rock", L"3"));
    // A pattern without a separator renames within the song's folder. Track 3 and the title
    // "Intro" give "03 Intro.fak".
    EXPECT_TRUE(renameFile(&engine, a, "%0t %n.%x"));
    EXPECT_EQ(text(a->getFull()), dir.file("Music/A/03 Intro.fak"));
    EXPECT_TRUE(fs::exists(dir.file("Music/A/03 Intro.fak")));
    EXPECT_FALSE(fs::exists(dir.file("Music/A/x.fak")));
    EXPECT_TRUE(renameFile(&engine, a, "%0t %n.%x"));  // already so named

    // A full path at the start makes the pattern absolute, so the song leaves Music/A. Slashes
    // from the folder and backslashes from the pattern may be mixed.
    EXPECT_TRUE(renameFile(&engine, a, dir.file("Music") + "\\%a\\%n.%x"));
    EXPECT_EQ(text(a->getFull()), dir.file("Music/Kestrel/Intro.fak"));
    EXPECT_EQ(testsupport::readFile(dir.file("Music/Kestrel/Intro.fak")), "audio of Music/A/x.fak");
    EXPECT_FALSE(fs::exists(dir.file("Music/A/03 Intro.fak")));
    EXPECT_EQ(engine.getSong(a->getFull()), a);

    EXPECT_TRUE(renameFile(&engine, a, "Live\\%n.%x"));  // relative to the song's folder
    EXPECT_EQ(text(a->getFull()), dir.file("Music/Kestrel/Live/Intro.fak"));

    // Refused: a pattern starting with ".", a field that is missing, and a
    // name that another file has.
    Song* b = add("Music/Kestrel/Live/b.fak", tags(L"Intro", L"Kestrel", L"L", L"Rock"));
    // b has the title "Intro" like a, so "%n.%x" leads to the Intro.fak that a already has in this
    // folder. The snapshot shows that none of the refusals below touched a file.
    const auto before = filesBelow(dir.path());
    EXPECT_FALSE(renameFile(&engine, b, ".\\%n.%x"));
    EXPECT_FALSE(renameFile(&engine, b, "%y %n.%x"));
    EXPECT_FALSE(renameFile(&engine, b, "%n.%x"));
    // The same occupied name, reached through a full path, is refused as well.
    EXPECT_FALSE(renameFile(&engine, b, dir.file("Music") + "\\Kestrel\\Live\\%n.%x"));
    EXPECT_EQ(filesBelow(dir.path()), before);
    EXPECT_EQ(text(b->fileName), "b.fak");
}

TEST_F(Organise, CopyFileNeverReplaces) {
    const std::string source = dir.write("s.fak", "source bytes");
    // "SOURCE BYTES" is as long as "source bytes", 12 bytes, so the copy reports success and the
    // capitals prove that nothing was written.
    dir.write("same.fak", "SOURCE BYTES");
    dir.write("longer.fak", "a longer existing file");
    const std::wstring s = expand(source);
    // The folder "new" does not exist yet; the copy has to create it.
    EXPECT_TRUE(copyFile(s.c_str(), expand(dir.file("new/s.fak")).c_str(), nullptr, nullptr, false));
    EXPECT_EQ(testsupport::readFile(dir.file("new/s.fak")), "source bytes");
    EXPECT_EQ(modeOf(dir.file("new/s.fak")), 0600u);
    EXPECT_TRUE(copyFile(s.c_str(), expand(dir.file("same.fak")).c_str(), nullptr, nullptr, false));
    EXPECT_EQ(testsupport::readFile(dir.file("same.fak")), "SOURCE BYTES");
    EXPECT_FALSE(copyFile(s.c_str(), expand(dir.file("longer.fak")).c_str(), nullptr, nullptr, false));
    EXPECT_EQ(testsupport::readFile(dir.file("longer.fak")), "a longer existing file");
    // Opening the target for writing would empty the source here, so a copy onto itself must
    // succeed without touching the file.
    EXPECT_TRUE(copyFile(s.c_str(), s.c_str(), nullptr, nullptr, false));
    EXPECT_EQ(testsupport::readFile(source), "source bytes");

    // The song's analysis goes into the copy.
    Song song;
    song.flags |= kSongHasData;
    // Distinct values 0, 10, 20 and so on, together with the flag above, give the song an analysis
    // to hand over.
    for (int i = 0; i < kAnalysisValues; ++i) song.values[i] = static_cast<int16_t>(i * 10);
    store[expand(dir.file("with/s.fak"))] = tags(L"t", L"a", L"b", L"g");
    EXPECT_TRUE(copyFile(s.c_str(), expand(dir.file("with/s.fak")).c_str(), nullptr, &song, true));
    // The bytes still equal the source; the analysis shows up in the tag store entry for the
    // copy's path.
    EXPECT_EQ(testsupport::readFile(dir.file("with/s.fak")), "source bytes");
    EXPECT_FALSE(store[expand(dir.file("with/s.fak"))].analysis.empty());

    class Cancelled : public RecordingListener {
        bool isCanceled(void*) override { return true; }
    } cancelled;
    // A listener that cancels at the first question makes the copy fail, and no partial target may
    // remain.
    EXPECT_FALSE(copyFile(s.c_str(), expand(dir.file("no/s.fak")).c_str(), &cancelled, nullptr, false));
    EXPECT_FALSE(fs::exists(dir.file("no/s.fak")));
}

// A process killed while it organises leaves every file in one of its two
// places, whole.
TEST_F(Organise, AKillInTheMiddleLeavesEveryFilePresent) {
    generate(60);
    const auto before = filesBelow(dir.path());
    // Each file's bytes contain its own name, so 60 files give 60 different strings and none is
    // lost in the set.
    std::set<std::string> contents;
    for (const auto& [name, bytes] : before) contents.insert(bytes);
    for (int delayMicros : {2000, 7000, 15000}) {
        // The child moves files with its own copy of the engine. The parent's songs keep their old
        // paths, so the checks afterwards look at the disk alone.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Sorting and unsorting without end keeps the child at work until the signal comes,
            // and keeps it from running on into the rest of the tests.
            for (;;) {
                std::vector<Song*> changed;
                Rows rows;
                plan("%a\\%album\\%0t %n.%x", rows);
                std::vector<std::wstring> failed;
                organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr);
                rows.clear();
                plan("Flat\\%a - %n.%x", rows);
                organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr);
            }
        }
        ::usleep(delayMicros);
        ::kill(child, SIGKILL);
        // The child is waited for before the folder is read, so nothing moves any more while the
        // snapshot is taken.
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto after = filesBelow(dir.path());
        // Names may belong to either layout, so only contents are compared. A lost file, a doubled
        // file or a half-written one each make the multisets differ.
        std::multiset<std::string> found;
        for (const auto& [name, bytes] : after) found.insert(bytes);
        EXPECT_EQ(found, std::multiset<std::string>(contents.begin(), contents.end())) << delayMicros;
    }
}

TEST_F(Organise, AcrossVolumesMovesFailAndRefilingCopiesFirst) {
    testsupport::OtherFileSystemDir other(dir.path());
    // A second file system is not available everywhere; without one the test is skipped with the
    // reason.
    if (other.path().empty()) GTEST_SKIP() << other.reason();
    Song* a = add("A/a.fak", tags(L"Intro", L"Kestrel", L"L", L"Rock"));
    Rows rows;
    rows.rows = {moveRow(a->getFull(), expand(other.path()) + L"/moved/a.fak")};
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    // A rename cannot cross file systems, so the plain move fails and leaves the file where it
    // was, with nothing at the target.
    EXPECT_FALSE(organizeFiles(&engine, rows.rows, false, true, failed, changed, nullptr, nullptr));
    EXPECT_TRUE(fs::exists(dir.file("A/a.fak")));
    EXPECT_FALSE(fs::exists(other.path() + "/moved/a.fak"));
    // The same rows succeed as copies, which need no rename.
    EXPECT_TRUE(organizeFiles(&engine, rows.rows, true, true, failed, changed, nullptr, nullptr));
    EXPECT_EQ(testsupport::readFile(other.path() + "/moved/a.fak"), "audio of A/a.fak");

    // Unlike organizeFiles, renameFile does cross over: the file arrives whole, the song points to
    // it, and the original is gone.
    EXPECT_TRUE(renameFile(&engine, a, other.path() + "\\%a\\%n.%x"));
    EXPECT_EQ(text(a->getFull()), other.path() + "/Kestrel/Intro.fak");
    EXPECT_EQ(testsupport::readFile(other.path() + "/Kestrel/Intro.fak"), "audio of A/a.fak");
    EXPECT_FALSE(fs::exists(dir.file("A/a.fak")));
}

}  // namespace
