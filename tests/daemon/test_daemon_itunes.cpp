// The iTunes playlist writer, driving the stand-in osascript whose library
// is a JSON file.
#include "Shared/globalsettings.h"
#include "daemon/PlaylistGeneratorForiTunesOnMac.h"
#include "tests/Shared/store_support.h"
#include "tests/support/BuiltPrograms.h"
#include "tests/support/ChangedOpenFileLimit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdlib>
#include <memory>

namespace {

using OVD::GlobalSettings;
using OVD::PlaylistGeneratorForiTunesOnMac;
using storetest::LogCapture;

// The tests compare this with the library's "folders" and with a playlist's "parent", so it must
// match the folder name the writer uses.
const QString kFolder = QStringLiteral("Ravost Nuvomix");

// Every test gets its own library file. The writer starts the program named in the settings, that
// program finds the library through an environment variable, and the test reads the file back to
// see what really changed. The writer's return values alone do not show that.
class ITunes : public storetest::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(openDatabase());
        ASSERT_FALSE(testsupport::binDir().empty());
        // Needs the database opened above, since the setting is stored there.
        ASSERT_TRUE(GlobalSettings::setValue(OVD::OSASCRIPT_PROGRAM,
                                             QString::fromStdString(testsupport::builtProgram("osascript"))));
        libraryFile = dataHome() + QStringLiteral("/itunes.json");
        // Kept in a member so that the variable outlasts SetUp and is still set when a test body
        // starts the runner.
        env = std::make_unique<testsupport::ScopedEnv>("OSASCRIPT_STANDIN_LIBRARY", libraryFile.toStdString());
        // The second path holds a space and quotes, so adding a track has to guard paths as well
        // as playlist names.
        setLibrary(QJsonObject{{"music", QJsonArray{"/music/a.mp3", "/music/b \"q\".mp3"}}});
    }

    // Replaces the whole library. The file is closed on return, so a runner started afterwards
    // finds it complete.
    void setLibrary(const QJsonObject& library) {
        QFile file(libraryFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(library).toJson());
    }
    // Read anew on each call, so it shows what the last runner left. A missing file gives an empty
    // object, in which every list is empty too.
    QJsonObject library() const {
        QFile file(libraryFile);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    // The playlist of that name: {"name", "parent", "tracks"}; empty when none.
    QJsonObject playlist(const QString& name) const {
        // The first match wins, whatever its parent; a test that cares about the folder checks
        // "parent" itself.
        for (const QJsonValue& value : library().value("playlists").toArray())
            if (value.toObject().value("name").toString() == name) return value.toObject();
        return {};
    }

    QString libraryFile;
    std::unique_ptr<testsupport::ScopedEnv> env;
};

TEST_F(ITunes, CreateMakesTheFolderAndAnEmptyPlaylistInItAndTracksAreAddedWhenKnown) {
    PlaylistGeneratorForiTunesOnMac writer;
    EXPECT_FALSE(writer.exist(QStringLiteral("Evening")));
    LogCapture log;
    ASSERT_TRUE(writer.create(QStringLiteral("Evening")));
    // A run that succeeds is logged as a warning too, with status 0.
    EXPECT_TRUE(log.has('W', {"create", "osascript returned", "0"}));
    EXPECT_EQ(library().value("folders").toArray(), QJsonArray{kFolder});
    EXPECT_EQ(playlist("Evening").value("parent").toString(), kFolder);
    EXPECT_TRUE(writer.exist(QStringLiteral("Evening")));

    EXPECT_TRUE(writer.addTrack(QStringLiteral("/music/a.mp3")));
    EXPECT_TRUE(writer.addTrack(QStringLiteral("/music/unknown.mp3")));  // not in "Music": nothing added
    EXPECT_TRUE(writer.addTrack(QStringLiteral("/music/b \"q\".mp3")));
    writer.close();
    // Three calls returned true but two tracks are here: true means that the script ran, not that
    // the track was found. The order of adding is kept.
    EXPECT_EQ(playlist("Evening").value("tracks").toArray(), (QJsonArray{"/music/a.mp3", "/music/b \"q\".mp3"}));

    // Creating it again keeps the playlist and its tracks; the folder is not made twice.
    ASSERT_TRUE(writer.create(QStringLiteral("Evening")));
    EXPECT_EQ(library().value("folders").toArray().size(), 1);
    EXPECT_EQ(playlist("Evening").value("tracks").toArray().size(), 2);
}

TEST_F(ITunes, TheRunnerStartsWithTheOpenFileLimitThisProcessStartedWith) {
    // A runner that notes its limit and answers "yes".
    const QString runner = dataHome() + QStringLiteral("/limit-runner");
    const QString limits = dataHome() + QStringLiteral("/limits.txt");
    {
        // The inner scope writes out and closes the script before it is run; Linux refuses to
        // execute a file that is still open for writing.
        QFile script(runner);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Appends with >>, so the file gets one line per run and also shows how often the runner
        // was started.
        script.write("#!/bin/sh\nulimit -n >> \"$RUNNER_LIMITS\"\necho yes\n");
    }
    ASSERT_TRUE(QFile::setPermissions(runner, QFile::ReadOwner | QFile::ExeOwner));
    testsupport::ScopedEnv limitsEnv("RUNNER_LIMITS", limits.toStdString());
    ASSERT_TRUE(GlobalSettings::setValue(OVD::OSASCRIPT_PROGRAM, runner));
    testsupport::ChangedOpenFileLimit raised;
    // Without a real change the old and the new limit would be equal, and the comparison below
    // would prove nothing.
    ASSERT_TRUE(raised.changed());

    PlaylistGeneratorForiTunesOnMac writer;
    EXPECT_TRUE(writer.create(QStringLiteral("Evening")));
    EXPECT_TRUE(writer.exist(QStringLiteral("Evening")));
    QFile noted(limits);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    // One line from create and one from exist. If the limit was 1024 before the change, the file
    // must read "1024", "1024", whatever the limit is now.
    EXPECT_EQ(noted.readAll().toStdString(), raised.before() + "\n" + raised.before() + "\n");
}

TEST_F(ITunes, NamesWithQuotesBackslashesAndLineBreaksReachTheLibraryUnchanged) {
    PlaylistGeneratorForiTunesOnMac writer;
    // Each name would break a plainly quoted script literal: a quote ends it early, a final
    // backslash would swallow the closing quote, and the fourth name would go on as statements of
    // its own. The last one shows whether CR and CRLF are kept apart from LF.
    const QString names[] = {
        QStringLiteral("Say \"hi\""),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("two\nlines"),
        QStringLiteral("\" \n  end tell\ntell application \"Finder\" to delete every file"),
        QStringLiteral("cr\rand\r\nbreaks"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writer.create(name));
        // Not redundant with the lookup: when no playlist matches, the empty object gives an empty
        // string, which differs from the name.
        EXPECT_EQ(playlist(name).value("name").toString(), name);
        EXPECT_TRUE(writer.exist(name));
        writer.close();
    }
    // One playlist per name: none was split at a line break or merged with another.
    EXPECT_EQ(library().value("playlists").toArray().size(), static_cast<qsizetype>(std::size(names)));
}

TEST_F(ITunes, RandomNamesSurviveTheValueLines) {
    // Seeded, so a failure repeats; names mix the characters a literal must guard.
    QRandomGenerator random(20261218);
    const QString alphabet = QStringLiteral("ab \"\\\n\r\tz'é€");
    PlaylistGeneratorForiTunesOnMac writer;
    for (int round = 0; round < 25; ++round) {
        QString name;
        // bounded(12) gives 0 to 11, so the length is 1 to 12. It must not be 0, because create
        // refuses an empty name.
        const int length = 1 + random.bounded(12);
        for (int i = 0; i < length; ++i) name += alphabet[random.bounded(alphabet.size())];
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writer.create(name));
        EXPECT_FALSE(playlist(name).isEmpty());
        writer.close();
    }
}

TEST_F(ITunes, RemoveAndRenameTouchOnlyPlaylistsInsideTheFolder) {
    // Replaces the library from SetUp with one whose only playlist lies outside the folder, shown
    // by its empty parent.
    setLibrary(QJsonObject{
        {"music", QJsonArray{"/music/a.mp3"}},
        {"folders", QJsonArray{kFolder}},
        {"playlists", QJsonArray{QJsonObject{{"name", "Outside"}, {"parent", ""}, {"tracks", QJsonArray()}}}}});
    PlaylistGeneratorForiTunesOnMac writer;
    EXPECT_TRUE(writer.exist(QStringLiteral("Outside")));  // counts wherever it lies
    writer.remove(QStringLiteral("Outside"));
    // remove returns nothing, so only the library can tell that the playlist was spared.
    EXPECT_FALSE(playlist("Outside").isEmpty());

    ASSERT_TRUE(writer.open(QStringLiteral("Outside")));
    // True although nothing is renamed, as with addTrack for an unknown file; the next check shows
    // the playlist still there.
    ASSERT_TRUE(writer.rename(QStringLiteral("Renamed")));
    EXPECT_FALSE(playlist("Outside").isEmpty());
    writer.close();

    ASSERT_TRUE(writer.create(QStringLiteral("Mine")));
    // No open is needed here, as create leaves the new playlist open.
    ASSERT_TRUE(writer.rename(QStringLiteral("Mine, renamed")));
    EXPECT_TRUE(playlist("Mine").isEmpty());
    EXPECT_FALSE(playlist("Mine, renamed").isEmpty());
    writer.close();

    LogCapture log;
    // The close above left no playlist open, so both rename and addTrack must refuse.
    EXPECT_FALSE(writer.rename(QStringLiteral("Again")));
    EXPECT_TRUE(log.has('W', {"rename", "Can't rename unopened playlist"}));
    EXPECT_FALSE(writer.addTrack(QStringLiteral("/music/a.mp3")));
    EXPECT_TRUE(log.has('W', {"addTrack", "Can't add tracks to unopened playlist"}));

    writer.remove(QStringLiteral("Mine, renamed"));
    EXPECT_TRUE(playlist("Mine, renamed").isEmpty());
    EXPECT_FALSE(writer.open(QStringLiteral("Mine, renamed")));
    EXPECT_TRUE(
        log.has('W', {"open", "Can't open playlist", "Mine, renamed", ", the playlist with this name does not exist"}));
}

TEST_F(ITunes, EmptyNamesAreRefusedWithTheirOwnWords) {
    PlaylistGeneratorForiTunesOnMac writer;
    LogCapture log;
    EXPECT_FALSE(writer.create(QString()));
    EXPECT_FALSE(writer.open(QString()));
    EXPECT_FALSE(writer.exist(QString()));
    writer.remove(QString());
    EXPECT_TRUE(log.has('W', {"create", "Can't create playlist with empty name"}));
    EXPECT_TRUE(log.has('W', {"open", "Can't open playlist with empty name"}));
    EXPECT_TRUE(log.has('W', {"exist", "Playlist name is unexpectadly empty"}));
    EXPECT_TRUE(log.has('W', {"remove", "Playlist name is unexpectedly empty"}));
    // A create that reaches the runner logs this line, so its absence shows that the empty name
    // was stopped earlier.
    EXPECT_FALSE(log.has('W', {"osascript returned"}));
    EXPECT_TRUE(library().value("playlists").toArray().isEmpty());
}

TEST_F(ITunes, TagsAreRefreshedForKnownFilesOnly) {
    PlaylistGeneratorForiTunesOnMac writer;
    EXPECT_TRUE(writer.updateTrackFromFile(QStringLiteral("/music/a.mp3")));
    EXPECT_TRUE(writer.updateTrackFromFile(QStringLiteral("/music/other.mp3")));
    // Both calls return true, but only the path listed under "music" is refreshed.
    EXPECT_EQ(library().value("refreshed").toArray(), QJsonArray{"/music/a.mp3"});
}

TEST_F(ITunes, AFailingOrMissingRunnerIsAFalseResultAndASlowOneIsNo) {
    PlaylistGeneratorForiTunesOnMac writer;
    // The playlist must exist first, so that the false from exist below can come only from the
    // delay.
    ASSERT_TRUE(writer.create(QStringLiteral("Evening")));
    writer.close();
    {
        testsupport::ScopedEnv slow("OSASCRIPT_STANDIN_DELAY_MS", "1500");
        EXPECT_FALSE(writer.exist(QStringLiteral("Evening")));
    }
    {
        testsupport::ScopedEnv broken("OSASCRIPT_STANDIN_LIBRARY", std::nullopt);
        LogCapture log;
        EXPECT_FALSE(writer.create(QStringLiteral("Other")));
        EXPECT_TRUE(log.has('W', {"create", "osascript returned", "1"}));
    }
    ASSERT_TRUE(GlobalSettings::setValue(OVD::OSASCRIPT_PROGRAM, dataHome() + QStringLiteral("/no-such-runner")));
    // A fresh capture, so the line expected below cannot be the one from the broken run above.
    LogCapture log;
    EXPECT_FALSE(writer.create(QStringLiteral("Other")));
    EXPECT_FALSE(writer.exist(QStringLiteral("Evening")));
    EXPECT_TRUE(log.has('W', {"create", "osascript returned"}));
    // Reads the file directly, so it works although the configured runner does not exist.
    EXPECT_TRUE(playlist("Other").isEmpty());
}

}  // namespace
