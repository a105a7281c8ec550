// Cutting the host socket's byte stream into documents: within one read,
// across reads (an unfinished document waits for its rest), and over a real
// local socket.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pluginapi/NParser.h"
#include "tests/pluginapi/ApiDescribe.h"
#include "tests/support/TempDir.h"

using namespace plugin_api_definition;
using apitest::describe;

namespace {

// Kept as a string literal macro rather than a constant so that it joins with the literal after it
// at compile time. In helloDoc this makes one literal out of two before the first + is applied. It
// is 38 bytes long, so cuts below that offset fall inside the declaration.
#define DECL "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"

std::string helloDoc(const std::string& id) {
    return DECL "<hello plug-in-id=\"" + id + "\" message-id=\"m-" + id + "\" api-version=\"1\"/>";
}
// Must match describe() for what helloDoc(id) builds. That document has no description attribute,
// which is what desc=~ stands for.
std::string helloSeen(const std::string& id) { return "hello pid='" + id + "' mid='m-" + id + "' desc=~ api='1'"; }

struct Outcome {
    // A document that fails to parse still takes its place here, as "null". An empty list means
    // the read completed no document.
    std::vector<std::string> entries;  // describe() of each entry of the read
    // Compared with the size of an error list that starts empty at each read, so errors of earlier
    // reads don't count.
    int errorLines;
    // Follows the last document of the read: false when that one failed, and also false when the
    // read completed none.
    bool ok;
};

struct FramingCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<Outcome> outcomes;  // one per read
};

// Builds the table that ReadsGiveDocumentsInOrder walks. Each case must leave nothing waiting
// after its last read, since the test checks that too.
std::vector<FramingCase> framingCases() {
    // The line break at the end arrives in the same read as the document's end and gives no entry
    // of its own.
    const std::string alert = DECL
        "<alert plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"><message><text lang=\"en-us\">"
        "Grüße</text></message></alert>\n";
    const std::string alertSeen = "alert pid='p' mid='m' desc=~ item='i' message=['en-us':'Grüße']";
    const std::string splitUtf8 = alert.substr(0, alert.find("ü") + 1);  // ends inside the two bytes of ü
    // Some cases differ in one detail only. Line breaks between documents are ignored, yet blanks
    // before the first declaration become a failed document of their own. A declaration start
    // inside a comment cuts there, so both halves fail and give two nulls with two errors. In the
    // split cases, helloDoc("b") cut at 30 stops just after the opening quote of the encoding, so
    // the first read must hold back an unfinished declaration.
    return {
        {"two documents in one read", {helloDoc("a") + helloDoc("b")}, {{{helloSeen("a"), helloSeen("b")}, 0, true}}},
        {"three documents with line breaks",
         {helloDoc("a") + "\n" + helloDoc("b") + "\n" + helloDoc("c") + "\n"},
         {{{helloSeen("a"), helloSeen("b"), helloSeen("c")}, 0, true}}},
        {"document split across three reads",
         {alert.substr(0, 10), splitUtf8.substr(10), alert.substr(splitUtf8.size())},
         {{{}, 0, false}, {{}, 0, false}, {{alertSeen}, 0, true}}},
        {"complete document then the start of the next",
         {helloDoc("a") + helloDoc("b").substr(0, 30), helloDoc("b").substr(30)},
         {{{helloSeen("a")}, 0, true}, {{helloSeen("b")}, 0, true}}},
        {"declaration itself split",
         {helloDoc("a") + "<?x", helloDoc("b").substr(3)},
         {{{helloSeen("a")}, 0, true}, {{helloSeen("b")}, 0, true}}},
        {"malformed document then a valid one",
         {DECL "<hello></goodbye>" + helloDoc("b")},
         {{{"null", helloSeen("b")}, 1, true}}},
        {"valid then malformed reports the last",
         {helloDoc("a") + DECL "<hello></goodbye>"},
         {{{helloSeen("a"), "null"}, 1, false}}},
        {"blanks before the first declaration", {"  " + helloDoc("a")}, {{{"null", helloSeen("a")}, 1, true}}},
        {"declaration text inside a comment cuts the document",
         {DECL "<exit plug-in-id=\"p\" message-id=\"m\"><!-- <?xml --></exit>"},
         {{{"null", "null"}, 2, false}}},
        {"empty read", {""}, {{{"null"}, 1, false}}},
        {"zero byte drops the rest of the read",
         {helloDoc("a") + std::string(1, '\0') + helloDoc("b"), helloDoc("c")},
         {{{helloSeen("a")}, 0, true}, {{helloSeen("c")}, 0, true}}},
        {"zero byte inside a document fails it",
         {helloDoc("a").substr(0, 20) + std::string(1, '\0') + "junk"},
         {{{"null"}, 1, false}}},
        {"empty read while a document waits",
         {helloDoc("a").substr(0, 25), "", helloDoc("a").substr(25)},
         {{{}, 0, false}, {{}, 0, false}, {{helloSeen("a")}, 0, true}}},
    };
}

TEST(ApiFraming, ReadsGiveDocumentsInOrder) {
    for (const FramingCase& c : framingCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.reads.size(), c.outcomes.size());
        // Shared by all reads of a case and fresh for each case: it carries the unfinished rest
        // from one parseBytes call to the next.
        NParser::Pending pending;
        for (size_t r = 0; r < c.reads.size(); ++r) {
            SCOPED_TRACE("read " + std::to_string(r));
            QStringList pieces;
            QStringList errors;
            // Starts as the opposite of the expected value, so a call that leaves it untouched
            // fails the check below.
            bool ok = !c.outcomes[r].ok;
            QList<xmlObject*> entries =
                NParser::parseBytes(pending, QByteArray::fromStdString(c.reads[r]), pieces, errors, &ok);
            std::vector<std::string> seen;
            for (xmlObject* entry : entries) {
                seen.push_back(describe(entry).toStdString());
                // The caller owns the entries. Failed documents are null pointers, which delete
                // accepts.
                delete entry;
            }
            EXPECT_EQ(seen, c.outcomes[r].entries);
            // Each entry has its piece of text, failed documents included, so the two lists stay
            // the same length.
            EXPECT_EQ(pieces.size(), entries.size());
            EXPECT_EQ(errors.size(), c.outcomes[r].errorLines) << errors.join("\n").toStdString();
            EXPECT_EQ(ok, c.outcomes[r].ok);
        }
        // Also proves that bytes dropped after a zero byte were not kept back for a later read.
        EXPECT_TRUE(pending.isEmpty());
    }
}

TEST(ApiFraming, UnfinishedDocumentIsBounded) {
    NParser::Pending pending;
    QStringList pieces;
    QStringList errors;
    bool ok = true;
    // Just below the bound the document waits.
    QByteArray start = DECL "<exit plug-in-id=\"p\" message-id=\"m\" description=\"";
    // Fills up so that start and body together are exactly kMaxPendingBytes. The description's
    // quote is never closed, so no byte of the filling can complete the document.
    QByteArray body(NParser::kMaxPendingBytes - start.size(), 'x');
    EXPECT_TRUE(NParser::parseBytes(pending, start + body, pieces, errors, &ok).isEmpty());
    EXPECT_EQ(pending.size(), NParser::kMaxPendingBytes);
    EXPECT_TRUE(errors.isEmpty());

    // One byte more and it is given up as a failed document; what follows is
    // read normally.
    QList<xmlObject*> entries = NParser::parseBytes(pending, "y", pieces, errors, &ok);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front(), nullptr);
    // The error list is carried over from the first call, where it was still empty, so this one
    // error belongs to the byte that went over the bound.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_FALSE(ok);

    entries = NParser::parseBytes(pending, QByteArray::fromStdString(helloDoc("z")), pieces, errors, &ok);
    ASSERT_EQ(entries.size(), 1);
    // Takes over the entry, which parseBytes leaves to its caller to delete.
    std::unique_ptr<xmlObject> hello(entries.front());
    EXPECT_EQ(describe(hello.get()).toStdString(), helloSeen("z"));
    EXPECT_TRUE(ok);
}

// Message handler that discards everything. Tests install it around bulk parsing and put the
// default back by installing nullptr.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A document that arrives in small pieces is scanned about once, not again
// from its start at every read: the bytes looked at stay within a small
// multiple of its size, whatever its shape.
TEST(ApiFraming, DrippedDocumentIsScannedAboutOnce) {
    qInstallMessageHandler(quiet);  // each document goes to the debug log twice
    const int size = 128 * 1024;
    const std::string exitStart = DECL "<exit plug-in-id=\"p\" message-id=\"m\"";
    std::string entities;
    // 128 KiB divided by 5 gives 26214 entities of five characters each. The expected description
    // uses the same integer division, so it holds exactly 26214 ampersands.
    for (int i = 0; i < size / 5; ++i) entities += "&amp;";
    std::string comment;  // single dashes, as near to the comment's end as it allows
    for (int i = 0; i < size / 2; ++i) comment += "- ";
    std::string items;
    for (int i = 0; i < size / 16; ++i) items += "<x a=\"1\">y</x>\n";
    struct Case {
        const char* name;
        std::string document;
        std::string seen;
    };
    // Each shape tempts a scanner to start over: a quote that stays open, references, dashes that
    // almost end a comment, many small elements, and a run of brackets that looks like the end of
    // CDATA. All have the closing > of the root as their last byte, so none can complete before
    // the last piece.
    const Case cases[] = {
        {"long attribute", exitStart + " description=\"" + std::string(size, 'd') + "\"/>",
         "exit pid='p' mid='m' desc='" + std::string(size, 'd') + "'"},
        {"entities", exitStart + " description=\"" + entities + "\"/>",
         "exit pid='p' mid='m' desc='" + std::string(size / 5, '&') + "'"},
        {"long comment", exitStart + "><!--" + comment + "--></exit>", "exit pid='p' mid='m' desc=~"},
        {"many elements", exitStart + ">" + items + "</exit>", "exit pid='p' mid='m' desc=~"},
        {"long text in CDATA", exitStart + "><![CDATA[" + std::string(size, ']') + "x]]></exit>",
         "exit pid='p' mid='m' desc=~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NParser::Pending pending;
        QStringList pieces;
        QStringList errors;
        bool ok = false;
        std::vector<std::string> seen;
        // A document of about 128 KiB takes some 2050 reads of this size. Scanning from the start
        // at each of them would look at about a thousand times its size, far over the factor of 8
        // allowed below.
        const size_t step = 64;
        for (size_t at = 0; at < c.document.size(); at += step) {
            const QByteArray piece = QByteArray::fromStdString(c.document.substr(at, step));
            for (xmlObject* entry : NParser::parseBytes(pending, piece, pieces, errors, &ok)) {
                seen.push_back(describe(entry).toStdString());
                delete entry;
            }
            // An entry may show up only with the last piece. An earlier one means the document was
            // given up or cut, and feeding the rest would only add follow-up failures.
            if (!seen.empty()) {
                EXPECT_GE(at + step, c.document.size()) << "given up at " << at;
                break;
            }
        }
        EXPECT_EQ(seen, std::vector<std::string>{c.seen});
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_TRUE(pending.isEmpty());
        EXPECT_LE(pending.scannedBytes(), static_cast<qint64>(8 * c.document.size()));
    }
    qInstallMessageHandler(nullptr);
}

// Entries of the documents read in the given pieces, and whether anything
// was left waiting.
std::vector<std::string> readInPieces(const std::string& bytes, const std::vector<size_t>& cuts, bool* left) {
    NParser::Pending pending;
    std::vector<std::string> seen;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        // The round after the last cut runs to the end of the bytes.
        const size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        QStringList pieces;
        QStringList errors;
        bool ok = false;
        for (xmlObject* entry : NParser::parseBytes(pending, QByteArray::fromStdString(bytes.substr(from, to - from)),
                                                    pieces, errors, &ok)) {
            seen.push_back(describe(entry).toStdString());
            delete entry;
        }
        // Checked after every read, so the bound is tested on damaged input as well as on valid
        // documents.
        EXPECT_LE(pending.size(), NParser::kMaxPendingBytes);
        from = to;
    }
    *left = !pending.isEmpty();
    return seen;
}

// Valid documents of every construct the framing has to step over, split at
// random places, read as they do in one read; damaged ones are read without
// harm (run under the address sanitizer this is a fuzz run of the framing).
// A document counts as complete when its root element ends: what follows it
// in a later read is a piece of its own, so these end with the root.
TEST(ApiFraming, RandomSplitsAndDamage) {
    qInstallMessageHandler(quiet);
    // Each document hides a > or a ] where it ends nothing: in comments, attribute values, CDATA,
    // processing instructions and the DOCTYPE subset. The literal with x? is split before the next
    // question mark because two of them followed by > form a trigraph, which some language modes
    // replace.
    const std::vector<std::string> documents = {
        helloDoc("a"),
        DECL "\n<!-- a - comment - > --><exit plug-in-id=\"p\" message-id=\"m\" description=\"a>b/&gt;\" />",
        DECL
        "<?pi x?"
        "?><exit plug-in-id='p' message-id='m'><![CDATA[ ]] ]]] <a> ]]><x/><y>t</y></exit>",
        DECL
        "<!DOCTYPE exit [ <!ENTITY e \"v>\"> <!-- ] > --> <?p ]>?> ]><exit plug-in-id=\"p\" "
        "message-id=\"m\" description=\"&e;\"></exit>",
        DECL
        "<alert plug-in-id=\"p\" message-id=\"m\" item-id=\"i\"><message><text lang=\"en-us\">Grüße</text>"
        "</message></alert>",
    };
    // The fixed seed and plain remainders instead of library distributions give the same cuts and
    // damage on every run and platform, so a failure can be repeated.
    std::mt19937 random(18);
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        bool left = false;
        // The result of one uncut read is the reference for all the random splits. The two
        // assertions make sure it is one parsed document, so that two equal failures can't pass as
        // a match.
        const std::vector<std::string> whole = readInPieces(document, {}, &left);
        ASSERT_EQ(whole.size(), 1u);
        ASSERT_NE(whole[0], "null");
        for (int round = 0; round < 100; ++round) {
            std::vector<size_t> cuts;  // no empty read: that counts as a (failed) document
            // Steps are at least 1, so the cuts rise strictly and stay inside the document. They
            // may fall within a tag, a reference or a two-byte character.
            for (size_t at = 1 + random() % 8; at < document.size(); at += 1 + random() % 12) cuts.push_back(at);
            EXPECT_EQ(readInPieces(document, cuts, &left), whole);
            EXPECT_FALSE(left);
        }
        for (int round = 0; round < 150; ++round) {
            // Doubled so that damage can also hit the border between two documents. Up to four
            // changes erase at most 32 bytes, so the string never becomes empty and the remainders
            // by its size stay valid.
            std::string damaged = document + document;
            for (int change = 1 + random() % 4; change > 0; --change) {
                const size_t at = random() % damaged.size();
                switch (random() % 3) {
                    case 0:
                        // The literal has 15 characters written out, and index 15 is its own
                        // terminator, so two of the 16 choices put in a zero byte.
                        damaged[at] = static_cast<char>("<>/!?-[]'\"=& x\0"[random() % 16]);
                        break;
                    case 1:
                        // Near the end of the string erase removes just what is left.
                        damaged.erase(at, 1 + random() % 8);
                        break;
                    default:
                        // Copies up to 11 bytes from elsewhere in the text, which can repeat or
                        // nest pieces of markup. The length may be 0, which changes nothing.
                        damaged.insert(at, damaged.substr(random() % damaged.size(), random() % 12));
                        break;
                }
            }
            std::vector<size_t> cuts;
            for (size_t at = 1 + random() % 8; at < damaged.size(); at += 1 + random() % 24) cuts.push_back(at);
            // The entries are ignored, as damage may or may not leave a readable document. What
            // counts is that parsing returns and the pending bound in readInPieces holds.
            readInPieces(damaged, cuts, &left);
        }
    }
    qInstallMessageHandler(nullptr);
}

// ---- over a real local socket ----

class ApiSocket : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A process can have only one application object, and the socket tests need it for
        // processEvents to deliver readyRead.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv, so they must live as long as it
            // does. The object is never deleted and stays for the whole process, hence the
            // statics.
            static int argc = 1;
            static char name[] = "test_api_framing";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override {
        server_ = std::make_unique<QLocalServer>();
        // Has to come before listen(), which applies the access rights when it creates the socket.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        name_ = QString::fromStdString(dir_.file("host.sock"));
        ASSERT_TRUE(server_->listen(name_)) << server_->errorString().toStdString();
    }

    // A connected pair: the writer end and the reader end whose arrivals
    // go through the parser into `received`.
    struct Link {
        std::unique_ptr<QLocalSocket> writer;
        // Owned by the server, which is the parent of the sockets it hands out, so Link must not
        // delete it.
        QLocalSocket* reader = nullptr;
        std::vector<std::string> received;
        // Collected over all reads of the link, unlike the pieces, which are new at each read.
        QStringList errors;
    };

    std::unique_ptr<Link> connectLink() {
        // On the heap because the handler below keeps the address of the Link, which must not
        // change when the pointer is returned. The Link must outlive any event processing that can
        // still deliver to its reader.
        auto link = std::make_unique<Link>();
        link->writer = std::make_unique<QLocalSocket>();
        link->writer->connectToServer(name_);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one.
        EXPECT_TRUE(link->writer->waitForConnected(10000));
        EXPECT_TRUE(server_->waitForNewConnection(10000));
        link->reader = server_->nextPendingConnection();
        Link* raw = link.get();
        QObject::connect(raw->reader, &QLocalSocket::readyRead, raw->reader, [raw] {
            QStringList pieces;
            bool ok = false;
            // Only the socket is passed in and no Pending, so the parser itself has to remember
            // the unfinished rest for each socket.
            for (xmlObject* entry : NParser::parseSocket(raw->reader, pieces, raw->errors, &ok)) {
                raw->received.push_back(describe(entry).toStdString());
                delete entry;
            }
        });
        return link;
    }

    static void send(Link& link, const std::string& bytes) {
        link.writer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        link.writer->flush();
        // After flush() there may be nothing left to write, and waitForBytesWritten then returns
        // false. The second condition accepts that case.
        ASSERT_TRUE(link.writer->waitForBytesWritten(10000) || link.writer->bytesToWrite() == 0);
        // Let the reader take this chunk on its own before the next one.
        QElapsedTimer timer;
        timer.start();
        // The handler may already take the bytes inside processEvents, which puts bytesAvailable
        // back to 0. The 200 ms limit then ends the wait.
        while (link.reader->bytesAvailable() == 0 && !timer.hasExpired(200))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }

    // Running into the time limit is no failure here; the caller's comparison of the received
    // entries then shows what is missing.
    static void waitFor(Link& link, size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (link.received.size() < count && !timer.hasExpired(10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Anything extra that might still be on its way shows up too.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared before server_ and so destroyed after it: the server closes while the directory
    // holding its socket still exists.
    testsupport::TempDir dir_;
    QString name_;
    std::unique_ptr<QLocalServer> server_;
};

TEST_F(ApiSocket, TwoDocumentsInOneWrite) {
    auto link = connectLink();
    send(*link, helloDoc("one") + helloDoc("two"));
    waitFor(*link, 2);
    EXPECT_EQ(link->received, (std::vector<std::string>{helloSeen("one"), helloSeen("two")}));
    EXPECT_TRUE(link->errors.isEmpty());
}

TEST_F(ApiSocket, DocumentSplitAcrossThreeWrites) {
    auto link = connectLink();
    const std::string doc = DECL "<language plug-in-id=\"p\" message-id=\"m\" lang=\"fr-FR\" description=\"é\"/>";
    const size_t cut = doc.find("é") + 1;  // inside the character
    // The first 15 bytes end right after the opening quote of the version, so this write doesn't
    // even hold a whole declaration.
    send(*link, doc.substr(0, 15));
    send(*link, doc.substr(15, cut - 15));
    // Two of the three chunks have been offered to the reader by now, and neither may produce an
    // entry, not even a failed one.
    EXPECT_TRUE(link->received.empty());
    send(*link, doc.substr(cut));
    waitFor(*link, 1);
    EXPECT_EQ(link->received, (std::vector<std::string>{"language pid='p' mid='m' desc='é' lang='fr-FR'"}));
    EXPECT_TRUE(link->errors.isEmpty()) << link->errors.join("\n").toStdString();
}

TEST_F(ApiSocket, DocumentAfterAMalformedOne) {
    auto link = connectLink();
    // The end tag doesn't match, yet the document counts as finished: it gives one null and one
    // error and must not swallow the document sent next.
    send(*link, DECL "<response plug-in-id=\"p\" message-id=\"m\" result=\"200\"></responses>");
    send(*link, helloDoc("after"));
    waitFor(*link, 2);
    EXPECT_EQ(link->received, (std::vector<std::string>{"null", helloSeen("after")}));
    EXPECT_EQ(link->errors.size(), 1);
}

TEST_F(ApiSocket, UnfinishedDocumentsStayWithTheirSocket) {
    auto first = connectLink();
    auto second = connectLink();
    const std::string a = helloDoc("first");
    const std::string b = helloDoc("second");
    // 40 bytes reach two characters past the declaration, while the 25 bytes for the other socket
    // stop inside it. With both waiting at once, a rest shared between sockets would mix the two
    // documents.
    send(*first, a.substr(0, 40));
    send(*second, b.substr(0, 25));
    send(*first, a.substr(40));
    waitFor(*first, 1);
    send(*second, b.substr(25));
    waitFor(*second, 1);
    EXPECT_EQ(first->received, (std::vector<std::string>{helloSeen("first")}));
    EXPECT_EQ(second->received, (std::vector<std::string>{helloSeen("second")}));
    EXPECT_TRUE(first->errors.isEmpty());
    EXPECT_TRUE(second->errors.isEmpty());
}

}  // namespace

namespace {

// Both connections use the same QLocalSocket object, so a rest remembered by socket has to be
// dropped when the connection ends or a new one begins.
TEST_F(ApiSocket, ReconnectedSocketForgetsTheOldConnectionsRest) {
    // The parsing end is a client socket that is connected again after its
    // host went away in the middle of a document.
    QLocalSocket reader;
    std::vector<std::string> received;
    QStringList errors;
    // The half document gives no entry, so counting the handler's runs is the only way to see that
    // it has reached the parser.
    int reads = 0;
    QObject::connect(&reader, &QLocalSocket::readyRead, &reader, [&] {
        ++reads;
        QStringList pieces;
        bool ok = false;
        for (xmlObject* entry : NParser::parseSocket(&reader, pieces, errors, &ok)) {
            received.push_back(describe(entry).toStdString());
            delete entry;
        }
    });
    // Runs the event loop until the condition holds or 10 seconds have passed. A timeout isn't
    // reported here and shows only in the checks that follow.
    auto pump = [](auto done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && !timer.hasExpired(10000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    reader.connectToServer(name_);
    ASSERT_TRUE(reader.waitForConnected(10000));
    ASSERT_TRUE(server_->waitForNewConnection(10000));
    QLocalSocket* host = server_->nextPendingConnection();
    const std::string half = helloDoc("old").substr(0, 30);
    host->write(half.data(), static_cast<qint64>(half.size()));
    host->flush();
    // Waiting before the disconnect makes sure the parser holds the unfinished half. Otherwise
    // there might be nothing to forget and the test would prove nothing.
    pump([&] { return reads > 0; });
    host->disconnectFromServer();
    // The same object can connect again only once its old connection is fully closed.
    pump([&] { return reader.state() == QLocalSocket::UnconnectedState; });

    reader.connectToServer(name_);
    ASSERT_TRUE(reader.waitForConnected(10000));
    ASSERT_TRUE(server_->waitForNewConnection(10000));
    // The first host socket belongs to the closed connection; the server hands out a new one for
    // the second.
    host = server_->nextPendingConnection();
    const std::string doc = helloDoc("new");
    host->write(doc.data(), static_cast<qint64>(doc.size()));
    host->flush();
    pump([&] { return !received.empty(); });
    // Had the old half been kept, it would stand in front of the new document and show up as an
    // extra failed entry and an error. The error list covers both connections.
    EXPECT_EQ(received, (std::vector<std::string>{helloSeen("new")}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
