/*
 * Checks what the engine log appends to its file for wide and narrow messages, with and without a
 * time stamp. The fixture points the global logFile at a new file; the tests call log() or
 * logcrash() and then examine the file's text, or that no file appeared. A time of 0 writes no
 * stamp and a negative one takes the current time, while a positive one goes in as ctime text on
 * its own line ahead of the message.
 */
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the engine log at a fresh file for one test and restores the
// switches afterwards.
class EngineLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The name holds a space and a two-byte UTF-8 letter, so each write also tests how the
        // wide path is converted for opening.
        path = dir.file("engine \xc3\xa9.log");
        wide = expand(path);
        savedFile = logFile;
        savedLogging = logging;
        // The global points into wide's buffer, so wide must stay unchanged until TearDown.
        logFile = wide.data();
        logging = true;
    }
    void TearDown() override {
        logFile = savedFile;
        logging = savedLogging;
    }
    std::string contents() const { return testsupport::readFile(path); }

    testsupport::TempDir dir;
    std::string path;
    std::wstring wide;
    wchar_t* savedFile = nullptr;
    bool savedLogging = true;
};

TEST_F(EngineLog, NothingWrittenWithoutFileOrWhenSwitchedOff) {
    logging = false;
    log(0, L"abc");
    log(0, "abc");
    logcrash(L"flush");
    EXPECT_FALSE(testsupport::fileExists(path));

    logging = true;
    // The switch is on again, so now only the missing file name can keep the log silent.
    logFile = nullptr;
    log(0, L"abc");
    log(-1, "abc");
    EXPECT_FALSE(testsupport::fileExists(path));
}

TEST_F(EngineLog, UnopenableFileDropsMessageQuietly) {
    std::wstring missing = expand(dir.file("no/such/folder/x.log"));
    logFile = missing.data();
    log(0, L"abc");
    log(0, "abc");
    // The log must not create the folders on the way either.
    EXPECT_FALSE(testsupport::fileExists(dir.file("no")));
}

// One message logged with time 0. It is widened first when wideForm is set, and written is the
// exact file content expected.
struct Untimed {
    const char* name;
    bool wideForm;
    std::string message;  // UTF-8
    std::string written;
};

class UntimedMessages : public EngineLog, public ::testing::WithParamInterface<Untimed> {};

TEST_P(UntimedMessages, AppendExactly) {
    const Untimed& c = GetParam();
    if (c.wideForm)
        log(0, expand(c.message).c_str());
    else
        log(0, c.message.c_str());
    EXPECT_EQ(contents(), c.written);
}

// The wide form adds a newline in each row, the narrow form only when the text has none: "a\nb"
// becomes "a\nb\n" when wide and stays as it is when narrow. Percent signs are plain text, and
// narrow bytes pass through even when they are not UTF-8. GoogleTest accepts only letters, digits
// and underscores in the generated names.
INSTANTIATE_TEST_SUITE_P(Forms, UntimedMessages,
                         ::testing::Values(Untimed{"wide", true, "abc", "abc\n"},
                                           Untimed{"wide_non_ascii", true, "\xc3\xa9\xf0\x9f\x98\x80",
                                                   "\xc3\xa9\xf0\x9f\x98\x80\n"},
                                           Untimed{"wide_keeps_newline_and_adds_one", true, "a\nb", "a\nb\n"},
                                           Untimed{"wide_percent_literal", true, "100%d %s", "100%d %s\n"},
                                           Untimed{"narrow", false, "abc", "abc\n"},
                                           Untimed{"narrow_with_newline_unchanged", false, "a\nb", "a\nb"},
                                           Untimed{"narrow_trailing_newline", false, "abc\n", "abc\n"},
                                           Untimed{"narrow_percent_literal", false, "%d%n%s", "%d%n%s\n"},
                                           Untimed{"narrow_bytes_unchanged", false, "\xe9\xff", "\xe9\xff\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineLog, MessagesAppendAndNeverTruncate) {
    testsupport::TempDir other;
    log(0, L"one");
    log(0, "two");
    logcrash(L"flush");
    EXPECT_EQ(contents(), "one\ntwo\nTrapped exception in flush\n");
}

TEST_F(EngineLog, TimeStampsStandOnTheirOwnLine) {
    // A fixed time: the ctime text of it, then a space and the message.
    long when = 1000000000L;
    time_t t = when;
    char expected[64];
    ASSERT_NE(ctime_r(&t, expected), nullptr);
    log(when, L"abc");
    log(when, "x\ny");
    // The narrow "x\ny" before this got no newline of its own, so this stamp starts right after
    // its y.
    log(when, "plain");
    std::string stamp = expected;
    EXPECT_EQ(contents(), stamp + " abc\n" + stamp + " x\ny" + stamp + " plain\n");
}

TEST_F(EngineLog, NegativeTimeMeansNow) {
    time_t before = time(nullptr);
    log(-1, L"abc");
    time_t after = time(nullptr);
    std::string text = contents();
    // 24 characters of ctime text and its newline, a space, the message.
    ASSERT_EQ(text.size(), 25u + 1 + 3 + 1);
    EXPECT_EQ(text.substr(24), "\n abc\n");
    bool matchesClock = false;
    // The clock may tick during the call, so each second from before to after is accepted.
    for (time_t t = before; t <= after; ++t) {
        char buf[64];
        if (ctime_r(&t, buf) && text.compare(0, 25, buf) == 0) matchesClock = true;
    }
    EXPECT_TRUE(matchesClock) << text;
}

TEST_F(EngineLog, TimeWithoutCalendarTextIsWrittenAsNumber) {
    // ctime has no text for a year beyond 9999 in this form.
    long when = 0x7fffffffffffffffL;
    log(when, L"abc");
    log(when, "x\n");
    std::string n = std::to_string(when);
    // The number takes the place of the ctime text and gets the newline that such text would have
    // brought along.
    EXPECT_EQ(contents(), n + "\n abc\n" + n + "\n x\n");
}

TEST_F(EngineLog, ConcurrentWritersNeverInterleaveLines) {
    const int threads = 4, perThread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            // Each thread repeats its own letter 100 times, so a line mixed from two writers shows
            // as a wrong length or a second letter. The total is 4 * 200 = 800 lines.
            std::wstring line(100, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < perThread; ++i) log(0, line.c_str());
        });
    for (auto& th : pool) th.join();
    std::string text = contents();
    size_t lines = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Without this stop, npos + 1 would wrap to 0 and the scan would start over without end.
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.size(), 100u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, static_cast<size_t>(threads * perThread));
}

}  // namespace
