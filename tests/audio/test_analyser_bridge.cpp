// The bridge to the analyser program, run against the stand-in: result-file
// names and command lines, what each kind of bad run gives, the time limit,
// killing a run that is stopped, and the readers of the result files under
// damaged input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>

#include "audio/Job.h"
#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/WorkerThread.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/paths.h"
#include "foundation/random.h"
#include "lookup/ClientSettings.h"
#include "tests/audio/JobFixtures.h"
#include "tests/support/ChangedOpenFileLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using testsupport::ScopedEnv;

namespace {

// Gives each test an empty home folder, a media folder with a two-second tone, and a worker to run
// jobs on. The settings it touches are process-wide, so SetUp assigns them again before every
// test.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setHomeDir(expand(home.path()).c_str());
        setInstallRoot(expand(jobtest::binDir()).c_str());
        // The connection looks for the program under the install root, so the root has to be set
        // first.
        ASSERT_TRUE(connectOrxCore());
        // Some tests change these two globals, the time limit test the multiplier and the command
        // line test the flag, so both start from known values here.
        analysisTimeoutMultiplier = 3.0;
        passQTMP3 = false;
        audio = media.write("tone.wav", jobtest::wavBytes(2.0, 440));
        song = makeSong(audio, 2);
    }
    // The temporary home folder goes away with the fixture, so the process must not go on using
    // it.
    void TearDown() override { setHomeDir(nullptr); }

    // Splits the path at its last slash: "/m/a.mp3" gives the folder "/m" and the name "a.mp3".
    // The wide strings live in a deque because adding to its end does not move existing elements,
    // so character pointers handed out for earlier songs stay valid.
    std::unique_ptr<Song> makeSong(const std::string& path, int seconds) {
        auto s = std::make_unique<Song>();
        const size_t cut = path.rfind('/');
        names.push_back(expand(path.substr(0, cut)));
        names.push_back(expand(path.substr(cut + 1)));
        s->folder = names[names.size() - 2].c_str();
        s->fileName = names.back().c_str();
        s->seconds = static_cast<int16_t>(seconds);
        return s;
    }

    // Tests expect this to be empty after a run, which shows that the result file was removed on
    // success and on failure.
    std::vector<std::string> homeFiles() const { return jobtest::folderEntries(home.path()); }

    testsupport::TempDir home, media;
    std::string audio;
    std::deque<std::wstring> names;
    std::unique_ptr<Song> song;
    WorkerThread worker{2, 2, nullptr, 0, nullptr};
};

// For process 4321 and worker 2 the name is 4321-2.tmp, so workers of one process, and processes
// sharing a home folder, do not write to the same file.
TEST_F(BridgeTest, ResultFileIsNamedByProcessAndWorkerInTheHomeFolder) {
    const std::wstring expected = expand(home.path()) + L"/" + std::to_wstring(getpid()) + L"-2.tmp";
    EXPECT_EQ(analyserResultFile(2), expected);
    EXPECT_EQ(analyserResultFile(0), expand(home.path()) + L"/" + std::to_wstring(getpid()) + L"-0.tmp");

    std::vector<std::wstring> argv = analyserCommandLine(L"analyze", L"/m/a.mp3", expected);
    EXPECT_EQ(argv,
              (std::vector<std::wstring>{expand(jobtest::binDir()) + L"/orxcore", L"analyze", L"/m/a.mp3", expected}));
    // The comparison above covers the whole vector with the flag off. Turning it on must add
    // exactly one argument, at the end.
    passQTMP3 = true;
    argv = analyserCommandLine(L"fp", L"/m/a.mp3", expected);
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[4], L"-qtmp3");
}

TEST_F(BridgeTest, HomeFolderIsMadePrivateWhenNoneIsSet) {
    setHomeDir(nullptr);
    const wchar_t* made = ensureHomeDir();
    ASSERT_NE(made, nullptr);
    struct stat st;
    ASSERT_EQ(wcsstat(made, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask removes the file type bits, leaving the permissions: full access for the owner and
    // none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // result path begins with the new folder.
    EXPECT_EQ(analyserResultFile(3).rfind(std::wstring(made) + L"/", 0), 0u);
}

TEST_F(BridgeTest, RunPassesTheArgumentsAndDeletesAStaleResultFile) {
    const std::string log = media.file("runs.log");
    ScopedEnv logEnv("ORXCORE_LOG", log);
    // Taking the name from the same function the run uses makes sure the old file lies exactly
    // where the analyser's result is expected.
    const std::string stale = squash(analyserResultFile(worker.id));
    { std::ofstream(stale) << "stale"; }
    // The program cannot decode a missing file and writes nothing: the stale
    // file must not be taken for its result.
    AnalysisJob missing(makeSong(media.file("absent.wav"), 2).get());
    short values[35];
    EXPECT_FALSE(doExternalAnalysis(missing, worker, values));
    EXPECT_FALSE(testsupport::fileExists(stale));

    AnalysisJob job(song.get());
    ASSERT_TRUE(doExternalAnalysis(job, worker, values));
    const std::string runs = testsupport::readFile(log);
    // The log holds one line per run with tabs between program, command, audio file and result
    // file. Searching for the line lets the earlier failed run stay in the log too.
    EXPECT_NE(runs.find(jobtest::binDir() + "/orxcore\tanalyze\t" + audio + "\t" + stale + "\n"), std::string::npos)
        << runs;
    EXPECT_TRUE(homeFiles().empty());
}

TEST_F(BridgeTest, TheAnalyserStartsWithTheOpenFileLimitThisProcessStartedWith) {
    const std::string log = media.file("limits.log");
    ScopedEnv logEnv("ORXCORE_LIMIT_LOG", log);
    testsupport::ChangedOpenFileLimit raised;
    // If the limit had not really changed, the comparison at the end would hold even for a child
    // that inherited the current one.
    ASSERT_TRUE(raised.changed());
    short values[35];
    AnalysisJob job(song.get());
    ASSERT_TRUE(doExternalAnalysis(job, worker, values));
    // The second run goes through the quick check, a different way of starting the program. It
    // needs a ten-second file because shorter ones can fail for their length.
    EXPECT_TRUE(validateAudio(expand(media.write("ten.wav", jobtest::wavBytes(10.0, 300)))));
    // Two runs, two lines, both with the limit from before the change.
    EXPECT_EQ(testsupport::readFile(log), raised.before() + "\n" + raised.before() + "\n");
}

// What a run gives for each command when the program misbehaves.
struct BadRun {
    const char* name;
    // The environment variable that makes the analyser program misbehave, set to the value below
    // for the rest of the test.
    const char* variable;
    const char* value;
    bool fingerprintRunOk;  // the fingerprint run still counts as run
};
// Found by GoogleTest through argument-dependent lookup; without it a failure message would show
// the raw bytes of the struct.
void PrintTo(const BadRun& run, std::ostream* out) { *out << run.name; }

class BadRunTest : public BridgeTest, public ::testing::WithParamInterface<BadRun> {};

// Takes one way of misbehaving through analysis, fingerprint and both validations. A good run
// comes first, so that the later failures can be put down to the control variable and not to a
// broken setup.
TEST_P(BadRunTest, GivesNoDataAndLeavesNoResultFile) {
    const BadRun& bad = GetParam();
    short good[35];
    AnalysisJob reference(song.get());
    ASSERT_TRUE(doExternalAnalysis(reference, worker, good));

    ScopedEnv control(bad.variable, bad.value);
    short values[35];
    AnalysisJob job(song.get());
    EXPECT_FALSE(doExternalAnalysis(job, worker, values));

    // An invalid non-null pointer that is never followed: finding null afterwards proves that the
    // call itself cleared it.
    Fingerprint* print = reinterpret_cast<Fingerprint*>(1);
    FingerprintJob fpJob(song.get());
    // With exit code 3 the run counts as failed. A bad first byte or a short file still counts as
    // run, yet gives no fingerprint.
    EXPECT_EQ(doExternalFingerprint(fpJob, worker, print), bad.fingerprintRunOk);
    EXPECT_EQ(print, nullptr);

    long first = -1, second = -1;
    EXPECT_FALSE(validateAudio(nullptr, song.get(), first, second));
    // A failed validation leaves the caller's value alone.
    EXPECT_EQ(first, -1);
    EXPECT_FALSE(validateAudio(expand(audio)));
    EXPECT_TRUE(homeFiles().empty());
}

// The last argument turns each case's name into the test name suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Controls, BadRunTest,
                         ::testing::Values(BadRun{"ExitCode3", "ORXCORE_EXIT_CODE", "3", false},
                                           BadRun{"FirstByte2", "ORXCORE_FIRST_BYTE", "2", true},
                                           BadRun{"ShortFile", "ORXCORE_SHORT", "1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, GoodRunsGiveDeterministicValues) {
    short a[35], b[35];
    AnalysisJob job(song.get());
    ASSERT_TRUE(doExternalAnalysis(job, worker, a));
    ASSERT_TRUE(doExternalAnalysis(job, worker, b));
    // Compares all 35 values at once, 70 bytes.
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));

    Fingerprint* print = nullptr;
    FingerprintJob fpJob(song.get());
    ASSERT_TRUE(doExternalFingerprint(fpJob, worker, print));
    // Ownership is taken before the next assertion, which returns from the test when it fails and
    // would otherwise leak the fingerprint.
    std::unique_ptr<Fingerprint> owned(print);
    ASSERT_NE(print, nullptr);

    long first = 0, second = 0;
    ASSERT_TRUE(validateAudio(nullptr, song.get(), first, second));
    // The two values agree with the tone made in SetUp: 2 seconds at 8000 samples a second.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 8000);
    EXPECT_TRUE(homeFiles().empty());
}

TEST_F(BridgeTest, QuickCheckWantsMoreThanNineSeconds) {
    EXPECT_TRUE(validateAudio(expand(media.write("ten.wav", jobtest::wavBytes(10.0, 300)))));
    // Exactly nine seconds is the edge case and must fail.
    EXPECT_FALSE(validateAudio(expand(media.write("nine.wav", jobtest::wavBytes(9.0, 300)))));
}

TEST_F(BridgeTest, HangingAnalyserIsKilledAtTheTimeLimit) {
    ScopedEnv hang("ORXCORE_HANG", "1");
    analysisTimeoutMultiplier = 1.0 / 60;  // a 2-second song: limit 1 second
    AnalysisJob job(song.get());
    ASSERT_EQ(job.timeLimit, 1);
    const auto start = std::chrono::steady_clock::now();
    short values[35];
    EXPECT_FALSE(doExternalAnalysis(job, worker, values));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the run waited for the limit instead of failing at once, with 100
    // ms of tolerance. The upper one is wide enough for a slow machine but still catches a limit
    // that does not work.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(30));
    // A killed child stays listed in /proc until its parent has waited for it, so an empty list
    // means it was reaped as well.
    EXPECT_TRUE(jobtest::analyserChildren().empty());
    EXPECT_EQ(worker.pid, 0);
    EXPECT_TRUE(homeFiles().empty());
}

// Runs the job on another thread and acts on the worker once its child runs.
template <class Action>
void whileChildRuns(WorkerThread& worker, Job& job, Action act, bool& kept) {
    std::thread runner([&] { kept = job.execute(worker); });
    // Polls for up to 3000 times 2 ms, about six seconds, until the worker holds the process id of
    // its child. The analyser must be set to hang, or it could finish before the action runs.
    for (int i = 0; i < 3000 && worker.pid == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(worker.pid, 0);
    act();
    // The runner writes the caller's flag, so it may be read only after this join.
    runner.join();
}

TEST_F(BridgeTest, StoppingTheWorkerKillsItsAnalyser) {
    ScopedEnv hang("ORXCORE_HANG", "1");
    AnalysisJob job(song.get());
    // Starts as the opposite of the expected result, so that only the job's own return value can
    // make the test pass.
    bool kept = true;
    whileChildRuns(
        worker, job, [&] { worker.stop(); }, kept);
    EXPECT_FALSE(kept);  // the job of a stopping worker is dropped
    EXPECT_FALSE(job.ok);
    EXPECT_TRUE(jobtest::analyserChildren().empty());
    EXPECT_TRUE(homeFiles().empty());
}

// Unlike a stopped worker, one short of resources keeps its job: execute returns true, and the job
// carries the failure and its reason.
TEST_F(BridgeTest, LackOfResourcesKillsTheRunAndIsNoted) {
    ScopedEnv hang("ORXCORE_HANG", "1");
    FingerprintJob job(song.get());
    bool kept = false;
    whileChildRuns(
        worker, job, [&] { worker.setInsufficientResources(true); }, kept);
    EXPECT_TRUE(kept);
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(job.insufficientResources, 1);
    EXPECT_EQ(job.fingerprint, nullptr);
    // Without a child nothing is noted.
    worker.setInsufficientResources(false);
    // No analyser is running now, so this request has nothing to kill and must leave the flag off.
    worker.setInsufficientResources(true);
    EXPECT_FALSE(worker.hasInsufficientResources());
}

TEST_F(BridgeTest, MissingProgramOrRootFailsTheConnection) {
    // The media folder exists but holds no analyser, which separates this case from the missing
    // root tested at the end.
    setInstallRoot(expand(media.path()).c_str());
    EXPECT_FALSE(connectOrxCore());
    // The run functions are installed all the same, and their runs fail.
    EXPECT_EQ(analysis_func, static_cast<bool (*)(Job&, WorkerThread&, short*)>(doExternalAnalysis));
    short values[35];
    AnalysisJob job(song.get());
    EXPECT_FALSE(analysis_func(job, worker, values));
    setInstallRoot(nullptr);
    EXPECT_FALSE(connectOrxCore());
}

// Covers three forms of program path: an absolute one is cut at its last slash, a relative one
// with a slash is resolved against the current folder, and a bare name is looked up on the PATH.
TEST(InstallRoot, ComesFromTheProgramPath) {
    setInstallRootFromExe("/opt/tw/bin/Tagwright");
    EXPECT_STREQ(getInstallRoot(), L"/opt/tw/bin");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    setInstallRootFromExe("sub/Tagwright");
    EXPECT_EQ(std::wstring(getInstallRoot()), expand(cwd) + L"/sub");
    const std::string sh = findProgram("sh");
    ASSERT_FALSE(sh.empty());
    setInstallRootFromExe("sh");
    EXPECT_EQ(std::wstring(getInstallRoot()), expand(sh.substr(0, sh.rfind('/'))));
    // The root is shared by the whole process, so it is cleared for later tests.
    setInstallRoot(nullptr);
}

// Seeded damage of good result files: the readers never read past the bytes,
// and a read that succeeds had a whole file beginning with 1.
TEST(ResultReaders, SurviveDamagedFiles) {
    // Each good file is the byte 1 followed by its data: 70 bytes for 35 analysis values, 16 for
    // validation and 564 for the fingerprint. The sizes checked below, 71, 17 and 565, are these
    // plus the leading byte.
    std::string analysis(1, '\1'), validation(1, '\1'), fingerprint(1, '\1');
    for (int i = 0; i < 70; ++i) analysis.push_back(static_cast<char>(i * 7));
    for (int i = 0; i < 16; ++i) validation.push_back(static_cast<char>(i));
    for (int i = 0; i < 564; ++i) fingerprint.push_back(static_cast<char>(i * 13));
    // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
    seedRandom(24);
    for (int round = 0; round < 3000; ++round) {
        for (const std::string* original : {&analysis, &validation, &fingerprint}) {
            std::string bytes = *original;
            const int edits = 1 + randomInt() % 4;
            for (int e = 0; e < edits; ++e) {
                const int what = randomInt() % 10;
                const size_t at = bytes.empty() ? 0 : randomInt() % bytes.size();
                // Below 4 a byte is overwritten, from 4 to 7 the data is cut at the position, and
                // 8 or 9 inserts a byte. Once the data is empty, overwriting falls through to a
                // cut at 0, which changes nothing.
                if (what < 4 && !bytes.empty())
                    bytes[at] = static_cast<char>(randomInt());
                else if (what < 8)
                    bytes.resize(at);
                else
                    bytes.insert(at, 1, static_cast<char>(randomInt()));
            }
            // A heap copy of exactly the bytes, so that a read past them shows.
            std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            BufferDataInput in("result", copy.get(), static_cast<int>(bytes.size()));
            if (original == &analysis) {
                short values[35];
                // Only successes are checked, since damage may or may not make a read fail. The
                // size is a minimum because inserted bytes can make the file longer.
                if (readAnalysisResult(in, values)) {
                    EXPECT_GE(bytes.size(), 71u);
                    EXPECT_EQ(bytes[0], '\1');
                }
            } else if (original == &validation) {
                long a = 0, b = 0;
                if (readValidationResult(in, a, b)) {
                    EXPECT_GE(bytes.size(), 17u);
                    EXPECT_EQ(bytes[0], '\1');
                }
            } else {
                std::unique_ptr<Fingerprint> print(Fingerprint::readFrom(in));
                // An object can come back although the input ran out, so the read counts as good
                // only if the input has not failed either.
                if (print && !in.failed) {
                    EXPECT_GE(bytes.size(), 565u);
                }
            }
        }
    }
}

}  // namespace
