// Mix feedback queued until the connection closes, tag feedback, and the
// activity lines of the engine log.
#include <gtest/gtest.h>

#include <ctime>

#include "engine/AutoTagRows.h"
#include "engine/ListGenerators.h"
#include "engine/MusicData.h"
#include "foundation/log.h"
#include "lookup/Feedback.h"
#include "lookup/Messages.h"
#include "lookup/Transport.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

class Feedback : public LookupTest {
protected:
    // The prefix is compared at position 0, so TagFeedback requests are not counted.
    std::vector<std::string> feedbackRequests() const {
        std::vector<std::string> out;
        for (const std::string& r : requests())
            if (r.compare(0, 8, "Feedback") == 0) out.push_back(r);
        return out;
    }
};

// Builds the reply that reports success: class name, version byte, an int that exists only in
// version 2, then a long. The order must match what the client reads.
std::vector<unsigned char> okReply(int version) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.OKResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    if (version == 2) out.writeInt(1);
    out.writeLong(0);
    return out.bytes;
}

}  // namespace

TEST_F(Feedback, SongEntriesCarryValuesOnlyWithoutAServerID) {
    Song* known = song(L"K", L"A");
    known->songID = 123;
    Song* unknown = song(L"U", L"A");
    // A song with an ID is sent as the 4 bytes of that ID. Without one, 70 bytes of values follow
    // an ID of 0, which makes 74.
    struct Case {
        Song* song;
        size_t bytes;
    } cases[] = {{known, 4}, {unknown, 74}};
    for (const Case& c : cases) {
        BufferDataOutput out;
        logSong(out, c.song);
        EXPECT_EQ(c.bytes, out.bytes.size());
    }
}

TEST_F(Feedback, OnlyListsOfSongsAreQueued) {
    Song* a = song(L"A", L"X");
    VirtualData album(0);
    // One album is enough to keep the whole list out of the queue, its songs included.
    std::vector<MusicData*> mixed = {a, &album};
    logFeedback(mixed, a, true);
    EXPECT_TRUE(logdata.empty());
    std::vector<MusicData*> songsOnly = {a, song(L"B", L"X")};
    logFeedback(songsOnly, a, true);
    // Two listed songs give three entries, because the judged song is written once more at the
    // end.
    ASSERT_EQ(1u, logdata.size());
    // version, judgement, count, three entries of 74 bytes.
    EXPECT_EQ(1 + 1 + 4 + 3 * 74, logdata[0]->length);
}

TEST_F(Feedback, AMixListGivesItsSeeds) {
    Song* a = song(L"A", L"X");
    VirtualData album(0);
    BySongs withAlbum;
    withAlbum.addSeed(a);
    withAlbum.addSeed(&album);
    logFeedback(&withAlbum, a, true);
    // The cast picks the overload for a mix list; null is accepted there and queues nothing.
    logFeedback(static_cast<BySongs*>(nullptr), a, true);
    EXPECT_TRUE(logdata.empty());
    BySongs songsOnly;
    songsOnly.addSeed(a);
    songsOnly.addSeed(song(L"B", L"X"));
    logFeedback(&songsOnly, a, false);
    ASSERT_EQ(1u, logdata.size());
    EXPECT_EQ(1 + 1 + 4 + 3 * 74, logdata[0]->length);
}

TEST_F(Feedback, QueuedFeedbackGoesOutOnDisconnectInQueueOrder) {
    Song* a = song(L"A", L"X");
    // Both songs have IDs, so the first record takes 1 + 1 + 4 + 3 * 4 = 18 bytes, the length in
    // the request line below.
    a->songID = 5;
    Song* b = song(L"B", L"X");
    b->songID = 6;
    std::vector<MusicData*> list = {a, b};
    logFeedback(list, a, true);
    logFeedback(list, b, false);
    std::vector<MusicData*> one = {b};
    logFeedback(one, b, true);
    // The server answers none of them.
    for (int i = 0; i < 3; ++i) server.add("Feedback", standin::Answer{standin::Answer::Close, {}, 0});
    // The queue is emptied even though no reply comes, so this feedback is not sent a second time.
    disconnect();
    EXPECT_TRUE(logdata.empty());
    const auto sent = feedbackRequests();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("Feedback v1 client=Tagwright/1.0/Linux length=18 record{judgement=1 songs=2 id=5 id=6 judged=5}",
              sent[0]);
    EXPECT_NE(std::string::npos, sent[1].find("record{judgement=0 songs=2 id=5 id=6 judged=6}"));
    EXPECT_NE(std::string::npos, sent[2].find("record{judgement=1 songs=1 id=6 judged=6}"));
}

TEST_F(Feedback, AFailingExchangeKeepsTheQueueForTheNextDisconnect) {
    Song* a = song(L"A", L"X");
    std::vector<MusicData*> list = {a};
    logFeedback(list, a, true);
    BufferDataOutput update;
    writeRequestStart(update, RequestKind::Update);
    writeClientPart(update, RequestKind::Update);
    server.add("Update", standin::Answer{standin::Answer::Close, {}, 0});
    int length = 0;
    // The Update request gets no reply, so sendData returns null and leaves the queue alone. The
    // entry goes out with the disconnect() that follows.
    EXPECT_EQ(nullptr, sendData(update.bytes.data(), (int)update.bytes.size(), &length));
    EXPECT_EQ(1u, logdata.size());
    EXPECT_TRUE(feedbackRequests().empty());
    disconnect();
    EXPECT_TRUE(logdata.empty());
    ASSERT_EQ(1u, feedbackRequests().size());
    EXPECT_NE(std::string::npos, feedbackRequests()[0].find("judged=0+values"));
}

TEST_F(Feedback, TagFeedbackReportsTheRows) {
    AutoTagsTableRow first, second;
    first.songID = 11;
    first.field = 2;
    first.oldValue = L"Beatles";
    first.newValue = L"The Beatles";
    second.songID = 12;
    second.field = 5;
    // The old value of this row stays unset and arrives as empty text: after old= comes just the
    // blank that separates it from new=.
    second.newValue = L"1969";
    std::vector<AutoTagsTableRow*> rows = {&first, &second};
    // Each call uses up the reply added before it. Versions 1 and 2 are accepted and an error
    // reply gives false, but version 3 throws a plain text, not a std::exception, so it needs a
    // catch of that type.
    server.add("TagFeedback", replyWith(okReply(2)));
    EXPECT_TRUE(sendTagFeedback(rows, nullptr));
    EXPECT_EQ(
        "TagFeedback v1 count=2 row{song=11 field=2 old=Beatles new=The Beatles} row{song=12 field=5 old= "
        "new=1969}",
        lastRequest());
    server.add("TagFeedback", replyWith(okReply(1)));
    EXPECT_TRUE(sendTagFeedback(rows, nullptr));
    server.add("TagFeedback", replyWith(standin::StandInLookupServer::errorReply("refused")));
    EXPECT_FALSE(sendTagFeedback(rows, nullptr));
    server.add("TagFeedback", replyWith(okReply(3)));
    try {
        sendTagFeedback(rows, nullptr);
        ADD_FAILURE() << "a reply of version 3 is refused";
    } catch (const char* text) {
        EXPECT_STREQ("unsupported version", text);
    }
}

TEST_F(Feedback, ActivityLines) {
    Song* s = song(L"T", L"A", 125, L"track.mp3");
    const long when = 1000000000;
    char date[64];
    const time_t t = when;
    // ctime_r ends its text with a line feed, so each entry takes two lines: the date, then
    // duration and message. It uses the local time zone, so the expected text is built with the
    // same function. 125 seconds appear as 2:05.
    ASSERT_NE(nullptr, ctime_r(&t, date));
    log(when, s->seconds, L"Analysis failed", s);
    logSong(when, 59, L"Fingerprint failed", L"caf\u00e9");
    EXPECT_EQ(
        std::string(date) + " [2:05] Analysis failed: track.mp3\n" + date + " [0:59] Fingerprint failed: caf\xC3\xA9\n",
        engineLog());
    // Nothing while logging is off.
    logging = false;
    log(-1, 1, L"x", s);
    logging = true;
    EXPECT_EQ(std::string::npos, engineLog().find(" x: "));
    // A negative time means now.
    log(-1, 1, L"now", s);
    EXPECT_NE(std::string::npos, engineLog().find(" [0:01] now: track.mp3\n"));
}
