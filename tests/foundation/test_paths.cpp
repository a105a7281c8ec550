/*
 * Tests the file layer: path arithmetic, names beside a file, copies and whole-file writes, child
 * processes, socket helpers, and temporary or trashed files. The path tests run tables of inputs
 * through functions that work on text; the file tests set up a temporary folder, act on it and
 * inspect what is left there with system calls. Some tests list the folder afterwards, so that a
 * forgotten working file is noticed. Others change process-wide state such as logFile, PATH or the
 * home folder for their duration.
 */
#include "foundation/paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "foundation/HomeFolder.h"
#include "platform/Folders.h"
#include "tests/support/ChangedOpenFileLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

namespace {

using testsupport::TempDir;

TEST(Paths, ResolvePath) {
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The base names a file, so its last part is dropped before the path is appended. With
    // /a/b/list.m3u, three "../" use up b and a, and the third stays in the text as "/../c.mp3". A
    // "./" is kept as well. An empty base means the current folder, while a base without a folder
    // adds nothing.
    struct Case {
        std::wstring base, path, expected;
        bool relative;
    } cases[] = {
        {L"/a/b/list.m3u", L"../c.mp3", L"/a/c.mp3", true},
        {L"/a/b/list.m3u", L"c.mp3", L"/a/b/c.mp3", true},
        {L"/a/b/list.m3u", L"../../../c.mp3", L"/../c.mp3", true},  // stops at the root
        {L"/a/b/list.m3u", L"./c.mp3", L"/a/b/./c.mp3", true},
        {L"/a/b/list.m3u", L"/x.mp3", L"/x.mp3", false},
        {L"/a/b/list.m3u", L"", L"", false},
        {L"list.m3u", L"c.mp3", L"c.mp3", true},
        {L"", L"c.mp3", expand(cwd) + L"/c.mp3", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the check fails if the call leaves it
        // unset.
        bool relative = !c.relative;
        EXPECT_EQ(c.expected, resolvePath(c.base, c.path, relative)) << squash(c.base) << " " << squash(c.path);
        EXPECT_EQ(c.relative, relative) << squash(c.base) << " " << squash(c.path);
    }
}

TEST(Paths, RelativePaths) {
    // prefix is the length of the shared folders with their last slash: "/music/" gives 7,
    // "/music/lists/" gives 13, and nothing shared gives -1. The result has one "../" for each
    // base folder after the prefix, then the rest of the target. From /music/lists/ to
    // /other/a.mp3 only "/" is shared, so two steps up are needed. With -1 the target comes back
    // unchanged.
    struct Case {
        const wchar_t* base;
        const wchar_t* target;
        bool ignoreCase;
        int prefix;
        std::wstring expected;
    } cases[] = {
        {L"/music/lists/x.m3u", L"/music/songs/a.mp3", false, 7, L"../songs/a.mp3"},
        {L"/music/lists/x.m3u", L"/music/lists/a.mp3", false, 13, L"a.mp3"},
        {L"/music/lists/x.m3u", L"/other/a.mp3", false, 1, L"../../other/a.mp3"},
        {L"/m/l/x.m3u", L"/m/s/a.mp3", false, 3, L"../s/a.mp3"},
        {L"lists/x.m3u", L"songs/a.mp3", false, -1, L"songs/a.mp3"},
        {L"/Music/Lists/x.m3u", L"/music/lists/\u00E9.mp3", true, 13, L"\u00E9.mp3"},
        {L"/Music/Lists/x.m3u", L"/music/lists/a.mp3", false, 1, L"../../music/lists/a.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.prefix, getCommonPrefixW(c.base, c.target, c.ignoreCase)) << squash(c.target);
        EXPECT_EQ(c.expected, getRelativePathW(c.base, c.target, c.ignoreCase)) << squash(c.target);
        EXPECT_EQ(squash(c.expected), getSquashedRelativePath(c.base, c.target, c.ignoreCase));
        std::string nb = squash(c.base), nt = squash(c.target);
        // The narrow functions count bytes, so the same prefix can be expected only where each
        // character takes one byte. The row with the accented letter is left out, as its UTF-8
        // form is longer than the wide one.
        if (nb.size() == wcslen(c.base) && nt.size() == wcslen(c.target)) {  // ASCII only
            EXPECT_EQ(c.prefix, getCommonPrefixA(nb.c_str(), nt.c_str(), c.ignoreCase));
            EXPECT_EQ(squash(c.expected), getRelativePathA(nb.c_str(), nt.c_str(), c.ignoreCase));
        }
    }
}

TEST(Paths, FragmentsAndNameHelpers) {
    // n counts the parts from the end, starting at 0. In /a/bc/d.mp3 part 3 is the empty text
    // before the leading slash and is found, while part 4 does not exist; both return an empty
    // string, so only the flag tells them apart.
    struct Case {
        std::wstring path;
        int n;
        std::wstring expected;
        bool found;
    } cases[] = {
        {L"/a/bc/d.mp3", 0, L"d.mp3", true},
        {L"/a/bc/d.mp3", 1, L"bc", true},
        {L"/a/bc/d.mp3", 2, L"a", true},
        {L"/a/bc/d.mp3", 3, L"", true},
        {L"/a/bc/d.mp3", 4, L"", false},
        {L"a/b", 1, L"a", true},
        {L"a/b", 2, L"", false},
        {L"a/b/", 0, L"", true},
        {L"x", -1, L"", false},
    };
    for (const auto& c : cases) {
        bool found = !c.found;
        EXPECT_EQ(c.expected, getPathFragment(c.path, c.n, found)) << squash(c.path) << " " << c.n;
        EXPECT_EQ(c.found, found) << squash(c.path) << " " << c.n;
    }
    // Both kinds of slash end the folder part, and the name is cut at its first dot, not its last.
    // The dot in the folder a.b plays no role.
    EXPECT_EQ(L"song", getBasicFilename(L"/a.b/c\\song.tar.gz"));
    EXPECT_EQ(L"song", getBasicFilename(L"c\\d/song.mp3"));
    // The old root is swapped for the new one and the backslashes after it are turned round. A
    // path outside the old root comes back unchanged.
    EXPECT_EQ(L"/new/x/y.mp3", retarget(L"C:\\old\\x\\y.mp3", L"C:\\old", L"/new"));
    EXPECT_EQ(L"/elsewhere/y.mp3", retarget(L"/elsewhere/y.mp3", L"C:\\old", L"/new"));
    EXPECT_EQ(L"a/b/c", fixPath(L"a\\b/c"));
    EXPECT_EQ(L"/a/b", getStatDirectory(L"/a/b/"));
    // The root keeps its slash, since dropping it would leave an empty path.
    EXPECT_EQ(L"/", getStatDirectory(L"/"));
    EXPECT_EQ(L"a", getStatDirectory(L"a"));
    EXPECT_EQ("caf\xC3\xA9", squashFile(L"caf\u00E9", true));
}

TEST(Paths, SuffixTestSeparatorsAndJoins) {
    // The test ignores case on both sides and looks at the first length characters only.
    // "/music/song.ogg" is 15 characters, so 15 matches ".ogg" and 14, ending in ".og", does not.
    // An empty suffix fits an empty path, but a null pointer on either side gives false.
    struct Case {
        const wchar_t* path;
        size_t length;  // npos: the whole path
        const wchar_t* suffix;
        bool expected;
    } cases[] = {
        {L"/music/Song.MP3", std::wstring::npos, L".mp3", true},
        {L"/music/song.mp3", std::wstring::npos, L".MP3", true},
        {L"/music/song.mp4", std::wstring::npos, L".mp3", false},
        {L".wav", std::wstring::npos, L".wav", true},  // as long as the suffix
        {L"wav", std::wstring::npos, L".wav", false},
        {L"", std::wstring::npos, L"", true},
        {L"/music/song.ogg.part", 15, L".ogg", true},  // only the first 15 characters count
        {L"/music/song.ogg.part", 14, L".ogg", false},
        {L"CAFÉ", std::wstring::npos, L"fé", true},  // letters beyond ASCII fold too
        {nullptr, 0, L".mp3", false},
        {L"a.mp3", std::wstring::npos, nullptr, false},
    };
    for (const Case& c : cases) {
        // The whole-path marker is replaced by the real length; the null check comes first because
        // wcslen must not get a null pointer.
        size_t length = c.path != nullptr && c.length == std::wstring::npos ? wcslen(c.path) : c.length;
        EXPECT_EQ(c.expected, hasSuffix(c.path, length, c.suffix))
            << (c.path ? squash(c.path) : "(null)") << " " << length;
    }
    EXPECT_TRUE(hasSuffix(std::wstring(L"x.FLAC"), L".flac"));
    // Either slash counts: a is at 0, the first slash at 1, b at 2 and the backslash at 3.
    EXPECT_EQ(3u, lastSeparator(L"a/b\\c"));
    EXPECT_EQ(1u, lastSeparator(L"a/b"));
    EXPECT_EQ(std::wstring::npos, lastSeparator(L"abc"));
    EXPECT_EQ(L"/music/a.mp3", joinPath(L"/music", L"a.mp3"));
    EXPECT_EQ(L"/music/a.mp3", joinPath(L"/music/", L"a.mp3"));
    EXPECT_EQ(L"/a.mp3", joinPath(L"/", L"a.mp3"));
    // An empty folder still gets a slash, so the result is a path from the root.
    EXPECT_EQ(L"/a.mp3", joinPath(L"", L"a.mp3"));
}

// Working files beside a file whose name is near the longest a folder
// holds: they still fit, can be created, and differ for names that share a
// long start.
TEST(Files, SiblingNamesFitTheFolder) {
    TempDir dir;
    const std::string folder = dir.path();
    EXPECT_EQ(".a.mp3.tmp", siblingName(folder, "a.mp3", ".", ".tmp"));
    EXPECT_EQ(folder + "/lib-saving", siblingPath(folder + "/lib", "-saving"));
    EXPECT_EQ("lib-saving", siblingPath("lib", "-saving"));
    // A path that ends in a slash has no file name to build on, so the result is empty.
    EXPECT_EQ("", siblingPath(folder + "/", "-saving"));

    // With NAME_MAX at 255 this is 249 characters, and 250 with the digit. Adding "-saving" would
    // make 257, so the name has to be shortened. The two names differ only in their last
    // character, which a plain cut would remove, giving both the same sibling.
    const std::string start(NAME_MAX - 6, 'a');
    std::string accents;
    // 127 letters of two bytes are 254 bytes, and the x fills the limit of 255. A cut at an odd
    // byte would split a letter, which the byte counts below reveal.
    for (int i = 0; i < NAME_MAX / 2; ++i) accents += "\xc3\xa9";
    std::vector<std::string> made;
    for (const std::string& name : {start + "1", start + "2", accents + "x"}) {
        for (const std::string& suffix : {std::string("-saving"), std::string("-unreadable-12")}) {
            const std::string sibling = siblingName(folder, name, "", suffix);
            SCOPED_TRACE(sibling);
            EXPECT_LE(sibling.size(), static_cast<size_t>(NAME_MAX));
            EXPECT_EQ(name.substr(0, 40), sibling.substr(0, 40));
            EXPECT_EQ(suffix, sibling.substr(sibling.size() - suffix.size()));
            // Every accent is kept whole.
            EXPECT_EQ(std::count(sibling.begin(), sibling.end(), '\xc3'),
                      std::count(sibling.begin(), sibling.end(), '\xa9'));
            // O_EXCL makes the open fail if the name exists already, so two equal siblings are
            // caught here as well as in the final check.
            const int fd = ::open((folder + "/" + sibling).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            EXPECT_GE(fd, 0) << strerror(errno);
            if (fd >= 0) ::close(fd);
            made.push_back(sibling);
        }
    }
    // adjacent_find compares neighbours only, so equal names must be sorted next to each other
    // first.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made.end(), std::adjacent_find(made.begin(), made.end()));
}

TEST(Files, ValidatePathMakesMissingFolders) {
    TempDir dir;
    std::wstring deep = expand(dir.file("a/b/c"));
    EXPECT_TRUE(validatePath(deep));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("a/b/c").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(validatePath(deep));  // already there

    // An ordinary file in the way is an error, both as the last part of the path and as a folder
    // further up.
    dir.write("plain", "x");
    EXPECT_FALSE(validatePath(expand(dir.file("plain"))));
    EXPECT_FALSE(validatePath(expand(dir.file("plain/sub"))));
    // validateFile makes the folders above the file but not the file itself. A bare name has no
    // folder to make and succeeds.
    EXPECT_TRUE(validateFile(expand(dir.file("d/e/song.mp3"))));
    EXPECT_TRUE(fileExists(expand(dir.file("d/e"))));
    EXPECT_FALSE(fileExists(expand(dir.file("d/e/song.mp3"))));
    EXPECT_TRUE(validateFile(L"no-folder.mp3"));
}

TEST(Files, DirectoryEntryNamesAreWidened) {
    TempDir dir;
    dir.write("caf\xC3\xA9 \xF0\x9F\x98\x80.mp3", "x");
    DIR* d = opendir(dir.path().c_str());
    ASSERT_NE(nullptr, d);
    std::vector<std::wstring> names;
    while (dirent* e = readdir(d)) {
        // A name has at most NAME_MAX bytes, and decoding UTF-8 never yields more characters than
        // bytes, so this size holds any entry with its terminator.
        wchar_t name[NAME_MAX + 1];
        EXPECT_TRUE(getNextFile(e, name));
        names.push_back(name);
    }
    closedir(d);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"caf\u00E9 \U0001F600.mp3"));
}

TEST(Files, ReadBytesReadsExactCounts) {
    TempDir dir;
    std::string content(10000, 'q');
    std::string path = dir.write("f", content);
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<unsigned char> buffer(10001);
    EXPECT_TRUE(readBytes(fd, buffer.data(), 9000));
    // 10000 - 9000 leaves 1000 bytes, so asking for one more hits the end of the file. A short
    // read counts as failure.
    EXPECT_FALSE(readBytes(fd, buffer.data(), 1001));  // only 1000 left
    close(fd);
}

// A listener that answers "cancelled" from its n-th question on.
struct CancellingListener {
    int cancelFrom;
    int asked = 0;
    bool isCanceled(void* context) {
        EXPECT_EQ(nullptr, context);
        // The count goes up before the comparison, so cancelFrom = 1 cancels at the first
        // question, and 3 answers no twice and then yes.
        return ++asked >= cancelFrom;
    }
};

// Makes content that depends on position, so misplaced chunks can be noticed. Two salts that
// differ by less than 256 give a different byte at each position, and the bytes repeat after 256.
std::string pattern(size_t size, char salt) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = (char)(i * 31 + salt);
    return s;
}

TEST(Copies, CopyFileOutcomes) {
    TempDir dir;
    std::string source = dir.write("src.bin", pattern(3 * 1048576 + 17, 1));
    std::wstring wsource = expand(source);
    struct Case {
        const char* what;
        const char* existing;  // content of an existing destination, or null
        int cancelFrom;        // 0: no listener
        bool result;
        bool copied;  // the destination ends as a copy of the source
    } cases[] = {
        {"new file in a new folder", nullptr, 0, true, true},
        {"existing smaller file", "old", 0, true, true},
        {"existing larger file", "", 0, true, true},
        {"existing same-size different file", "same-size", 0, true, true},
        {"cancelled before starting", nullptr, 1, false, false},
        {"cancelled after the first chunk", nullptr, 3, false, false},
        {"cancelled after the first chunk, existing file kept", "old", 3, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own. Where no destination exists beforehand, that folder
        // is missing too, and the copy has to make it.
        std::string dest = dir.file("out" + std::to_string(n++) + "/dest.bin");
        std::string before;
        if (c.existing != nullptr) {
            // The table's short words stand for large contents: "same-size" is as long as the
            // source but differs in each byte, and the empty string means a 4 MiB file, larger
            // than the source. Other text is used as it is.
            before = std::string(c.existing) == "same-size" ? pattern(3 * 1048576 + 17, 2)
                     : std::string(c.existing).empty()      ? pattern(4 * 1048576, 3)
                                                            : c.existing;
            dir.write(dest.substr(dir.path().size() + 1), before);
        }
        bool result;
        if (c.cancelFrom > 0) {
            CancellingListener listener{c.cancelFrom};
            result = copyFile(wsource.c_str(), expand(dest).c_str(), &listener);
        } else {
            result = copyFile(wsource.c_str(), expand(dest).c_str(), nullptr);
        }
        EXPECT_EQ(c.result, result) << c.what;
        if (c.copied) {
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of content on a
            // mismatch.
            EXPECT_TRUE(testsupport::readFile(dest) == testsupport::readFile(source)) << c.what;
        } else if (c.existing) {
            EXPECT_TRUE(testsupport::readFile(dest) == before) << c.what;
        } else {
            EXPECT_FALSE(testsupport::fileExists(dest)) << c.what;
        }
        // Nothing partial is left beside the destination.
        std::string folder = dest.substr(0, dest.rfind('/'));
        DIR* d = opendir(folder.c_str());
        // A copy cancelled at the start may not have made the folder, so a failed opendir is
        // accepted.
        if (d != nullptr) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                EXPECT_TRUE(name == "." || name == ".." || name == "dest.bin") << c.what << ": " << name;
            }
            closedir(d);
        }
    }
}

TEST(Copies, SameContentIsNotCopiedAgain) {
    TempDir dir;
    std::string source = dir.write("a.bin", pattern(5000, 4));
    std::string dest = dir.write("b.bin", pattern(5000, 4));
    struct stat before, after;
    ASSERT_EQ(0, stat(dest.c_str(), &before));
    EXPECT_TRUE(copyFile(expand(source).c_str(), expand(dest).c_str(), nullptr));
    ASSERT_EQ(0, stat(dest.c_str(), &after));
    // A replacement file put in place by a rename would have another inode number, so an equal one
    // shows that no new file took the name.
    EXPECT_EQ(before.st_ino, after.st_ino);  // the file was left alone

    EXPECT_FALSE(copyFile(expand(dir.file("missing")).c_str(), expand(dest).c_str(), nullptr));
    // A file stands where the destination's folder would have to be, so the folder cannot be made
    // and the copy fails.
    dir.write("blocker", "x");
    EXPECT_FALSE(copyFile(expand(source).c_str(), expand(dir.file("blocker/c.bin")).c_str(), nullptr));
}

TEST(Files, WholeFileWritesReplaceOrRefuseAndLeaveNoTemporaryFile) {
    TempDir dir;
    // Lists the folder without its two dot entries. readdir promises no order, so the names are
    // sorted for the comparison at the end.
    auto names = [&dir] {
        std::vector<std::string> out;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::wstring fresh = expand(dir.file("fresh"));
    EXPECT_TRUE(writeWholeFile(fresh.c_str(), "one", 3, false));
    EXPECT_EQ(testsupport::readFile(dir.file("fresh")), "one");
    // Without replace an existing file, or a link, stays as it is.
    EXPECT_FALSE(writeWholeFile(fresh.c_str(), "two", 3, false));
    EXPECT_EQ(testsupport::readFile(dir.file("fresh")), "one");
    const std::string target = dir.write("target", "kept");
    ASSERT_EQ(0, symlink(target.c_str(), dir.file("link").c_str()));
    EXPECT_FALSE(writeWholeFile(expand(dir.file("link")).c_str(), "x", 1, false));
    // With replace the new content takes the name; a link there is replaced
    // itself, never written through.
    EXPECT_TRUE(writeWholeFile(fresh.c_str(), "", 0, true));
    EXPECT_EQ(testsupport::readFile(dir.file("fresh")), "");
    EXPECT_TRUE(writeWholeFile(expand(dir.file("link")).c_str(), "new", 3, true));
    EXPECT_EQ(testsupport::readFile(dir.file("link")), "new");
    EXPECT_EQ(testsupport::readFile(target), "kept");
    // A name at the length limit.
    const std::string longest(NAME_MAX, 'n');
    // This name leaves no room for anything added to it, so a working file beside it cannot just
    // use the name plus a suffix.
    EXPECT_TRUE(writeWholeFile(expand(dir.file(longest)).c_str(), "long", 4, false));
    EXPECT_EQ(testsupport::readFile(dir.file(longest)), "long");
    // Removed so that the final list holds the three short names and nothing else.
    unlink(dir.file(longest).c_str());
    // A missing folder, an empty path.
    EXPECT_FALSE(writeWholeFile(expand(dir.file("no/such")).c_str(), "x", 1, true));
    EXPECT_FALSE(writeWholeFile(L"", "x", 1, true));
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "link", "target"}));
}

TEST(Copies, CopyBytesCancelledBeforeTheFirstChunkCopiesNothing) {
    TempDir dir;
    std::string source = dir.write("s", pattern(100, 5));
    int from = open(source.c_str(), O_RDONLY);
    int to = open(dir.file("t").c_str(), O_CREAT | O_WRONLY, 0600);
    CancellingListener listener{1};
    // The question comes before the first read, so neither file position moves. The next call
    // relies on that: it still finds all 100 bytes, and the one after it finds none.
    EXPECT_FALSE(copyBytes(from, to, 100, &listener));
    EXPECT_EQ(1, listener.asked);
    EXPECT_TRUE(copyBytes(from, to, 100, nullptr));
    EXPECT_FALSE(copyBytes(from, to, 1, nullptr));  // source exhausted
    close(from);
    close(to);
    EXPECT_EQ(pattern(100, 5), testsupport::readFile(dir.file("t")));
}

TEST(Files, FileTimeResetPutsTheModificationTimeBack) {
    TempDir dir;
    std::string path = dir.write("song.mp3", "v1");
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), old));
    // The object takes the time when it is created, so it has to exist before the file is
    // rewritten. The rewrite sets the current time, which reset() then has to undo.
    FileTime time(expand(path));
    EXPECT_EQ(1000000000, time.modified);
    dir.write("song.mp3", "v2 rewritten");
    EXPECT_TRUE(time.reset());
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtime);

    // For a missing file the stored time is 0, and reset() reports failure.
    FileTime missing(expand(dir.file("none")));
    EXPECT_EQ(0, missing.modified);
    EXPECT_FALSE(missing.reset());
}

TEST(Processes, FindProgramWalksThePath) {
    TempDir dir;
    dir.write("one/tool/keep", "a directory named like the program");
    dir.write("two/tool", "#!/bin/sh\n");
    // The list mixes empty entries, a missing folder, a folder that holds a directory called tool,
    // and one with a trailing slash. The search must pass over the directory, and the slash must
    // not be doubled in the result.
    std::string path = ":" + dir.file("missing") + "::" + dir.file("one") + ":" + dir.file("two") + "/";
    {
        testsupport::ScopedEnv env("PATH", path);
        EXPECT_EQ(dir.file("two") + "/tool", findProgram("tool"));
        EXPECT_EQ("", findProgram("absent"));
    }
    testsupport::ScopedEnv none("PATH", std::nullopt);
    EXPECT_EQ("", findProgram("tool"));
}

class ProcessRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = getenv("TW_BIN_DIR");
        // Checked before the next line, since a std::string must not be built from a null pointer.
        // A fatal failure in SetUp also skips the test body.
        ASSERT_NE(nullptr, bin);
        helper = expand(std::string(bin) + "/write_and_exit");
        logPath = expand(dir.file("engine.log"));
        savedLogFile = logFile;
        // Failures in runCommand are logged, so the log goes to a file that the tests can read.
        logFile = logPath.data();
    }
    void TearDown() override { logFile = savedLogFile; }

    TempDir dir;
    std::wstring helper;
    std::wstring logPath;
    wchar_t* savedLogFile = nullptr;
};

TEST_F(ProcessRun, OutputFileReadsBackAsTrimmedLines) {
    std::wstring out = expand(dir.file("out \u00E9.txt"));
    // The arguments must arrive unchanged, without a shell in between: "$HOME;|x" comes back as
    // typed. Reading drops the empty line and trailing blanks, including the tab, but keeps the
    // indent of "  indented".
    std::vector<std::wstring> argv = {helper, out, L"0", L"first", L"", L"  indented  ", L"caf\u00E9\t", L"$HOME;|x"};
    EXPECT_TRUE(runCommand(argv));
    // The old entry must be gone afterwards, as readOutput replaces the content instead of adding
    // to it.
    std::vector<std::string> lines = {"stale"};
    ASSERT_TRUE(readOutput(out, lines));
    EXPECT_EQ((std::vector<std::string>{"first", "  indented", "caf\xC3\xA9", "$HOME;|x"}), lines);
}

TEST_F(ProcessRun, FailuresAreReported) {
    std::vector<std::wstring> failing = {helper, L"-", L"3"};
    EXPECT_FALSE(runCommand(failing));
    std::vector<std::wstring> missing = {expand(dir.file("no-such-program")), L"x"};
    EXPECT_FALSE(runCommand(missing));
    // The file holds this one line, so the program that ran and returned a failure status logged
    // nothing; only the one that could not be started did.
    EXPECT_EQ("execv failed\n", testsupport::readFile(dir.file("engine.log")));
    std::vector<std::wstring> empty;
    EXPECT_FALSE(runCommand(empty));

    std::vector<std::string> lines = {"stale"};
    EXPECT_FALSE(readOutput(expand(dir.file("never-written")), lines));
    // The old entry is cleared even when the file cannot be read, so a caller never sees lines
    // from an earlier run.
    EXPECT_TRUE(lines.empty());
}

TEST_F(ProcessRun, TheProgramStartsWithTheOpenFileLimitThisProcessStartedWith) {
    testsupport::ChangedOpenFileLimit raised;
    // If the limit had not changed, the values before and after would be equal and the test would
    // prove nothing.
    ASSERT_TRUE(raised.changed());
    std::wstring out = expand(dir.file("limit.txt"));
    // With sh -c, the first argument after the command text becomes $0, so the shell writes its
    // limit to the output file without the path being pasted into the command.
    std::vector<std::wstring> argv = {L"/bin/sh", L"-c", L"ulimit -n > \"$0\"", out};
    ASSERT_TRUE(runCommand(argv));
    std::vector<std::string> lines;
    ASSERT_TRUE(readOutput(out, lines));
    EXPECT_EQ(std::vector<std::string>{raised.before()}, lines);
}

TEST(Processes, ReadOutputKeepsLongLinesWholeAndDropsEmptyOnes) {
    TempDir dir;
    // Longer than any fixed line buffer: a value that is cut would turn its
    // tail into a line of its own.
    std::string longLine = "custom:orvanta_data " + std::string(70000, 'L');
    // Covers an empty line, a line of blanks, trailing blanks before a Windows line end, and a
    // last line without a newline. The first two vanish, which leaves four lines.
    std::string path = dir.write("o.txt", "x\n\n   \ny   \r\n" + longLine + "\nlast");
    std::vector<std::string> lines;
    ASSERT_TRUE(readOutput(expand(path), lines));
    // Fatal, because the subscripts below need four elements.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("x", lines[0]);
    EXPECT_EQ("y", lines[1]);
    EXPECT_EQ(longLine, lines[2]);
    EXPECT_EQ("last", lines[3]);
}

TEST(Sockets, NonBlockingSwitch) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    EXPECT_EQ(0, socket_set_nonblocking(fds[0], true));
    EXPECT_NE(0, fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    // Setting the mode a second time must succeed and change nothing.
    EXPECT_EQ(0, socket_set_nonblocking(fds[0], true));
    EXPECT_EQ(0, socket_set_nonblocking(fds[0], false));
    EXPECT_EQ(0, fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    close(fds[0]);
    close(fds[1]);
    // The error number is the return value itself, so the caller need not look at errno.
    EXPECT_EQ(EBADF, socket_set_nonblocking(fds[0], true));
}

// A listener whose accept queue is full drops further connection attempts,
// so a connect to it never completes: the time-out ends it with 101 and the
// socket is closed.
TEST(Sockets, ConnectThatNeverCompletesTimesOut) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The braces zero the port, which lets the system choose a free one in bind; getsockname below
    // then reads it back for the connects.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 0));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));

    // Fill the accept queue: connect until one attempt stays pending.
    std::vector<int> fillers;
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        // Loopback connects may finish at once, and then this one has only taken a place in the
        // queue.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        ASSERT_EQ(EINPROGRESS, errno);
        pollfd p{fd, POLLOUT, 0};
        // poll returns 0 when nothing happens within 300 ms: the attempt is still pending, so the
        // queue is full. The descriptors stay open until the end to keep it so.
        full = poll(&p, 1, 300) == 0;
    }
    ASSERT_TRUE(full) << "the accept queue never filled";

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(101, connectex(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, 1));
    // Since connectex has closed the socket already, it is missing from the closes below.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));  // closed by connectex
    for (int f : fillers) close(f);
    close(listener);
}

}  // namespace

namespace {

TEST(TempFiles, EachCallGetsItsOwnFileInTheHomeFolder) {
    testsupport::TempDir home;
    // The text is copied before setHomeDir changes it, and a separate flag records whether there
    // was a home folder, since an empty string cannot tell null from empty.
    std::wstring saved = getHomeDir() ? getHomeDir() : L"";
    bool hadHome = getHomeDir() != nullptr;
    setHomeDir(expand(home.path()).c_str());
    std::wstring a = getTempFile();
    std::wstring b = getTempFile();
    EXPECT_NE(a, b);
    for (const auto& path : {a, b}) {
        std::string p = squash(path);
        std::string prefix = home.path() + "/" + std::to_string(getpid()) + "-";
        EXPECT_EQ(prefix, p.substr(0, prefix.size()));
        EXPECT_EQ(".tmp", p.substr(p.size() - 4));
        struct stat st;
        // lstat does not follow links, so a symbolic link in place of the file would fail the
        // S_ISREG check.
        ASSERT_EQ(0, lstat(p.c_str(), &st)) << p;  // made, so nobody else can take the name
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        EXPECT_EQ(0, st.st_size);
    }

    // Without a home folder the process's private temporary folder serves.
    setHomeDir(nullptr);
    std::wstring c = getTempFile();
    // The file is ours to remove: left there, it would keep the process's
    // private folder in /tmp after the run.
    struct Unlinked {
        std::string path;
        // Done in a destructor so that the file also goes when a later assertion leaves the test
        // early.
        ~Unlinked() { unlink(path.c_str()); }
    } madeInTheTemporaryFolder{squash(c)};
    ASSERT_FALSE(c.empty());
    std::string folder = platform::temporaryFolder();
    EXPECT_EQ(folder + "/", squash(c).substr(0, folder.size() + 1));
    EXPECT_TRUE(fileExists(c));

    setHomeDir(expand(home.file("no/such/folder")).c_str());
    // A home folder that does not exist gives an empty path; the private folder is used only when
    // no home is set.
    EXPECT_EQ(L"", getTempFile());
    setHomeDir(hadHome ? saved.c_str() : nullptr);
}

TEST(TempFiles, UnlinkWithUndo) {
    testsupport::TempDir dir;
    // The trash lies below the user's data folder. Moving that folder into the test's own
    // directory keeps the real trash untouched and lets the last check find the file.
    testsupport::ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    std::string doomed = dir.write("doomed.mp3", "x");
    std::string trashed = dir.write("trashed.mp3", "y");
    testsupport::ScopedValue trash(useTrashIfPossible, false);
    EXPECT_TRUE(unlinkWithUndo(expand(doomed).c_str()));
    EXPECT_FALSE(testsupport::fileExists(doomed));
    // The file is already gone, so a second removal reports failure.
    EXPECT_FALSE(unlinkWithUndo(expand(doomed).c_str()));
    useTrashIfPossible = true;
    // With the trash on, the file leaves its folder but its content must turn up under Trash/files
    // with the same name.
    EXPECT_TRUE(unlinkWithUndo(expand(trashed).c_str()));
    EXPECT_FALSE(testsupport::fileExists(trashed));
    EXPECT_EQ("y", testsupport::readFile(dir.file("data/Trash/files/trashed.mp3")));
}

}  // namespace
