/*
 * Each query answers ASCII by plain comparison, turns away values outside the Unicode range, and
 * asks the C library with an explicit locale for the rest, leaving the process locale alone.
 * Without that locale, characters from 0x80 up belong to no class and keep their case.
 */
#include "foundation/WideChar.h"

#include <locale.h>
#include <wctype.h>

namespace wide {
namespace {

// Looked up once, on first use, and kept for the life of the process; initialization of a static
// local is thread-safe. The second spelling is tried when the first is not found, and null means
// neither was.
locale_t unicodeLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// Keeps negative values and those above the last code point from reaching the wint_t cast.
bool valid(int ch) { return ch >= 0 && ch <= 0x10FFFF; }

// ASCII characters are answered without the tables.
bool ascii(int ch) { return ch >= 0 && ch < 0x80; }
bool asciiUpper(int ch) { return ch >= 'A' && ch <= 'Z'; }
bool asciiLower(int ch) { return ch >= 'a' && ch <= 'z'; }

}  // namespace

bool isUpper(int ch) {
    if (ascii(ch)) return asciiUpper(ch);
    if (!valid(ch)) return false;
    if (locale_t l = unicodeLocale()) return iswupper_l(static_cast<wint_t>(ch), l) != 0;
    return ch >= 'A' && ch <= 'Z';
}

bool isLower(int ch) {
    if (ascii(ch)) return asciiLower(ch);
    if (!valid(ch)) return false;
    if (locale_t l = unicodeLocale()) return iswlower_l(static_cast<wint_t>(ch), l) != 0;
    return ch >= 'a' && ch <= 'z';
}

bool isAlpha(int ch) {
    if (ascii(ch)) return asciiUpper(ch) || asciiLower(ch);
    if (!valid(ch)) return false;
    if (locale_t l = unicodeLocale()) return iswalpha_l(static_cast<wint_t>(ch), l) != 0;
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool isAlnum(int ch) {
    if (ascii(ch)) return asciiUpper(ch) || asciiLower(ch) || (ch >= '0' && ch <= '9');
    if (!valid(ch)) return false;
    if (locale_t l = unicodeLocale()) return iswalnum_l(static_cast<wint_t>(ch), l) != 0;
    return false;
}

bool isSpace(int ch) {
    // The range from tab to carriage return is codes 9 to 13.
    if (ascii(ch)) return ch == ' ' || (ch >= '\t' && ch <= '\r');
    if (!valid(ch)) return false;
    if (locale_t l = unicodeLocale()) return iswspace_l(static_cast<wint_t>(ch), l) != 0;
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

int toLower(int ch) {
    if (ascii(ch)) return asciiUpper(ch) ? ch + 32 : ch;
    // A value that is no code point comes back unchanged.
    if (!valid(ch)) return ch;
    if (locale_t l = unicodeLocale()) return static_cast<int>(towlower_l(static_cast<wint_t>(ch), l));
    return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
}

int toUpper(int ch) {
    if (ascii(ch)) return asciiLower(ch) ? ch - 32 : ch;
    if (!valid(ch)) return ch;
    if (locale_t l = unicodeLocale()) return static_cast<int>(towupper_l(static_cast<wint_t>(ch), l));
    return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
}

}  // namespace wide
