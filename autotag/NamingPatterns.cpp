/*
 * Expands naming patterns in one scan from left to right: literal characters are copied, and a "%"
 * starts an escape, an embedded expression or a field reference. A reference is read as modifiers
 * first, then a name; the provider supplies the value, which is reworked before it joins the
 * output. Checking a pattern runs a second loop over the same readers but keeps no text, so a
 * change to the syntax has to be made in both loops.
 */
#include "autotag/NamingPatterns.h"

#include <cctype>

#include "engine/FieldProvider.h"
#include "engine/Song.h"
#include "engine/SongFieldNames.h"
#include "foundation/CocoaUtil.h"
#include "foundation/WideChar.h"
#include "foundation/escapes.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// The cast is needed because isalnum is undefined for negative values, which bytes above 127 have
// where char is signed.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A character added here needs its own case in readModifiers too, since the default branch there
// takes whatever is left as a truncation mark.
bool isModifier(char c) {
    switch (c) {
        case '^':
        case ',':
        case '_':
        case '@':
        case '#':
        case '~':
        case '!':
        case '[':
        case ']':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

// The modifiers of one field reference.
struct Modifiers {
    bool lower = false, upper = false, underscores = false, accents = false;
    bool split = false, titleSmall = false, titleAll = false, escape = false, unescape = false;
    bool truncate = false;
    int mode = 0;
    // Length and marker apply when a truncation gives none of its own: "%<n" truncates with 32 and
    // "...".
    int length = 32;
    std::wstring marker = L"...";
    bool any = false;
};

// Reads the modifiers from pattern[at]; returns the position of the name.
size_t readModifiers(const std::string& pattern, size_t at, Modifiers& m) {
    while (at < pattern.size() && isModifier(pattern[at])) {
        m.any = true;
        switch (pattern[at]) {
            case '^':
                m.lower = true;
                break;
            case ',':
                m.upper = true;
                break;
            case '_':
                m.underscores = true;
                break;
            case '@':
                m.accents = true;
                break;
            case '#':
                m.split = true;
                break;
            case '~':
                m.titleSmall = true;
                break;
            case '!':
                m.titleAll = true;
                break;
            case '[':
                m.escape = true;
                break;
            case ']':
                m.unescape = true;
                break;
            default:  // '<' or '>'
                m.truncate = true;
                // The call returns the characters used beyond the first, and the shared step below
                // adds that first one. For "<{8}n" it returns 3, so the scan goes on at "n".
                at += parseTruncationOptions(pattern.substr(at), m.mode, m.length, m.marker);
                break;
        }
        ++at;
    }
    return at;
}

// Takes the longest run of letters and digits, so "%0t" names "0t". Where literal text would
// extend a name, "%." ends it: "%n%.5" is the field "n" followed by "5".
size_t readName(const std::string& pattern, size_t at, std::string& name) {
    const size_t start = at;
    while (at < pattern.size() && isNameChar(pattern[at])) ++at;
    name = pattern.substr(start, at - start);
    return at;
}

bool refusedInFileName(wchar_t c) {
    switch (c) {
        case L':':
        case L'*':
        case L'?':
        case L'\\':
        case L'/':
        case L'"':
        case L'<':
        case L'>':
            return true;
        default:
            return false;
    }
}

// Applies the modifiers in a fixed order, whatever their order in the pattern: first character by
// character, then on the whole text.
std::wstring transform(const std::wstring& value, const Modifiers& m, bool forFileName) {
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        int ch = static_cast<int>(c);
        // Runs before the other steps, so the value "A/B" continues as "A_B".
        if (forFileName && refusedInFileName(c)) ch = L'_';
        if (m.lower && wide::isUpper(ch)) ch = wide::toLower(ch);
        // With both case modifiers set the result is upper case, since this line also sees what
        // the previous one lowered.
        if (m.upper && wide::isLower(ch)) ch = wide::toUpper(ch);
        if (m.underscores && wide::isSpace(ch)) ch = L'_';
        if (m.accents) ch = removeAccents(ch);
        if (ch != 0) out.push_back(static_cast<wchar_t>(ch));
    }
    if (m.split) out = separateWords(out);
    if (m.titleSmall) out = guessCase(out, true);
    if (m.titleAll) out = guessCase(out, false);
    // Truncation comes before escaping, so the length counts unescaped characters.
    if (m.truncate) out = truncate(out, m.mode, m.length, m.marker);
    if (m.escape) out = OFCEncode(out);
    if (m.unescape) out = OFCDecode(out);
    return out;
}

// The association is cast only for provider type 0; otherwise an expression is evaluated with a
// null song.
Song* songOf(const FieldProvider* provider) {
    if (provider == nullptr || provider->getProviderType() != 0) return nullptr;
    return static_cast<Song*>(provider->getProviderAssociation());
}

// The expression text of "%{" at `at` (the "%"); `next` is where the scan
// goes on.
std::string expressionText(const std::string& pattern, size_t at, size_t& next) {
    const size_t start = at + 2;
    // The first "}" ends the expression. For "%{x}y" at 0 the text is "x" and next is 4; without a
    // "}" the rest of the pattern is the expression and the scan ends.
    const size_t close = pattern.find('}', start);
    if (close == std::string::npos) {
        next = pattern.size();
        return pattern.substr(start);
    }
    next = close + 1;
    return pattern.substr(start, close - start);
}

}  // namespace

// Returns the index of the last character used. "<" gives mode 0, "<>" 1, ">" 2 and "><" 3; a
// first character other than "<" is taken as ">", so the caller must have checked it.
int parseTruncationOptions(std::string text, int& mode, int& length, std::wstring& marker) {
    if (text.empty()) return 0;
    size_t last = 0;  // index of the last character used
    const bool pair = text.size() > 1 && ((text[0] == '<' && text[1] == '>') || (text[0] == '>' && text[1] == '<'));
    if (text[0] == '<')
        mode = pair ? 1 : 0;
    else
        mode = pair ? 3 : 2;
    if (pair) last = 1;
    if (last + 1 < text.size() && text[last + 1] == '{') {
        size_t at = last + 2;
        long number = 0;
        bool digits = false;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Stops growing at 999999999, which still fits an int; further digits are consumed
            // without effect.
            if (number < 100000000) number = number * 10 + (text[at] - '0');
            digits = true;
            ++at;
        }
        // A length of 0, or none as in "{,x}", keeps the caller's value.
        if (digits && number > 0) length = static_cast<int>(number);
        if (at < text.size() && text[at] == ',') {
            const size_t start = at + 1;
            size_t close = text.find('}', start);
            if (close == std::string::npos) close = text.size();
            marker = expand(text.substr(start, close - start));
            at = close;
        }
        if (at < text.size() && text[at] == '}') ++at;
        last = at - 1;
    }
    return static_cast<int>(last);
}

std::string fillInPattern(std::string pattern, ModelHost* engine, const FieldProvider* provider, bool& ok,
                          bool forFileName) {
    ok = true;
    std::string out;
    size_t i = 0;
    const size_t n = pattern.size();
    while (i < n) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i++]);
            continue;
        }
        if (i + 1 >= n) {
            out.push_back('%');
            break;
        }
        const char next = pattern[i + 1];
        if (next == '%' || next == '.') {
            if (next == '%') out.push_back('%');
            i += 2;
            continue;
        }
        if (next == '{') {
            size_t after = n;
            const std::string text = expressionText(pattern, i, after);
            std::string value;
            // A null hook counts as a failure, like an expression that does not parse.
            if (patternExpressionText != nullptr && patternExpressionText(text, engine, songOf(provider), &value))
                out += value;
            else
                ok = false;
            i = after;
            continue;
        }
        Modifiers m;
        std::string name;
        i = readName(pattern, readModifiers(pattern, i + 1, m), name);
        bool found = false;
        std::wstring value = provider != nullptr ? provider->getField(engine, name, found) : std::wstring();
        // The index already stands past the name, so the text after a failed reference is still
        // expanded.
        if (!found) {
            ok = false;
            continue;
        }
        // For file names this runs even without modifiers, to replace refused characters. Literal
        // pattern text does not pass through it, which is how a pattern can hold separators of its
        // own.
        if (forFileName || m.any) value = transform(value, m, forFileName);
        out += squash(value);
    }
    if (forFileName) out = cleanCharacters(out);
    return out;
}

// Takes the same steps as fillInPattern but stops at the first failure. Without a provider a field
// reference fails.
bool validatePattern(std::string pattern, ModelHost* engine, const FieldProvider* provider, int& position) {
    position = 0;
    size_t i = 0;
    const size_t n = pattern.size();
    while (i < n) {
        if (pattern[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 >= n) return false;
        const char next = pattern[i + 1];
        if (next == '%' || next == '.') {
            i += 2;
            continue;
        }
        if (next == '{') {
            size_t after = n;
            const std::string text = expressionText(pattern, i, after);
            if (patternExpressionText == nullptr || !patternExpressionText(text, engine, songOf(provider), nullptr))
                return false;
            i = after;
            continue;
        }
        Modifiers m;
        std::string name;
        i = readName(pattern, readModifiers(pattern, i + 1, m), name);
        bool found = false;
        if (provider != nullptr) provider->getField(engine, name, found);
        if (!found) return false;
    }
    return true;
}

}  // namespace Veltracore
