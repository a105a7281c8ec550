// Whole processing runs through the facade: three generated files (two MP3,
// one WAV) are added, processed by the stand-in analyser and reported
// through the hooks; the status counters follow.
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "facade/FacadeState.h"
#include "facade/OrxInterfaceImpl.h"
#include "tests/facade/FacadeFixture.h"

using facadetest::FacadeTest;

namespace {

// What the hooks heard, from the workers' threads.
struct HookLog {
    std::mutex mutex;
    std::map<std::wstring, std::vector<std::pair<int, bool>>> steps;
    int done = 0, checkpoints = 0;

    void install(OrxInterface& facade) {
        facade.setProcessingTrackHook([this](const wchar_t* path, int step, bool finished) {
            std::lock_guard<std::mutex> hold(mutex);
            steps[path].emplace_back(step, finished);
        });
        facade.setProcessingDoneHook([this] {
            std::lock_guard<std::mutex> hold(mutex);
            ++done;
        });
        facade.setProcessingCheckpointHook([this] {
            std::lock_guard<std::mutex> hold(mutex);
            ++checkpoints;
        });
    }
};

TEST_F(FacadeTest, ThreeFilesAreProcessedWithTrackHooksPerJobAndShowAsAnalysed) {
    ASSERT_NE(create(), nullptr);
    const std::vector<std::wstring> files = {tone("first", true, 220), tone("second", true, 660),
                                             tone("third", false, 1100)};
    for (const std::wstring& f : files) ASSERT_TRUE(facade->add(f.c_str())) << squash(f);
    int total, analysed, waiting, failed, names, stale;
    facade->getExtStatus(total, analysed, waiting, failed, names, stale);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(analysed, 0);

    HookLog hooks;
    hooks.install(*facade);
    ASSERT_TRUE(facade->startProcessing(false, false));
    // A second start while the run goes on starts nothing and says so.
    EXPECT_TRUE(facade->startProcessing(false, false));
    ASSERT_TRUE(waitForProcessingEnd());
    EXPECT_FALSE(Veltracore::areWorkersRunning());

    std::lock_guard<std::mutex> hold(hooks.mutex);
    EXPECT_EQ(hooks.done, 1);
    // Code 0 at the start and one report per song at least.
    EXPECT_GE(hooks.checkpoints, 4);
    ASSERT_EQ(hooks.steps.size(), 3u);
    const std::vector<std::pair<int, bool>> perJob = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const std::wstring& f : files) {
        SCOPED_TRACE(squash(f));
        EXPECT_EQ(hooks.steps[f], perJob);
    }

    facade->getExtStatus(total, analysed, waiting, failed, names, stale);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(analysed, 3);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(failed, 0);
    // No song has social data from a server yet.
    EXPECT_EQ(stale, 3);
    std::vector<OrxTrack> tracks;
    facade->getTracks(tracks, true);
    ASSERT_EQ(tracks.size(), 3u);
    for (const OrxTrack& t : tracks) {
        EXPECT_TRUE(t.isMixable());
        EXPECT_EQ(t.getStatus(), 1);
    }
}

TEST_F(FacadeTest, AFailedAnalysisCountsAsFailed) {
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(facade->add(tone("bad", false, 440).c_str()));
    setenv("ORXCORE_EXIT_CODE", "3", 1);
    setenv("ORXCORE_COMMANDS", "analyze", 1);
    ASSERT_TRUE(facade->startProcessing(false, false));
    const bool ended = waitForProcessingEnd();
    unsetenv("ORXCORE_EXIT_CODE");
    unsetenv("ORXCORE_COMMANDS");
    ASSERT_TRUE(ended);
    int total, analysed, waiting, failed, names;
    facade->getStatus(total, analysed, waiting, failed, names);
    EXPECT_EQ(std::make_tuple(total, analysed, failed), std::make_tuple(1, 0, 1));
    EXPECT_EQ(facade->getTrack(tone("bad", false, 440).c_str()).getStatus(), -2);
}

TEST_F(FacadeTest, StopWithWaitReturnsAfterTheWorkersAndTheFlagFollowsTheLastReport) {
    ASSERT_NE(create(), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(facade->add(tone("t" + std::to_string(i), false, 200 + 90 * i).c_str()));
    setenv("ORXCORE_HANG", "1", 1);
    ASSERT_TRUE(facade->startProcessing(false, false));
    EXPECT_TRUE(facade->isProcessing());
    facade->stopProcessing(true, false);
    unsetenv("ORXCORE_HANG");
    EXPECT_FALSE(Veltracore::areWorkersRunning());
    EXPECT_FALSE(facade->isProcessing());
    // The stop was a pause: processing starts again and finishes.
    ASSERT_TRUE(facade->startProcessing(false, false));
    ASSERT_TRUE(waitForProcessingEnd());
    int total, analysed, waiting, failed, names;
    facade->getStatus(total, analysed, waiting, failed, names);
    EXPECT_EQ(analysed, 3);
}

TEST_F(FacadeTest, EmptyLibraryStatusIsAllZeros) {
    ASSERT_NE(create(), nullptr);
    int v[6] = {7, 7, 7, 7, 7, 7};
    facade->getExtStatus(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (int x : v) EXPECT_EQ(x, 0);
}

}  // namespace

namespace {

// The listener side: which task reports reach the track hook, and the last
// report ending processing without a done hook.
TEST_F(FacadeTest, TaskReportsReachTheTrackHookOnlyForFingerprintAndAnalysisWithAPath) {
    ASSERT_NE(create(), nullptr);
    auto& listener = *static_cast<OrxInterfaceImpl*>(facade.get());
    std::vector<std::tuple<std::wstring, int, bool>> calls;
    facade->setProcessingTrackHook(
        [&](const wchar_t* path, int step, bool finished) { calls.emplace_back(path, step, finished); });
    struct Case {
        int type;
        const wchar_t* path;
        bool start;
        std::vector<std::tuple<std::wstring, int, bool>> expected;
    };
    const Case cases[] = {
        {1, L"/m/a.mp3", true, {{L"/m/a.mp3", 0, false}}},
        {1, L"/m/a.mp3", false, {{L"/m/a.mp3", 0, true}}},
        {2, L"/m/a.mp3", true, {{L"/m/a.mp3", 1, false}}},
        {2, L"/m/a.mp3", false, {{L"/m/a.mp3", 1, true}}},
        {3, L"/m/a.mp3", true, {}},
        {0, L"/m/a.mp3", false, {}},
        {1, nullptr, true, {}},
        {2, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        calls.clear();
        if (c.start)
            listener.startTask(nullptr, 2, c.type, c.path, 5, nullptr);
        else
            listener.stopTask(nullptr, 2, c.type, c.path, 5, true, nullptr);
        EXPECT_EQ(calls, c.expected);
    }
    facade->setProcessingTrackHook(nullptr);
    listener.startTask(nullptr, 2, 1, L"/m/a.mp3", 5, nullptr);

    // The end of the workers clears the flag, hook or no hook.
    facade::processing = true;
    listener.checkProgress(nullptr, nullptr, 5, nullptr);
    EXPECT_FALSE(facade->isProcessing());
}

}  // namespace
