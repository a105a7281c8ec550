/*
 * Compares, searches, recases and cleans text for names and titles. Most of the wide-text matching
 * rests on mash, which reduces a character to an unaccented lower-case key, and on ignoreChar,
 * which picks the punctuation to pass over; isSpaceKey and mashKey are quick routes to the same
 * answers for ASCII. The narrow searches fold ASCII letters only and leave other bytes as they
 * are. Nearly everything works on its arguments alone; the one object with state is
 * StringConcatenator, which gathers pieces and joins them on request.
 */
#include "foundation/textutil.h"

#include "foundation/CocoaUtil.h"
#include "foundation/WideChar.h"
#include "foundation/paths.h"

#include <cstring>
#include <cwchar>

// ---- Character folding --------------------------------------------------------

int removeAccents(int ch) {
    // Quick way out for the bulk of text: the lowest and highest codes with an entry are 154 and
    // 345. Codes in between without an entry, such as 197, also come back unchanged.
    if (ch < 154 || ch > 345) return ch;
    switch (ch) {
        case 154:
            return 's';
        case 180:
            return 'a';
        case 199:
            return 'C';
        case 209:
            return 'N';
        case 221:
            return 'Y';
        case 231:
            return 'c';
        case 241:
            return 'n';
        case 253:
        case 255:
            return 'y';
        case 269:
            return 'c';
        case 345:
            return 'r';
        default:
            break;
    }
    if (ch >= 192 && ch <= 196) return 'A';
    if (ch >= 200 && ch <= 203) return 'E';
    if (ch >= 204 && ch <= 207) return 'I';
    if (ch >= 210 && ch <= 214) return 'O';
    if (ch >= 217 && ch <= 220) return 'U';
    if (ch >= 224 && ch <= 228) return 'a';
    if (ch >= 232 && ch <= 235) return 'e';
    if (ch >= 236 && ch <= 239) return 'i';
    if (ch >= 242 && ch <= 246) return 'o';
    if (ch >= 249 && ch <= 252) return 'u';
    return ch;
}

int mash(int ch) {
    // The accent goes first, so that the case step sees a plain letter: 199 becomes 'C' and then
    // 'c', the same key that 231 gets.
    ch = removeAccents(ch);
    return wide::isUpper(ch) ? wide::toLower(ch) : ch;
}

int getChar(const wchar_t* s, int index) { return mash(s[index]); }

bool ignoreChar(int ch) {
    switch (ch) {
        case ',':
        case '-':
        case '"':
        case '.':
        case '\'':
        case ':':
        case '_':
        case ';':
        case '/':
        case '\\':
        case '+':
        case '!':
        case '(':
        case ')':
        case '[':
        case ']':
        case '?':
            return true;
        default:
            return false;
    }
}

int getChar(wchar_t ch) { return ch; }

int ungetChar(int ch) { return ch; }

// ---- Comparison and search -------------------------------------------------------

namespace {

// wide::isSpace and mash, answered without the tables for ASCII.
inline bool isSpaceKey(int c) {
    // The unsigned cast turns a negative value into a large one, so it takes the table route
    // instead of passing for ASCII.
    if (static_cast<unsigned>(c) < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return wide::isSpace(c);
}

inline int mashKey(int c) {
    if (static_cast<unsigned>(c) < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return mash(c);
}

// The case fold of wcsicmp: upper case, then lower case.
inline int foldCase(int c) {
    if (static_cast<unsigned>(c) < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Going through upper case first gives one key to characters that share an upper-case form
    // even when their lower-case forms differ.
    return wide::toLower(wide::toUpper(c));
}

// True when nothing but white space and punctuation is left from p on.
bool onlyIgnorableLeft(const wchar_t* p) {
    // Scans to the terminating zero, so an empty rest counts as ignorable. The comparison below
    // uses this to tell white space inside a text from white space that merely trails it.
    for (; *p; ++p)
        if (!isSpaceKey(*p) && !ignoreChar(*p)) return false;
    return true;
}

int asciiUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

}  // namespace

// Walks both texts in step, taking one significant character from each per round. "AC/DC" and
// "acdc" give 0: the slash is passed over in a, the four remaining keys agree, and both texts then
// end together.
int compareToIgnorePunctuation(const wchar_t* a, const wchar_t* b) {
    if (!a) a = L"";
    if (!b) b = L"";
    for (;;) {
        // Next significant character of a; a white-space run counts as its
        // first character, and ends a when only white space or punctuation
        // follows it.
        if (*a == 0 || (isSpaceKey(*a) && onlyIgnorableLeft(a))) {
            while (*b && ignoreChar(*b)) ++b;
            // a has ended, so b is equal if it holds nothing significant any more, and otherwise
            // it is the longer text and sorts after a.
            return onlyIgnorableLeft(b) ? 0 : -1;
        }
        int ca = *a;
        if (ignoreChar(ca)) {
            ++a;
            continue;
        }
        ++a;
        // The rest of the run is dropped but its first character is still compared by value, so a
        // tab and a space do not match.
        if (isSpaceKey(ca))
            while (isSpaceKey(*a)) ++a;

        while (*b && ignoreChar(*b)) ++b;
        if (*b == 0) return 1;
        int cb = *b++;
        if (isSpaceKey(cb)) {
            while (isSpaceKey(*b)) ++b;
            // b ends at this white space while a still has a significant character in ca, so a is
            // the longer text. Without this test the trailing space would be compared as if it
            // were part of b.
            if (onlyIgnorableLeft(b)) return 1;
        }
        int ka = mashKey(ca), kb = mashKey(cb);
        // A difference of keys, so callers may rely on the sign only, not on the size.
        if (ka != kb) return ka - kb;
    }
}

int compareIgnoreCase(const wchar_t* a, const wchar_t* b) {
    if (!a) a = L"";
    if (!b) b = L"";
    for (;; ++a, ++b) {
        const int ca = *a, cb = *b;
        // Must come before the folding and the step forward: it stops the loop at the shorter
        // text's zero, so neither pointer runs past its end.
        if (ca == 0 || cb == 0) return ca == cb ? 0 : (ca == 0 ? -1 : 1);
        if (ca == cb) continue;
        const int ka = foldCase(ca), kb = foldCase(cb);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
}

int indexOfIgnoreCase(const wchar_t* haystack, const wchar_t* needle) {
    // An empty needle is found at 0 even in a null haystack, because this test comes first.
    if (!needle || *needle == 0) return 0;
    if (!haystack) return -1;
    size_t hl = wcslen(haystack), nl = wcslen(needle);
    // mash maps one character to one character, so lengths can be compared directly and the index
    // returned is valid in the unfolded haystack.
    if (nl > hl) return -1;
    for (size_t i = 0; i + nl <= hl; ++i) {
        size_t k = 0;
        while (k < nl && mash(haystack[i + k]) == mash(needle[k])) ++k;
        if (k == nl) return static_cast<int>(i);
    }
    return -1;
}

// Slides a window of the needle's length over the haystack and widens it by one for each
// punctuation mark skipped. For "AC/DC" and "acdc" the window ends at index 3, the slash moves
// that to 4, which is still below the length 5, and the result is 0. The needle's characters are
// compared as given, so an upper-case letter in it never matches.
int indexOfIgnorePunctuation(const wchar_t* haystack, const wchar_t* needle) {
    size_t hl = haystack ? wcslen(haystack) : 0;
    size_t nl = needle ? wcslen(needle) : 0;
    if (hl == 0) return nl == 0 ? 0 : -1;
    if (nl == 0) return 0;
    if (nl > hl) return -1;
    for (size_t i = 0; i + nl <= hl; ++i) {
        if (mash(haystack[i]) != needle[0]) continue;
        size_t windowEnd = i + nl - 1;  // last haystack index of the window
        size_t p = i + 1, k = 1;
        bool matched = true;
        while (k < nl) {
            if (ignoreChar(haystack[p])) {
                ++p;
                // Keeps p inside the haystack. For a needle without punctuation, giving up
                // altogether is right: too few significant characters are left from here, and a
                // later start would have no more.
                if (++windowEnd >= hl) return -1;
                continue;
            }
            if (mash(haystack[p]) != needle[k]) {
                matched = false;
                break;
            }
            ++p;
            ++k;
        }
        if (matched) return static_cast<int>(i);
    }
    return -1;
}

bool endsWithIgnoreCase(const wchar_t* s, const wchar_t* suffix) {
    return s != nullptr && hasSuffix(s, wcslen(s), suffix);
}

const char* strichr(const char* s, int ch) {
    if (!s) return nullptr;
    int want = asciiUpper(ch);
    for (const char* p = s;; ++p) {
        // Tested before the end of the text, so that a search for 0 returns the terminator. Bytes
        // are read as 0 to 255, so a negative ch finds nothing.
        if (asciiUpper(static_cast<unsigned char>(*p)) == want) return p;
        if (*p == 0) return nullptr;
    }
}

const char* stristr(const char* haystack, const char* needle) {
    if (!haystack || !needle) return nullptr;
    if (*needle == 0) return haystack;
    for (const char* h = haystack; *h; ++h) {
        const char* a = h;
        const char* b = needle;
        while (*a && *b && asciiUpper(static_cast<unsigned char>(*a)) == asciiUpper(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*b == 0) return h;
        // The haystack ran out in the middle of a partial match; each later start has even fewer
        // characters, so the search can stop.
        if (*a == 0) return nullptr;
    }
    return nullptr;
}

int ifind(const std::string& s, const char* needle) {
    const char* found = stristr(s.c_str(), needle);
    return found ? static_cast<int>(found - s.c_str()) : -1;
}

bool matches(const unsigned char* a, int lengthA, const unsigned char* b, int lengthB) {
    if (lengthA != lengthB) return false;
    // Two empty blocks are equal whatever their pointers are. Past this point the length is
    // positive, and a null pointer equals only another null.
    if (lengthA <= 0) return true;
    if (!a || !b) return a == b;
    return std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0;
}

bool auids_are_equal(const std::string& a, const std::string& b) {
    auto strip = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != '-') out += static_cast<char>(asciiUpper(static_cast<unsigned char>(c)));
        return out;
    };
    return strip(a) == strip(b);
}

// ---- Names and case -------------------------------------------------------------------

const wchar_t* getSortName(const wchar_t* name) {
    if (!name) return name;
    const wchar_t* p = name;
    size_t article = 0;
    // The tests run left to right and stop at the first mismatch, so a short name is never read
    // beyond its zero. The white-space test keeps "Theory" and "Anthem" whole.
    if (asciiUpper(p[0]) == 'T' && asciiUpper(p[1]) == 'H' && asciiUpper(p[2]) == 'E' && isSpaceKey(p[3]))
        article = 3;
    else if (asciiUpper(p[0]) == 'A' && isSpaceKey(p[1]))
        article = 1;
    else if (asciiUpper(p[0]) == 'A' && asciiUpper(p[1]) == 'N' && isSpaceKey(p[2]))
        article = 2;
    if (article == 0) return name;
    p += article;
    while (isSpaceKey(*p)) ++p;
    // A name that is only an article, such as "The ", is returned whole instead of as an empty
    // sort key.
    return *p ? p : name;
}

namespace {

// Words with a fixed spelling, matched without regard to case and returned as written here, so
// "dj" gives "DJ". The bound must equal the number of entries: a slot left over would be a null
// pointer passed to wcsicmp.
const wchar_t* const kForced[26] = {L"vs",  L"vs.",  L"feat", L"featuring", L"feat.", L"DJ",   L"MC",  L"TV", L"MTV",
                                    L"EP",  L"LP",   L"I",    L"II",        L"III",   L"IIII", L"IV",  L"V",  L"VI",
                                    L"VII", L"VIII", L"IX",   L"X",         L"BWV",   L"YMCA", L"NYC", L"R&B"};

const wchar_t* const kSmall[33] = {L"a",   L"and", L"an", L"as",  L"at", L"but", L"by", L"for", L"in",  L"'n'", L"n'",
                                   L"nor", L"of",  L"o'", L"on",  L"or", L"the", L"to", L"der", L"und", L"de",  L"du",
                                   L"et",  L"la",  L"le", L"les", L"un", L"une", L"y",  L"con", L"di",  L"da",  L"del"};

}  // namespace

// Tries the small words, then the fixed spellings, then plain capitalisation. With
// keepSmallWordsLower off, the first list is skipped and "the" becomes "The" by the last step.
std::wstring guessWordCase(const std::wstring& word, bool capitalizeSmallWord, bool keepSmallWordsLower) {
    if (keepSmallWordsLower) {
        for (const wchar_t* small : kSmall) {
            if (wcsicmp(word.c_str(), small) == 0) {
                std::wstring out = small;
                if (capitalizeSmallWord) out[0] = static_cast<wchar_t>(wide::toUpper(out[0]));
                return out;
            }
        }
    }
    for (const wchar_t* forced : kForced)
        if (wcsicmp(word.c_str(), forced) == 0) return forced;
    std::wstring out = word;
    // A hyphen or full stop opens a new segment, an apostrophe does not: "jay-z" gives "Jay-Z" and
    // "don't" gives "Don't". Digits leave the flag set, so "2pac" becomes "2Pac".
    bool segmentStart = true;
    for (wchar_t& c : out) {
        if (wide::isAlpha(c)) {
            c = static_cast<wchar_t>(segmentStart ? wide::toUpper(c) : wide::toLower(c));
            segmentStart = false;
        } else if (c == L'-' || c == L'.') {
            segmentStart = true;
        }
    }
    return out;
}

std::wstring guessCase(const std::wstring& text, bool keepSmallWordsLower) {
    std::vector<std::wstring> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && wide::isSpace(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !wide::isSpace(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    std::wstring out;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w > 0) out += L' ';
        // Small words are capitalised at both ends of a title: "the end of the" gives "The End of
        // The". Splitting and rejoining also reduces each white-space run to one space.
        bool edge = w == 0 || w + 1 == words.size();
        out += guessWordCase(words[w], edge, keepSmallWordsLower);
    }
    return out;
}

// Puts a space before an upper-case letter unless white space, or white space and then
// non-letters, comes before it. "HelloWorld" becomes " Hello World", with a leading space because
// flag starts out true; "a (Bc" stays as it is.
std::wstring separateWords(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 4);
    bool flag = true;
    for (wchar_t c : text) {
        if (flag) {
            if (wide::isUpper(c)) out += L' ';
            flag = !wide::isSpace(c);
        } else {
            flag = wide::isAlpha(c);
        }
        out += c;
    }
    return out;
}

// ---- Clean-up -------------------------------------------------------------------------------

std::wstring truncate(const std::wstring& text, int mode, int maxLength, const std::wstring& marker) {
    long long length = static_cast<long long>(text.size());
    if (length <= maxLength) return text;
    long long m = static_cast<long long>(marker.size());
    // k is the number of characters kept from the text once the marker, or two of them in mode 3,
    // is paid for. The sum is signed so that it can drop below zero; in that case the text is
    // returned whole, longer than maxLength.
    long long k = static_cast<long long>(maxLength) - (mode == 3 ? 2 * m : m);
    if (k <= 0) return text;
    size_t kk = static_cast<size_t>(k);
    switch (mode) {
        case 0:
            return marker + text.substr(text.size() - kk);
        case 1: {
            // An odd count gives the extra character to the start. With "abcdefghij", maxLength 7
            // and "...", k is 4 and the result is "ab...ij".
            size_t h = (kk + 1) / 2;
            return text.substr(0, h) + marker + text.substr(text.size() - (kk - h));
        }
        case 2:
            return text.substr(0, kk) + marker;
        case 3:
            // Takes the k characters around the centre: the same ten letters, with k = 7 - 6 = 1,
            // start at (10 - 1) / 2 = 4 and give "...e...".
            return marker + text.substr((text.size() - kk) / 2, kk) + marker;
        default:
            return text;
    }
}

std::wstring cleanFilenameToMetadata(const std::wstring& fragment) {
    std::wstring out;
    out.reserve(fragment.size());
    for (wchar_t c : fragment) {
        // Underscores turn into spaces before the duplicate test, so mixed runs collapse too:
        // "__a_-_b_" gives "a - b". At most one space can then be left at the end to remove.
        if (c == L'_') c = L' ';
        if (c == L' ' && (out.empty() || out.back() == L' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

std::wstring clean(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (wide::isSpace(c)) {
            // Compares with the output, not the input, so that spaces around dropped punctuation
            // merge: "a - b" gives "a b". Leading white space is dropped, while one trailing
            // character of it can remain.
            if (!out.empty() && !wide::isSpace(out.back())) out += c;
            continue;
        }
        int key = mash(c);
        if (!ignoreChar(key)) out += static_cast<wchar_t>(key);
    }
    return out;
}

std::wstring getCleanMBQuery(const std::wstring& text) {
    static const std::wstring query = L"!()*+:[]{}~";
    std::wstring out = text;
    // Replaces one for one, so the length stays the same: "Live (1999)" becomes "Live ?1999?".
    for (wchar_t& c : out)
        if (query.find(c) != std::wstring::npos) c = L'?';
    return out;
}

namespace {

// Bytes above 0x7F never count as space, so trimming cannot cut into a multi-byte UTF-8 character.
bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimNarrow(const char* s, size_t n) {
    size_t b = 0, e = n;
    while (b < e && asciiSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && asciiSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s + b, e - b);
}

}  // namespace

std::wstring trim(const wchar_t* s) {
    if (!s) return std::wstring();
    size_t b = 0, e = wcslen(s);
    while (b < e && wide::isSpace(s[b])) ++b;
    while (e > b && wide::isSpace(s[e - 1])) --e;
    return std::wstring(s + b, e - b);
}

std::string trim(const char* s) { return s ? trimNarrow(s, std::strlen(s)) : std::string(); }

// Measured with strlen, so the text ends at its first zero byte even when the string is longer.
std::string trim(const std::string& s) { return trimNarrow(s.c_str(), std::strlen(s.c_str())); }

// ---- Numbers and tokens ----------------------------------------------------------------------

int getFirstNumber(const std::wstring& text) {
    // "3/12" gives 3 here and 12 from getSecondNumber. Without a slash find returns npos and
    // substr keeps the whole text; text that does not start with a number gives 0.
    std::wstring head = text.substr(0, text.find(L'/'));
    return static_cast<int>(std::wcstol(head.c_str(), nullptr, 10));
}

int getSecondNumber(const std::wstring& text) {
    size_t slash = text.find(L'/');
    if (slash == std::wstring::npos) return 0;
    return static_cast<int>(std::wcstol(text.c_str() + slash + 1, nullptr, 10));
}

std::vector<std::wstring> qstrtok(const wchar_t* text) {
    std::vector<std::wstring> tokens;
    if (!text) return tokens;
    const wchar_t* p = text;
    for (;;) {
        while (*p && wide::isSpace(*p)) ++p;
        if (*p == 0) break;
        // A quote has this meaning only at the start of a token; inside an unquoted one it is an
        // ordinary character. An unclosed quote takes the rest of the text, and "" yields no
        // token.
        if (*p == L'"') {
            const wchar_t* start = ++p;
            while (*p && *p != L'"') ++p;
            if (p > start) tokens.emplace_back(start, p);
            if (*p == L'"') ++p;
        } else {
            const wchar_t* start = p;
            while (*p && !wide::isSpace(*p)) ++p;
            tokens.emplace_back(start, p);
        }
    }
    return tokens;
}

void l2ac(wchar_t* out, long value) {
    if (!out) return;
    // Negating in unsigned arithmetic also works for the smallest long, whose positive counterpart
    // does not fit in a long.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    wchar_t* p = out;
    if (value < 0) *p++ = L'-';
    for (int i = n - 1; i >= 0; --i) {
        *p++ = digits[i];
        // i is the number of digits still to come, so a comma falls wherever a multiple of three
        // remains: 1234567 gets one at i = 6 and i = 3, giving 1,234,567.
        if (i > 0 && i % 3 == 0) *p++ = L',';
    }
    *p = 0;
}

// ---- C strings and conversions --------------------------------------------------------------

char* copyString(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* out = new char[n];
    std::memcpy(out, s, n);
    return out;
}

wchar_t* copyString(const wchar_t* s) {
    if (!s) return nullptr;
    size_t n = wcslen(s) + 1;
    wchar_t* out = new wchar_t[n];
    std::wmemcpy(out, s, n);
    return out;
}

size_t _wcslen(const wchar_t* s) { return s ? wcslen(s) : 0; }

std::wstring cvtString(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

std::string cvtString(const char* s) { return s ? std::string(s) : std::string(); }

std::string toUTF8(const char* s) { return s ? std::string(s) : std::string(); }

// ---- StringConcatenator ----------------------------------------------------------------------

void StringConcatenator::append(const std::string& piece) {
    items.push_back(piece);
    // Keeps the sum of all piece lengths, so that getString and appendTo can reserve the room once
    // before they copy.
    total += static_cast<int>(piece.size());
}

std::string StringConcatenator::getString() const {
    std::string out;
    out.reserve(static_cast<size_t>(total));
    for (const std::string& piece : items) out += piece;
    return out;
}

char* StringConcatenator::getCopy() const {
    std::string joined = getString();
    char* out = new char[joined.size() + 1];
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
}

void StringConcatenator::appendTo(std::string& target) const {
    target.reserve(target.size() + static_cast<size_t>(total));
    for (const std::string& piece : items) target += piece;
}
