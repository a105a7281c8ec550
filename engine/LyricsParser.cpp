/*
 * Turns a text into word counts and statistics in one pass. parse cuts the text into words and
 * runs of punctuation and feeds them to doWord and doSymbol, which share the counters: punctuation
 * opens and closes quotations and ends sentences, and the words that follow are counted by that
 * state. apply then moves the result into the index and the song's lyrics data, so it has to run
 * after parse and before the next parse resets everything.
 */
#include <cstring>

#include "engine/Lyrics.h"
#include "engine/MusicData.h"
#include "engine/SongLyrics.h"
#include "foundation/CocoaUtil.h"
#include "foundation/WideChar.h"

namespace Veltracore {

namespace {

bool asciiCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool asciiSmall(char c) { return c >= 'a' && c <= 'z'; }

// Bytes outside A to Z stay as they are, which leaves multi-byte UTF-8 characters intact.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (asciiCapital(c)) c = static_cast<char>(c + 32);
    return text;
}

// numerator / divisor, 0 for a divisor of 0.
double quotient(double numerator, double divisor) { return divisor == 0 ? 0.0 : numerator / divisor; }

enum class Token { Empty, Word, Symbols };

}  // namespace

// doWord looks words up in the global sets, which are empty until this call.
LyricsParser::LyricsParser() { initGlobals(); }

void LyricsParser::reset() {
    wordCounts.clear();
    words = quotedWords = commonWords = letters = sentences = syllables = sentenceWords = 0;
    complexWords = longWords = quoteMarks = capitalizedWords = reservedA = reservedB = 0;
    symbols = numbers = pronouns = profaneWords = finishedSentenceWords = stanzas = 0;
    firstPerson = secondPerson = thirdPerson = 0;
    lastLine = -2;
}

void LyricsParser::parse(std::wstring text) {
    reset();
    std::wstring token;
    Token kind = Token::Empty;
    int line = 0;
    const auto finish = [&] {
        if (kind == Token::Word)
            doWord(token, line);
        else if (kind == Token::Symbols)
            doSymbol(token);
        token.clear();
        kind = Token::Empty;
    };
    size_t i = 0;
    // A branch that calls finish without raising i lets the same character be seen again with an
    // empty token. Each pass either moves on or empties the token, so the loop ends.
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (wide::isSpace(static_cast<int>(c))) {
            // The line count rises first: a word ended by a newline carries
            // the next line's number.
            if (c == L'\n') ++line;
            if (kind != Token::Empty) finish();
            ++i;
        } else if (wide::isAlnum(static_cast<int>(c))) {
            if (kind == Token::Symbols) {
                finish();  // the character starts the next token
            } else {
                token += c;
                kind = Token::Word;
                ++i;
            }
        } else if (c == L'\'') {
            // Inside a word the apostrophe stays, so "don't" is one token; at the start it is
            // punctuation, so "'tis" gives the symbol "'" and the word "tis".
            token += c;
            if (kind == Token::Empty) kind = Token::Symbols;
            ++i;
        } else if (c == L'.') {
            if (kind == Token::Word) {
                // The full stop of a title stays with it; any other starts
                // the next token.
                const bool title = token == L"Mr" || token == L"Mrs" || token == L"Ms";
                // finish clears the token, so the title test has to come first. In "Mr. Smith" the
                // stop is then passed over: it counts as no symbol and the sentence goes on.
                finish();
                if (title) ++i;
            } else {
                token += c;
                kind = Token::Symbols;
                ++i;
            }
        } else if (kind == Token::Word) {
            finish();
        } else {
            token += c;
            kind = Token::Symbols;
            ++i;
        }
    }
    // The last token has no following character to end it.
    if (kind != Token::Empty) finish();
}

void LyricsParser::endSentence() {
    // Repeated stops, or a stop right after a stanza break, add no empty sentence.
    if (sentenceWords == 0) return;
    ++sentences;
    finishedSentenceWords += sentenceWords;
    sentenceWords = 0;
}

void LyricsParser::doWord(std::wstring word, int line) { doWord(squash(word), line); }

void LyricsParser::doWord(std::string word, int line) {
    if (lastLine + 1 < line) {
        ++stanzas;
        endSentence();
    }
    lastLine = line;

    ++words;
    // An odd number of marks so far means that a quotation is open.
    if (quoteMarks % 2 != 0) ++quotedWords;
    letters += static_cast<int32_t>(word.size());
    ++sentenceWords;

    std::string lower = lowerAscii(word);
    if (isNumber(word)) ++numbers;

    // Contractions and possessives count as their base word.
    std::string key = lower;
    bool common;
    const size_t p = lower.find('\'');
    const size_t n = lower.size();
    if (p == std::string::npos || p == 0) {
        common = top.count(lower) != 0;
    } else {
        std::string base;
        // Handles words ending in "n't": "don't" gives "do" by cutting three bytes, while "can't"
        // and "won't" would give "ca" and "wo" and so have their own bases.
        if (n > 4 && p == n - 2 && lower[n - 3] == 'n' && lower[n - 1] == 't') {
            if (n == 5 && lower[0] == 'c' && lower[1] == 'a')
                base = "can";
            else if (n == 5 && lower[0] == 'w' && lower[1] == 'o')
                base = "will";
            else
                base = lower.substr(0, n - 3);
        } else {
            base = lower.substr(0, p);
        }
        // A common base replaces the word. Otherwise only a possessive or a trailing apostrophe is
        // cut, as in "singer's" to "singer", and other contractions are counted whole.
        if (top.count(base) != 0) {
            lower = base;
            common = true;
        } else {
            common = false;
            if ((n > 3 && p == n - 2 && lower[n - 1] == 's') || p == n - 1) lower = base;
        }
        // The person and profanity look-ups use the base even where the counted word keeps its
        // ending, so "you're" is looked up as "you".
        key = base;
    }

    // The chain stops at the first set that holds the word, so a word raises the pronoun count at
    // most once and a pronoun is not tested for profanity.
    if (fp.count(key) != 0) {
        ++firstPerson;
        ++pronouns;
    } else if (sp.count(key) != 0) {
        ++secondPerson;
        ++pronouns;
    } else if (tp.count(key) != 0) {
        ++thirdPerson;
        ++pronouns;
    } else if (op.count(key) != 0) {
        ++pronouns;
    } else if (profane.count(key) != 0) {
        ++profaneWords;
    }
    if (common) ++commonWords;
    ++wordCounts[lower];

    int s = countSyllables(word);
    // A word without counted vowels, such as "42", still has one syllable.
    if (s == 0) s = 1;
    syllables += s;
    if (s > 2) ++complexWords;
    if (word.size() > 6) ++longWords;

    // sentenceWords already includes this word, so the first word of a sentence is left out; the
    // small second letter leaves out "I" and "USA".
    if (sentenceWords > 1 && word.size() > 1 && asciiCapital(word[0]) && asciiSmall(word[1])) ++capitalizedWords;
}

void LyricsParser::doSymbol(std::wstring symbol) { doSymbol(squash(symbol)); }

void LyricsParser::doSymbol(std::string symbol) {
    // A whole run is one symbol: "..." adds 1 and ends at most one sentence.
    ++symbols;
    if (symbol.find('.') != std::string::npos) endSentence();
    if (symbol.find('"') != std::string::npos) ++quoteMarks;
}

double LyricsParser::getFogIndex() {
    if (words == 0 || sentences == 0) return 0.0;
    // For 100 words, 10 sentences and 5 complex words this is 0.4 * (10 + 5) = 6.
    return 0.4 * (static_cast<double>(words) / sentences + 100.0 * complexWords / words);
}

double LyricsParser::getFleschKincaid() {
    if (words == 0 || sentences == 0) return 0.0;
    // Sentence length uses only the words of ended sentences, while syllables are taken over all
    // words. With 100 words in 10 ended sentences and 150 syllables: 3.9 + 17.7 - 15.59 = 6.01.
    return 0.39 * (static_cast<double>(finishedSentenceWords) / sentences) +
           11.8 * (static_cast<double>(syllables) / words) - 15.59;
}

void LyricsParser::apply(Lyrics& index, Song* song, SongLyrics& out) {
    std::vector<std::string> list;
    list.reserve(wordCounts.size());
    // The map's keys are distinct, so the song gets one hit per word, and the list names exactly
    // the words that a later removal must look up.
    for (const auto& [word, count] : wordCounts) {
        list.push_back(word);
        index.addWord(song, word, count);
    }
    out.setWords(list);

    const double w = words;
    const double s = sentences;
    // The order fixes each statistic's number: the word count has to stay at position 9, where
    // shareOfWords reads it.
    const double figures[SongLyrics::kStatistics] = {
        quotient(letters, w),
        quotient(syllables, w),
        quotient(complexWords, w),
        quotient(longWords, w),
        quotient(commonWords, w),
        quotient(firstPerson, w),
        quotient(secondPerson, w),
        quotient(thirdPerson, w),
        quotient(capitalizedWords, w),
        w,
        s,
        quotient(finishedSentenceWords, s),
        quotient(quoteMarks * 0.5, s),
        getFogIndex(),
        getFleschKincaid(),
        quotient(quotedWords * 2.0, quoteMarks),
        stanzas == 0 ? 0.0 : quotient(w, stanzas),
        quotient(reservedB * 100.0, s),
        quotient(reservedA * 100.0, s),
        quotient(symbols, w),
        quotient(pronouns, w),
        quotient(numbers, w),
        quotient(profaneWords, w),
    };
    // A long text's counts do not fit 16 bits: they are held at the limit
    // instead of wrapping around.
    for (int i = 0; i < SongLyrics::kStatistics; ++i) out.statistics[i] = truncatedAnalysisValue(figures[i]);
}

}  // namespace Veltracore
