#pragma once
// Text utilities of the engine: accent folding, comparison and search that
// ignore case, accents and punctuation, sort names, title casing, word
// separation, truncation, clean-up of file-name fragments, trimming, number
// extraction, tokenising, digit grouping, C-string copies and a builder of
// narrow text. Character classes and case do not depend on the locale.

#include <string>
#include <vector>

// ---- Character folding --------------------------------------------------------

// The accent fold alone (case kept): e.g. 0xE9 -> 'e', 0xC7 -> 'C'.
int removeAccents(int ch);
// Fold and lower: the comparison key of a character.
int mash(int ch);
// mash(s[index]).
int getChar(const wchar_t* s, int index);
// Membership of the punctuation set , - " . ' : _ ; / \ + ! ( ) [ ] ?
bool ignoreChar(int ch);
// Identity mappings.
int getChar(wchar_t ch);
int ungetChar(int ch);

// ---- Comparison and search -------------------------------------------------------

// Three-way comparison that folds accents and case, skips the punctuation set
// and treats a run of white space like its first character. White space (and
// punctuation) at the very end of either text is ignored, so equal texts
// compare equal. Null counts as the empty text.
int compareToIgnorePunctuation(const wchar_t* a, const wchar_t* b);
// The order of wcsicmp (each character upper- then lower-cased, a text
// before any longer text it starts), quicker on ASCII text. Null counts as
// the empty text.
int compareIgnoreCase(const wchar_t* a, const wchar_t* b);
// Index of needle in haystack comparing keys on both sides, or -1.
int indexOfIgnoreCase(const wchar_t* haystack, const wchar_t* needle);
// Index of a needle (given folded and in lower case) in the haystack, whose
// punctuation is skipped; -1 when absent.
int indexOfIgnorePunctuation(const wchar_t* haystack, const wchar_t* needle);
bool endsWithIgnoreCase(const wchar_t* s, const wchar_t* suffix);
// The text, or "" for null.
inline const wchar_t* orEmpty(const wchar_t* text) { return text != nullptr ? text : L""; }
// ASCII case-insensitive searches; the terminating zero takes part in strichr.
const char* strichr(const char* s, int ch);
const char* stristr(const char* haystack, const char* needle);
int ifind(const std::string& s, const char* needle);
bool matches(const unsigned char* a, int lengthA, const unsigned char* b, int lengthB);
// Equal after dropping every "-" and ignoring ASCII case.
bool auids_are_equal(const std::string& a, const std::string& b);

// ---- Names and case -------------------------------------------------------------------

// Pointer into name past a leading "The", "A" or "An" (any case) and the
// white space after it, when more text follows; else name itself.
const wchar_t* getSortName(const wchar_t* name);
std::wstring guessCase(const std::wstring& text, bool keepSmallWordsLower);
std::wstring guessWordCase(const std::wstring& word, bool capitalizeSmallWord, bool keepSmallWordsLower);
std::wstring separateWords(const std::wstring& text);

// ---- Clean-up -------------------------------------------------------------------------------

// Shortens a text longer than maxLength with a marker: mode 0 keeps the end,
// 1 both ends, 2 the start, 3 the middle (between two markers).
std::wstring truncate(const std::wstring& text, int mode, int maxLength, const std::wstring& marker);
std::wstring cleanFilenameToMetadata(const std::wstring& fragment);
std::wstring clean(const std::wstring& text);
std::wstring getCleanMBQuery(const std::wstring& text);
std::wstring trim(const wchar_t* s);
std::string trim(const char* s);
std::string trim(const std::string& s);

// ---- Numbers and tokens ----------------------------------------------------------------------

int getFirstNumber(const std::wstring& text);
int getSecondNumber(const std::wstring& text);
std::vector<std::wstring> qstrtok(const wchar_t* text);

// Room l2ac needs for any long: sign, 19 digits, 6 commas and the zero.
constexpr int L2AC_BUFFER_SIZE = 27;
// Writes value in decimal with "," between groups of three digits into out,
// which must hold L2AC_BUFFER_SIZE characters.
void l2ac(wchar_t* out, long value);

// ---- C strings and conversions --------------------------------------------------------------

// new[] copies including the terminating zero (caller deletes); null for null.
char* copyString(const char* s);
wchar_t* copyString(const wchar_t* s);
size_t _wcslen(const wchar_t* s);
std::wstring cvtString(const wchar_t* s);
std::string cvtString(const char* s);
// Copy of the bytes; null gives the empty string.
std::string toUTF8(const char* s);

// Builder of narrow text from pieces.
class StringConcatenator {
public:
    StringConcatenator() = default;
    void append(const std::string& piece);
    std::string getString() const;
    // new[] zero-terminated copy of the joined text (caller deletes).
    char* getCopy() const;
    void appendTo(std::string& target) const;

private:
    std::vector<std::string> items;
    int total = 0;
};
