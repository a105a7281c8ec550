// The lyrics parser: tokens, counters, contractions, stanzas and the 23 style
// statistics of short texts whose figures are worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/Lyrics.h"
#include "engine/Song.h"
#include "engine/SongLyrics.h"
#include "foundation/CocoaUtil.h"

using namespace Veltracore;

namespace {

std::string narrow(const wchar_t* text) { return squash(text); }

struct Figures {
    const wchar_t* text;
    int words, sentences, finished, syllables, letters, complex, longWords, common;
    int capitalized, symbols, quoteMarks, quoted, stanzas, pronouns, numbers, profaneWords;
    double fog, grade;
    // Statistics 0 to 22 as stored.
    std::vector<int> statistics;
};

// Worked by hand:
// 1. "Mr. Smith went home.": the full stop after Mr is dropped; syllables
//    1+1+1+1; common: mr, went, home; capitalised: Smith.
//    fog 0.4*(4/1) = 1.6; grade 0.39*4 + 11.8*1 - 15.59 = -2.23.
// 2. "Beautiful reading. I love you!": Beautiful has 3 syllables (eau, i,
//    u) and 9 letters, reading 2 and 7; "!" ends no sentence. Common: i,
//    you; pronouns: I (first person), you (second).
//    fog 0.4*(5/1 + 100*1/5) = 10; grade 0.39*2 + 11.8*8/5 - 15.59 = 4.07.
// 3. "He said \"don't go\"\n\nDamn 42 times.": don't and go lie between the
//    quote marks; the empty line starts a second stanza and ends the first
//    sentence (4 words); Damn opens a sentence so it is not counted as
//    capitalised; times has 2 syllables (i, e). Common: he, said, do, go,
//    times; 42 is a number, damn profane, he a pronoun.
//    fog 0.4*(7/2) = 1.4; grade 0.39*3.5 + 11.8*8/7 - 15.59 = -0.739.
// 4. "You you.": both words are common second-person pronouns, so those
//    shares are 1.
const Figures kFigures[] = {
    {L"Mr. Smith went home.", 4, 1, 4, 4, 15, 0, 0, 3, 1, 1, 0, 0, 1, 0, 0, 0, 1.6, -2.23, {3, 1, 0, 0, 0, 0, 0,  0,
                                                                                            0, 4, 1, 4, 0, 1, -2, 0,
                                                                                            4, 0, 0, 0, 0, 0, 0}},
    {L"Beautiful reading. I love you!", 5, 1, 2, 8, 24, 1, 2, 2, 0, 2, 0, 0, 1, 2, 0, 0, 10.0, 4.07, {4, 1,  0, 0, 0, 0,
                                                                                                      0, 0,  0, 5, 1, 2,
                                                                                                      0, 10, 4, 0, 5, 0,
                                                                                                      0, 0,  0, 0, 0}},
    {L"He said \"don't go\"\n\nDamn 42 times.",
     7,
     2,
     7,
     8,
     24,
     0,
     0,
     5,
     0,
     3,
     2,
     2,
     2,
     1,
     1,
     1,
     1.4,
     0.39 * 3.5 + 11.8 * 8 / 7 - 15.59,
     {3, 1, 0, 0, 0, 0, 0, 0, 0, 7, 2, 3, 0, 1, 0, 2, 3, 0, 0, 0, 0, 0, 0}},
    {L"You you.", 2, 1, 2, 2, 6, 0, 0, 2, 0, 1, 0, 0, 1, 2, 0, 0, 0.8, 0.39 * 2 + 11.8 - 15.59, {3, 1, 0,  0, 1, 0,
                                                                                                 1, 0, 0,  2, 1, 2,
                                                                                                 0, 0, -3, 0, 2, 0,
                                                                                                 0, 0, 1,  0, 0}},
};

TEST(LyricsParser, CountsAndStatisticsOfShortTexts) {
    for (const Figures& f : kFigures) {
        SCOPED_TRACE(narrow(f.text));
        LyricsParser parser;
        parser.parse(f.text);
        EXPECT_EQ(parser.words, f.words);
        EXPECT_EQ(parser.sentences, f.sentences);
        EXPECT_EQ(parser.finishedSentenceWords, f.finished);
        EXPECT_EQ(parser.syllables, f.syllables);
        EXPECT_EQ(parser.letters, f.letters);
        EXPECT_EQ(parser.complexWords, f.complex);
        EXPECT_EQ(parser.longWords, f.longWords);
        EXPECT_EQ(parser.commonWords, f.common);
        EXPECT_EQ(parser.capitalizedWords, f.capitalized);
        EXPECT_EQ(parser.symbols, f.symbols);
        EXPECT_EQ(parser.quoteMarks, f.quoteMarks);
        EXPECT_EQ(parser.quotedWords, f.quoted);
        EXPECT_EQ(parser.stanzas, f.stanzas);
        EXPECT_EQ(parser.pronouns, f.pronouns);
        EXPECT_EQ(parser.numbers, f.numbers);
        EXPECT_EQ(parser.profaneWords, f.profaneWords);
        EXPECT_NEAR(parser.getFogIndex(), f.fog, 1e-9);
        EXPECT_NEAR(parser.getFleschKincaid(), f.grade, 1e-9);

        Lyrics index;
        SongLyrics out;
        Song song;
        parser.apply(index, &song, out);
        std::vector<int> stored(out.statistics, out.statistics + SongLyrics::kStatistics);
        EXPECT_EQ(stored, f.statistics);
    }
}

TEST(LyricsParser, WordsAreNormalisedAndCounted) {
    struct Case {
        const wchar_t* text;
        std::map<std::string, int> counts;
        int common;
    };
    const Case cases[] = {
        {L"la la la", {{"la", 3}}, 0},
        {L"Mr. Smith went home.", {{"mr", 1}, {"smith", 1}, {"went", 1}, {"home", 1}}, 3},
        // Contractions count as their base word; a possessive or a dropped
        // g loses its apostrophe; a base that is not an ending keeps the word.
        {L"don't", {{"do", 1}}, 1},
        {L"won't", {{"will", 1}}, 1},
        {L"can't", {{"can", 1}}, 1},
        {L"John's", {{"john", 1}}, 0},
        {L"singin'", {{"singin", 1}}, 0},
        {L"it's", {{"it", 1}}, 1},
        {L"o'clock", {{"o'clock", 1}}, 0},
        // A leading apostrophe is punctuation of its own.
        {L"'cause", {{"cause", 1}}, 0},
        // Only ASCII capitals are lowered; other letters are word letters.
        {L"Café CAFÉ", {{"caf\xc3\xa9", 1}, {"caf\xc3\x89", 1}}, 0},
        {L"rock-n-roll", {{"rock", 1}, {"n", 1}, {"roll", 1}}, 0},
    };
    for (const Case& c : cases) {
        LyricsParser parser;
        parser.parse(c.text);
        EXPECT_EQ(parser.wordCounts, c.counts) << narrow(c.text);
        EXPECT_EQ(parser.commonWords, c.common) << narrow(c.text);
    }
}

TEST(LyricsParser, ContractionsCountTheirBaseAsPronoun) {
    LyricsParser parser;
    parser.parse(L"I'm sure they'll say we'd");
    EXPECT_EQ(parser.firstPerson, 2);  // I'm, we'd
    EXPECT_EQ(parser.thirdPerson, 1);  // they'll
    EXPECT_EQ(parser.pronouns, 3);
}

TEST(LyricsParser, StanzasFollowEmptyLines) {
    struct Case {
        const wchar_t* text;
        int stanzas;
        int sentences;
    };
    const Case cases[] = {
        // A word ended by a newline already carries the next line's number.
        {L"a\n\nb", 1, 0},
        {L"a \n\nb", 2, 1},
        {L"one\ntwo\nthree", 1, 0},
        {L"one two\n\n\nthree\n\n\nfour", 3, 2},
    };
    for (const Case& c : cases) {
        LyricsParser parser;
        parser.parse(c.text);
        EXPECT_EQ(parser.stanzas, c.stanzas) << narrow(c.text);
        EXPECT_EQ(parser.sentences, c.sentences) << narrow(c.text);
    }
}

TEST(LyricsParser, ParsingAgainStartsFromNothing) {
    LyricsParser parser;
    parser.parse(L"He said \"don't go\"\n\nDamn 42 times.");
    parser.parse(L"la la");
    EXPECT_EQ(parser.words, 2);
    EXPECT_EQ(parser.stanzas, 1);
    EXPECT_EQ(parser.sentences, 0);
    EXPECT_EQ(parser.quoteMarks, 0);
    EXPECT_EQ(parser.numbers, 0);
    EXPECT_EQ(parser.lastLine, 0);
    EXPECT_EQ(parser.wordCounts, (std::map<std::string, int>{{"la", 2}}));
}

TEST(LyricsParser, TextWithoutFullStopHasNoSentenceFigures) {
    LyricsParser parser;
    parser.parse(L"you and me\nwe go");
    Lyrics index;
    SongLyrics out;
    Song song;
    parser.apply(index, &song, out);
    EXPECT_EQ(out.statistics[9], 5);
    for (int i : {10, 11, 12, 13, 14, 17, 18}) EXPECT_EQ(out.statistics[i], 0) << i;
    // A share below 1 is stored as 0; every word is a common word here.
    EXPECT_EQ(out.statistics[4], 1);
    EXPECT_EQ(out.statistics[20], 0);
}

TEST(LyricsParser, LongTextsHoldTheirCountsAtTheLimit) {
    std::wstring text;
    for (int i = 0; i < 40000; ++i) text += L"na ";
    LyricsParser parser;
    parser.parse(text);
    Lyrics index;
    SongLyrics out;
    Song song;
    parser.apply(index, &song, out);
    EXPECT_EQ(parser.words, 40000);
    EXPECT_EQ(out.statistics[9], 32767);
    EXPECT_EQ(out.statistics[16], 32767);
}

TEST(LyricsHelpers, NumbersAndSyllables) {
    const std::pair<const char*, bool> numbers[] = {{"", true},   {"42", true},     {"-1.5", true}, {"1,000", true},
                                                    {"+3", true}, {"4ever", false}, {"x", false},   {"1e5", false}};
    for (const auto& [text, expected] : numbers) EXPECT_EQ(isNumber(text), expected) << text;
    const std::pair<const char*, int> syllables[] = {{"make", 1},  {"reading", 2}, {"I", 0},         {"the", 0},
                                                     {"see", 1},   {"you", 1},     {"beautiful", 3}, {"AEIOU", 0},
                                                     {"apple", 1}, {"e", 0},       {"", 0}};
    for (const auto& [word, expected] : syllables) EXPECT_EQ(countSyllables(word), expected) << word;
}

TEST(LyricsHelpers, WordSetsAreFilled) {
    initGlobals();
    EXPECT_EQ(top.size(), 290u);
    EXPECT_EQ(fp.size(), 10u);
    EXPECT_EQ(sp.size(), 4u);
    EXPECT_EQ(tp.size(), 16u);
    EXPECT_EQ(op.size(), 14u);
    EXPECT_EQ(profane.size(), 31u);
    for (const char* word : {"the", "don't", "it's", "usually", "mr"}) EXPECT_EQ(top.count(word), 1u) << word;
}

}  // namespace
