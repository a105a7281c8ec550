// The role delegates and the worker base.
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "Shared/ovdtrack.h"
#include "daemon/IdleWorker.h"
#include "daemon/RoleDelegates.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/Shared/store_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <memory>
#include <thread>

namespace {

using OVD::GlobalSettings;
using storetest::LogCapture;

// One row of expectations per role. Both Roles tests loop over these rows, so each check runs for
// both delegates. `make` hands out a new delegate, which the test puts into a unique_ptr.
struct Role {
    const char* name;
    std::function<OVD::RoleDelegate*()> make;
    const char* socket;
    QString (*cacheFile)();
    // A single flag is enough: the dj ownership of a track is checked as its negation.
    bool labelerOwned;
    const OVD::GlobalSettingsItem* complete;
    const OVD::GlobalSettingsItem* path;
    const OVD::GlobalSettingsItem* name_;
    const OVD::GlobalSettingsItem* type;
    const char* cacheLog;
    int schedulesLeft;  // of one stored schedule, after the clean-up
};

// The rows differ in more than names: cleaning the labeler library leaves the stored schedule (1
// row), while cleaning the dj library removes it (0 rows).
const Role roles[] = {
    {"labeler", [] { return new OVD::LabelerAppControllerDelegate; }, "labelersocket",
     &OVD::OVDDir::pathToOrxCacheFileForLabeler, true, &OVD::LABELER_LIBRARY_COMPLETE, &OVD::LABELER_LIBRARY_PATH,
     &OVD::LABELER_LIBRARY_NAME, &OVD::LABELER_LIBRARY_TYPE, "can't delete orx cache file for labeler", 1},
    {"dj", [] { return new OVD::DjAppControllerDelegate; }, "djsocket", &OVD::OVDDir::pathToOrxCacheFileForDj, false,
     &OVD::DJ_LIBRARY_COMPLETE, &OVD::DJ_LIBRARY_PATH, &OVD::DJ_LIBRARY_NAME, &OVD::DJ_LIBRARY_TYPE,
     "can't delete orx cache file for dj", 0},
};

class Roles : public storetest::StoreTest {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a database that
    // did not open.
    void SetUp() override { ASSERT_TRUE(openDatabase()); }

    // Rows go in parents first: artist, album, track, then the rows that name the track. The ids
    // are fixed and the inserts replace, so a test can call this again for the next role without
    // piling up copies of the track.
    void storeOneOfEach() {
        exec("INSERT OR REPLACE INTO artist (id, artist) VALUES (1, 'A')");
        exec("INSERT OR REPLACE INTO album (id, album, artistId) VALUES (1, 'B', 1)");
        exec("INSERT OR REPLACE INTO track (id, path, albumId, trackState) VALUES (1, '/m/1.mp3', 1, 0)");
        exec("INSERT OR REPLACE INTO labelerLibrary (trackId) VALUES (1)");
        exec("INSERT OR REPLACE INTO djLibrary (trackId) VALUES (1)");
        exec("INSERT OR REPLACE INTO djSchedule (id, pathToDjFile) VALUES (1, '/d/x.v3dj')");
    }
};

TEST_F(Roles, EachRoleNamesItsSocketMarksItsTracksAndCleansItsOwnLibrary) {
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        std::unique_ptr<OVD::RoleDelegate> delegate(role.make());
        EXPECT_EQ(delegate->serverSocketName(), role.socket);

        OVD::Track track;
        // Ownership is exclusive: marking a track for one role must not leave it looking owned by
        // the other.
        delegate->setTrackOwner(&track);
        EXPECT_EQ(track.isOwnedByLabeler(), role.labelerOwned);
        EXPECT_EQ(track.isOwnedByDj(), !role.labelerOwned);

        // The factory gives back a worker that is not yet running and that the test must delete.
        // Its status can be asked for without wanting the id or the path, by passing null for
        // both.
        std::unique_ptr<OVD::IdentificationThread> worker(delegate->createIdentificationThread());
        ASSERT_TRUE(worker);
        EXPECT_FALSE(worker->isRunning());
        EXPECT_EQ(worker->status(nullptr, nullptr), OVD::IdentificationThread::Unknown);

        storeOneOfEach();
        QFile cache(role.cacheFile());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write("cache");
        cache.close();
        // Set the complete flag first, so that the "0" checked below can only come from the
        // clean-up and not from a flag that was never set.
        ASSERT_TRUE(delegate->completeDatabase(true));
        EXPECT_TRUE(GlobalSettings::valueAsBool(*role.complete));

        // The arguments are path, name and type in that order, as the three setting checks below
        // show. The track sits in both library tables, yet either role's clean-up is expected to
        // remove it.
        ASSERT_TRUE(delegate->cleanDatabase("/lib/a.xml", "Library", "2"));
        EXPECT_FALSE(QFile::exists(role.cacheFile()));
        EXPECT_EQ(rowCount("track"), 0);
        EXPECT_EQ(rowCount("djSchedule"), role.schedulesLeft);
        EXPECT_EQ(GlobalSettings::value(*role.type), "2");
        EXPECT_EQ(GlobalSettings::value(*role.path), "/lib/a.xml");
        EXPECT_EQ(GlobalSettings::value(*role.name_), "Library");
        EXPECT_EQ(GlobalSettings::value(*role.complete), "0");

        // No cache file: straight to the tables.
        storeOneOfEach();
        EXPECT_TRUE(delegate->cleanDatabase("/lib/b.xml", "Other", "1"));
        EXPECT_EQ(rowCount("track"), 0);
        // The labeler's clean-up keeps the schedule, so it is removed by hand before the next
        // role's turn.
        exec("DELETE FROM djSchedule");
    }
}

// The cache file has to go before any table or setting is touched. If that fails, cleanDatabase
// returns false with a warning, and both the rows and the old path must still be there.
TEST_F(Roles, ACacheFileThatCannotBeDeletedLeavesTheDatabaseAsItWas) {
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        std::unique_ptr<OVD::RoleDelegate> delegate(role.make());
        storeOneOfEach();
        // A known old value makes it visible whether the failed call wrote its "/new" path.
        GlobalSettings::setValue(*role.path, QStringLiteral("/old"));
        // A folder with content in the cache file's place cannot be removed as a file.
        ASSERT_TRUE(QDir().mkpath(role.cacheFile() + "/inside"));
        LogCapture log;
        EXPECT_FALSE(delegate->cleanDatabase("/new", "New", "2"));
        EXPECT_TRUE(log.has('W', {"cleanDatabase", role.cacheLog}));
        EXPECT_EQ(rowCount("track"), 1);
        EXPECT_EQ(rowCount("labelerLibrary"), 1);
        EXPECT_EQ(rowCount("djSchedule"), 1);
        EXPECT_EQ(GlobalSettings::value(*role.path), "/old");
        // Undo the blockade and empty the tables in the reverse order of the inserts, so that rows
        // go before the rows they refer to.
        QDir(role.cacheFile()).removeRecursively();
        exec("DELETE FROM labelerLibrary");
        exec("DELETE FROM djLibrary");
        exec("DELETE FROM djSchedule");
        exec("DELETE FROM track");
        exec("DELETE FROM album");
        exec("DELETE FROM artist");
    }
}

// A worker whose loop can be told to ignore the running flag, with its
// status setter open to the test.
class ProbeWorker : public OVD::IdleWorker {
public:
    ProbeWorker() : IdleWorker({}) {}
    using IdentificationThread::setStatus;
    // Atomic, because the test thread writes it while the worker's loop reads it.
    std::atomic<bool> stubborn{false};
    // Counts runs, not turns of the loop: it goes up once on entry to threadProc. The tests wait
    // for it to know that the body has really begun.
    std::atomic<int> loops{0};

protected:
    // Checks both flags about every 10 ms. While `stubborn` is set, clearing m_running alone does
    // not end the loop, which imitates a worker busy with a long piece of work.
    void threadProc() override {
        ++loops;
        while (m_running || stubborn) msleep(10);
    }
};

TEST(Worker, StatusNamesCoverEveryValueAndAnythingElse) {
    using S = OVD::IdentificationThread;
    // The values are plain ints so that numbers outside the enumeration, 9 and -1, can be tried as
    // well. They must give a text too.
    const std::pair<int, const char*> names[] = {
        {0, "Initializing"},
        {1, "Pass 1"},
        {2, "Pass 2"},
        {3, "Generating Playlist"},
        {4, "Identifying via Pelorind"},
        {5, "Sleeping"},
        {6, "Exiting"},
        {7, "Terminated"},
        {8, "Unknown (initial state)"},
        {9, "Unexpected state"},
        {-1, "Unexpected state"},
    };
    for (const auto& [value, text] : names) EXPECT_EQ(S::statusName(static_cast<S::Status>(value)), text) << value;
}

TEST(Worker, AStatusEqualToTheLastAnnouncedOneIsAnnouncedOnceAcrossWorkers) {
    storetest::ensureApplication();
    // Qt needs the type registered before it can carry such an argument through a queued
    // connection.
    qRegisterMetaType<OVD::IdentificationThread::Status>("OVD::IdentificationThread::Status");
    ProbeWorker first;
    int firstCount = 0;
    // A connection to a lambda without a context object runs directly in the emitting thread, so
    // the count is up to date as soon as setStatus returns.
    QObject::connect(&first, &OVD::IdentificationThread::statusChanged, [&] { ++firstCount; });
    first.setStatus(OVD::IdentificationThread::Identifying, 4, "/m/a.mp3");
    first.setStatus(OVD::IdentificationThread::Identifying, 4, "/m/a.mp3");
    // Only the case of the path differs, and that counts as a change. Of the three calls the first
    // and this one are announced, which makes 2.
    first.setStatus(OVD::IdentificationThread::Identifying, 4, "/m/A.mp3");
    EXPECT_EQ(firstCount, 2);
    int id = 0;
    QString path;
    EXPECT_EQ(first.status(&id, &path), OVD::IdentificationThread::Identifying);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(path, "/m/A.mp3");

    ProbeWorker second;
    int secondCount = 0;
    QObject::connect(&second, &OVD::IdentificationThread::statusChanged, [&] { ++secondCount; });
    // The last announced status is shared by all workers in the process. It equals what `first`
    // sent last, so this worker stays silent although it never announced anything itself.
    second.setStatus(OVD::IdentificationThread::Identifying, 4, "/m/A.mp3");
    EXPECT_EQ(secondCount, 0);  // the process already announced it
}

TEST(Worker, StopWaitsForTheLoopAndForcesOnlyWhenAsked) {
    storetest::ensureApplication();
    ProbeWorker never;
    EXPECT_TRUE(never.stop(20000, true));  // never started: ended at once

    ProbeWorker worker;
    // Atomic, because stateChanged can be emitted from the worker's thread and the lambda runs in
    // whichever thread emits.
    std::atomic<int> states{0};
    QObject::connect(&worker, &OVD::IdentificationThread::stateChanged, [&] { ++states; });
    worker.startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return worker.loops == 1; }, 5000));
    EXPECT_TRUE(worker.stop(5000, false));
    EXPECT_FALSE(worker.isRunning());

    worker.stubborn = true;
    worker.startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return worker.loops == 2; }, 5000));
    QElapsedTimer timer;
    timer.start();
    // Without force, stop gives up after its full 300 ms and returns false, leaving the thread
    // running.
    EXPECT_FALSE(worker.stop(300, false));
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_TRUE(worker.isRunning());
    // The request made by the failed stop stays in force: m_running is already false, so clearing
    // this flag is enough for the loop to end without a second stop.
    worker.stubborn = false;
    EXPECT_TRUE(worker.wait(5000));
    EXPECT_TRUE(msgtest::waitFor([&] { return states == 4; }, 5000));  // two runs: true, false each

    // Forced: the thread is never cut off from outside (it may hold a lock);
    // the stop waits past its time-out until the loop ends, and the
    // worker's clean-up runs.
    worker.stubborn = true;
    worker.startWorker();
    ASSERT_TRUE(msgtest::waitFor([&] { return worker.loops == 3; }, 5000));
    std::atomic<bool> forcedResult{false};
    std::atomic<bool> forcedReturned{false};
    // A forced stop blocks until the loop ends, so it runs in a thread of its own while this one
    // stays free to release the loop.
    std::thread stopper([&] {
        forcedResult = worker.stop(200, true);
        forcedReturned = true;
    });
    // 600 ms is well past the 200 ms time-out, so a stop that had given up would have returned by
    // now.
    msgtest::spin(600);
    EXPECT_FALSE(forcedReturned);
    EXPECT_TRUE(worker.isRunning());
    worker.stubborn = false;
    stopper.join();
    EXPECT_TRUE(forcedResult);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_TRUE(msgtest::waitFor([&] { return states == 6; }, 5000));  // the third run's false came too

    // A stop before the thread has begun its body is not lost.
    worker.stubborn = false;
    // This time there is no wait for `loops`, so the stop may come before threadProc is entered.
    // If starting up set the running flag again, the loop would go on and the stop would return
    // false.
    worker.startWorker();
    EXPECT_TRUE(worker.stop(5000, false));
}

}  // namespace
