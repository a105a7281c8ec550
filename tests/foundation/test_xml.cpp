/*
 * Runs the tag scanner over small strings, and the whole-file readers over local files, a loopback
 * HTTP server and a substitute fetcher. The scanner functions share one convention: a position
 * passed by pointer says where to start and is updated by the call, so that calls can be chained
 * over one text. The readers take wide paths or http addresses, and addresses go to the function
 * installed through setURLFetcher, which has to be in place before the read.
 */
#include "foundation/xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "foundation/fetch.h"
#include "lookup/http.h"
#include "tests/fakes/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

namespace {

TEST(TagScanner, GetText) {
    const std::string text = "<a>1</a><b>2</b><e></e><amp>x&amp;y</amp><n>&#65;</n><a>3</a>";
    struct Case {
        int start;
        const char* tag;
        std::string expected;
        int position;
    } cases[] = {
        {0, "b", "2", 16}, {0, "a", "1", 8},  {9, "a", "3", (int)text.size()},
        {0, "c", "", -1},  {0, "e", "", -1},  {0, "amp", "x&y", 41},
        {0, "n", "A", 53}, {-1, "a", "", -1},
    };
    // The position ends just past the closing tag: the first a fills bytes 0 to 7, so it becomes
    // 8. Starting at 9 passes over that one and finds the last. The empty element e gives -1 just
    // as the missing c does, and a start of -1 stays -1, so a failure carries through later calls.
    for (const auto& c : cases) {
        int pos = c.start;
        EXPECT_EQ(c.expected, getText(&pos, text, c.tag)) << c.tag << " from " << c.start;
        EXPECT_EQ(c.position, pos) << c.tag << " from " << c.start;
    }
    EXPECT_EQ("2", getText(nullptr, text, "b"));
    EXPECT_EQ(2, getInt(nullptr, text, "b"));
    EXPECT_EQ(12345678901L, getLong(nullptr, "<v>12345678901</v>", "v"));
    EXPECT_EQ(0, getInt(nullptr, "<x id='1'>5</x>", "x"));  // attributes are not supported
}

TEST(TagScanner, GetTagAndGetBody) {
    int pos = 0;
    EXPECT_EQ("", getTag(&pos, "<a>text"));
    EXPECT_EQ(-1, pos);
    pos = 0;
    EXPECT_EQ("ab", getTag(&pos, "xx<ab>"));
    // The position is left on the opening bracket, not past the tag, so a loop over tags has to
    // step forward itself.
    EXPECT_EQ(2, pos);
    EXPECT_EQ("ab", getTag(&pos, "xx<ab>"));  // found again from its own position
    pos = 0;
    EXPECT_EQ("", getTag(&pos, "<abc"));
    EXPECT_EQ(-1, pos);

    pos = 0;
    EXPECT_EQ("body", getBody(&pos, "<t>body</t>"));
    EXPECT_EQ(7, pos);
    EXPECT_EQ("", getBody(&pos, "<t>body</t>"));  // nothing after the last ">"
    EXPECT_EQ(-1, pos);

    EXPECT_EQ(2, findWhitespace("ab cd"));
    EXPECT_EQ(1, findWhitespace("a\tb"));
    EXPECT_EQ(-1, findWhitespace("abc"));
}

TEST(TagScanner, ExtendedTagsAndAttributes) {
    struct Case {
        std::string text;
        bool found;
        std::string name, attributes;
        int position;
    } cases[] = {
        {"  <item id=\"7\">x</item>", true, "item", "id=\"7\">", 2},
        {"<item>", true, "item", "", 0},
        {"<br/>", true, "br/", "", 0},
        {"<a title=\"x > y\" n=1>", true, "a", "title=\"x > y\" n=1>", 0},
        {"<a", false, "", "", -1},
        {"no tag", false, "", "", -1},
    };
    // The attribute text keeps the tag's closing bracket, and the position stays at the opening
    // one, 2 after two spaces. A bracket inside quotes does not end the tag. Without attributes
    // the text is empty, and the slash of br/ remains in the name.
    for (const auto& c : cases) {
        int pos = 0;
        std::string name = "old", attributes = "old";
        EXPECT_EQ(c.found, getExtendedTag(&pos, c.text, name, attributes)) << c.text;
        EXPECT_EQ(c.position, pos) << c.text;
        if (c.found) {
            EXPECT_EQ(c.name, name) << c.text;
            EXPECT_EQ(c.attributes, attributes) << c.text;
        }
    }
    struct Attr {
        std::string attributes, name, value;
    } attrs[] = {
        {"id=\"7\">", "id", "7"},    {"xid=\"1\" id=\"2\">", "id", "2"},
        {"xid=\"1\">", "id", ""},    {"a=\"x > y/\" b=2/>", "a", "x > y/"},
        {"a=1 b=2/>", "a", "1 b=2"}, {"a=1/>", "a", "1"},
        {"c=\"\"", "c", ""},
    };
    // Asking for id must not match the tail of xid. An unquoted value runs to the end of the tag,
    // so a=1 b=2/> yields 1 b=2, and a missing attribute reads the same as an empty one.
    for (const auto& a : attrs) EXPECT_EQ(a.value, getAttribute(a.attributes, a.name)) << a.attributes;
}

TEST(TagScanner, ExtendedBody) {
    struct Case {
        std::string text;
        int start;
        std::string body;
        int position;
    } cases[] = {
        {"<a><b>x</b>y</a>tail", 0, "<b>x</b>y", 16},
        {"<a/>tail", 0, "", 4},
        {"<a x=\"</a>\"><c/>z</a>", 0, "<c/>z", 21},
        {"<a><b>unclosed", 0, "", 14},
        {"zz<a>in</a>", 2, "in", 11},
    };
    // The position lands after the matching end tag: in the first row 3 + 9 + 4 = 16. An end tag
    // inside quotes does not count, and an element that is never closed gives an empty body and
    // the text's length, 14.
    for (const auto& c : cases) {
        int pos = c.start;
        EXPECT_EQ(c.body, getExtendedBody(&pos, c.text)) << c.text;
        EXPECT_EQ(c.position, pos) << c.text;
    }
}

TEST(WholeFileReads, LocalFiles) {
    testsupport::TempDir dir;
    // Neither null nor a real buffer, so that a failed read which wrote to it would show; it is
    // compared but not read through.
    unsigned char* data = reinterpret_cast<unsigned char*>(8);
    int length = -7;
    EXPECT_FALSE(getBinaryFileContents(expand(dir.file("missing")).c_str(), data, length));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(8), data);  // untouched
    EXPECT_EQ(-7, length);
    EXPECT_FALSE(getBinaryFileContents(expand(dir.path()).c_str(), data, length));  // a folder

    std::string empty = dir.write("empty", "");
    ASSERT_TRUE(getBinaryFileContents(expand(empty).c_str(), data, length));
    EXPECT_EQ(0, length);
    delete[] data;

    // The explicit 13 keeps the zero byte and what follows it, where a plain C string would end
    // after binary.
    std::string content = std::string("binary\0\xFF data", 13) + std::string(70000, 'z');
    std::string path = dir.write("caf\xC3\xA9.bin", content);
    ASSERT_TRUE(getBinaryFileContents(expand(path).c_str(), data, length));
    EXPECT_EQ(content, std::string(reinterpret_cast<char*>(data), length));
    delete[] data;
    std::string text;
    ASSERT_TRUE(getFileContents(expand(path).c_str(), text));
    EXPECT_EQ(content, text);

    std::string hay = dir.write("hay", "abcabd");
    EXPECT_TRUE(fileContains(expand(hay).c_str(), "abd"));
    EXPECT_TRUE(fileContains(expand(hay).c_str(), "ca"));
    EXPECT_FALSE(fileContains(expand(hay).c_str(), "abde"));  // would run past the end
    EXPECT_FALSE(fileContains(expand(hay).c_str(), "x"));
    EXPECT_FALSE(fileContains(expand(dir.file("missing")).c_str(), "a"));
}

TEST(WholeFileReads, HttpAddressesAreFetched) {
    registerHttpFetcher();
    fakes::LoopbackHttpServer server({fakes::LoopbackHttpServer::reply(200, "<dj name='x'/>"),
                                      fakes::LoopbackHttpServer::reply(404, "gone", "Not Found")});
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/djs/1.xml";
    std::string text;
    ASSERT_TRUE(getFileContents(url.c_str(), text));
    EXPECT_EQ("<dj name='x'/>", text);
    // The second read meets the 404, which counts as failure although the reply has a body.
    EXPECT_FALSE(getFileContents(url.c_str(), text));
    ASSERT_EQ(2u, server.requests().size());
    EXPECT_EQ(0u, server.requests()[0].find("GET /djs/1.xml HTTP/1.0\r\n"));
}

// The fetcher as the foundation sees it: whatever the online layer put there.
class RegisteredFetcher : public ::testing::Test {
protected:
    // Puts back the fetcher saved at construction, also after a failed ASSERT, so that later tests
    // do not inherit fake or null.
    ~RegisteredFetcher() override { setURLFetcher(saved_); }

    static inline std::wstring asked;
    static bool fake(std::wstring url, unsigned char*& body, int& length, void*) {
        asked = url;
        body = new unsigned char[2]{'o', 'k'};
        length = 2;
        return true;
    }

private:
    URLFetcher saved_ = getURLFetcher();
};

TEST_F(RegisteredFetcher, HttpAddressesGoToTheRegisteredFetcherOnly) {
    std::string text;
    setURLFetcher(nullptr);
    EXPECT_FALSE(getFileContents(L"http://host/page", text));
    setURLFetcher(&RegisteredFetcher::fake);
    ASSERT_TRUE(getFileContents(L"http://host/page", text));
    EXPECT_EQ("ok", text);
    EXPECT_EQ(L"http://host/page", asked);
}

TEST(WholeFileReads, LineReaderAcceptsEveryLineEnd) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},   {"a\rb\n\rc\r\r", {"a", "b", "c", ""}}, {"one\n", {"one"}}, {"", {}},
        {"abcdefghij", {"abcd", "efgh", "ij"}},  // buffer of 5
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.write("lines", c.bytes);
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        // Five bytes hold four characters and the terminator, so ten letters come back as 4, 4 and
        // 2.
        char buffer[5];
        // Shared by the calls on one file and started at 0 for each file. Line feed and carriage
        // return in either order count as one line end, while two equal ones in a row make an
        // empty line. It is -1 once the file is used up.
        int lastEnd = 0;
        std::vector<std::string> lines;
        while (char* line = u_fgets(buffer, sizeof buffer, file, lastEnd)) lines.push_back(line);
        fclose(file);
        EXPECT_EQ(c.lines, lines) << c.bytes;
        EXPECT_EQ(-1, lastEnd) << c.bytes;
    }
}

}  // namespace
