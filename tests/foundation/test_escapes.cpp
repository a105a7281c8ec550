/*
 * Checks encoders and decoders for Base64, URLs, XML and HTML, JSON and brace codes, then the UTF
 * and code page helpers and a byte scrambler. Most tests walk a table of inputs and expected
 * texts, and where a decoder exists they also run the result back. Functions that return a raw
 * array hand it to the caller, so the tests put it into a unique_ptr at once; where the content
 * may hold zeros, its length comes back through a reference argument. Tests that look at logged
 * errors share a fixture that points the global logFile at a temporary file.
 */
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/CocoaUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- Base64 ---------------------------------------------------------------------

struct B64 {
    std::string bytes;
    std::string text;
};

class Base64 : public ::testing::TestWithParam<B64> {};

// Bytes are compared by the returned count, not up to a terminator, because decoded data may hold
// zeros. Empty text must still give a buffer, with a count of 0.
TEST_P(Base64, EncodesAndDecodes) {
    const B64& c = GetParam();
    EXPECT_EQ(base64encode(c.bytes.data(), static_cast<int>(c.bytes.size())), c.text);
    int n = -1;
    std::unique_ptr<unsigned char[]> out(
        base64decode(reinterpret_cast<const unsigned char*>(c.text.data()), static_cast<int>(c.text.size()), n));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), n), c.bytes);
}

// RFC 4648 test vectors and binary bytes.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64,
                         ::testing::Values(B64{"", ""}, B64{"f", "Zg=="}, B64{"fo", "Zm8="}, B64{"foo", "Zm9v"},
                                           B64{"foob", "Zm9vYg=="}, B64{"fooba", "Zm9vYmE="}, B64{"foobar", "Zm9vYmFy"},
                                           B64{std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="}));

TEST(Base64Encode, AgreesWithOpenSSLOnRandomData) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    // Lengths 0 to 69 meet each remainder modulo 3, and so each form of padding, many times over.
    for (int len = 0; len < 70; ++len) {
        std::string bytes(static_cast<size_t>(len), '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        // Four characters for each started group of three bytes, plus the zero EVP_EncodeBlock
        // appends: 4 bytes need 4 * 2 + 1 = 9. The returned length leaves that zero out.
        std::vector<unsigned char> ref(4 * ((bytes.size() + 2) / 3) + 1);
        int refLen = EVP_EncodeBlock(ref.data(), reinterpret_cast<const unsigned char*>(bytes.data()), len);
        std::string mine = base64encode(bytes.data(), len);
        EXPECT_EQ(mine, std::string(reinterpret_cast<char*>(ref.data()), static_cast<size_t>(refLen)));
        int n = 0;
        std::unique_ptr<unsigned char[]> back(
            base64decode(reinterpret_cast<const unsigned char*>(mine.data()), static_cast<int>(mine.size()), n));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.get()), n), bytes);
    }
}

struct Loose {
    const char* name;
    std::string text;
    std::string bytes;
};

class Base64Loose : public ::testing::TestWithParam<Loose> {};

// Each input is decoded from an exactly sized heap copy, so reading past it
// shows under AddressSanitizer; the copy must come back unchanged.
TEST_P(Base64Loose, DecodesWithinInputAndLeavesItAlone) {
    const Loose& c = GetParam();
    // For empty text this is still a non-null pointer, so the case tests a length of zero and not
    // the null input covered further down.
    std::unique_ptr<unsigned char[]> input(new unsigned char[c.text.size()]);
    std::memcpy(input.get(), c.text.data(), c.text.size());
    int n = -1;
    std::unique_ptr<unsigned char[]> out(base64decode(input.get(), static_cast<int>(c.text.size()), n));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), n), c.bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(input.get()), c.text.size()), c.text);
}

// In "Zm9vY" the last character carries six bits, less than a byte, and is dropped. In
// "Zm9v\nYmFy" the line break takes a place in its group: the values 0, 24, 38, 5 give the bytes
// 01 89 85, and the 'y' left over is dropped.
INSTANTIATE_TEST_SUITE_P(Inputs, Base64Loose,
                         ::testing::Values(Loose{"unpadded_one", "Zg", "f"}, Loose{"unpadded_two", "Zm8", "fo"},
                                           Loose{"unpadded_long", "Zm9vYmE", "fooba"},
                                           Loose{"lone_trailing_char", "Zm9vY", "foo"}, Loose{"single_char", "Z", ""},
                                           Loose{"empty", "", ""}, Loose{"only_pad", "==", ""},
                                           Loose{"cut_after_pad", "Zm9vYg=", "foob"},
                                           // Bytes outside the alphabet count as zero bits.
                                           Loose{"line_break_inside", "Zm9v\nYmFy", "foo\x01\x89\x85"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Decode, NullGivesNull) {
    // Starts at 5 to show that the call itself sets the count to 0 when it refuses its input, be
    // it a null pointer or a negative length.
    int n = 5;
    EXPECT_EQ(base64decode(nullptr, 4, n), nullptr);
    EXPECT_EQ(n, 0);
    n = 5;
    const unsigned char text[] = "Zg==";
    EXPECT_EQ(base64decode(text, -1, n), nullptr);
    EXPECT_EQ(n, 0);
}

// ---- URL encoding -------------------------------------------------------------------

TEST(UrlEncoding, FormEncoding) {
    struct {
        std::string in, plus, percent;
    } cases[] = {
        {"a b", "a+b", "a%20b"},    {"~-_.!*'()", "~-_.!*'()", "~-_.!*'()"},
        {"\xe9", "%e9", "%e9"},     {"a&b=c/d?", "a%26b%3dc%2fd%3f", "a%26b%3dc%2fd%3f"},
        {"%+", "%25%2b", "%25%2b"}, {std::string("a\0b", 3), "a%00b", "a%00b"},
    };
    for (const auto& c : cases) {
        // The two encoders differ only in the space, '+' or "%20", and URLDecode takes both. A
        // real plus sign is always written as "%2b", so a '+' in encoded text can only mean a
        // space.
        EXPECT_EQ(URLEncode(c.in), c.plus);
        EXPECT_EQ(URLEncodeB(c.in), c.percent);
        EXPECT_EQ(URLDecode(c.plus), c.in);
        EXPECT_EQ(URLDecode(c.percent), c.in);
    }
    // Wide text is turned into UTF-8 first and then escaped byte by byte, so U+00E9 becomes two
    // escapes.
    EXPECT_EQ(URLEncodeW(L"caf\u00e9 \U0001F600"), L"caf%c3%a9+%f0%9f%98%80");
    // A percent sign without two following characters is copied.
    EXPECT_EQ(URLDecode("50%"), "50%");
    // Only one character follows the percent sign, so it is copied even though that character is a
    // hex digit.
    EXPECT_EQ(URLDecode("5%4"), "5%4");
    EXPECT_EQ(URLDecode("%41%4a"), "AJ");
}

// ---- XML, HTML ---------------------------------------------------------------------------

TEST(XmlEscapes, EncodeReplacesTheFourSpecials) {
    EXPECT_EQ(XMLEncode(std::string("<a href=\"x\">Tom & Jerry's</a>")),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
    EXPECT_EQ(XMLEncode(std::wstring(L"\u00e9<&>\"")), L"\u00e9&lt;&amp;&gt;&quot;");
    EXPECT_EQ(stringToHTML("1 < 2"), "1 &lt; 2");
    EXPECT_EQ(stringToHTML(nullptr), "");
}

TEST(XmlEscapes, DecodeResolvesReferencesAndEntities) {
    // Decoded characters are single Latin-1 bytes, not UTF-8, so "&eacute;" gives e9. Larger
    // numbers lose their high bits: 321 is 0x141, which leaves 0x41, 'A'. A named entity needs its
    // semicolon, and whatever can't be resolved is copied with its ampersand.
    struct {
        std::string in, out;
    } cases[] = {
        {"caf&eacute;", "caf\xe9"},
        {"&amp;&lt;&gt;&quot;", "&<>\""},
        {"&nbsp;&yuml;&AElig;&divide;&sup1;", "\xa0\xff\xc6\xf7\xb9"},
        {"&#65;", "A"},
        {"&#65B", "AB"},  // the semicolon is optional
        {"x&#233;y", "x\xe9y"},
        {"&#321;", "A"},       // low 8 bits
        {"&#x41;", "&#x41;"},  // hexadecimal stays
        {"&bogus; &amp;", "&bogus; &"},
        {"AT&T", "AT&T"},
        {"a & b; c", "a & b; c"},
        {"&eacute", "&eacute"},
        {"R&B &amp; soul", "R&B & soul"},
        {"&", "&"},
        {"&#", "&#"},
        {"&;", "&;"},
    };
    for (const auto& c : cases) EXPECT_EQ(XMLDecode(c.in), c.out) << c.in;
    // A one-byte string holding zero is a valid result; the empty string is what an unknown name
    // or a malformed number gives.
    EXPECT_EQ(getRepresentation("#0"), std::string(1, '\0'));
    EXPECT_EQ(getRepresentation("#12a"), "");
    EXPECT_EQ(getRepresentation("Eacute"), "\xc9");
    EXPECT_EQ(getRepresentation("apos"), "");
    EXPECT_EQ(getValue(0x1E9), "\xe9");
}

TEST(XmlEscapes, PrintHtmlStringWritesReferencesAbove128) {
    testsupport::TempDir dir;
    std::string path = dir.file("out.html");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // U+0080 still goes out as a raw byte, and references start at 129. U+1F600 is written as one
    // number, 128512, not as two surrogates.
    printHTMLString(f, L"a\u0080\u0081\u00e9\U0001F600");
    // Closing flushes the buffered text, so it has to come before the file is read.
    fclose(f);
    EXPECT_EQ(testsupport::readFile(path), "a\x80&#129;&#233;&#128512;");
}

// ---- JSON --------------------------------------------------------------------------------

TEST(JsonEscapes, StringLiteral) {
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},         {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir", "C:\\\\dir"},   {"a\tb\nc\bd\fe", "a\\tb\\nc\\bd\\fe"},
        {"cr\r", "cr\\u000d"},      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"\xc3\xa9/", "\xc3\xa9/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonEncode(c.in), c.out);
        EXPECT_EQ(jsonEncode(c.in.c_str()), c.out);
    }
    EXPECT_EQ(jsonEncode(L"\u00e9\"\U0001F600"), "\xc3\xa9\\\"\xf0\x9f\x98\x80");
    EXPECT_EQ(jsonEncode(std::wstring(L"x\\")), "x\\\\");
}

// ---- Brace escape -------------------------------------------------------------------------

TEST(BraceEscape, EveryTableCharacterRoundTrips) {
    // The two strings are matched by position, so a character added to one needs its code at the
    // same place in the other. For example '/' and 'S' are both at index 12, giving "{S}".
    const std::wstring specials = L" !\"#$%&*+,-./:;<=>?[\\]{|}";
    const std::wstring codes = L"WXTFORYAPMHDSCNLEGQJBKUIV";
    ASSERT_EQ(specials.size(), codes.size());
    for (size_t i = 0; i < specials.size(); ++i) {
        std::wstring code = std::wstring(L"{") + codes[i] + L"}";
        EXPECT_EQ(OFCEncode(specials.substr(i, 1)), code);
        EXPECT_EQ(OFCDecode(code), specials.substr(i, 1));
    }
    // The text holds braces of its own. They are encoded as "{U}" and "{V}", so "{in}" can't be
    // taken for a code when it is decoded.
    std::wstring all = L"AC/DC: \"Back {in} Black\" 100% & more|\u00e9";
    EXPECT_EQ(OFCDecode(OFCEncode(all)), all);
    EXPECT_EQ(OFCEncode(L"a/b"), L"a{S}b");
    // "{Z}" is a second code for '-' that is only read; encoding gives "{H}".
    EXPECT_EQ(OFCDecode(L"{Z}"), L"-");
    // Lower case, two letters or a missing closing brace make no code, and the text is kept as it
    // stands.
    EXPECT_EQ(OFCDecode(L"{s}{SS}{S"), L"{s}{SS}{S");
    EXPECT_EQ(OFCEncode(L"plain\u00e9'"), L"plain\u00e9'");
}

// ---- UTF helpers ----------------------------------------------------------------------------

class EncodingLog : public ::testing::Test {
protected:
    void SetUp() override {
        path = expand(dir.file("engine.log"));
        saved = logFile;
        // The global now points into path's own storage, so path must not be changed until
        // TearDown has put the old pointer back.
        logFile = path.data();
    }
    // Runs before the fixture's members are destroyed, so logFile never points at a freed path.
    void TearDown() override { logFile = saved; }
    std::string logged() const { return testsupport::readFile(squash(path)); }
    testsupport::TempDir dir;
    std::wstring path;
    wchar_t* saved = nullptr;
};

TEST_F(EncodingLog, Utf16BuffersRoundTrip) {
    std::wstring text = L"A\u00e9\U0001F600z";
    std::unique_ptr<unsigned short[]> u16(convert32to16(text));
    // Five units for four characters, because U+1F600 takes a surrogate pair.
    ASSERT_EQ(strlen16(u16.get()), 5);
    EXPECT_EQ(u16[2], 0xD83D);
    EXPECT_EQ(u16[3], 0xDE00);
    EXPECT_EQ(convert16to32(u16.get()), text);

    std::unique_ptr<short[]> from8(convert8to16("A\xc3\xa9\xf0\x9f\x98\x80z"));
    EXPECT_EQ(expand16(from8.get()), text);
    // Six units, the five of the text and the closing zero.
    EXPECT_EQ(std::memcmp(from8.get(), u16.get(), 6 * sizeof(short)), 0);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(convert16to32(nullptr), L"");
    EXPECT_EQ(strlen16(nullptr), 0);
}

TEST_F(EncodingLog, FailedConversionsAreLoggedAndEmpty) {
    // A failed conversion still returns a buffer that the caller owns. It holds an empty text: the
    // "ab" in front of the bad sequence is dropped too.
    std::unique_ptr<short[]> bad(convert8to16("ab\xc3("));
    EXPECT_EQ(bad[0], 0);
    std::unique_ptr<short[]> cut(convert8to16("ab\xe2\x82"));
    EXPECT_EQ(cut[0], 0);
    // The text ends right after a high surrogate, which counts as input cut short, so the log
    // names sourceExhausted and not sourceIllegal.
    const unsigned short lone[] = {0x41, 0xD800, 0};
    EXPECT_EQ(convert16to32(lone), L"");
    // Lenient UTF-32 input never fails: bad values become U+FFFD.
    std::wstring w = L"a";
    w += static_cast<wchar_t>(0xDC00);
    std::unique_ptr<unsigned short[]> u16(convert32to16(w));
    EXPECT_EQ(u16[1], 0xFFFD);
    // One line for each failed call, in call order. The lenient conversion adds none, although it
    // replaced a character.
    EXPECT_EQ(logged(),
              "Error converting UTF8 to UTF16: sourceIllegal\n"
              "Error converting UTF8 to UTF16: sourceExhausted\n"
              "Error converting UTF16 to UTF32: sourceExhausted\n");
}

TEST(Utf8Tests, LooseAndStrict) {
    struct {
        std::string text;
        bool loose;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", false},  // four-byte leads are refused by the loose test
        {"\x80", false},
        {"a\xbf", false},
        {"\xc3", false},  // cut off by the end of the text
        {"\xe2\x82", false},
        {"\xc3(", true},  // continuation bytes are not examined
    };
    for (const auto& c : cases) EXPECT_EQ(isUTF8(c.text.c_str()), c.loose) << c.text;
    // This form takes no end pointer. In the cut sequence the literal's closing zero stands where
    // the fourth byte belongs, and zero is no continuation byte.
    EXPECT_TRUE(isLegalUTF8Sequence(reinterpret_cast<const unsigned char*>("\xf0\x9f\x98\x80")));
    EXPECT_FALSE(isLegalUTF8Sequence(reinterpret_cast<const unsigned char*>("\xf0\x9f\x98")));
    EXPECT_FALSE(isLegalUTF8Sequence(reinterpret_cast<const unsigned char*>("\xc3(")));
    EXPECT_EQ(toUTF8(L"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(toUTF8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(CodePages, Latin1AndWindows1252) {
    // Each Latin-1 byte is its own code point, so 80 becomes U+0080, written c2 80.
    EXPECT_EQ(Latin1toUTF8("caf\xe9 \x80\xff"), "caf\xc3\xa9 \xc2\x80\xc3\xbf");
    // In Windows-1252 the byte 80 is the euro sign, so the same byte gives three bytes here.
    EXPECT_EQ(Win1252toUTF8("\x80 \x93q\x94 \x9f"), "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xc5\xb8");
    // Windows-1252 assigns no character to these five bytes, and they keep their number as code
    // points, as in Latin-1.
    EXPECT_EQ(Win1252toUTF8("\x81\x8d\x8f\x90\x9d"), "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
    EXPECT_EQ(Win1252toUTF8("\xe9"), "\xc3\xa9");
    EXPECT_EQ(Latin1toUTF8(nullptr), "");
}

// ---- rot13 and the scrambler -----------------------------------------------------------------

TEST(Scrambling, Rot13AndObfuscate) {
    EXPECT_EQ(rot13("Hello, World!"), "Uryyb, Jbeyq!");
    EXPECT_EQ(rot13(rot13("Zz Aa 09")), "Zz Aa 09");
    // The text ends at the embedded zero in spite of its length of 5: "ab" gives "no" and "cd" is
    // dropped.
    EXPECT_EQ(rot13(std::string("ab\0cd", 5)), "no");

    // Checked first because the loop and the stored bytes below index the key, and the arithmetic
    // with 23 relies on its length.
    ASSERT_EQ(std::strlen(seed), 23u);
    std::string secret = "a password longer than the twenty-three key characters";
    int length = 0;
    // The result is handled by its length, since a scrambled byte can be zero: that happens
    // wherever a text byte equals its key byte.
    std::unique_ptr<char[]> block(obfuscate(secret, length));
    ASSERT_EQ(length, static_cast<int>(secret.size()));
    EXPECT_NE(std::string(block.get(), length), secret);
    // The key repeats every 23 bytes: equal plain bytes 23 apart scramble alike.
    std::string same(46, 'x');
    std::unique_ptr<char[]> rep(obfuscate(same, length));
    EXPECT_EQ(std::string(rep.get(), 23), std::string(rep.get() + 23, 23));
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(static_cast<unsigned char>(rep[i]), static_cast<unsigned char>('x' ^ seed[i]));
    // XOR with the same key byte undoes itself, so the form taking a pointer and a length restores
    // the text. It is longer than the key, so the key's wrap-around is tested too.
    EXPECT_EQ(obfuscate(block.get(), static_cast<int>(secret.size())), secret);

    // A stored byte equal to its key byte unscrambles to zero, which ends the text.
    const char stored[] = {static_cast<char>('a' ^ seed[0]), static_cast<char>('b' ^ seed[1]), seed[2],
                           static_cast<char>('c' ^ seed[3])};
    // The four bytes unscramble to 'a', 'b', zero and 'c', so the text ends after two characters
    // although the length given is 4.
    EXPECT_EQ(obfuscate(stored, 4), "ab");

    // The same call scrambles and restores, for both byte and wide strings.
    EXPECT_EQ(badObfuscate(badObfuscate(std::string("round trip"))), "round trip");
    EXPECT_EQ(badObfuscate(badObfuscate(std::wstring(L"wide \u00e9\U0001F600"))), L"wide \u00e9\U0001F600");
    // Of the five bytes only the two before the embedded zero are handled.
    EXPECT_EQ(badObfuscate(std::string("ab\0cd", 5)).size(), 2u);
}

}  // namespace
