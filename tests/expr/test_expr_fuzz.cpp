// A seeded mutation run over expression texts: every text is parsed, and
// every tree printed, copied and evaluated. Meaningful under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "expr/ExpressionContext.h"
#include "expr/Identifiers.h"
#include "expr/ParseExpression.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "tests/expr/ExprLibrary.h"
#include "tests/support/TempDir.h"

namespace {

using namespace exprtest;

// Feeds randomly damaged expressions and power-word files to the parser and runs whatever comes
// out, so that a crash, a memory error or a broken size bound shows. Query texts go through
// mutate(), and an accepted tree is evaluated against a small song library. The vocabulary tests
// also mutate a definition file, load it with loadPowerWords() and parse a query against the words
// it left. The random generators have fixed seeds, so the same texts come back on the next run.
// The vocabulary and the acoustic switch are globals, so tests that change them reset them at
// their end.
const char* const kSeeds[] = {
    "genre is rock and year >= 1990 and not artist contains \"live\"",
    "rating > 3 and not hasimage or filter Rockers",
    "unplayed songs not by 'abba' with playlist Faves",
    "seed year > 1990 without seed field 'mood' is 'happy'",
    "abs(rating - 3) * 2 hours / |track - disk| % 7",
    "overlap(title, 'rain spain') + strlen(comments) >= param 'x'",
    "listsize < seedcount + now - added",
    "'a' \"b\" 'c' startswith title endswith 'x'",
    "5 - -3 = -.5 casecontains 1.",
    "songs by men and songbegin > 1975 or songzqvgenre contains 'Rock'",
    "acoustic 4 > tempo and energy < moodenergy",
    "((((((1))))))",
    "disabled or enabled and hasspot",
};

// Spliced in by mutate(). Pieces with spaces around them stay words of their own, while bare ones
// such as without can merge with their neighbours; lone quotes, brackets and the byte 0xff upset
// the syntax.
const char* const kPieces[] = {" and ",  " or ",     " not ",    "(",        ")",     "|",        "'",       "\"",
                               "\\",     " is ",     " > ",      "-",        ".",     "5",        " seed ",  " by ",
                               " with ", "without",  "filter",   "playlist", "field", "param",    "minutes", "&&",
                               "||",     "!",        "!=",       "==",       "<=",    ">=",       "%",       "\xff",
                               "songs",  "unplayed", "acoustic", "listsize", ",",     "overlap(", "abs(",    "strlen("};

// Applies one to four edits, each at a newly drawn position. The text comes in by value, so the
// caller's string stays intact, and the edits may grow it, shrink it or leave it empty.
std::string mutate(std::string text, std::mt19937& rng) {
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        // The position may equal the length: for "abc" it runs from 0 to 3. Insertions can then
        // append, while the cases that overwrite or erase test for the end first.
        const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 5) {
            case 0:
                // Writes 1 to 255 and never 0, because queries reach the parser through c_str(),
                // where a zero byte would end the text early.
                if (!text.empty() && at < text.size()) text[at] = static_cast<char>(1 + rng() % 255);
                break;
            case 1:
                if (!text.empty() && at < text.size()) text.erase(at, 1 + rng() % 4);
                break;
            case 2:
                text.insert(at, kPieces[rng() % std::size(kPieces)]);
                break;
            case 3:
                text = text.substr(0, at);
                break;
            default:
                // Copies the first 0 to 15 characters to the position, which repeats words and can
                // leave brackets or quotes unbalanced.
                text.insert(at, text.substr(0, rng() % 16));
                break;
        }
    }
    return text;
}

TEST(Fuzz, MutatedTextsParseAndEvaluateSafely) {
    ExprLibrary lib;
    Song* song = lib.add({L"Live Forever", L"Oasis", L"Definitely Maybe", L"Rock", 1994});
    Song* other = lib.add({L"Yesterday", L"The Beatles", L"Help!", L"Pop", 1965});
    // The filter names itself and one of the seeds asks for it, so evaluation has to come to an
    // end on a cycle.
    lib.addFilter(L"Rockers", "genre is rock or filter Rockers");
    lib.addPlaylist(L"Faves", L"/m/faves.m3u", {song});
    // The last but two of the seeds needs this on: with the switch off, a text such as tempo > 100
    // is refused.
    acousticPowerWords = true;

    std::mt19937 rng(20261218);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = mutate(kSeeds[rng() % std::size(kSeeds)], rng);
        // The second argument is drawn too: 0 parses for songs, 1 for the genre context, where
        // title means the genre's name and artist is a plain string.
        std::unique_ptr<Expression> e(parseExpression(text.c_str(), static_cast<int>(rng() % 2)));
        if (!e) continue;
        ++accepted;
        const std::string shown = e->dbg();
        std::unique_ptr<Expression> copy(e->copy());
        ASSERT_EQ(copy->dbg(), shown) << text;
        // Every third round has no current song. The seed index below uses the same remainder, so
        // those rounds have index 0, while index 2 lies past the two seed songs.
        ExpressionContext ctx(&lib.engine, round % 3 == 0 ? nullptr : song, nullptr);
        ctx.seeds = {other, song};
        ctx.seedIndex = round % 3;
        ctx.setParam(L"x", new NumberExpression(2));
        // The original is evaluated as a number and the copy as text, so both ways through
        // evaluation run. The results are dropped; it matters that the calls return.
        ctx.as_double(e.get());
        getString(copy.get(), &ctx);
        getSeedCount(e.get());
        getPlaylistCount(e.get());
    }
    acousticPowerWords = false;
    // If nearly all of the 20000 texts were refused, the loop would skip evaluation and prove
    // nothing.
    EXPECT_GT(accepted, 1000);
}

// The concurrency test loads this text unmutated and parses nice, late and performer, so those
// three definitions have to stay valid.
const char kWordsFile[] =
    "performer = artist\n"
    "plus = and\n"
    "fast : num tempo * 2\n"
    "nice : adj rating >= 4\n"
    "late : noun year > 1990\n"
    "[Mood]#field 'mood'\n"
    "[Stars]@rating\n"
    "title2 : str title 'x'\n";

TEST(Fuzz, MutatedPowerWordFilesLoadSafely) {
    testsupport::TempDir dir;
    const std::wstring path = expandUTF8(dir.file("words.txt").c_str());
    ExprLibrary lib;
    Song* song = lib.add({L"Live Forever", L"Oasis", L"Definitely Maybe", L"Rock", 1994});
    std::mt19937 rng(1218);
    int words = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = kWordsFile;
        for (int i = 0; i < 3; ++i) text = mutate(text, rng);
        if (rng() % 10 == 0) text += std::string(3000 + rng() % 2000, 'x');  // longer than a line buffer
        dir.write("words.txt", text);
        loadPowerWords(path.c_str());
        // Summed over all rounds, so the check at the end fails if mutated files hardly ever leave
        // a word behind.
        words += static_cast<int>(powerwords.size());
        const std::string query = mutate("nice late songs by men or performer contains 'o' plus title2 is 'x'", rng);
        std::unique_ptr<Expression> e(parseExpression(query.c_str(), 0));
        ExpressionContext ctx(&lib.engine, song, nullptr);
        if (e) getString(e.get(), &ctx);
        wchar_t buffer[kSongFieldBuffer];
        for (int field = 33; field < 43; ++field) getSongField(buffer, song, field, false);
    }
    // Without this, the last mutated vocabulary would stay loaded for the tests that follow.
    loadPowerWords(L"/nonexistent/words.txt");
    EXPECT_GT(words, 1000);
}

// Definitions that double line after line, as a folded text, as a tree of
// texts that a field keeps from folding, and as a condition, with an alias
// and expression fields that use them.
std::string doublingCorpus() {
    std::string text = "a : artist x\nt : 'x'\nn : adj rating > 3\nd = a\n";
    // Each line redefines a word from its previous meaning. Unbounded, n would grow from 3 nodes
    // to 7, 15 and, after 16 lines, 262143; the folded t, joined with a space, would go from 1
    // character to 131071.
    for (int i = 0; i < 16; ++i) text += "a : a a x\nt : t t\nn : n and n\n";
    return text + "[F]a a\n[G]#t t\nm : mor d d t\nn : n or n by d\n";
}

// Repeats one line of the text a few times, so that mutants double further.
std::string repeatLine(const std::string& text, std::mt19937& rng) {
    // Picks the line after the nearest newline at or before a random position. In "a\nbc\n",
    // position 3 finds the newline at 1, so the line starts at 2 and is "bc\n".
    const size_t start = text.rfind('\n', rng() % (text.size() + 1));
    const size_t from = start == std::string::npos ? 0 : start + 1;
    const size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
    std::string more = text;
    // The count, 1 to 12, is drawn once. Each extra copy of n : n and n is one more doubling.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i) more.insert(from, line);
    return more;
}

TEST(Fuzz, MutatedDoublingFilesStayBounded) {
    testsupport::TempDir dir;
    const std::wstring path = expandUTF8(dir.file("words.txt").c_str());
    ExprLibrary lib;
    Song* song = lib.add({L"Live Forever", L"Oasis", L"Definitely Maybe", L"Rock", 1994});
    std::mt19937 rng(541);
    // If growth from n to 2n + 1 stops at the first size over the budget, the last size kept is
    // about half of it or more; the final check asks for a quarter, which leaves slack.
    int largest = 0;
    for (int round = 0; round < 25; ++round) {
        std::string text = doublingCorpus();
        // Round 0 loads the corpus unchanged, so the final check on the largest word doesn't
        // depend on a lucky mutation.
        if (round > 0) {
            for (int i = 0; i < 3; ++i) text = rng() % 2 == 0 ? mutate(text, rng) : repeatLine(text, rng);
        }
        dir.write("words.txt", text);
        loadPowerWords(path.c_str());
        size_t nodes = 0;
        size_t bytes = 0;
        for (const auto& [name, word] : powerwords) {
            if (word == nullptr) continue;
            ASSERT_LE(word->expression->nodeCount(), kParseBudget.nodes) << name;
            ASSERT_LE(word->expression->textSize(), kParseBudget.text) << name;
            nodes += word->expression->nodeCount();
            bytes += word->expression->textSize();
            largest = std::max(largest, static_cast<int>(word->expression->nodeCount()));
        }
        // The limits for single words don't bound their sum, so the whole table is held to totals
        // of its own.
        ASSERT_LE(nodes, kMaxVocabularyNodes);
        ASSERT_LE(bytes, kMaxVocabularyText);
        const std::string query = mutate("n songs by d or m contains 'x' and a t t a", rng);
        std::unique_ptr<Expression> e(parseExpression(query.c_str(), 0));
        if (e) {
            // The query may add nodes to those that come from the vocabulary; the check allows one
            // for each of its bytes.
            ASSERT_LE(e->nodeCount(), kParseBudget.nodes + query.size());
            ExpressionContext ctx(&lib.engine, song, nullptr);
            getString(e.get(), &ctx);
        }
        wchar_t buffer[kSongFieldBuffer];
        for (int field = 33; field < 43; ++field) getSongField(buffer, song, field, false);
    }
    loadPowerWords(L"/nonexistent/words.txt");
    // The corpus reaches the bound: the doubling words stopped there.
    EXPECT_GT(largest, static_cast<int>(kParseBudget.nodes / 4));
}

}  // namespace

namespace {

// Parses on several threads while another thread reloads the vocabulary:
// the tables change only under the parser lock, so every parse sees whole
// tables, old or new, and both know the words.
TEST(Concurrency, ParsesWhileTheVocabularyIsReloaded) {
    testsupport::TempDir dir;
    const std::wstring path = expandUTF8(dir.write("words.txt", kWordsFile).c_str());
    // Has to come before the threads start, or an early parse would not know the words and the
    // final equality would fail.
    loadPowerWords(path.c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
    std::atomic<int> parsed{0};
    std::thread loader([&] {
        // Reloads until the parsers have had their turns, however the
        // threads are scheduled.
        for (int i = 0; i < 200 || attempts < 200; ++i) loadPowerWords(path.c_str());
        stop = true;
    });
    std::vector<std::thread> parsers;
    for (int t = 0; t < 3; ++t) {
        parsers.emplace_back([&] {
            while (!stop) {
                // Counted before the parse, and stop is tested between rounds, so once the threads
                // are joined each attempt has its result counted as well.
                ++attempts;
                std::unique_ptr<Expression> e(parseExpression("nice late or performer contains 'o'", 0));
                if (e) ++parsed;
            }
        });
    }
    loader.join();
    for (std::thread& t : parsers) t.join();
    // Comes after the joins: a parse without these words could count as an attempt but not as
    // parsed.
    loadPowerWords(L"/nonexistent/words.txt");
    EXPECT_GE(attempts.load(), 200);
    EXPECT_EQ(parsed.load(), attempts.load());
}

}  // namespace
