/*
 * Splits lyrics into lower-case ASCII words, compares texts by the words they share, and holds the
 * word sets for common words, pronoun groups and profanity. The sets are empty until initGlobals
 * has run; the functions here that take a flag for it call it themselves, and other users of the
 * sets must do so first. Word splitting goes through scanWords, so the results of getWords and
 * both overlaps functions follow the same word boundaries. The number test and the syllable count
 * work on a single word and need no sets.
 */
#include <algorithm>
#include <mutex>

#include "engine/Lyrics.h"

namespace Veltracore {

// These sets are shared by the whole program and are filled together in initGlobals. They are not
// exclusive: "you" is in both top and sp, and "himself" in both top and tp.
std::set<std::string> top;
std::set<std::string> fp;
std::set<std::string> sp;
std::set<std::string> tp;
std::set<std::string> op;
std::set<std::string> profane;
bool skipNumbers = true;

namespace {

// The most common words of English text.
const char* const words[] = {
    "the",       "of",      "and",     "a",         "to",        "in",      "is",     "you",       "that",    "it",
    "he",        "for",     "was",     "on",        "are",       "as",      "with",   "his",       "they",    "at",
    "be",        "this",    "from",    "i",         "have",      "or",      "by",     "one",       "had",     "not",
    "but",       "what",    "all",     "were",      "when",      "we",      "there",  "can",       "an",      "your",
    "which",     "their",   "said",    "if",        "do",        "will",    "each",   "about",     "how",     "up",
    "out",       "them",    "then",    "she",       "many",      "some",    "so",     "these",     "would",   "other",
    "into",      "has",     "more",    "her",       "two",       "like",    "him",    "see",       "time",    "could",
    "no",        "make",    "than",    "first",     "been",      "its",     "who",    "now",       "people",  "my",
    "made",      "over",    "did",     "down",      "only",      "way",     "find",   "use",       "may",     "water",
    "long",      "little",  "very",    "after",     "words",     "called",  "just",   "where",     "most",    "know",
    "get",       "through", "back",    "much",      "before",    "go",      "good",   "new",       "write",   "our",
    "used",      "me",      "man",     "too",       "any",       "day",     "same",   "right",     "look",    "think",
    "also",      "around",  "another", "came",      "come",      "work",    "three",  "word",      "must",    "because",
    "does",      "part",    "even",    "place",     "well",      "such",    "here",   "take",      "why",     "things",
    "help",      "put",     "years",   "different", "away",      "again",   "off",    "went",      "old",     "number",
    "great",     "tell",    "men",     "say",       "small",     "every",   "found",  "still",     "between", "name",
    "should",    "mr",      "home",    "big",       "give",      "air",     "line",   "set",       "own",     "under",
    "read",      "last",    "never",   "us",        "left",      "end",     "along",  "while",     "might",   "next",
    "sound",     "below",   "saw",     "something", "thought",   "both",    "few",    "those",     "always",  "looked",
    "show",      "large",   "often",   "together",  "asked",     "house",   "don't",  "world",     "going",   "want",
    "important", "until",   "form",    "food",      "keep",      "feet",    "land",   "side",      "without", "boy",
    "once",      "life",    "enough",  "took",      "sometimes", "four",    "head",   "above",     "kind",    "began",
    "almost",    "live",    "page",    "got",       "earth",     "need",    "far",    "hand",      "high",    "year",
    "mother",    "light",   "parts",   "country",   "father",    "let",     "night",  "following", "picture", "being",
    "study",     "second",  "eyes",    "soon",      "times",     "story",   "boys",   "since",     "white",   "days",
    "ever",      "paper",   "hard",    "near",      "better",    "best",    "across", "during",    "today",   "others",
    "however",   "sure",    "means",   "knew",      "it's",      "try",     "told",   "young",     "miles",   "ways",
    "thing",     "whole",   "hear",    "example",   "heard",     "several", "change", "answer",    "room",    "against",
    "top",       "turned",  "learn",   "point",     "play",      "toward",  "five",   "using",     "himself", "usually",
};

const char* const fpWords[] = {
    "i", "me", "my", "mine", "myself", "we", "us", "ours", "ourself", "ourselves",
};

const char* const spWords[] = {
    "you",
    "your",
    "yours",
    "yourself",
};

const char* const tpWords[] = {
    "he",      "she",  "him",  "her",   "his",    "hers",        "himself",    "hisself",
    "herself", "they", "them", "their", "theirs", "theirselves", "themselves", "theirself",
};

const char* const opWords[] = {
    "it",   "its",   "these",     "those", "this", "that",    "there",
    "here", "which", "whichever", "who",   "whom", "whoever", "whomever",
};

// A set lookup matches the whole string, so an inflected form needs an entry of its own, as with
// "piss" and "pissed". Entries must be in lower case to match the words that scanWords yields.
const char* const profanity[] = {
    "cunt",  "motherfucker", "cocksucker", "fuck",     "fucked", "fucking", "wanker",   "bastard",
    "bitch", "shit",         "bollocks",   "asshole",  "piss",   "pissed",  "crap",     "bloody",
    "hell",  "damn",         "goddamn",    "bullshit", "tit",    "tits",    "nigger",   "ass",
    "dick",  "cock",         "twat",       "faggot",   "prick",  "arse",    "arsehole",
};

// Taking the array by reference lets the compiler deduce its length, so a list can grow without a
// count to maintain.
template <size_t N>
void fill(std::set<std::string>& set, const char* const (&list)[N]) {
    for (const char* word : list) set.insert(word);
}

}  // namespace

void initGlobals() {
    // Parsers and the word functions may start on several threads at once;
    // the sets are filled exactly once, before any of them reads one.
    static std::once_flag filled;
    // A thread that arrives during the filling waits here until it is complete, so on return the
    // sets can be read without a lock as long as nobody changes them.
    std::call_once(filled, [] {
        if (!top.empty()) return;
        fill(top, words);
        fill(fp, fpWords);
        fill(sp, spWords);
        fill(tp, tpWords);
        fill(op, opWords);
        fill(profane, profanity);
    });
}

// Tests the characters, not the form: "-3.5" and "1,000" pass, and so does "1-2", while "3rd"
// fails. An empty text has no character to reject it and also answers true.
bool isNumber(std::string text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',' || c == '+')) return false;
    return true;
}

namespace {
// Knows lower-case letters only, so words must be lowered before their syllables are counted.
bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
}  // namespace

// Estimates syllables as the number of unbroken vowel runs, after dropping one final "e" as
// silent. "orange" becomes "orang" with the runs "o" and "a", giving 2; "beautiful" has "eau", "i"
// and "u", giving 3. The result can be 0, as for "the".
int countSyllables(std::string word) {
    size_t end = word.size();
    if (end > 0 && word[end - 1] == 'e') --end;
    int groups = 0;
    bool inGroup = false;
    for (size_t i = 0; i < end; ++i) {
        const bool vowel = isVowel(word[i]);
        if (vowel && !inGroup) ++groups;
        inGroup = vowel;
    }
    return groups;
}

namespace {

// Calls f with each word of the text: runs of ASCII letters, lowered.
template <typename F>
void scanWords(const std::string& text, F&& f) {
    std::string word;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            // In ASCII a lower-case letter lies 32 above its capital: 'A' is 65 and 'a' is 97.
            word += static_cast<char>(c + 32);
        } else if (c >= 'a' && c <= 'z') {
            word += c;
        } else if (!word.empty()) {
            // Any other byte ends the word, including digits, apostrophes and the bytes of
            // non-ASCII letters: "Don't" yields "don" and "t". The string is reused for the next
            // word, so f must copy what it wants to keep.
            f(word);
            word.clear();
        }
    }
    // A text that ends in a letter has no separator after its last word, so that word is passed on
    // here.
    if (!word.empty()) f(word);
}

}  // namespace

// Appends to out without clearing it, and keeps repeated words in text order.
void getWords(std::string text, std::vector<std::string>& out, bool skipCommon) {
    if (skipCommon) initGlobals();
    scanWords(text, [&](const std::string& word) {
        if (!skipCommon || top.count(word) == 0) out.push_back(word);
    });
}

// The entries of words must be in lower case, as the scanned words are. The flag only fills the
// shared sets and does not affect the answer.
bool overlaps(std::vector<std::string>& words, std::string text, bool fillWordSets) {
    if (fillWordSets) initGlobals();
    bool found = false;
    scanWords(text, [&](const std::string& word) {
        // scanWords cannot be stopped early, so once a match is found this test merely spares the
        // remaining searches.
        if (!found && std::find(words.begin(), words.end(), word) != words.end()) found = true;
    });
    return found;
}

int overlaps(std::string a, std::string b, bool skipCommon) {
    if (skipCommon) initGlobals();
    std::set<std::string> left;
    scanWords(a, [&](const std::string& word) {
        if (!skipCommon || top.count(word) == 0) left.insert(word);
    });
    int shared = 0;
    // erase answers 1 the first time a word is met and 0 afterwards, so a shared word counts once
    // however often it is repeated. Without skipping, "love me love" and "love, love you" share 1.
    // Common words need no test here, as they were kept out of left.
    scanWords(b, [&](const std::string& word) { shared += static_cast<int>(left.erase(word)); });
    return shared;
}

}  // namespace Veltracore
