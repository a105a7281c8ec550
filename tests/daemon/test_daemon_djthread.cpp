// The DJ worker: its analysis passes and the generation of due playlists,
// on an engine the test drives.
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddjschedule.h"
#include "Shared/ovdtrack.h"
#include "daemon/DjThread.h"
#include "daemon/FacadeDjEngine.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/Shared/store_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>

#include <atomic>
#include <ctime>
#include <memory>
#include <utility>

namespace {

// Generous, so a machine busy with other tests still lets the worker see its
// stop; a worker that never ends still fails.
constexpr int kStopMs = 30000;

using OVD::DjMix;
using OVD::DjMixRequest;
using OVD::DjSchedule;
using OVD::GlobalSettings;
using OVD::Track;
using storetest::LogCapture;

// An engine whose answers the test sets; it records the mixes asked for.
class ScriptedEngine : public OVD::DjEngine {
public:
    // What the engine reports for one path. In the first test's table, 0 ends as Consistent after
    // one pass, a mixable 2 goes through a second pass, and negative values end as Failed.
    struct Result {
        int status;
        bool mixable;
    };
    // Paths that add() turns down. Like the other plain containers here it has no lock, so a test
    // fills it before the worker starts.
    QSet<QString> refuseAdd;
    bool refuseProcessing = false;
    std::atomic<bool> runUntilStopped{false};  // processing ends only on stop()
    QHash<QString, Result> results;            // what processing finds, by path
    // Handed out unchanged for each request, so a test sets outcome and files before it triggers
    // generation. The default is a mix that was made but holds no files.
    DjMix mix{DjMix::Made, {}};
    QString linkTo;  // when set, each work folder gets a link "outside" to it

    // Returns a copy taken under the lock, so the caller can go through it while the worker may
    // still be adding requests.
    QList<DjMixRequest> requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // Whether each request's work folder existed while its mix was made.
    QList<bool> foldersSeen() const {
        QMutexLocker lock(&m_mutex);
        return m_foldersSeen;
    }

    bool start(const QString&) override { return true; }
    void shutdown() override {}
    // Clearing this flag is the one way out for a run started with runUntilStopped.
    void stop() override { m_processing = false; }
    bool hasTrack(const QString& path) override { return m_known.contains(path); }
    // A refused path never enters m_known, so hasTrack() stays false for it and processing can't
    // give it a result.
    bool add(const QString& path) override {
        if (refuseAdd.contains(path)) return false;
        m_known.insert(path);
        return true;
    }
    bool isProcessing() override { return m_processing; }
    // Finishes at once: results are in m_done before it returns, and isProcessing() is false
    // straight after unless runUntilStopped is set. A refused start returns first and leaves
    // m_done as it was.
    bool startProcessing(bool) override {
        if (refuseProcessing) return false;
        m_processing = runUntilStopped.load();
        // A known path with no entry in results gets nothing in m_done. That is how a test plays a
        // track the engine accepted and then lost.
        for (const QString& path : std::as_const(m_known))
            if (results.contains(path)) m_done.insert(path, results.value(path));
        return true;
    }
    void flush() override {}
    // Leaves both outputs untouched when the path has no result, so callers must look at the
    // return value first.
    bool trackResult(const QString& path, int* status, bool* mixable) override {
        if (!m_done.contains(path)) return false;
        *status = m_done.value(path).status;
        *mixable = m_done.value(path).mixable;
        return true;
    }
    // Takes its evidence while the mix is being made, because the worker removes the work folder
    // afterwards and a later look would find nothing.
    DjMix createMixForDj(const DjMixRequest& request) override {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        // Looks for the copy under the fixture's file name, evening.v3dj, not for just any DJ
        // file.
        m_foldersSeen.append(QFileInfo(request.workFolder + "/evening.v3dj").isFile());
        if (!linkTo.isEmpty()) QFile::link(linkTo, request.workFolder + "/outside");
        return mix;
    }

private:
    // Atomic because a test polls isProcessing() from its own thread while the worker's thread
    // starts and stops processing.
    std::atomic<bool> m_processing{false};
    QSet<QString> m_known;
    QHash<QString, Result> m_done;
    mutable QMutex m_mutex;
    QList<DjMixRequest> m_requests;
    QList<bool> m_foldersSeen;
};

// Gives each test a database, a playlist folder, a DJ file and a worker that is built but not
// started. Analysis tests call startWorker() and wait; playlist tests call the generating method
// directly, so it runs on the test's thread and needs no waiting.
class DjWorker : public storetest::StoreTest {
protected:
    void SetUp() override {
        // The tz member has already put UTC into the environment; this makes the C library read it
        // again before any local time is worked out.
        tzset();
        storetest::ensureApplication();
        ASSERT_TRUE(openDatabase());
        // With all seven days allowed, the outcome doesn't depend on the weekday the tests happen
        // to run on.
        for (const auto* day : {&OVD::PLAYLIST_ON_MONDAY, &OVD::PLAYLIST_ON_TUESDAY, &OVD::PLAYLIST_ON_WEDNESDAY,
                                &OVD::PLAYLIST_ON_THURSDAY, &OVD::PLAYLIST_ON_FRIDAY, &OVD::PLAYLIST_ON_SATURDAY,
                                &OVD::PLAYLIST_ON_SUNDAY})
            ASSERT_TRUE(GlobalSettings::setValue(*day, true));
        playlists = dataHome() + "/playlists";
        ASSERT_TRUE(QDir().mkpath(playlists));
        ASSERT_TRUE(GlobalSettings::setValue(OVD::DJ_LIBRARY_PATH, playlists));
        // With 2 the worker writes .m3u files to the library path. With 1 it can't create a
        // playlist generator, which the discard test uses.
        ASSERT_TRUE(GlobalSettings::setValue(OVD::LABELER_LIBRARY_TYPE, 2));
        // These values come back in the mix request: variety 7 as songStyle, style 40 as
        // artistStyle, and energy with more="true" as 2.
        djFile = QString::fromStdString(dir.write("djs/evening.v3dj",
                                                  "<dj><name>Evening</name><variety>7</variety><style>40</style>"
                                                  "<recipe><tweak index=\"energy\" more=\"true\"/></recipe></dj>"));
        // The worker owns the engine. The raw pointer kept for scripting is valid only as long as
        // the worker lives.
        auto owned = std::make_unique<ScriptedEngine>();
        engine = owned.get();
        worker = std::make_unique<OVD::DjThread>(std::move(owned));
    }
    void TearDown() override {
        // The worker is null when SetUp gave up early, since TearDown runs even then. Tests that
        // stopped the worker themselves stop it a second time here.
        if (worker) worker->stop(kStopMs, true);
        tzset();
    }

    // Stores a track as the worker expects to find it: New, not yet analysed and owned by the DJ.
    // Uses EXPECT because ASSERT can't be used in a function that returns a value.
    int addDjTrack(const QString& path) {
        std::unique_ptr<Track> track(OVD::Database::instance()->createTrackObject());
        track->setPath(path);
        track->setAlbumAndArtist(QStringLiteral("Album"), QStringLiteral("Artist"));
        track->setState(Track::New);
        track->setOrxStatus(0);
        track->setOwnedByDj(true);
        EXPECT_TRUE(track->save());
        return track->id();
    }
    // Reads the stored row, not an object in memory, so it shows what the worker really saved.
    int stateOf(int id) { return scalar("SELECT trackState FROM track WHERE id=?", {id}).toInt(); }

    // A forced schedule of the DJ file, due at `nextRun`.
    int schedule(const QDateTime& nextRun, const QString& path = QString()) {
        // An empty path stands for the fixture's evening.v3dj.
        DjSchedule row(path.isEmpty() ? djFile : path);
        row.setPlaylistName(QStringLiteral("Evening"));
        row.setNextRun(nextRun);
        row.setForceCreation(true);
        EXPECT_TRUE(row.save());
        return row.id();
    }
    QStringList playlistFiles() const { return QDir(playlists).entryList({"*.m3u"}, QDir::Files, QDir::Name); }

    // In UTC every day has a midnight and lasts 24 hours, so due times built from a date and 00:00
    // never shift with daylight saving.
    testsupport::ScopedEnv tz{"TZ", "UTC"};
    QString playlists;
    QString djFile;
    ScriptedEngine* engine = nullptr;
    std::unique_ptr<OVD::DjThread> worker;
};

TEST_F(DjWorker, PassesGiveEachTrackTheStateItsAnalysisEarned) {
    struct Case {
        const char* path;
        bool addFails;
        bool known;  // processing knows a result
        int status;
        bool mixable;
        int state;  // at the end of both passes
    };
    const Case cases[] = {
        {"/music/added-not.mp3", true, false, 0, false, Track::Failed},  // never analysed: not passed as analysed
        {"/music/unknown.mp3", false, false, 0, false, Track::Failed},   // the engine lost it
        {"/music/second.mp3", false, true, 2, true, Track::Consistent},  // pass 1 -> 1, pass 2 -> 3
        {"/music/second-bad.mp3", false, true, -3, false, Track::Failed},
        {"/music/broken.mp3", false, true, -1, true, Track::Failed},
        {"/music/done.mp3", false, true, 0, true, Track::Consistent},
    };
    QHash<QString, int> ids;
    for (const Case& c : cases) {
        ids.insert(c.path, addDjTrack(c.path));
        if (c.addFails) engine->refuseAdd.insert(c.path);
        if (c.known) engine->results.insert(c.path, {c.status, c.mixable});
    }
    QList<int> announced;
    // The direct connection runs the lambda on the worker's thread as the signal is sent. The list
    // has no lock, so it is read only after stop() has ended that thread.
    QObject::connect(
        worker.get(), &OVD::IdentificationThread::trackIdentified, worker.get(),
        [&](int id, int, bool) { announced.append(id); }, Qt::DirectConnection);
    LogCapture log;
    worker->startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] {
        for (const Case& c : cases)
            if (stateOf(ids.value(c.path)) != c.state) return false;
        return true;
    })) << log.lines().join('\n').toStdString();
    ASSERT_TRUE(worker->stop(kStopMs, false));
    // Looks again after the stop, to catch a state that changed once more after the wait had
    // succeeded, and names the track concerned.
    for (const Case& c : cases) EXPECT_EQ(stateOf(ids.value(c.path)), c.state) << c.path;
    EXPECT_TRUE(log.has(
        'W', {"runPassForTracks", "Analysis failed for track", "/music/added-not.mp3", "because m_orx->add() failed"}));
    EXPECT_TRUE(log.has('W', {"runPassForTracks", "OrxInterface::getTrack() returned invalid track"}));
    // Six in pass 1, then the two second-pass tracks again.
    EXPECT_EQ(announced.size(), 8);
}

TEST_F(DjWorker, ProcessingThatCannotStartFailsTheWholeBatch) {
    engine->refuseProcessing = true;
    const int a = addDjTrack("/music/a.mp3");
    const int b = addDjTrack("/music/b.mp3");
    LogCapture log;
    worker->startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return stateOf(a) == Track::Failed && stateOf(b) == Track::Failed; }));
    ASSERT_TRUE(worker->stop(kStopMs, false));
    EXPECT_TRUE(log.has('W', {"doProcessing", "Can't start processing"}));
    EXPECT_TRUE(log.has('W', {"runPassForTracks", "Couldn't process", "2", "tracks"}));
}

TEST_F(DjWorker, ATrackThatCannotBeSavedDoesNotHoldTheFirstPassForEver) {
    engine->results.insert("/music/a.mp3", {0, true});
    const int id = addDjTrack("/music/a.mp3");
    // Set up after the track is stored, so it blocks just the worker's updates. Without it the
    // result {0, true} would make the track Consistent.
    exec("CREATE TRIGGER frozen BEFORE UPDATE ON track BEGIN SELECT RAISE(ABORT, 'frozen'); END");
    // Reaching the removal of old playlists shows the first pass ended.
    ASSERT_TRUE(GlobalSettings::setValue(OVD::PLAYLIST_DISCARD_AFTER, 0));
    LogCapture log;
    worker->startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return log.has('W', {"Wrong PLAYLIST_DISCARD_AFTER setting:"}); }))
        << log.count('W', QStringLiteral("can't save track"));
    ASSERT_TRUE(worker->stop(kStopMs, false));
    EXPECT_TRUE(log.has('W', {"threadProc", "can't save track", QString::number(id)}));
    // The row is still New and would be picked again by any fresh query, so the pass has to end
    // without counting on the saved state.
    EXPECT_EQ(stateOf(id), Track::New);
}

TEST_F(DjWorker, StoppingTheWorkerEndsTheEnginesProcessing) {
    engine->runUntilStopped = true;
    addDjTrack("/music/a.mp3");
    worker->startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return engine->isProcessing(); }));
    // Nothing but the engine's stop() ends this processing, so the worker must pass its own stop
    // on or the wait runs out.
    EXPECT_TRUE(worker->stop(kStopMs, false));
}

TEST_F(DjWorker, EachMissedDayGetsItsOwnPlaylistFromAPrivateCopyOfTheDjFile) {
    const QDate today = QDate::currentDate();
    // Due at midnight two days ago, so three runs are owed: that day, yesterday and today.
    const int id = schedule(QDateTime(today.addDays(-2), QTime(0, 0)));
    engine->mix.files = {QStringLiteral("/music/one.mp3"), QStringLiteral("/music/two.mp3")};
    QList<int> generatedIds;
    QObject::connect(
        worker.get(), &OVD::IdentificationThread::playlistGenerated, worker.get(),
        [&](int djId) { generatedIds.append(djId); }, Qt::DirectConnection);
    // Removing a work folder never follows a link out of it.
    const QString outside = dataHome() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile kept(outside + "/keep.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    engine->linkTo = outside;
    // A second of slack, so that a lastRun stored without its milliseconds still passes the
    // comparison below.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Starts at -1 so that a count never written can't be taken for "none generated".
    int generated = -1;
    worker->generatePlaylistsIfNeeded(&generated);

    EXPECT_EQ(generated, 3);
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_EQ(generatedIds, (QList<int>{id, id, id}));
    QStringList expected;
    for (int back = 2; back >= 0; --back)
        expected << QStringLiteral("Evening created %1 at 00.00.00.m3u")
                        .arg(QLocale::c().toString(today.addDays(-back), QStringLiteral("MMMM d, yyyy")));
    // Names sort as text, not by date: "April 1" comes before "March 31", and "May 10" before "May
    // 9". The folder listing is ordered by name too.
    expected.sort();
    ASSERT_EQ(playlistFiles(), expected);
    for (const QString& name : expected) {
        QFile file(playlists + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "/music/one.mp3\n/music/two.mp3\n");
    }
    const DjSchedule row(id);
    // Three steps of one day from two days ago lead to tomorrow's midnight, so nothing is owed any
    // more.
    EXPECT_EQ(row.nextRun(), QDateTime(today.addDays(1), QTime(0, 0)));
    EXPECT_GE(row.lastRun(), before);

    const QList<DjMixRequest> requests = engine->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].djName, "Evening");
    EXPECT_EQ(requests[0].songStyle, 7);
    EXPECT_EQ(requests[0].artistStyle, 40);
    EXPECT_EQ(requests[0].energy, 2);
    EXPECT_TRUE(requests[0].seedPath.isEmpty());
    EXPECT_EQ(engine->foldersSeen(), (QList<bool>{true, true, true}));
    // The work folder is gone once the mix is done, and it never lay beside the user's own DJ
    // file.
    for (const DjMixRequest& request : requests) {
        EXPECT_FALSE(QFileInfo::exists(request.workFolder)) << request.workFolder.toStdString();
        EXPECT_NE(QFileInfo(request.workFolder).absolutePath(), QFileInfo(djFile).absolutePath());
    }
    EXPECT_NE(requests[0].workFolder, requests[1].workFolder);
}

TEST_F(DjWorker, ATrackArrivingOrAnEngineThatIsNotRunningLeavesTheScheduleDue) {
    const QDateTime due(QDate::currentDate().addDays(-1), QTime(0, 0));
    const int id = schedule(due);
    int generated = -1;

    // No track 99 exists; the notice alone is enough to hold generation back, although the
    // schedule has been due since yesterday.
    worker->onNewTrackAdded(99);
    LogCapture log;
    worker->generatePlaylistsIfNeeded(&generated);
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(DjSchedule(id).nextRun(), due);
    EXPECT_TRUE(log.has('D', {"generatePlaylistsIfNeeded", "new track is waiting for identification"}));

    // An engine that is not running makes no mix; the playlist stays owed.
    auto notRunning = std::make_unique<ScriptedEngine>();
    // NotRunning differs from Failed: here the schedule stays due, while a failed mix uses up its
    // day, as the next test shows.
    notRunning->mix = DjMix{DjMix::NotRunning, {}};
    OVD::DjThread idle(std::move(notRunning));
    OVD::FacadeDjEngine stopped;
    DjMixRequest request;
    request.djName = QStringLiteral("Evening");
    log.clear();
    EXPECT_EQ(stopped.createMixForDj(request).outcome, DjMix::NotRunning);
    EXPECT_TRUE(log.has('W', {"createMixForDj", "can't create a mix for dj", "Evening", "the engine is not started"}));
    idle.generatePlaylistsIfNeeded(&generated);
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(DjSchedule(id).nextRun(), due);
    // An attempt that made nothing must not count as a run either.
    EXPECT_FALSE(DjSchedule(id).lastRun().isValid());
    EXPECT_TRUE(playlistFiles().isEmpty());
}

TEST_F(DjWorker, AFailedScheduleEndsTheCycleAndItsDayPasses) {
    struct Case {
        const char* what;
        const char* djText;  // nullptr: no DJ file at the path
        DjMix::Outcome outcome;
        QStringList log;
    };
    const Case cases[] = {
        {"missing seed track",
         "<dj><name>Evening</name><seed>4242</seed></dj>",
         DjMix::Made,
         {"generatePlaylistsIfNeeded", "can't load track with id", "4242"}},
        {"no dj file", nullptr, DjMix::Made, {"generatePlaylistsIfNeeded", "dj file", "does not exist"}},
        {"engine refused the mix", "<dj><name>Evening</name></dj>", DjMix::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dataHome() + "/djs/" + c.what + ".v3dj";
        QDir().mkpath(dataHome() + "/djs");
        if (c.djText) {
            // The inner block closes the file, so its text is on disk before the worker reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.djText);
        }
        const QDateTime due(QDate::currentDate(), QTime(0, 0));
        const int id = schedule(due, path);
        // The mix carries a file even when the outcome is Failed, so a playlist written without
        // regard to the failure would show up in the folder.
        engine->mix = DjMix{c.outcome, {QStringLiteral("/music/one.mp3")}};
        LogCapture log;
        int generated = -1;
        worker->generatePlaylistsIfNeeded(&generated);
        EXPECT_EQ(generated, 0);
        EXPECT_GT(DjSchedule(id).nextRun(), due);
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(log.has('W', c.log)) << log.lines().join('\n').toStdString();
        }
        EXPECT_TRUE(playlistFiles().isEmpty());
        // Leaves the next case with its own schedule as the only one.
        ASSERT_TRUE(DjSchedule(id).remove());
    }
}

TEST_F(DjWorker, AScheduleWhoseNextRunCannotBeStoredIsTakenOnlyOnce) {
    const int id = schedule(QDateTime(QDate::currentDate(), QTime(0, 0)));
    // Comes after schedule() has saved the row. From here nextRun stays at today's midnight in the
    // database, so a loop relying on that alone would take the schedule again without end.
    exec("CREATE TRIGGER frozen BEFORE UPDATE ON djSchedule BEGIN SELECT RAISE(ABORT, 'frozen'); END");
    engine->mix.files = {QStringLiteral("/music/one.mp3")};
    LogCapture log;
    int generated = -1;
    worker->generatePlaylistsIfNeeded(&generated);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(playlistFiles().size(), 1);
    EXPECT_TRUE(log.has('W', {"generatePlaylistsIfNeeded", "dj", QString::number(id), "is due again on"}));
}

TEST_F(DjWorker, ADiscardAgeOfZeroRemovesNothingAndIsLogged) {
    ASSERT_TRUE(GlobalSettings::setValue(OVD::PLAYLIST_DISCARD_AFTER, 0));
    LogCapture log;
    worker->deleteOldPlaylists();
    EXPECT_TRUE(log.has('W', {"deleteOldPlaylists", "Wrong PLAYLIST_DISCARD_AFTER setting:", "0"}));
    ASSERT_TRUE(GlobalSettings::setValue(OVD::LABELER_LIBRARY_TYPE, 1));
    // Drops the first call's messages, so the next check can only be met by the second call.
    log.clear();
    worker->deleteOldPlaylists();
    EXPECT_TRUE(log.has('W', {"deleteOldPlaylists", "Can't create playlist generator"}));
}

TEST_F(DjWorker, TheWorkersOwnDatabaseConnectionEndsWithItsRun) {
    addDjTrack("/music/a.mp3");
    // What the thread leaves for its exit may run after the process began to
    // end; its connection must be gone by the time the thread says it finished.
    QStringList atFinish;
    // finished is sent from the ending thread itself; the direct connection lists the connections
    // at that very moment, not later from the test's event loop.
    QObject::connect(
        worker.get(), &QThread::finished, worker.get(), [&] { atFinish = QSqlDatabase::connectionNames(); },
        Qt::DirectConnection);
    worker->startWorker();
    // Expects the added track to have id 1. Any state but New will do, as it proves the worker
    // used its database connection.
    ASSERT_TRUE(msgtest::waitFor([&] { return stateOf(1) != Track::New; }));
    ASSERT_TRUE(worker->stop(kStopMs, false));
    EXPECT_FALSE(atFinish.isEmpty());  // the main thread's connection
    for (const QString& name : std::as_const(atFinish))
        EXPECT_FALSE(name.startsWith("ovd-thread-")) << name.toStdString();
}

TEST_F(DjWorker, TheFacadeEngineStartsOnlyWithTheAnalyserInTheBinariesFolder) {
    // The tests' own folder holds no analyser program.
    const QString bin = QCoreApplication::applicationDirPath();
    // A precondition: with the program present, start() could succeed and the rest would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(bin + "/orxcore"));
    OVD::FacadeDjEngine facade;
    LogCapture log;
    EXPECT_FALSE(facade.start(dataHome() + "/OVD/dj.cache"));
    EXPECT_TRUE(log.has('C', {"initOrvanta", "orxcore can't be found at", bin}))
        << log.lines().join('\n').toStdString();
    // Nothing started: every question gets the answer of an empty engine.
    EXPECT_FALSE(facade.hasTrack("/music/a.mp3"));
    EXPECT_FALSE(facade.add("/music/a.mp3"));
    EXPECT_FALSE(facade.startProcessing(true));
    // An odd starting value, so the check below shows that a failed query leaves the output alone.
    int status = 7;
    bool mixable = true;
    EXPECT_FALSE(facade.trackResult("/music/a.mp3", &status, &mixable));
    EXPECT_EQ(status, 7);
    // Both must also be harmless on an engine that never started.
    facade.stop();
    facade.shutdown();
}

}  // namespace
