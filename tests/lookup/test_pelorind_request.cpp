// The identification request of one song: the form body field by field and
// in order, and the exchange with the stand-in service: what comes back for
// each status, a time-out, a cancel while the service is slow, and a
// connection log that never shows the client id.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "foundation/escapes.h"
#include "lookup/CancelToken.h"
#include "lookup/Pelorind.h"
#include "lookup/http.h"
#include "standins/identification/StandInIdentification.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A song with its artist, album and genre, owned together.
struct TestSong {
    Song song;
    Artist artist;
    Album album;
    Genre genre{1};

    TestSong() {
        song.setName(L"a+b = c?");
        artist.setName(L"Bj\u00f6rk & Co");
        album.setName(L"\u65e5\u672c Album");
        genre.setName(L"Rock/Pop");
        song.artist = &artist;
        song.album = &album;
        song.genre = &genre;
        song.fileName = L"take.2.mp3";
        song.seconds = 215;
        song.bitRate = 128;
        song.track = 5;
        song.year = 2004;
        // Values whose Base64 form holds "+" and "/"; 565 bytes end in "==".
        song.fingerprint = new Fingerprint();
        // 0xffff is sixteen one bits, so wherever it starts in the byte stream it covers a whole
        // six-bit group of ones, 63, which Base64 writes as "/".
        song.fingerprint->bands[0][0] = static_cast<int16_t>(0xffff);
        song.fingerprint->bands[0][1] = static_cast<int16_t>(0xfbef);
        song.fingerprint->bands[0][2] = static_cast<int16_t>(0xbf00);
    }
    ~TestSong() {
        // Members are destroyed in reverse order, so song goes last, when genre, album and artist
        // are gone already. Clearing the pointers keeps it from holding dangling ones.
        song.artist = nullptr;
        song.album = nullptr;
        song.genre = nullptr;
    }
    // Serves two ends: the expected text of the fpt field, and the key under which the exchange
    // tests register an answer. It needs the fingerprint to be there.
    std::string printText() const {
        unsigned char bytes[Fingerprint::kByteFormSize];
        const int n = song.fingerprint->getBytes(bytes);
        return base64encode(reinterpret_cast<const char*>(bytes), n);
    }
};

const std::string kId = pelorind::kDefaultClientId;

TEST(PelorindRequestBody, FieldsInOrderWithTheFingerprintAsItStands) {
    TestSong t;
    const std::string print = t.printText();
    // Preconditions of the comparison below: a print without "+", "/" or "=" would look the same
    // encoded or not. 565 bytes are 188 groups of three and one byte over, hence the two padding
    // signs.
    ASSERT_NE(std::string::npos, print.find('+'));
    ASSERT_NE(std::string::npos, print.find('/'));
    ASSERT_EQ("==", print.substr(print.size() - 2));
    // fpt goes in raw, while the texts are form-encoded: a space becomes "+", other special bytes
    // lower-case hex, so "a+b = c?" turns into a%2bb+%3d+c%3f. The length is sent in thousandths,
    // 215 seconds as 215000, and fmt is what follows the last dot of take.2.mp3.
    EXPECT_EQ("cid=" + kId + "&cvr=wexa-desktop-sdk+1.3&fpt=" + print +
                  "&rmd=1&brt=128&fmt=mp3&dur=215000&art=Bj%c3%b6rk+%26+Co&ttl=a%2bb+%3d+c%3f"
                  "&alb=%e6%97%a5%e6%9c%ac+Album&tnm=5&gnr=Rock%2fPop&yrr=2004",
              pelorindRequestBody(&t.song, kId, pelorind::kClientVersion, 1, ""));
}

TEST(PelorindRequestBody, OptionalFields) {
    struct Case {
        const char* name;
        bool identifier;
        const char* ext;
        int mode;
        const wchar_t* fileName;
        const char* present;  // a text the body holds
        const char* absent;   // a text it does not
    } cases[] = {
        {"identifier replaces the fingerprint", true, "", 1, L"a.mp3",
         "&uid=01020304-0506-0708-090a-0b0c0d0e0fff&rmd=1&", "&fpt="},
        {"ext with mode 2", false, "mb", 2, L"a.mp3", "&rmd=2&ext=mb&brt=128&", "&ext=&"},
        {"no ext field without ext", false, "", 1, L"a.mp3", "&rmd=1&brt=", "&ext="},
        {"ext goes unencoded", false, "m b&x", 2, L"a.mp3", "&ext=m b&x&brt=", "&ext=m+b"},
        {"no dot, no fmt", false, "", 1, L"noextension", "&brt=128&dur=", "&fmt="},
        {"the text behind the last dot", false, "", 1, L"a.b.fl ac", "&fmt=fl+ac&dur=", "&fmt=b"},
        {"a final dot sends an empty fmt", false, "", 1, L"name.", "&fmt=&dur=", "&fmt=name"},
    };
    for (const Case& c : cases) {
        // A new song for each case, or the identifier set in the first one would replace the
        // fingerprint in the rest.
        TestSong t;
        t.song.fileName = c.fileName;
        if (c.identifier) {
            // The bytes print in groups of 4, 2, 2, 2 and 6, and the last, 255, must come out as
            // ff. The fingerprint is still present, so the identifier has to win over it.
            const unsigned char id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
            t.song.setAUID(id);
        }
        const std::string body = pelorindRequestBody(&t.song, kId, pelorind::kClientVersion, c.mode, c.ext);
        EXPECT_NE(std::string::npos, body.find(c.present)) << c.name << ": " << body;
        EXPECT_EQ(std::string::npos, body.find(c.absent)) << c.name << ": " << body;
    }
}

TEST(PelorindRequestBody, NothingToSendWithoutFingerprintOrIdentifier) {
    TestSong t;
    delete t.song.fingerprint;
    // delete leaves the pointer as it was; the null is what tells pelorindRequestBody that no
    // fingerprint exists. The title and artist are still set, yet the whole body is empty.
    t.song.fingerprint = nullptr;
    EXPECT_EQ("", pelorindRequestBody(&t.song, kId, pelorind::kClientVersion, 1, ""));
    // Missing artist, album and genre send empty texts.
    TestSong bare;
    bare.song.artist = nullptr;
    bare.song.album = nullptr;
    bare.song.genre = nullptr;
    const std::string body = pelorindRequestBody(&bare.song, kId, pelorind::kClientVersion, 1, "");
    EXPECT_NE(std::string::npos, body.find("&art=&ttl=a%2bb+%3d+c%3f&alb=&tnm=5&gnr=&yrr=2004")) << body;
}

// The exchange with the stand-in service, run in a private folder (the
// connection log is written to the current one).
class PelorindExchange : public ::testing::Test {
protected:
    // Host, port and time-out belong to the whole process, so TearDown has to put them back. The
    // order matters: the current folder is saved before it is left, and the port is read once the
    // service has started.
    void SetUp() override {
        char cwd[PATH_MAX];
        savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(0, chdir(dir.path().c_str()));
        ASSERT_TRUE(service.start(0));
        pelorind::host = "127.0.0.1";
        pelorind::port = service.port();
        setProxy(nullptr, 0);
        logConnection = false;
    }
    void TearDown() override {
        service.stop();
        pelorind::host = pelorind::kDefaultHost;
        pelorind::port = 80;
        pelorind::timeoutMs = 30000;
        logConnection = false;
        ASSERT_EQ(0, chdir(savedCwd.c_str()));
    }
    std::string ask(CancelToken* cancel = nullptr, const std::string& clientId = kId) {
        return getPelorind(&song.song, clientId, pelorind::kClientVersion, false, 2, "mb", cancel);
    }

    testsupport::TempDir dir;
    std::string savedCwd;
    standin::StandInIdentification service;
    TestSong song;
};

TEST_F(PelorindExchange, PostsTheFormAndReturnsTheAnswerOfStatus200) {
    const std::string answer = "<r><title>\xc3\xa9</title></r>";
    service.add(song.printText(), {200, answer});
    EXPECT_EQ(answer, ask());
    const auto received = service.received();
    ASSERT_EQ(1u, received.size());
    const auto& r = received[0];
    EXPECT_EQ("POST /zpn/1/track HTTP/1.0", r.requestLine);
    EXPECT_EQ("127.0.0.1:" + std::to_string(service.port()), r.header("Host"));
    EXPECT_EQ("Quilant", r.header("User-Agent"));
    EXPECT_EQ("application/x-www-form-urlencoded", r.header("Content-Type"));
    EXPECT_EQ(std::to_string(r.body.size()), r.header("Content-Length"));
    EXPECT_EQ(pelorindRequestBody(&song.song, kId, pelorind::kClientVersion, 2, "mb"), r.body);
}

TEST_F(PelorindExchange, AnythingButStatus200GivesAnEmptyAnswer) {
    // 204 is a success code too, so it shows that 200 alone counts. Each answer is given a body,
    // so an empty result comes from the status and not from a missing text.
    for (int status : {404, 500, 503, 204}) {
        service.add(song.printText(), {status, "<r><title>T</title></r>"});
        EXPECT_EQ("", ask()) << status;
    }
    // 200 without a body.
    service.add(song.printText(), {200, ""});
    EXPECT_EQ("", ask());
    // Nobody listening.
    const int port = service.port();
    service.stop();
    pelorind::port = port;
    EXPECT_EQ("", ask());
}

TEST_F(PelorindExchange, ASongWithNothingToSendMakesNoRequest) {
    delete song.song.fingerprint;
    song.song.fingerprint = nullptr;
    EXPECT_EQ("", ask());
    // An empty answer could also come from a failed exchange; the empty list shows that nothing
    // was sent.
    EXPECT_TRUE(service.received().empty());
}

TEST_F(PelorindExchange, ASlowServiceRunsIntoTheTimeOut) {
    // A time-out of 300 ms against a delay of 5 s: the 3 s bound leaves room for a slow machine
    // but fails if the delay is sat out. The one received request shows that the wait was for the
    // reply, not for the connection.
    pelorind::timeoutMs = 300;
    service.setDelay(5000);
    const auto start = Clock::now();
    EXPECT_EQ("", ask());
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_EQ(1u, service.received().size());
}

TEST_F(PelorindExchange, ACancelEndsTheExchangeAtOnce) {
    service.add(song.printText(), {200, "<r/>"});
    // This delay and the default time-out of 30 s both lie far beyond the 1.5 s bound, so only the
    // cancel can end the call in time.
    service.setDelay(20000);
    CancelToken token;
    std::thread canceller([&token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    const auto start = Clock::now();
    EXPECT_EQ("", ask(&token));
    const double elapsed = secondsSince(start);
    // Joined before the checks, since destroying a std::thread that is still joinable ends the
    // program. The lower bound shows that ask() really waited; it is 0.25 rather than 0.3 because
    // the clock starts after the thread does.
    canceller.join();
    EXPECT_LT(elapsed, 1.5);
    EXPECT_GE(elapsed, 0.25);
    // A token cancelled before the exchange sends nothing.
    service.setDelay(0);
    const size_t before = service.received().size();
    EXPECT_EQ("", ask(&token));
    EXPECT_EQ(before, service.received().size());
}

TEST_F(PelorindExchange, TheConnectionLogNeverShowsTheClientId) {
    logConnection = true;
    const std::string secret = "s3cret id/42";
    // The reply echoes the id in its encoded form, so masking the request alone would not be
    // enough.
    service.add(song.printText(), {200, "<r>echo s3cret+id%2f42</r>"});
    ask(nullptr, secret);
    ASSERT_EQ(1u, service.received().size());
    EXPECT_EQ(URLEncode(secret), service.received()[0].field("cid"));
    const std::string log = testsupport::readFile(dir.file("connection.txt"));
    // The masked field proves that the log was written; an empty file would pass the next check.
    // "s3cret" is common to the raw and the encoded id, so one search covers both.
    EXPECT_NE(std::string::npos, log.find("cid=(hidden)&cvr=")) << log;
    EXPECT_EQ(std::string::npos, log.find("s3cret")) << log;
}

}  // namespace
