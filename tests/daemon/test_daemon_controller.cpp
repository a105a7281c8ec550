// The controller over the real socket: requests, replies and broadcasts.
#include "Shared/OVDMessageClient.h"
#include "Shared/UserSockets.h"
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddjschedule.h"
#include "Shared/ovdtrack.h"
#include "daemon/AppController.h"
#include "daemon/IdleWorker.h"
#include "daemon/RoleDelegates.h"
#include "tests/daemon/daemon_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTimer>

#include <sys/stat.h>

namespace {

using daemontest::FrontEnd;
using storetest::LogCapture;
using storetest::Tags;

// Fixture with a running daemon and the helpers for adding tracks. A skip or a failed assertion in
// SetUp keeps the test body from running, so the tests may take the controller as started.
class Controller : public daemontest::DaemonTest {
protected:
    void SetUp() override {
        if (!storetest::AudioFixtures::available()) GTEST_SKIP() << "sox and lame are needed";
        ASSERT_TRUE(startDaemon());
    }

    // The returned text only acknowledges the request: a file that is refused is answered "200" as
    // well. Tests therefore go on to wait for the row, a broadcast or a log line.
    QString addTrack(FrontEnd& client, const QString& path, msgtest::Attributes extra = {}) {
        extra.emplace_back(QStringLiteral("path"), path);
        return client.request(QStringLiteral("OVD_ADD_TRACK"), extra);
    }

    // A path without a row gives 0, because the missing value converts to 0. That is why tests
    // poll for a value other than 0.
    int trackId(const QString& path) {
        return scalar(QStringLiteral("SELECT id FROM track WHERE path=?"), {path}).toInt();
    }

    // Tests compare against this title, artist, album and track number 1, so changing a value here
    // means changing their expectations.
    Tags intro{QStringLiteral("Intro"), QStringLiteral("The Band"), QStringLiteral("First Album"), {}, {}, 1, 2001};
};

TEST_F(Controller, AddedTrackIsStoredAndBroadcastToEveryFrontEndWhileAGarbageClientIsIgnored) {
    FrontEnd a, b;
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    msgtest::RawPeer garbage(UserSockets::socketPath(QStringLiteral("labelersocket")));
    // The first document the daemon sends carries this connection's plug-in-id, which is read from
    // index 0 at the end of the test.
    ASSERT_TRUE(garbage.waitForDocuments(1));
    // More junk than the transport ever buffers, none of it a document.
    garbage.send(QByteArray(3 * 1024 * 1024 / 2, '<') + QByteArray("\xff\xfe\x00junk", 7));

    const QString path = makeMp3(QStringLiteral("01. Intro.mp3"), intro);
    EXPECT_EQ(addTrack(a, path, {{"playCount", "7"}, {"lastPlayDate", "Thu Dec 17 10:00:00 2026"}}), "200");
    // Sent once the track request has been answered, so the broadcasts below must arrive while
    // this connection is still full of junk.
    garbage.send(QByteArray(4096, '\x01'));
    for (FrontEnd* client : {&a, &b}) {
        ASSERT_TRUE(client->waitForCount(QStringLiteral("OVD_TRACK_ADDED"), 1));
        // Indexes are positions in the client's list of received events, so comparing two of them
        // compares the order of arrival.
        const int added = client->indexesOf(QStringLiteral("OVD_TRACK_ADDED")).first();
        const QList<int> albums = client->indexesOf(QStringLiteral("OVD_ALBUM_ADDED"));
        ASSERT_EQ(albums.size(), 1);
        EXPECT_LT(albums.first(), added);  // the album exists before the track that refers to it
        const int id = trackId(path);
        ASSERT_NE(id, 0);
        EXPECT_EQ(client->attribute(added, "Track_Id"), QString::number(id));
        EXPECT_EQ(client->attribute(added, "Track_State"), "0");
        EXPECT_EQ(client->attribute(added, "Track_Title"), "Intro");
        EXPECT_EQ(client->attribute(added, "Track_Artist"), "The Band");
        EXPECT_EQ(client->attribute(added, "Track_Album"), "First Album");
        EXPECT_EQ(client->attribute(added, "Track_Number"), "1");
        EXPECT_EQ(client->attribute(added, "Track_Path"), path);
        // The file name "01. Intro.mp3" is reported as "01", the part before its first dot.
        EXPECT_EQ(client->attribute(added, "Track_Filename"), "01");
        EXPECT_EQ(client->attribute(added, "Track_Album_Id"), client->attribute(albums.first(), "Album_Id"));
        // Each front end gets its own id in the broadcast, not that of the client that sent the
        // request.
        EXPECT_EQ(client->attribute(added, "plug-in-id"), client->id());
        // The track brings a new artist as well, but no notification about artists may be sent.
        for (const QString& name : client->notificationNames())
            EXPECT_FALSE(name.contains("ARTIST")) << name.toStdString();
    }
    EXPECT_EQ(scalar("SELECT playCount FROM track WHERE path=?", {path}).toInt(), 7);
    // The request has the date in Qt's text form, "Thu Dec 17 10:00:00 2026"; the row holds it in
    // ISO form.
    EXPECT_EQ(scalar("SELECT lastPlayDate FROM track WHERE path=?", {path}).toString(), "2026-12-17T10:00:00");
    EXPECT_EQ(rowCount("labelerLibrary"), 1);
    EXPECT_EQ(rowCount("djLibrary"), 0);

    // Status before the worker has reported anything: the initial one.
    EXPECT_EQ(b.request("OVD_GET_STATUS"), "200");
    // Only b asked, yet the status goes to both clients.
    for (FrontEnd* client : {&a, &b}) {
        ASSERT_TRUE(client->waitForCount("OVD_STATUS_CHANGED", 1));
        const int status = client->indexesOf("OVD_STATUS_CHANGED").last();
        EXPECT_EQ(client->attribute(status, "Status"), "8");
        EXPECT_EQ(client->attribute(status, "Object_Id"), "0");
        EXPECT_EQ(client->attribute(status, "Object_Name_Or_Path"), "");
    }

    // A new library: the request comes back to everyone with its outcome.
    const QString startId =
        a.send("OVD_LIBRARY_START", {{"path", "/music/lib.xml"}, {"name", "My Library"}, {"type", "2"}});
    for (FrontEnd* client : {&a, &b}) {
        ASSERT_TRUE(client->waitForCount("OVD_LIBRARY_START", 1));
        const int echo = client->indexesOf("OVD_LIBRARY_START").first();
        // The broadcast keeps the message-id of a's request, so a can match it to what it sent,
        // and b sees the same id.
        EXPECT_EQ(client->attribute(echo, "message-id"), startId);
        EXPECT_EQ(client->attribute(echo, "succeeded"), "yes");
        EXPECT_EQ(client->attribute(echo, "path"), "/music/lib.xml");
        EXPECT_EQ(client->attribute(echo, "name"), "My Library");
        EXPECT_EQ(client->attribute(echo, "type"), "2");
    }
    EXPECT_EQ(OVD::GlobalSettings::value(OVD::LABELER_LIBRARY_TYPE), "2");
    EXPECT_EQ(OVD::GlobalSettings::value(OVD::LABELER_LIBRARY_NAME), "My Library");
    // The start marks the library as incomplete. The flag turns true only with OVD_LIBRARY_END
    // below.
    EXPECT_FALSE(OVD::GlobalSettings::valueAsBool(OVD::LABELER_LIBRARY_COMPLETE));
    // The row counted before the request is gone: starting a library empties the table.
    EXPECT_EQ(rowCount("labelerLibrary"), 0);
    EXPECT_TRUE(controller->identificationThread()->isRunning());  // restarted after the clean-up

    a.send("OVD_LIBRARY_END");
    ASSERT_TRUE(b.waitForCount("OVD_LIBRARY_END", 1));
    EXPECT_EQ(b.attribute(b.indexesOf("OVD_LIBRARY_END").first(), "succeeded"), "yes");
    EXPECT_TRUE(OVD::GlobalSettings::valueAsBool(OVD::LABELER_LIBRARY_COMPLETE));

    // The garbage connection recovers once a real document follows.
    garbage.send(msgtest::document("OVD_GET_STATUS",
                                   {{"plug-in-id", garbage.attribute(0, "plug-in-id")}, {"message-id", "after-junk"}}));
    EXPECT_TRUE(msgtest::waitFor([&] { return garbage.findResponse("after-junk") >= 0; }));
}

TEST_F(Controller, AddingAKnownPathPutsTheRowBackToNewAndReportsItModified) {
    FrontEnd client;
    const QString path = makeMp3(QStringLiteral("song.mp3"), intro);
    ASSERT_EQ(addTrack(client, path), "200");
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_ADDED", 1));
    // Puts the row in another state behind the daemon's back, so that the return to 0 below is
    // visible.
    exec("UPDATE track SET trackState=3 WHERE path=?", {path});

    ASSERT_EQ(addTrack(client, path, {{"playCount", "4"}}), "200");
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_MODIFIED", 1));
    const int modified = client.indexesOf("OVD_TRACK_MODIFIED").first();
    EXPECT_EQ(client.attribute(modified, "Track_State"), "0");
    EXPECT_EQ(client.attribute(modified, "Track_Path"), path);
    EXPECT_EQ(client.attribute(modified, "Track_Title"), "Intro");
    // Leaves time for a second OVD_TRACK_ADDED or OVD_ALBUM_ADDED to arrive; without the pause the
    // two counts below could pass too early.
    msgtest::spin(100);
    EXPECT_EQ(client.count("OVD_TRACK_ADDED"), 1);
    EXPECT_EQ(client.count("OVD_ALBUM_ADDED"), 1);
    EXPECT_EQ(rowCount("track"), 1);
    EXPECT_EQ(scalar("SELECT trackState FROM track").toInt(), 0);
    EXPECT_EQ(scalar("SELECT playCount FROM track").toInt(), 4);
}

// One file offered to OVD_ADD_TRACK. Besides "tagged", the content "folder" makes a directory and
// "fifo" a named pipe; other text is written as the file's bytes, so "" makes an empty file.
// `logged` is read only when `added` is false.
struct AddCase {
    const char* fileName;
    const char* content;  // "tagged": a tagged MP3; nullptr: no file
    const char* playCount;
    bool added;
    const char* logged;
};

TEST_F(Controller, AddTrackChecksTheNameTheFileAndItsTagsBeforeStoringAnything) {
    // LOUD.MP3 shows that the case of the suffix does not matter, and song.mp3.txt that only the
    // last suffix counts. The name with $( ) and backquotes would create files if it ever reached
    // a shell.
    const AddCase cases[] = {
        {"LOUD.MP3", "tagged", "3", true, nullptr},
        {"count.mp3", "tagged", "many", true, nullptr},  // not a number: play count 0
        {"$(touch pwned);`touch pwned2`.mp3", "tagged", "1", true, nullptr},
        {"song.flac", "tagged", "1", false, ": unsupported format"},
        {"song.mp3.txt", "tagged", "1", false, ": unsupported format"},
        {"nodotmp3", nullptr, "1", false, ": file does not exist"},
        {"missing.ogg", nullptr, "1", false, ": file does not exist"},
        {"broken.mp3", "\xff\xfb garbage that is no MPEG stream", "1", false, "can't load track"},
        {"empty.m4a", "", "1", false, "can't load track"},
        {"folder.mp3", "folder", "1", false, ": not a regular file"},
        {"pipe.mp3", "fifo", "1", false, ": not a regular file"},
    };
    FrontEnd client;
    int expectedRows = 0;
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString path = musicFolder() + "/" + QString::fromUtf8(c.fileName);
        // The QByteArray makes this a comparison of text; comparing the two pointers would compare
        // addresses. A null content fails each branch and leaves the path without a file.
        if (c.content && QByteArray(c.content) == "tagged") {
            makeMp3("tmp.mp3", intro);
            // QFile::rename does not overwrite an existing file, so the target is removed first.
            QFile::remove(path);
            ASSERT_TRUE(QFile::rename(musicFolder() + "/tmp.mp3", path));
        } else if (c.content && QByteArray(c.content) == "folder") {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (c.content && QByteArray(c.content) == "fifo") {
            // Opening a pipe for reading blocks until somebody writes to it. The daemon thus has
            // to refuse it by its file type instead of trying to read its tags.
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (c.content) {
            QDir().mkpath(musicFolder());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // A new capture for each case, so a warning logged for an earlier file cannot satisfy this
        // one.
        LogCapture log;
        ASSERT_EQ(addTrack(client, path, {{"playCount", c.playCount}}), "200");
        // Waits for either outcome, since the answer "200" tells neither. A time-out is not
        // checked here but shows up in the expectations that follow.
        msgtest::waitFor([&] { return log.count('W', "Adding track to database failed") > 0 || trackId(path) != 0; });
        if (c.added) {
            ++expectedRows;
            EXPECT_NE(trackId(path), 0);
            bool numeric = false;
            // "3" is expected to be stored as 3, while "many" does not convert and is expected as
            // 0.
            const int count = QString(c.playCount).toInt(&numeric);
            EXPECT_EQ(scalar("SELECT playCount FROM track WHERE path=?", {path}).toInt(), numeric ? count : 0);
        } else {
            EXPECT_TRUE(log.has('W', {"handleAddTrackMessage", c.logged})) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.has('W', {"onMessageReceivedFromGuiFrontEnd", "Adding track to database failed"}));
        }
        // A refused file must leave both tables at the count reached by the accepted ones.
        EXPECT_EQ(rowCount("track"), expectedRows);
        EXPECT_EQ(rowCount("labelerLibrary"), expectedRows);
        // The tagged files share one artist and one album, so a second row in either table would
        // have come from a refused file or a duplicate.
        EXPECT_LE(rowCount("album"), 1);
        EXPECT_LE(rowCount("artist"), 1);
    }
    // The path was a path, never a command.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(musicFolder() + "/pwned2"));
}

TEST_F(Controller, StopSavingDropsOnlyTheSavesQueuedBehindIt) {
    FrontEnd client;
    QList<int> ids;
    for (int i = 0; i < 5; ++i) {
        const QString path = makeMp3(QStringLiteral("t%1.mp3").arg(i), intro);
        ASSERT_EQ(addTrack(client, path), "200");
        ASSERT_TRUE(msgtest::waitFor([&] { return trackId(path) != 0; }));
        ids << trackId(path);
    }
    // Changes the titles in the database only. A file that still says "Intro" afterwards was never
    // saved.
    exec("UPDATE track SET title='Renamed'");
    // One write, so every request is queued before the controller takes any.
    QByteArray batch;
    // Appends one complete request to the batch, with the client's id and a message-id of its own.
    auto request = [&](const QString& name, msgtest::Attributes attributes) {
        attributes.emplace_back("plug-in-id", client.id());
        attributes.emplace_back("message-id", OVD::createGuid());
        batch += msgtest::document(name, attributes);
    };
    for (int i = 0; i < 3; ++i) request("OVD_SAVE_TRACK", {{"Object_Id", QString::number(ids[i])}});
    // Three saves stand before the stop request and two after it. The three must be carried out
    // and the last two dropped, as their position in the queue decides.
    request("OVD_STOP_SAVING", {});
    request("OVD_SAVE_TRACK", {{"Object_Id", QString::number(ids[3])}});
    request("OVD_SAVE_TRACK", {{"Object_Id", QString::number(ids[4])}});
    // Works as an end marker: the status broadcast must come after the saves, so its arrival shows
    // that the batch has been worked through.
    request("OVD_GET_STATUS", {});
    client.peer().send(batch);

    ASSERT_TRUE(client.waitForCount("OVD_STATUS_CHANGED", 1));
    // Gives a save that should have been dropped the time to show itself.
    msgtest::spin(200);
    QStringList saved;
    for (int index : client.indexesOf("OVD_TRACK_SAVED")) {
        EXPECT_EQ(client.attribute(index, "succeeded"), "yes");
        saved << client.attribute(index, "Object_Id");
    }
    // Compares the whole list, so a missing, additional or reordered save fails.
    EXPECT_EQ(saved, (QStringList{QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
    EXPECT_LT(client.indexesOf("OVD_TRACK_SAVED").last(), client.indexesOf("OVD_STATUS_CHANGED").first());
    for (int i = 0; i < 5; ++i) {
        const Tags written = storetest::readId3v2(musicFolder() + QStringLiteral("/t%1.mp3").arg(i));
        EXPECT_EQ(written.title, i < 3 ? "Renamed" : "Intro") << i;
        // A saved track ends in state 3, while a dropped one stays in state 0.
        EXPECT_EQ(scalar("SELECT trackState FROM track WHERE id=?", {ids[i]}).toInt(), i < 3 ? 3 : 0) << i;
    }
}

TEST_F(Controller, SavingATrackWritesItsTagsAndAnswersAfterTheModification) {
    FrontEnd client;
    const QString path = makeMp3(QStringLiteral("save.mp3"), intro);
    ASSERT_EQ(addTrack(client, path), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return trackId(path) != 0; }));
    const int id = trackId(path);
    // Only the database knows the new title so far; finding it in the file later proves the save
    // wrote it.
    exec("UPDATE track SET title='Outro' WHERE id=?", {id});

    // Library type 1 has no playlist writer.
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::LABELER_LIBRARY_TYPE, 1));
    LogCapture log;
    const QString modifiedBefore = QString::number(client.count("OVD_TRACK_MODIFIED"));
    ASSERT_EQ(client.request("OVD_SAVE_TRACK", {{"Object_Id", QString::number(id)}}), "200");
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_SAVED", 1));
    const int saved = client.indexesOf("OVD_TRACK_SAVED").first();
    EXPECT_EQ(client.attribute(saved, "Object_Id"), QString::number(id));
    EXPECT_EQ(client.attribute(saved, "succeeded"), "yes");
    const QList<int> modified = client.indexesOf("OVD_TRACK_MODIFIED");
    ASSERT_FALSE(modified.isEmpty());
    // A front end that sees OVD_TRACK_SAVED has already received the row's new state, which is 3.
    EXPECT_LT(modified.last(), saved);
    EXPECT_EQ(client.attribute(modified.last(), "Track_State"), "3");
    // Both tag versions in the file have to carry the new title.
    EXPECT_EQ(storetest::readId3v2(path).title, "Outro");
    EXPECT_EQ(storetest::readId3v1(path).title, "Outro");
    // No playlist writer serves the library type; that is said, not hidden.
    EXPECT_TRUE(log.has('W', {"onTrackFileUpdated", "can't create playlist generator"}));
}

TEST_F(Controller, SaveTrackWithAnUnusableIdIsAnsweredNoWithTheSameText) {
    FrontEnd client;
    const QString path = makeMp3(QStringLiteral("keep.mp3"), intro);
    ASSERT_EQ(addTrack(client, path), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return trackId(path) != 0; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept to compare the file byte for byte at the end: a refused save must not rewrite it, not
    // even with equal tags.
    const QByteArray bytes = file.readAll();
    file.close();

    // "12x" starts with digits but is no number, "-0" is zero in another spelling, and "99999" is
    // well formed but has no row.
    const char* const ids[] = {"0", "", "abc", "12x", "-0", "99999"};
    for (const char* text : ids) {
        SCOPED_TRACE(text);
        // Replies of earlier rounds stay in the client's list, so each round waits for one more
        // than it found.
        const int already = client.count("OVD_TRACK_SAVED");
        ASSERT_EQ(client.request("OVD_SAVE_TRACK", {{"Object_Id", text}}), "200");
        ASSERT_TRUE(client.waitForCount("OVD_TRACK_SAVED", already + 1));
        const int reply = client.indexesOf("OVD_TRACK_SAVED").last();
        // The reply has to repeat the request's text unchanged: "-0" stays "-0", and "abc" is not
        // turned into "0".
        EXPECT_EQ(client.attribute(reply, "Object_Id"), QString::fromLatin1(text));
        EXPECT_EQ(client.attribute(reply, "succeeded"), "no");
    }
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
    EXPECT_EQ(scalar("SELECT trackState FROM track").toInt(), 0);
}

// One DJ_SCHEDULE request with the settings expected after it. `rescheduled` tells whether
// djSchedulerUpdated must be emitted.
struct ScheduleCase {
    msgtest::Attributes attributes;
    int type, size, discard;
    QList<bool> days;  // Sunday first
    bool rescheduled;
};

TEST_F(Controller, DjScheduleStoresItsSettingsAsTheRequestGivesThem) {
    using OVD::GlobalSettings;
    // Read before the first request. These are the values expected where a request gives text that
    // cannot be used.
    const int defaultSize = GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE, true);
    const int defaultDiscard = GlobalSettings::valueAsInt(OVD::PLAYLIST_DISCARD_AFTER, true);
    const int defaultType = GlobalSettings::valueAsInt(OVD::PLAYLIST_TYPE, true);
    // The cases run on the same settings, so each also shows what becomes of the one before. In
    // the second, "x" and "" bring back the defaults, not the 3 and 20 just stored, and Monday
    // goes off because it is not named. Only "true" in lower case turns a day on, so "True" and
    // "yes" leave it off. The units ignore case, and the unknown "hours" falls back to the default
    // type. With no day on, the third case has no next run.
    const ScheduleCase cases[] = {
        {{{"Monday", "true"}, {"DiscardAfter", "3"}, {"PlaylistLength", "20"}, {"PlaylistLengthUnits", "Minutes"}},
         1,
         20,
         3,
         {false, true, false, false, false, false, false},
         true},
        {{{"Sunday", "True"},
          {"Saturday", "true"},
          {"DiscardAfter", "x"},
          {"PlaylistLength", ""},
          {"PlaylistLengthUnits", "TRACKS"}},
         0,
         defaultSize,
         defaultDiscard,
         {false, false, false, false, false, false, true},
         true},
        {{{"Friday", "yes"}, {"DiscardAfter", "1"}, {"PlaylistLength", "5"}, {"PlaylistLengthUnits", "hours"}},
         defaultType,
         5,
         1,
         {false, false, false, false, false, false, false},
         false},
    };
    // The order has to match `days` in the cases, Sunday first, because the loop below uses one
    // index for both.
    const OVD::GlobalSettingsItem* days[] = {
        &OVD::PLAYLIST_ON_SUNDAY,   &OVD::PLAYLIST_ON_MONDAY, &OVD::PLAYLIST_ON_TUESDAY, &OVD::PLAYLIST_ON_WEDNESDAY,
        &OVD::PLAYLIST_ON_THURSDAY, &OVD::PLAYLIST_ON_FRIDAY, &OVD::PLAYLIST_ON_SATURDAY};
    FrontEnd client;
    int updates = 0;
    QObject::connect(controller.get(), &OVD::AppController::djSchedulerUpdated, [&] { ++updates; });
    for (const ScheduleCase& c : cases) {
        LogCapture log;
        const int before = updates;
        ASSERT_EQ(client.request("DJ_SCHEDULE", c.attributes), "200");
        // Each request ends in either the signal or the warning, so waiting for both kinds keeps
        // the third case from running into the time-out.
        ASSERT_TRUE(msgtest::waitFor(
            [&] { return updates > before || log.count('W', "Can't get next due time to schedule dj's") > 0; }));
        EXPECT_EQ(GlobalSettings::valueAsInt(OVD::PLAYLIST_TYPE), c.type);
        EXPECT_EQ(GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE), c.size);
        EXPECT_EQ(GlobalSettings::valueAsInt(OVD::PLAYLIST_DISCARD_AFTER), c.discard);
        for (int d = 0; d < 7; ++d) EXPECT_EQ(GlobalSettings::valueAsBool(*days[d]), c.days[d]) << d;
        EXPECT_EQ(updates > before, c.rescheduled);
        if (!c.rescheduled) {
            EXPECT_TRUE(log.has('W', {"Can't get next due time to schedule dj's"}));
        }
    }
}

TEST_F(Controller, UnknownRequestsAreDroppedLoggedOnceAndServingGoesOn) {
    FrontEnd client;
    LogCapture log;
    // Each of the three is answered, but together they may leave only one log line.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.request("OVD_NO_SUCH_THING"), "200");
    EXPECT_EQ(client.request("ovd_get_status"), "200");  // names are case-sensitive
    EXPECT_EQ(client.request("OVD_GET_STATUS"), "200");
    ASSERT_TRUE(client.waitForCount("OVD_STATUS_CHANGED", 1));
    // One status for two requests: the lower-case name was not served as OVD_GET_STATUS.
    EXPECT_EQ(client.count("OVD_STATUS_CHANGED"), 1);
    EXPECT_EQ(log.count('W', "\"OVD_NO_SUCH_THING\""), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count('W', "\"ovd_get_status\""), 1);
}

TEST_F(Controller, MalformedDocumentIsRefusedWith500AndTheNextOneServed) {
    FrontEnd client;
    // The root element is a valid OVD_ADD_TRACK and the error, `</b>` closing `<a>`, comes only
    // after it. A daemon that acted on the root too early would already have taken the path.
    const QByteArray broken = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK plug-in-id=\"" +
                              client.id().toUtf8() + "\" message-id=\"m-broken\" path=\"/x.mp3\"><a></b>\n";
    client.peer().send(broken);
    EXPECT_EQ(client.request("OVD_GET_STATUS"), "200");
    ASSERT_TRUE(client.waitForCount("OVD_STATUS_CHANGED", 1));
    const QList<int> responses = client.indexesOf("response");
    ASSERT_GE(responses.size(), 2);
    // The broken document is answered first and with 500; the status request after it got its
    // "200" on the same connection.
    EXPECT_EQ(client.attribute(responses.first(), "result"), "500");
    EXPECT_EQ(rowCount("track"), 0);
}

// A worker whose start-up announces itself and then fails.
class FailingWorker : public OVD::IdleWorker {
public:
    FailingWorker() : IdleWorker({}) {}

protected:
    // Announcing the running state before returning false means front ends have been told of a
    // start that then has to be taken back.
    bool initOrvanta() override {
        emit stateChanged(true);
        return false;
    }
};

class FailingDelegate : public OVD::LabelerAppControllerDelegate {
public:
    // The controller gets its worker from this factory method, which is how a test puts its own
    // class in place of the real one.
    OVD::IdentificationThread* createIdentificationThread() const override { return new FailingWorker; }
};

// Starts nothing in SetUp, because the test passes its own delegate to startDaemon. No audio files
// are made here, so sox and lame are not needed.
class ControllerWithFailingWorker : public daemontest::DaemonTest {};

TEST_F(ControllerWithFailingWorker, AWorkerThatFailedToStartIsAnnouncedStopped) {
    ASSERT_TRUE(startDaemon(new FailingDelegate));
    // The first start has to be over before OVD_START, or the request would meet a worker that is
    // still running.
    ASSERT_TRUE(msgtest::waitFor([&] { return !controller->identificationThread()->isRunning(); }));
    FrontEnd client;
    EXPECT_EQ(client.request("OVD_START"), "200");
    // Announcements of the first start may still reach the client; only
    // those after the answer belong to this start: running, then stopped.
    const int answered = client.indexesOf("response").last();
    // Collects the states again on every call, as the client's list grows while waitFor polls.
    auto sinceAnswer = [&] {
        QStringList states;
        for (int index : client.indexesOf("OVD_STATE_CHANGED"))
            if (index > answered) states << client.attribute(index, "State_Running");
        return states;
    };
    ASSERT_TRUE(msgtest::waitFor([&] { return sinceAnswer().size() >= 2; }));
    // An exact comparison: running, then stopped, with nothing repeated and in no other order.
    EXPECT_EQ(sinceAnswer(), (QStringList{"1", "0"}));
    EXPECT_FALSE(controller->identificationThread()->isRunning());
}

class ControllerWords : public daemontest::DaemonTest {};

TEST_F(ControllerWords, ForwardedWordsStopStartAndQuitInOrder) {
    ASSERT_TRUE(startDaemon());
    OVD::IdentificationThread* worker = controller->identificationThread();
    ASSERT_TRUE(msgtest::waitFor([&] { return worker->isRunning(); }));
    controller->onMessageReceivedFromAnotherInstance("stop ");
    // Checked without waiting: the worker must have ended by the time the call returns.
    EXPECT_FALSE(worker->isRunning());
    // Extra spaces and the unknown word are ignored, and START works in capitals. The words are
    // taken from left to right, so the worker stops and runs again; in the opposite order it would
    // end up stopped.
    controller->onMessageReceivedFromAnotherInstance("  stop   START nonsense ");
    EXPECT_TRUE(worker->isRunning());

    int exitCode = -1;
    // The word is delivered by a timer so that it arrives inside exec(). Asking an event loop to
    // quit before it has started has no effect.
    QTimer::singleShot(0, [&] { controller->onMessageReceivedFromAnotherInstance("QUIT "); });
    // Ends the loop after ten seconds if the quit never comes. The code 7 then fails the
    // comparison with 0, so the test does not hang.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    exitCode = QCoreApplication::exec();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(worker->isRunning());
}

// Seeded mutations of real requests: whatever one front end sends, the
// daemon stays up and keeps answering the other.
TEST_F(Controller, MutatedRequestsNeverStopTheDaemonServingOthers) {
    // The first client sends the mutated documents; the second sends valid ones and must keep
    // getting answers.
    FrontEnd fuzzer, witness;
    const QString path = makeMp3(QStringLiteral("fuzz.mp3"), intro);
    const QList<QByteArray> seeds = {
        msgtest::document("OVD_ADD_TRACK", {{"plug-in-id", fuzzer.id()},
                                            {"message-id", "1"},
                                            {"path", path},
                                            {"playCount", "2"},
                                            {"lastPlayDate", "Thu Dec 17 10:00:00 2026"}}),
        msgtest::document("OVD_SAVE_TRACK", {{"plug-in-id", fuzzer.id()}, {"message-id", "2"}, {"Object_Id", "1"}}),
        msgtest::document(
            "DJ_SCHEDULE",
            {{"plug-in-id", fuzzer.id()}, {"message-id", "3"}, {"Monday", "true"}, {"PlaylistLengthUnits", "tracks"}}),
        msgtest::document("OVD_STOP_SAVING", {{"plug-in-id", fuzzer.id()}, {"message-id", "4"}}),
        msgtest::document("OVD_LIBRARY_END", {{"plug-in-id", fuzzer.id()}, {"message-id", "5"}}),
    };
    // A fixed start value gives the same random numbers in every run. It must not be zero, because
    // the shifts and XORs in `next` would then return zero forever.
    std::uint32_t state = 0x2545F491u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // 40 rounds of 10 documents make 400, each with one to four edits, and each round goes out as
    // a single write.
    for (int round = 0; round < 40; ++round) {
        QByteArray batch;
        for (int i = 0; i < 10; ++i) {
            QByteArray doc = seeds[next() % seeds.size()];
            const int edits = 1 + next() % 4;
            for (int e = 0; e < edits; ++e) {
                const int at = static_cast<int>(next() % doc.size());
                switch (next() % 4) {
                    case 0:
                        doc[at] = static_cast<char>(next());
                        break;
                    case 1:
                        doc.remove(at, 1 + next() % 8);
                        break;
                    case 2:
                        // Repeats up to 16 bytes of the document at another place, which can
                        // double tags, quotes or attributes.
                        doc.insert(at, doc.mid(next() % doc.size(), 1 + next() % 16));
                        break;
                    default:
                        doc.truncate(at);
                        break;
                }
                // A removal or truncation can leave nothing, and the next edit takes a remainder
                // by the size. One byte keeps that from being a division by zero.
                if (doc.isEmpty()) doc = "<";
            }
            batch += doc;
        }
        fuzzer.peer().send(batch);
        // True for rounds 7, 15, 23, 31 and 39, so the other client is checked five times while
        // the junk keeps coming.
        if (round % 8 == 7) {
            ASSERT_EQ(witness.request("OVD_GET_STATUS"), "200") << "round " << round;
        }
    }
    EXPECT_EQ(witness.request("OVD_GET_STATUS"), "200");
    // The seeds name a single real file, so however often its request gets through there can be at
    // most one row.
    EXPECT_LE(rowCount("track"), 1);
}

// A worker whose announcements the test makes.
class AnnouncingWorker : public OVD::IdleWorker {
public:
    AnnouncingWorker() : IdleWorker({}) {}
    using IdentificationThread::setStatus;
};

class AnnouncingDelegate : public OVD::LabelerAppControllerDelegate {
public:
    OVD::IdentificationThread* createIdentificationThread() const override { return new AnnouncingWorker; }
};

class ControllerNotifications : public daemontest::DaemonTest {
protected:
    void SetUp() override {
        if (!storetest::AudioFixtures::available()) GTEST_SKIP() << "sox and lame are needed";
        ASSERT_TRUE(startDaemon(new AnnouncingDelegate));
    }
    // The cast is valid because SetUp starts the daemon with AnnouncingDelegate, which creates
    // this very type.
    AnnouncingWorker* worker() { return static_cast<AnnouncingWorker*>(controller->identificationThread()); }
};

TEST_F(ControllerNotifications, WorkerAndRowEventsReachFrontEndsWithTheStoredValues) {
    FrontEnd client;
    const QString path =
        makeMp3(QStringLiteral("02. Second.mp3"), {"Second", "", "", {}, {}, 2, 0});  // no album, no artist
    ASSERT_EQ(client.request("OVD_ADD_TRACK", {{"path", path}}), "200");
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_ADDED", 1));
    const int id = scalar("SELECT id FROM track").toInt();
    const int added = client.indexesOf("OVD_TRACK_ADDED").first();
    // Empty tags reach the front ends as the names for an unknown album and artist, not as empty
    // text.
    EXPECT_EQ(client.attribute(added, "Track_Album"), OVD::Track::unknownAlbum());
    EXPECT_EQ(client.attribute(added, "Track_Artist"), OVD::Track::unknownArtist());
    EXPECT_EQ(client.attribute(added, "Track_Filename"), "02");
    // The signal below carries the state 2, so a stored 4 shows which of the two is sent.
    exec("UPDATE track SET trackState=4 WHERE id=?", {id});

    // The state sent is the stored one; mixable comes from the signal.
    emit worker()->trackIdentified(id, 2, true);
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_IDENTIFIED", 1));
    const int identified = client.indexesOf("OVD_TRACK_IDENTIFIED").first();
    EXPECT_EQ(client.attribute(identified, "Track_Id"), QString::number(id));
    EXPECT_EQ(client.attribute(identified, "Track_Mixable"), "1");
    EXPECT_EQ(client.attribute(identified, "Track_State"), "4");
    EXPECT_EQ(client.attribute(identified, "Track_Title"), "Second");
    EXPECT_EQ(client.attribute(identified, "Track_Path"), path);

    {
        LogCapture log;
        // No row has this id. The controller has to log that, and the count of
        // OVD_TRACK_IDENTIFIED near the end shows that nothing was sent for it.
        emit worker()->trackIdentified(99999, 3, false);
        EXPECT_TRUE(msgtest::waitFor([&] {
            return log.has('W', {"onTrackIdentified", "can't load track with id", "99999"});
        }));
    }

    worker()->setStatus(OVD::IdentificationThread::Identifying, id, path);
    ASSERT_TRUE(client.waitForCount("OVD_STATUS_CHANGED", 1));
    EXPECT_EQ(client.request("OVD_GET_STATUS"), "200");
    // The first status comes from the worker's announcement and the second from the request. The
    // loop expects the same values in both, so the controller answers with the last status
    // reported.
    ASSERT_TRUE(client.waitForCount("OVD_STATUS_CHANGED", 2));
    for (int status : client.indexesOf("OVD_STATUS_CHANGED")) {
        EXPECT_EQ(client.attribute(status, "Status"), "4");
        EXPECT_EQ(client.attribute(status, "Object_Id"), QString::number(id));
        EXPECT_EQ(client.attribute(status, "Object_Name_Or_Path"), path);
    }

    // The loaded track belongs to the caller, so it is held in a unique_ptr.
    std::unique_ptr<OVD::Track> track(OVD::Database::instance()->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->remove());
    // The album held only this track, so removing the track takes the album with it and both are
    // announced.
    ASSERT_TRUE(client.waitForCount("OVD_ALBUM_REMOVED", 1));
    ASSERT_TRUE(client.waitForCount("OVD_TRACK_REMOVED", 1));
    EXPECT_EQ(client.attribute(client.indexesOf("OVD_TRACK_REMOVED").first(), "Track_Id"), QString::number(id));
    EXPECT_EQ(client.attribute(client.indexesOf("OVD_ALBUM_REMOVED").first(), "Album_Id"),
              client.attribute(added, "Track_Album_Id"));
    msgtest::spin(50);
    EXPECT_EQ(client.count("OVD_TRACK_IDENTIFIED"), 1);
    for (const QString& name : client.notificationNames()) EXPECT_FALSE(name.contains("ARTIST")) << name.toStdString();
}

class ControllerSetUp : public daemontest::DaemonTest {};

TEST_F(ControllerSetUp, FailsWhenItsSocketIsServedByAnotherProcess) {
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::UserAccessOption);
    // Takes the socket path before the controller is set up. A listening server in this process is
    // enough to play the other one.
    ASSERT_TRUE(squatter.listen(UserSockets::socketPath(QStringLiteral("labelersocket"))));
    LogCapture log;
    controller = std::make_unique<OVD::AppController>(new OVD::LabelerAppControllerDelegate);
    // A failed setup has to report the reason as a critical message and must not leave a worker
    // running.
    EXPECT_FALSE(controller->setup());
    EXPECT_TRUE(log.has('C', {"setup", "can't listen for front ends:"})) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(controller->identificationThread()->isRunning());
}

TEST_F(ControllerNotifications, DjRequestsKeepTheSchedulesAndTellTheWorker) {
    using OVD::DjSchedule;
    // With all seven days off there is no next run to work out, whatever the defaults are.
    for (const auto* day :
         {&OVD::PLAYLIST_ON_MONDAY, &OVD::PLAYLIST_ON_TUESDAY, &OVD::PLAYLIST_ON_WEDNESDAY, &OVD::PLAYLIST_ON_THURSDAY,
          &OVD::PLAYLIST_ON_FRIDAY, &OVD::PLAYLIST_ON_SATURDAY, &OVD::PLAYLIST_ON_SUNDAY})
        OVD::GlobalSettings::setValue(*day, false);
    QList<int> added;
    int updates = 0;
    // Both connections count signals of the controller, which tell the test that a request has
    // been carried out and not just answered.
    QObject::connect(controller.get(), &OVD::AppController::djAdded, [&](int id) { added << id; });
    QObject::connect(controller.get(), &OVD::AppController::djSchedulerUpdated, [&] { ++updates; });
    const QString evening = QString::fromStdString(dir.write("djs/evening.v3dj", "<dj><name>Evening</name></dj>"));
    const QString morning = QString::fromStdString(dir.write("djs/morning.v3dj", "<dj><name>Morning</name></dj>"));
    FrontEnd client;

    {  // No weekday on: nothing to add.
        LogCapture log;
        ASSERT_EQ(client.request("DJ_ADDPLAYLIST", {{"path", morning}}), "200");
        ASSERT_TRUE(msgtest::waitFor([&] { return log.has('W', {"can't determine 'next run' time for dj"}); }));
        EXPECT_EQ(rowCount("djSchedule"), 0);
        EXPECT_TRUE(added.isEmpty());
    }

    // One second of slack, so a next run kept in whole seconds is not taken for one before the
    // request.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Unlike DJ_ADDPLAYLIST just above, this succeeds with no weekday on: the schedule is marked
    // as forced and due at once.
    ASSERT_EQ(client.request("DJ_CREATEPLAYLIST", {{"path", evening}}), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return added.size() == 1; }));
    const int eveningId = DjSchedule::idFromDjFilePath(evening);
    EXPECT_EQ(added.first(), eveningId);
    {
        const DjSchedule row(eveningId);
        EXPECT_EQ(row.playlistName(), "Evening");
        EXPECT_TRUE(row.forceCreation());
        EXPECT_GE(row.nextRun(), before);
        EXPECT_LE(row.nextRun(), QDateTime::currentDateTime());
    }

    // Turning Monday on also moves the schedule that already exists, from "at once" to the start
    // of the next Monday.
    ASSERT_EQ(client.request("DJ_SCHEDULE", {{"Monday", "true"}, {"PlaylistLengthUnits", "tracks"}}), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return updates == 1; }));
    QDateTime monday;
    // Works out the expected time with midnight as the time of day. The check that follows relies
    // on Qt counting Monday as day 1.
    ASSERT_TRUE(DjSchedule::getClosestGlobalRunTimeAfter(QDateTime::currentDateTime(), QTime(0, 0), &monday));
    EXPECT_EQ(monday.date().dayOfWeek(), 1);
    EXPECT_EQ(DjSchedule(eveningId).nextRun(), monday);

    // The same request that failed before now has a weekday to go by. It gives an unforced
    // schedule for the coming Monday.
    ASSERT_EQ(client.request("DJ_ADDPLAYLIST", {{"path", morning}}), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return added.size() == 2; }));
    {
        const DjSchedule row(morning);
        EXPECT_EQ(row.id(), added.last());
        EXPECT_EQ(row.playlistName(), "Morning");
        EXPECT_FALSE(row.forceCreation());
        EXPECT_EQ(row.nextRun(), monday);
    }

    {  // A renamed DJ renames its schedule; library type 1 has no playlist writer.
        ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::LABELER_LIBRARY_TYPE, 1));
        LogCapture log;
        // Rewrites the file under the same path, so the schedule is found again and only its name
        // changes.
        dir.write("djs/evening.v3dj", "<dj><name>Late Evening</name></dj>");
        ASSERT_EQ(client.request("DJ_MODIFYPLAYLIST", {{"path", evening}}), "200");
        // The warning serves as the sign that the request has been handled; the name is read only
        // after it.
        ASSERT_TRUE(msgtest::waitFor([&] { return log.has('W', {"can't create playlist generator"}); }));
        EXPECT_EQ(DjSchedule(eveningId).playlistName(), "Late Evening");
    }

    // The signal below carries nothing but the id, so path and last run in the broadcast have to
    // come from this row.
    exec("UPDATE djSchedule SET lastRun='2026-12-14T00:05:00' WHERE id=?", {eveningId});
    emit worker()->playlistGenerated(eveningId);
    ASSERT_TRUE(client.waitForCount("OVD_PLAYLIST_CREATED", 1));
    const int created = client.indexesOf("OVD_PLAYLIST_CREATED").first();
    EXPECT_EQ(client.attribute(created, "Object_Id"), QString::number(eveningId));
    EXPECT_EQ(client.attribute(created, "Path"), evening);
    // The row holds "2026-12-14T00:05:00", while front ends receive the same moment in Qt's text
    // form.
    EXPECT_EQ(client.attribute(created, "LastRun"), QDateTime(QDate(2026, 12, 14), QTime(0, 5)).toString(Qt::TextDate));
    {
        LogCapture log;
        emit worker()->playlistGenerated(4242);
        ASSERT_TRUE(msgtest::waitFor([&] {
            return log.has('W', {"onPlaylistGenerated", "Can't load DjSchedule object with id", "4242"});
        }));
    }

    ASSERT_EQ(client.request("DJ_REMOVEPLAYLIST", {{"path", evening}}), "200");
    // An id of 0 means that no schedule belongs to the path any more.
    ASSERT_TRUE(msgtest::waitFor([&] { return DjSchedule::idFromDjFilePath(evening) == 0; }));
    // Only the schedule is removed; the DJ's file is left alone. The one remaining row is the
    // morning schedule.
    EXPECT_TRUE(QFileInfo::exists(evening));
    EXPECT_EQ(rowCount("djSchedule"), 1);

    // A path that names no file: the DJ keeps its default name and no file appears.
    const QString missing = QString::fromStdString(dir.file("djs/missing.v3dj"));
    ASSERT_EQ(client.request("DJ_CREATEPLAYLIST", {{"path", missing}}), "200");
    ASSERT_TRUE(msgtest::waitFor([&] { return added.size() == 3; }));
    EXPECT_EQ(DjSchedule(missing).playlistName(), "Unnamed Playlist");
    EXPECT_FALSE(QFileInfo::exists(missing));
    msgtest::spin(50);
    // Still the single broadcast from the evening schedule: neither the unknown id 4242 nor the
    // later requests have caused another.
    EXPECT_EQ(client.count("OVD_PLAYLIST_CREATED"), 1);
}

}  // namespace
