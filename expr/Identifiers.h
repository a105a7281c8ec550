#pragma once
// Identifier resolution: aliases, built-in names, power words, and the "by"
// clause of noun phrases.
#include <cstddef>
#include <map>
#include <string>

class Expression;

struct PowerWord {
    Expression* expression;  // owned
    int type;                // the token the word yields

    PowerWord(Expression* e, int t) : expression(e), type(t) {}
    ~PowerWord();
    PowerWord(const PowerWord&) = delete;
    PowerWord& operator=(const PowerWord&) = delete;
};

extern std::map<std::string, std::string> aliases;
extern std::map<std::string, PowerWord*> powerwords;
// The acoustic group of identifiers; the library's calibration reads the
// same switch.
namespace Veltracore {
extern bool acousticPowerWords;
}
using Veltracore::acousticPowerWords;
// The social group of identifiers.
extern bool socialPowerWords;

// All power words of a file together hold at most this much (room for
// thousands of real words, some tens of megabytes at most), and the file's
// definitions together copy at most this much out of earlier words, whether
// they are kept, replaced later or refused; a definition past either, or
// larger than kParseBudget once resolved, is ignored like a line that does
// not parse.
constexpr size_t kMaxVocabularyNodes = size_t{1} << 19;
constexpr size_t kMaxVocabularyText = size_t{1} << 23;

// Replaces the aliases, power words and user expression fields with those of
// the file.
void loadPowerWords(const wchar_t* path);
// Trims white space at both ends in place; returns the first kept byte.
char* pwtrim(char* s);
// The test of a "by" clause: an artist type for men, women, groups and
// collaborations, else an artist-contains test. Takes the text node.
Expression* create_by_expression(Expression* text);
