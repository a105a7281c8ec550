/*
 * Checks text conversion between wide strings, UTF-8, UTF-16 and UTF-32, and the file and process
 * wrappers that take wide paths. Tables of cases feed the parameterized tests, and single tests
 * cover null input, embedded zeros and release scopes. The wide-path tests work in a temporary
 * directory and hold the results against names spelled out as UTF-8 bytes. The last part calls the
 * pointer-based converters directly; they move the caller's source and target pointers, so the
 * tests check where these stop as well as the text and the result code. Characters beyond U+FFFF
 * are held in one wchar_t, so a 32-bit wchar_t is required.
 */
#include "foundation/CocoaUtil.h"
#include "foundation/ConvertUTF.h"
#include "platform/AutoreleasePool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- squash / expand --------------------------------------------------------

struct RoundTrip {
    std::wstring wide;
    std::string utf8;
};

class SquashExpand : public ::testing::TestWithParam<RoundTrip> {};

// The pointer and string forms of squash must agree, and so must expand and expandUTF8, so a case
// added to the table covers all four calls.
TEST_P(SquashExpand, ConvertBothWays) {
    const RoundTrip& c = GetParam();
    EXPECT_EQ(squash(c.wide.c_str()), c.utf8);
    EXPECT_EQ(squash(c.wide), c.utf8);
    EXPECT_EQ(expand(c.utf8.c_str()), c.wide);
    EXPECT_EQ(expandUTF8(c.utf8.c_str()), c.wide);
}

// Several texts sit on the edges of the UTF-8 lengths: U+07FF is the last two-byte character (df
// bf), U+0800 the first of three bytes (e0 a0 80), U+FFFF the last of three, and U+10FFFF the
// highest code point.
INSTANTIATE_TEST_SUITE_P(
    Texts, SquashExpand,
    ::testing::Values(RoundTrip{L"", ""}, RoundTrip{L"plain ascii", "plain ascii"}, RoundTrip{L"A\u00e9", "A\xc3\xa9"},
                      RoundTrip{L"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"}, RoundTrip{L"\uffff", "\xef\xbf\xbf"},
                      RoundTrip{L"\U0001F600", "\xf0\x9f\x98\x80"}, RoundTrip{L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
                      RoundTrip{L"caf\u00e9 \u65e5\u672c \U0001D11E",
                                "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e"}));

TEST(Squash, CharactersWithoutUTF8FormBecomeReplacement) {
    std::wstring w;
    w += L'a';
    w += static_cast<wchar_t>(0xD800);    // lone surrogate
    w += static_cast<wchar_t>(0x110000);  // beyond Unicode
    w += L'b';
    // The expected text is split before "b" because a hex escape takes every hex digit that
    // follows, so "\xbdb" would be read as one escape.
    EXPECT_EQ(squash(w),
              "a\xef\xbf\xbd\xef\xbf\xbd"
              "b");
}

TEST(Squash, StringFormsKeepZeroCharacters) {
    // The explicit counts carry the literals past their embedded zero: three wide characters
    // become four bytes, since U+00E9 takes two.
    EXPECT_EQ(squash(std::wstring(L"a\0\u00e9", 3)), std::string("a\0\xc3\xa9", 4));
    EXPECT_EQ(expand(std::string("a\0\xc3\xa9", 4)), std::wstring(L"a\0\u00e9", 3));
    // Going through c_str() loses the length, so the pointer form ends at the embedded zero.
    EXPECT_EQ(squash(std::wstring(L"a\0b", 3).c_str()), "a");
}

TEST(Squash, NullGivesEmpty) {
    EXPECT_EQ(squash(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(expand(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(squash16(nullptr), "");
    EXPECT_EQ(expand16(nullptr), L"");
}

struct Malformed {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

class ExpandMalformed : public ::testing::TestWithParam<Malformed> {};

// The number of replacements depends on how far a sequence was still well formed. In f0 9f 98 'z'
// the first three bytes are a valid start, so they give one U+FFFD and 'z' is kept. In e0 80 af
// the second byte can't follow e0, so each of the three bytes gives its own.
TEST_P(ExpandMalformed, EachBadSequenceIsOneReplacement) {
    EXPECT_EQ(expand(GetParam().utf8.c_str()), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ExpandMalformed,
                         ::testing::Values(Malformed{"lone_continuation", "a\x80z", L"a\ufffdz"},
                                           Malformed{"truncated_at_end", "a\xe6\x97", L"a\ufffd"},
                                           Malformed{"truncated_before_ascii", "\xf0\x9f\x98z", L"\ufffdz"},
                                           Malformed{"overlong_two_byte", "\xc0\xaf", L"\ufffd\ufffd"},
                                           Malformed{"overlong_three_byte", "\xe0\x80\xaf", L"\ufffd\ufffd\ufffd"},
                                           Malformed{"encoded_surrogate", "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},
                                           Malformed{"above_unicode", "\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
                                           Malformed{"invalid_lead",
                                                     "\xff"
                                                     "a",
                                                     L"\ufffd"
                                                     L"a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Expand, AsciiAndUTF16Forms) {
    EXPECT_EQ(expandASCII("abc"), L"abc");
    // The byte e9 is above 7f and so not ASCII; it is replaced, not taken as Latin-1.
    EXPECT_EQ(expandASCII("a\xe9"), L"a\ufffd");
    // The surrogates need casts because they don't fit a signed 16-bit short, and braces forbid
    // narrowing. D83D DE00 is one pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const short units[] = {0x41, static_cast<short>(0xD83D), static_cast<short>(0xDE00), 0xE9, 0};
    EXPECT_EQ(expand16(units), L"A\U0001F600\u00e9");
    EXPECT_EQ(squash16(units), "A\xf0\x9f\x98\x80\xc3\xa9");
    // A low surrogate with nothing before it and a high one cut off by the final zero are both
    // unpaired, so each becomes one U+FFFD.
    const short lone[] = {static_cast<short>(0xDC00), 0x42, static_cast<short>(0xD800), 0};
    EXPECT_EQ(expand16(lone), L"\ufffdB\ufffd");
}

TEST(Expand, Utf8ToTcharGivesOwnedCopy) {
    // Starts as false so that a true value can only come from the call. It tells the caller that
    // the buffer is theirs to release with delete[].
    bool owned = false;
    wchar_t* w = utf8_to_TCHAR("x\xc3\xa9", owned);
    EXPECT_TRUE(owned);
    EXPECT_EQ(std::wstring(w), L"x\u00e9");
    delete[] w;
}

// ---- strings of the platform's string object ----------------------------------

TEST(StringObjects, CreateMakeUnmake) {
    EXPECT_EQ(makeString(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(makeString(std::wstring(L"\u00e9t\u00e9")), "\xc3\xa9t\xc3\xa9");
    std::wstring bad = L"x";
    bad += static_cast<wchar_t>(0xDFFF);
    // A lone surrogate makes createString give a fixed text for the whole string, where squash
    // would replace just the bad character.
    EXPECT_EQ(createString(bad.c_str()), "<invalid string>");
    platform::PoolScope scope;
    // The "5" stands in a literal of its own because it is a hex digit and would otherwise extend
    // the escape \xac.
    EXPECT_EQ(std::wstring(unmakeString("\xe2\x82\xac"
                                        "5")),
              L"\u20ac5");
}

// ---- release scopes ---------------------------------------------------------------

TEST(ReleaseScopes, ConvertStringLivesInInnermostScope) {
    // The exact counts below hold only if no scope is open when the test starts, so a test that
    // leaves one open would make this one fail.
    void* outer = startPool();
    EXPECT_EQ(platform::openPoolCount(), 1);
    // The result belongs to the innermost open scope and is not freed by hand; it may be read
    // until that scope stops.
    char* a = convertString(L"A\u00e9");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "A\xc3\xa9");
    void* inner = startPool();
    EXPECT_EQ(platform::openPoolCount(), 2);
    // This text belongs to the inner scope, so it is compared at once and not kept beyond
    // stopPool(inner).
    EXPECT_STREQ(convertString(L"\U0001F600"), "\xf0\x9f\x98\x80");
    stopPool(inner);
    EXPECT_EQ(platform::openPoolCount(), 1);
    EXPECT_STREQ(a, "A\xc3\xa9");  // still owned by the outer scope
    // Stopping the outer scope also stops any scope left open inside it.
    startPool();
    stopPool(outer);
    EXPECT_EQ(platform::openPoolCount(), 0);
    // Null gives null here, not an empty string, and this works with no scope open.
    EXPECT_EQ(convertString(nullptr), nullptr);
}

// ---- wide-path wrappers -----------------------------------------------------------

// Sets the process locale for a scope and restores it afterwards.
class ScopedLocale {
public:
    // A null name only queries the locale. The initializer runs before the body changes it, so the
    // previous setting is what gets saved.
    explicit ScopedLocale(const char* name) : saved(setlocale(LC_ALL, nullptr)) {
        active = setlocale(LC_ALL, name) != nullptr;
    }
    // Runs on a skip or a failed ASSERT too, since both return from the test body, so later tests
    // see the locale they started with.
    ~ScopedLocale() { setlocale(LC_ALL, saved.c_str()); }
    // False when the system lacks the locale; setlocale then changes nothing.
    bool active;

private:
    // A copy, because a later setlocale call may overwrite the string the query returned.
    std::string saved;
};

class WidePathsInLocale : public ::testing::TestWithParam<const char*> {};

// The conversions are UTF-8 whatever the process locale says.
TEST_P(WidePathsInLocale, NonAsciiName) {
    ScopedLocale locale(GetParam());
    if (!locale.active) GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    testsupport::TempDir dir;
    std::wstring base = expand(dir.path());
    std::wstring name = base + L"/caf\u00e9-\U0001F600.txt";
    std::wstring renamed = base + L"/r\u00e9sum\u00e9 \U0001F600";
    // Written out as bytes and not made with squash, so an error in the conversion can't cancel
    // itself out in the check.
    std::string onDisk = dir.path() + "/caf\xc3\xa9-\xf0\x9f\x98\x80.txt";

    // O_EXCL makes the call fail if the name exists, so a valid descriptor means that this call
    // created the file.
    int fd = _wopen(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_TRUE(testsupport::fileExists(onDisk));  // the name on disk is UTF-8

    struct stat st;
    ASSERT_EQ(wcsstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);

    // The name read back from the directory expands to the same wide text.
    DIR* d = wcsopendir(base.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::wstring> names;
    while (dirent* e = readdir(d)) names.push_back(expand(e->d_name));
    closedir(d);
    EXPECT_NE(std::find(names.begin(), names.end(), L"caf\u00e9-\U0001F600.txt"), names.end());
    EXPECT_EQ(expand(squash(name)), name);

    // After the rename the old name must be gone, and the wrapper has to leave errno as the system
    // call set it.
    ASSERT_EQ(wcsrename(name.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(wcsstat(name.c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    FILE* f = wcsfopen(renamed.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    // One byte more than is read, and zeroed, so the three bytes form a terminated string for
    // EXPECT_STREQ.
    char buf[4] = {};
    EXPECT_EQ(fread(buf, 1, 3, f), 3u);
    fclose(f);
    EXPECT_STREQ(buf, "abc");

    ASSERT_EQ(wcsunlink(renamed.c_str()), 0);
    EXPECT_EQ(wcsstat(renamed.c_str(), &st), -1);
    EXPECT_EQ(wcsunlink(renamed.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Test names may not contain '.' or '-', so "C.UTF-8" gets a name of its own. Reading param[1] is
// in bounds even for "C", where it is the terminator.
INSTANTIATE_TEST_SUITE_P(Locales, WidePathsInLocale, ::testing::Values("C", "C.UTF-8", "POSIX"), [](const auto& info) {
    return std::string(info.param[0] == 'C' && info.param[1] == '.' ? "CUtf8" : info.param);
});

TEST(WidePaths, MakeAndRemoveFolder) {
    testsupport::TempDir dir;
    std::wstring folder = expand(dir.path()) + L"/\u00e9\U0001F600";
    // Mode 0700 grants nothing to group or others, so a umask that clears only those bits leaves
    // it whole for the exact comparison below.
    ASSERT_EQ(wcsmkdir(folder.c_str(), 0700), 0);
    struct stat st;
    ASSERT_EQ(wcsstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(wcsmkdir(folder.c_str(), 0700), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(wcsrmdir(folder.c_str()), 0);
    EXPECT_EQ(wcsstat(folder.c_str(), &st), -1);
}

TEST(WidePaths, ExecvPassesExactlyTheArguments) {
    testsupport::TempDir dir;
    std::string out = dir.file("args");
    // The child must never return into the test runner: it either becomes the shell or leaves
    // through _exit.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The shell writes each argument it receives on a line of its own.
        std::wstring script = L"for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + expand(out);
        // With "sh -c script", the first word after the script becomes $0, so "$@" holds only a4
        // and a5. That is why two lines are expected and "name" is not among them.
        std::wstring a0 = L"sh", a1 = L"-c", a3 = L"name", a4 = L"\u00e9\U0001F600", a5 = L"two words";
        wchar_t* argv[] = {a0.data(), a1.data(), script.data(), a3.data(), a4.data(), a5.data(), nullptr};
        // Returns only on failure. The _exit that follows skips destructors, so the child doesn't
        // remove the directory the parent still uses, and status 127 fails the parent's check.
        wcsexecv(L"/bin/sh", argv);
        _exit(127);
    }
    int status = 0;
    // The output file is complete only once the child has ended, so the wait comes before the
    // read.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testsupport::readFile(out), "\xc3\xa9\xf0\x9f\x98\x80\ntwo words\n");
}

// No fork is needed, because a failed exec returns to the same process with errno set.
TEST(WidePaths, ExecvOfMissingProgramReturnsError) {
    std::wstring a0 = L"x";
    wchar_t* argv[] = {a0.data(), nullptr};
    EXPECT_EQ(wcsexecv(L"/nonexistent/\u00e9", argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

// ---- other helpers -----------------------------------------------------------------

TEST(WideText, NumbersAndCaseInsensitiveComparison) {
    EXPECT_EQ(_wtoi(L"42abc"), 42);
    EXPECT_EQ(_wtoi(L"  -7"), -7);
    EXPECT_EQ(_wtol(L"x"), 0);
    // This value is above the 32-bit range, so the test needs a 64-bit long.
    EXPECT_EQ(_wtol(L"9000000000"), 9000000000L);

    EXPECT_EQ(wcsicmp(L"abc", L"ABC"), 0);
    EXPECT_EQ(wcsicmp(L"\u00c9T\u00c9", L"\u00e9t\u00e9"), 0);  // beyond ASCII under LANG=C
    EXPECT_EQ(wcsicmp(L"\u0416", L"\u0436"), 0);
    // The results are compared with exactly -1, 0 and 1, not just by sign. A text that is a prefix
    // of the other sorts first.
    EXPECT_EQ(wcsicmp(L"abc", L"abd"), -1);
    EXPECT_EQ(wcsicmp(L"b", L"A"), 1);
    EXPECT_EQ(wcsicmp(L"ab", L"abc"), -1);
    EXPECT_EQ(wcsnicmp(L"abcd", L"ABCE", 3), 0);
    EXPECT_EQ(wcsnicmp(L"abcd", L"ABCE", 4), -1);
    // The limit of 3 reaches past the end of "ab", so its terminator is compared with 'C' and
    // sorts lower.
    EXPECT_EQ(wcsnicmp(L"ab", L"ABCD", 3), -1);
}

// ---- Unicode reference conversions ----------------------------------------------------

std::u16string to16(const std::u32string& s, ConversionFlags flags, ConversionResult& r) {
    // A character takes at most two UTF-16 units, so twice the length always suffices; the resize
    // below trims the text to where dst stopped. On an error the units written so far are kept.
    std::u16string out(s.size() * 2, u'\0');
    const UTF32* src = reinterpret_cast<const UTF32*>(s.data());
    UTF16* dst = reinterpret_cast<UTF16*>(out.data());
    r = ConvertUTF32toUTF16(&src, src + s.size(), &dst, dst + out.size(), flags);
    out.resize(dst - reinterpret_cast<UTF16*>(out.data()));
    return out;
}

TEST(ConvertUTF, Utf32ToUtf16) {
    ConversionResult r;
    EXPECT_EQ(to16(U"A\U0001F600\u00e9", strictConversion, r), u"A\U0001F600\u00e9");
    EXPECT_EQ(r, conversionOK);
    EXPECT_EQ(to16(U"\U0001F600", strictConversion, r), (std::u16string{0xD83D, 0xDE00}));

    std::u32string bad = U"a";
    bad += char32_t(0xD800);
    bad += U"b";
    // Strict conversion stops in front of the bad value, leaving "a"; lenient conversion puts
    // U+FFFD in its place and goes on to "b".
    EXPECT_EQ(to16(bad, strictConversion, r), u"a");
    EXPECT_EQ(r, sourceIllegal);
    EXPECT_EQ(to16(bad, lenientConversion, r), u"a\ufffdb");
    EXPECT_EQ(r, conversionOK);
    std::u32string big = U"a";
    big += char32_t(0x110000);
    EXPECT_EQ(to16(big, lenientConversion, r), u"a\ufffd");
    EXPECT_EQ(to16(big, strictConversion, r), u"a");
    EXPECT_EQ(r, sourceIllegal);
}

TEST(ConvertUTF, TargetTooSmallStopsBeforeSplittingAPair) {
    const UTF32 in[] = {0x41, 0x1F600};
    // Room for two units: 'A' takes one, and the pair for U+1F600 needs two, so one unit stays
    // unused instead of holding half a pair.
    UTF16 out[2] = {};
    const UTF32* src = in;
    UTF16* dst = out;
    EXPECT_EQ(ConvertUTF32toUTF16(&src, in + 2, &dst, out + 2, lenientConversion), targetExhausted);
    EXPECT_EQ(src, in + 1);  // the non-BMP character was not consumed
    EXPECT_EQ(dst, out + 1);
}

TEST(ConvertUTF, Utf16ToUtf32AndUtf8) {
    const UTF16 good[] = {0x41, 0xD83D, 0xDE00};
    UTF32 out32[4];
    const UTF16* src = good;
    UTF32* dst = out32;
    ASSERT_EQ(ConvertUTF16toUTF32(&src, good + 3, &dst, out32 + 4, strictConversion), conversionOK);
    ASSERT_EQ(dst - out32, 2);
    EXPECT_EQ(out32[1], 0x1F600u);

    // A high surrogate at the very end needs more input.
    const UTF16 cut[] = {0x41, 0xD83D};
    src = cut;
    dst = out32;
    // Lenient mode doesn't accept the cut pair either. The source pointer stays on the high
    // surrogate, so a caller can go on from there once more input has arrived.
    EXPECT_EQ(ConvertUTF16toUTF32(&src, cut + 2, &dst, out32 + 4, lenientConversion), sourceExhausted);
    EXPECT_EQ(src, cut + 1);

    // An unpaired low surrogate: illegal when strict, copied when lenient.
    const UTF16 lone[] = {0xDC00, 0x42};
    src = lone;
    dst = out32;
    EXPECT_EQ(ConvertUTF16toUTF32(&src, lone + 2, &dst, out32 + 4, strictConversion), sourceIllegal);
    EXPECT_EQ(dst, out32);
    // Only src is set back; dst still points at the start, as the check above has shown.
    src = lone;
    EXPECT_EQ(ConvertUTF16toUTF32(&src, lone + 2, &dst, out32 + 4, lenientConversion), conversionOK);
    EXPECT_EQ(out32[0], 0xDC00u);
    EXPECT_EQ(out32[1], 0x42u);

    UTF8 out8[8];
    src = good;
    UTF8* d8 = out8;
    ASSERT_EQ(ConvertUTF16toUTF8(&src, good + 3, &d8, out8 + 8, strictConversion), conversionOK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out8), d8 - out8), "A\xf0\x9f\x98\x80");
}

struct Utf8Case {
    const char* name;
    std::string in;
    ConversionResult result;
    std::u32string out;  // what was produced before stopping
};

class ConvertUTF8 : public ::testing::TestWithParam<Utf8Case> {};

// Runs each input through both converters, which must report the same result. UTF-8 never yields
// more characters than it has bytes, so the buffers are large enough and targetExhausted can't
// occur.
TEST_P(ConvertUTF8, ToUtf32AndUtf16) {
    const Utf8Case& c = GetParam();
    const UTF8* begin = reinterpret_cast<const UTF8*>(c.in.data());
    std::vector<UTF32> out32(c.in.size() + 1);
    const UTF8* src = begin;
    UTF32* dst = out32.data();
    EXPECT_EQ(ConvertUTF8toUTF32(&src, begin + c.in.size(), &dst, out32.data() + out32.size(), lenientConversion),
              c.result);
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(out32.data()), dst - out32.data()), c.out);

    std::vector<UTF16> out16(2 * c.in.size() + 1);
    src = begin;
    UTF16* d16 = out16.data();
    EXPECT_EQ(ConvertUTF8toUTF16(&src, begin + c.in.size(), &d16, out16.data() + out16.size(), lenientConversion),
              c.result);
    // Converts the UTF-16 output back so that one expected text serves both converters. A stray
    // surrogate would stop the strict conversion early and show as missing text.
    const UTF16* back = out16.data();
    std::vector<UTF32> again(out16.size());
    UTF32* a = again.data();
    ConvertUTF16toUTF32(&back, d16, &a, again.data() + again.size(), strictConversion);
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(again.data()), a - again.data()), c.out);
}

// These converters stop at the first malformed sequence even in lenient mode, where expand would
// insert U+FFFD. Input that merely ends too early is told apart as sourceExhausted.
INSTANTIATE_TEST_SUITE_P(Inputs, ConvertUTF8,
                         ::testing::Values(Utf8Case{"ascii", "abc", conversionOK, U"abc"},
                                           Utf8Case{"non_bmp", "x\xf0\x9f\x98\x80y", conversionOK, U"x\U0001F600y"},
                                           Utf8Case{"max", "\xf4\x8f\xbf\xbf", conversionOK, U"\U0010FFFF"},
                                           Utf8Case{"truncated", "ab\xe6\x97", sourceExhausted, U"ab"},
                                           Utf8Case{"bad_continuation", "a\xc3(", sourceIllegal, U"a"},
                                           Utf8Case{"overlong", "a\xc0\x80", sourceIllegal, U"a"},
                                           Utf8Case{"surrogate", "a\xed\xa0\x80", sourceIllegal, U"a"},
                                           Utf8Case{"above_max", "a\xf4\x90\x80\x80", sourceIllegal, U"a"},
                                           Utf8Case{"five_byte_form", "a\xf8\x88\x80\x80\x80", sourceIllegal, U"a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertUTF, Utf32ToUtf8) {
    // The values lie on both sides of each change in length, up to the highest code point: 1 + 2 +
    // 2 + 3 + 3 + 4 + 4 = 19 bytes.
    const UTF32 in[] = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    UTF8 out[32];
    const UTF32* src = in;
    UTF8* dst = out;
    ASSERT_EQ(ConvertUTF32toUTF8(&src, in + 7, &dst, out + 32, strictConversion), conversionOK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), dst - out),
              "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
    // Room for only part of a sequence: nothing of it is written.
    src = in + 5;
    dst = out;
    // U+10000 needs four bytes and only three are offered, so both pointers must stay where they
    // were.
    EXPECT_EQ(ConvertUTF32toUTF8(&src, in + 6, &dst, out + 3, strictConversion), targetExhausted);
    EXPECT_EQ(dst, out);
    EXPECT_EQ(src, in + 5);
}

TEST(ConvertUTF, LegalSequenceTest) {
    // The refused forms differ in kind: c1 bf and e0 9f bf are overlong, ed a0 80 is a surrogate,
    // f4 90 80 80 lies above U+10FFFF, and in e2 28 ac the second byte is no continuation byte.
    struct {
        std::string bytes;
        bool legal;
    } cases[] = {
        {"a", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc3", false},
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\x80", false},
        {"\xfe", false},
        {"\xe2\x28\xac", false},
    };
    for (const auto& c : cases) {
        const UTF8* s = reinterpret_cast<const UTF8*>(c.bytes.data());
        EXPECT_EQ(isLegalUTF8Sequence(s, s + c.bytes.size()), c.legal) << c.bytes;
    }
    const UTF8 one[] = {'a'};
    EXPECT_FALSE(isLegalUTF8Sequence(one, one));  // nothing to test
}

}  // namespace
