// Release tracing: the dormant default, the level threshold, the line forms
// and the formatted calls.

#include "qosplugin/RelTrace.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace ravost;

namespace {

// Turns tracing on for one scope by pointing the global g_logFile at a file in a temporary
// directory. The destructor clears the pointer before closing the file, so no later trace call can
// write to a closed one, and puts the level back to 10 for the next test.
class TraceFile {
public:
    TraceFile() : m_path(m_dir.file("trace.log")), m_file(std::fopen(m_path.c_str(), "w+")) { g_logFile = m_file; }
    ~TraceFile() {
        g_logFile = nullptr;
        g_logLevel = 10;
        if (m_file) std::fclose(m_file);
    }
    // Reads by path while m_file is still open, so it sees only what the trace calls have already
    // flushed.
    std::string contents() const { return testsupport::readFile(m_path); }

private:
    // The order of these members matters: the path is made from the directory and the file is
    // opened from the path.
    testsupport::TempDir m_dir;
    std::string m_path;
    FILE* m_file;
};

// The clock time with milliseconds, a lower-case hex number and a dash. The number varies, so only
// its form is matched.
const char* const kStamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9a-f]+ - ";

TEST(RouterTrace, NothingIsWrittenOrEchoedWithoutATraceFile) {
    g_logFile = nullptr;
    // With the threshold at 100 none of the levels used here is filtered out, so the silence is
    // due to the missing file alone.
    g_logLevel = 100;
    testing::internal::CaptureStdout();
    for (int level : {0, 1, 10, 20, 100}) RelTrace(level, "f", "message");
    RelTrace(10, "f", "with %d", 5);
    { _FunctionScopeTracer tracer("scope"); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    g_logLevel = 10;
}

TEST(RouterTrace, LevelSelectsTheLineFormAndTheThresholdFilters) {
    struct Case {
        int threshold;
        int level;
        std::string pattern;  // empty: nothing written
    };
    // A message is written when its level is at most the threshold. Level 0 shows neither number
    // nor caller, 3 and 10 show the number, and 11 and 20 add the caller as well.
    const std::vector<Case> cases = {
        {10, 20, ""},
        {10, 10, std::string(kStamp) + "10 - the message\n"},
        {10, 0, std::string(kStamp) + "the message\n"},
        {10, 3, std::string(kStamp) + "3 - the message\n"},
        {20, 20, std::string(kStamp) + "20 - caller: the message\n"},
        {20, 11, std::string(kStamp) + "11 - caller: the message\n"},
        {2, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " threshold " + std::to_string(c.threshold));
        // A new file for every case, so the text read back is that of a single call.
        TraceFile file;
        g_logLevel = c.threshold;
        testing::internal::CaptureStdout();
        RelTrace(c.level, "caller", "the message");
        const std::string echoed = testing::internal::GetCapturedStdout();
        const std::string written = file.contents();
        if (c.pattern.empty()) {
            EXPECT_EQ(written, "");
            EXPECT_EQ(echoed, "");
        } else {
            EXPECT_TRUE(std::regex_match(written, std::regex(c.pattern))) << written;
            // What goes to the file is also echoed to standard output, character for character.
            EXPECT_EQ(echoed, written);
        }
    }
}

TEST(RouterTrace, LineEndsWithExactlyOneNewlineAndPercentSignsSurvive) {
    TraceFile file;
    testing::internal::CaptureStdout();
    RelTrace(0, "f", "already ended\n");
    // Without further arguments the text is not taken as a format, so its percent signs are
    // written as they stand. The first message brings its own newline and must not get a second.
    RelTrace(0, "f", "100% of %s and %d");
    const std::string echoed = testing::internal::GetCapturedStdout();
    const std::string written = file.contents();
    EXPECT_TRUE(
        std::regex_match(written, std::regex(std::string(kStamp) + "already ended\n" + kStamp + "100% of %s and %d\n")))
        << written;
    EXPECT_EQ(echoed, written);
}

TEST(RouterTrace, FormattedCallsFillInTheirArgumentsAndNeverThrow) {
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    // An unsigned char is formatted as a number, so A0 gives a0 and not a character. Formats that
    // don't fit their arguments must not throw: output stops at the first missing argument,
    // surplus arguments are dropped and a lone percent sign stays.
    const std::vector<Case> cases = {
        {[] { RelTrace(10, "f", "code 0x%x", static_cast<unsigned char>(0xA0)); }, "code 0xa0"},
        {[] { RelTrace(10, "f", "state 0x%01x", static_cast<unsigned char>(2)); }, "state 0x2"},
        {[] {
             RelTrace(10, "f", "vpi: %d,  vci: %d", static_cast<unsigned short>(8), static_cast<unsigned short>(35));
         },
         "vpi: 8,  vci: 35"},
        {[] { RelTrace(10, "f", "code (0x%08x)", 0x55u); }, "code (0x00000055)"},
        {[] { RelTrace(10, "f", "buffer: %s", std::string("ab")); }, "buffer: ab"},
        {[] { RelTrace(10, "f", "too few %d and %d", 1); }, "too few 1 and "},
        {[] { RelTrace(10, "f", "too many %d", 1, 2); }, "too many 1"},
        {[] { RelTrace(10, "f", "bad %", 1); }, "bad %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TraceFile file;
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(c.call());
        testing::internal::GetCapturedStdout();
        const std::string written = file.contents();
        // Two checks, because the expected texts contain parentheses that a pattern would read as
        // groups. The pattern proves there is exactly one line, as its dot doesn't match a
        // newline, and the search compares the text literally.
        EXPECT_TRUE(std::regex_match(written, std::regex(std::string(kStamp) + "10 - (.*)\n")) &&
                    written.find("- 10 - " + c.text + "\n") != std::string::npos)
            << written;
    }
}

TEST(RouterTrace, ScopeTracerWritesEntryAndExit) {
    TraceFile file;
    // The tracer writes at level 20, which the usual threshold of 10 would filter out.
    g_logLevel = 20;
    testing::internal::CaptureStdout();
    { _FunctionScopeTracer tracer("run_io_service"); }
    testing::internal::GetCapturedStdout();
    const std::string pattern = std::string(kStamp) + "20 - run_io_service: Entering Function: run_io_service\n" +
                                kStamp + "20 - run_io_service: Leaving Function: run_io_service\n";
    EXPECT_TRUE(std::regex_match(file.contents(), std::regex(pattern))) << file.contents();
}

TEST(RouterTrace, TimestampIsClockTime) {
    // The whole text has to match, and hours above 23 or minutes and seconds above 59 are
    // rejected.
    EXPECT_TRUE(std::regex_match(timestamp(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}")))
        << timestamp();
}

}  // namespace
