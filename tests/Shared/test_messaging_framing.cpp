// Framing of the byte stream into documents, and the direct reading and
// writing of the common message shape, checked against QDom.
#include "Shared/MessageCodec.h"
#include "Shared/MessageFramer.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// What a framer makes of a stream: the documents, with "!" for each drop.
std::vector<std::string> frame(const std::vector<QByteArray>& pieces, quint64* scanned = nullptr) {
    // Takes every result out of the framer after each piece, before the next is appended. A
    // malformed stretch counts as one "!" and dropToNextDocument() moves on within the same bytes,
    // so "junk" ahead of a complete document gives "!" and then that document. compact() comes
    // only after next() has nothing more to give and the documents have been copied to out.
    MessageFramer framer;
    std::vector<std::string> out;
    for (const QByteArray& piece : pieces) {
        framer.append(piece);
        QByteArray document;
        for (;;) {
            const auto result = framer.next(&document);
            if (result == MessageFramer::Result::Document) {
                out.push_back(document.toStdString());
            } else if (result == MessageFramer::Result::Malformed) {
                out.push_back("!");
                framer.dropToNextDocument();
            } else {
                break;
            }
        }
        framer.compact();
    }
    if (scanned) *scanned = framer.scannedBytes();
    return out;
}

// One piece per byte is the hardest split: every tag, quote and terminator is cut at each place
// where it can be.
std::vector<QByteArray> bytewise(const QByteArray& stream) {
    std::vector<QByteArray> pieces;
    for (char c : stream) pieces.emplace_back(1, c);
    return pieces;
}

// An expected "!" stands for one drop; an empty list means that the framer is still waiting for
// more.
struct FramingCase {
    const char* what;
    const char* stream;
    std::vector<std::string> expected;
};

const char* const kDecl = "<?xml version=\"1.0\"?>";

TEST(MessageFramer, CutsStreamsIntoDocumentsHoweverTheyAreSplit) {
    const std::string d = kDecl;
    // White space around documents is lost, but the line break between a declaration and its root
    // stays in the result. A declaration inside an open element turns the first document into a
    // drop and starts the second. An unfinished document gives neither a document nor a "!", and
    // an end tag of another name still closes the element, as names are not compared.
    const FramingCase cases[] = {
        {"two documents with white space around",
         "\n <?xml version=\"1.0\"?>\n<a x=\"1\"/> \t<?xml version=\"1.0\"?><b/>\n",
         {d + "\n<a x=\"1\"/>", d + "<b/>"}},
        {"markup inside quoted values",
         "<?xml version=\"1.0\"?><a x=\"/> <b>\" y='\">'/>",
         {d + "<a x=\"/> <b>\" y='\">'/>"}},
        {"nested elements, text, comment, CDATA and instruction",
         "<?xml version=\"1.0\"?><a><b>t &amp; &gt;</b><!-- </a> --><![CDATA[</a>]]><?pi </a>?></a>",
         {d + "<a><b>t &amp; &gt;</b><!-- </a> --><![CDATA[</a>]]><?pi </a>?></a>"}},
        {"doctype with an internal subset",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
         {d + "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"}},
        {"no declaration", "<a/>", {"<a/>"}},
        {"text before a document is dropped", "junk<?xml version=\"1.0\"?><a/>", {"!", d + "<a/>"}},
        {"declaration after a comment starts over", "<!-- c --><?xml version=\"1.0\"?><a/>", {"!", d + "<a/>"}},
        {"document cut short by the next one",
         "<?xml version=\"1.0\"?><a><?xml version=\"1.0\"?><b/>",
         {"!", d + "<b/>"}},
        {"end tag without start", "<?xml version=\"1.0\"?></a><?xml version=\"1.0\"?><b/>", {"!", d + "<b/>"}},
        {"mismatched names are the parser's matter", "<?xml version=\"1.0\"?><a></b>", {d + "<a></b>"}},
        {"processing instruction named xml-stylesheet is no declaration",
         "<?xml version=\"1.0\"?><?xml-stylesheet x?><a/>",
         {d + "<?xml-stylesheet x?><a/>"}},
        {"unfinished document", "<?xml version=\"1.0\"?><a x=\"", {}},
    };
    // The fixed seed makes a failing split repeatable.
    std::mt19937 random(17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray stream(c.stream);
        EXPECT_EQ(frame({stream}), c.expected);
        EXPECT_EQ(frame(bytewise(stream)), c.expected);
        for (int round = 0; round < 20; ++round) {
            std::vector<QByteArray> pieces;
            // Pieces are 1 to 7 bytes long; mid() stops at the end of the stream, so the last one
            // may be shorter while the position runs past the size.
            for (qsizetype at = 0; at < stream.size();) {
                const qsizetype length = 1 + static_cast<qsizetype>(random() % 7);
                pieces.push_back(stream.mid(at, length));
                at += length;
            }
            EXPECT_EQ(frame(pieces), c.expected);
        }
    }
}

TEST(MessageFramer, LongDocumentFedByteByByteIsScannedAboutOnce) {
    // Each body holds about 200,000 bytes of one kind of content. The comment and CDATA bodies are
    // full of "--" and "]]" that no ">" follows until the very end, so the framer has to give up a
    // partly matched terminator again and again.
    const std::vector<std::pair<const char*, QByteArray>> bodies = {
        {"attribute value", "<a v=\"" + QByteArray(200000, 'v') + "\"/>"},
        {"text", "<a>" + QByteArray(200000, 't') + "</a>"},
        {"comment", "<a><!--" + QByteArray(200000, '-').replace("---", "-x-") + "--></a>"},
        {"CDATA", "<a><![CDATA[" + QByteArray(200000, ']').replace("]]]", "]x]") + "]]></a>"},
        {"many elements", "<a>" + QByteArray("<b c='1'/>").repeated(20000) + "</a>"},
    };
    for (const auto& [what, body] : bodies) {
        SCOPED_TRACE(what);
        const QByteArray stream = kDecl + body;
        quint64 scanned = 0;
        const auto documents = frame(bytewise(stream), &scanned);
        ASSERT_EQ(documents.size(), 1u);
        EXPECT_EQ(documents[0].size(), static_cast<size_t>(stream.size()));
        // Starting again from the front on each byte would visit about n * n / 2 bytes,
        // 20,000,000,000 for n = 200,000, while the limit here is near 600,000. The factor of 3
        // leaves room for looking at some bytes more than once.
        EXPECT_LE(scanned, 3 * static_cast<quint64>(stream.size()));
    }
}

TEST(MessageFramer, RandomStreamsFrameTheSameHoweverSplit) {
    // These are characters that open, close, quote or name markup, so an edit is likely to change
    // where a document ends. No expected result is written down for the damaged streams; the test
    // demands only that one large piece and single bytes lead to the same list.
    const QByteArray alphabet = "<>?!/-[]\"'= abxml\n";
    const QByteArray seeds[] = {
        "<?xml version=\"1.0\"?><a x=\"1\"><b/><!-- c --><![CDATA[d]]></a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
    };
    std::mt19937 random(1117);
    for (int round = 0; round < 3000; ++round) {
        QByteArray stream = seeds[round % 2];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = static_cast<qsizetype>(random() % stream.size());
            switch (random() % 3) {
                case 0:
                    stream[at] = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
                    break;
                case 1:
                    stream.insert(at, alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
                    break;
                default:
                    stream.remove(at, 1 + static_cast<qsizetype>(random() % 4));
            }
            // A removal can empty the stream, and the next edit takes a remainder by its size,
            // which must not be zero.
            if (stream.isEmpty()) stream = "<";
        }
        // An undamaged document at the end gives the framer something to find after the damage.
        stream = stream + seeds[0];
        const auto whole = frame({stream});
        EXPECT_EQ(frame(bytewise(stream)), whole) << stream.toStdString();
    }
}

// A message as a comparable value: whether it has a root, its name and attributes.
struct Shape {
    // The default value stands for a text that could not be read or has no root. The map sorts
    // attributes by name, so the order in which they were written does not count in a comparison.
    bool root = false;
    QString name;
    std::map<QString, QString> attributes;
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(const OVDMessage& message) {
    Shape shape;
    const QDomElement root = message.getRootElement();
    shape.root = !root.isNull();
    if (!shape.root) return shape;
    shape.name = root.tagName();
    const QDomNamedNodeMap attributes = root.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        shape.attributes[attribute.name()] = attribute.value();
    }
    return shape;
}

// A text that QDom refuses gives the default Shape, the same as a message without a root, so
// comparing with it also demands that the codec refuses what QDom refuses.
Shape shapeThroughQDom(const QString& text) {
    QDomDocument document;
    if (!document.setContent(text)) return {};
    return shapeOf(OVDMessage(document));
}

// The brackets make spaces at either end of a value visible in a failure message.
std::string describe(const Shape& shape) {
    std::string text = shape.root ? shape.name.toStdString() : "(no root)";
    for (const auto& [name, value] : shape.attributes)
        text += " " + name.toStdString() + "=[" + value.toStdString() + "]";
    return text;
}

// The first four also seed the mutation test, so their place in the list matters.
const char* const kDocuments[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK plug-in-id=\"{1}\" message-id=\"m\" path=\"/a "
    "b.mp3\"/>\n",
    "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><hello api_version='1'/>",
    "<?xml version=\"1.0\"?><a x=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F3B5;\" y=\"line\nbreak\ttab\r\nend\"/>",
    "<?xml version=\"1.0\"?>  <a   x = \"1\"   y='2'  />  ",
    "<?xml version=\"1.0\"?><a x=\"1\" x=\"2\"/>",
    "<?xml version=\"1.0\"?><a x=\"&unknown;\"/>",
    "<?xml version=\"1.0\"?><a x=\"&#0;\"/>",
    "<?xml version=\"1.0\"?><a x=\"a<b\"/>",
    "<?xml version=\"1.0\"?><a x=1/>",
    "<?xml version=\"1.0\"?><a><b/></a>",
    "<?xml version=\"1.0\"?><!-- c --><a/>",
    "<?xml version=\"1.1\"?><a/>",
    "<?xml version=\"1.0\" encoding=\"latin1\"?><a x=\"\xc3\xa9\"/>",
    "<?xml version=\"1.0\"?><ns:a xmlns:ns=\"u\" ns:x=\"1\"/>",
    "<?xml version=\"1.0\"?><a x=\"\xe6\x9d\xb1\xe4\xba\xac\"/>",
    "<a x=\"1\"/>",
    "",
};

TEST(MessageCodec, ReadsEveryDocumentAsQDomDoes) {
    for (const char* text : kDocuments) {
        const QString document = QString::fromUtf8(text);
        EXPECT_EQ(shapeOf(MessageCodec::read(document)), shapeThroughQDom(document))
            << text << "\n got " << describe(shapeOf(MessageCodec::read(document))) << "\n QDom "
            << describe(shapeThroughQDom(document));
    }
}

TEST(MessageCodec, MutatedDocumentsReadAsQDomReadsThem) {
    const QString alphabet = QStringLiteral("<>&;#x\"'= /?!-\n\tab1\u00e9");
    std::mt19937 random(2024);
    // Counts the texts that QDom can still read. Without it the test could pass by comparing
    // little but empty shapes; more than 500 of the 5000 rounds, a tenth, must still have a root.
    int fast = 0;
    for (int round = 0; round < 5000; ++round) {
        QString text = QString::fromUtf8(kDocuments[round % 4]);
        const int edits = 1 + static_cast<int>(random() % 3);
        // Removals may use up a text, hence the check for an empty one before the remainder by its
        // size.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const qsizetype at = static_cast<qsizetype>(random() % text.size());
            const QChar c = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
            switch (random() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(at, c);
                    break;
                default:
                    text.remove(at, 1);
            }
        }
        const Shape expected = shapeThroughQDom(text);
        ASSERT_EQ(shapeOf(MessageCodec::read(text)), expected)
            << text.toStdString() << "\n got " << describe(shapeOf(MessageCodec::read(text))) << "\n QDom "
            << describe(expected);
        if (expected.root) ++fast;
    }
    EXPECT_GT(fast, 500) << "the mutations should leave many documents readable";
}

TEST(MessageCodec, WritesWhatQDomReadsBackUnchanged) {
    OVDMessage plain(QStringLiteral("OVD_TRACK_MODIFIED"));
    // The null string has to come back as an attribute with an empty value, which QString treats
    // as equal to null.
    const QString values[] = {
        QStringLiteral("quote \" amp & lt < gt > apostrophe '"), QStringLiteral("line\nbreak\ttab\rreturn"),
        QString::fromUtf8("Bj\xc3\xb6rk \xf0\x9f\x8e\xb5"), QString(), QStringLiteral("  spaces  ")};
    for (int i = 0; i < 5; ++i) plain.setRootElementAttribute(QStringLiteral("v%1").arg(i), values[i]);

    OVDMessage nested(QStringLiteral("outer"));
    QDomElement child = nested.document().createElement(QStringLiteral("inner"));
    child.appendChild(nested.document().createTextNode(QStringLiteral("text & more")));
    // QDom handles share their nodes, so appending to the returned root element changes the
    // message's own document.
    nested.getRootElement().appendChild(child);

    for (OVDMessage* message : {&plain, &nested}) {
        const QByteArray written = MessageCodec::write(message->document());
        EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << written.toStdString();
        EXPECT_TRUE(written.endsWith("\n"));
        // The first check compares with the message in memory, the second with the text that QDom
        // itself writes. Shape sees only the root, so the inner element is covered by the exact
        // comparison after the loop.
        EXPECT_EQ(shapeThroughQDom(QString::fromUtf8(written)), shapeOf(*message)) << written.toStdString();
        EXPECT_EQ(shapeThroughQDom(QString::fromUtf8(written)), shapeThroughQDom(message->document().toString(1)));
    }
    // The common shape is two lines: the declaration and one empty element.
    EXPECT_EQ(MessageCodec::write(plain.document()).count('\n'), 2);
    // A nested document is written as QDom writes it.
    EXPECT_EQ(MessageCodec::write(nested.document()), nested.document().toString(1).toUtf8());
}

// An element written without a document reads back as the message the
// document path writes, whatever its attribute values hold.
TEST(MessageCodec, ElementsWrittenDirectlyReadAsTheirDocuments) {
    const QString values[] = {
        QStringLiteral("quote \" amp & lt < gt > apostrophe '"), QStringLiteral("line\nbreak\ttab\rreturn"),
        QString::fromUtf8("Bj\xc3\xb6rk \xf0\x9f\x8e\xb5"), QString(), QStringLiteral("{0d1c-plain}")};
    for (const QString& value : values) {
        OVDMessage message(QStringLiteral("response"));
        message.setRootElementAttribute(QStringLiteral("message-id"), value);
        message.setRootElementAttribute(QStringLiteral("result"), QStringLiteral("200"));
        // The second attribute would show it if a badly escaped first value ran on into what
        // follows.
        const QByteArray direct = MessageCodec::writeElement(
            QStringLiteral("response"),
            {{QStringLiteral("message-id"), value}, {QStringLiteral("result"), QStringLiteral("200")}});
        const QByteArray throughDocument = MessageCodec::write(message.document());
        EXPECT_EQ(shapeThroughQDom(QString::fromUtf8(direct)), shapeOf(message)) << direct.toStdString();
        EXPECT_EQ(shapeThroughQDom(QString::fromUtf8(direct)), shapeThroughQDom(QString::fromUtf8(throughDocument)));
        EXPECT_TRUE(direct.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response "))
            << direct.toStdString();
        EXPECT_EQ(direct.count('\n'), 2);
    }
}

}  // namespace
