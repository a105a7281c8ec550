// The account check and the DJ synchronisation of a recipe book against the
// stand-in look-up server.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/sha1.h"
#include "lookup/Messages.h"
#include "mixing/DJ.h"
#include "mixing/RecipeBook.h"
#include "mixing/WexaDJs.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;
using Veltracore::DJ;

namespace {

// One DJ record of a sync reply. A null id, a null text and a value of -1 mean that the field is
// absent, so {2} is a record that carries a status and nothing more.
struct Record {
    int status;
    const unsigned char* id = nullptr;
    const char* text = nullptr;
    long long value = -1;  // -1: none
};

// Writes the status byte, then a byte telling which fields follow, then those fields in the order
// id, text, value. {1, nullptr, nullptr, 9} gets the mask 4 and {4, kIdB, "<dj new/>", 5} gets 1 +
// 2 + 4 = 7. A value of 0 counts as present, because only negative values are left out.
void writeRecord(DataOutput& out, const Record& r) {
    out.writeUnsignedByte(static_cast<unsigned char>(r.status));
    const int flags = (r.id ? 1 : 0) | (r.text ? 2 : 0) | (r.value >= 0 ? 4 : 0);
    out.writeUnsignedByte(static_cast<unsigned char>(flags));
    // The id goes out as 16 raw bytes without a length, so r.id must point to at least 16 bytes.
    if (r.id)
        for (int i = 0; i < 16; ++i) out.writeUnsignedByte(r.id[i]);
    if (r.text) out.writeUTF(expand(r.text).c_str());
    if (r.value >= 0) out.writeLong(r.value);
}

// Builds a whole sync reply: class name, version byte, the counted updates for DJs the book
// already has, then the counted new DJs. announcedAdded replaces the second count without changing
// the records that follow, so a test can announce 1000000 new DJs and send none. With -1 the count
// is the true one.
std::vector<unsigned char> syncReply(const std::vector<Record>& updates, const std::vector<Record>& added,
                                     int announcedAdded = -1, int version = 1) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.WexaSyncDJsResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    out.writeInt(static_cast<int>(updates.size()));
    for (const Record& r : updates) writeRecord(out, r);
    out.writeInt(announcedAdded >= 0 ? announcedAdded : static_cast<int>(added.size()));
    for (const Record& r : added) writeRecord(out, r);
    return out.bytes;
}

// Builds the plain answer, which has a code and a value but no DJ records. Version 2 has one more
// int in front of the code; leaving it out would shift both numbers that follow.
std::vector<unsigned char> wexaReply(int version, int code, int value) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.WexaResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    if (version == 2) out.writeInt(0);
    out.writeInt(code);
    out.writeInt(value);
    return out.bytes;
}

// The three ids differ in their first byte alone, so a comparison that ignored that byte would
// take them for the same DJ.
const unsigned char kIdA[16] = {0xa1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIdB[16] = {0xb2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIdNew[16] = {0xcc, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Notes what the synchronisation reports and decides, through accept, what updateDJ answers. The
// notes keep the order of the calls, which the tests compare too.
class DJListener : public RecordingListener {
public:
    bool accept = true;
    std::vector<std::string> added, updated, removed;
    // The text is copied during the call, so the later checks do not need the DJ to exist any
    // more.
    void addDJ(DJ* dj, void*) override { added.push_back(dj->definition); }
    void removeDJ(DJ* dj, void*) override { removed.push_back(dj->definition); }
    bool updateDJ(DJ*, std::string text, void*) override {
        updated.push_back(text);
        return accept;
    }
};

// A DJ's state as a comparable text.
std::string state(const DJ* dj) {
    // The parts are definition, id, service value and flags, with "-" for a DJ without an id: "<dj
    // c/>|-|0|0" for the third DJ of the fixture.
    return dj->definition + "|" + (dj->hasAUID() ? Veltracore::getAUIDString(dj->auid) : "-") + "|" +
           std::to_string(dj->serviceValue) + "|" + std::to_string(dj->flags);
}
// Keeps the order of the book, so comparing two of these lists also finds DJs that have changed
// places.
std::vector<std::string> state(const RecipeBook& book) {
    std::vector<std::string> out;
    for (const DJ* dj : book.djs) out.push_back(state(dj));
    return out;
}

class WexaDJs : public LookupTest {
protected:
    // Three DJs: "a" known to the service (value 7), "b" known with value 0,
    // "c" new here.
    void SetUp() override {
        LookupTest::SetUp();
        add("<dj a/>", kIdA, 7, 0);
        add("<dj b/>", kIdB, 0, Veltracore::kDJChanged);
        add("<dj c/>", nullptr, 0, 0);
    }
    // A null id leaves the DJ without one, as for "c". The flags are joined with OR after setAUID
    // because a DJ with an id already carries flag 1, which an assignment would wipe out. The
    // book's list holds plain pointers, hence the release().
    DJ* add(const char* text, const unsigned char* id, int value, uint32_t flags) {
        auto dj = std::make_unique<DJ>();
        dj->definition = text;
        dj->setAUID(id);
        dj->serviceValue = value;
        dj->flags |= flags;
        book.djs.push_back(dj.release());
        return book.djs.back();
    }
    RecipeBook book;
    DJListener djs;
};

}  // namespace

TEST_F(WexaDJs, SyncRequestCarriesDigestsIdsAndTheTextsTheServiceNeeds) {
    // The server closes the connection without a reply, which the call reports as 2. The request
    // has been recorded by then and can be examined.
    server.add("WexaSyncDJs", standin::Answer{standin::Answer::Close, {}, 0});
    // Starts as true so that the check below shows the call resetting it even when no answer
    // arrives.
    bool changed = true;
    const auto before = state(book);
    EXPECT_EQ(2, syncWexas("dj@example", "pw", &book, changed, &djs, &djs));
    EXPECT_FALSE(changed);
    EXPECT_EQ(before, state(book));  // the sending marks are undone
    const std::string sent = lastRequest();
    EXPECT_NE(std::string::npos, sent.find(" account=dj@example djs=3 ")) << sent;
    // "a": value 7 and its id, nothing to send; "b": value 0 without id bytes,
    // changed here so flags 1 and 4 with its text; "c": no id, its text.
    EXPECT_NE(std::string::npos,
              sent.find("value=7 id=" + std::string("a1020304") + "05060708090a0b0c0d0e0f10 flags=0}"))
        << sent;
    EXPECT_NE(std::string::npos, sent.find("value=0 flags=5 text=<dj b/>}")) << sent;
    EXPECT_NE(std::string::npos, sent.find("value=0 flags=4 text=<dj c/>}")) << sent;
}

TEST_F(WexaDJs, SyncAddsUpdatesAndRemovesDJs) {
    // The first list is matched to the book by position, one record for each DJ, so the three
    // records stand for a, b and c. The second list holds DJs that the service wants to add.
    server.add("WexaSyncDJs", replyWith(syncReply({{1, nullptr, nullptr, 9},       // a: new value
                                                   {2},                            // b: removed
                                                   {1, kIdNew, nullptr, 3}},       // c: gets its id
                                                  {{4, kIdB, "<dj new/>", 5},      // added, listener accepts
                                                   {4, kIdNew, "<dj c/>", 3}})));  // the same as c: not added
    bool changed = false;
    ASSERT_EQ(0, syncWexas("dj", "pw", &book, changed, &djs, &djs));
    // "b" is gone, "c" keeps its place after "a", and the new DJ comes last. It carries the id
    // that the removed "b" had.
    EXPECT_EQ((std::vector<std::string>{
                  "<dj a/>|" + Veltracore::getAUIDString(kIdA) + "|9|1",
                  "<dj c/>|" + Veltracore::getAUIDString(kIdNew) + "|3|1",
                  "<dj new/>|" + Veltracore::getAUIDString(kIdB) + "|5|1",
              }),
              state(book));
    EXPECT_EQ(djs.added, std::vector<std::string>{"<dj new/>"});
    EXPECT_EQ(djs.removed, std::vector<std::string>{"<dj b/>"});
    // Both entries of the second list were offered to the listener, in reply order. The second one
    // was accepted as well, yet it is missing from djs.added because the book already holds that
    // DJ.
    EXPECT_EQ(djs.updated, (std::vector<std::string>{"<dj new/>", "<dj c/>"}));
}

TEST_F(WexaDJs, StatusesChangeTheFlagsTheyName) {
    // Each row sends one record for a DJ with id A and value 7. Statuses 0 and 7 drop the id and
    // the value, 5 takes over the value, 6 removes the DJ and 8 adds flag 8 to flag 1, giving 9.
    // Status 4 replaces the text if one is sent and keeps it otherwise, and the unknown 99 changes
    // nothing. The flag changed is set by 0, 7, 6 and 8, but not by 4 or 5.
    const struct {
        Record record;
        bool changed;
        std::string after;  // state of DJ "a" (value 7, id A, no flags)
    } cases[] = {
        {{0}, true, "<dj a/>|-|0|0"},
        {{7}, true, "<dj a/>|-|0|0"},
        {{5, nullptr, nullptr, 4}, false, "<dj a/>|" + Veltracore::getAUIDString(kIdA) + "|4|1"},
        {{6}, true, "removed"},
        {{8}, true, "<dj a/>|" + Veltracore::getAUIDString(kIdA) + "|7|9"},
        {{4, nullptr, "<dj a2/>", 2}, false, "<dj a2/>|" + Veltracore::getAUIDString(kIdA) + "|2|1"},
        {{4, nullptr, nullptr, 6}, false, "<dj a/>|" + Veltracore::getAUIDString(kIdA) + "|6|1"},
        {{99}, false, "<dj a/>|" + Veltracore::getAUIDString(kIdA) + "|7|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // A fresh book for each row, because the count of records must match the DJs and a removed
        // or altered DJ would spoil the next row.
        RecipeBook one;
        auto dj = std::make_unique<DJ>();
        dj->definition = "<dj a/>";
        dj->setAUID(kIdA);
        dj->serviceValue = 7;
        one.djs.push_back(dj.release());
        server.add("WexaSyncDJs", replyWith(syncReply({c.record}, {})));
        bool changed = false;
        ASSERT_EQ(0, syncWexas("dj", "pw", &one, changed, &djs, nullptr));
        EXPECT_EQ(c.changed, changed);
        // "removed" is a marker of the table and not a state text; the book must then be empty.
        if (c.after == "removed")
            EXPECT_TRUE(one.djs.empty());
        else {
            ASSERT_EQ(1u, one.djs.size());
            EXPECT_EQ(c.after, state(one.djs[0]));
        }
    }
}

TEST_F(WexaDJs, ARefusedNewDJIsNotAdded) {
    djs.accept = false;
    // Three bare records of status 1 leave the existing DJs in place, so the size of the book
    // depends on the refused entry alone.
    server.add("WexaSyncDJs", replyWith(syncReply({{1}, {1}, {1}}, {{4, kIdNew, "<dj x/>", 1}})));
    bool changed = false;
    ASSERT_EQ(0, syncWexas("dj", "pw", &book, changed, &djs, nullptr));
    EXPECT_EQ(3u, book.djs.size());
    EXPECT_TRUE(djs.added.empty());
}

TEST_F(WexaDJs, BadAnswersLeaveTheBookUnchanged) {
    // The updates ask for the removal of all three DJs. If they were applied before the rest of
    // the reply had been read, the book would already be empty when the error shows up.
    std::vector<unsigned char> cut = syncReply({{2}, {2}, {2}}, {{1, kIdNew, "<dj x/>", 1}});
    // The last field is the value of the new DJ, so four bytes less end the data in the middle of
    // it.
    cut.resize(cut.size() - 4);
    // The "junk" row is a length of 4 and a class name that is not a reply. The plain answer with
    // code 0 also gives 2, since a success without DJ lists is no valid result of a
    // synchronisation.
    const std::vector<standin::Answer> answers = {
        replyWith(syncReply({{2}, {2}, {2}}, {}, 1000000)),  // more new DJs than bytes
        replyWith(cut),
        replyWith(standin::StandInLookupServer::errorReply("no")),
        replyWith({0, 4, 'j', 'u', 'n', 'k'}),
        replyWith(wexaReply(1, 0, 0)),
        standin::Answer{standin::Answer::Close, {}, 0},
    };
    const auto before = state(book);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        server.add("WexaSyncDJs", answers[i]);
        bool changed = false;
        EXPECT_EQ(2, syncWexas("dj", "pw", &book, changed, &djs, nullptr));
        EXPECT_FALSE(changed);
        EXPECT_EQ(before, state(book));
    }
    server.add("WexaSyncDJs", replyWith(wexaReply(1, 6, 0)));  // a plain answer gives its code
    bool changed = false;
    EXPECT_EQ(6, syncWexas("dj", "pw", &book, changed, &djs, nullptr));
    EXPECT_EQ(before, state(book));
}

TEST_F(WexaDJs, MismatchedCountsAndVersionsThrow) {
    // The answers are used in the order they were added. The first has two records for three DJs,
    // the second has matching counts but version 2.
    server.add("WexaSyncDJs", replyWith(syncReply({{1}, {1}}, {})));
    server.add("WexaSyncDJs", replyWith(syncReply({{1}, {1}, {1}}, {}, -1, 2)));
    bool changed = false;
    try {
        syncWexas("dj", "pw", &book, changed, &djs, nullptr);
        // Reached if the call returns without throwing. What is thrown is a plain text, so the
        // handler has to catch const char*.
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ("mismatched response", text);
    }
    try {
        syncWexas("dj", "pw", &book, changed, &djs, nullptr);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ("unsupported version", text);
    }
    EXPECT_EQ(3u, book.djs.size());
}

TEST_F(WexaDJs, MutatedAnswersAreReadSafely) {
    const std::vector<unsigned char> base =
        syncReply({{1, kIdA, "<dj q/>", 2}, {8}, {4, nullptr, "<dj r/>", 1}}, {{4, kIdNew, "<dj n/>", 1}, {6}});
    // The fixed seed gives the same 200 replies on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> bytes = base;
        // A cut may leave exactly 40 bytes; the size check then ends the loop before the modulo
        // below would divide by zero.
        for (int e = 0; e < 3 && bytes.size() > 40; ++e) {
            // The name takes 2 + 36 = 38 bytes and the version one more, so changes begin at the
            // second byte of the update count. The name and the version stay intact and the reply
            // reaches the record reader.
            const size_t at = 40 + random() % (bytes.size() - 40);  // past the class name
            if (random() % 4 == 0)
                bytes.resize(at);
            else
                bytes[at] = static_cast<unsigned char>(random());
        }
        server.add("WexaSyncDJs", replyWith(bytes));
        bool changed = false;
        try {
            // The book is shared by all rounds, so it may shrink or change as they go on. A thrown
            // text is an accepted outcome; an exception of another type fails the test.
            syncWexas("dj", "pw", &book, changed, &djs, nullptr);
        } catch (const char*) {}
        // Checked after a throw as well: the marks used while sending and removing must not
        // outlast the call.
        for (const DJ* dj : book.djs)
            EXPECT_EQ(0u, dj->flags & (Veltracore::kDJSending | uint32_t{Veltracore::kDJRemove}));
    }
}

TEST_F(WexaDJs, AccountCheckSendsBothDigestsAndGivesTheAnswer) {
    // This answer has the version 2 layout and the next one version 1, so both forms are read. The
    // code becomes the result and the value goes to the output argument.
    server.add("WexaLogin", replyWith(wexaReply(2, 3, 42)));
    int value = 0;
    EXPECT_EQ(3, checkWexaAccount("dj", "pw", 3, engine.get(), &book, value, nullptr));
    EXPECT_EQ(42, value);
    const std::string first = lastRequest();
    EXPECT_NE(std::string::npos, first.find("enabled=0 ")) << first;
    EXPECT_NE(std::string::npos, first.find(" account=dj what=3 libraryDigest=")) << first;

    // The same DJs in another order give the same DJ-list digest.
    std::reverse(book.djs.begin(), book.djs.end());
    server.add("WexaLogin", replyWith(wexaReply(1, 0, 1)));
    EXPECT_EQ(0, checkWexaAccount("dj", "pw", 3, engine.get(), &book, value, nullptr));
    EXPECT_EQ(1, value);
    const std::string second = lastRequest();
    // Compares everything from the digest to the end of the request. If the digest were missing,
    // find would give npos and substr would throw, which fails the test as well.
    EXPECT_EQ(first.substr(first.find("djDigest=")), second.substr(second.find("djDigest=")));

    // Without engine and book only the flags go; no reply gives 1, a bad one 2.
    server.add("WexaLogin", standin::Answer{standin::Answer::Close, {}, 0});
    // A preset that shows both failing checks below leaving value untouched.
    value = 5;
    // Asks for 3, but with neither engine nor book the request carries what=0.
    EXPECT_EQ(1, checkWexaAccount("dj", "pw", 3, nullptr, nullptr, value, nullptr));
    EXPECT_NE(std::string::npos, lastRequest().find(" account=dj what=0")) << lastRequest();
    EXPECT_EQ(5, value);
    // A readable class name of two letters that is no known answer. It gives 2, which sets it
    // apart from the closed connection with its 1.
    server.add("WexaLogin", replyWith({0, 2, 'n', 'o'}));
    EXPECT_EQ(2, checkWexaAccount("dj", "pw", 1, engine.get(), nullptr, value, nullptr));
    EXPECT_EQ(5, value);
}
