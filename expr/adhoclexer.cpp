// The scanner of the expression language. Longest match wins; of two rules of
// the same length the keyword wins, so "and" is a keyword and "andx" an
// identifier. Keywords ignore case; only ASCII bytes outside quoted strings
// have a meaning, every other byte is skipped.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <string>

#include "expr/Expression.h"
#include "expr/ParseExpression.h"
#include "expr/ParseState.h"

namespace {

struct Keyword {
    const char* text;
    int token;
};

constexpr Keyword kKeywords[] = {
    {"and", 262},      {"seed", 267},       {"day", 283},   {"hour", 284},    {"week", 286},     {"minute", 285},
    {"days", 287},     {"hours", 288},      {"weeks", 290}, {"minutes", 289}, {"contains", 275}, {"casecontains", 277},
    {"overlap", 261},  {"not", 264},        {"or", 263},    {"is", 268},      {"with", 257},     {"without", 258},
    {"endswith", 281}, {"startswith", 282}, {"by", 280},    {"field", 291},   {"strlen", 259},   {"abs", 260},
    {"filter", 265},   {"playlist", 266},   {"param", 292},
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierByte(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int keywordToken(const std::string& word) {
    for (const Keyword& k : kKeywords) {
        size_t i = 0;
        while (k.text[i] != 0 && i < word.size() && lower(word[i]) == k.text[i]) ++i;
        if (k.text[i] == 0 && i == word.size()) return k.token;
    }
    return -1;
}

// Rule 35: digits read as a 32-bit signed integer, which saturates as the
// 32-bit C library's conversion did.
double integerLiteral(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<double>(value);
}

double decimalLiteral(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The length of a number literal starting at p (rules 34 to 36), 0 when none
// starts there; decimal tells whether it has a point.
size_t numberLength(const char* p, bool& decimal) {
    size_t i = 0;
    if (p[i] == '-') ++i;
    size_t digits = 0;
    while (isDigit(p[i + digits])) ++digits;
    if (digits > 0) {
        i += digits;
        decimal = p[i] == '.';
        if (decimal) {
            ++i;
            while (isDigit(p[i])) ++i;
        }
        return i;
    }
    if (p[i] == '.' && isDigit(p[i + 1])) {
        decimal = true;
        ++i;
        while (isDigit(p[i])) ++i;
        return i;
    }
    return 0;
}

}  // namespace

int adhoclex(ParseState& state, Expression** value) {
    *value = nullptr;
    const char*& p = state.cur;
    for (;;) {
        const char c = *p;
        if (c == 0) return 0;
        if (isLetter(c) || c == '_') {
            const char* start = p;
            while (isIdentifierByte(*p)) ++p;
            const std::string word(start, p);
            const int keyword = keywordToken(word);
            if (keyword >= 0) return keyword;
            return lookup_id(word.c_str(), state.parseType, state, value);
        }
        if (c == '"' || c == '\'') {
            const char* end = p + 1;
            while (*end != 0 && *end != c && *end != '\\') ++end;
            if (*end == c) {
                *value = make_string_constant(std::string(p + 1, end));
                p = end + 1;
                return 274;
            }
            ++p;  // not a string: the quote is skipped
            continue;
        }
        bool decimal = false;
        if (const size_t n = numberLength(p, decimal); n > 0) {
            const std::string text(p, p + n);
            p += n;
            *value = new NumberExpression(decimal ? decimalLiteral(text) : integerLiteral(text));
            return 273;
        }
        const char next = p[1];
        ++p;
        switch (c) {
            case '|':
                if (next == '|') return ++p, 263;
                return '|';
            case '&':
                if (next == '&') return ++p, 262;
                continue;
            case '!':
                if (next == '=') return ++p, 271;
                return 264;
            case '>':
                if (next == '=') return ++p, 269;
                return '>';
            case '<':
                if (next == '=') return ++p, 270;
                return '<';
            case '=':
                if (next == '=') ++p;
                return '=';
            case '(':
            case ')':
            case ',':
            case '-':
            case '+':
            case '*':
            case '/':
            case '%':
                return c;
            default:
                continue;  // blanks and every other byte
        }
    }
}

void reportParseError(ParseState& state) {
    state.errors |= 1;
    static const char empty[] = "";
    state.cur = empty;
    state.top = empty;
}
