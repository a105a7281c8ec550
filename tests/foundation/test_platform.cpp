/*
 * Runs the platform helpers against real folders, environment variables and child processes
 * instead of mocks. Tests that depend on a location point HOME, XDG_DATA_HOME or TMPDIR at scratch
 * folders first and then read back what the calls left on disk. The trash tests share a fixture
 * that sets up such a home, and a separate guard clears up the trash at the top of another file
 * system. Current folder, signal mask, environment and standard error belong to the whole process
 * or thread, so tests that change them put them back before an assertion can leave the test early.
 * The spawn tests let a shell report the state it was started in.
 */
#include "foundation/CocoaUtil.h"
#include "platform/Folders.h"
#include "platform/Spawn.h"
#include "platform/Trash.h"
#include "tests/support/ChangedOpenFileLimit.h"
#include "tests/support/OtherFileSystem.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The engine's home-folder setting, as the engine would define it; recorded
// here so the test can see what was passed.
static std::wstring homeDirSet;
// A null folder is recorded as an empty string, so it can't be mistaken for a real path.
void setHomeDir(const wchar_t* folder) { homeDirSet = folder ? folder : L""; }

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Uses lstat, so a symbolic link to a folder does not count as a folder; the linked-trash test
// depends on that. The mask 07777 keeps the set-id and sticky bits, so a comparison with 0700 also
// fails when one of those is set. The mode is written only on success.
bool isFolder(const std::string& path, mode_t* mode = nullptr) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (mode) *mode = st.st_mode & 07777;
    return true;
}

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        // Text still buffered from before belongs to the old target, so it is flushed before the
        // descriptor is switched.
        fflush(stderr);
        saved = dup(STDERR_FILENO);
        int fd = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirecting the descriptor rather than the stdio stream also catches code that writes
        // straight to descriptor 2.
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    // Reading ends the capture: standard error is put back first, so output after this call is not
    // in the file. A second call returns the same text.
    std::string text() {
        restore();
        return testsupport::readFile(dir.file("stderr"));
    }

private:
    void restore() {
        if (saved >= 0) {
            // The flush has to come before dup2, or buffered text would go to the real standard
            // error instead of the file.
            fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            // Marks the capture as ended, so the destructor does nothing after text() has already
            // restored the descriptor.
            saved = -1;
        }
    }
    TempDir dir;
    int saved = -1;
};

// Counts occurrences, not lines: two on one line count as two. The search resumes one character
// further on, so overlaps count as well, for example 2 for "aa" in "aaa".
size_t countLines(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// ---- Folders ------------------------------------------------------------------------

TEST(Folders, LibraryFolderIsXdgDataHome) {
    TempDir home;
    ScopedEnv h("HOME", home.path());
    {
        ScopedEnv x("XDG_DATA_HOME", home.path() + "/data");
        EXPECT_EQ(platform::userLibraryFolder(), home.path() + "/data");
        EXPECT_EQ(getSupportFolder(), expand(home.path() + "/data/Application Support/Veltracore"));
    }
    // No value, a relative path and an empty string must all fall back to .local/share under HOME;
    // an absolute path, as above, is taken as it is.
    for (auto value :
         {std::optional<std::string>(), std::optional<std::string>("relative/data"), std::optional<std::string>("")}) {
        ScopedEnv x("XDG_DATA_HOME", value);
        EXPECT_EQ(platform::userLibraryFolder(), home.path() + "/.local/share");
    }
}

TEST(Folders, TemporaryFolderIsPrivateAndStable) {
    std::string tmp = platform::temporaryFolder();
    ASSERT_FALSE(tmp.empty());
    mode_t mode = 0;
    ASSERT_TRUE(isFolder(tmp, &mode));
    EXPECT_EQ(mode, 0700u);
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(platform::temporaryFolder(), tmp);

    // Cleared first, so the comparison below can be met only by what this call records.
    homeDirSet.clear();
    setHomeDirToTemporaryDirectory();
    EXPECT_EQ(homeDirSet, expand(tmp));
}

// A process's folder goes with the process when it is empty and stays when
// something was left in it.
TEST(Folders, TemporaryFolderIsRemovedAtExitOnlyWhenEmpty) {
    TempDir base;
    // Set before popen, because the child takes its environment from this process.
    ScopedEnv env("TMPDIR", base.path());
    for (bool keep : {false, true}) {
        const std::string command = std::string(TEMP_FOLDER_USER) + (keep ? " keep" : "");
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char buffer[4096];
        const size_t n = fread(buffer, 1, sizeof buffer, out);
        // pclose waits for the program to end, so the folder check further down sees what is left
        // after its exit, not while it still runs.
        ASSERT_EQ(pclose(out), 0);
        // The output is used as the path without trimming, so the helper program must print the
        // folder with nothing after it.
        const std::string folder(buffer, n);
        EXPECT_EQ(folder.rfind(base.path() + "/tagwright-", 0), 0u) << folder;
        EXPECT_EQ(isFolder(folder, nullptr), keep) << "file left: " << keep;
    }
}

TEST(Folders, ProgramFolderHoldsThisProgram) {
    std::string folder = platform::programFolder();
    ASSERT_FALSE(folder.empty());
    // Tied to the name of the test executable; renaming that target means changing this line.
    EXPECT_TRUE(testsupport::fileExists(folder + "/test_foundation_platform"));
    EXPECT_EQ(getResourceFolder(), expand(folder + "/Contents/Resources"));
    EXPECT_EQ(getResourcesFolder(), getResourceFolder());
}

TEST(Folders, DiskSize) {
    TempDir dir;
    unsigned long long total = 1, free = 1;
    ASSERT_TRUE(getDiskSize(expand(dir.path()), total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);

    ScopedEnv h("HOME", dir.path());
    unsigned long long t2 = 0, f2 = 0;
    // The tilde stands for HOME, which is the same folder as above, so the totals must agree. Free
    // space is not compared, since other processes can change it between the two calls.
    EXPECT_TRUE(getDiskSize(L"~", t2, f2));
    EXPECT_EQ(t2, total);

    // The 7s show that a failed call sets both results to zero rather than leaving them alone.
    total = free = 7;
    EXPECT_FALSE(getDiskSize(L"", total, free));
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free, 0u);
    total = free = 7;
    EXPECT_FALSE(getDiskSize(expand(dir.path()) + L"/missing/\u00e9", total, free));
    EXPECT_EQ(total + free, 0u);
}

TEST(HostNames, LocalSuffixIsDropped) {
    // The suffix goes only when it ends the name and something stands before it: "studio.local"
    // becomes "studio", while ".local" would become empty and so stays whole.
    struct {
        std::string host, name;
    } cases[] = {{"studio.local", "studio"}, {"local", "local"},     {".local", ".local"},
                 {"x.local", "x"},           {"den.lan", "den.lan"}, {"a.local.b", "a.local.b"}};
    for (const auto& c : cases) EXPECT_EQ(platform::computerName(c.host), c.name) << c.host;
    EXPECT_EQ(rendezvousName("Music", "den.local"), "Music on den");
}

TEST(HostNames, GetComputerNameFitsTheBuffer) {
    std::wstring expected = expand(platform::computerName(platform::hostName()));
    ASSERT_FALSE(expected.empty());
    wchar_t buffer[300];
    // On entry size is the room in the buffer, including the terminator; on return it is the
    // length of the name without it.
    unsigned long size = 300;
    ASSERT_TRUE(GetComputerName(buffer, &size));
    EXPECT_EQ(std::wstring(buffer), expected);
    EXPECT_EQ(size, expected.size());

    wchar_t small[3] = {L'#', L'#', L'#'};
    // Room for two means one character and the terminator. The third slot keeps its '#', which
    // shows that nothing is written past the given size.
    size = 2;
    ASSERT_TRUE(GetComputerName(small, &size));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(small[0], expected[0]);
    EXPECT_EQ(small[1], L'\0');
    EXPECT_EQ(small[2], L'#');
    size = 0;
    EXPECT_FALSE(GetComputerName(small, &size));
}

// ---- Services that are not available ----------------------------------------------------

TEST(Unavailable, ReportAndLogOnce) {
    StderrCapture capture;
    FSSpec spec;
    // A known fill pattern makes a write visible: two bytes of 0x5a read as 0x5a5a, so vRefNum
    // must still have that value after the failed calls.
    std::memset(&spec, 0x5a, sizeof spec);
    char path[] = "/tmp/x.m4a";
    EXPECT_NE(FilePathToFSSpec(path, &spec), 0);
    EXPECT_NE(FilePathToFSSpec(path, &spec), 0);
    EXPECT_EQ(spec.vRefNum, 0x5a5a);

    std::vector<std::wstring> media{L"kept"};
    getMountedRemovableMedia(media);
    getMountedRemovableMedia(media);
    EXPECT_EQ(media, std::vector<std::wstring>{L"kept"});

    doRendezvous(5000, "_music._tcp", "Music");
    doRendezvous(5000, "_music._tcp", "Music");
    stopRendezvous();

    // The percent signs must come out unchanged, which shows that the message is not used as a
    // format string.
    nsLog("narrow %d %s");
    nsLog(L"wide \u00e9");

    std::string text = capture.text();
    EXPECT_EQ(countLines(text, "(FSSpec) are not available"), 1u) << text;
    EXPECT_EQ(countLines(text, "Removable media are not available"), 1u) << text;
    EXPECT_EQ(countLines(text, "(Bonjour) is not available"), 1u) << text;
    EXPECT_EQ(countLines(text, "] narrow %d %s\n"), 1u) << text;
    EXPECT_EQ(countLines(text, "] wide \xc3\xa9\n"), 1u) << text;
}

// ---- Trash ------------------------------------------------------------------------------------

class Trash : public ::testing::Test {
protected:
    // Member order matters: the environment settings and the trash path are built from home, so it
    // must be constructed before them and is destroyed after them.
    TempDir home;
    ScopedEnv homeVar{"HOME", home.path()};
    ScopedEnv data{"XDG_DATA_HOME", home.path() + "/data"};
    std::string trash = home.path() + "/data/Trash";

    std::string info(const std::string& entry) {
        return testsupport::readFile(trash + "/info/" + entry + ".trashinfo");
    }
};

TEST_F(Trash, MovesFileAndWritesEntry) {
    // The space and the two UTF-8 bytes of the accented letter must be percent-encoded in the
    // entry (%20, %C3%A9), while slashes stay and the file in the trash keeps its plain name.
    std::string file = home.write("music/My Song \xc3\xa9.mp3", "abc");
    std::wstring wide = expand(file);
    ASSERT_TRUE(macSendToTrash(wide.c_str()));
    EXPECT_FALSE(testsupport::fileExists(file));
    EXPECT_EQ(testsupport::readFile(trash + "/files/My Song \xc3\xa9.mp3"), "abc");
    std::string entry = info("My Song \xc3\xa9.mp3");
    const std::string head = "[Trash Info]\nPath=" + home.path() + "/music/My%20Song%20%C3%A9.mp3\nDeletionDate=";
    ASSERT_EQ(entry.substr(0, head.size()), head) << entry;
    std::string date = entry.substr(head.size());
    int y, mo, d, h, mi, se;
    char tail = 0;
    // The last %c picks up the character after the seconds, so seven conversions mean that
    // something follows the time. The field widths are maximums and would accept "2024-1-2"; the
    // length check closes that gap with 19 characters of date and time plus the newline.
    EXPECT_EQ(std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail), 7) << date;
    EXPECT_EQ(date.size(), 20u) << date;
    EXPECT_EQ(tail, '\n');
    mode_t mode = 0;
    ASSERT_TRUE(isFolder(trash, &mode));
    EXPECT_EQ(mode, 0700u);
}

TEST_F(Trash, SecondFileOfSameNameGetsNewEntry) {
    std::string first = home.write("a/x.mp3", "one");
    std::string second = home.write("b/x.mp3", "two");
    std::string where1, where2;
    ASSERT_TRUE(platform::moveToTrash(first, &where1));
    ASSERT_TRUE(platform::moveToTrash(second, &where2));
    EXPECT_EQ(where1, trash + "/files/x.mp3");
    // The number goes after the whole name, extension included, and the entry carries the same
    // name while its Path still gives the original location.
    EXPECT_EQ(where2, trash + "/files/x.mp3.2");
    EXPECT_EQ(testsupport::readFile(where1), "one");
    EXPECT_EQ(testsupport::readFile(where2), "two");
    EXPECT_NE(info("x.mp3.2").find("Path=" + home.path() + "/b/x.mp3\n"), std::string::npos);
}

TEST_F(Trash, FoldersAndRelativePaths) {
    home.write("album/t1.mp3", "1");
    std::vector<char> cwd(4096);
    ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    ASSERT_EQ(chdir(home.path().c_str()), 0);
    // The result is kept and checked after the return to the old folder, because a failing ASSERT
    // here would leave later tests running inside the scratch home.
    bool moved = macSendToTrash(L"album/");
    ASSERT_EQ(chdir(cwd.data()), 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(testsupport::readFile(trash + "/files/album/t1.mp3"), "1");
    // The entry must hold the absolute path without the trailing slash that was passed in.
    EXPECT_NE(info("album").find("Path=" + home.path() + "/album\n"), std::string::npos);
}

TEST_F(Trash, FailureLeavesNoEntry) {
    EXPECT_FALSE(macSendToTrash((expand(home.path()) + L"/missing.mp3").c_str()));
    EXPECT_FALSE(macSendToTrash(nullptr));
    // Run inside a scratch folder: the empty path, "." and ".." must not
    // name the current folder or its parent.
    TempDir scratch;
    // With sub as the current folder, "." would name sub and ".." the scratch folder, so a wrongly
    // accepted path would take this file away.
    std::string inside = scratch.write("sub/keep", "k");
    std::vector<char> cwd(4096);
    ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    ASSERT_EQ(chdir((scratch.path() + "/sub").c_str()), 0);
    bool empty = macSendToTrash(L"");
    bool dot = platform::moveToTrash(".");
    bool dotdot = platform::moveToTrash("..");
    bool dotSlash = platform::moveToTrash("./");
    ASSERT_EQ(chdir(cwd.data()), 0);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(dot);
    EXPECT_FALSE(dotdot);
    EXPECT_FALSE(dotSlash);
    EXPECT_TRUE(testsupport::fileExists(inside));
    // The info folder, if made at all, must be empty.
    if (isFolder(trash + "/info")) {
        // rmdir refuses a folder that is not empty, so its success proves that no entry remains.
        EXPECT_EQ(rmdir((trash + "/info").c_str()), 0) << "an entry was left behind";
    }
}

TEST_F(Trash, RefusesTrashFolderThatIsALink) {
    TempDir elsewhere;
    ASSERT_EQ(mkdir((home.path() + "/data").c_str(), 0700), 0);
    // The link stands where the trash folder would be made. The move must be refused, the file
    // must stay, and nothing may be created through the link.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), trash.c_str()), 0);
    std::string file = home.write("x.mp3", "x");
    EXPECT_FALSE(platform::moveToTrash(file));
    EXPECT_TRUE(testsupport::fileExists(file));
    EXPECT_FALSE(isFolder(elsewhere.path() + "/files"));
}

// Removes, when the test ends, what moving a file to the trash made in the
// top-folder trash of any folder above the file, whichever it went to and
// also when the move failed: the file in the trash, its entry and the trash
// folders that were not there before.
class TopTrashCleanup {
public:
    // Must run before the move, since it notes which trash folders do not exist yet. The path has
    // to be absolute, because the loop ends only on reaching "/".
    explicit TopTrashCleanup(const std::string& file) {
        for (std::string up = file; up != "/";) {
            // Steps to the parent: "/mnt/a/x" gives "/mnt/a", "/mnt" and then "/". The minimum of
            // 1 keeps the slash in the last step, where rfind returns 0.
            up = up.substr(0, std::max<size_t>(up.rfind('/'), 1));
            const std::string trash = (up == "/" ? "" : up) + "/.Trash-" + std::to_string(getuid());
            for (const std::string& folder : {trash + "/files", trash + "/info", trash})
                if (!isFolder(folder)) absent.push_back(folder);
        }
    }
    ~TopTrashCleanup() {
        if (!where.empty()) {
            // Takes the path apart again: for "/mnt/.Trash-1000/files/x.mp3" files ends at
            // "/files" and trash at ".Trash-1000". The rest, "/x.mp3", then names the entry
            // "/info/x.mp3.trashinfo".
            const std::string files = where.substr(0, where.rfind('/'));
            const std::string trash = files.substr(0, files.rfind('/'));
            std::error_code ec;
            // The error code form keeps a failed removal from throwing out of a destructor.
            std::filesystem::remove_all(where, ec);
            unlink((trash + "/info" + where.substr(files.size()) + ".trashinfo").c_str());
        }
        for (const std::string& folder : absent) rmdir(folder.c_str());  // only empty ones go
    }
    // A copy would run the same clean-up a second time.
    TopTrashCleanup(const TopTrashCleanup&) = delete;
    TopTrashCleanup& operator=(const TopTrashCleanup&) = delete;

    std::string where;  // the file's path in the trash, once moved

private:
    std::vector<std::string> absent;  // inner folders first
};

TEST_F(Trash, OtherFileSystemUsesItsTopFolderTrash) {
    testsupport::OtherFileSystemDir other(home.path());
    if (other.path().empty()) GTEST_SKIP() << other.reason();
    // The top-folder trash is shared by every run on this machine: a name of
    // this run's own keeps its entry apart.
    const std::string unique = other.path().substr(other.path().rfind('.') + 1);
    const std::string leaf = "t \xc3\xa9 " + unique + ".mp3";
    const std::string file = other.path() + "/" + leaf;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the move.
    std::ofstream(file, std::ios::binary) << "other";
    ASSERT_TRUE(testsupport::fileExists(file));

    // Created before the move, to record the folders absent at that time, and handed the
    // destination through where.
    TopTrashCleanup trashed(file);
    ASSERT_TRUE(platform::moveToTrash(file, &trashed.where));
    const std::string topTrash = other.top() + "/.Trash-" + std::to_string(getuid());
    EXPECT_EQ(trashed.where, topTrash + "/files/" + leaf);
    EXPECT_EQ(testsupport::readFile(trashed.where), "other");
    // Entries of a top-folder trash name the file relative to the top folder.
    const std::string entry = other.path().substr(other.top().size() + 1) + "/t%20%C3%A9%20" + unique + ".mp3";
    const std::string infoText = testsupport::readFile(topTrash + "/info/" + leaf + ".trashinfo");
    EXPECT_NE(infoText.find("\nPath=" + entry + "\n"), std::string::npos) << infoText;
    // The trash in the home folder must get nothing when the file lives on another file system.
    EXPECT_FALSE(isFolder(trash + "/files"));
}

// The signal lines of a status file ("SigBlk:", "SigIgn:").
std::string signalLines(const std::string& statusFile) {
    // The lines keep the order of the file, so two status files can be compared as plain text.
    std::ifstream in(statusFile);
    std::string line, lines;
    while (std::getline(in, line))
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) lines += line + "\n";
    return lines;
}

// Runs the command line with the shell through spawnChild and waits; its exit status.
int spawnShell(const std::string& command, const std::string& argument) {
    // argv needs writable characters, so the strings are copied into locals that outlive the call.
    // The shell takes the first argument after the command as $0, which lets a command use "$0"
    // for a path without quoting it into the text.
    std::string sh = "/bin/sh", c = "-c", line = command, arg = argument;
    char* argv[] = {sh.data(), c.data(), line.data(), arg.data(), nullptr};
    const int pid = platform::spawnChild(argv[0], argv, environ);
    if (pid < 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, in which case it is simply started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Spawn, TheChildStartsWithTheStartingOpenFileLimitAndTheCallersSignals) {
    TempDir dir;
    testsupport::ChangedOpenFileLimit raised;
    ASSERT_TRUE(raised.changed());
    // The shell reports its own limit, which must be the value from before the change although
    // this process now runs with another.
    ASSERT_EQ(spawnShell("ulimit -n > \"$0\"", dir.file("limit")), 0);
    EXPECT_EQ(testsupport::readFile(dir.file("limit")), raised.before() + "\n");

    // The child gets this thread's blocked signals and the ignored ones, not
    // the everything-blocked state it is started in.
    sigset_t usr1, saved;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous), 0);
    // The mask belongs to a thread, so this reads the calling thread's status, not that of the
    // process's main thread.
    const std::string expected = signalLines("/proc/thread-self/status");
    // With exec, cat replaces the shell in the same process; the mask and the ignored signals
    // carry over.
    const int status = spawnShell("exec cat /proc/self/status > \"$0\"", dir.file("status"));
    // Both settings go back before the first assertion, so a failure can't leave them changed for
    // later tests.
    sigaction(SIGUSR2, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ASSERT_EQ(status, 0);
    // SIGUSR1 is signal 10, stored as bit 9 of the mask, which is 0x200. The full-width match also
    // shows that nothing else is blocked.
    EXPECT_NE(expected.find("SigBlk:\t0000000000000200"), std::string::npos) << expected;
    EXPECT_EQ(signalLines(dir.file("status")), expected);
}

TEST(Spawn, AProgramThatCannotRunLeavesNoChild) {
    TempDir dir;
    std::string path = dir.file("missing"), name = "missing";
    char* argv[] = {name.data(), nullptr};
    errno = 0;
    EXPECT_EQ(platform::spawnChild(path.c_str(), argv, environ), -1);
    EXPECT_EQ(errno, ENOENT);
    // Fails with ECHILD only if this process has no child at all. A result of 0 would mean one
    // still running, and a process number one that had ended but was never waited for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
