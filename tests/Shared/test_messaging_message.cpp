/*
 * Exercises the XML message wrapper without a server or socket: finding the root, reading and
 * writing attributes and the priority, and sharing one document between copies. Messages are built
 * from a root name, or from text that parsed() turns into a QDomDocument. The expectations rest on
 * one rule: a root counts only where the top level is a declaration and one element, otherwise
 * reads give empty values and writes return false. The last test covers the GUID generator
 * instead.
 */
#include "Shared/OVDMessage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

// Uses EXPECT because the fatal ASSERT form cannot stand in a function that returns a value;
// malformed text marks the test failed and the document is still returned.
QDomDocument parsed(const char* text) {
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QByteArray(text))) << text;
    return document;
}

TEST(MessagingMessage, NamedMessageHasDeclarationAndRoot) {
    OVDMessage message(QStringLiteral("OVD_ADD_TRACK"));
    EXPECT_EQ(message.getRootElementName(), QStringLiteral("OVD_ADD_TRACK"));
    EXPECT_EQ(message.getRootElementAttribute(QStringLiteral("path")), QString());
    EXPECT_TRUE(message.setRootElementAttribute(QStringLiteral("path"), QStringLiteral("/m/a.mp3")));
    // The second write to the same name replaces the value; the written form below shows a single
    // path attribute.
    EXPECT_TRUE(message.setRootElementAttribute(QStringLiteral("path"), QStringLiteral("/m/b.mp3")));
    EXPECT_EQ(message.getRootElementAttribute(QStringLiteral("path")), QStringLiteral("/m/b.mp3"));

    const QDomNodeList nodes = message.document().childNodes();
    // Qt's DOM keeps the XML declaration as a processing instruction, so the count is two:
    // declaration and root. The count is fatal because the lines below index into the list.
    ASSERT_EQ(nodes.count(), 2);
    ASSERT_TRUE(nodes.at(0).isProcessingInstruction());
    EXPECT_EQ(nodes.at(0).toProcessingInstruction().target(), QStringLiteral("xml"));
    EXPECT_EQ(nodes.at(0).toProcessingInstruction().data(), QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));
    // The written form: declaration line, then the root as one empty tag.
    EXPECT_EQ(message.document().toString(1),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK path=\"/m/b.mp3\"/>\n"));
}

TEST(MessagingMessage, MessagesWithoutUsableRootReadEmpty) {
    struct Case {
        const char* what;
        OVDMessage message;
    };
    // Comments and processing instructions are top-level nodes too, so the third and fourth rows
    // have three nodes where a usable message has two.
    const Case cases[] = {
        {"empty constructor", OVDMessage()},
        {"no declaration", OVDMessage(parsed("<OVD_GET_STATUS plug-in-id=\"x\"/>"))},
        {"comment beside root",
         OVDMessage(parsed("<?xml version=\"1.0\"?><!-- c --><OVD_GET_STATUS plug-in-id=\"x\"/>"))},
        {"instruction after root", OVDMessage(parsed("<?xml version=\"1.0\"?><a plug-in-id=\"x\"/><?pi data?>"))},
        {"empty document", OVDMessage(QDomDocument())},
    };
    for (const auto& c : cases) {
        OVDMessage message = c.message;
        EXPECT_TRUE(message.getRootElement().isNull()) << c.what;
        EXPECT_EQ(message.getRootElementName(), QString()) << c.what;
        // Three of the rows do carry plug-in-id="x", so an empty result here means the unusable
        // root is ignored, not that the attribute is absent.
        EXPECT_EQ(message.getRootElementAttribute(QStringLiteral("plug-in-id")), QString()) << c.what;
        EXPECT_FALSE(message.setRootElementAttribute(QStringLiteral("a"), QStringLiteral("b"))) << c.what;
        EXPECT_EQ(message.getPriority(), 0) << c.what;
    }
    // With the declaration the same text has its root.
    OVDMessage good(parsed("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_GET_STATUS plug-in-id=\"x\"/>"));
    EXPECT_EQ(good.getRootElementName(), QStringLiteral("OVD_GET_STATUS"));
    EXPECT_EQ(good.getRootElementAttribute(QStringLiteral("plug-in-id")), QStringLiteral("x"));
}

TEST(MessagingMessage, PriorityReadsDecimalAndDefaultsToZero) {
    // Text that is not wholly a decimal integer counts as 0 instead of being read in part: "3.5"
    // does not give 3 and "0x10" does not give 16. The last row is the largest 32-bit int.
    const struct {
        const char* text;  // nullptr: attribute missing
        int expected;
    } cases[] = {
        {"5", 5},    {"-2", -2},   {"0", 0},
        {"high", 0}, {"", 0},      {"0x10", 0},
        {"3.5", 0},  {nullptr, 0}, {"2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        OVDMessage message(QStringLiteral("m"));
        // Skipped for nullptr, which keeps a missing attribute apart from the row with an empty
        // one.
        if (c.text) message.setRootElementAttribute(QStringLiteral("priority"), QString::fromUtf8(c.text));
        EXPECT_EQ(message.getPriority(), c.expected) << (c.text ? c.text : "(missing)");
    }
    OVDMessage written(QStringLiteral("m"));
    written.setPriority(-7);
    EXPECT_EQ(written.getRootElementAttribute(QStringLiteral("priority")), QStringLiteral("-7"));
    EXPECT_EQ(written.getPriority(), -7);
}

// Each attribute is written through a different copy, one made before the first write and one
// after it, and all four handles must see both. Changing a copy therefore changes the message it
// came from.
TEST(MessagingMessage, CopiesShareOneDocument) {
    OVDMessage original(QStringLiteral("OVD_TRACK_ADDED"));
    OVDMessage before = original;
    OVDMessage overDocument(original.document());
    before.setRootElementAttribute(QStringLiteral("Track_Id"), QStringLiteral("7"));
    OVDMessage after = original;
    after.setRootElementAttribute(QStringLiteral("plug-in-id"), QStringLiteral("{p}"));
    for (const OVDMessage* m : {&original, &before, &overDocument, &after}) {
        EXPECT_EQ(m->getRootElementAttribute(QStringLiteral("Track_Id")), QStringLiteral("7"));
        EXPECT_EQ(m->getRootElementAttribute(QStringLiteral("plug-in-id")), QStringLiteral("{p}"));
    }
    // A new message is independent.
    OVDMessage other(QStringLiteral("OVD_TRACK_ADDED"));
    EXPECT_EQ(other.getRootElementAttribute(QStringLiteral("Track_Id")), QString());
}

TEST(MessagingMessage, CreateElementAppendsAtTopLevel) {
    OVDMessage message;
    const QDomElement root = message.createElement(QStringLiteral("hello"));
    EXPECT_EQ(root.tagName(), QStringLiteral("hello"));
    EXPECT_EQ(message.getRootElementName(), QStringLiteral("hello"));
    // The second element lands beside the first, not inside it, and that costs the message its
    // usable root.
    message.createElement(QStringLiteral("second"));
    EXPECT_EQ(message.getRootElementName(), QString());  // three top-level nodes
}

TEST(MessagingMessage, GuidsAre36CharactersWithoutBraces) {
    // Lower-case hex digits in groups of 8, 4, 4, 4 and 12 make 32, and four hyphens bring the
    // length to 36.
    const QRegularExpression shape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString guid = OVD::createGuid();
        ASSERT_EQ(guid.size(), 36) << guid.toStdString();
        ASSERT_TRUE(shape.match(guid).hasMatch()) << guid.toStdString();
        seen.insert(guid);
    }
    // A set drops duplicates, so one repeated GUID would leave fewer than 500.
    EXPECT_EQ(seen.size(), 500);
}

}  // namespace
