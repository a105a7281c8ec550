// Whole runs of background processing against the stand-in analyser: a
// threaded run over many songs, a stop in the middle, the calling-thread run
// of one song, failing runs and a fingerprint that finds a known song.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <set>
#include <thread>

#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/WorkerThread.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "lookup/ClientSettings.h"
#include "tests/audio/JobFixtures.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using testsupport::ScopedEnv;

namespace {

// Drives background processing from start to finish with real child processes, and judges it by
// song flags, the reports gathered by the listener and what is left behind. A test adds songs with
// generated tones, sets the global settings or environment variables it needs, and then starts the
// workers. With 2 as the third argument the run is threaded and the test must wait for idle before
// looking at results; with 0 or 1 the work is finished when the call returns. Clean-up stops the
// workers before the engine and listener they use are destroyed.
class RunTest : public ::testing::Test {
protected:
    // These settings are globals that outlive a test, so they must be put back here: one test sets
    // numThreads to 3, another shortens the time limit, and another registers a look-up hook.
    void SetUp() override {
        setHomeDir(expand(home.path()).c_str());
        setInstallRoot(expand(jobtest::binDir()).c_str());
        ASSERT_TRUE(connectOrxCore());
        skipNetwork = true;
        useSHA1 = true;
        doAnalysis = true;
        numThreads = 1;
        analysisTimeoutMultiplier = 3.0;
        lookupHooks = LookupHooks();
    }
    // An assertion that fails half-way leaves the test early with workers possibly still running,
    // so both calls are needed even though a passing test is idle here already.
    void TearDown() override {
        stopWorkerThreads(&engine);
        waitUntilIdle();
        setHomeDir(nullptr);
    }

    // A song whose file is a tone of its own.
    Song* addSong(int index, double hz) {
        const std::wstring path =
            expand(media.write("song" + std::to_string(index) + ".fak", jobtest::wavBytes(2.0, hz)));
        auto t = librarytest::tags(L"Song " + std::to_wstring(index), L"Band " + std::to_wstring(index % 5), L"Album",
                                   L"Rock");
        t.seconds = 2;
        return librarytest::addTagged(engine, path, t);
    }

    bool waitUntilIdle(int seconds = 120) {
        for (int i = 0; i < seconds * 100 && areWorkersRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asks again instead of relying on the loop counter, so workers that finish during the
        // last 10 ms sleep still count as idle. The default of 120 seconds allows 12000 polls.
        return !areWorkersRunning();
    }

    int tasksOf(int kind, bool start, const std::wstring& path = L"") {
        // Takes the listener's mutex, which isn't recursive, so a test that already holds it must
        // not call this.
        std::lock_guard<std::mutex> hold(listener.mutex);
        int n = 0;
        for (auto& t : listener.tasks) n += t.kind == kind && t.start == start && (path.empty() || t.path == path);
        return n;
    }

    testsupport::TempDir home, media;
    jobtest::ProcessingListener listener;
    // Declared after the listener so that it is destroyed first, since members go in reverse order
    // and the engine was given the listener's address.
    Engine engine{&listener, false, false};
};

TEST_F(RunTest, ThreadedRunWithThreeDiskWorkersProcessesEverySong) {
    numThreads = 3;
    // The tones run from 150 Hz to 3090 Hz with no repeats, so no two files hold the same sound
    // and each song needs an analysis of its own.
    for (int i = 0; i < 50; ++i) addSong(i, 150 + 60 * i);
    std::vector<Song*> songs = engine.songs;
    ASSERT_TRUE(startWorkerThreads(&engine, songs, 2, nullptr, nullptr));
    ASSERT_TRUE(waitUntilIdle());

    for (Song* s : engine.songs) {
        SCOPED_TRACE(squash(s->getFull()));
        // The dead flag is in the mask but not in the expected value, so it must be clear; flags
        // outside the mask are ignored.
        EXPECT_EQ(s->flags & (kSongProcessed | kSongHasData | kSongDead), kSongProcessed | kSongHasData);
        EXPECT_NE(s->fingerprint, nullptr);
        EXPECT_NE(s->getCustomField(kFieldFileSHA1), nullptr);
    }
    std::lock_guard<std::mutex> hold(listener.mutex);
    ASSERT_FALSE(listener.progressKinds.empty());
    EXPECT_EQ(listener.progressKinds.front(), 0);
    EXPECT_EQ(listener.progressKinds.back(), 5);
    // One kind-3 report per song, when its analysis was applied.
    std::set<Song*> finished(listener.finishedSongs.begin(), listener.finishedSongs.end());
    EXPECT_EQ(listener.finishedSongs.size(), 50u);
    // The two sizes together rule out a swap: with one song reported twice and another missed, the
    // list would still have 50 entries but the set only 49.
    EXPECT_EQ(finished.size(), 50u);
    // Each song: one fingerprint and one analysis task, started and stopped
    // by a disk worker (ids 2 to 4), all successful.
    std::set<int> workerIds;
    int fingerprints = 0, analyses = 0;
    for (auto& t : listener.tasks) {
        workerIds.insert(t.worker);
        if (!t.start) {
            EXPECT_TRUE(t.ok);
        }
        if (t.start) (t.kind == 1 ? fingerprints : analyses)++;
    }
    EXPECT_EQ(fingerprints, 50);
    EXPECT_EQ(analyses, 50);
    EXPECT_EQ(listener.tasks.size(), 200u);
    for (int id : workerIds) EXPECT_TRUE(id >= 2 && id <= 4) << id;
    EXPECT_EQ(isWorking(), 0);
    EXPECT_TRUE(jobtest::analyserChildren().empty());
    EXPECT_TRUE(jobtest::folderEntries(home.path()).empty());
    EXPECT_EQ(workEngine.load(), nullptr);
}

TEST_F(RunTest, StopInTheMiddleReturnsToIdleWithNoAnalyserLeft) {
    numThreads = 3;
    for (int i = 0; i < 20; ++i) addSong(i, 150 + 60 * i);
    ScopedEnv hang("ORXCORE_HANG", "1");
    // Limits the hang to analyses, so fingerprints still complete and the workers get as far as
    // the step to be interrupted.
    ScopedEnv only("ORXCORE_COMMANDS", "analyze");
    std::vector<Song*> songs = engine.songs;
    ASSERT_TRUE(startWorkerThreads(&engine, songs, 2, nullptr, nullptr));
    // Wait until analyses hang in the workers.
    for (int i = 0; i < 3000 && jobtest::analyserChildren().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above gives up after 3000 polls of 5 ms, about 15 seconds. One hanging child is
    // enough for the stop to have something to interrupt.
    ASSERT_GE(jobtest::analyserChildren().size(), 1u);
    stopWorkerThreads(&engine);
    ASSERT_TRUE(waitUntilIdle(30));

    EXPECT_TRUE(jobtest::analyserChildren().empty());
    EXPECT_TRUE(jobtest::folderEntries(home.path()).empty());
    EXPECT_EQ(isWorking(), 0);
    EXPECT_EQ(listener.count(5), 1);
    // An interrupted run leaves its song as it was: not dead, not processed.
    for (Song* s : engine.songs) EXPECT_EQ(s->flags & (kSongDead | kSongProcessed), 0u);

    // The stop is not final: a new start finishes the work.
    unsetenv("ORXCORE_HANG");
    ASSERT_TRUE(startWorkerThreads(&engine, songs, 2, nullptr, nullptr));
    ASSERT_TRUE(waitUntilIdle());
    for (Song* s : engine.songs) EXPECT_TRUE(s->flags & kSongProcessed);
}

TEST_F(RunTest, CallingThreadRunOfOneSongYieldsItsFingerprint) {
    // The network step runs too; with no look-up client registered every
    // look-up fails and the song goes on to its next disk job.
    skipNetwork = false;
    Song* song = addSong(1, 440);
    std::vector<Song*> one{song};
    ASSERT_TRUE(startWorkerThreads(&engine, one, 1, nullptr, nullptr));
    // Checked without any wait: false straight after the call shows that no worker thread carries
    // on the work.
    EXPECT_FALSE(areWorkersRunning());
    ASSERT_NE(song->fingerprint, nullptr);
    EXPECT_TRUE(song->flags & kSongProcessed);
    EXPECT_TRUE(song->hasData());
    EXPECT_EQ(listener.progressKinds.front(), 0);
    EXPECT_EQ(listener.progressKinds.back(), 5);
    EXPECT_TRUE(jobtest::folderEntries(home.path()).empty());
}

// A run that the analyser spoils marks the song dead.
struct Spoiled {
    const char* name;
    const char* variable;
    const char* value;
    const char* command;
    // True where the analysis is spoiled: the fingerprint step came first and its result stays
    // with the song.
    bool keepsFingerprint;
};
void PrintTo(const Spoiled& s, std::ostream* out) { *out << s.name; }

// RunTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SpoiledRunTest : public RunTest, public ::testing::WithParamInterface<Spoiled> {};

TEST_P(SpoiledRunTest, MarksTheSongDeadAndKeepsNothingOfTheRun) {
    const Spoiled& p = GetParam();
    ScopedEnv control(p.variable, p.value);
    ScopedEnv only("ORXCORE_COMMANDS", p.command);
    Song* song = addSong(1, 440);
    std::vector<Song*> one{song};
    ASSERT_TRUE(startWorkerThreads(&engine, one, 0, nullptr, nullptr));
    EXPECT_TRUE(song->flags & kSongDead);
    EXPECT_FALSE(song->flags & kSongProcessed);
    EXPECT_FALSE(song->hasData());
    EXPECT_EQ(song->fingerprint != nullptr, p.keepsFingerprint);
    EXPECT_EQ(listener.count(3), 1);
    EXPECT_TRUE(jobtest::folderEntries(home.path()).empty());
    // A dead song is not queued again.
    listener.tasks.clear();
    ASSERT_TRUE(startWorkerThreads(&engine, one, 0, nullptr, nullptr));
    EXPECT_TRUE(listener.tasks.empty());
}

INSTANTIATE_TEST_SUITE_P(Controls, SpoiledRunTest,
                         ::testing::Values(Spoiled{"FingerprintExit3", "ORXCORE_EXIT_CODE", "3", "fp", false},
                                           Spoiled{"FingerprintShort", "ORXCORE_SHORT", "1", "fp", false},
                                           Spoiled{"AnalysisExit3", "ORXCORE_EXIT_CODE", "3", "analyze", true},
                                           Spoiled{"AnalysisFirstByte2", "ORXCORE_FIRST_BYTE", "2", "analyze", true},
                                           Spoiled{"AnalysisShort", "ORXCORE_SHORT", "1", "analyze", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, HangingAnalysisIsKilledAtTheTimeLimitAndTheRunGoesOn) {
    analysisTimeoutMultiplier = 1.0 / 60;  // one second for these songs
    // The three variables narrow the hang to the analysis of song1.fak, so the second song shows
    // that the run carries on after the kill.
    ScopedEnv hang("ORXCORE_HANG", "1");
    ScopedEnv only("ORXCORE_ONLY", "song1.fak");
    ScopedEnv commands("ORXCORE_COMMANDS", "analyze");
    Song* hanging = addSong(1, 440);
    Song* fine = addSong(2, 900);
    std::vector<Song*> songs{hanging, fine};
    ASSERT_TRUE(startWorkerThreads(&engine, songs, 0, nullptr, nullptr));
    EXPECT_TRUE(hanging->flags & kSongDead);
    EXPECT_TRUE(fine->flags & kSongProcessed);
    EXPECT_TRUE(jobtest::analyserChildren().empty());
}

TEST_F(RunTest, AKnownFingerprintGivesItsDataWithoutAnalysis) {
    skipNetwork = false;
    Song* first = addSong(1, 440);
    std::vector<Song*> list{first};
    ASSERT_TRUE(startWorkerThreads(&engine, list, 0, nullptr, nullptr));
    ASSERT_TRUE(first->flags & kSongProcessed);
    // Set by hand after the first run, so a 77 on the copy can only have come from this song.
    first->songID = 77;

    // The same sound in another file.
    const std::wstring copyPath = expand(media.write("copy.fak", testsupport::readFile(squash(first->getFull()))));
    auto t = librarytest::tags(L"Copy", L"Band", L"Album", L"Rock");
    t.seconds = 2;
    Song* copy = librarytest::addTagged(engine, copyPath, t);
    // Drops the entries of the first run, which include its analysis, so the counts below cover
    // the copy alone.
    listener.tasks.clear();
    list = {copy};
    ASSERT_TRUE(startWorkerThreads(&engine, list, 0, nullptr, nullptr));
    EXPECT_TRUE(copy->flags & kSongProcessed);
    EXPECT_TRUE(copy->hasData());
    EXPECT_EQ(copy->songID, 77);
    EXPECT_EQ(0, std::memcmp(copy->values, first->values, sizeof first->values));
    EXPECT_EQ(tasksOf(2, true), 0);  // no analysis run
    EXPECT_EQ(tasksOf(1, true), 1);
}

}  // namespace

namespace {

// The look-up client as a test registers it: the server knows the digest of
// songs whose title starts with "Known".
bool knowsDigests(Engine*, std::vector<Song*>& batch, int type, void*) {
    // Other look-up types report failure, so only the digest step can mark a song.
    if (type != 3) return false;
    for (Song* s : batch) {
        // Songs not known are left as they are, yet the batch still returns true: the look-up
        // itself worked, and these songs go on to fingerprint and analysis.
        if (std::wcsncmp(s->name, L"Known", 5) != 0) continue;
        s->values[0] = 1234;
        s->flags |= kSongHasData;
        s->setProcessed(true);
    }
    return true;
}

TEST_F(RunTest, SongsTheServerKnowsSkipTheLaterStages) {
    skipNetwork = false;
    lookupHooks.doMultipleLookups = knowsDigests;
    Song* unknown = addSong(1, 440);
    const std::wstring path = expand(media.write("known.fak", jobtest::wavBytes(2.0, 900)));
    auto t = librarytest::tags(L"Known song", L"Band", L"Album", L"Rock");
    t.seconds = 2;
    Song* known = librarytest::addTagged(engine, path, t);
    std::vector<Song*> songs{unknown, known};
    ASSERT_TRUE(startWorkerThreads(&engine, songs, 0, nullptr, nullptr));
    EXPECT_TRUE(known->flags & kSongProcessed);
    EXPECT_EQ(known->values[0], 1234);
    // No fingerprint and no tasks show that the digest answer came before the first analyser step.
    EXPECT_EQ(known->fingerprint, nullptr);
    EXPECT_EQ(tasksOf(1, true, known->getFull()), 0);
    EXPECT_EQ(tasksOf(2, true, known->getFull()), 0);
    EXPECT_TRUE(unknown->flags & kSongProcessed);
    EXPECT_EQ(tasksOf(1, true, unknown->getFull()), 1);
    EXPECT_EQ(tasksOf(2, true, unknown->getFull()), 1);
    // The known song was reported twice by the digest answer.
    std::lock_guard<std::mutex> hold(listener.mutex);
    EXPECT_EQ(std::count(listener.finishedSongs.begin(), listener.finishedSongs.end(), known), 2);
}

}  // namespace
