// The library digest and the library summary upload of the online DJ
// account, against the stand-in look-up server.
#include <gtest/gtest.h>

#include <random>

#include "engine/Song.h"
#include "foundation/sha1.h"
#include "lookup/Messages.h"
#include "lookup/WexaAccount.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

// Version 2 carries one more int between the version byte and the code. A reader that ignored the
// version would take 77 for the code.
std::vector<unsigned char> wexaReply(int version, int code, int value) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.WexaResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    if (version == 2) out.writeInt(77);
    out.writeInt(code);
    out.writeInt(value);
    return out.bytes;
}

// Gives two lowercase digits per byte, so digests can be compared as text, printed on failure and
// matched with the request summary.
std::string hex(const unsigned char* bytes, int n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Appends four bytes, lowest first: 11 becomes 0b 00 00 00. The value is made unsigned before the
// shift so that a negative one has no sign bits dragged in.
void littleEndian(std::string& into, int value) {
    for (int shift = 0; shift < 32; shift += 8)
        into += static_cast<char>((static_cast<unsigned>(value) >> shift) & 0xff);
}

class WexaAccount : public LookupTest {
protected:
    // Three songs in the library: ids 11 (play count 4, last played 0, which
    // the song does not hold, rating 60), 0, and 11 again (no statistics).
    void SetUp() override {
        LookupTest::SetUp();
        Song* a = song(L"A", L"X");
        a->songID = 11;
        a->setCustomField(kFieldPlayCount, Song::intValue(4));
        a->setCustomField(kFieldLastPlayed, Song::intValue(0));
        a->setCustomField(kFieldRating, Song::intValue(60));
        song(L"B", L"Y");
        // Shares artist Y with the song before it, so three songs have two artists, the count
        // expected in both the digest and the upload.
        song(L"C", L"Y")->songID = 11;
        // The engine only borrows these pointers, which is why TearDown empties its list before
        // the fixture goes on.
        for (auto& s : songs) engine->songs.push_back(s.get());
    }
    void TearDown() override {
        engine->songs.clear();  // the fixture owns the songs
        LookupTest::TearDown();
    }
};

}  // namespace

TEST_F(WexaAccount, TheLibraryDigestCoversCountsIdsAndStatistics) {
    std::string bytes;
    // The input is 2 artists, 0 albums, 3 songs and 2 entries, then id, play count, last played
    // and rating for each entry. The song with id 0 has no entry, id 11 is listed once per song,
    // and statistics a song does not hold count as 0.
    for (int v : {2, 0, 3, 2, 11, 4, 0, 60, 11, 0, 0, 0}) littleEndian(bytes, v);
    unsigned char expected[20];
    generateSHA1(bytes, expected);
    unsigned char digest[20];
    getHash(engine.get(), digest);
    EXPECT_EQ(hex(expected, 20), hex(digest, 20));

    // One step in a single rating must be enough to change the digest.
    songs[0]->setCustomField(kFieldRating, Song::intValue(61));
    unsigned char changed[20];
    getHash(engine.get(), changed);
    EXPECT_NE(hex(digest, 20), hex(changed, 20));
}

TEST_F(WexaAccount, TheSummarySendsEachServerIdOnceWithTheStatisticsItHolds) {
    // The reply has code 0 and value 5, so the expected result of 0 shows that the value is not
    // what is returned.
    server.add("WexaSync", replyWith(wexaReply(1, 0, 5)));
    EXPECT_EQ(0, syncWexaCache("dj@example", "hunter2", engine.get(), nullptr));
    unsigned char digest[20];
    getHash(engine.get(), digest);
    // Here id 11 goes out once, with the first song's statistics, although the digest covers it
    // twice. The last played time that the song does not hold is shown as "-", where the digest
    // has 0.
    EXPECT_EQ("WexaSync v2 password=7chars client=" + clientProductName + "/" + clientProductVersion + "/" +
                  clientOperatingSystem +
                  " account=dj@example artists=2 albums=0 songs=3 ids=1 11:4,-,60 digest=" + hex(digest, 20),
              lastRequest());
}

TEST_F(WexaAccount, AnythingButASuccessfulAnswerGivesTwo) {
    // Leaves half of the final int, so the code can be read but the value cannot.
    std::vector<unsigned char> cut = wexaReply(1, 0, 0);
    cut.resize(cut.size() - 2);
    const std::vector<standin::Answer> answers = {
        replyWith(wexaReply(1, 3, 0)),
        replyWith(cut),
        replyWith(standin::StandInLookupServer::errorReply("denied")),
        replyWith({0, 1, 'x'}),
        standin::Answer{standin::Answer::Close, {}, 0},
    };
    // The first answer is well formed with code 3 and still gives 2: this call does not pass the
    // server's code on, whereas logWexaPlays does.
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        server.add("WexaSync", answers[i]);
        EXPECT_EQ(2, syncWexaCache("dj", "pw", engine.get(), nullptr));
    }
    server.add("WexaSync", replyWith(wexaReply(2, 0, 0)));  // only the account check takes version 2
    EXPECT_THROW(syncWexaCache("dj", "pw", engine.get(), nullptr), const char*);
}

TEST(WexaResponse, VersionsCodesAndShortAnswers) {
    // These bytes start at the version, after the class name, and ints have their highest byte
    // first. In the second row 1 is the extra int of version 2 and is skipped, which leaves code 4
    // and value 5. The third row ends two bytes into the value, so it fails although its code is
    // complete.
    const struct {
        std::vector<unsigned char> bytes;
        bool allow2;
        bool ok;
        int code;
        int value;
    } cases[] = {
        {{1, 0, 0, 0, 3, 0, 0, 0, 9}, false, true, 3, 9},
        {{2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 5}, true, true, 4, 5},
        {{1, 0, 0, 0, 3, 0, 0}, false, false, 0, 0},
        {{}, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        BufferDataInput in("answer", c.bytes.data(), static_cast<int>(c.bytes.size()));
        int code = 0;
        int value = 0;
        EXPECT_EQ(c.ok, readWexaResponse(in, c.allow2, code, value));
        // After a failure the outputs are not examined, so this test promises nothing about them.
        if (c.ok) {
            EXPECT_EQ(c.code, code);
            EXPECT_EQ(c.value, value);
        }
    }
    // The same bytes as the accepted version 2 row; only the permission differs, and that turns
    // success into an exception.
    const unsigned char two[] = {2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 5};
    BufferDataInput in("answer", two, sizeof two);
    int code = 0;
    int value = 0;
    EXPECT_THROW(readWexaResponse(in, false, code, value), const char*);
}

TEST_F(WexaAccount, PlaysAreLoggedWithTheirTextsAndNothingGoesForNone) {
    std::vector<AudioScrobblerEntry*> none;
    // No answer has been queued yet: an empty list must give 0 without contacting the server.
    EXPECT_EQ(0, logWexaPlays("dj", "pw", none, nullptr));
    EXPECT_TRUE(requests().empty());

    AudioScrobblerEntry a{3, 1700000000, L"Caf\u00e9 Song", L"Artist"};
    // An empty title is sent as it is and shows as two spaces in a row in the summary. The artist
    // checks text outside Latin letters, two characters that become six bytes of UTF-8.
    AudioScrobblerEntry b{0, 5, L"", L"\u6771\u4eac"};
    std::vector<AudioScrobblerEntry*> plays = {&a, &b};
    const struct {
        standin::Answer answer;
        int result;
    } cases[] = {
        {replyWith(wexaReply(1, 0, 0)), 0},
        {replyWith(wexaReply(1, 4, 0)), 4},
        {replyWith(standin::StandInLookupServer::errorReply("x")), 2},
        {replyWith({0, 1, 'x'}), 2},
        {standin::Answer{standin::Answer::Close, {}, 0}, 2},
    };
    // A readable reply returns its own code, 0 or 4, and everything else gives 2.
    for (const auto& c : cases) {
        server.add("WexaLog", c.answer);
        EXPECT_EQ(c.result, logWexaPlays("dj", "pw", plays, nullptr));
    }
    EXPECT_EQ("WexaLog v2 password=2chars client=" + clientProductName + "/" + clientProductVersion + "/" +
                  clientOperatingSystem +
                  " account=dj plays=2 play{3 1700000000 Caf\xc3\xa9 Song Artist} play{0 5  "
                  "\xe6\x9d\xb1\xe4\xba\xac}",
              requests().front());
}
