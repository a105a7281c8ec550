// Runs torrentLauncher against desktop entries in private XDG folders.
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testsupport::TempDir;

// The macro has to expand to a string literal, because the suffix is joined to it at compile time.
const char* const kEntryName = TORRENT_CLIENT_BUNDLE_ID ".desktop";

QString qs(const std::string& s) { return QString::fromStdString(s); }

struct LaunchResult {
    // Stays -1 when the launcher did not finish or crashed, so it can match neither the 0 nor the
    // 1 that the tests expect.
    int exitCode = -1;
    QByteArray output;
};

LaunchResult runLauncher(const TempDir& dir) {
    // Starts empty rather than from the system environment, so the launcher sees just the four
    // variables set here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), qs(dir.file("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), qs(dir.file("data")));
    // The order matters: sys1 comes before sys2 in the search path.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), qs(dir.file("sys1") + ":" + dir.file("sys2")));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    QProcess p;
    p.setProcessEnvironment(env);
    // With both channels merged, one check for empty output covers standard output and standard
    // error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TORRENT_LAUNCHER_PATH), QStringList());
    LaunchResult run;
    // Covers a launcher that could not be started as well as one still running after 60 seconds.
    if (!p.waitForFinished(60000)) return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = p.readAll();
    return run;
}

// Waits for the started program to leave its record (it runs detached).
QByteArray waitForRecord(const std::string& path) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile f(qs(path));
        // A file that opens is already complete, because the client script writes under another
        // name and renames at the end. Without that rename this could return half a record.
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
        QThread::msleep(20);
    }
    // Running out of time gives an empty record, which then fails the caller's comparison.
    return QByteArray();
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The client stand-in: records its working folder and arguments,
        // then moves the record into place in one step.
        script = dir.write("bin/client",
                           "#!/bin/sh\n"
                           "out=\"$1\"; shift\n"
                           "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$out.part\"\n"
                           "mv \"$out.part\" \"$out\"\n");
        // Without the execute bit the client could not be started from the Exec line.
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
        // The file itself is not used; it makes the folder exist that the entry names in Path.
        dir.write("work/.keep", "");
    }

    // Builds an entry whose first argument is the marker path, which the script takes as its
    // output file and shifts away. The other arguments test the Exec rules: quotes keep "two
    // words" together, the escaped dollar sign arrives as a plain one with no shell expansion,
    // 100%% becomes 100%, and %U gives no argument when there are no files. Lines in extra land in
    // the same group, after Path.
    std::string entry(const std::string& marker, const std::string& extra = "",
                      const std::string& type = "Application") const {
        return "[Desktop Entry]\nType=" + type +
               "\nName=Torrent Client\n"
               "Exec=" +
               script + " " + marker +
               " \"two words\" \"\\$HOME;|x\" 100%% %U\n"
               "Path=" +
               dir.file("work") + "\n" + extra;
    }

    TempDir dir;
    std::string script;
};

TEST_F(Launcher, StartsTheClientOfItsDesktopEntry) {
    // The entry may lie in the user's or in a system data folder; the user's wins.
    const struct {
        const char* folder;
        bool alsoInSystemFolder;
    } cases[] = {{"data", false}, {"sys2", false}, {"data", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.alsoInSystemFolder ? " and sys1" : ""));
        // A folder of its own for each case, so a record left by an earlier case cannot satisfy
        // this one.
        TempDir run;
        const std::string marker = run.file("started");
        dir.write(std::string(c.folder) + "/applications/" + kEntryName, entry(marker));
        // The competing entry names another marker, which shows which of the two entries was
        // started.
        if (c.alsoInSystemFolder) dir.write(std::string("sys1/applications/") + kEntryName, entry(run.file("wrong")));

        const LaunchResult result = runLauncher(dir);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
        // The first line is the working folder from Path. The marker is missing from the list
        // because the script shifted it off.
        EXPECT_EQ(waitForRecord(marker), QByteArray(dir.file("work").c_str()) + "\n[two words]\n[$HOME;|x]\n[100%]\n");
        EXPECT_FALSE(QFileInfo::exists(qs(run.file("wrong"))));

        // Both places are cleared so that the next case meets just its own entries; removing a
        // file that is not there does no harm.
        QFile::remove(qs(dir.file(std::string(c.folder) + "/applications/" + kEntryName)));
        QFile::remove(qs(dir.file(std::string("sys1/applications/") + kEntryName)));
    }
}

TEST_F(Launcher, FailsWithoutAUsableEntry) {
    // All cases share this marker, since none of them may create it.
    const std::string marker = dir.file("started");
    const struct {
        const char* what;
        std::string file;  // entry written under the client's identifier; "" for none
    } cases[] = {
        {"no entry", ""},
        {"hidden entry", entry(marker, "Hidden=true\n")},
        {"not an application", entry(marker, "", "Link")},
        {"TryExec program absent", entry(marker, "TryExec=/nonexistent/client\n")},
        {"program absent", "[Desktop Entry]\nType=Application\nExec=/nonexistent/client " + marker + "\n"},
        {"unknown field code", "[Desktop Entry]\nType=Application\nExec=" + script + " " + marker + " %q\n"},
        {"empty Exec", "[Desktop Entry]\nType=Application\nExec=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.file.empty()) dir.write(std::string("data/applications/") + kEntryName, c.file);
        // An entry under another identifier is not taken.
        dir.write("data/applications/org.example.Other.desktop", entry(marker));

        const LaunchResult result = runLauncher(dir);
        // Exactly 1 is asked for, so a crash or a timeout, reported as -1, does not count as a
        // proper refusal.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
        // A client started by mistake would run detached, so it gets a moment to leave its record
        // before the check.
        QThread::msleep(50);
        EXPECT_FALSE(QFileInfo::exists(qs(marker)));
        QFile::remove(qs(dir.file(std::string("data/applications/") + kEntryName)));
    }
}

}  // namespace
