// The labeler road over the real socket: the Tagwright program identifies
// the tracks a front end adds through the stand-in identification service,
// announces them, writes their tags on request, pauses and resumes, and
// ends promptly even while the service is slow to answer.
#include "tests/daemon/labeler_run_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using labelertest::answerXml;
using labelertest::binary;
using labelertest::Event;
using labelertest::FrontEndProgram;
using storetest::Tags;

const std::string kTitle = "Mañana ☀ Sol";
const std::string kArtist = "Zoë Ångström";
const std::string kAlbum = "日本 Nordlicht Süd";
const std::string kGenre = "Électro";
const std::string kAnswer = answerXml(kTitle, kArtist, kAlbum, kGenre, "2004-05-01");

std::string anyTrack(int status, const std::string& answer) { return "* " + std::to_string(status) + " " + answer; }

std::string text(const QString& value) { return value.toStdString(); }

class Labeler : public labelertest::LabelerRun {
protected:
    void SetUp() override {
        if (!storetest::AudioFixtures::available()) GTEST_SKIP() << "sox and lame are needed";
    }

    int trackId(const QString& path) { return dbValue("SELECT id FROM track WHERE path=?", {path}).toInt(); }
    int stateOf(const QString& path) { return dbValue("SELECT trackState FROM track WHERE path=?", {path}).toInt(); }

    Tags intro{QStringLiteral("Intro"), QStringLiteral("The Band"), QStringLiteral("First Album"), {}, {}, 1, 2001};
};

// Whether a status notification with that status (and object id, unless 0) came.
bool hasStatus(const std::vector<Event>& events, const std::string& status, int objectId = 0) {
    for (const Event& e : events)
        if (e.name == "OVD_STATUS_CHANGED" && e.attribute("Status") == status &&
            (objectId == 0 || e.attribute("Object_Id") == std::to_string(objectId)))
            return true;
    return false;
}

TEST_F(Labeler, AnAddedTrackIsIdentifiedAnnouncedAndItsTagsWrittenOnRequest) {
    startServices(anyTrack(200, kAnswer));
    startDaemon();
    const QString path = makeMp3(QStringLiteral("01. Intro.mp3"), intro);

    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path), "playCount=2"}, 20000);
    ASSERT_TRUE(client.readUntil([](const std::vector<Event>& events) { return hasStatus(events, "5"); }))
        << text(log());
    const int id = trackId(path);
    ASSERT_NE(id, 0);
    const auto added = client.indexesOf("OVD_TRACK_ADDED");
    const auto modified = client.indexesOf("OVD_TRACK_MODIFIED");
    const auto identified = client.indexesOf("OVD_TRACK_IDENTIFIED");
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(modified.size(), 1u);
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_EQ(client.events()[added[0]].attribute("Track_State"), "0");
    EXPECT_EQ(client.events()[added[0]].attribute("Track_Title"), "Intro");

    // The worker announced what it works on before the results came.
    size_t working = client.events().size();
    for (size_t i = 0; i < client.events().size(); ++i) {
        const Event& e = client.events()[i];
        if (e.name == "OVD_STATUS_CHANGED" && e.attribute("Status") == "4") {
            EXPECT_EQ(e.attribute("Object_Id"), std::to_string(id));
            EXPECT_EQ(e.attribute("Object_Name_Or_Path"), text(path));
            working = i;
            break;
        }
    }
    EXPECT_LT(added[0], working);
    EXPECT_LT(working, modified[0]);
    EXPECT_LT(modified[0], identified[0]);

    // Both carry the service's texts, non-ASCII intact; the file's tags
    // differed, so the state is 4.
    for (size_t index : {modified[0], identified[0]}) {
        const Event& e = client.events()[index];
        EXPECT_EQ(e.attribute("Track_Id"), std::to_string(id));
        EXPECT_EQ(e.attribute("Track_Title"), kTitle);
        EXPECT_EQ(e.attribute("Track_Artist"), kArtist);
        EXPECT_EQ(e.attribute("Track_Album"), kAlbum);
        EXPECT_EQ(e.attribute("Track_State"), "4");
    }
    EXPECT_EQ(client.events()[identified[0]].attribute("Track_Mixable"), "0");
    EXPECT_EQ(dbValue("SELECT genre FROM track WHERE id=?", {id}).toString(), QString::fromStdString(kGenre));
    EXPECT_EQ(dbValue("SELECT year FROM track WHERE id=?", {id}).toInt(), 2004);
    // The file itself is not touched by the identification.
    EXPECT_EQ(storetest::readGeneric(path).title, "Intro");

    FrontEndProgram saver({"OVD_SAVE_TRACK", "Object_Id=" + std::to_string(id)}, 10000);
    ASSERT_TRUE(saver.readUntilCount("OVD_TRACK_SAVED", 1));
    const Event& saved = saver.events()[saver.indexesOf("OVD_TRACK_SAVED")[0]];
    EXPECT_EQ(saved.attribute("Object_Id"), std::to_string(id));
    EXPECT_EQ(saved.attribute("succeeded"), "yes");
    const Tags written = storetest::readGeneric(path);
    EXPECT_EQ(text(written.title), kTitle);
    EXPECT_EQ(text(written.artist), kArtist);
    EXPECT_EQ(text(written.album), kAlbum);
    EXPECT_EQ(text(written.genre), kGenre);
    EXPECT_EQ(written.year, 2004u);
    EXPECT_EQ(stateOf(path), 3);

    EXPECT_EQ(stopDaemon(), 0);
    EXPECT_EQ(stopServiceAndCountRequests(), 1);
    // The identification client id is a secret: it never reaches the log.
    EXPECT_FALSE(log().contains("5b1e94f0a7c3d2e86b0f417a9e2d3c58"));
}

TEST_F(Labeler, EachRunUsesTheServicesOfItsOwnEnvironmentAndAValueSetInTheTableWins) {
    const auto identify = [&](const QString& name) {
        const QString path = makeMp3(name, intro);
        FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path)}, 20000);
        EXPECT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
        const auto identified = client.indexesOf("OVD_TRACK_IDENTIFIED");
        return identified.empty() ? Event() : client.events()[identified[0]];
    };
    const QString port = QStringLiteral("IdentificationPort");

    // Two runs over one database, each with its services on new ports.
    for (const char* track : {"first.mp3", "second.mp3"}) {
        SCOPED_TRACE(track);
        startServices(anyTrack(200, kAnswer));
        startDaemon();
        const Event identified = identify(QString::fromLatin1(track));
        EXPECT_EQ(identified.attribute("Track_State"), "4") << text(log());
        EXPECT_EQ(identified.attribute("Track_Title"), kTitle);
        EXPECT_EQ(stopDaemon(), 0);
        EXPECT_EQ(stopServiceAndCountRequests(), 1);
        // The run's values were used, not kept.
        EXPECT_FALSE(dbValue("SELECT value FROM settings WHERE name=?", {port}).isValid());
    }

    // A port set in the table by hand wins over the run's environment.
    startServices(anyTrack(200, answerXml("Chosen", "By Hand", "Table", "", "")));
    auto chosen = std::move(service);
    const std::string chosenOutput = serviceOutput;
    const int chosenPort = servicePort;
    startServices(anyTrack(200, kAnswer));
    dbValue("INSERT INTO settings (name, value) VALUES (?, ?)", {port, QString::number(chosenPort)});
    startDaemon();
    const Event identified = identify(QStringLiteral("third.mp3"));
    EXPECT_EQ(identified.attribute("Track_Title"), "Chosen") << text(log());
    EXPECT_EQ(identified.attribute("Track_Album"), "Table");
    EXPECT_EQ(stopDaemon(), 0);
    EXPECT_EQ(stopServiceAndCountRequests(), 0);
    service = std::move(chosen);
    serviceOutput = chosenOutput;
    EXPECT_EQ(stopServiceAndCountRequests(), 1);
    EXPECT_EQ(dbValue("SELECT value FROM settings WHERE name=?", {port}).toInt(), chosenPort);
}

TEST_F(Labeler, AStopDuringASlowIdentificationEndsPromptlyAndLeavesTheTrackNew) {
    startServices(anyTrack(200, kAnswer), 120000);
    startDaemon();
    const QString path = makeMp3(QStringLiteral("slow.mp3"), intro);
    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path)}, 30000);
    ASSERT_TRUE(client.readUntil([](const std::vector<Event>& events) { return hasStatus(events, "4"); }));
    // The request is with the service, which keeps it for two minutes.
    msgtest::spin(300);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(forward("stop"), 1);
    ASSERT_TRUE(logHas("identification thread stopped successfully", 20000)) << text(log());
    // Well within the controller's 20-second time-out: the identification
    // was cancelled, not waited for, and nothing was terminated.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(log().contains("timed out to stop"));
    EXPECT_EQ(stateOf(path), 0);  // not marked unidentified by the cancel
    ASSERT_TRUE(client.readUntil([](const std::vector<Event>& events) { return hasStatus(events, "7"); }));

    // The daemon goes on serving, and resumes the same track after a start.
    EXPECT_EQ(forward("start"), 1);
    ASSERT_TRUE(client.readUntil([](const std::vector<Event>& events) {
        int identifying = 0;
        for (const Event& e : events) identifying += e.name == "OVD_STATUS_CHANGED" && e.attribute("Status") == "4";
        return identifying >= 2;
    }));
    // Ending the daemon during the slow answer is prompt too.
    timer.restart();
    EXPECT_EQ(stopDaemon(), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(log().trimmed().endsWith("Daemon is exiting with code 0")) << text(log());
    EXPECT_EQ(stateOf(path), 0);
}

TEST_F(Labeler, APausedWorkerLeavesNewTracksAloneAndTakesThemUpAfterTheResume) {
    startServices(anyTrack(200, kAnswer));
    startDaemon();
    EXPECT_EQ(forward("stop"), 1);
    ASSERT_TRUE(logHas("identification thread stopped successfully"));

    const QString path = makeMp3(QStringLiteral("paused.mp3"), intro);
    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path)}, 20000);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_ADDED", 1));
    msgtest::spin(1500);
    EXPECT_EQ(stateOf(path), 0);

    EXPECT_EQ(forward("start"), 1);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
    EXPECT_EQ(client.events()[client.indexesOf("OVD_TRACK_IDENTIFIED")[0]].attribute("Track_Title"), kTitle);
    EXPECT_EQ(stateOf(path), 4);
    EXPECT_EQ(stopDaemon(), 0);
}

// What the service answers, and what becomes of the track.
struct AnswerCase {
    const char* name;
    int status;
    std::string answer;
    int state;           // the stored state afterwards
    const char* artist;  // the stored artist afterwards
    const char* album;   // the stored album afterwards
    const char* logged;  // what the log says of it
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class LabelerAnswers : public Labeler, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LabelerAnswers, DecideTheTracksState) {
    const AnswerCase& c = GetParam();
    startServices(anyTrack(c.status, c.answer));
    startDaemon();
    const QString path = makeMp3(QStringLiteral("answer.mp3"), intro);
    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(path)}, 20000);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
    const Event& identified = client.events()[client.indexesOf("OVD_TRACK_IDENTIFIED")[0]];
    EXPECT_EQ(identified.attribute("Track_State"), std::to_string(c.state));
    EXPECT_EQ(identified.attribute("Track_Artist"), c.artist);
    EXPECT_EQ(identified.attribute("Track_Album"), c.album);
    EXPECT_EQ(stateOf(path), c.state);
    EXPECT_TRUE(logHas(QString::fromUtf8(c.logged))) << text(log());
}

INSTANTIATE_TEST_SUITE_P(Service, LabelerAnswers,
                         ::testing::Values(AnswerCase{"UnknownArtistInAnyCaseWithoutAlbumIsNoData", 200,
                                                      answerXml("T", "unknown ARTIST", "", "G", ""), 2, "The Band",
                                                      "First Album", "returned no data for track"},
                                           AnswerCase{"UnknownArtistAndUnknownAlbumIsNoData", 200,
                                                      answerXml("T", "Unknown Artist", "UNKNOWN ALBUM", "", ""), 2,
                                                      "The Band", "First Album", "returned no data for track"},
                                           AnswerCase{"AnAlbumWithoutArtistIsData", 200,
                                                      answerXml("T", "", "Some Album", "", ""), 4, "Unknown artist",
                                                      "Some Album", "lookup is complete"},
                                           AnswerCase{"AnUnknownArtistWithARealAlbumIsData", 200,
                                                      answerXml("T", "Unknown Artist", "Real", "", ""), 4,
                                                      "Unknown Artist", "Real", "lookup is complete"},
                                           AnswerCase{"AFailedServiceGivesNoData", 503, "busy", 2, "The Band",
                                                      "First Album", "getPelorind return NULL unexpentedly"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Labeler, ATrackThatCannotBeSavedIsSkippedUntilTheNextCycle) {
    startServices(anyTrack(200, kAnswer));
    startDaemon();
    // Every update of this one track's row fails.
    dbExec(
        "CREATE TRIGGER stuck BEFORE UPDATE ON track WHEN NEW.path LIKE '%/stuck.mp3' "
        "BEGIN SELECT RAISE(ABORT, 'stuck'); END");
    const QString stuck = makeMp3(QStringLiteral("stuck.mp3"), intro);
    const QString fine = makeMp3(QStringLiteral("fine.mp3"), intro);

    // Both tracks are in the library before the worker looks: a track added
    // while it is busy would rightly start a second cycle of its own.
    EXPECT_EQ(forward("stop"), 1);
    ASSERT_TRUE(logHas("identification thread stopped successfully"));
    FrontEndProgram client({"OVD_ADD_TRACK", "path=" + text(stuck), "OVD_ADD_TRACK", "path=" + text(fine)}, 20000);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_ADDED", 2));
    EXPECT_EQ(forward("start"), 1);

    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
    const std::size_t identified = client.indexesOf("OVD_TRACK_IDENTIFIED")[0];
    EXPECT_EQ(client.events()[identified].attribute("Track_Id"), std::to_string(trackId(fine)));
    // The worker goes to sleep instead of taking the stuck track again and again.
    ASSERT_TRUE(client.readUntil([identified](const std::vector<Event>& events) {
        return hasStatus({events.begin() + static_cast<std::ptrdiff_t>(identified), events.end()}, "5");
    }));
    msgtest::spin(2500);
    EXPECT_EQ(stateOf(stuck), 0);
    EXPECT_EQ(log().count("threadProc Can't save track " + QString::number(trackId(stuck))), 1) << text(log());

    // A new track starts a new cycle, which tries the stuck one once more.
    const QString later = makeMp3(QStringLiteral("later.mp3"), intro);
    FrontEndProgram second({"OVD_ADD_TRACK", "path=" + text(later)}, 20000);
    ASSERT_TRUE(second.readUntilCount("OVD_TRACK_IDENTIFIED", 1)) << text(log());
    msgtest::spin(1000);
    EXPECT_EQ(log().count("threadProc Can't save track"), 2);
    EXPECT_EQ(stopDaemon(), 0);
    EXPECT_EQ(stopServiceAndCountRequests(), 4);  // stuck twice, fine, later
}

TEST_F(Labeler, AWorkerThatCannotStartIsAnnouncedStoppedNotAlive) {
    // The program in a folder without the analyser beside it.
    const QString folder = dataHome() + QStringLiteral("/lonely");
    QDir().mkpath(folder);
    const std::string lonely = text(folder) + "/Tagwright";
    if (::link(binary("Tagwright").c_str(), lonely.c_str()) != 0) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(binary("Tagwright")), folder + QStringLiteral("/Tagwright")));
    }
    startServices(anyTrack(200, kAnswer));
    startDaemon(lonely);
    ASSERT_TRUE(logHas("orxcore can't be found at")) << text(log());
    ASSERT_TRUE(logHas("Can't initialize Orvanta SDK"));

    FrontEndProgram client({"OVD_GET_STATUS", "OVD_START"}, 3000);
    ASSERT_TRUE(client.readUntil([](const std::vector<Event>& events) {
        int stopped = 0;
        for (const Event& e : events) stopped += e.name == "OVD_STATE_CHANGED" && e.attribute("State_Running") == "0";
        return stopped >= 1;
    }));
    // Before the start: the dead worker's status is "Terminated"; after the
    // failed start it is announced running, then stopped.
    const Event& status = client.events()[client.indexesOf("OVD_STATUS_CHANGED")[0]];
    EXPECT_EQ(status.attribute("Status"), "7");
    std::vector<std::string> states;
    for (size_t index : client.indexesOf("OVD_STATE_CHANGED"))
        states.push_back(client.events()[index].attribute("State_Running"));
    EXPECT_EQ(states, (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(stopDaemon(), 0);
}

// Many tracks added at once are all identified. The count is the
// environment's TW_LABELER_BULK_TRACKS (each identification takes about a
// second, so the default stays small for CI; 500 is the full run).
TEST_F(Labeler, ManyTracksAddedAtOnceAreAllIdentified) {
    const char* configured = std::getenv("TW_LABELER_BULK_TRACKS");
    const int count = configured != nullptr && std::atoi(configured) > 0 ? std::atoi(configured) : 8;
    startServices(anyTrack(200, kAnswer));
    startDaemon();
    std::vector<std::string> requests;
    const QString first = makeMp3(QStringLiteral("bulk-0.mp3"), intro);
    for (int i = 0; i < count; ++i) {
        const QString path = dataHome() + QStringLiteral("/music/bulk-%1.mp3").arg(i);
        if (i > 0) {
            ASSERT_TRUE(QFile::copy(first, path));
        }
        requests.insert(requests.end(), {"OVD_ADD_TRACK", "path=" + text(path)});
    }
    FrontEndProgram client(requests, 5000 * count + 20000);
    ASSERT_TRUE(client.readUntilCount("OVD_TRACK_IDENTIFIED", count)) << text(log());
    QSet<QString> ids;
    for (size_t index : client.indexesOf("OVD_TRACK_IDENTIFIED")) {
        ids.insert(QString::fromStdString(client.events()[index].attribute("Track_Id")));
        EXPECT_EQ(client.events()[index].attribute("Track_Title"), kTitle);
    }
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(dbValue("SELECT COUNT(*) FROM track WHERE trackState=4").toInt(), count);
    EXPECT_EQ(stopDaemon(), 0);
    EXPECT_EQ(stopServiceAndCountRequests(), count);
}

}  // namespace
