// The job system without the analyser: job lists, time limits, estimates and
// duration trends, the order in which disk threads take jobs, the stage each
// song is given when processing starts, name batches and the status text.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "audio/Job.h"
#include "audio/JobSettings.h"
#include "audio/WorkerThread.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "lookup/ClientSettings.h"
#include "lookup/Transport.h"
#include "tests/audio/JobFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using librarytest::tags;

namespace {

// Builds a song that no engine knows and that has no artist set here. Jobs keep a raw pointer to
// it, so the returned owner must outlive every queue entry that names it. The length is stored as
// int16_t, so larger values than 32,767 would not survive the cast.
std::unique_ptr<Song> songOf(int seconds) {
    auto s = std::make_unique<Song>();
    s->folder = L"/nowhere";
    s->fileName = L"song.fak";
    s->seconds = static_cast<int16_t>(seconds);
    return s;
}

// Jobs are linked through their own next pointer, so the cases that matter are removing the tail,
// removing an absent job and taking jobs from the head. A job taken out with remove or getJob
// belongs to the caller, hence the unique_ptr wrappers; the job still queued at the end is left to
// clear.
TEST(JobList, KeepsOrderAndTailThroughRemovals) {
    auto song = songOf(10);
    JobList list;
    Job* a = new SHAJob(song.get());
    Job* b = new SHAJob(song.get());
    Job* c = new SHAJob(nullptr);
    list.add(a);
    list.add(b);
    list.add(c);
    list.remove(c);  // the tail: a later add must follow b
    std::unique_ptr<Job> removed(c);
    Job* d = new SHAJob(nullptr);
    list.add(d);
    // The wrapper keeps c alive up to here, so the list is asked about a valid job that it no
    // longer holds. The size of 3 afterwards counts a, b and d.
    list.remove(removed.get());  // absent: ignored
    EXPECT_EQ(list.size(), 3);
    // Removing a song does not remove its jobs: they keep their places and only lose the song
    // pointer, which the two getJob calls below confirm by still returning a and b in order.
    list.removeSong(song.get());
    EXPECT_EQ(a->song, nullptr);
    EXPECT_EQ(b->song, nullptr);
    std::unique_ptr<Job> first(list.getJob());
    EXPECT_EQ(first.get(), a);
    // A job that leaves the list must not keep a link into it, or a later add elsewhere would drag
    // the old successors along.
    EXPECT_EQ(first->next, nullptr);
    std::unique_ptr<Job> second(list.getJob());
    EXPECT_EQ(second.get(), b);
    EXPECT_EQ(list.first(), d);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(JobTimes, LimitsEstimatesAndTrends) {
    resetTrends();
    analysisTimeoutMultiplier = 3.0;
    // Three times the song length, but at least 180: 30 s gives 90 and is raised to 180, 61 s
    // gives 183 and stands.
    struct {
        int seconds, limit;
    } limits[] = {{30, 180}, {100, 300}, {0, 180}, {61, 183}};
    // The temporary song lives until the end of the full expression, so it is still there while
    // the job is built and its limit is read.
    for (auto& c : limits) EXPECT_EQ(SHAJob(songOf(c.seconds).get()).timeLimit, c.limit) << c.seconds;

    secondsPerAnalysisSecond = 0.5;
    // Only the first 600 seconds of a song count: 0.5 * 600 = 300, where the full 1000 would give
    // 500. The measurement below divides by the same capped length, 120 / 600 = 0.2, so that
    // estimates and measurements use one unit.
    EXPECT_EQ(analysisEstimate(1000), 300);
    measureTask(2, 120.0 / std::min(1000, 600));
    EXPECT_DOUBLE_EQ(secondsPerAnalysisSecond, 0.2);
    secondsPerFP = 0.4;
    // The estimate is cut to whole seconds and does not go under 5: 0.4 becomes 5, and 7.9 becomes
    // 7 rather than 8.
    EXPECT_EQ(fingerprintEstimate(), 5);
    secondsPerFP = 7.9;
    EXPECT_EQ(fingerprintEstimate(), 7);

    resetTrends();
    // Six values go into a ring of five, so 100 is overwritten and the mean is (1 + 2 + 3 + 4 + 5)
    // / 5 = 3. Had it stayed, the mean would be above 19.
    for (int v : {100, 1, 2, 3, 4, 5}) measureTask(1, v);
    EXPECT_DOUBLE_EQ(secondsPerFP, 3.0);  // the first value has left the ring
    // Cleared first so that the flag seen below can only come from this one measurement. The
    // measured 1.0 is not taken as it is: secondsPerLookup reads 5.0 afterwards.
    updateTrends = false;
    measureTask(7, 1.0);
    EXPECT_TRUE(updateTrends);
    EXPECT_DOUBLE_EQ(secondsPerLookup, 5.0);
}

// Records the jobs the fake run functions see.
bool failingPrint(Job&, WorkerThread&, Fingerprint*& print) {
    // The print is an out parameter, so a failing run still has to leave a defined value in it.
    print = nullptr;
    return false;
}
bool failingAnalysis(Job&, WorkerThread&, short*) { return false; }

TEST(DiskScheduler, TakesRedBeforeGreenInTheWorkersOrder) {
    librarytest::RecordingListener listener;
    Engine engine(&listener, false, false);
    // The run functions, the stop flags and the job lists are globals shared by the tests of this
    // program, so this test sets what it depends on instead of relying on what ran before.
    fp_func = failingPrint;
    analysis_func = failingAnalysis;
    stopWorkers = false;
    listenCancel = false;
    auto song = songOf(10);
    // Red goes before green within one kind of job, not across kinds: a type 3 worker takes shaRed
    // after fpGreen, because it leaves both digest lists to the last. Type 2 starts with shaRed
    // but takes analGreen before the other green jobs.
    struct Case {
        int type;
        std::vector<std::string> order;
    } cases[] = {
        {2, {"shaRed", "fpRed", "analRed", "analGreen", "shaGreen", "fpGreen"}},
        {3, {"fpRed", "analRed", "analGreen", "fpGreen", "shaRed", "shaGreen"}},
    };
    for (const Case& c : cases) {
        // Keyed by job address and rebuilt for each case, since the jobs are freed at the end of a
        // case and an address may then be used again.
        std::map<Job*, std::string> names;
        auto put = [&](JobList& list, Job* job, const char* name) {
            names[job] = name;
            queueJob(list, job);
        };
        // The jobs are queued in an order that matches neither expected result, so insertion order
        // alone cannot pass the test.
        put(fpGreenList, new FingerprintJob(song.get()), "fpGreen");
        put(shaGreenList, new SHAJob(song.get()), "shaGreen");
        put(analGreenList, new AnalysisJob(song.get()), "analGreen");
        put(analRedList, new AnalysisJob(song.get()), "analRed");
        put(fpRedList, new FingerprintJob(song.get()), "fpRed");
        put(shaRedList, new SHAJob(song.get()), "shaRed");
        WorkerThread worker(c.type, c.type, &engine, 0, nullptr);
        std::vector<std::string> taken;
        // Jobs run on the test's own thread, one per call, which makes the order repeatable. The
        // loop ends when the worker finds nothing left to take.
        while (doDiskJob(worker, nullptr, &engine)) {
            // Nothing collects the results here, so they pile up, and the job just finished is the
            // tail of the list.
            Job* last = diskResults.first();
            while (last->next != nullptr) last = last->next;
            taken.push_back(names[last]);
        }
        EXPECT_EQ(taken, c.order) << "worker type " << c.type;
        // The counts of active jobs must return to zero even though both run functions fail; a
        // count left behind would make the system look busy.
        EXPECT_EQ(fpActive, 0);
        EXPECT_EQ(analActive, 0);
        EXPECT_EQ(isWorking(), 2);  // results wait
        diskResults.clear();
        EXPECT_EQ(isWorking(), 0);
    }
}

TEST(WorkerStatus, ShowsCountsWithSeparators) {
    // Only the number of entries matters for the text, so null songs will do. They have to be
    // cleared again before anything walks the list.
    nameLookups.assign(1234, nullptr);
    auto song = songOf(10);
    // One red and one green job, to show that the status counts both colours. Both lists are
    // emptied before the song goes out of scope, as the jobs point to it.
    queueJob(shaRedList, new SHAJob(song.get()));
    queueJob(analGreenList, new AnalysisJob(song.get()));
    EXPECT_STREQ(getWorkerStatus(), L"1,234 / 1 / 1");
    nameLookups.clear();
    shaRedList.clear();
    analGreenList.clear();
}

TEST(LookupClient, NameCheckFollowsTheTransportSetting) {
    lookupHooks = clientLookups();
    auto song = songOf(100);
    // The song meets the other conditions for a name check, being flagged and long enough, so the
    // answers below depend on the transport setting alone.
    song->flags |= kSongNameLookup;
    lookup::useServer = false;
    EXPECT_FALSE(doNameCheck(song.get(), false));
    lookup::useServer = true;
    EXPECT_TRUE(doNameCheck(song.get(), false));
    lookup::useServer = false;
    lookupHooks = LookupHooks();
}

// ---- the start of processing ----

// Takes a look at the queues when the start reports kind 0, then cancels
// the run before any worker does anything.
class StartTest : public ::testing::Test {
protected:
    // Each setting is a global that some test changes, so all are set again before every test.
    // With cancel on, a run stops after its start report, and the copy taken by snapshot is the
    // only view of the filled queues.
    void SetUp() override {
        setHomeDir(nullptr);
        skipNetwork = false;
        useSHA1 = true;
        doAnalysis = true;
        doNameLookups = true;
        doGenreLookups = true;
        doArtistLookups = true;
        requireAUIDs = false;
        // Counted in days: songs fetched 60 days ago are still fresh, and those of 61 days ago are
        // stale.
        refreshSocialData = 60;
        numThreads = 1;
        lookupHooks = LookupHooks();
        listener.cancel = true;
        listener.atStart = [this] { snapshot(); };
    }
    void TearDown() override {
        lookupHooks = LookupHooks();
        setHomeDir(nullptr);
    }

    // Copies the queues instead of pointing at them, because they are emptied before start
    // returns. A test that replaces atStart has to call this itself or its checks see the initial
    // values.
    void snapshot() {
        shaRed = shaRedList.size();
        fpRed = fpRedList.size();
        analRed = analRedList.size();
        shaGreen = shaGreenList.size();
        fpGreen = fpGreenList.size();
        analGreen = analGreenList.size();
        // Null has two meanings: the list is empty, or its first job has lost its song. Check
        // shaRed to tell them apart.
        firstSha = shaRedList.empty() ? nullptr : shaRedList.first()->song;
        names = nameLookups;
        ids = idLookups;
        shaLookups = sha1RedLookups;
        shaGreenLookups = sha1GreenLookups;
        fpLookups = fpRedLookups;
        fpGreens = fpGreenLookups;
        submits = submitData;
        artists = artistLookups;
        genres = genreLookups;
        // Worker ids and types are copied because the threads are gone when the test looks. Unlike
        // the other fields this one is appended to, so two starts in one test would leave both
        // sets here.
        for (WorkerThread* w : threads) workers.push_back({w->id, static_cast<int>(w->type)});
    }

    Song* add(const std::wstring& name, int seconds, const std::wstring& artist = L"Band") {
        auto t = tags(name, artist, L"Album", L"Rock");
        t.seconds = seconds;
        return librarytest::addTagged(engine, L"/nowhere/" + name + L".fak", t);
    }

    // Starts in the given mode and waits until the workers have ended.
    void start(int flags, std::vector<Song*> songs) {
        // A failed ASSERT leaves only this helper, not the calling test, whose own checks still
        // run afterwards.
        ASSERT_TRUE(startWorkerThreads(&engine, songs, flags | 64, nullptr, nullptr));
        // Polls for roughly two seconds at least, so a run that hangs fails the test instead of
        // blocking it.
        for (int i = 0; i < 2000 && areWorkersRunning(); ++i) usleep(1000);
        ASSERT_FALSE(areWorkersRunning());
    }

    // Declared before the engine, which is given its address: members are destroyed in reverse
    // order, so the listener outlives the engine.
    jobtest::ProcessingListener listener;
    Engine engine{&listener, false, false};
    int shaRed = 0, fpRed = 0, analRed = 0, shaGreen = 0, fpGreen = 0, analGreen = 0;
    Song* firstSha = nullptr;
    std::vector<Song*> names, ids, shaLookups, shaGreenLookups, fpLookups, fpGreens, submits;
    std::vector<Artist*> artists;
    std::vector<Genre*> genres;
    std::vector<std::pair<int, int>> workers;
    bool refused = false;
};

TEST_F(StartTest, SongsAreExaminedFromTheEndOfTheList) {
    Song* a = add(L"A", 100);
    Song* b = add(L"B", 100);
    start(0, {a, b});
    EXPECT_EQ(shaRed, 2);
    EXPECT_EQ(firstSha, b);
    EXPECT_EQ(listener.progressKinds.front(), 0);
    EXPECT_EQ(listener.progressKinds.back(), 5);
    // The start made a private home folder for the result files.
    EXPECT_NE(getHomeDir(), nullptr);
}

TEST_F(StartTest, EachSongGetsItsNextStage) {
    unsigned char digest[20] = {1};
    Song* withDigest = add(L"Digest", 100);
    withDigest->setFileSHA1(digest);
    Song* digestLookedUp = add(L"Looked", 100);
    // The status bits record look-ups already done: 2 for the digest and 4 for the fingerprint.
    // With 2 set and no print present, the next step is to compute one; with a print present, it
    // is to look that up.
    digestLookedUp->addProcessingStatus(2);
    Song* printed = add(L"Printed", 100);
    printed->addProcessingStatus(2);
    printed->fingerprint = new Fingerprint();
    Song* printLookedUp = add(L"PrintDone", 100);
    printLookedUp->addProcessingStatus(2 | 4);
    Song* green = add(L"Green", 100);
    // A song that has data already is still examined, but its job goes to the green list.
    green->flags |= kSongHasData;
    Song* dead = add(L"Dead", 100);
    dead->setDead(true);
    Song* toSend = add(L"Send", 100);
    toSend->flags |= kSongProcessed | kSongSendData;
    const long now = static_cast<long>(time(nullptr));
    Song* stale = add(L"Stale", 100);
    stale->flags |= kSongProcessed;
    stale->songID = 123;
    // One day past the refresh limit, while fresh below sits on the limit itself, so together they
    // pin down the boundary.
    stale->socialTime = static_cast<int32_t>(now - 61 * 86400);
    Song* fresh = add(L"Fresh", 100);
    fresh->flags |= kSongProcessed;
    fresh->songID = 123;
    fresh->socialTime = static_cast<int32_t>(now - 60 * 86400);
    start(0, {withDigest, digestLookedUp, printed, printLookedUp, green, dead, toSend, stale, fresh});
    // Whole vectors are compared, so each check also shows that no other song, the dead one
    // included, slipped into that queue.
    EXPECT_EQ(shaLookups, std::vector<Song*>{withDigest});
    EXPECT_EQ(fpRed, 1);  // digestLookedUp
    EXPECT_EQ(fpLookups, std::vector<Song*>{printed});
    EXPECT_EQ(analRed, 1);  // printLookedUp
    EXPECT_EQ(shaGreen, 1);
    EXPECT_EQ(shaRed, 0);
    EXPECT_EQ(submits, std::vector<Song*>{toSend});
    EXPECT_EQ(ids, std::vector<Song*>{stale});
}

TEST_F(StartTest, WithoutNetworkEveryStageIsADiskJob) {
    skipNetwork = true;
    unsigned char digest[20] = {1};
    Song* withDigest = add(L"Digest", 100);
    withDigest->setFileSHA1(digest);
    Song* printed = add(L"Printed", 100);
    printed->addProcessingStatus(2);
    printed->fingerprint = new Fingerprint();
    // With the network these two would wait in the digest and fingerprint look-up lists. Without
    // it each skips that look-up and takes the following disk stage at once.
    start(0, {withDigest, printed});
    EXPECT_TRUE(shaLookups.empty());
    EXPECT_TRUE(fpLookups.empty());
    EXPECT_EQ(fpRed, 1);    // withDigest goes on to its fingerprint
    EXPECT_EQ(analRed, 1);  // printed goes on to its analysis
    // SetUp leaves artist and genre look-ups switched on, so it is skipNetwork that keeps these
    // lists empty.
    EXPECT_TRUE(artists.empty());
    EXPECT_TRUE(genres.empty());
}

TEST_F(StartTest, NamesOnlyAndQuickPassesQueueNoDiskJobs) {
    Song* plain = add(L"Plain", 100);
    Song* green = add(L"Green", 100);
    green->flags |= kSongHasData;
    green->songID = 5;  // never fetched: a service-id look-up by the final rules
    start(4, {plain, green});
    EXPECT_EQ(shaRed + shaGreen + fpRed + fpGreen + analRed + analGreen, 0);
    EXPECT_EQ(ids, std::vector<Song*>{green});

    // A second start is allowed because the first one has ended. This pass queues the red job but
    // leaves out the green song, which a plain start would put in shaGreenList.
    start(32, {plain, green});
    EXPECT_EQ(shaRed, 1);
    EXPECT_EQ(shaGreen, 0);
}

TEST_F(StartTest, NameCheckSkipsVariousArtistsAndShortSongs) {
    lookupHooks.useServer = [] { return true; };
    // Ten seconds is the shortest length accepted; the nine of shortSong fall just below it.
    Song* normal = add(L"Normal", 10);
    Song* various = add(L"Various", 100, L"VARIOUS ARTISTS");
    Song* shortSong = add(L"Short", 9);
    Song* unflagged = add(L"Unflagged", 100);
    for (Song* s : {normal, various, shortSong}) s->flags |= kSongNameLookup;
    unflagged->flags &= ~kSongNameLookup;
    EXPECT_TRUE(doNameCheck(normal, false));
    EXPECT_FALSE(doNameCheck(various, false));
    EXPECT_FALSE(doNameCheck(shortSong, false));
    EXPECT_FALSE(doNameCheck(unflagged, false));
    // The second argument overrides a missing flag.
    EXPECT_TRUE(doNameCheck(unflagged, true));
    // Various artists are recognised by id as well as by name. The artist object is shared by the
    // songs added under the default name, so the id is put back at once.
    normal->artist->id = kVariousArtistsID;
    EXPECT_FALSE(doNameCheck(normal, false));
    normal->artist->id = 0;
    lookupHooks.useServer = [] { return false; };
    EXPECT_FALSE(doNameCheck(normal, false));
    lookupHooks.useServer = [] { return true; };
    start(0, {normal, various, shortSong});
    EXPECT_EQ(names, std::vector<Song*>{normal});
    // The two songs refused by the name check are not dropped: they go on to digest jobs, while
    // normal waits for its name look-up first.
    EXPECT_EQ(shaRed, 2);
}

TEST_F(StartTest, StaleArtistsAndGenresAreLookedUp) {
    Song* song = add(L"Song", 100, L"Fetched");
    const long now = static_cast<long>(time(nullptr));
    Artist* fetched = song->artist;
    fetched->lookupTime = static_cast<int32_t>(now - 31 * 86400);
    Song* other = add(L"Other", 100, L"Valued");
    Artist* valued = other->artist;
    // Same age as the other artist, so it is the presence of server values that spares this one a
    // look-up.
    valued->lookupTime = fetched->lookupTime;
    valued->serverValues = new double[36]();
    for (Genre* g : engine.genres) g->lookupTime = static_cast<int32_t>(now - 61 * 86400);
    // The song list is empty, so the artists and genres found must come from the engine itself.
    start(0, {});
    EXPECT_NE(std::find(artists.begin(), artists.end(), fetched), artists.end());
    EXPECT_EQ(std::find(artists.begin(), artists.end(), valued), artists.end());
    EXPECT_EQ(genres.size(), engine.genres.size());
    EXPECT_EQ(listener.count(5), 1);  // an empty list still starts and ends
}

TEST_F(StartTest, ThreadedStartMakesANetworkThreadAndDiskThreads) {
    numThreads = 3;
    listener.atStart = [this] {
        snapshot();
        std::vector<Song*> none;
        // Tries a second start while the first is still in its start report. The result is only
        // stored here and checked once the run is over.
        refused = !startWorkerThreads(&engine, none, 2, nullptr, nullptr);
    };
    start(2, {});
    EXPECT_TRUE(refused);
    // Pairs of id and type: one network thread, then three disk threads, of which the first is
    // type 2 and the rest type 3. This way one disk thread favours digests while the others favour
    // fingerprints.
    EXPECT_EQ(workers, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {4, 3}}));
    EXPECT_EQ(listener.count(5), 1);
}

TEST_F(StartTest, WorkersCountAsRunningUntilTheEndIsReported) {
    // Whoever waits for areWorkersRunning() may delete the engine at once:
    // the last report must come before that.
    std::atomic<bool> runningAtEnd{false};
    listener.atEnd = [&] {
        // Holds the end report open for 20 ms, so that a running state dropped too early would be
        // seen by the read that follows.
        usleep(20000);
        runningAtEnd = areWorkersRunning();
    };
    start(2, {});
    EXPECT_TRUE(runningAtEnd);
    EXPECT_EQ(workEngine.load(), nullptr);
}

TEST_F(StartTest, NameBatchesKeepAnArtistTogether) {
    lookupHooks.useServer = [] { return true; };
    // Static because the hook's lambda captures nothing and can still reach a static local. It
    // therefore keeps its contents between runs and is cleared first.
    static std::vector<size_t> batches;
    batches.clear();
    lookupHooks.doRapidNameLookups = [](Engine*, std::vector<Song*>& batch, void*) {
        batches.push_back(batch.size());
        return false;
    };
    std::vector<Song*> songs;
    for (int i = 0; i < 30; ++i) songs.push_back(add(L"Early" + std::to_wstring(i), 100, L"Early"));
    for (int i = 0; i < 120; ++i) songs.push_back(add(L"Late" + std::to_wstring(i), 100, L"Late"));
    for (Song* s : songs) s->flags |= kSongNameLookup;
    // The run must go through here, unlike in the other tests. Digests are off and fingerprints
    // fail at once, so the disk stage after the look-ups ends without touching a file.
    listener.cancel = false;
    doArtistLookups = doGenreLookups = false;
    useSHA1 = false;
    fp_func = failingPrint;
    start(0, songs);
    // The sort keeps each artist's songs together; the batches take them
    // from the end: whichever artist comes last, no batch splits it below
    // twice the limit.
    ASSERT_FALSE(batches.empty());
    size_t total = 0;
    for (size_t n : batches) total += n;
    EXPECT_EQ(total, 150u);
    const bool lateFirst = batches.front() == 101;
    // With Late first, 101 of its 120 songs fill a batch and the remaining 19 join the 30 of
    // Early, giving 49. With Early first, its 30 form a batch of their own and Late splits into
    // 101 and 19.
    EXPECT_EQ(batches, lateFirst ? (std::vector<size_t>{101, 49}) : (std::vector<size_t>{30, 101, 19}));
    // Failed look-ups send every song on to its disk stage.
    EXPECT_EQ(listener.count(4), static_cast<int>(batches.size()));
}

TEST_F(StartTest, RemovedSongLeavesEveryQueue) {
    Song* a = add(L"A", 100);
    listener.atStart = [this, a] {
        // The song is removed while its job is queued and before the queues are copied, so the
        // copy shows what removal leaves behind.
        jobRemoveSong(a);
        snapshot();
    };
    start(0, {a});
    EXPECT_EQ(shaRed, 1);
    EXPECT_EQ(firstSha, nullptr);  // the job stays and does nothing
}

}  // namespace
