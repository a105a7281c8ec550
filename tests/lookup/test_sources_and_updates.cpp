// The music-source list with the server's averages and variances, and the
// update check, against the stand-in look-up server.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "lookup/Messages.h"
#include "lookup/MusicSources.h"
#include "lookup/UpdateCheck.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

struct Source {
    int id;
    const wchar_t* name;
};

// Builds a reply in the order the reader must follow: class name, two version bytes, two runs of
// 35 doubles, a record count, then the records. The runs differ so that they cannot be swapped
// unnoticed: index 34 is 34.5 in the first and 68.0 in the second. A non-negative announced
// replaces the true count, which lets a test promise more records than it writes.
std::vector<unsigned char> sourceReply(int first, int second, const std::vector<Source>& sources, int announced = -1) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.MusicSourceResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(first));
    out.writeUnsignedByte(static_cast<unsigned char>(second));
    for (int i = 0; i < 35; ++i) out.writeDouble(i + 0.5);
    for (int i = 0; i < 35; ++i) out.writeDouble(i * 2.0);
    out.writeInt(announced >= 0 ? announced : static_cast<int>(sources.size()));
    for (const Source& s : sources) {
        // Within a record the texts stand in reverse, third then second, and the name comes last
        // after the id. A record cut near its end therefore still has its id but loses its name.
        out.writeUnsignedByte(3);
        out.writeBoolean(true);
        out.writeUTF(L"third");
        out.writeUTF(L"second");
        out.writeInt(s.id);
        out.writeUTF(s.name);
    }
    return out.bytes;
}

struct Release {
    const wchar_t* notes;
};

// An update reply has one version byte where a source reply has two. Each release is an int, a
// long and its notes, and announced works as in sourceReply.
std::vector<unsigned char> updateReply(int version, const wchar_t* newest, const std::vector<Release>& releases,
                                       int announced = -1) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.UpdateResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    out.writeUTF(newest);
    out.writeInt(announced >= 0 ? announced : static_cast<int>(releases.size()));
    for (const Release& r : releases) {
        out.writeInt(7);
        out.writeLong(1234567);
        out.writeUTF(r.notes);
    }
    return out.bytes;
}

// Compares the kind together with the space after it, so a request whose kind merely begins with
// the same letters is not counted.
int countRequests(const std::vector<std::string>& summaries, const std::string& kind) {
    int n = 0;
    for (const std::string& s : summaries) n += s.compare(0, kind.size() + 1, kind + " ") == 0;
    return n;
}

// The source list, the averages and the variances are globals that outlive a test, so the list is
// cleared on both sides of each one.
class Sources : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        clearCDIdeaSources();
        // No reply built here contains -1.0, so finding it later shows that the slot was not
        // written.
        std::fill(cdidea_average, cdidea_average + 35, -1.0);
        std::fill(cdidea_variance, cdidea_variance + 35, -1.0);
    }
    void TearDown() override {
        clearCDIdeaSources();
        LookupTest::TearDown();
    }
    void expectNothingStored() {
        EXPECT_FALSE(cdidea_ok);
        EXPECT_TRUE(cdidea_sources.empty());
        // These are the first and the last of the seventy numbers. They precede the records in the
        // reply, so a reader that stored them before a record failed would be caught here.
        EXPECT_EQ(-1.0, cdidea_average[0]);
        EXPECT_EQ(-1.0, cdidea_variance[34]);
        EXPECT_EQ(nullptr, lookupSource(4));
    }
};

using Updates = LookupTest;

}  // namespace

TEST_F(Sources, TheListIsFetchedOnceWithAveragesAndVariances) {
    // Id 4 appears twice. Both records stay in the list, which gives the size of 3, and only the
    // look-up settles on the earlier one.
    server.add("MusicSource", replyWith(sourceReply(5, 1, {{4, L"Radio One"}, {9, L"Store"}, {4, L"Later"}})));
    EXPECT_EQ(nullptr, lookupSource(4));  // before the fetch
    ASSERT_TRUE(getCDIdeaSources());
    ASSERT_TRUE(getCDIdeaSources());  // the second call sends nothing
    EXPECT_EQ(1, countRequests(requests(), "MusicSource"));
    EXPECT_EQ("MusicSource v7 client=" + clientProductName + "/" + clientProductVersion + "/" + clientOperatingSystem,
              lastRequest());
    ASSERT_EQ(3u, cdidea_sources.size());
    EXPECT_EQ(34.5, cdidea_average[34]);
    EXPECT_EQ(68.0, cdidea_variance[34]);
    ASSERT_NE(nullptr, lookupSource(4));
    EXPECT_EQ(L"Radio One", lookupSource(4)->name);  // the first with that id
    EXPECT_EQ(L"second", lookupSource(9)->secondText);
    EXPECT_TRUE(lookupSource(9)->flag);
    EXPECT_EQ(nullptr, lookupSource(5));
}

TEST_F(Sources, AnUnknownAnswerVersionThrows) {
    server.add("MusicSource", replyWith(sourceReply(5, 2, {{4, L"A"}})));
    // A plain try block is used because the thrown text itself is compared.
    try {
        getCDIdeaSources();
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ("unsupported version", text);
    }
    expectNothingStored();
}

TEST_F(Sources, ABadAnswerStoresNothingAndTheNextCallAsksAgain) {
    // The name B takes three bytes, two of length and one of text, so the cut removes exactly the
    // last record's name. The record before it is complete and must still not be stored.
    std::vector<unsigned char> cut = sourceReply(5, 1, {{4, L"A"}, {5, L"B"}});
    cut.resize(cut.size() - 3);
    // In the second answer -1 + 0x80000000u is unsigned arithmetic and gives 2147483647, the
    // largest count an int can announce.
    const std::vector<standin::Answer> answers = {
        replyWith(sourceReply(5, 1, {{4, L"A"}}, 100000)),  // more records than bytes
        replyWith(sourceReply(5, 1, {{4, L"A"}}, -1 + 0x80000000u)),
        replyWith(cut),
        replyWith(standin::StandInLookupServer::errorReply("busy")),
        replyWith({0, 3, 'x', 'y', 'z'}),
        standin::Answer{standin::Answer::Close, {}, 0},
    };
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        server.add("MusicSource", answers[i]);
        EXPECT_FALSE(getCDIdeaSources());
        expectNothingStored();
    }
    // A good answer after the failures shows that a failure is not remembered as a finished fetch.
    server.add("MusicSource", replyWith(sourceReply(5, 1, {{4, L"A"}})));
    EXPECT_TRUE(getCDIdeaSources());
    EXPECT_NE(nullptr, lookupSource(4));
}

// Mutated answers never crash the reader (meaningful under the address
// sanitizer); what they store is whole or nothing.
TEST_F(Sources, MutatedAnswersAreReadSafely) {
    const std::vector<unsigned char> base = sourceReply(5, 1, {{4, L"A"}, {5, L"Bee"}});
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> bytes = base;
        // The class name takes 2 + 36 = 38 bytes. The size test stops the loop once a cut has left
        // only those, since the remainder below would otherwise divide by zero.
        for (int e = 0; e < 3 && bytes.size() > 38; ++e) {
            const size_t at = 38 + random() % (bytes.size() - 38);  // past the class name
            if (random() % 4 == 0)
                bytes.resize(at);
            else
                bytes[at] = static_cast<unsigned char>(random());
        }
        server.add("MusicSource", replyWith(bytes));
        // A changed version byte may raise the version exception, which is an accepted outcome
        // here.
        try {
            getCDIdeaSources();
        } catch (const char*) {}
        EXPECT_LE(cdidea_sources.size(), 2u);
        if (!cdidea_ok) {
            EXPECT_TRUE(cdidea_sources.empty());
        }
        // Without this a stored list would satisfy the next call, which would then send nothing
        // and leave its answer unread.
        clearCDIdeaSources();
    }
}

TEST_F(Updates, ReleaseNotesAreJoinedAndTheNewestVersionIsTaken) {
    // Notes are appended to what the caller passed in. An empty text adds nothing, not even a
    // separator, but the separator depends on the position in the list: with an empty first
    // release the second still gets its blank line, giving "old:\n\nsecond".
    const struct {
        std::vector<Release> releases;
        bool result;
        const wchar_t* notes;
    } cases[] = {
        {{{L"first"}, {L""}, {L"third"}}, true, L"old:first\n\nthird"},
        {{{L""}, {L"second"}}, true, L"old:\n\nsecond"},
        {{{L"only"}}, true, L"old:only"},
        {{}, false, L"old:"},
    };
    for (const auto& c : cases) {
        server.add("Update", replyWith(updateReply(1, L"4.2", c.releases)));
        std::wstring version = L"1.0";
        std::wstring notes = L"old:";
        EXPECT_EQ(c.result, checkForUpdates(nullptr, version, notes));
        // The version is taken even when no release is listed and the result is false.
        EXPECT_EQ(L"4.2", version);
        EXPECT_EQ(c.notes, notes);
    }
    EXPECT_EQ("Update v4 client=" + clientProductName + "/" + clientProductVersion + "/" + clientOperatingSystem,
              lastRequest());
}

TEST_F(Updates, BadAnswersGiveFalseAndChangeNothing) {
    // Drops the only byte of the last notes, while their length still announces one.
    std::vector<unsigned char> cut = updateReply(1, L"9.9", {{L"a"}, {L"b"}});
    cut.resize(cut.size() - 1);
    const std::vector<standin::Answer> answers = {
        replyWith(updateReply(1, L"9.9", {{L"a"}}, 5000)),
        replyWith(cut),
        replyWith(standin::StandInLookupServer::errorReply("later")),
        replyWith({0, 2, 'o', 'k'}),
        standin::Answer{standin::Answer::Close, {}, 0},
    };
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        server.add("Update", answers[i]);
        // Fresh values each round, so a change made by one answer cannot hide behind another.
        std::wstring version = L"1.0";
        std::wstring notes = L"kept";
        EXPECT_FALSE(checkForUpdates(nullptr, version, notes));
        EXPECT_EQ(L"1.0", version);
        EXPECT_EQ(L"kept", notes);
    }
    // A well-formed reply of another version throws, unlike the damaged ones above, which return
    // false.
    server.add("Update", replyWith(updateReply(2, L"9.9", {{L"a"}})));
    std::wstring version, notes;
    EXPECT_THROW(checkForUpdates(nullptr, version, notes), const char*);
}
