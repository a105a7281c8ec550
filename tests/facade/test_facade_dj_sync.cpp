// The facade's synchronisation of its DJ book with the online DJ account,
// against the stand-in look-up server: passes repeat while the account
// changes DJs, three at most, and stop at the first failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facade/DJSync.h"
#include "foundation/CocoaUtil.h"
#include "mixing/DJ.h"
#include "mixing/RecipeBook.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

const unsigned char kId[16] = {0xd1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A sync answer with `djs` records of this status and no new DJs; a count
// other than the book's is an answer the client refuses.
standin::Answer syncAnswer(int status, int djs) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.WexaSyncDJsResponse");
    out.writeUnsignedByte(1);
    out.writeInt(djs);
    for (int i = 0; i < djs; ++i) {
        out.writeUnsignedByte(static_cast<unsigned char>(status));
        out.writeUnsignedByte(0);
    }
    out.writeInt(0);
    return replyWith(out.bytes);
}

constexpr int kChanges = 8;  // the account marks the DJ: a change
constexpr int kKeeps = 5;    // the account confirms the DJ: no change

struct Pass {
    enum Kind { Status, Closed, Refused } kind;
    int status = 0;
};

class FacadeDJSync : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        auto dj = std::make_unique<Veltracore::DJ>();
        dj->definition = "<dj one/>";
        dj->setAUID(kId);
        dj->serviceValue = 4;
        book.djs.push_back(dj.release());
    }
    int syncRequests() const {
        int n = 0;
        for (const std::string& r : requests()) n += r.compare(0, 11, "WexaSyncDJs") == 0;
        return n;
    }
    RecipeBook book;
};

TEST_F(FacadeDJSync, PassesRepeatWhileDJsChangeAtMostThree) {
    struct Case {
        const char* what;
        std::vector<Pass> answers;
        int passes;
        bool result;
    } cases[] = {
        {"no change: one pass", {{Pass::Status, kKeeps}}, 1, true},
        {"a change, then none", {{Pass::Status, kChanges}, {Pass::Status, kKeeps}}, 2, true},
        // A fourth pass would find no answer and fail.
        {"every pass changes: three",
         {{Pass::Status, kChanges}, {Pass::Status, kChanges}, {Pass::Status, kChanges}},
         3,
         true},
        // A second pass would fail: it must not run.
        {"a closed connection ends at once", {{Pass::Closed}}, 1, false},
        {"a failure after a change", {{Pass::Status, kChanges}, {Pass::Closed}}, 2, false},
        {"an answer the client refuses", {{Pass::Refused}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = syncRequests();
        for (const Pass& p : c.answers) {
            if (p.kind == Pass::Status)
                server.add("WexaSyncDJs", syncAnswer(p.status, 1));
            else if (p.kind == Pass::Refused)
                server.add("WexaSyncDJs", syncAnswer(kKeeps, 2));
            else
                server.add("WexaSyncDJs", standin::Answer{standin::Answer::Close, {}, 0});
        }
        EXPECT_EQ(c.result, syncDJBook(book, L"dj@example", L"s\u00e9cret", &listener));
        EXPECT_EQ(c.passes, syncRequests() - before);
        ASSERT_EQ(1u, book.djs.size());
    }
    // The account name goes out in UTF-8; the password never shows in the
    // log.
    EXPECT_NE(std::string::npos, lastRequest().find(" account=dj@example ")) << lastRequest();
    EXPECT_EQ(std::string::npos, engineLog().find("s\xc3\xa9"
                                                  "cret"));
}

}  // namespace
