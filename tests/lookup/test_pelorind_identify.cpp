// Identifying a real MP3 file end to end: the stand-in analyser fingerprints
// it inside the temporary engine, the look-up client asks the stand-in
// look-up server, and the stand-in identification service answers from its
// table. What comes back, what the service received, the failure results,
// cancels during the analyser run and during a slow answer, and the
// identifier that the look-up server supplies.
#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "audio/JobSettings.h"
#include "audio/OrxCore.h"
#include "audio/WorkerThread.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "lookup/CancelToken.h"
#include "lookup/ClientSettings.h"
#include "lookup/Pelorind.h"
#include "lookup/ServerSettings.h"
#include "lookup/Transport.h"
#include "lookup/http.h"
#include "standins/identification/StandInIdentification.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/audio/JobFixtures.h"
#include "tests/audio/TagLibTagging.h"
#include "tests/lookup/LookupFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using Clock = std::chrono::steady_clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The service's answer for the test file, with non-ASCII texts.
const std::string kAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<response xmlns:orx=\"urn:x-orx\"><track>"
    "<title>Caf\xc3\xa9 \xe2\x98\xba</title>"
    "<artist><name>Bj\xc3\xb6rk</name></artist>"
    "<orx:genre><name>\xc3\x89lectro</name></orx:genre>"
    "<orx:first-release-date>1999-05-01</orx:first-release-date>"
    "<release-list><release><title>\xe6\x97\xa5\xe6\x9c\xac First</title></release>"
    "<release><title>Second</title></release></release-list>"
    "</track></response>\n";

// Waits until the predicate holds (up to 30 s).
template <class Predicate>
bool waitFor(Predicate holds) {
    // The predicate is tested before each sleep, so a condition that already holds costs no time.
    // 3000 sleeps of 10 ms make the 30 s.
    for (int i = 0; i < 3000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more, because the condition may have come true during the last sleep.
    return holds();
}

// A track handle as the facade hands one out.
struct Track {
    // A default-made handle has an empty path, which serves as the invalid handle below.
    std::wstring file;
    std::wstring getFile() const { return file; }
};

// Each test gets its own home folder and two fresh servers, while the encoded MP3 is made once and
// shared by the suite. The client is steered through process-wide settings, so SetUp points them
// at the servers and TearDown must put them back for later tests.
class Identify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new testsupport::TempDir();
        mp3 = audiotest::encodeMp3(media->path(), "song", 3, 44100, 2, {"-b", "128"});
        // Tagging is skipped when encoding failed. The empty path then makes SetUp fail with a
        // message in each test.
        if (!mp3.empty()) audiotest::tagWithTagLib(mp3, TagLib::ID3v2::v3);
        audiotest::registerMp3Format();
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(mp3.empty()) << "sox or lame failed";
        char cwd[PATH_MAX];
        // One test changes the current folder, so the old one is kept for TearDown.
        savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        setHomeDir(expand(home.path()).c_str());
        setInstallRoot(expand(jobtest::binDir()).c_str());
        ASSERT_TRUE(connectOrxCore());
        useSHA1 = true;
        doAnalysis = false;
        numThreads = 1;
        skipNetwork = false;
        lookupHooks = clientLookups();
        ASSERT_TRUE(lookupServer.start(0, -1));
        lookup::host = "127.0.0.1";
        // The server is started with port 0, so its real port can be asked for only after the
        // start.
        lookup::port = lookupServer.directPort();
        lookup::useServer = true;
        // Without this, a refused direct connection would make the transport turn to the proxy
        // page and change the proxy settings.
        lookup::tryAutoProxy = false;
        setProxy(nullptr, 0);
        ASSERT_TRUE(service.start(0));
        pelorind::host = "127.0.0.1";
        pelorind::port = service.port();
    }
    void TearDown() override {
        service.stop();
        lookupServer.stop();
        // The look-up connection persists between exchanges. Closing it here keeps the next test
        // from inheriting a connection to a server that has stopped.
        disconnect();
        lookupHooks = LookupHooks();
        lookup::host = kDefaultLookupHost;
        lookup::port = 10001;
        lookup::tryAutoProxy = true;
        pelorind::host = pelorind::kDefaultHost;
        pelorind::port = 80;
        // Undoes the short limit of the time-out case, which would otherwise apply to the tests
        // after it.
        pelorind::timeoutMs = 30000;
        doAnalysis = true;
        setHomeDir(nullptr);
        // Leaves the media folder before the suite deletes it.
        ASSERT_EQ(0, chdir(savedCwd.c_str()));
    }

    // The file's fingerprint text as a library of its own computes it,
    // without the network.
    static std::string referencePrint(const std::string& path) {
        // With the network off, this run leaves no trace at the look-up server, so requests found
        // there later come from the identification itself.
        skipNetwork = true;
        Engine engine(nullptr, false, false);
        std::vector<Song*> added;
        EXPECT_TRUE(engine.addMusic(expand(path).c_str(), &added, nullptr, nullptr, nullptr, nullptr));
        std::string print;
        // The text is copied into print while the engine that owns the song still exists. If the
        // file was not added as exactly one song, or the workers failed, the result stays empty.
        if (added.size() == 1 && startWorkerThreads(&engine, added, 1, nullptr, nullptr)) print = getFPString(added[0]);
        // Must be back to false before identify() runs, as that needs both servers.
        skipNetwork = false;
        return print;
    }

    // Takes ownership of the raw result. The default extension "mb" makes the request carry rmd=2,
    // and an empty one gives rmd=1.
    std::unique_ptr<PelorindTrackData> identify(const std::wstring& path, const std::wstring& ext = L"mb",
                                                CancelToken* cancel = nullptr) {
        return std::unique_ptr<PelorindTrackData>(getPelorind(path, L"client id", ext, cancel));
    }

    static testsupport::TempDir* media;
    static std::string mp3;
    testsupport::TempDir home;
    std::string savedCwd;
    standin::StandInLookupServer lookupServer;
    standin::StandInIdentification service;
};

testsupport::TempDir* Identify::media = nullptr;
std::string Identify::mp3;

TEST_F(Identify, TheAnswerComesBackAndTheRequestCarriesTheSongInOrder) {
    const std::string print = referencePrint(mp3);
    ASSERT_FALSE(print.empty());
    // The service finds its answer by the fingerprint text, so getting this answer back already
    // shows that the client computed the same print as the reference run.
    service.add(print, {200, kAnswer});

    auto track = identify(expand(mp3));
    ASSERT_NE(nullptr, track);
    EXPECT_EQ("Bj\xc3\xb6rk", track->artistName);
    EXPECT_EQ("Caf\xc3\xa9 \xe2\x98\xba", track->title);
    EXPECT_EQ("\xc3\x89lectro", track->genreName);
    EXPECT_EQ(1999, track->year);
    ASSERT_EQ(2u, track->releases.size());
    EXPECT_EQ("\xe6\x97\xa5\xe6\x9c\xac First", track->releases[0]->title);

    // The look-up server was asked about the song first.
    EXPECT_FALSE(lookupServer.received().empty());
    const auto received = service.received();
    ASSERT_EQ(1u, received.size());
    std::vector<std::string> names;
    for (const auto& f : received[0].fields) names.push_back(f.first);
    // Comparing whole lists checks the order as well as the presence of the fields, and an extra
    // field would fail too.
    EXPECT_EQ((std::vector<std::string>{"cid", "cvr", "fpt", "rmd", "ext", "brt", "fmt", "dur", "art", "ttl", "alb",
                                        "tnm", "gnr", "yrr"}),
              names);
    const auto& r = received[0];
    // The fields are compared as they were sent, still encoded: a space is "+", and other bytes
    // are escaped with lower-case hex digits, so the two UTF-8 bytes of "é" in the title become
    // %c3%a9.
    EXPECT_EQ("client+id", r.field("cid"));
    EXPECT_EQ("wexa-desktop-sdk+1.3", r.field("cvr"));
    EXPECT_EQ(print, r.field("fpt"));  // byte for byte, nothing escaped
    EXPECT_EQ("2", r.field("rmd"));
    EXPECT_EQ("mb", r.field("ext"));
    EXPECT_EQ("128", r.field("brt"));
    EXPECT_EQ("mp3", r.field("fmt"));
    TagLib::FileRef tagLib(mp3.c_str());
    ASSERT_FALSE(tagLib.isNull());
    // The duration is in milliseconds but made from whole seconds, so a length of 3 s is sent as
    // 3000. TagLib reads the file separately to give the expected value.
    EXPECT_EQ(std::to_string(tagLib.audioProperties()->lengthInSeconds() * 1000), r.field("dur"));
    EXPECT_EQ("The+Artist", r.field("art"));
    EXPECT_EQ("Ti%c3%a9tle+%e2%98%ba", r.field("ttl"));
    EXPECT_EQ("%e6%97%a5%e6%9c%ac+Album", r.field("alb"));
    EXPECT_EQ("5", r.field("tnm"));
    EXPECT_EQ("Rock", r.field("gnr"));
    EXPECT_EQ("2004", r.field("yrr"));
}

// What the service does and what the identification gives.
struct Outcome {
    const char* name;
    int status;
    const char* answer;  // null: the print is not in the table
    int timeoutMs;       // the client's, with the service 3 s slow; 0: not slow
    bool givesData;
};
// GoogleTest calls this to show the parameter in its messages; without it they would list the raw
// bytes of the struct.
void PrintTo(const Outcome& o, std::ostream* out) { *out << o.name; }

class IdentifyOutcome : public Identify, public ::testing::WithParamInterface<Outcome> {};

TEST_P(IdentifyOutcome, GivesTheAgreedResult) {
    const Outcome& o = GetParam();
    // For the unknown print nothing is added to the table, yet the service still answers, and the
    // client reads that as empty data rather than a failure.
    if (o.answer != nullptr) service.add(referencePrint(mp3), {o.status, o.answer});
    if (o.timeoutMs > 0) {
        // The client gives up after 400 ms, well before the 3000 ms the service takes.
        pelorind::timeoutMs = o.timeoutMs;
        service.setDelay(3000);
    }
    auto track = identify(expand(mp3), L"");
    // One request must have arrived even in the failing cases. This shows that the failure came
    // from the answer, and that the client did not ask again.
    ASSERT_EQ(1u, service.received().size());
    EXPECT_EQ("1", service.received()[0].field("rmd"));
    EXPECT_EQ("", service.received()[0].field("ext"));
    if (!o.givesData) {
        EXPECT_EQ(nullptr, track);
        return;
    }
    // An answer without known elements: empty data.
    ASSERT_NE(nullptr, track);
    EXPECT_EQ("", track->artistName);
    EXPECT_EQ("", track->title);
    EXPECT_EQ("", track->genreName);
    EXPECT_EQ(0, track->year);
    EXPECT_TRUE(track->releases.empty());
}

// The two outcomes with data both come from well-formed answers with status 200. The body of the
// 503 case is well-formed too, so its null result comes from the status alone.
INSTANTIATE_TEST_SUITE_P(Service, IdentifyOutcome,
                         ::testing::Values(Outcome{"UnknownFingerprint", 200, nullptr, 0, true},
                                           Outcome{"NoKnownElements", 200, "<r><other>x</other></r>", 0, true},
                                           Outcome{"ErrorStatus", 503, "<r><title>T</title></r>", 0, false},
                                           Outcome{"MalformedAnswer", 200, "<r><title>T</r>", 0, false},
                                           Outcome{"TimeOut", 200, "<r><title>T</title></r>", 400, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Identify, ACancelDuringASlowAnswerReturnsPromptly) {
    service.setDelay(30000);
    CancelToken token;
    // Written by the canceller and read after join(), which orders the two accesses without a
    // lock.
    Clock::time_point canceledAt;
    std::thread canceller([&] {
        // Waiting for the request puts the cancel into the time when the client is waiting for the
        // answer. If no request comes, the wait ends after 30 s and the token is cancelled anyway.
        waitFor([&] { return !service.received().empty(); });
        canceledAt = Clock::now();
        token.cancel();
    });
    auto track = identify(expand(mp3), L"mb", &token);
    // Taken before the join, so that waiting for the thread does not count towards the one-second
    // limit.
    const Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_EQ(nullptr, track);
    ASSERT_EQ(1u, service.received().size());
    EXPECT_LT(secondsBetween(canceledAt, returned), 1.0);
}

TEST_F(Identify, ACancelDuringTheAnalyserRunEndsItAndSendsNothing) {
    testsupport::ScopedEnv hang("ORXCORE_HANG", "1");
    CancelToken token;
    Clock::time_point canceledAt;
    std::thread canceller([&] {
        // The cancel has to fall into the analyser run, so it waits until a child process of the
        // analyser exists.
        waitFor([] { return !jobtest::analyserChildren().empty(); });
        canceledAt = Clock::now();
        token.cancel();
    });
    auto track = identify(expand(mp3), L"mb", &token);
    const Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_EQ(nullptr, track);
    EXPECT_LT(secondsBetween(canceledAt, returned), 1.0);
    EXPECT_TRUE(service.received().empty());
    // Returning null is not enough: the analyser process must be gone and the workers stopped by
    // the time the call returns.
    EXPECT_TRUE(jobtest::analyserChildren().empty());
    EXPECT_FALSE(areWorkersRunning());
}

TEST_F(Identify, AnIdentifierFromTheLookupServerReplacesTheFingerprint) {
    // The digest look-up answers with an identifier of sixteen 0x42 bytes.
    lookupServer.add("SHALookup",
                     lookuptest::replyWith(lookuptest::songReply(
                         4, 0, {lookuptest::DataRecord{.version = 3, .songID = 5, .flags = 4, .id = 0x42}})));
    // Sixteen bytes give 32 hex digits, written in groups of 8, 4, 4, 4 and 12.
    const std::string uid = "42424242-4242-4242-4242-424242424242";
    // The answer is stored under the identifier alone. A request with the fingerprint would get
    // empty data, and the artist check below would fail.
    service.add(uid, {200, kAnswer});
    auto track = identify(expand(mp3));
    ASSERT_NE(nullptr, track);
    EXPECT_EQ("Bj\xc3\xb6rk", track->artistName);
    const auto received = service.received();
    ASSERT_EQ(1u, received.size());
    const auto& r = received[0];
    EXPECT_EQ(uid, r.field("uid"));
    bool hasPrint = false;
    for (const auto& f : r.fields) hasPrint = hasPrint || f.first == "fpt";
    EXPECT_FALSE(hasPrint);
    // A position of 0 means the body starts with this text, so uid stands exactly where fpt stood,
    // between cvr and rmd.
    EXPECT_EQ(0u, r.body.find("cid=client+id&cvr=wexa-desktop-sdk+1.3&uid=" + uid + "&rmd=2&ext=mb&")) << r.body;
}

TEST_F(Identify, PathsThatGiveNoSingleSongAndTheTrackForm) {
    // A missing file, a folder of two songs, an invalid track handle: no
    // request is made.
    const testsupport::TempDir two;
    // Both files are copies of the valid song, so it is their number that makes the folder
    // unusable, not their content.
    two.write("one.mp3", testsupport::readFile(mp3));
    two.write("two.mp3", testsupport::readFile(mp3));
    EXPECT_EQ(nullptr, identify(expand(two.file("missing.mp3"))));
    EXPECT_EQ(nullptr, identify(expand(two.path())));
    EXPECT_EQ(nullptr, std::unique_ptr<PelorindTrackData>(getPelorind(Track{}, L"client id", L"mb")));
    EXPECT_TRUE(service.received().empty());

    // A relative path is taken from the current folder; a valid handle
    // identifies its file.
    service.add(referencePrint(mp3), {200, kAnswer});
    // The home and install folders were set from other paths, and this moves only the base for the
    // relative name below.
    ASSERT_EQ(0, chdir(media->path().c_str()));
    auto relative = identify(L"song.mp3");
    ASSERT_NE(nullptr, relative);
    EXPECT_EQ("Bj\xc3\xb6rk", relative->artistName);
    std::unique_ptr<PelorindTrackData> byHandle(getPelorind(Track{expand(mp3)}, L"client id", L"mb"));
    ASSERT_NE(nullptr, byHandle);
    EXPECT_EQ("Bj\xc3\xb6rk", byHandle->artistName);
    // Two requests for the two valid calls; the three rejected ones before them added none.
    EXPECT_EQ(2u, service.received().size());
}

}  // namespace
