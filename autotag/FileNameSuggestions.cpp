/*
 * Runs a naming pattern backwards over a text and turns the pieces into tag suggestions. The two
 * entry points differ only in where the text comes from, the song's path or another expanded
 * pattern; both end in getAutoFixSuggestions2. There tokenize splits the pattern, match fills in
 * the value of each field token, and each value is cleaned by its modifiers, compared with the
 * song's field and, if it differs, appended as a row. Matching is all or nothing and comes before
 * the first row, so a text that does not fit leaves rows untouched.
 */
#include "autotag/FileNameSuggestions.h"

#include <cctype>
#include <cwchar>
#include <memory>

#include "autotag/NamingPatterns.h"
#include "autotag/TagEdits.h"
#include "engine/AutoTagRows.h"
#include "engine/Song.h"
#include "engine/SongFieldNames.h"
#include "foundation/CocoaUtil.h"
#include "foundation/WideChar.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

enum TokenKind { PLAIN_TEXT = 0, ANY_FIELD = 1, NUMERIC_FIELD = 2, SEPARATOR = 3 };

// Bits of a field token's modifier word.
enum : int {
    kRaise = 1,
    kLower = 2,
    // Set by default for each field; "_" in the pattern switches it off.
    kUnderscoreToBlank = 4,
    kTitleSmall = 8,
    kNoAccents = 16,
    kTitleAll = 32,
    kSplitWords = 64,
};

// For literals and separators text is what must appear in the source; for fields it is the field's
// name. Only field tokens receive a value, from match.
struct Token {
    std::wstring text;
    TokenKind kind;
    int modifiers = 0;
    std::wstring value;
};

std::string lower(std::string name) {
    // tolower is undefined for negative values, so the character passes through unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// These names match a run of digits only. The "si" forms consume their digits but give no row,
// since fieldNumber does not know them.
bool isNumericName(const std::string& name) {
    const std::string n = lower(name);
    return n == "t" || n == "0t" || n == "track" || n == "0track" || n == "si" || n == "0si" || n == "00si" ||
           n == "000si" || n == "year";
}

// "%t - %n" becomes the numeric field "t", the text " - " and the field "n". Literal characters
// collect in pending and are flushed before a separator or field, so text tokens are never empty.
std::vector<Token> tokenize(const std::string& pattern, bool backslashIsSeparator) {
    std::vector<Token> tokens;
    std::wstring pending;
    auto flush = [&] {
        if (!pending.empty()) tokens.push_back(Token{pending, PLAIN_TEXT, 0, {}});
        pending.clear();
    };
    size_t i = 0;
    const size_t n = pattern.size();
    while (i < n) {
        const char c = pattern[i];
        if (c != '%') {
            if (backslashIsSeparator && c == '\\') {
                flush();
                tokens.push_back(Token{L"/", SEPARATOR, 0, {}});
            } else {
                pending.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
            }
            ++i;
            continue;
        }
        // A lone "%" at the end of the pattern is taken literally.
        if (i + 1 >= n) {
            pending.push_back(L'%');
            break;
        }
        // "%%" is a literal percent sign. "%." produces nothing and serves to end a field name
        // before a letter or digit: "%t%.x" is the field "t" followed by the text "x".
        if (pattern[i + 1] == '%' || pattern[i + 1] == '.') {
            if (pattern[i + 1] == '%') pending.push_back(L'%');
            i += 2;
            continue;
        }
        int word = kUnderscoreToBlank;
        size_t at = i + 1;
        for (bool more = true; more && at < n;) {
            switch (pattern[at]) {
                case '^':
                    word |= kRaise;
                    break;
                case ',':
                    word |= kLower;
                    break;
                case '_':
                    word &= ~kUnderscoreToBlank;
                    break;
                case '@':
                    word |= kNoAccents;
                    break;
                case '~':
                    word |= kTitleSmall;
                    break;
                case '!':
                    word |= kTitleAll;
                    break;
                case '#':
                    word |= kSplitWords;
                    break;
                case '<':
                case '>': {
                    int mode = 0, length = 0;
                    std::wstring marker;
                    // The truncation options are parsed only to get past them; matching does not
                    // use their values.
                    at += parseTruncationOptions(pattern.substr(at), mode, length, marker);
                    break;
                }
                default:
                    more = false;
                    // This continues the for loop and skips the increment below, so at stays on
                    // the first character of the name.
                    continue;
            }
            ++at;
        }
        // The name runs as long as letters and digits follow. It may be empty, but i still
        // advances past the "%", so the loop ends.
        const size_t start = at;
        while (at < n && std::isalnum(static_cast<unsigned char>(pattern[at]))) ++at;
        const std::string name = pattern.substr(start, at - start);
        flush();
        tokens.push_back(Token{expand(name), isNumericName(name) ? NUMERIC_FIELD : ANY_FIELD, word, {}});
        i = at;
    }
    flush();
    return tokens;
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Gives every field token its value; false when the source does not fit.
bool match(std::vector<Token>& tokens, const std::wstring& source) {
    // One pass from left to right without backtracking; pos is the first source character not yet
    // consumed.
    size_t pos = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        Token& token = tokens[t];
        switch (token.kind) {
            case PLAIN_TEXT:
            case SEPARATOR:
                if (source.compare(pos, token.text.size(), token.text) != 0) return false;
                pos += token.text.size();
                break;
            case NUMERIC_FIELD: {
                size_t end = pos;
                while (end < source.size() && isDigit(source[end])) ++end;
                // A numeric field needs at least one digit. It finds its own end, so a field may
                // follow it directly: "%t%n" cuts "07Intro" into "07" and "Intro".
                if (end == pos) return false;
                token.value = source.substr(pos, end - pos);
                pos = end;
                break;
            }
            case ANY_FIELD: {
                // The last field takes all that is left, which may be nothing.
                if (t + 1 == tokens.size()) {
                    token.value = pos < source.size() ? source.substr(pos) : std::wstring();
                    pos = source.size();
                    break;
                }
                const Token& next = tokens[t + 1];
                // A free-text field ends only where the next literal begins, so another field
                // straight after it cannot be matched.
                if (next.kind == ANY_FIELD || next.kind == NUMERIC_FIELD) return false;
                if (pos + 1 > source.size()) return false;
                // Searching from pos + 1 makes the field at least one character long, and the
                // first hit wins: "%a - %n" cuts "A - B - C" into "A" and "B - C".
                const size_t found = source.find(next.text, pos + 1);
                if (found == std::wstring::npos) return false;
                token.value = source.substr(pos, found - pos);
                pos = found + next.text.size();
                ++t;  // the literal or separator is passed over with the field
                break;
            }
        }
    }
    return true;
}

// Works character by character first and then on the whole text, so word splitting and case
// guessing see the blanks that replaced underscores. With both case bits set, lower case wins
// because it is applied second. A character that removeAccents maps to 0 is dropped.
std::wstring applyModifiers(std::wstring value, int word) {
    if (word == 0) return value;
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        int ch = static_cast<int>(c);
        if ((word & kRaise) && wide::isLower(ch)) ch = wide::toUpper(ch);
        if ((word & kLower) && wide::isUpper(ch)) ch = wide::toLower(ch);
        if ((word & kUnderscoreToBlank) && ch == L'_') ch = L' ';
        if (word & kNoAccents) ch = removeAccents(ch);
        if (ch != 0) out.push_back(static_cast<wchar_t>(ch));
    }
    if (word & kSplitWords) out = separateWords(out);
    if (word & kTitleSmall) out = guessCase(out, true);
    if (word & kTitleAll) out = guessCase(out, false);
    return out;
}

// Brings digits into one form: "007" with "%d" gives "7", and "7" with "%02d" gives "07".
std::wstring printNumber(const wchar_t* format, const std::wstring& value) {
    wchar_t buffer[32];
    std::swprintf(buffer, 32, format, static_cast<int>(std::wcstol(value.c_str(), nullptr, 10)));
    return buffer;
}

// The field number of a name and the value as the row carries it; -1 for
// names that make no suggestion.
int fieldNumber(const std::string& name, std::wstring& value) {
    const std::string n = lower(name);
    if (n == "name" || n == "n" || n == "title") return kTagTitle;
    if (n == "artist" || n == "a") return kTagArtist;
    if (n == "album") return kTagAlbum;
    if (n == "composer") return kTagComposer;
    if (n == "lyricist") return kTagLyricist;
    if (n == "conductor") return kTagConductor;
    if (n == "orchestra") return kTagOrchestra;
    if (n == "year" || n == "y") return kTagYear;
    // Only the track names rewrite value, so the row shows the number padded or not as the
    // pattern's field name asks.
    if (n == "t" || n == "track") {
        value = printNumber(L"%d", value);
        return kTagTrack;
    }
    if (n == "0t" || n == "0track") {
        value = printNumber(L"%02d", value);
        return kTagTrack;
    }
    if (n == "genre" || n == "g") return kTagGenre;
    return -1;
}

// The last `count` components of the path joined by "/"; false when it has
// fewer.
bool lastComponents(const std::wstring& path, int count, std::wstring& out) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find(L'/', start);
        if (slash == std::wstring::npos) slash = path.size();
        // Empty components from a leading or doubled slash are not counted. With a count of 2,
        // "/m/Artist/Song.mp3" gives "Artist/Song.mp3".
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (static_cast<int>(parts.size()) < count) return false;
    out.clear();
    for (size_t i = parts.size() - count; i < parts.size(); ++i) {
        if (!out.empty()) out += L'/';
        out += parts[i];
    }
    return true;
}

}  // namespace

void getAutoFixSuggestions2(ModelHost* engine, Song* song, std::wstring source, std::string pattern,
                            std::vector<AutoTagsTableRow*>& rows, bool backslashIsSeparator, bool ignoreCase,
                            bool trimBlanks) {
    if (song == nullptr) return;
    std::vector<Token> tokens = tokenize(pattern, backslashIsSeparator);
    if (!match(tokens, source)) return;
    const std::wstring path = song->getFull();
    const std::wstring fileName = song->fileName != nullptr ? song->fileName : L"";
    for (const Token& token : tokens) {
        if (token.kind != ANY_FIELD && token.kind != NUMERIC_FIELD) continue;
        const std::string name = squash(token.text);
        bool found = false;
        const std::wstring current = getSongField(engine, song, name, found);
        std::wstring value = applyModifiers(trim(token.value.c_str()), token.modifiers);
        if (found) {
            if (token.kind == NUMERIC_FIELD) {
                // Numbers are compared by value, so "07" is no change for a track 7.
                if (std::wcstol(value.c_str(), nullptr, 10) == std::wcstol(current.c_str(), nullptr, 10)) continue;
            } else if (autoFixNamesAreEqual(current, value, ignoreCase, trimBlanks)) {
                continue;
            }
        }
        // Runs after the comparison because it may reformat value. A name without a tag field is
        // passed over, while the other fields still get their rows.
        const int field = fieldNumber(name, value);
        if (field < 0) continue;
        auto row = std::make_unique<AutoTagsTableRow>();
        row->filePath = path;
        row->fileName = fileName;
        row->field = field;
        row->oldValue = current;
        row->newValue = value;
        row->setSelected(true);
        // The vector holds plain pointers, so release passes the row on to the caller, who must
        // delete it.
        rows.push_back(row.release());
    }
}

void getAutoFixSuggestionsByFile(ModelHost* engine, Song* song, std::string pattern,
                                 std::vector<AutoTagsTableRow*>& rows, bool ignoreCase, bool trimBlanks) {
    if (song == nullptr) return;
    // Each backslash asks for one more folder. For "%a\%n" the count is 1, two components are
    // taken, and "/m/Artist/Song.mp3" is matched as "Artist/Song".
    int backslashes = 0;
    for (char c : pattern)
        if (c == '\\') ++backslashes;
    std::wstring source;
    if (backslashes == 0) {
        source = song->fileName != nullptr ? song->fileName : L"";
    } else if (!lastComponents(song->getFull(), backslashes + 1, source)) {
        // A path with fewer components than the pattern needs gives no suggestions.
        return;
    }
    // Only the part from the last dot is cut, so "a.b.mp3" is matched as "a.b".
    const size_t dot = source.rfind(L'.');
    if (dot != std::wstring::npos) source.erase(dot);
    getAutoFixSuggestions2(engine, song, source, pattern, rows, true, ignoreCase, trimBlanks);
}

void getAutoFixSuggestionsByPattern(ModelHost* engine, Song* song, std::string sourcePattern, std::string pattern,
                                    std::vector<AutoTagsTableRow*>& rows, bool ignoreCase, bool trimBlanks) {
    bool ok = false;
    const std::string source = fillInPattern(sourcePattern, engine, song, ok, false);
    if (!ok) return;
    // With the false flag a backslash in the pattern is ordinary text and has to appear as such in
    // the source.
    getAutoFixSuggestions2(engine, song, expand(source), pattern, rows, false, ignoreCase, trimBlanks);
}

}  // namespace Veltracore
