/*
 * Parses small XML documents against trees of TinyContext rules and compares the resulting
 * TinyNode trees. A context names what is kept as attributes and which child elements become
 * nodes; undeclared elements get no node, but their content is still walked. Successful parses
 * return raw pointers that go into Tree, and failures return null with an error text. Global
 * operator new is replaced as well, so that one test can measure the bytes a parse requests.
 */
#include "foundation/TinyDOM.h"

#include <expat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "tests/support/TempDir.h"

// Bytes asked of operator new while `counting` is set, so a test can show
// how much a parse allocates in all.
static std::atomic<bool> counting{false};
// Sums requests and is not reduced on delete, so strings built and thrown away during a parse stay
// in the total.
static std::atomic<size_t> allocated{0};

void* operator new(size_t size) {
    if (counting) allocated += size;
    // malloc(0) may return null, which would be mistaken for running out of memory, so zero bytes
    // become one.
    void* p = malloc(size ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// The replacement pair is malloc and free on both sides; the compiler's check
// for mismatched pairs cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Tree = std::unique_ptr<TinyNode>;

// Schema of the song list: the root declares name and opens song elements,
// which declare name and data.
struct SongSchema {
    TinyContext root;
    TinyContext* song = new TinyContext;
    SongSchema() {
        root.addAttr("name");
        song->addAttr("name");
        song->addAttr("data");
        // In these tests a context made with new is registered once with true as the last argument
        // and with false under further names; no test deletes one itself.
        root.addContext("song", song, true);
    }
};

const char* kSongDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!-- a comment -->\n"
    "<result name=\"X\" other=\"ignored\">\n"
    "  <song name=\"A\">\n"
    "    <data>abc</data>\n"
    "    <junk>zzz<name>B</name></junk>\n"
    "  </song>\n"
    "</result>\n";

TEST(TinyParser, SongExampleFromAFileGivesExactlyTheDeclaredTree) {
    testsupport::TempDir dir;
    std::string path = dir.write("songs.xml", kSongDocument);
    SongSchema schema;
    std::string error = "stale";
    Tree tree(tinyParseFile(&schema.root, path.c_str(), error));
    ASSERT_TRUE(tree) << error;
    EXPECT_EQ("", error);
    EXPECT_EQ("result", tree->name);
    EXPECT_EQ((std::map<std::string, std::string>{{"name", "X"}}), tree->attributes);
    ASSERT_EQ(1u, tree->children.size());
    TinyNode* song = tree->children[0];
    EXPECT_EQ("song", song->name);
    // name is A from the XML attribute plus B from the name element inside junk: junk gets no node
    // and its own zzz is dropped, yet the declared element within it still counts for song.
    EXPECT_EQ((std::map<std::string, std::string>{{"name", "AB"}, {"data", "abc"}}), song->attributes);
    EXPECT_TRUE(song->children.empty());
    EXPECT_EQ("", song->getBody());
}

TEST(TinyParser, MalformedXmlGivesNullAndTheLine) {
    SongSchema schema;
    struct Case {
        std::string document;
        XML_Error code;
        int line;
    } cases[] = {
        {"<result>\n<song>\n</result>\n", XML_ERROR_TAG_MISMATCH, 3},
        {"<result>\n<song name=a/>\n</result>", XML_ERROR_INVALID_TOKEN, 2},
        {"", XML_ERROR_NO_ELEMENTS, 1},
        {"<a/><b/>", XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 1},
    };
    for (const auto& c : cases) {
        std::string error;
        Tree tree(tinyParse(&schema.root, c.document, error));
        EXPECT_FALSE(tree) << c.document;
        EXPECT_EQ(std::string(XML_ErrorString(c.code)) + " at line " + std::to_string(c.line), error) << c.document;
    }
    // The context's own parse keeps the error in the context, and a later
    // good parse empties it.
    EXPECT_EQ(nullptr, schema.root.parse(std::string("<a>\n\n<b></a>")));
    EXPECT_EQ(std::string(XML_ErrorString(XML_ERROR_TAG_MISMATCH)) + " at line 3", schema.root.error);
    Tree ok(schema.root.parse("<a/>"));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", schema.root.error);

    std::string error;
    EXPECT_EQ(nullptr, tinyParseFile(&schema.root, "/nonexistent/x.xml", error));
    EXPECT_EQ("File does not exist: /nonexistent/x.xml", error);
}

TEST(TinyParser, SchemaRules) {
    struct Case {
        const char* what;
        std::string document;
        std::string expectedRootAttrs;  // "k=v;" pairs in key order
        int children;
    } cases[] = {
        {"only undeclared elements", "<r><x a='1'><y>t</y></x></r>", "", 0},
        {"attribute element repeated after an XML attribute", "<r name='a'><name>b</name><name>c</name></r>",
         "name=abc;", 0},
        {"text after a nested element is no longer the attribute", "<r><name>a<i/>b</name></r>", "name=a;", 0},
        {"declared name both attribute and child is an attribute", "<r><both>v</both></r>", "both=v;", 0},
        {"declared element inside an undeclared one", "<r><wrap><item id='7'/></wrap></r>", "", 1},
        {"entities and CDATA join in order", "<r><name>a&amp;<![CDATA[<b>]]>c</name></r>", "name=a&<b>c;", 0},
    };
    // Two rows traced: name='a' followed by the elements b and c is joined to name=abc, since an
    // element adds to a value already there. In a<i/>b the start of i ends the capture, so b is
    // lost and name stays a.
    for (const auto& c : cases) {
        TinyContext root;
        TinyContext* item = new TinyContext;
        item->addAttr("id");
        root.addAttr("name");
        root.addAttr("both");
        root.addContext("item", item, true);
        root.addContext("both", item, false);
        std::string error;
        Tree tree(tinyParse(&root, c.document, error));
        ASSERT_TRUE(tree) << c.what << ": " << error;
        std::string attrs;
        for (const auto& [k, v] : tree->attributes) attrs += k + "=" + v + ";";
        EXPECT_EQ(c.expectedRootAttrs, attrs) << c.what;
        EXPECT_EQ(c.children, (int)tree->children.size()) << c.what;
        if (c.children == 1) {
            EXPECT_EQ("7", tree->children[0]->get("id")) << c.what;
        }
    }
}

TEST(TinyParser, RootElementMappedByTheRootContext) {
    TinyContext root;
    TinyContext* dj = new TinyContext;
    dj->addAttr("name");
    root.addAttr("version");
    root.addContext("dj", dj, true);
    std::string error;
    // The dj element fills two roles: the top node takes its name, and because the root context
    // maps dj, a child node is made from the same element. The attributes go by the child's
    // context, so name is kept there, while version, declared in the root context alone, is in
    // neither node.
    Tree tree(tinyParse(&root, "<dj name='Night' version='2'><x/></dj>", error));
    ASSERT_TRUE(tree) << error;
    EXPECT_EQ("dj", tree->name);
    EXPECT_TRUE(tree->attributes.empty());
    ASSERT_EQ(1u, tree->children.size());
    EXPECT_EQ("dj", tree->children[0]->name);
    EXPECT_EQ("Night", tree->children[0]->get("name"));
    EXPECT_EQ("", tree->children[0]->get("version"));
}

TEST(TinyParser, CollectedBodyKeepsWhitespaceAroundChildren) {
    TinyContext root;
    root.collectText = true;
    TinyContext* child = new TinyContext;
    root.addContext("c", child, true);
    std::string error;
    Tree tree(tinyParse(&root, "<r>\n  one\n  <c>inner</c>\n  <u>two</u>\n</r>", error));
    ASSERT_TRUE(tree) << error;
    // The body is joined from four pieces: the text before c, the line break and indent between c
    // and u, the word two from the undeclared u, and the final line break. The word inner belongs
    // to c's node instead.
    EXPECT_EQ("\n  one\n  \n  two\n", tree->getBody());
    EXPECT_EQ("", tree->children[0]->getBody());  // the child context does not collect
}

TEST(TinyParser, FileReadInBlocksJoinsTextAcrossBlockEdges) {
    testsupport::TempDir dir;
    // The file sizes fall just below, on and between multiples of 1024. Head and tail take 20
    // bytes, so 1024 leaves a text of 1004.
    for (size_t total : {1023u, 1024u, 2048u, 3000u}) {
        std::string head = "<r><name>";
        std::string tail = "</name></r>";
        std::string text(total - head.size() - tail.size(), 'x');
        // A mark at every 97th byte makes misplaced stretches visible, which a run of equal
        // letters would hide.
        for (size_t i = 0; i < text.size(); i += 97) text[i] = 'y';
        std::string path = dir.write("f" + std::to_string(total) + ".xml", head + text + tail);
        TinyContext root;
        root.addAttr("name");
        std::string error;
        Tree tree(tinyParseFile(&root, path.c_str(), error));
        ASSERT_TRUE(tree) << total << ": " << error;
        EXPECT_EQ(text, tree->get("name")) << total;
    }
}

TEST(TinyParser, RecursiveSchemaAndDeepDocuments) {
    TinyContext root;
    TinyContext* folder = new TinyContext;
    folder->addAttr("n");
    folder->addContext("f", folder, false);  // shared with itself
    root.addContext("f", folder, true);
    const int depth = 20000;
    std::string doc = "<root>";
    for (int i = 0; i < depth; ++i) doc += "<f n='" + std::to_string(i) + "'>";
    for (int i = 0; i < depth; ++i) doc += "</f>";
    doc += "</root>";
    std::string error;
    Tree tree(tinyParse(&root, doc, error));
    ASSERT_TRUE(tree) << error;
    TinyNode* n = tree.get();
    int levels = 0;
    while (!n->children.empty()) {
        n = n->children[0];
        EXPECT_EQ(std::to_string(levels), n->get("n"));
        ++levels;
        // Four levels are enough: n holds 0, 1, 2 and 3 on the way down, and the walk stops with
        // levels at 4.
        if (levels > 3) break;
    }
    EXPECT_EQ(4, levels);
}

// Expat hands each entity of a text over as a piece of its own; an attribute
// element's value grows by each piece without being built anew every time.
TEST(TinyParser, LongEntityFilledAttributeGrowsLinearly) {
    const int entities = 20000;
    std::string document = "<r><name>";
    for (int i = 0; i < entities; ++i) document += "&amp;";
    document += "</name></r>";
    TinyContext root;
    root.addAttr("name");
    std::string error;
    allocated = 0;
    // Counting spans just the parse, since the expected string built below would also go through
    // operator new.
    counting = true;
    Tree tree(tinyParse(&root, document, error));
    counting = false;
    ASSERT_NE(nullptr, tree) << error;
    EXPECT_EQ(std::string(entities, '&'), tree->get("name"));
    // Growing a string by doubling takes about twice its final size.
    EXPECT_LT(allocated.load(), 4 * document.size());
}

TEST(TinyNode, Accessors) {
    TinyNode parent("p");
    for (const char* name : {"a", "b", "a", "a"}) parent.children.push_back(new TinyNode(name));
    std::vector<TinyNode*> out = {nullptr, nullptr};
    // Matches are appended, and the result is the new size of out, not the number found: two
    // entries already there plus three nodes named a make 5, with the first match at index 2.
    EXPECT_EQ(5, parent.getChildren("a", out));
    EXPECT_EQ(parent.children[0], out[2]);
    EXPECT_EQ(parent.children[3], out[4]);
    EXPECT_EQ(parent.children[1], parent.getChild("b"));
    EXPECT_EQ(nullptr, parent.getChild("c"));
    parent.set("k", "1");
    parent.set("k", "2");
    parent.charData("x");
    parent.charData("y");
    EXPECT_EQ("2", parent.get("k"));
    EXPECT_EQ("xy", parent.getBody());
    EXPECT_EQ("", parent.get("missing"));

    TinyContext c;
    c.addAttr("a");
    c.addAttr("a");
    EXPECT_TRUE(c.useAttr("a"));
    EXPECT_FALSE(c.useAttr("b"));
}

}  // namespace
