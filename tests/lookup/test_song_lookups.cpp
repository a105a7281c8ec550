// Song look-ups against the stand-in server: what each kind of request
// carries, and what its reply stores in the songs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/Fingerprint.h"
#include "foundation/log.h"
#include "engine/MusicData.h"
#include "lookup/Messages.h"
#include "lookup/SongLookups.h"
#include "lookup/Transport.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

class SongLookups : public LookupTest {
protected:
    // A record with a server id, an identifier, server-processed values and
    // a fingerprint.
    static DataRecord fullRecord(int songID) {
        // In flags, 2 goes with value and 4 with id, as IdentifierLookupsReturnValues shows by
        // sending them apart; 16, for the extra values, is left to the tests that want it. Fields
        // not named keep their defaults.
        return {.version = 3, .songID = songID, .flags = 1 | 2 | 4 | 8, .value = 9, .id = 0x42, .printValue = 3};
    }
    static void setDigest(Song* s) {
        unsigned char digest[20];
        memset(digest, 0x5A, sizeof digest);
        s->setFileSHA1(digest);
        s->setAcousticSHA1(digest);
    }
};

}  // namespace

TEST_F(SongLookups, BatchesStoreByKind) {
    struct Case {
        int kind;
        const char* request;
        bool storesIDs;
        bool takesFingerprint;
    } cases[] = {
        {kBatchFingerprint, "FPLookup v11 mask=5", true, false},
        {kBatchDigest, "SHALookup v11 mask=5", true, true},
        {kBatchName, "NameLookup v11 mask=5", false, false},
    };
    for (const Case& c : cases) {
        Song* a = song(L"One", L"A");
        Song* b = song(L"Two", L"A");
        setDigest(a);
        // Only the fingerprint kind gets prints up front. In the other two b starts without one,
        // so the check at the end of the loop shows whether the print in the reply was taken: by
        // the digest kind yes, by the name kind no.
        if (c.kind == kBatchFingerprint) {
            a->fingerprint = new Fingerprint();
            b->fingerprint = new Fingerprint();
        }
        server.add("*", replyWith(songReply(4, 0, {fullRecord(101), fullRecord(102)})));
        // Reset in each round, or the flag left by the round before would hide a batch that fails
        // to set it.
        engine->dirty = false;
        EXPECT_TRUE(doMultipleLookups(engine.get(), {a, b}, c.kind, nullptr)) << c.request;
        const std::string sent = lastRequest();
        EXPECT_EQ(0u, sent.find(c.request)) << sent;
        EXPECT_NE(std::string::npos, sent.find("count=2")) << sent;
        // Batches never send analysis; only the fingerprint kind a fingerprint.
        EXPECT_EQ(std::string::npos, sent.find("analysis=0")) << sent;
        EXPECT_EQ(c.kind == kBatchFingerprint, sent.find("fp=no") == std::string::npos) << sent;

        EXPECT_EQ(c.storesIDs ? 101 : 0, a->songID) << c.request;
        EXPECT_EQ(c.storesIDs ? 102 : 0, b->songID) << c.request;
        EXPECT_EQ(c.storesIDs, (a->flags & kSongHasAUID) != 0) << c.request;
        EXPECT_EQ(c.storesIDs ? 0x42 : 0, a->auid[0]) << c.request;
        // A song that got an id drops its digests.
        EXPECT_EQ(c.storesIDs, a->getCustomField(kFieldFileSHA1) == nullptr) << c.request;
        EXPECT_EQ(c.storesIDs, (a->flags & kSongDigestsDropped) != 0) << c.request;
        // Every kind takes the values of a song without analysis.
        EXPECT_EQ(9, a->values[0]) << c.request;
        EXPECT_TRUE(a->hasData()) << c.request;
        EXPECT_TRUE(a->flags & kSongProcessed) << c.request;
        EXPECT_TRUE(a->flags & kSongUnstored) << c.request;
        EXPECT_TRUE(engine->dirty);
        if (c.kind != kBatchFingerprint) {
            EXPECT_EQ(c.takesFingerprint, b->fingerprint != nullptr) << c.request;
        }
    }
}

TEST_F(SongLookups, ReplyLimitsReplaceTheBatchLimitOfTheirKind) {
    struct Case {
        int kind;
        int* limit;
        // The rows build on each other: the server id row leaves MaxIDLookups at 40, which is
        // where the digest row starts, so their order can't be changed.
        int before, after;
    } cases[] = {
        {kBatchFingerprint, &MaxFPLookups, 10, 25},
        {kBatchName, &MaxNameLookups, 50, 30},
        {kBatchServerID, &MaxIDLookups, 50, 40},
        {kBatchDigest, &MaxIDLookups, 40, 40},  // a digest reply changes none
    };
    for (const Case& c : cases) {
        const int fp = MaxFPLookups, name = MaxNameLookups, id = MaxIDLookups;
        EXPECT_EQ(c.before, *c.limit);
        // A row that expects no change sends 77, a number none of the limits holds; sending the
        // current 40 would pass even if the digest reply did set the limit.
        server.add("*", replyWith(songReply(4, c.after == c.before ? 77 : c.after, {})));
        EXPECT_TRUE(doMultipleLookups(engine.get(), {song(L"T", L"A")}, c.kind, nullptr));
        EXPECT_EQ(c.after, *c.limit);
        // The other limits stay.
        if (c.limit != &MaxFPLookups) {
            EXPECT_EQ(fp, MaxFPLookups);
        }
        if (c.limit != &MaxNameLookups) {
            EXPECT_EQ(name, MaxNameLookups);
        }
        if (c.kind == kBatchDigest) {
            EXPECT_EQ(id, MaxIDLookups);
        }
    }
    // A limit of 0 leaves it.
    server.add("*", replyWith(songReply(4, 0, {})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {song(L"T", L"A")}, kBatchFingerprint, nullptr));
    EXPECT_EQ(25, MaxFPLookups);
}

TEST_F(SongLookups, ServerIDBatchStoresOnlyTheExtraValues) {
    Song* a = song(L"T", L"A");
    // The song starts with its own id and value, and the record brings others, 999 and 9. Finding
    // 555 and 4 at the end shows that this kind ignores both and stores just the extras that come
    // with flag 16.
    a->songID = 555;
    a->values[0] = 4;
    a->flags |= kSongHasData;
    artist(L"A")->id = 70;
    DataRecord record = fullRecord(999);
    record.flags |= 16;
    record.artistID = 70;  // the song's own artist: stored as 0
    record.coreGenres = 0x30;
    record.secondValue = 12;
    server.add("SongID", replyWith(songReply(6, 0, {record})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {a}, kBatchServerID, nullptr));
    EXPECT_EQ("SongID v1 mask=5 client=Tagwright/1.0/Linux count=1 ids=555", lastRequest());
    EXPECT_EQ(555, a->songID);
    EXPECT_EQ(4, a->values[0]);
    EXPECT_EQ(0x30, a->coreGenres);
    EXPECT_EQ(12, a->songData);
    EXPECT_GT(a->socialTime, 0);
    EXPECT_EQ(0, Song::toInt(a->getCustomField(kFieldSubArtist)));

    // Another artist id is kept.
    record.artistID = 71;
    server.add("SongID", replyWith(songReply(6, 0, {record})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {a}, kBatchServerID, nullptr));
    EXPECT_EQ(71, Song::toInt(a->getCustomField(kFieldSubArtist)));
}

TEST_F(SongLookups, ExtraRecordsAreIgnoredAndABrokenRecordStopsTheLoop) {
    Song* a = song(L"T", L"A");
    Song* b = song(L"U", L"A");
    // One song and three records: the loop must stop at the end of the song list, or the second
    // record would go to a song that isn't there.
    server.add("*", replyWith(songReply(4, 0, {fullRecord(1), fullRecord(2), fullRecord(3)})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {a}, kBatchDigest, nullptr));
    EXPECT_EQ(1, a->songID);

    // The second record is cut short: the first stays applied.
    auto reply = songReply(4, 0, {fullRecord(7), fullRecord(8)});
    // Ten bytes off the end reach only into the second record. Records are applied as they are
    // read, so a gets 7, b stays at 0, and the call still returns true.
    reply.resize(reply.size() - 10);
    server.add("*", replyWith(reply));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {a, b}, kBatchDigest, nullptr));
    EXPECT_EQ(7, a->songID);
    EXPECT_EQ(0, b->songID);

    // An error reply, a foreign reply and no reply store nothing.
    server.add("*", replyWith(standin::StandInLookupServer::errorReply("busy")));
    EXPECT_FALSE(doMultipleLookups(engine.get(), {b}, kBatchDigest, nullptr));
    server.add("*", standin::Answer{standin::Answer::Close, {}, 0});
    EXPECT_FALSE(doMultipleLookups(engine.get(), {b}, kBatchDigest, nullptr));
    EXPECT_EQ(0, b->songID);
    EXPECT_FALSE(doMultipleLookups(engine.get(), {b}, 4, nullptr));
}

TEST_F(SongLookups, UnsupportedVersionsAreCaughtAndLogged) {
    logex = true;
    Song* a = song(L"T", L"A");
    // The second record has version 9. Unlike a record cut short, it raises an exception, which
    // doMultipleLookups catches itself before it returns false; the id of the first record is
    // stored by then.
    server.add("*", replyWith(songReply(3, 0, {fullRecord(5), {.version = 9}})));
    EXPECT_FALSE(doMultipleLookups(engine.get(), {a, song(L"U", L"A")}, kBatchDigest, nullptr));
    EXPECT_EQ(5, a->songID);  // applied before the exception
    EXPECT_NE(std::string::npos, engineLog().find("Exception in doMultipleLookups"));
    logex = false;
}

TEST_F(SongLookups, RapidNameRequestGroupsRunsOfOneArtist) {
    // The artists run A, A, B, A. Only neighbours are grouped, which gives three groups with A
    // twice and keeps the songs in list order. Each song goes out as title/seconds/extension; "y"
    // has no dot, so its extension stays empty: a2/101/.
    std::vector<Song*> list = {song(L"a1", L"A", 100, L"x.mp3"), song(L"a2", L"A", 101, L"y"),
                               song(L"b1", L"B", 102, L"z.ogg"), song(L"a3", L"A", 103, L"w.m4a")};
    // a2 already has a value and its record brings none (flags 0), so the 1 must survive. The
    // reply holds two records for four songs, and the call still succeeds.
    list[1]->values[0] = 1;
    list[1]->flags |= kSongHasData;
    server.add(
        "RapidNameLookup",
        replyWith(songReply(
            4, 33, {{.version = 3, .songID = 8, .flags = 2 | 4, .value = 6, .id = 1}, {.version = 3, .flags = 0}})));
    EXPECT_TRUE(doRapidNameLookups(engine.get(), list, nullptr));
    EXPECT_EQ("RapidNameLookup v1 mask=5 client=Tagwright/1.0/Linux value=" + std::to_string(clientValue) +
                  " groups=3 [A 2: a1/100/mp3 a2/101/] [B 1: b1/102/ogg] [A 1: a3/103/m4a]",
              lastRequest());
    EXPECT_EQ(33, MaxNameLookups);
    // Only the values are stored.
    EXPECT_EQ(6, list[0]->values[0]);
    EXPECT_TRUE(list[0]->flags & kSongUnstored);
    EXPECT_EQ(0, list[0]->songID);
    EXPECT_FALSE(list[0]->flags & kSongHasAUID);
    EXPECT_FALSE(list[0]->flags & kSongProcessed);
    EXPECT_EQ(1, list[1]->values[0]);
    // An empty list sends nothing.
    std::vector<Song*> none;
    EXPECT_TRUE(doRapidNameLookups(engine.get(), none, nullptr));
    EXPECT_EQ(1u, requests().size());
}

TEST_F(SongLookups, SingleSongRequestKind) {
    struct Case {
        // The first match decides: a processed song is submitted, otherwise a fingerprint, then a
        // digest, then the name picks the look-up. The first row has a print and a digest, but at
        // 9 seconds it sends nothing, so there is no falling back to a look-up; at 10 seconds the
        // analysis goes out.
        bool processed, fingerprint, digest;
        int seconds;
        const char* kind;  // null: nothing is sent
    } cases[] = {
        {true, true, true, 9, nullptr},           {true, false, false, 10, "SubmitAnalysis"},
        {false, true, true, 200, "FPLookup"},     {false, false, true, 200, "SHALookup"},
        {false, false, false, 200, "NameLookup"},
    };
    for (const Case& c : cases) {
        Song* s = song(L"T", L"A", c.seconds);
        if (c.processed) s->flags |= kSongProcessed | kSongHasData | kSongSendData;
        if (c.fingerprint) s->fingerprint = new Fingerprint();
        if (c.digest) setDigest(s);
        const size_t before = requests().size();
        server.add("*", replyWith(songReply(2, 0, {fullRecord(31)})));
        talkToServer(engine.get(), s, nullptr);
        if (c.kind == nullptr) {
            EXPECT_EQ(before, requests().size());
            EXPECT_NE(std::string::npos, engineLog().find("Unexpected song less than 10 seconds in SubmitAnalysis"));
            continue;
        }
        // This has to be an ASSERT: without a new request, lastRequest() would give that of an
        // earlier row and the checks below would judge the wrong one.
        ASSERT_EQ(before + 1, requests().size());
        EXPECT_EQ(0u, lastRequest().find(std::string(c.kind) + " v11 mask=5 ")) << lastRequest();
        EXPECT_NE(std::string::npos, lastRequest().find("count=1 song{"));
        // The single-song form carries the analysis of a processed song.
        EXPECT_EQ(c.processed, lastRequest().find("analysis=no") == std::string::npos);
        const bool name = std::string(c.kind) == "NameLookup";
        EXPECT_EQ(name ? 0 : 31, s->songID) << c.kind;
        if (c.processed) {
            // The flag set above is cleared once the analysis has gone out. The server id from the
            // reply, 31, is stored all the same.
            EXPECT_FALSE(s->flags & kSongSendData);
            EXPECT_EQ(0, s->values[0]);  // a submitted song keeps its own values
        } else {
            EXPECT_EQ(9, s->values[0]);
        }
    }
}

TEST_F(SongLookups, SingleLookupOfAnAnalysedSongTakesServerValues) {
    Song* s = song(L"T", L"A");
    setDigest(s);
    s->values[0] = 1;
    // The song has data but isn't processed, and it has no fingerprint, so talkToServer picks the
    // digest look-up. Its own 1 gives way to the server's 9, in contrast to a submitted song,
    // which keeps its values.
    s->flags |= kSongHasData | kSongNameLookup;
    server.add("SHALookup", replyWith(songReply(2, 0, {fullRecord(0)})));
    talkToServer(engine.get(), s, nullptr);
    EXPECT_EQ(9, s->values[0]);
    EXPECT_TRUE(s->flags & kSongProcessed);
    EXPECT_FALSE(s->flags & kSongNameLookup);
    ASSERT_NE(nullptr, s->fingerprint);  // the digest look-up takes it over
    // Looks far into the table rather than at bands[0][0], so a copy that stops early would show;
    // 3 is the printValue of the record.
    EXPECT_EQ(3, s->fingerprint->bands[6][39]);
    // An identifier drops the digests even without a server id.
    EXPECT_EQ(nullptr, s->getCustomField(kFieldAcousticSHA1));
}

TEST_F(SongLookups, IdentifierLookupsReturnValues) {
    unsigned char first[16], second[16];
    memset(first, 1, 16);
    memset(second, 2, 16);
    // The list holds plain pointers into first and second, so both have to outlive the call. Each
    // sixteen-byte identifier is sent as 32 hex digits.
    std::vector<unsigned char*> ids = {first, second};
    BufferDataOutput reply;
    reply.writeUTF("music.cpp.server.SongResponse");
    reply.writeUnsignedByte(5);
    for (int i = 0; i < 3; ++i) reply.writeInt(99);
    reply.writeLong(0);
    reply.writeInt(2);
    writeDataRecord(reply, {.version = 3, .songID = 1, .flags = 2, .value = 14});
    // Flag 4 without 2: an id but no values. Its result is a null pointer and not a gap, so
    // results[i] keeps belonging to ids[i].
    writeDataRecord(reply, {.version = 3, .songID = 2, .flags = 4, .id = 3});
    server.add("AUIDLookup", replyWith(reply.bytes));
    std::vector<MusicData*> results;
    EXPECT_TRUE(doAUIDLookups(ids, results, nullptr));
    EXPECT_EQ(
        "AUIDLookup v1 client=Tagwright/1.0/Linux count=2 01010101010101010101010101010101 "
        "02020202020202020202020202020202",
        lastRequest());
    ASSERT_EQ(2u, results.size());
    ASSERT_NE(nullptr, results[0]);
    EXPECT_EQ(14, results[0]->values[34]);
    EXPECT_TRUE(results[0]->hasData());
    EXPECT_EQ(nullptr, results[1]);
    // The results belong to the caller; delete on the null entry does nothing.
    for (MusicData* m : results) delete m;
}

TEST_F(SongLookups, TextCloudIDOnlyWhenAsked) {
    // The same record answers both calls, so the setting alone makes the difference: without it
    // 321 is dropped; with it the mask of the request goes from 5 to 7, one more bit of value 2,
    // and 321 is stored.
    DataRecord record{.version = 3, .songID = 1, .flags = 16, .textCloudID = 321};
    Song* s = song(L"T", L"A");
    server.add("*", replyWith(songReply(4, 0, {record})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {s}, kBatchName, nullptr));
    EXPECT_EQ(nullptr, s->getCustomField(kFieldTextId));
    useTextCloudID = true;
    server.add("*", replyWith(songReply(4, 0, {record})));
    EXPECT_TRUE(doMultipleLookups(engine.get(), {s}, kBatchName, nullptr));
    EXPECT_EQ(0u, lastRequest().find("NameLookup v11 mask=7"));
    EXPECT_EQ(321, Song::toInt(s->getCustomField(kFieldTextId)));
}
