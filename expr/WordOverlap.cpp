/*
 * Splits text into lower-case ASCII words and compares texts by the words they share. A single
 * scanner, forEachWord, drives the list builder and both overlap tests, handing each word to a
 * small visitor, so the words of one call always match those of another. The common-word table is
 * consulted only where a caller asks for it to be skipped. Nothing is kept between calls except
 * the lookup set built from that table.
 */
#include "expr/WordOverlap.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// The common words of lyrics analysis, in their original order.
constexpr std::string_view kCommonWords[] = {
    "the",     "of",      "and",       "a",         "to",       "in",      "is",     "you",       "that",
    "it",      "he",      "for",       "was",       "on",       "are",     "as",     "with",      "his",
    "they",    "at",      "be",        "this",      "from",     "i",       "have",   "or",        "by",
    "one",     "had",     "not",       "but",       "what",     "all",     "were",   "when",      "we",
    "there",   "can",     "an",        "your",      "which",    "their",   "said",   "if",        "do",
    "will",    "each",    "about",     "how",       "up",       "out",     "them",   "then",      "she",
    "many",    "some",    "so",        "these",     "would",    "other",   "into",   "has",       "more",
    "her",     "two",     "like",      "him",       "see",      "time",    "could",  "no",        "make",
    "than",    "first",   "been",      "its",       "who",      "now",     "people", "my",        "made",
    "over",    "did",     "down",      "only",      "way",      "find",    "use",    "may",       "water",
    "long",    "little",  "very",      "after",     "words",    "called",  "just",   "where",     "most",
    "know",    "get",     "through",   "back",      "much",     "before",  "go",     "good",      "new",
    "write",   "our",     "used",      "me",        "man",      "too",     "any",    "day",       "same",
    "right",   "look",    "think",     "also",      "around",   "another", "came",   "come",      "work",
    "three",   "word",    "must",      "because",   "does",     "part",    "even",   "place",     "well",
    "such",    "here",    "take",      "why",       "things",   "help",    "put",    "years",     "different",
    "away",    "again",   "off",       "went",      "old",      "number",  "great",  "tell",      "men",
    "say",     "small",   "every",     "found",     "still",    "between", "name",   "should",    "mr",
    "home",    "big",     "give",      "air",       "line",     "set",     "own",    "under",     "read",
    "last",    "never",   "us",        "left",      "end",      "along",   "while",  "might",     "next",
    "sound",   "below",   "saw",       "something", "thought",  "both",    "few",    "those",     "always",
    "looked",  "show",    "large",     "often",     "together", "asked",   "house",  "don't",     "world",
    "going",   "want",    "important", "until",     "form",     "food",    "keep",   "feet",      "land",
    "side",    "without", "boy",       "once",      "life",     "enough",  "took",   "sometimes", "four",
    "head",    "above",   "kind",      "began",     "almost",   "live",    "page",   "got",       "earth",
    "need",    "far",     "hand",      "high",      "year",     "mother",  "light",  "parts",     "country",
    "father",  "let",     "night",     "following", "picture",  "being",   "study",  "second",    "eyes",
    "soon",    "times",   "story",     "boys",      "since",    "white",   "days",   "ever",      "paper",
    "hard",    "near",    "better",    "best",      "across",   "during",  "today",  "others",    "however",
    "sure",    "means",   "knew",      "it's",      "try",      "told",    "young",  "miles",     "ways",
    "thing",   "whole",   "hear",      "example",   "heard",    "several", "change", "answer",    "room",
    "against", "top",     "turned",    "learn",     "point",    "play",    "toward", "five",      "using",
    "himself", "usually"};

// The set is built on the first call and then shared. Its views point into string literals, which
// live as long as the program, so no text is copied.
const std::unordered_set<std::string_view>& commonWords() {
    static const std::unordered_set<std::string_view> set(std::begin(kCommonWords), std::end(kCommonWords));
    return set;
}

// Plain range tests keep the result independent of the locale. Bytes of multi-byte UTF-8
// characters fall outside both ranges and so separate words: "naïve" gives "na" and "ve". An
// apostrophe separates too, so "don't" gives "don" and "t".
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Visits the words in text order, repeats included; empty text or text without letters makes no
// visit.
template <typename Visit>
void forEachWord(const std::string& text, Visit visit) {
    // One buffer serves every word, so a visitor that keeps a word must copy it, as push_back and
    // insert do here.
    std::string word;
    for (size_t i = 0; i < text.size();) {
        if (!isLetter(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        word.clear();
        // Stops on the first non-letter or at the end of the text, so a word that closes the text
        // is still visited.
        while (i < text.size() && isLetter(static_cast<unsigned char>(text[i]))) {
            char c = text[i++];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            word += c;
        }
        visit(word);
    }
}

}  // namespace

// The match is exact, so "The" is not found; words from the scanner are already folded.
bool isCommonWord(const std::string& word) { return commonWords().count(word) != 0; }

void getWords(const std::string& text, std::vector<std::string>& out, bool skipCommon) {
    forEachWord(text, [&](const std::string& w) {
        if (!skipCommon || !isCommonWord(w)) out.push_back(w);
    });
}

// The list entries must be lower case already, since they are compared as they stand with folded
// words. An empty list gives false.
bool overlaps(const std::vector<std::string>& words, const std::string& text, bool) {
    bool found = false;
    forEachWord(text, [&](const std::string& w) {
        // Once a match is found the scan still runs to the end, but the list is no longer
        // searched.
        if (!found && std::find(words.begin(), words.end(), w) != words.end()) found = true;
    });
    return found;
}

int overlaps(const std::string& a, const std::string& b, bool skipCommon) {
    std::unordered_set<std::string> set;
    forEachWord(a, [&](const std::string& w) {
        // Filtering the first text is enough: a common word left out of the set cannot be matched
        // by the second text.
        if (!skipCommon || !isCommonWord(w)) set.insert(w);
    });
    int count = 0;
    forEachWord(b, [&](const std::string& w) {
        // Erasing a matched word makes its repeats count once. For "Love me love" and "love LOVE
        // me" the set is {love, me}: the first "love" and "me" count, giving 2, or 1 with common
        // words skipped.
        if (set.erase(w) != 0) ++count;
    });
    return count;
}
