// Tag suggestions from the look-up server, against the stand-in server:
// the request, the reading of the reply, the choice among album candidates,
// batches with their progress, and damaged replies.
#include <gtest/gtest.h>

#include <random>

#include "autotag/ServerSuggestions.h"
#include "autotag/TagEdits.h"
#include "engine/Fingerprint.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "lookup/Messages.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

struct Candidate {
    std::wstring title;
    short track = 0;
    short year = 0;
    int ranking = 0;
};

// What the reply says about one song of the request; slots follow the order of the songs. Fields
// left at their defaults make no suggestion.
struct Slot {
    bool present = true;
    std::vector<Candidate> albums;
    std::wstring title, artist, album, genre, composer, conductor, orchestra, lyricist;
    short year = 0;
    short track = 0;
};

// Writes a reply in the order in which it is read back, so the sequence of writes must stay as it
// is. A version other than 2 leaves out the album candidates, which also allows a reply with a
// version that the reader refuses.
std::vector<unsigned char> metaReply(const std::vector<Slot>& slots, int version = 2) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.MetaDataResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    out.writeLong(12345);
    out.writeInt(static_cast<int>(slots.size()));
    for (const Slot& s : slots) {
        out.writeBoolean(s.present);
        // An absent slot consists of its false flag alone.
        if (!s.present) continue;
        if (version == 2) {
            // The count takes one byte, so a slot can carry at most 255 candidates.
            out.writeUnsignedByte(static_cast<unsigned char>(s.albums.size()));
            for (const Candidate& c : s.albums) {
                out.writeUnsignedByte(2);
                out.writeInt(c.ranking);
                out.writeUTF(c.title.c_str());
                out.writeShort(c.track);
                out.writeShort(c.year);
            }
        }
        SongDescription record;
        record.title = s.title;
        record.artist = s.artist;
        record.album = s.album;
        record.genre = s.genre;
        record.composer = s.composer;
        record.conductor = s.conductor;
        record.orchestra = s.orchestra;
        record.lyricist = s.lyricist;
        record.year = s.year;
        record.track = s.track;
        record.writeExternal(out, 4);
        out.writeInt(0);
        out.writeInt(0);
    }
    return out.bytes;
}

class Progress : public lookuptest::RecordingListener {
public:
    std::vector<double> reported;
    int cancelAfter = -1;  // answers false this many times, then true
    void updateProgressBar(double value, void*) override { reported.push_back(value); }
    // Counts down on each question. With 2 the answers are false, false, true; the counter is then
    // -1, which turns cancelling off, so later questions get false again.
    bool isCanceled(void*) override { return cancelAfter >= 0 && cancelAfter-- == 0; }
};

// The fixture owns the rows that the suggestions produce. They add up in one vector, so a test
// that runs several times and compares rows has to delete and clear them in between.
class ServerSuggestions : public LookupTest {
protected:
    void SetUp() override {
        // The base class goes first, because the engine that receives the listener comes from
        // there.
        LookupTest::SetUp();
        engine->listener = &progress;
    }
    void TearDown() override {
        for (AutoTagsTableRow* r : rows) delete r;
        // The flag is global and one test switches it on; resetting it here keeps it out of the
        // tests that follow.
        logex = false;
        LookupTest::TearDown();
    }
    // A song that already has an ID can be asked about directly, without the fingerprint look-up.
    Song* known(const wchar_t* title, const wchar_t* artistName, int id) {
        Song* s = song(title, artistName);
        s->songID = id;
        return s;
    }
    bool run(std::vector<Song*> list, AutoFixOptions options = {}, bool ignoreCase = true) {
        return getAutoFixSuggestions(engine.get(), list, rows, options, ignoreCase, true, nullptr);
    }
    // Gives each row as "field:old>new", so "3:Old Title>New Title" is a title change and "8:>Pop"
    // fills an empty genre. Comparing whole lists also checks the order.
    std::vector<std::string> described() const {
        std::vector<std::string> out;
        for (const AutoTagsTableRow* r : rows)
            out.push_back(std::to_string(r->field) + ":" + squash(r->oldValue) + ">" + squash(r->newValue));
        return out;
    }
    // rfind from position 0 matches only at the start of the request. The list covers the whole
    // test so far, not just the latest run.
    std::vector<std::string> metaRequests() const {
        std::vector<std::string> out;
        for (const std::string& r : requests())
            if (r.rfind("MetaData", 0) == 0) out.push_back(r);
        return out;
    }

    Progress progress;
    std::vector<AutoTagsTableRow*> rows;
};

TEST_F(ServerSuggestions, SongsWithoutIdOrFingerprintAreNotSent) {
    song(L"A", L"B");
    // Having nothing to ask counts as success.
    EXPECT_TRUE(run({songs.back().get()}));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(requests().empty());
}

TEST_F(ServerSuggestions, TheRecordOfEachSongBecomesRows) {
    Song* a = known(L"Old Title", L"The Kestrels", 5);
    a->genre = engine->createGenre(L"Rock", nullptr);
    Artist* composer = artist(L"The Writer");
    a->setCustomField(kFieldComposer, composer);
    a->year = 1999;
    Song* b = known(L"Same", L"Someone", 6);
    Slot first;
    first.title = L"New Title";
    first.artist = L"kestrels";  // equal as sort names
    first.composer = L"writer";  // equal ignoring the article
    first.conductor = L"Con Ductor";
    // Genre form 1 takes the part before the slash, and "Rock" is what the song already has, so
    // this makes no row.
    first.genre = L"Rock/Pop";
    first.year = 2001;
    Slot second;
    // Differs from "Same" only in case and outer blanks, which is no change.
    second.title = L" same ";
    // Differs from "Someone", and still no artist row is expected for it.
    second.artist = L"various artists";
    second.genre = L"Pop";
    second.orchestra = L"Orch";
    second.lyricist = L"Lyr";
    server.add("MetaData", replyWith(metaReply({first, second, Slot{}})));  // a slot beyond the songs
    AutoFixOptions options;
    options.flags = 1 | kAutoFixYear;
    options.genreForm = 1;
    EXPECT_TRUE(run({a, b}, options));
    // The title, conductor and year rows belong to the first song; orchestra, lyricist and genre
    // to the second.
    EXPECT_EQ(described(), (std::vector<std::string>{"3:Old Title>New Title", "15:>Con Ductor", "5:1999>2001",
                                                     "16:>Orch", "17:>Lyr", "8:>Pop"}));
    for (const AutoTagsTableRow* r : rows) {
        EXPECT_FALSE(r->isSelected());
        EXPECT_EQ(r->fileName, L"a.mp3");
    }
    EXPECT_EQ(rows[0]->songID, 5);
    EXPECT_EQ(rows.back()->songID, 6);
    const auto sent = metaRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("options=17 count=2 5:song{"), std::string::npos) << sent[0];
    // Both songs fit into one batch, so progress is reported once, at the full 100.
    EXPECT_EQ(progress.reported, std::vector<double>{100.0});
}

TEST_F(ServerSuggestions, RequestOptionsFollowTheFlags) {
    // The three lowest bits pass through. 8 and 1024 both ask for 8, and 2048 becomes 1024. 16
    // stays 16 with year source 0, but turns into 8 with another source. 32 and 64 ask for
    // nothing.
    const struct {
        int flags, yearSource, options;
    } cases[] = {
        {0, 0, 0},       {1 | 2 | 4, 0, 7}, {8, 0, 8},
        {1024, 0, 8},    {16, 0, 16},       {16, 1, 8},
        {16, 5, 8},      {2048, 0, 1024},   {8 | 16 | 2048, 0, 8 | 16 | 1024},
        {32 | 64, 0, 0},
    };
    for (const auto& c : cases) {
        AutoFixOptions options;
        options.flags = c.flags;
        options.yearSource = c.yearSource;
        EXPECT_EQ(requestOptions(options), c.options) << c.flags << "/" << c.yearSource;
    }
}

TEST_F(ServerSuggestions, GenreForms) {
    // Form 0 takes the genre as served, form 1 the part before the slash, and form 2 puts the
    // parts in order, so "Rock/Pop" and "Pop/Rock" both give "Pop/Rock". An empty row text means
    // no suggestion: "/Pop" has nothing before the slash, and "jazz" equals "Jazz" apart from
    // case.
    const struct {
        int form;
        const wchar_t* served;
        const char* row;
    } cases[] = {
        {0, L"Rock/Pop", "8:Jazz>Rock/Pop"},
        {1, L"Rock/Pop", "8:Jazz>Rock"},
        {2, L"Rock/Pop", "8:Jazz>Pop/Rock"},
        {2, L"Pop/Rock", "8:Jazz>Pop/Rock"},
        {2, L"Rock", "8:Jazz>Rock"},
        {1, L"/Pop", ""},
        {0, L"jazz", ""},
    };
    for (const auto& c : cases) {
        for (AutoTagsTableRow* r : rows) delete r;
        rows.clear();
        Song* s = known(L"T", L"A", 9);
        s->genre = engine->createGenre(L"Jazz", nullptr);
        Slot slot;
        slot.genre = c.served;
        server.add("MetaData", replyWith(metaReply({slot})));
        AutoFixOptions options;
        options.genreForm = c.form;
        EXPECT_TRUE(run({s}, options));
        EXPECT_EQ(described(), *c.row ? std::vector<std::string>{c.row} : std::vector<std::string>{})
            << squash(c.served) << " form " << c.form;
    }
}

TEST_F(ServerSuggestions, AlbumCandidatesAreChosenByHitsYearAndRanking) {
    Song* a = known(L"T", L"A", 1);
    albums.push_back(std::make_unique<Album>());
    albums.back()->setName(L"Help");
    a->album = albums.back().get();
    a->track = 2;
    Song* b = known(L"T", L"A", 2);
    Song* c = known(L"T", L"A", 3);
    Slot sa;  // equal hits, the second has the earlier year; a third with more hits wins
    // "Popular" is the only title offered to two songs of the batch, so it has two hits against
    // one for the others. The choice goes from "Early" to "Earlier" by year, then to "Popular" by
    // hits.
    sa.albums = {{L"Early", 1, 1990, 0}, {L"Earlier", 4, 1985, 0}, {L"Popular", 7, 2000, 0}};
    Slot sb;  // each test alone replaces the choice: a greater ranking beats more hits
    sb.albums = {{L"Popular", 3, 2000, 0}, {L"Other", 1, 0, 9}};
    Slot sc;  // no years, equal hits: the ranking decides
    sc.albums = {{L"Low", 1, 0, 1}, {L"High", 5, 0, 3}, {L"help!", 0, 0, 0}};
    server.add("MetaData", replyWith(metaReply({sa, sb, sc})));
    AutoFixOptions options;
    options.flags = kAutoFixAlbum | kAutoFixTrack | kAutoFixYear;
    // With this source the year comes from the chosen album, so the first song gets 2000. "Other"
    // has year 0 and gives no year row.
    options.yearSource = 1;
    EXPECT_TRUE(run({a, b, c}, options));
    // The track also comes from the chosen candidate: 7 with "Popular", 1 with "Other" and 5 with
    // "High".
    EXPECT_EQ(described(),
              (std::vector<std::string>{"0:Help>Popular", "5:>2000", "4:2>7", "0:>Other", "4:>1", "0:>High", "4:>5"}));
    // Without asking for albums the candidates are not kept.
    for (AutoTagsTableRow* r : rows) delete r;
    rows.clear();
    server.add("MetaData", replyWith(metaReply({sa})));
    EXPECT_TRUE(run({a}, AutoFixOptions{}));
    EXPECT_TRUE(rows.empty());
}

TEST_F(ServerSuggestions, SuppressedSuggestionsAreDropped) {
    Song* s = known(L"Old", L"A", 4);
    AutoTagsTableRow refused;
    refused.field = kTagTitle;
    // The refused change is spelled with another case and a trailing blank, and still matches
    // "Old" to "New". Only the artist row is left.
    refused.oldValue = L"old ";
    refused.newValue = L"NEW";
    s->suppress(&refused);
    Slot slot;
    slot.title = L"New";
    slot.artist = L"B";
    server.add("MetaData", replyWith(metaReply({slot})));
    EXPECT_TRUE(run({s}));
    EXPECT_EQ(described(), std::vector<std::string>{"1:A>B"});
}

TEST_F(ServerSuggestions, ManySongsGoInBatchesOfFifty) {
    std::vector<Song*> list;
    for (int i = 0; i < 120; ++i) list.push_back(known(L"T", L"A", 1000 + i));
    // The song without an ID is neither sent nor counted: the batches are 50, 50 and 20, and
    // progress is measured against 120.
    list.push_back(song(L"no id", L"A"));
    // One reply for each expected batch. They hold no slots, which is accepted and gives no rows.
    for (int i = 0; i < 3; ++i) server.add("MetaData", replyWith(metaReply({})));
    EXPECT_TRUE(run(list));
    const auto sent = metaRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].find("count=50 1000:"), std::string::npos);
    EXPECT_NE(sent[1].find("count=50 1050:"), std::string::npos);
    EXPECT_NE(sent[2].find("count=20 1100:"), std::string::npos);
    EXPECT_EQ(progress.reported, (std::vector<double>{50 * 100.0 / 120, 100 * 100.0 / 120, 100.0}));

    // A failed batch ends the work.
    progress.reported.clear();
    server.add("MetaData", replyWith(metaReply({})));
    server.add("MetaData", replyWith(standin::StandInLookupServer::errorReply("busy")));
    EXPECT_FALSE(run(list));
    // Three requests from the first run and two from the second: after the error reply the third
    // batch is not sent.
    EXPECT_EQ(metaRequests().size(), 5u);
}

TEST_F(ServerSuggestions, UnknownSongsAreIdentifiedByFingerprintFirst) {
    Song* s = song(L"T", L"A");
    s->fingerprint = new Fingerprint();
    // The look-up answers with ID 321, which is stored in the song and then used in the metadata
    // request. The order matters, since that request needs the ID.
    server.add("FPLookup", replyWith(songReply(4, 0, {DataRecord{.version = 3, .songID = 321}})));
    Slot slot;
    slot.title = L"Known";
    server.add("MetaData", replyWith(metaReply({slot})));
    EXPECT_TRUE(run({s}));
    EXPECT_EQ(s->songID, 321);
    EXPECT_EQ(described(), std::vector<std::string>{"3:T>Known"});
    const auto all = requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rfind("FPLookup", 0), 0u);
    EXPECT_NE(all[1].find("321:song{"), std::string::npos);
}

TEST_F(ServerSuggestions, CancellationEndsTheWork) {
    std::vector<Song*> list;
    for (int i = 0; i < 60; ++i) list.push_back(known(L"T", L"A", 1 + i));
    progress.cancelAfter = 70;  // 60 while collecting, then 10 into the first batch
    EXPECT_FALSE(run(list));
    // The 71st question is answered with true while the first batch is still being put together,
    // so no request goes out.
    EXPECT_TRUE(metaRequests().empty());
}

TEST_F(ServerSuggestions, ErrorRepliesShortStreamsAndBadVersions) {
    Song* a = known(L"T", L"A", 1);
    Song* b = known(L"T", L"A", 2);
    server.add("MetaData", replyWith(standin::StandInLookupServer::errorReply("no metadata today")));
    EXPECT_FALSE(run({a}));
    // The server's own message has to reach the log, not just a failed result.
    EXPECT_NE(engineLog().find("no metadata today"), std::string::npos);

    // Set before the run whose exception is looked for in the log.
    logex = true;
    server.add("MetaData", replyWith(metaReply({}, 3)));
    EXPECT_FALSE(run({a}));
    EXPECT_NE(engineLog().find("Exception in talkToServer(v)"), std::string::npos);

    // The first slot is whole, the second is cut: only the first song's
    // record makes rows, and no album rows are made.
    Slot first;
    first.title = L"One";
    first.albums = {{L"Album", 1, 2000, 0}};
    Slot second;
    second.title = L"Two";
    std::vector<unsigned char> bytes = metaReply({first, second});
    // The cut takes the two closing ints of the second slot and reaches into its record, so that
    // record cannot be read to its end.
    bytes.resize(bytes.size() - 12);
    server.add("MetaData", replyWith(bytes));
    AutoFixOptions options;
    options.flags = kAutoFixAlbum;
    // A reply that ends early still counts as success; what was read whole is used.
    EXPECT_TRUE(run({a, b}, options));
    EXPECT_EQ(described(), std::vector<std::string>{"3:T>One"});
}

// Damaged replies are read without harm.
TEST_F(ServerSuggestions, MutatedRepliesAreReadSafely) {
    std::vector<Song*> list;
    for (int i = 0; i < 3; ++i) list.push_back(known(L"T", L"A", 1 + i));
    Slot slot;
    slot.title = L"Title";
    slot.artist = L"Artist";
    slot.composer = L"C";
    slot.year = 2000;
    slot.albums = {{L"X", 1, 1999, 2}, {L"Y", 2, 0, 1}};
    const std::vector<unsigned char> original = metaReply({slot, slot, slot});
    // The seed is fixed and the standard defines this generator's sequence, so a round that fails
    // will fail again in the same way.
    std::mt19937 random(3722);
    AutoFixOptions options;
    options.flags = kAutoFixAlbum | kAutoFixTrack | kAutoFixYear;
    options.yearSource = 1;
    for (int round = 0; round < 150; ++round) {
        std::vector<unsigned char> bytes = original;
        // One to four changes per round, so damage can also combine, such as a changed count in a
        // shortened reply.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // The 33 characters of the class name lie before offset 36, so the reply is still
            // recognised and the damage reaches the reading code behind it.
            const size_t at = 36 + random() % (bytes.size() - 36);  // keep the class name
            // About one change in five cuts the reply off; the others overwrite a single byte.
            if (random() % 5 == 0)
                bytes.resize(at);
            else
                bytes[at] = static_cast<unsigned char>(random());
            // A cut can leave exactly 36 bytes, and the next round would then take a remainder by
            // zero.
            if (bytes.size() <= 36) break;
        }
        server.add("MetaData", replyWith(bytes));
        // The result is not checked, since a damaged reply may be read or refused. What counts is
        // that the call returns and its rows can be deleted.
        run(list, options);
        for (AutoTagsTableRow* r : rows) delete r;
        rows.clear();
    }
    // One request per round shows that no damaged reply kept the next run from asking the server
    // again.
    EXPECT_EQ(metaRequests().size(), 150u);
}

}  // namespace
