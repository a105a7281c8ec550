#pragma once
// Analysis of song lyrics: the parser that counts a text's words, sentences,
// syllables and kinds of words, and the library-wide word index (word to the
// songs that use it, with counts) with the word profile, similar-song ranking
// and word search built on it. Words are narrow UTF-8 texts; only the ASCII
// letters change case.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {

class Engine;
class Song;
class SongLyrics;

// ---- word sets ----
// Common English words, pronouns by person, other pronouns and profanity;
// empty until initGlobals fills them.
extern std::set<std::string> top;
extern std::set<std::string> fp;
extern std::set<std::string> sp;
extern std::set<std::string> tp;
extern std::set<std::string> op;
extern std::set<std::string> profane;
// Fills the six word sets once.
void initGlobals();

// Words that are numbers are left out of word profiles where they are used
// (initially true).
extern bool skipNumbers;

// Every byte is a digit, '-', '.', ',' or '+' (true for an empty text).
bool isNumber(std::string text);
// Groups of consecutive small vowels (a e i o u y); a final 'e' is not
// looked at.
int countSyllables(std::string word);

// The word functions of lyric distances and of the overlap operators of
// expressions.
// Words are runs of ASCII letters, lowered; every other byte ends a word.
// Appends the words of the text in order, leaving out common words when
// skipCommon is set.
void getWords(std::string text, std::vector<std::string>& out, bool skipCommon);
// Whether a word of the text is one of `words`.
bool overlaps(std::vector<std::string>& words, std::string text, bool fillWordSets);
// The number of distinct words of `a` (common words left out when
// skipCommon is set) that `b` uses.
int overlaps(std::string a, std::string b, bool skipCommon);

class Lyrics;

// Counts one text at a time; see parse.
class LyricsParser {
public:
    // Normalised lower-case word to the number of its uses.
    std::map<std::string, int> wordCounts;
    int32_t words = 0;
    int32_t quotedWords = 0;
    int32_t commonWords = 0;
    int32_t letters = 0;
    int32_t sentences = 0;
    int32_t syllables = 0;
    int32_t sentenceWords = 0;  // words in the current sentence
    int32_t complexWords = 0;   // more than two syllables
    int32_t longWords = 0;      // more than 6 bytes
    int32_t quoteMarks = 0;
    int32_t capitalizedWords = 0;
    // No token advances these two; they keep the places of two statistics.
    int32_t reservedA = 0;
    int32_t reservedB = 0;
    int32_t symbols = 0;
    int32_t numbers = 0;
    int32_t pronouns = 0;
    int32_t profaneWords = 0;
    int32_t finishedSentenceWords = 0;
    int32_t stanzas = 0;
    int32_t firstPerson = 0;
    int32_t secondPerson = 0;
    int32_t thirdPerson = 0;
    int32_t lastLine = -2;

    LyricsParser();

    // Resets every counter and tokenises the text into words and runs of
    // punctuation.
    void parse(std::wstring text);
    void doWord(std::string word, int line);
    void doWord(std::wstring word, int line);
    void doSymbol(std::string symbol);
    void doSymbol(std::wstring symbol);
    // Adds the parsed words to the index for the song and fills `out` with
    // the word list and the 23 statistics.
    void apply(Lyrics& index, Song* song, SongLyrics& out);

    double getFogIndex();
    double getFleschKincaid();

private:
    void reset();
    void endSentence();
};

// One index entry: a song and how often it uses the word.
class WordHits {
public:
    Song* song;
    int32_t count;

    WordHits(Song* s, int c) : song(s), count(c) {}
    // Whether the song holds these lyrics data.
    bool matches(SongLyrics* lyrics) const;
};

// A word of a profile and its rating.
class WordRating {
public:
    std::string word;
    double rating;

    WordRating(std::string w, double r) : word(std::move(w)), rating(r) {}
};

using WordRatings = std::vector<std::unique_ptr<WordRating>>;

class Lyrics {
public:
    // Word to its hits, in byte order of the words. A word stays when its
    // last hit goes.
    std::map<std::string, std::vector<WordHits>> index;

    Lyrics() = default;
    Lyrics(const Lyrics&) = delete;
    Lyrics& operator=(const Lyrics&) = delete;

    // Parses the text into the song's lyrics data (custom field 7, created
    // when missing) and this index; earlier entries of the song go first.
    void addSong(Song* song, std::wstring text);
    // Removes the song's entries (nothing when it holds no lyrics data).
    void removeSong(Song* song);
    // Appends a hit of the song to the word's list.
    void addWord(Song* song, std::string word, int count);
    // Erases the first hit of the song from the word's list.
    void removeWord(Song* song, std::string word);
    // The count of the first hit of the word whose song holds `lyrics`; 0
    // when there is none.
    int getCount(std::string word, SongLyrics* lyrics) const;

    // Rates every word of the seeds: (seeds using it / seeds) times (its
    // share of each using seed's words, summed, / seeds). Appends to `out`.
    void getProfile(std::vector<SongLyrics*>& seeds, WordRatings& out) const;
    // The songs that share rated words with the seeds, by ascending score.
    void findSimilar(std::vector<Song*>& out, std::vector<Song*>& seeds, int unused) const;
    // The songs that use every indexed word of the query.
    void findSongs(std::vector<Song*>& out, std::wstring query) const;

    void writeExternal(DataOutput& out, const Engine* engine, std::map<std::wstring, int>& texts) const;
    // Throws "unsupported version", "Error reading cached string" and the
    // engine's song look-up errors.
    void readExternal(DataInput& in, Engine* engine, std::vector<const wchar_t*>& texts);
    static Lyrics* readFrom(DataInput& in, Engine* engine, std::vector<const wchar_t*>& texts);
};

// The song's lyrics data (custom field 7), or null.
SongLyrics* lyricsOf(const Song* song);
// count / the word count (statistic 9) of the lyrics, in real division; 0
// when the lyrics count no words.
double shareOfWords(int count, const SongLyrics* lyrics);

}  // namespace Veltracore
