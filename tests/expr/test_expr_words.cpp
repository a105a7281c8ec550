// The vocabulary that a power-words file adds: aliases, power words with
// their grammatical roles, and user expression fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Identifiers.h"
#include "expr/ParseExpression.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "tests/support/TempDir.h"

namespace {

std::string printed(const char* text) {
    std::unique_ptr<Expression> e(parseExpression(text, 0));
    return e ? e->dbg() : std::string("<refused>");
}

class PowerWords : public ::testing::Test {
protected:
    void load(const std::string& text) {
        const std::string path = dir.write("words.txt", text);
        loadPowerWords(expandUTF8(path.c_str()).c_str());
    }
    void TearDown() override {
        loadPowerWords(L"/nonexistent/words.txt");
        acousticPowerWords = false;
    }
    testsupport::TempDir dir;
};

const char kWords[] =
    "performer = artist\n"
    "plus = and\n"
    "equals = is\n"
    "fast : num tempo * 2\n"
    "x : rating > 3\n"
    "a = b : c\n"
    "# a comment line\n"
    "  : nothing\n"
    "9lives : rating\n"
    "nice : ADJ rating >= 4\n"
    "late : noun year > 1990\n"
    "title2 : str title\n"
    "[Mood]#field 'mood'\n"
    "[Stars]@rating\n"
    "[Plain]rating * 2\n"
    "[Broken]#rating >\n";

TEST_F(PowerWords, FileDefinesAliasesWordsAndFields) {
    load(kWords);
    EXPECT_EQ(printed("performer"), "song[1]");
    EXPECT_EQ(printed("Performer"), "\"Performer\"");  // alias names keep their case
    EXPECT_EQ(printed("hasimage plus vbr"), "(hasimage) && (vbr)");
    EXPECT_EQ(printed("equals"), "\"is\"");  // "is" is no keyword an alias can reach
    EXPECT_EQ(printed("fast"), "\"fast\"");  // tempo was unknown: the line was skipped
    EXPECT_EQ(printed("x songs"), "((rating) > 3) && (1)");
    EXPECT_EQ(printed("nice late"), "((rating) >= 4) && ((year) > 1990)");
    EXPECT_EQ(printed("nice late by men"), "(((rating) >= 4) && ((year) > 1990)) && ((artisttype) = 2)");
    EXPECT_EQ(printed("title2 contains 'x'"), "(song[3]) icontains \"x\"");
    ASSERT_EQ(powerwords.count("a = b"), 1u);
    EXPECT_EQ(powerwords["a = b"]->type, 274);  // the text c
    EXPECT_EQ(powerwords.count("9lives"), 0u);
    EXPECT_EQ(powerwords["x"]->type, 278);
    EXPECT_EQ(powerwords["late"]->type, 279);

    EXPECT_TRUE(isExprFieldActive(33));
    EXPECT_TRUE(isExprFieldActive(34));
    EXPECT_TRUE(isExprFieldActive(35));
    EXPECT_FALSE(isExprFieldActive(36));
    EXPECT_FALSE(isSongFieldValid(36));
    EXPECT_EQ(exprFieldLabel[0], L"Mood");
    EXPECT_EQ(exprFieldType[0], 1);
    EXPECT_EQ(exprFieldType[1], 2);
    EXPECT_EQ(exprFieldType[2], 0);
    EXPECT_EQ(fieldTypes[34], 2);

    Veltracore::Song song;
    song.setMapField(Veltracore::kFieldUserFields, L"mood", L"calm");
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(3));
    wchar_t buffer[kSongFieldBuffer];
    EXPECT_STREQ(getSongField(buffer, &song, 33, false), L"calm");
    EXPECT_STREQ(getSongField(buffer, &song, 34, false), L"3");
    EXPECT_STREQ(getSongField(buffer, &song, 35, false), L"6");
}

TEST_F(PowerWords, AcousticWordsDefineOnlyWhileSwitchedOn) {
    acousticPowerWords = true;
    load(kWords);
    EXPECT_EQ(printed("fast > 1"), "((param) * 2) > 1");
}

TEST_F(PowerWords, MissingFileLeavesNoVocabulary) {
    load(kWords);
    loadPowerWords(L"/nonexistent/words.txt");
    EXPECT_EQ(printed("performer"), "\"performer\"");
    EXPECT_TRUE(powerwords.empty());
    EXPECT_FALSE(isExprFieldActive(33));
    EXPECT_EQ(fieldTypes[33], 0);
}

TEST_F(PowerWords, TenExpressionFieldsAtMost) {
    std::string text;
    for (int i = 0; i < 11; ++i) text += "[F" + std::to_string(i) + "]rating + " + std::to_string(i) + "\n";
    load(text);
    for (int field = 33; field <= 42; ++field) EXPECT_TRUE(isExprFieldActive(field));
    EXPECT_EQ(exprFieldLabel[9], L"F9");
    EXPECT_FALSE(addExprField("more", "rating", 1));
    EXPECT_EQ(exprFieldLabel[9], L"F9");
}

// What loading a file costs, measured in a child process so that the figures
// are the load's own whatever else ran in this one.
struct LoadCost {
    long peakGrowthKb = -1;  // the child's peak resident size above its start
    double cpuSeconds = -1;
    bool threw = false;  // the work ended in an exception, which ended the child
};

// The exit status of a child whose work threw.
constexpr int kChildThrew = 86;

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the work in a child and measures it. A runaway child is stopped: after
// a while, and where no sanitizer reserves address space, when it takes a
// gigabyte more.
LoadCost costInChild(const std::function<void()>& work) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        alarm(60);
#if !defined(__SANITIZE_ADDRESS__)
        rlimit space{};
        getrlimit(RLIMIT_AS, &space);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages > 0) {
            space.rlim_cur =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
            setrlimit(RLIMIT_AS, &space);
        }
#endif
        // Whatever happens, the child ends here: it never returns into the
        // test framework, which would run the rest of the suite in it.
        try {
            rusage start{};
            getrusage(RUSAGE_SELF, &start);  // the peak starts at the size inherited
            work();
            rusage end{};
            getrusage(RUSAGE_SELF, &end);
            const LoadCost cost{end.ru_maxrss - start.ru_maxrss, cpuSeconds(end) - cpuSeconds(start)};
            const bool sent = write(channel[1], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
            _exit(sent ? 0 : 1);
        } catch (...) {
            _exit(kChildThrew);
        }
    }
    close(channel[1]);
    LoadCost cost;
    const bool received = pid > 0 && read(channel[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    close(channel[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildThrew) return LoadCost{-1, -1, true};
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return cost;
}

// Loads the file, then parses the query when there is one.
LoadCost loadInChild(const std::wstring& path, const std::string& query = std::string()) {
    return costInChild([&] {
        loadPowerWords(path.c_str());
        if (!query.empty()) delete parseExpression(query.c_str(), 0);
    });
}

constexpr long kMemoryBoundKb = 200 * 1024;
// The loads take a few hundredths of a second; the margin is for slow
// builds. The sanitizers make this work about ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kTimeBoundSeconds = 5.0;
#else
constexpr double kTimeBoundSeconds = 1.0;
#endif

// Loads the file here once a child has shown that loading it (and parsing
// the query) stays within the bounds.
void loadWhenCheap(const std::string& path, const std::string& query = std::string()) {
    const LoadCost cost = loadInChild(expandUTF8(path.c_str()), query);
    ASSERT_FALSE(cost.threw) << "loading threw in the child";
    ASSERT_GE(cost.peakGrowthKb, 0) << "the child failed or was stopped";
    ASSERT_LT(cost.peakGrowthKb, kMemoryBoundKb);
    ASSERT_LT(cost.cpuSeconds, kTimeBoundSeconds);
    loadPowerWords(expandUTF8(path.c_str()).c_str());
}

// An exception in the child ends it there: it must not return into the test
// framework and run the rest of the suite a second time.
TEST(CostInChild, WorkThatThrowsEndsTheChildAndIsReported) {
    const LoadCost cost = costInChild([] { throw std::bad_alloc(); });
    EXPECT_TRUE(cost.threw);
    EXPECT_LT(cost.cpuSeconds, 0);
    const LoadCost fine = costInChild([] {});
    EXPECT_FALSE(fine.threw);
    EXPECT_GE(fine.cpuSeconds, 0);
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Files whose definition doubles line after line: as a folded text, or as a
// tree when a field keeps the text from folding.
struct DoublingCase {
    const char* name;
    const char* first;
    const char* doubling;
    int lines;
};

void PrintTo(const DoublingCase& c, std::ostream* os) { *os << c.name; }

const DoublingCase kDoublingCases[] = {
    {"text, 24 lines", "p : x\n", "p : p p\n", 24},
    {"text, 26 lines", "p : x\n", "p : p p\n", 26},
    {"field, 20 lines", "p : artist x\n", "p : p p x\n", 20},
};

std::string doublingFile(const DoublingCase& c) {
    return std::string(c.first) + repeated(c.doubling, c.lines) + "nice : adj rating >= 4\n";
}

class DoublingWords : public PowerWords, public ::testing::WithParamInterface<DoublingCase> {};

TEST_P(DoublingWords, StopGrowingAtTheBound) {
    ASSERT_NO_FATAL_FAILURE(loadWhenCheap(dir.write("words.txt", doublingFile(GetParam()))));
    ASSERT_NE(powerwords["p"], nullptr);
    const Expression* p = powerwords["p"]->expression;
    EXPECT_LE(p->nodeCount(), kParseBudget.nodes);
    EXPECT_LE(p->textSize(), kParseBudget.text);
    // The line that would have doubled it once more was refused, and so is a
    // query that uses it twice; once is fine.
    EXPECT_EQ(std::unique_ptr<Expression>(parseExpression("p p", 0)), nullptr);
    std::unique_ptr<Expression> once(parseExpression("p", 0));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->nodeCount(), p->nodeCount());

    // Ordinary words and queries still work.
    Veltracore::Song song;
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(5));
    std::unique_ptr<Expression> nice(parseExpression("nice songs", 0));
    ASSERT_TRUE(nice);
    ExpressionContext ctx(nullptr, &song, nullptr);
    EXPECT_EQ(ctx.as_double(nice.get()), 1.0);
    std::unique_ptr<Expression> plain(parseExpression("rating > 3 and rating < 6", 0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(ctx.as_double(plain.get()), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Files, DoublingWords, ::testing::ValuesIn(kDoublingCases));

// A word that doubles up to the bound of one parse, no line refused, and is
// then copied by line after line of the same name: each line alone fits one
// parse and the words kept, but the file's copies together are bounded, so
// the later lines are ignored.
const DoublingCase kLargeWordCases[] = {
    {"text", "p : x\n", "p : p p\n", 19},
    {"field", "p : artist x\n", "p : p p x\n", 13},
};

class LargeWordRedefinitions : public PowerWords, public ::testing::WithParamInterface<DoublingCase> {};

TEST_P(LargeWordRedefinitions, AreBoundedByTheFile) {
    const std::string text =
        doublingFile(GetParam()) + repeated("q : p\n", 3000) + "r : p\n" + "s : str p\n" + "t : year > 1990\n";
    ASSERT_NO_FATAL_FAILURE(loadWhenCheap(dir.write("words.txt", text)));
    ASSERT_NE(powerwords["p"], nullptr);
    const Expression* p = powerwords["p"]->expression;
    // p is past half the bound; the first lines of q fit.
    EXPECT_EQ(std::unique_ptr<Expression>(parseExpression("p p", 0)), nullptr);
    ASSERT_NE(powerwords["q"], nullptr);
    EXPECT_TRUE(powerwords["q"]->expression->dbg() == p->dbg());
    EXPECT_EQ(powerwords["r"], nullptr);  // ignored: the file's copies are spent
    EXPECT_EQ(powerwords["s"], nullptr);

    // Words that copy nothing, and queries, which have budgets of their own.
    Veltracore::Song song;
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(5));
    song.year = 2001;
    ExpressionContext ctx(nullptr, &song, nullptr);
    for (const char* query : {"nice songs", "t songs", "nice t"}) {
        std::unique_ptr<Expression> e(parseExpression(query, 0));
        ASSERT_TRUE(e) << query;
        EXPECT_EQ(ctx.as_double(e.get()), 1.0) << query;
    }
    std::unique_ptr<Expression> once(parseExpression("q", 0));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->nodeCount(), p->nodeCount());
    EXPECT_EQ(once->textSize(), p->textSize());
}

INSTANTIATE_TEST_SUITE_P(Files, LargeWordRedefinitions, ::testing::ValuesIn(kLargeWordCases));

// A word at the bound used many times: in one definition, in many
// definitions, and in a query.
TEST_F(PowerWords, UsesOfALargeWordAreBounded) {
    // Up to the bound and one line past it: each refused line has copied p
    // once, which the file's copies count.
    const DoublingCase& field = kLargeWordCases[1];
    std::string text = std::string(field.first) + repeated(field.doubling, field.lines + 1) + "q : p p p p p p p p\n";
    for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " : p\n";
    const std::string query = "p" + repeated(" p", 5000);
    ASSERT_NO_FATAL_FAILURE(loadWhenCheap(dir.write("words.txt", text), query));
    EXPECT_EQ(powerwords["q"], nullptr);
    ASSERT_NE(powerwords["w0"], nullptr);
    EXPECT_EQ(powerwords["w0"]->expression->nodeCount(), powerwords["p"]->expression->nodeCount());
    size_t nodes = 0;
    size_t bytes = 0;
    int kept = 0;
    for (const auto& [name, word] : powerwords) {
        if (word == nullptr) continue;
        ++kept;
        nodes += word->expression->nodeCount();
        bytes += word->expression->textSize();
    }
    EXPECT_LE(nodes, kMaxVocabularyNodes);
    EXPECT_LE(bytes, kMaxVocabularyText);
    EXPECT_GT(kept, 2);
    EXPECT_LT(kept, 300);
    EXPECT_EQ(std::unique_ptr<Expression>(parseExpression(query.c_str(), 0)), nullptr);
}

// A query that follows a word of the largest text with a long run of texts:
// the run folds into one text at the cost of its length.
TEST_F(PowerWords, LongRunOfTextsAfterALargeWordFoldsCheaply) {
    const DoublingCase& text = kDoublingCases[0];
    const std::string query = "p" + repeated(" x", 200000);
    ASSERT_NO_FATAL_FAILURE(
        loadWhenCheap(dir.write("words.txt", std::string(text.first) + repeated(text.doubling, text.lines)), query));
    ASSERT_NE(powerwords["p"], nullptr);
    std::unique_ptr<Expression> folded(parseExpression(query.c_str(), 0));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->nodeCount(), 1u);
    EXPECT_EQ(folded->textSize(), powerwords["p"]->expression->textSize() + 2 * 200000);
}

TEST(Trim, TrimsBothEnds) {
    char a[] = "  word \t\n";
    EXPECT_STREQ(pwtrim(a), "word");
    char b[] = " \t ";
    EXPECT_STREQ(pwtrim(b), "");
    char c[] = "";
    EXPECT_STREQ(pwtrim(c), "");
}

struct FieldCase {
    int field;
    const wchar_t* shown;
};

TEST(SongFields, DisplayTexts) {
    Veltracore::Song song;
    song.seconds = 125;
    song.fileSize = 1234567;
    song.bitRate = 192;
    song.flags = Veltracore::kSongVBR;
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(3));
    song.setPublisher(L"Label");
    const FieldCase cases[] = {
        {2, L"2:05"}, {4, L""},       {5, L""},  {7, L"1,234,567"}, {18, L"192kbps"}, {19, L"***"}, {24, L"No"},
        {31, L"Yes"}, {30, L"Label"}, {12, L""}, {29, L""},         {45, L""},        {-1, L""},
    };
    wchar_t buffer[kSongFieldBuffer];
    for (const FieldCase& c : cases) EXPECT_STREQ(getSongField(buffer, &song, c.field, true), c.shown) << c.field;
    showAverageBitrate = false;
    EXPECT_STREQ(getSongField(buffer, &song, 18, true), L"vbr");
    showAverageBitrate = true;
    song.seconds = 0;
    EXPECT_STREQ(getSongField(buffer, &song, 2, true), L"");
    EXPECT_STREQ(getSongField(buffer, static_cast<const Veltracore::Song*>(nullptr), 3, true), L"");
}

}  // namespace
