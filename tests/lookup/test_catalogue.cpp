// The catalogue search client against the stand-in catalogue service.
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/MusicData.h"
#include "foundation/escapes.h"
#include "lookup/Catalogue.h"
#include "lookup/http.h"
#include "standins/catalogue/StandInCatalogue.h"
#include "tests/lookup/LookupFixture.h"
#include "tests/support/TempDir.h"

namespace {

using standin::CatalogueAnswer;
using standin::StandInCatalogue;

// 35 values i * step + first as the Base64 of their record: `prefix` bytes
// (first byte `lead`) before the values and `suffix` bytes after them.
std::string seedData(int first, int step, int prefix = 0, int lead = 0, int suffix = 0) {
    // 35 values take 70 bytes; a prefix of 6 makes 76, and 70 fill bytes more make 146, the sizes
    // the decoder has to tell apart.
    std::string bytes(static_cast<size_t>(prefix), '\0');
    if (prefix > 0) bytes[0] = static_cast<char>(lead);
    for (int i = 0; i < 35; ++i) {
        const int v = first + i * step;
        // High byte first, two's complement: 300 becomes 01 2C and -2 becomes FF FE.
        bytes += static_cast<char>((v >> 8) & 0xff);
        bytes += static_cast<char>(v & 0xff);
    }
    bytes.append(static_cast<size_t>(suffix), '\x07');
    return base64encode(bytes.data(), static_cast<int>(bytes.size()));
}

// Owns the hits the client allocates, so they are freed even when an ASSERT ends the test early.
struct Results {
    std::vector<KtlData*> list;
    ~Results() {
        for (KtlData* d : list) delete d;
    }
};

// Answers yes from the first question on. A search that still sent one request must therefore have
// asked after it.
class CancelAfter : public lookuptest::RecordingListener {
public:
    int calls = 0;
    bool isCanceled(void*) override { return ++calls >= 1; }
};

class Catalogue : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so the port is read only after start(). The three
    // settings are process-wide, which is why TearDown puts the defaults back; the key returns as
    // `cid` in the request lines.
    void SetUp() override {
        ASSERT_TRUE(service.start(0));
        ktlserver = "127.0.0.1";
        ktlport = service.port();
        ktlkey = "12345678901234567890123456789012";
    }
    void TearDown() override {
        ktlserver = kDefaultCatalogueHost;
        ktlport = kDefaultCataloguePort;
        ktlkey = kDefaultCatalogueKey;
    }
    // The three answers of a search for "the cure": artists 50 and 70 (first
    // with seeds), albums with first popularity `albumPop`, one song.
    void loadSearch(int albumPop) {
        // The table key holds the text after convertSearchText. The first artist has `pop` 9 and
        // `popularity` 50 to show which one counts, and seeds in two record forms, 70 bytes and
        // 76.
        service.add("artists q the AND cure",
                    {200,
                     "<result total=\"2\"><artist id=\"a1\" name=\"The Cure\" pop=\"9\" popularity=\"50\">"
                     "<song id=\"s1\" name=\"One\" data=\"" +
                         seedData(100, 1) + "\"/><song id=\"s2\" data=\"" + seedData(5, 2, 76 - 70, 1) +
                         "\"/><song data=\"bm90IGEgc2VlZA==\"/></artist>"
                         "<artist id=\"a2\" name=\"Cure Tribute\" pop=\"70\"><song data=\"" +
                         seedData(1, 1) + "\"/></artist></result>"});
        // `albumPop` is measured against the artist's 50. The second album shows that "3x" is read
        // as 3 and that an empty artist name adds no " by ".
        service.add(
            "albums q the AND cure",
            {200, "<result total=\"2\"><album id=\"b1\" name=\"Disintegration\" pop=\"" + std::to_string(albumPop) +
                      "\"><artist name=\"The Cure\"/><song data=\"" + seedData(7, 3) +
                      "\"/></album><album id=\"b2\" name=\"Loose\" popularity=\"3x\">"
                      "<artist name=\"\"/></album></result>"});
        service.add("songs q the AND cure",
                    {200, "<result><song id=\"t1\" name=\"Lovesong\" artist=\"The Cure\" pop=\"\" data=\"" +
                              seedData(2, 2) + "\"/><song id=\"t2\" name=\"Bare\" artist=\"\"/></result>"});
    }

    StandInCatalogue service;
};

TEST(CatalogueText, SearchTextJoinsWordsWithAnd) {
    // The accented text is split into two literals because a hex escape takes all hex digits that
    // follow: \xa0bar would be read as \xa0ba and r.
    const struct {
        const char* text;
        const char* query;
    } cases[] = {
        {"  the   cure ", "the AND cure"},
        {"\t \n ", ""},
        {"", ""},
        {"one", "one"},
        {"a\tb\nc", "a AND b AND c"},
        {"caf\xc3\xa9\xc2\xa0"
         "bar  x",
         "caf\xc3\xa9\xc2\xa0"
         "bar AND x"},  // a no-break space is no blank
    };
    for (const auto& c : cases) EXPECT_EQ(c.query, convertSearchText(c.text)) << c.text;
    EXPECT_EQ(23, getMixerID());
}

TEST(CatalogueText, SeedDataDecodesOnlyTheThreeRecordForms) {
    // Accepted are 70 bytes bare, 76 starting with 1 and 146 starting with 2. Except for the empty
    // text, the refused rows hold well-formed values and break just the length or the first byte.
    const struct {
        std::string data;
        bool ok;
        short first;
    } cases[] = {
        {seedData(300, 1), true, 300},
        {seedData(-2, 1), true, -2},
        {seedData(11, 1, 6, 1), true, 11},            // 76 bytes, record version 1
        {seedData(12, 1, 6, 2, 146 - 76), true, 12},  // 146 bytes, record version 2
        {seedData(13, 1, 6, 3, 146 - 76), false, 0},  // 146 bytes starting with 3
        {seedData(14, 1, 6, 0), false, 0},            // 76 bytes starting with 0
        {seedData(15, 1, 0, 0, 1), false, 0},         // 71 bytes
        {"", false, 0},
    };
    for (const auto& c : cases) {
        short values[35] = {};
        EXPECT_EQ(c.ok, decodeKtlSeed(c.data, values)) << c.data;
        if (c.ok) {
            EXPECT_EQ(c.first, values[0]);
            EXPECT_EQ(static_cast<short>(c.first + 34), values[34]);
        }
    }
}

// Hits come in the order artists, albums, songs. A hit less popular than the best seeded hit so
// far gets no seeds: the album's 60 passes the artist's 50 and raises the mark to 60, which the
// song's 0 misses. The second artist has no seeds despite its 70, and that 70 does not count for
// the mark, or the album would have failed.
TEST_F(Catalogue, SearchGivesHitsOfAllThreeIndexesWithSeedsOnlyWhereThePopularityAllows) {
    loadSearch(60);
    Results r;
    ASSERT_TRUE(getKtlMatches("  the   cure ", r.list, nullptr, nullptr));
    ASSERT_EQ(6u, r.list.size());
    const struct {
        int kind;
        const char* name;
        const char* id;
        int popularity;
        size_t seeds;
    } expected[] = {
        {0, "The Cure", "a1", 50, 2},  // "popularity" wins over "pop"; undecodable data skipped
        {0, "Cure Tribute", "a2", 70, 0},
        {1, "Disintegration by The Cure", "b1", 60, 1},
        {1, "Loose", "b2", 3, 0},
        {2, "Lovesong by The Cure", "t1", 0, 0},  // popularity 0 is below the best so far (60)
        {2, "Bare", "t2", 0, 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].kind, r.list[i]->kind);
        EXPECT_EQ(expected[i].name, r.list[i]->name);
        EXPECT_EQ(expected[i].id, r.list[i]->id);
        EXPECT_EQ(expected[i].popularity, r.list[i]->popularity);
        EXPECT_EQ(expected[i].seeds, r.list[i]->seeds.size());
    }
    // Steps of 1 from 100 end at 100 + 34 = 134. The second seed came in 76 bytes; its start at 5
    // shows that the prefix was skipped.
    EXPECT_EQ(100, r.list[0]->seeds[0]->values[0]);
    EXPECT_EQ(134, r.list[0]->seeds[0]->values[34]);
    EXPECT_EQ(5, r.list[0]->seeds[1]->values[0]);
    EXPECT_EQ(7 + 34 * 3, r.list[2]->seeds[0]->values[34]);

    // One request per index, in this order. Blanks travel as plus signs, and `withartist` is added
    // for albums and songs, whose names are completed with the artist, but not for artists.
    const auto requests = service.received();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(
        "GET /ktl.jsp?cvr=23&cid=12345678901234567890123456789012&index=artists&q=the+AND+cure&withid&withpop "
        "HTTP/1.0",
        requests[0].requestLine);
    EXPECT_EQ(
        "GET /ktl.jsp?cvr=23&cid=12345678901234567890123456789012&index=albums&q=the+AND+cure&withid&withpop"
        "&withartist HTTP/1.0",
        requests[1].requestLine);
    EXPECT_TRUE(requests[2].has("withartist"));
    EXPECT_EQ("songs", requests[2].field("index"));
    EXPECT_EQ("127.0.0.1", requests[2].header("Host"));
    EXPECT_EQ("Orvanta Mixer", requests[2].header("User-Agent"));
}

TEST_F(Catalogue, AnAlbumHitLessPopularThanTheSeededArtistGetsNoSeeds) {
    // Album popularity 40 is below the artist's 50, so its seed is left out although the data
    // decodes; the hit itself stays.
    loadSearch(40);
    Results r;
    ASSERT_TRUE(getKtlMatches("the cure", r.list, nullptr, nullptr));
    ASSERT_EQ(6u, r.list.size());
    EXPECT_EQ(2u, r.list[0]->seeds.size());
    EXPECT_TRUE(r.list[2]->seeds.empty());
}

TEST_F(Catalogue, ASongHitWithEnoughPopularityGetsItsOwnSeed) {
    // Only the songs search has hits here, so no seeded artist or album sets a mark and popularity
    // 5 is enough. The second song gets no seed although its 9 is higher: the first hit has
    // already been given one.
    service.add("songs q x",
                {200, "<result><song id=\"t\" name=\"N\" pop=\"5\" data=\"" + seedData(9, 1) +
                          "\"/><song id=\"u\" name=\"M\" pop=\"9\" data=\"" + seedData(1, 1) + "\"/></result>"});
    Results r;
    ASSERT_TRUE(getKtlMatches("x", r.list, nullptr, nullptr));
    ASSERT_EQ(2u, r.list.size());
    ASSERT_EQ(1u, r.list[0]->seeds.size());
    EXPECT_EQ(9, r.list[0]->seeds[0]->values[0]);
    EXPECT_EQ(1, r.list[0]->seeds[0]->getMusicDataType());
    EXPECT_TRUE(r.list[1]->seeds.empty());
}

TEST_F(Catalogue, ACancelAfterTheFirstPassLeavesOnlyArtistHits) {
    loadSearch(60);
    CancelAfter listener;
    Results r;
    // A canceled search still returns true and keeps what it has; albums and songs are then not
    // asked for.
    ASSERT_TRUE(getKtlMatches("the cure", r.list, &listener, nullptr));
    ASSERT_EQ(2u, r.list.size());
    EXPECT_EQ(0, r.list[1]->kind);
    EXPECT_EQ(1u, service.received().size());
}

TEST_F(Catalogue, DetailsOfArtistAndSongHits) {
    service.add("artists id a/1",
                {200, "<artist name=\"The Cure\"><song name=\"a\" data=\"" + seedData(1, 1) + "\"/><song data=\"" +
                          seedData(2, 1) + "\"/><song data=\"" + seedData(3, 1) + "\"/><song data=\"" + seedData(4, 1) +
                          "\"/><song data=\"" + seedData(5, 1) + "\"/></artist>"});
    service.add("songs id t1", {200, "<song name=\"Lovesong\" data=\"" + seedData(8, 1) + "\"/>"});
    // The new entry takes its name from the answer and its id from the hit passed in. The slash in
    // the id is sent as %2f, while the table is keyed by the plain id.
    KtlData artist(KtlData::kArtist, "ignored", "a/1");
    KtlData song(KtlData::kSong, "ignored", "t1");
    Results r;
    ASSERT_TRUE(getKtlInfo(&artist, r.list));
    ASSERT_TRUE(getKtlInfo(&song, r.list));
    ASSERT_EQ(2u, r.list.size());
    EXPECT_EQ("The Cure", r.list[0]->name);
    EXPECT_EQ("a/1", r.list[0]->id);
    ASSERT_EQ(4u, r.list[0]->seeds.size());  // only the first four songs
    EXPECT_EQ(4, r.list[0]->seeds[3]->values[0]);
    EXPECT_EQ(2, r.list[1]->kind);
    EXPECT_EQ("Lovesong", r.list[1]->name);
    ASSERT_EQ(1u, r.list[1]->seeds.size());
    EXPECT_EQ(8, r.list[1]->seeds[0]->values[0]);
    EXPECT_EQ("GET /ktl.jsp?cvr=23&cid=12345678901234567890123456789012&index=artists&id=a%2f1 HTTP/1.0",
              service.received()[0].requestLine);
}

TEST_F(Catalogue, BadAnswersAddNothingAndKeepEarlierResults) {
    const std::string replies[] = {
        "HTTP/1.0 500 Error\r\nContent-Length: 24\r\n\r\n<result><artist name=\"x\"/></result>",
        "HTTP/1.0 200 OK\r\n\r\n<result><artist name=\"x\">",  // cut short
        "HTTP/1.0 200 OK\r\n\r\n\x01\x02garbage<<",
        "garbage without a status line",
        "",  // closed without a word
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        service.setRawReply(reply);
        Results r;
        // This earlier entry shows that a failed answer neither clears the list nor adds half a
        // hit.
        r.list.push_back(new KtlData(KtlData::kSong, "kept", "k"));
        // The result tells whether the service could be reached, not whether it gave hits: even
        // the empty reply returns true, and false comes only once the service is stopped.
        EXPECT_TRUE(getKtlMatches("x", r.list, nullptr, nullptr));
        KtlData hit(KtlData::kArtist, "n", "a");
        EXPECT_TRUE(getKtlInfo(&hit, r.list));
        ASSERT_EQ(1u, r.list.size());
        EXPECT_EQ("kept", r.list[0]->name);
    }
    service.stop();  // nobody listening
    Results none;
    EXPECT_FALSE(getKtlMatches("x", none.list, nullptr, nullptr));
    EXPECT_TRUE(none.list.empty());
}

TEST_F(Catalogue, TheConnectionLogNeverHoldsTheKey) {
    loadSearch(60);
    // The client writes connection.txt into the current folder, so the search runs inside a
    // private one. The outcome is kept in `found` and judged after logging is off and the old
    // folder is back.
    testsupport::TempDir dir;
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    logConnection = true;
    Results r;
    const bool found = getKtlMatches("the cure", r.list, nullptr, nullptr);
    logConnection = false;
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_TRUE(found);
    const std::string log = testsupport::readFile(dir.file("connection.txt"));
    // Without this check a log that is empty would pass the next one.
    EXPECT_NE(std::string::npos, log.find("index=albums")) << log;
    EXPECT_EQ(std::string::npos, log.find(ktlkey));
}

// Mutated answers never crash the reader (meaningful under the address
// sanitizer) and every hit they give is complete.
TEST_F(Catalogue, MutatedAnswersAreReadSafely) {
    // One answer serves all three searches, since it holds an artist, an album and a song. The
    // artist's record has the longest form, 6 + 70 + 70 = 146 bytes.
    const std::string base = "<result total=\"2\"><artist id=\"a1\" name=\"N\" popularity=\"50\"><song data=\"" +
                             seedData(1, 1, 6, 2, 70) +
                             "\"/></artist><album id=\"b\" name=\"B\"><artist name=\"A\"/>"
                             "</album><song id=\"s\" name=\"S\" artist=\"X\" data=\"" +
                             seedData(1, 1) + "\"/></result>";
    // The fixed seed makes a failing round repeatable with the same build.
    std::mt19937 random(38);
    for (int round = 0; round < 150; ++round) {
        std::string body = base;
        const int edits = 1 + static_cast<int>(random() % 6);
        // Erasing can use up the whole text; the loop then stops before `% body.size()` would
        // divide by zero.
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const size_t at = random() % body.size();
            switch (random() % 3) {
                case 0:
                    body[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    body.erase(at, 1 + random() % 8);
                    break;
                default:
                    // Repeats up to 15 bytes of the text itself, which can double tags and quotes.
                    // substr makes a copy, so inserting it into the same string is well defined.
                    body.insert(at, body.substr(random() % body.size(), random() % 16));
            }
        }
        // No length header is sent, so there is none that the edits could make wrong.
        service.setRawReply("HTTP/1.0 200 OK\r\n\r\n" + body);
        Results r;
        getKtlMatches("q", r.list, nullptr, nullptr);
        for (const KtlData* d : r.list) {
            EXPECT_GE(d->kind, 0);
            EXPECT_LE(d->kind, 2);
            // Four is the same limit that the details test shows with an artist of five songs.
            EXPECT_LE(d->seeds.size(), 4u);
        }
    }
}

}  // namespace
