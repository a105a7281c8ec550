// The DJ role as a front end meets it: the TagwrightDj program with the
// stand-in analyser in its binaries folder, driven over its socket by the
// stand-in front end, writing playlists as M3U files or into the stand-in
// iTunes library.
#include "tests/Shared/messaging_test_support.h"
#include "tests/support/BuiltPrograms.h"
#include "tests/support/ReadmeCommands.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>

namespace {

// The analysis of a few tones and one mix take a second or two; the limit
// leaves room for a machine busy with other tests.
constexpr int kPlaylistMs = 120000;
constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

QString binary(const QString& name) { return QString::fromStdString(testsupport::builtProgram(name.toStdString())); }

// The daemon's online settings come from the test alone, never from the
// shell the tests run in.
QProcessEnvironment withoutOnlineSettings(QProcessEnvironment env) {
    for (const QString& name : env.keys())
        if (name.startsWith("TAGWRIGHT_")) env.remove(name);
    return env;
}

// What one run of the stand-in front end printed.
struct Session {
    QStringList lines;
    bool done = false;  // the condition waited for held
};

class DjRoad : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        env = withoutOnlineSettings(QProcessEnvironment::systemEnvironment());
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
        env.insert("XDG_DATA_HOME", dataHome());
        env.insert("HOME", dataHome());
        env.insert("TZ", "UTC");
        // The iTunes writer runs "osascript" from the PATH: the stand-in.
        env.insert("PATH", binary(QString()) + ":" + env.value("PATH"));
        env.insert("OSASCRIPT_STANDIN_LIBRARY", itunesFile());
        // The engine's look-ups stay on this machine: nothing listens there,
        // so each one fails at once and processing goes on without it.
        env.insert("TAGWRIGHT_LOOKUP_SERVER_HOST", "127.0.0.1");
        env.insert("TAGWRIGHT_LOOKUP_SERVER_PORT", "1");
        env.insert("TAGWRIGHT_LOOKUP_PROXY_PAGE_PORT", "1");
        env.insert("TAGWRIGHT_IDENTIFICATION_HOST", "127.0.0.1");
        env.insert("TAGWRIGHT_IDENTIFICATION_PORT", "1");
        ASSERT_TRUE(QDir().mkpath(playlists()));
        ASSERT_TRUE(QDir().mkpath(music()));
        djFile = music() + "/evening.v3dj";
        QFile dj(djFile);
        ASSERT_TRUE(dj.open(QIODevice::WriteOnly));
        // Variety and artist style 0: a library of a few songs, without the
        // style profiles that online look-ups bring, then mixes to its full size.
        dj.write("<dj><name>Evening</name><variety>0</variety><style>0</style><recipe/></dj>\n");
    }
    void TearDown() override { stopDaemon(); }

    QString dataHome() const { return QString::fromStdString(data.path()); }
    QString base() const { return dataHome() + "/OVD"; }
    QString music() const { return QString::fromStdString(files.path()) + "/music"; }
    QString playlists() const { return QString::fromStdString(files.path()) + "/playlists"; }
    QString itunesFile() const { return QString::fromStdString(files.path()) + "/itunes.json"; }
    QString logText() const {
        QFile file(base() + "/tagwright.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A library of tagged MP3 files of sounds of their own shape and
    // loudness (sounds too much alike count as one in a mix); their paths.
    QStringList library() {
        const QList<QStringList> sounds = {{"sine", "200-1800"},     {"square", "90"},    {"pinknoise"},
                                           {"sawtooth", "1200-150"}, {"triangle", "440"}, {"brownnoise"}};
        QStringList paths;
        for (int i = 0; i < sounds.size(); ++i) {
            const QString wav = music() + QStringLiteral("/sound%1.wav").arg(i);
            const QString mp3 = music() + QStringLiteral("/sound%1.mp3").arg(i);
            EXPECT_EQ(
                QProcess::execute("sox", QStringList{"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3"} +
                                             sounds[i] + QStringList{"vol", i % 2 == 0 ? "0.9" : "0.2"}),
                0);
            EXPECT_EQ(QProcess::execute("lame", {"--quiet", "-b", "128", "--tt", QStringLiteral("Sound %1").arg(i),
                                                 "--ta", QStringLiteral("Band %1").arg(i), "--tl",
                                                 QStringLiteral("Album %1").arg(i), "--add-id3v2", wav, mp3}),
                      0);
            QFile::remove(wav);
            paths << mp3;
        }
        return paths;
    }

    // Starts a program of the daemon and waits until it listens.
    void startDaemon(const QString& program, const QProcessEnvironment& environment) {
        // The log of an earlier run would say it listens already.
        QFile::remove(base() + "/tagwright.log");
        daemon.setProcessEnvironment(environment);
        daemon.start(binary(program), {});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(msgtest::waitFor([&] { return logText().contains("listening for incomming connections"); }))
            << logText().toStdString();
    }
    void startDaemon(const QString& program) { startDaemon(program, env); }
    void stopDaemon() {
        if (daemon.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
        EXPECT_TRUE(msgtest::waitFor([&] { return daemon.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(daemon.exitCode(), 0) << logText().toStdString();
    }

    // Runs the front end on `socket` with the requests; reads what it prints
    // until `done` holds for the lines so far (then it is ended) or it ends
    // itself after listening `ms` beyond its last answer.
    Session frontEnd(const QString& socket, const QStringList& requests,
                     const std::function<bool(const QStringList&)>& done = {}, int ms = 300) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(binary("ovdfrontend"),
                      QStringList{"--socket", socket, "--listen", QString::number(ms)} + requests);
        EXPECT_TRUE(process.waitForStarted(5000));
        Session session;
        QByteArray pending;
        msgtest::waitFor(
            [&] {
                pending += process.readAllStandardOutput();
                for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
                    session.lines << QString::fromUtf8(pending.left(end));
                session.done = done && done(session.lines);
                return session.done || process.state() == QProcess::NotRunning;
            },
            ms + 20000);
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
        return session;
    }
    // A condition on the front end's lines: `count` lines that begin with `start` and hold `piece`.
    static std::function<bool(const QStringList&)> linesWith(const QString& start, const QString& piece = QString(),
                                                             int count = 1) {
        return [=](const QStringList& lines) {
            return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
                       return line.startsWith(start) && line.contains(piece);
                   }) >= count;
        };
    }
    static QString lineWith(const Session& session, const QString& start) {
        for (const QString& line : session.lines)
            if (line.startsWith(start)) return line;
        return QString();
    }
    // Gives the DJ role a library of these tracks, every weekday on and
    // playlists of three tracks kept for a day, and waits until every track
    // is analysed and mixable.
    void startLibrary(const QStringList& tracks, const QString& type) {
        QStringList requests{"OVD_LIBRARY_START", "path=" + playlists(), "name=DJ library",
                             "type=" + type,      "DJ_SCHEDULE",         "Monday=true",
                             "Tuesday=true",      "Wednesday=true",      "Thursday=true",
                             "Friday=true",       "Saturday=true",       "Sunday=true",
                             "DiscardAfter=1",    "PlaylistLength=3",    "PlaylistLengthUnits=tracks"};
        for (const QString& track : tracks)
            requests << "OVD_ADD_TRACK"
                     << "path=" + track;
        const Session session =
            frontEnd("djsocket", requests,
                     linesWith("notification OVD_TRACK_IDENTIFIED", "Track_State=\"3\"", tracks.size()), kPlaylistMs);
        ASSERT_TRUE(session.done) << session.lines.join('\n').toStdString() << logText().toStdString();
    }
    // Asks for a playlist of the DJ now; the notification that it was made.
    QString createPlaylist() {
        const Session session = frontEnd("djsocket", {"DJ_CREATEPLAYLIST", "path=" + djFile},
                                         linesWith("notification OVD_PLAYLIST_CREATED"), kPlaylistMs);
        EXPECT_TRUE(session.done) << session.lines.join('\n').toStdString() << logText().toStdString();
        return lineWith(session, "notification OVD_PLAYLIST_CREATED");
    }

    // The labeler library's type chooses the playlist writer of both roles.
    void chooseM3uWriter() {
        startDaemon("Tagwright");
        const Session session =
            frontEnd("labelersocket", {"OVD_LIBRARY_START", "path=" + music(), "name=Music", "type=2"});
        ASSERT_FALSE(lineWith(session, "response OVD_LIBRARY_START 200 ").isEmpty())
            << session.lines.join('\n').toStdString();
        stopDaemon();
    }

    QStringList m3uFiles() const { return QDir(playlists()).entryList({"*.m3u"}, QDir::Files, QDir::Name); }
    QStringList linesOf(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The paths of the DJ files that have a schedule, read from the daemon's database.
    QStringList scheduledDjFiles() const {
        QStringList paths;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "djroad-reader");
            db.setDatabaseName(base() + "/labeler.db");
            if (db.open()) {
                QSqlQuery query("SELECT pathToDjFile FROM djSchedule", db);
                while (query.next()) paths << query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("djroad-reader");
        return paths;
    }

    // Waits until the worker has gone round its loop once and sleeps.
    bool waitForSleepingWorker() {
        return msgtest::waitFor(
            [&] {
                return frontEnd("djsocket", {"OVD_GET_STATUS"},
                                linesWith("notification OVD_STATUS_CHANGED", "Status=\"5\""))
                    .done;
            },
            kPlaylistMs);
    }

    testsupport::TempDir runtime, data, files;
    QProcessEnvironment env;
    QProcess daemon;
    QString djFile;
};

const QRegularExpression kPlaylistName(
    "^Evening created [A-Z][a-z]+ [0-9]{1,2}, [0-9]{4} at [0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.m3u$");

TEST_F(DjRoad, AnM3uLibraryGetsTheDjsPlaylistOfLibraryTracksThatOutlivesItsScheduleUntilItIsOld) {
    ASSERT_NO_FATAL_FAILURE(chooseM3uWriter());
    const QStringList tracks = library();
    startDaemon("TagwrightDj");
    ASSERT_NO_FATAL_FAILURE(startLibrary(tracks, "2"));
    const QString made = createPlaylist();
    EXPECT_TRUE(made.contains("Path=\"" + djFile + "\"")) << made.toStdString();

    const QStringList written = m3uFiles();
    ASSERT_EQ(written.size(), 1) << written.join('\n').toStdString();
    EXPECT_TRUE(kPlaylistName.match(written.first()).hasMatch()) << written.first().toStdString();
    const QString playlist = playlists() + "/" + written.first();
    const QStringList entries = linesOf(playlist);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.size(), 3);
    for (const QString& entry : entries) EXPECT_TRUE(tracks.contains(entry)) << entry.toStdString();
    EXPECT_EQ(QSet<QString>(entries.begin(), entries.end()).size(), entries.size());

    // Removing the schedule keeps what it wrote.
    const Session removed = frontEnd("djsocket", {"DJ_REMOVEPLAYLIST", "path=" + djFile});
    ASSERT_FALSE(lineWith(removed, "response DJ_REMOVEPLAYLIST 200 ").isEmpty())
        << removed.lines.join('\n').toStdString();
    EXPECT_TRUE(scheduledDjFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(playlist));

    // A user's own playlist in the same folder, as old as ours.
    const QString users = playlists() + "/Mine.m3u";
    QFile own(users);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(tracks.first().toLocal8Bit() + "\n");
    own.close();

    // After a restart a young playlist stays...
    stopDaemon();
    startDaemon("TagwrightDj");
    ASSERT_TRUE(waitForSleepingWorker()) << logText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(playlist)) << logText().toStdString();

    // ...and two days later the one the daemon wrote goes while the user's stays.
    stopDaemon();
    ASSERT_TRUE(QFileInfo::exists(kFakeTime)) << "libfaketime is missing: run scripts/setup.sh";
    QProcessEnvironment later = env;
    later.insert("LD_PRELOAD", kFakeTime);
    later.insert("FAKETIME", "+2d");
    // File times stay as the file system keeps them; only the clock moves on.
    later.insert("NO_FAKE_STAT", "1");
    // A sanitized build's runtime otherwise insists on coming first.
    later.insert("ASAN_OPTIONS", later.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    startDaemon("TagwrightDj", later);
    ASSERT_TRUE(msgtest::waitFor([&] { return !QFileInfo::exists(playlist); }, kPlaylistMs)) << logText().toStdString();
    EXPECT_TRUE(logText().contains("deletePlaylistsOlderThanDays Deleting old playlist \"" + playlist + "\""))
        << logText().toStdString();
    ASSERT_TRUE(waitForSleepingWorker());
    EXPECT_TRUE(QFileInfo::exists(users));
    EXPECT_EQ(m3uFiles(), QStringList{"Mine.m3u"});
}

TEST_F(DjRoad, AnITunesLibraryGetsTheDjsPlaylistInsideTheDaemonsFolderPlaylist) {
    const QStringList tracks = library();
    // iTunes knows the files of the library.
    QFile itunes(itunesFile());
    ASSERT_TRUE(itunes.open(QIODevice::WriteOnly));
    itunes.write(QJsonDocument(QJsonObject{{"music", QJsonArray::fromStringList(tracks)}}).toJson());
    itunes.close();

    // A new database: the labeler library's type is 0, iTunes.
    startDaemon("TagwrightDj");
    ASSERT_NO_FATAL_FAILURE(startLibrary(tracks, "0"));
    EXPECT_FALSE(createPlaylist().isEmpty());

    ASSERT_TRUE(itunes.open(QIODevice::ReadOnly));
    const QJsonObject held = QJsonDocument::fromJson(itunes.readAll()).object();
    itunes.close();
    EXPECT_EQ(held.value("folders").toArray(), QJsonArray{"Ravost Nuvomix"});
    const QJsonArray lists = held.value("playlists").toArray();
    ASSERT_EQ(lists.size(), 1) << QJsonDocument(held).toJson().toStdString();
    const QJsonObject evening = lists.first().toObject();
    EXPECT_EQ(evening.value("name").toString(), "Evening");
    EXPECT_EQ(evening.value("parent").toString(), "Ravost Nuvomix");
    const QJsonArray entries = evening.value("tracks").toArray();
    EXPECT_EQ(entries.size(), 3);
    for (const QJsonValue& entry : entries) EXPECT_TRUE(tracks.contains(entry.toString()));
    EXPECT_TRUE(logText().contains("generatePlaylistsIfNeeded Writing playlist \"Evening\""))
        << logText().toStdString();
    EXPECT_TRUE(m3uFiles().isEmpty());
}

// The README's own commands, run as a reader runs them: the labeler walk
// (the run script, and the front end in a second terminal), the script
// ended as the README says, then the DJ section as written. Its /tmp paths
// go to a private folder, and the build folder is the test's, used as it
// is: the walk builds nothing.
class ReadmeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        msgtest::app();
        for (const char* tool : {"sox", "lame"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is needed";
        const char* source = std::getenv("TW_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        sourceDir = QString::fromUtf8(source);
        readme = testsupport::readmeText();
        ASSERT_FALSE(readme.empty()) << "no README.md in " << source;

        env = withoutOnlineSettings(QProcessEnvironment::systemEnvironment());
        env.insert("HOME", QString::fromStdString(home.path()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(home.path()) + "/.local/share");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
        env.insert("TMPDIR", QString::fromStdString(scratch.path()));
        env.insert("TW_SKIP_SETUP", "1");
        env.insert("TW_SKIP_BUILD", "1");
        // The folder that holds bin/.
        const QString build = QFileInfo(binDir()).absolutePath();
        ASSERT_TRUE(QFileInfo::exists(build + "/CMakeCache.txt")) << build.toStdString();
        env.insert("TW_BUILD_DIR", build);
        // A build started by the walk would meet these first, and fail.
        for (const char* tool : {"cmake", "ninja"})
            ASSERT_TRUE(QFile::setPermissions(
                QString::fromStdString(
                    tools.write(tool, "#!/bin/sh\necho \"$0 $*\" >>\"" + tools.file("built") + "\"\nexit 1\n")),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert("PATH", QString::fromStdString(tools.path()) + ":" + env.value("PATH"));
    }
    void TearDown() override {
        // Whichever daemon still runs in the private runtime folder ends.
        if (env.contains("XDG_RUNTIME_DIR")) {
            QProcess quit;
            quit.setProcessEnvironment(env);
            quit.start(binary("Tagwright"), {"quit"});
            quit.waitForFinished(60000);
        }
        if (script.state() != QProcess::NotRunning) {
            script.terminate();
            if (!script.waitForFinished(60000)) script.kill();
            script.waitForFinished(5000);
        }
    }

    static QString binDir() { return QFileInfo(binary("Tagwright")).absolutePath(); }
    QString blockWith(const QString& piece) const {
        std::string problem;
        const std::string block = testsupport::readmeBlockWith(readme, piece.toStdString(), problem);
        EXPECT_EQ(problem, "");
        return QString::fromStdString(block);
    }
    // The README's words in the test's folders.
    QString mapped(const QString& commands) const {
        return QString::fromStdString(
            testsupport::mapReadmePaths(commands.toStdString(), binDir().toStdString(), walk().toStdString()));
    }
    QString walk() const { return QString::fromStdString(files.path()); }
    QString logText() const {
        QFile file(QString::fromStdString(home.path()) + "/.local/share/OVD/tagwright.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Runs commands in the source folder, as the README's reader does; what
    // they printed, both streams.
    QString run(const QString& commands, int ms = 120000) {
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.setWorkingDirectory(sourceDir);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("/bin/sh", {"-c", mapped(commands)});
        EXPECT_TRUE(shell.waitForStarted(5000));
        EXPECT_TRUE(shell.waitForFinished(ms)) << mapped(commands).toStdString();
        return QString::fromUtf8(shell.readAll());
    }
    static int countLines(const QString& output, const QString& start, const QString& piece) {
        int n = 0;
        for (const QString& line : output.split('\n')) n += line.startsWith(start) && line.contains(piece);
        return n;
    }

    testsupport::TempDir home, runtime, scratch, files, tools;
    QProcessEnvironment env;
    QString sourceDir;
    std::string readme;
    QProcess script;
};

TEST_F(ReadmeWalk, TheLabelerWalkAndThenTheDjSectionGiveTheDjPlaylist) {
    // The labeler walk: the run script in one terminal...
    const QString start = blockWith("scripts/start.sh").trimmed();
    ASSERT_EQ(start, "sh scripts/start.sh");
    script.setProcessEnvironment(env);
    script.setWorkingDirectory(sourceDir);
    script.setStandardOutputFile(QString::fromStdString(scratch.file("start.out")));
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("/bin/sh", {"-c", start});
    ASSERT_TRUE(script.waitForStarted(5000));
    ASSERT_TRUE(msgtest::waitFor(
        [&] {
            return QFileInfo::exists(QString::fromStdString(runtime.file("labelersocket"))) ||
                   script.state() == QProcess::NotRunning;
        },
        240000));
    ASSERT_EQ(script.state(), QProcess::Running) << testsupport::readFile(scratch.file("start.out"));

    // ...the front end in a second one.
    const QString added = run(blockWith("OVD_ADD_TRACK \"path="));
    EXPECT_EQ(countLines(added, "notification OVD_TRACK_IDENTIFIED",
                         "Track_Path=\"" + walk() + "/01. Intro.mp3\" Track_State=\"4\""),
              1)
        << added.toStdString();
    const QString saved = run(blockWith("OVD_SAVE_TRACK"));
    EXPECT_EQ(countLines(saved, "response OVD_TRACK_SAVED", "succeeded=\"yes\"") +
                  countLines(saved, "notification OVD_TRACK_SAVED", "succeeded=\"yes\""),
              1)
        << saved.toStdString();

    // The script ended as the DJ section says: its daemon ends cleanly, and
    // the script with it.
    const QString text = QString::fromStdString(readme);
    const qsizetype advice = text.indexOf("end `scripts/start.sh` first");
    ASSERT_GE(advice, 0);
    const QRegularExpressionMatch quit = QRegularExpression("`([^`]*Tagwright quit)`").match(text, advice);
    ASSERT_TRUE(quit.hasMatch());
    run(quit.captured(1));
    EXPECT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.exitCode(), 0) << testsupport::readFile(scratch.file("start.out"));

    // The DJ section right after.
    const QString dj = run(blockWith("TagwrightDj &"), 240000);
    EXPECT_FALSE(dj.contains("can't connect")) << dj.toStdString();
    EXPECT_FALSE(dj.contains("running already")) << dj.toStdString();
    EXPECT_EQ(countLines(dj, "response OVD_LIBRARY_START 200", ""), 2) << dj.toStdString();
    EXPECT_EQ(countLines(dj, "notification OVD_TRACK_IDENTIFIED", "Track_State=\"3\""), 4) << dj.toStdString();
    EXPECT_EQ(countLines(dj, "notification OVD_PLAYLIST_CREATED", "Path=\"" + walk() + "/evening.v3dj\""), 1)
        << dj.toStdString();

    const QStringList written = QDir(walk() + "/playlists").entryList({"*.m3u"}, QDir::Files);
    ASSERT_EQ(written.size(), 1) << dj.toStdString();
    EXPECT_TRUE(kPlaylistName.match(written.first()).hasMatch()) << written.first().toStdString();
    QFile playlist(walk() + "/playlists/" + written.first());
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    // One path per line, of the library's tracks (a mood mix of so few
    // sounds need not take all of them).
    const QStringList entries = QString::fromUtf8(playlist.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(entries.isEmpty());
    EXPECT_EQ(QSet<QString>(entries.begin(), entries.end()).size(), entries.size());
    const QRegularExpression track("^" + QRegularExpression::escape(walk()) + "/s[1-4]\\.mp3$");
    for (const QString& entry : entries) EXPECT_TRUE(track.match(entry).hasMatch()) << entry.toStdString();

    // The DJ daemon ends as the README says, and the walk built nothing.
    run("build/bin/TagwrightDj quit");
    EXPECT_TRUE(logText().contains("Daemon is exiting with code 0")) << logText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tools.file("built"))))
        << testsupport::readFile(tools.file("built"));
}

}  // namespace
