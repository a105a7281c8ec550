// The facade's DJ files: loading a folder, listing distinct DJs, the files
// written, rewritten and deleted for the DJ book's changes, and the whole
// round through the online DJ account (the stand-in look-up server) across a
// restart of the facade.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <random>

#include "engine/Song.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/DataInput.h"
#include "lookup/Transport.h"
#include "lookup/http.h"
#include "mixing/DJ.h"
#include "standins/lookupserver/StandInLookupServer.h"
#include "tests/facade/FacadeFixture.h"

using facadetest::FacadeTest;
using testsupport::readFile;
using Veltracore::DJ;

namespace {

// Keeps the order of the list, so a comparison with its result checks the sorting of the DJs as
// well as their names.
std::vector<std::wstring> namesOf(const std::vector<OrxDJ>& list) {
    std::vector<std::wstring> out;
    for (const OrxDJ& dj : list) out.push_back(dj.getName());
    return out;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that can't be opened gives the same empty list as one without files. Otherwise the
    // pointer's deleter closes the directory on the way out.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return out;
    while (dirent* e = readdir(dir.get()))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    // readdir promises no order, so the names are sorted to make whole-list comparisons stable.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test a running facade and a DJ folder apart from the install root and the home
// folder, so that a listing of it shows nothing but DJ files. The folder isn't handed to the
// facade here: a test calls load() for that, which leaves room to fill it beforehand or to test a
// facade without one.
class DJTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_NE(create(), nullptr);
    }
    // The cast is unchecked and follows whatever the facade pointer holds, so it must not be used
    // between a facade.reset() and the next create().
    OrxInterfaceImpl& impl() { return *static_cast<OrxInterfaceImpl*>(facade.get()); }
    void load(const std::string& folder) { facade->setDJFolder(expand(folder).c_str()); }
    std::vector<OrxDJ> djs() {
        std::vector<OrxDJ> list;
        facade->getDJs(list);
        return list;
    }
    // A DJ of the book's kind, made from its definition, not in the book.
    static std::unique_ptr<DJ> makeDJ(const std::wstring& name, const std::string& definition) {
        // The name is set by hand and not read from the definition, so a test can pair any name
        // with any text. The caller's unique_ptr stays the owner even after the raw pointer went
        // to addDJ.
        auto dj = std::make_unique<DJ>();
        dj->name = name;
        dj->definition = definition;
        return dj;
    }

    testsupport::TempDir folder;
};

TEST_F(DJTest, AFolderLoadsItsDJFilesOfThisClientOnce) {
    // Three of these files load. The suffix matches in either case but needs a name before it, the
    // highest "requires" accepted is 23, and a file with two DJs, broken XML or a style that isn't
    // a number is passed over as a whole. Sub-folders aren't entered.
    const struct {
        const char* file;
        const char* text;
    } files[] = {
        {"a.V3DJ", "<dj name=\"Alpha\"/>"},
        {"b.v3dj", "<dj name=\"Beta\" style=\"60\"/>"},
        {".v3dj", "<dj name=\"No name before the suffix\"/>"},
        {"c.txt", "<dj name=\"Other suffix\"/>"},
        {"newer.v3dj", "<dj name=\"Newer client\" requires=\"24\"/>"},
        {"same.v3dj", "<dj name=\"This client\" requires=\"23\"/>"},
        {"two.v3dj", "<r><dj name=\"One\"/><dj name=\"Two\"/></r>"},
        {"broken.v3dj", "<dj name=\"Broken\""},
        {"bad.v3dj", "<dj name=\"Bad style\" style=\"loud\"/>"},
        {"sub.v3dj/inner.v3dj", "<dj name=\"In a sub-folder\"/>"},
    };
    for (const auto& f : files) folder.write(f.file, f.text);
    load(folder.path());
    std::vector<OrxDJ> list = djs();
    // Two files without an id both load: each DJ carries its own text.
    EXPECT_EQ(namesOf(list), (std::vector<std::wstring>{L"Alpha", L"Beta", L"This client"}));
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].getXML(), "<dj name=\"Alpha\"/>");
    EXPECT_EQ(list[1].getStyle(), 60);

    // Loading the folder again adds no copies.
    load(folder.path());
    EXPECT_EQ(namesOf(djs()), (std::vector<std::wstring>{L"Alpha", L"Beta", L"This client"}));
    // The book itself is counted too: getDJs hides DJs of equal text, so the list alone would look
    // right even if the second load had added copies.
    EXPECT_EQ(impl().djBook.djs.size(), 3u);
    // A missing folder loads nothing and keeps what was loaded.
    load(folder.file("missing"));
    EXPECT_EQ(djs().size(), 3u);
}

TEST_F(DJTest, DJsOfTheSameTrimmedTextShowOnceTheFirstByNameWinning) {
    folder.write("one.v3dj", "<dj name=\"Zed\"/>");
    folder.write("two.v3dj", "\n  <dj name=\"Zed\"/>\n");
    folder.write("three.v3dj", "<dj name=\"Ann\"/>");
    load(folder.path());
    // Equal texts are merged when listing, not when loading: the book holds all three DJs, while
    // the two "Zed" texts, which differ just in the white space around them, show as one.
    EXPECT_EQ(impl().djBook.djs.size(), 3u);
    const std::vector<OrxDJ> list = djs();
    EXPECT_EQ(namesOf(list), (std::vector<std::wstring>{L"Ann", L"Zed"}));
    // The list is replaced, not appended to.
    std::vector<OrxDJ> again(2);
    // The vector starts with two empty handles, so appending would make it four long.
    facade->getDJs(again);
    EXPECT_EQ(again.size(), 2u);
}

TEST_F(DJTest, FolderPathsAndLoadErrorsAreWrittenAsUtf8) {
    const std::string name = "D\xc3\xa9j\xc3\xa0 \xe2\x99\xab";  // wide characters above 0xFF
    folder.write(name + "/x.v3dj", "<dj name=\"\xc3\x89mile \xe2\x99\xab\"/>");
    folder.write(name + "/y.v3dj", "<dj name=\"\xe2\x99\xab\" style=\"loud\"/>");
    // The capture has to begin before the load, because the folder path and the style error are
    // printed while the files are read.
    testing::internal::CaptureStdout();
    load(folder.file(name));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(namesOf(djs()), std::vector<std::wstring>{expand("\xc3\x89mile \xe2\x99\xab")});
    EXPECT_NE(out.find(folder.file(name) + "\n"), std::string::npos) << out;
    // The message carries the DJ's name, so the name must already be known when the style is
    // rejected.
    EXPECT_NE(out.find("[\xe2\x99\xab] Style is invalid: loud\n"), std::string::npos) << out;
}

TEST_F(DJTest, ANewDJGetsAFileNamedAfterItInTheDJFolder) {
    load(folder.path());
    const std::string dir = folder.path();
    // Spaces at the ends and dots vanish, a run of spaces becomes one underscore, but each slash
    // gives its own: "../../outside" loses its dots and turns into "__outside". If nothing is
    // left, the file is called "Anonymous". The order of the cases matters: ".." gets
    // "Anonymous_2" because "  . " took the plain name before it.
    const struct {
        const wchar_t* name;
        const char* file;
    } cases[] = {
        {L"My Best  DJ", "my_best_dj.v3dj"},  {L"  . ", "Anonymous.v3dj"},
        {L"../../outside", "__outside.v3dj"}, {L"a/b", "a_b.v3dj"},
        {L"/etc/passwd", "_etc_passwd.v3dj"}, {L"..", "Anonymous_2.v3dj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(squash(c.name));
        // The text holds the name, so no two cases share a text. With equal texts the second
        // nameless DJ would take over the first one's file and no "_2" would appear.
        const std::string text = "<dj name=\"" + squash(c.name) + "\"/>";
        std::unique_ptr<DJ> dj = makeDJ(c.name, text);
        impl().addDJ(dj.get(), nullptr);
        EXPECT_EQ(dj->filePath, expand(dir + "/" + c.file));
        EXPECT_EQ(readFile(dir + "/" + c.file), text);
    }
    // A name that only just fits as a file name.
    const std::string longest(250, 'x');
    // 250 letters and the five of ".v3dj" make 255, the longest file name common file systems
    // take.
    std::unique_ptr<DJ> wordy = makeDJ(expand(longest), "<dj name=\"" + longest + "\"/>");
    impl().addDJ(wordy.get(), nullptr);
    EXPECT_EQ(wordy->filePath, expand(dir + "/" + longest + ".v3dj"));
    // Nothing was written anywhere but in the folder itself.
    EXPECT_EQ(filesIn(dir).size(), std::size(cases) + 1);
}

TEST_F(DJTest, AnExistingFileOfTheSameTextIsTheDJsOwnAndOthersAreSkipped) {
    load(folder.path());
    const std::string text = "<dj name=\"My Best DJ\"/>";
    // Written after the load, so these texts are on disk but not in the book: addDJ has to look
    // into the files themselves to find them.
    folder.write("my_best_dj.v3dj", "<dj name=\"Someone else\"/>");
    folder.write("my_best_dj_2.v3dj", "  " + text + "\n");
    std::unique_ptr<DJ> known = makeDJ(L"My Best DJ", text);
    // The plain name holds another text and is skipped; "_2" matches once the white space around
    // it is ignored.
    impl().addDJ(known.get(), nullptr);
    EXPECT_EQ(known->filePath, expand(folder.file("my_best_dj_2.v3dj")));
    // The spaces and the line break are still there, so the matching file was taken over without
    // being rewritten.
    EXPECT_EQ(readFile(folder.file("my_best_dj_2.v3dj")), "  " + text + "\n");

    std::unique_ptr<DJ> other = makeDJ(L"My Best DJ", "<dj name=\"My Best DJ\" style=\"1\"/>");
    impl().addDJ(other.get(), nullptr);
    EXPECT_EQ(other->filePath, expand(folder.file("my_best_dj_3.v3dj")));

    // All ten names taken by other texts: no file.
    for (int n = 4; n <= 10; ++n) folder.write("my_best_dj_" + std::to_string(n) + ".v3dj", "taken");
    std::unique_ptr<DJ> crowded = makeDJ(L"My Best DJ", "<dj name=\"My Best DJ\" style=\"2\"/>");
    impl().addDJ(crowded.get(), nullptr);
    EXPECT_TRUE(crowded->filePath.empty());
    // The names tried are the plain one and "_2" to "_10". An eleventh file would mean that the
    // search went on past them.
    EXPECT_EQ(filesIn(folder.path()).size(), 10u);

    // A DJ without text, and any DJ before a folder is set, gets no file.
    std::unique_ptr<DJ> empty = makeDJ(L"Empty", "");
    impl().addDJ(empty.get(), nullptr);
    EXPECT_TRUE(empty->filePath.empty());
    facade.reset();
    // The new facade knows no DJ folder until setDJFolder is called again; the one set on the old
    // facade isn't carried over.
    ASSERT_NE(create(), nullptr);
    std::unique_ptr<DJ> early = makeDJ(L"Early", "<dj name=\"Early\"/>");
    impl().addDJ(early.get(), nullptr);
    EXPECT_TRUE(early->filePath.empty());
}

TEST_F(DJTest, UpdateReplacesTheDefinitionAndRewritesTheFile) {
    folder.write("calm.v3dj", "<dj name=\"Calm\" style=\"40\"/>");
    load(folder.path());
    std::vector<OrxDJ> list = djs();
    ASSERT_EQ(list.size(), 1u);
    // _access() leads to the book's own DJ behind the handle, which is what updateDJ and removeDJ
    // work on. The handle in the list is kept to see the changes through it.
    auto* dj = static_cast<DJ*>(list[0]._access());

    const std::string text = "<dj name=\"Calmer\" style=\"20\" variety=\"5\" shuffle=\"random\"/>";
    EXPECT_TRUE(impl().updateDJ(dj, text, nullptr));
    EXPECT_TRUE(list[0].isValid());
    EXPECT_EQ(list[0].getName(), L"Calmer");
    EXPECT_EQ(list[0].getStyle(), 20);
    EXPECT_EQ(list[0].getVariety(), 5);
    EXPECT_EQ(dj->shuffleMode, 0);
    EXPECT_EQ(list[0].getXML(), text);
    // The DJ is now "Calmer" but keeps its file "calm.v3dj": an update writes to the path the DJ
    // already has and derives no new name.
    EXPECT_EQ(readFile(folder.file("calm.v3dj")), text);

    // Unclosed XML, two DJs, an invalid style and no DJ at all. The text must be checked in full
    // before anything is replaced, or a refused update would leave the DJ half changed.
    for (const char* bad :
         {"<dj name=\"x\"", "<r><dj name=\"a\"/><dj name=\"b\"/></r>", "<dj style=\"loud\"/>", "<nothing/>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(impl().updateDJ(dj, bad, nullptr));
        EXPECT_EQ(list[0].getName(), L"Calmer");
        EXPECT_EQ(readFile(folder.file("calm.v3dj")), text);
    }
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"calm.v3dj"});
}

TEST_F(DJTest, RemovalEmptiesEveryHandleAndDeletesTheFile) {
    folder.write("calm.v3dj", "<dj name=\"Calm\"/>");
    load(folder.path());
    std::vector<OrxDJ> list = djs();
    ASSERT_EQ(list.size(), 1u);
    // A copied handle must follow the DJ just like the first one: after the removal both are
    // invalid, and a getter answers with an empty value.
    OrxDJ copy = list[0];
    auto* dj = static_cast<DJ*>(list[0]._access());
    impl().removeDJ(dj, nullptr);
    EXPECT_FALSE(list[0].isValid());
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.getName(), L"");
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST_F(DJTest, MutatedDJTextsAreReadSafely) {
    const std::string base =
        "<dj name=\"Mutant\" style=\"40\" variety=\"3\" shuffle=\"smooth\" requires=\"2\">"
        "<recipe name=\"r\"><jitter low=\".9\" high=\"1.1\"><fixed/></jitter></recipe></dj>";
    folder.write("base.v3dj", base);
    load(folder.path());
    std::vector<OrxDJ> list = djs();
    ASSERT_EQ(list.size(), 1u);
    auto* dj = static_cast<DJ*>(list[0]._access());
    // A fixed seed gives the same 300 texts on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        // Each round starts from the base text again and gets up to three edits. A cut at position
        // 0 empties the text, and the loop must then end, as the modulo below would divide by
        // zero.
        for (int e = 0; e < 3 && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text.resize(at);
                    break;
                case 1:
                    text[at] = static_cast<char>(random());
                    break;
                default:
                    // Picks one of the seven characters of the literal, chosen because they shape
                    // XML; the modulo must match their number.
                    text.insert(at, 1, "<>\"=/ &"[random() % 7]);
                    break;
            }
        }
        // The last accepted text, which need not be the base: an earlier round may have replaced
        // it.
        const std::string before = dj->definition;
        // Either result is fine for a mutated text. What counts is that an accepted one reaches
        // both the DJ and its file, and that a refused one leaves the definition as it was.
        if (impl().updateDJ(dj, text, nullptr)) {
            EXPECT_EQ(dj->definition, text);
            EXPECT_EQ(readFile(folder.file("base.v3dj")), text);
        } else {
            EXPECT_EQ(dj->definition, before);
        }
        // Every tenth round the text also goes through the folder load, as a new file beside those
        // of earlier rounds, so that 30 of them pile up.
        if (round % 10 != 0) continue;
        folder.write("m" + std::to_string(round) + ".v3dj", text);
        load(folder.path());
        for (const OrxDJ& held : djs()) EXPECT_FALSE(held.getXML().empty());
    }
}

// ---- the online DJ account ----

struct Record {
    // The id is kept as a pointer and not copied, so the array must outlive the record. A record
    // of a status alone, such as {6}, carries no id, text or value.
    Record(int status, const unsigned char* id = nullptr, std::string text = "", long long value = -1)
        : status(status), id(id), text(std::move(text)), value(value) {}
    int status;
    const unsigned char* id;
    std::string text;
    long long value;  // -1: none
};

// Builds the answer in the order the client reads it: kind, version byte, then the updates and the
// added DJs, each list led by its count. Updates name no DJ of the book; the client wants one for
// each DJ it sent, so their number must equal the book's.
std::vector<unsigned char> syncReply(const std::vector<Record>& updates, const std::vector<Record>& added) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.WexaSyncDJsResponse");
    out.writeUnsignedByte(1);
    auto write = [&out](const Record& r) {
        out.writeUnsignedByte(static_cast<unsigned char>(r.status));
        // Tells the reader which fields follow, in the order of the bits: 1 for the id, 2 for the
        // text, 4 for the value. {4, kId, text, 3} gives 7, {4, nullptr, changed, 4} gives 6 and
        // {6} gives 0. A value of 0 is still sent, as just negative ones count as absent.
        out.writeUnsignedByte(
            static_cast<unsigned char>((r.id ? 1 : 0) | (r.text.empty() ? 0 : 2) | (r.value >= 0 ? 4 : 0)));
        if (r.id)
            for (int i = 0; i < 16; ++i) out.writeUnsignedByte(r.id[i]);
        if (!r.text.empty()) out.writeUTF(expand(r.text).c_str());
        if (r.value >= 0) out.writeLong(r.value);
    };
    out.writeInt(static_cast<int>(updates.size()));
    for (const Record& r : updates) write(r);
    out.writeInt(static_cast<int>(added.size()));
    for (const Record& r : added) write(r);
    return out.bytes;
}

standin::Answer reply(std::vector<unsigned char> bytes) {
    standin::Answer answer;
    answer.bytes = std::move(bytes);
    return answer;
}

const unsigned char kId[16] = {0xd1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class AccountTest : public DJTest {
protected:
    void SetUp() override {
        DJTest::SetUp();
        // The server has to run before its port can be asked for below.
        ASSERT_TRUE(server.start(0, -1));
        lookup::host = "127.0.0.1";
        lookup::port = server.directPort();
        lookup::useServer = true;
        lookup::tryAutoProxy = false;
        lookup::proxyRollOver = false;
        lookup::lastAttempt = 0;
    }
    // Undoes SetUp in reverse: the client's connection is closed before the server stops, and the
    // facade goes last. Host and port are globals shared with the other tests of the program, so
    // they are put back.
    void TearDown() override {
        disconnect();
        server.stop();
        lookup::host = kDefaultLookupHost;
        lookup::port = 10001;
        lookup::lastAttempt = 0;
        DJTest::TearDown();
    }
    bool sync() {
        // This global outlives a call, so it is cleared to let each sync start from the same
        // state, whatever the one before left there.
        lookup::lastAttempt = 0;
        return facade->syncDJs(L"dj@example", L"secret");
    }
    size_t requests() const {
        // Counts from the start of the server, not from the last sync.
        size_t n = 0;
        for (const standin::Received& r : server.received()) n += r.request.kind == "WexaSyncDJs";
        return n;
    }

    standin::StandInLookupServer server;
};

TEST_F(AccountTest, ADJFileIsAddedFoundUpdatedAndRemovedAcrossARestart) {
    load(folder.path());
    const std::string text = "<dj name=\"Night Owl\" style=\"50\" id=\"" + Veltracore::getAUIDString(kId) + "\"/>";
    // The book is empty, so there are no updates, just one added DJ. A single answer is queued: a
    // second pass would find none and fail, so an added DJ must not ask for one.
    server.add("WexaSyncDJs", reply(syncReply({}, {{4, kId, text, 3}})));
    ASSERT_TRUE(sync());
    EXPECT_EQ(readFile(folder.file("night_owl.v3dj")), text);

    // Shut down without a final stop and start again: the file brings the DJ back.
    facade->shutdown(false);
    facade.reset();
    ASSERT_NE(create(), nullptr);
    // Nothing comes back before the folder is loaded, so the DJ found below stems from its file
    // and not from the cache file both facades share.
    EXPECT_TRUE(djs().empty());
    load(folder.path());
    std::vector<OrxDJ> list = djs();
    ASSERT_EQ(namesOf(list), std::vector<std::wstring>{L"Night Owl"});
    EXPECT_EQ(list[0].getStyle(), 50);

    // The account changes the DJ: its file follows, its handle stays.
    const std::string changed = "<dj name=\"Night Owl\" style=\"70\" id=\"" + Veltracore::getAUIDString(kId) + "\"/>";
    // Again a single answer: a new text from the account is taken over without a second pass.
    server.add("WexaSyncDJs", reply(syncReply({{4, nullptr, changed, 4}}, {})));
    ASSERT_TRUE(sync());
    EXPECT_TRUE(list[0].isValid());
    EXPECT_EQ(list[0].getStyle(), 70);
    EXPECT_EQ(readFile(folder.file("night_owl.v3dj")), changed);

    // The account removes it (a change, so a second pass follows).
    server.add("WexaSyncDJs", reply(syncReply({{6}}, {})));
    // By the second pass the book is empty, so this answer must hold no updates.
    server.add("WexaSyncDJs", reply(syncReply({}, {})));
    ASSERT_TRUE(sync());
    EXPECT_FALSE(list[0].isValid());
    EXPECT_TRUE(filesIn(folder.path()).empty());
    EXPECT_TRUE(djs().empty());
}

TEST_F(AccountTest, SyncRunsAtMostThreePassesAndFailsOnABadPass) {
    folder.write("a.v3dj", "<dj name=\"A\"/>");
    load(folder.path());
    // Status 8 asks for the text again: every pass reports a change.
    for (int i = 0; i < 4; ++i) server.add("WexaSyncDJs", reply(syncReply({{8}}, {})));
    EXPECT_TRUE(sync());
    // Four answers were ready and three were fetched, so it was the limit that ended the passes
    // and not a lack of answers. The spare one goes to the next sync below, whose second pass then
    // meets the closed connection.
    EXPECT_EQ(requests(), 3u);

    // No answer, an answer for another number of DJs, and an unknown answer
    // version each fail the call.
    const std::vector<standin::Answer> failures = {
        standin::Answer{standin::Answer::Close, {}, 0},
        reply(syncReply({{1}, {1}}, {})),
        reply([] {
            std::vector<unsigned char> bytes = syncReply({{1}}, {});
            // The kind is written as a two-byte length and its 36 ASCII characters, which puts the
            // version byte at index 38.
            bytes[2 + std::string("music.cpp.server.WexaSyncDJsResponse").size()] = 2;
            return bytes;
        }()),
    };
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        server.add("WexaSyncDJs", failures[i]);
        EXPECT_FALSE(sync());
    }
    // The failed passes must leave the DJ and its file untouched.
    EXPECT_EQ(namesOf(djs()), std::vector<std::wstring>{L"A"});
    EXPECT_EQ(readFile(folder.file("a.v3dj")), "<dj name=\"A\"/>");
}

}  // namespace
