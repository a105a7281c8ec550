/*
 * Converts text between encodings and escapes it for other formats, mostly as functions that take
 * a text and return a new one. Conversions to and from UTF-16 run on the ConvertUTF routines and
 * share one failure logger, while the wide-text variants go through squash and expand, so the
 * escaping itself works on UTF-8 bytes. Encoders and decoders come in pairs that share a table:
 * one alphabet for Base64, one punctuation table for the brace escape, one repeating key for the
 * XOR scrambler. Shared state is small: the Base64 decoding table, filled on first decode, the
 * entity map, built on first lookup, and the replaceable key pointer.
 */
#include "foundation/escapes.h"

#include "foundation/CocoaUtil.h"
#include "foundation/ConvertUTF.h"
#include "foundation/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// 64 symbols plus the terminating zero; a symbol's index is its six-bit value, and
// buildDecodingTable inverts this same array.
const char encodingTable[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Holds zeros until the first base64decode call fills it through buildDecodingTable.
unsigned char decodingTable[256];
const std::string safeChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.!~*'()";
// Indexed by byte minus 0x80. Byte 0x93 is entry 19, which gives 0x201C.
const unsigned short s_win1252_128to159[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
const char* seed = "Qv7#mK2pX9wL!rT4zB8nJ0e";

namespace {

// Returns null for any other result, so the caller must test it before appending it to a string.
const char* resultName(ConversionResult r) {
    switch (r) {
        case sourceExhausted:
            return "sourceExhausted";
        case targetExhausted:
            return "targetExhausted";
        case sourceIllegal:
            return "sourceIllegal";
        default:
            return nullptr;
    }
}

// The 0L selects a message without a time stamp. The reason is appended only when resultName knows
// one.
void logFailure(const char* what, ConversionResult r) {
    std::string text = std::string("Error converting ") + what;
    if (const char* name = resultName(r)) text += std::string(": ") + name;
    log(0L, text.c_str());
}

// Writes one to three bytes, so cp must not exceed 0xFFFF; the code-page converters stay below
// that. 0xE9 takes the two-byte branch and gives C3 A9, and 0x20AC takes the last one and gives E2
// 82 AC.
void appendUTF8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// ---- UTF tests and conversions ------------------------------------------------

bool isUTF8(const char* text) {
    // Null counts as valid, unlike in isLegalUTF8Sequence, which rejects it.
    if (!text) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        int skip;
        // Four-byte sequences start at 0xF0, so text with characters beyond U+FFFF fails this test
        // even when it is well formed.
        if (b >= 0xF0 || (b >= 0x80 && b <= 0xBF)) return false;
        if (b >= 0xC0 && b <= 0xDF)
            skip = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            skip = 3;
        else
            skip = 1;
        // Looks for the terminator inside the sequence before p moves on; without this, the skip
        // could jump over the final zero and read past the text.
        for (int i = 1; i < skip; ++i)
            if (p[i] == 0) return false;  // the text ends inside the sequence
        p += skip;
    }
    return true;
}

bool isLegalUTF8Sequence(const unsigned char* text) {
    if (!text) return false;
    // The lead byte alone decides the length, so the loop below confirms that no byte of the
    // sequence is the terminator before isLegalUTF8 reads that many.
    int length = trailingBytesForUTF8(*text) + 1;
    for (int i = 1; i < length; ++i)
        if (text[i] == 0) return false;
    return isLegalUTF8(text, length);
}

unsigned short* convert32to16(const std::wstring& text) {
    size_t n = text.size();
    // A code point above 0xFFFF becomes a surrogate pair, so each character may need two units,
    // plus one for the terminator: 3 characters reserve 7 units.
    unsigned short* out = new unsigned short[2 * n + 1];
    // Valid only where wchar_t is 32 bits wide, because the characters are reinterpreted and not
    // converted.
    const UTF32* src = reinterpret_cast<const UTF32*>(text.data());
    UTF16* dst = out;
    // The converter advances src and dst; afterwards dst marks the end of the output, where the
    // terminator goes. The limit passed leaves the last unit free for it.
    ConversionResult r = ConvertUTF32toUTF16(&src, src + n, &dst, out + 2 * n, lenientConversion);
    if (r != conversionOK) {
        logFailure("UTF32 to UTF16", r);
        // Discards whatever was converted before the failure, so the caller still gets a
        // terminated buffer to delete.
        out[0] = 0;
        return out;
    }
    *dst = 0;
    return out;
}

short* convert8to16(const std::string& text) {
    size_t n = text.size();
    // UTF-8 never needs more UTF-16 units than it has bytes: one to three bytes give one unit,
    // four bytes give two. One extra unit holds the terminator.
    short* out = new short[n + 1];
    const UTF8* src = reinterpret_cast<const UTF8*>(text.data());
    UTF16* begin = reinterpret_cast<UTF16*>(out);
    UTF16* dst = begin;
    ConversionResult r = ConvertUTF8toUTF16(&src, src + n, &dst, begin + n, lenientConversion);
    if (r != conversionOK) {
        logFailure("UTF8 to UTF16", r);
        out[0] = 0;
        return out;
    }
    *dst = 0;
    return out;
}

int strlen16(const unsigned short* text) {
    int n = 0;
    if (text)
        while (text[n] != 0) ++n;
    return n;
}

std::wstring convert16to32(const unsigned short* text) {
    int n = strlen16(text);
    // Covers null as well as empty text, since strlen16 gives 0 for both.
    if (n == 0) return std::wstring();
    // Sized for the worst case of one character per unit; the conversion writes straight into the
    // string's own storage.
    std::wstring out(static_cast<size_t>(n), L'\0');
    const UTF16* src = text;
    UTF32* begin = reinterpret_cast<UTF32*>(out.data());
    UTF32* dst = begin;
    ConversionResult r = ConvertUTF16toUTF32(&src, text + n, &dst, begin + n, lenientConversion);
    if (r != conversionOK) {
        logFailure("UTF16 to UTF32", r);
        return std::wstring();
    }
    // Surrogate pairs shrink the text: two units that form one pair leave a string of length 1.
    // Without the resize, zero characters would remain at the end.
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

std::string toUTF8(const wchar_t* text) { return squash(text); }

// ---- Legacy code pages ------------------------------------------------------------

std::string Latin1toUTF8(const char* text) {
    std::string out;
    if (!text) return out;
    size_t n = std::strlen(text);
    out.reserve(n + n / 10);
    // Latin-1 bytes equal their code points, so no table is needed. Reading through unsigned char
    // keeps bytes from 0x80 up from turning negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) appendUTF8(out, *p);
    return out;
}

std::string Win1252toUTF8(const char* text) {
    std::string out;
    if (!text) return out;
    size_t n = std::strlen(text);
    // A first guess for text that is mostly ASCII; the string grows by itself when more bytes need
    // two or three.
    out.reserve(n + n / 10);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned cp = *p;
        // Only this range differs from Latin-1. Byte 0x80 becomes 0x20AC and is then written as
        // three bytes.
        if (cp >= 0x80 && cp <= 0x9F) cp = s_win1252_128to159[cp - 0x80];
        appendUTF8(out, cp);
    }
    return out;
}

// ---- Base64 ------------------------------------------------------------------------

std::string base64encode(const char* data, int length) {
    std::string out;
    if (!data || length <= 0) return out;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    // Four characters for each group of three bytes, a partial group included: lengths 1 to 3 give
    // 4, length 4 gives 8.
    out.reserve(static_cast<size_t>((length + 2) / 3) * 4);
    // Bytes missing from the last group count as 0 and their characters become "=". The single
    // byte "M" (0x4D) splits into 19 and 16, which gives "TQ==".
    for (int i = 0; i < length; i += 3) {
        int remain = length - i;
        unsigned b0 = in[i];
        unsigned b1 = remain > 1 ? in[i + 1] : 0;
        unsigned b2 = remain > 2 ? in[i + 2] : 0;
        out += encodingTable[b0 >> 2];
        out += encodingTable[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += remain > 1 ? encodingTable[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
        out += remain > 2 ? encodingTable[b2 & 0x3F] : '=';
    }
    return out;
}

namespace {

// call_once lets several threads decode for the first time together: one fills the table and the
// others wait until it is complete.
void buildDecodingTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::memset(decodingTable, 0, sizeof decodingTable);
        for (int i = 0; i < 64; ++i)
            decodingTable[static_cast<unsigned char>(encodingTable[i])] = static_cast<unsigned char>(i);
    });
}

}  // namespace

unsigned char* base64decode(const unsigned char* text, int length, int& outLength) {
    outLength = 0;
    if (!text || length < 0) return nullptr;
    buildDecodingTable();
    // Only padding at the end is dropped. A "=" or line break inside the text keeps its place in
    // its group of four with value 0.
    int significant = length;
    while (significant > 0 && text[significant - 1] == '=') --significant;
    // Three bytes per four characters; a final group of two or three
    // characters gives one or two bytes, a lone character none.
    outLength = static_cast<int>(static_cast<long long>(significant) * 3 / 4);
    // At least one byte is allocated, so empty input gives a buffer to delete and not the null
    // that marks bad arguments.
    unsigned char* out = new unsigned char[outLength > 0 ? outLength : 1];
    int o = 0;
    for (int i = 0; i < significant && o < outLength; i += 4) {
        unsigned v[4] = {0, 0, 0, 0};
        // Positions past the last significant character stay 0, so a short final group never reads
        // beyond the input.
        for (int k = 0; k < 4 && i + k < significant; ++k) v[k] = decodingTable[text[i + k]];
        unsigned char bytes[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                  static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
                                  static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3])};
        // Stops at outLength, which drops the filler bytes of a short group. "TQ==" has two
        // significant characters, so outLength is 2 * 3 / 4 = 1 and only 77, "M", is stored.
        for (int k = 0; k < 3 && o < outLength; ++k) out[o++] = bytes[k];
    }
    return out;
}

// ---- URL encoding -------------------------------------------------------------------

namespace {

// Works byte by byte, so a UTF-8 character becomes one escape for each of its bytes: C3 A9 gives
// "%c3%a9".
std::string urlEncode(const std::string& text, bool spaceAsPlus) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else if (b != 0 && safeChars.find(c) != std::string::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string URLEncode(const std::string& text) { return urlEncode(text, true); }

std::string URLEncodeB(const std::string& text) { return urlEncode(text, false); }

// The text is encoded as UTF-8 first, so the escapes stand for UTF-8 bytes and not for wide
// characters.
std::wstring URLEncodeW(const std::wstring& text) { return expand(URLEncode(squash(text))); }

std::string URLDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            char digits[3] = {text[i + 1], text[i + 2], 0};
            // strtol stops at the first character that is not a hexadecimal digit, so "%4z" gives
            // the byte 4. A "%" with fewer than two characters after it misses this branch and is
            // copied.
            out += static_cast<char>(std::strtol(digits, nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- XML and HTML --------------------------------------------------------------------

namespace {

// Serves narrow and wide strings alike; the entities are spelled as character lists because a
// string literal would fit only one of the two types. The apostrophe is left alone, so an encoded
// attribute value belongs in double quotes. Encoding twice is not harmless: "&lt;" becomes
// "&amp;lt;".
template <class Str>
Str xmlEncode(const Str& text) {
    Str out;
    out.reserve(text.size() + text.size() / 8);
    for (auto c : text) {
        switch (c) {
            case '"':
                out += {'&', 'q', 'u', 'o', 't', ';'};
                break;
            case '&':
                out += {'&', 'a', 'm', 'p', ';'};
                break;
            case '<':
                out += {'&', 'l', 't', ';'};
                break;
            case '>':
                out += {'&', 'g', 't', ';'};
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// HTML 4 names of the code points 160 to 255, in code order.
const char* const kLatin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Built on the first call and read-only afterwards; C++ makes that initialisation thread-safe.
const std::map<std::string, std::string>& entities() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        t["amp"] = "&";
        t["lt"] = "<";
        t["gt"] = ">";
        t["quot"] = "\"";
        // The value is one Latin-1 byte, not UTF-8: "eacute" is entry 73 and gives the byte 233.
        for (int i = 0; i < 96; ++i) t[kLatin1Entities[i]] = std::string(1, static_cast<char>(160 + i));
        return t;
    }();
    return table;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Low 8 bits of the decimal number in text[from, to).
int lowByteOfDecimal(const std::string& text, size_t from, size_t to) {
    unsigned value = 0;
    // Masking at each step avoids overflow on long digit runs without changing the low byte. "300"
    // goes 3, 30, then 300 & 0xFF = 44.
    for (size_t i = from; i < to; ++i) value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFF;
    return static_cast<int>(value);
}

}  // namespace

std::string XMLEncode(const std::string& text) { return xmlEncode(text); }

std::wstring XMLEncode(const std::wstring& text) { return xmlEncode(text); }

std::string stringToHTML(const char* text) { return text ? xmlEncode(std::string(text)) : std::string(); }

void printHTMLString(FILE* file, const wchar_t* text) {
    if (!file || !text) return;
    // Markup characters are below 129 and go out as they are, so text that may hold "<" or "&"
    // needs encoding beforehand.
    for (const wchar_t* p = text; *p; ++p) {
        if (*p >= 0 && *p < 129)
            fputc(static_cast<int>(*p), file);
        else
            fprintf(file, "&#%d;", static_cast<int>(*p));
    }
}

std::string getValue(int code) { return std::string(1, static_cast<char>(code & 0xFF)); }

std::string getRepresentation(const std::string& name) {
    // A lone "#" fails the size test and goes on to the table lookup, which finds nothing.
    if (name.size() > 1 && name[0] == '#') {
        for (size_t i = 1; i < name.size(); ++i)
            if (!isDigit(name[i])) return std::string();
        // Always one byte long, even for "#0", so an empty result remains a clear sign of an
        // unknown name.
        return getValue(lowByteOfDecimal(name, 1, name.size()));
    }
    const auto& table = entities();
    auto it = table.find(name);
    return it == table.end() ? std::string() : it->second;
}

std::string XMLDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Everything before pos is already in out. Each branch copies the plain text up to the "&" and
    // moves pos past what it used, so decoded output is never scanned again: "&amp;lt;" gives
    // "&lt;".
    size_t pos = 0;
    for (;;) {
        size_t amp = text.find('&', pos);
        if (amp == std::string::npos) break;
        if (amp + 2 < text.size() && text[amp + 1] == '#' && isDigit(text[amp + 2])) {
            out.append(text, pos, amp - pos);
            size_t end = amp + 2;
            while (end < text.size() && isDigit(text[end])) ++end;
            out += getValue(lowByteOfDecimal(text, amp + 2, end));
            // The semicolon after a numeric reference is optional and is consumed when present.
            if (end < text.size() && text[end] == ';') ++end;
            pos = end;
            continue;
        }
        size_t semi = text.find(';', amp);
        if (semi == std::string::npos) {
            out.append(text, pos, amp + 1 - pos);
            pos = amp + 1;
            continue;
        }
        std::string value = getRepresentation(text.substr(amp + 1, semi - amp - 1));
        if (!value.empty()) {
            out.append(text, pos, amp - pos);
            out += value;
            pos = semi + 1;
        } else {
            // Only the "&" is copied and the search resumes right behind it, since a real entity
            // may follow before the same semicolon. In "a & b &lt; c" the first try looks up " b
            // &lt" and fails; the next finds "lt".
            out.append(text, pos, amp + 1 - pos);
            pos = amp + 1;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// ---- JSON ------------------------------------------------------------------------------

std::string jsonEncode(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0x0F];
                    out += hex[c & 0x0F];
                } else {
                    out += c;
                }
                break;
        }
    }
    return out;
}

std::string jsonEncode(const char* text) { return text ? jsonEncode(std::string(text)) : std::string(); }

std::string jsonEncode(const wchar_t* text) { return jsonEncode(squash(text)); }

std::string jsonEncode(const std::wstring& text) { return jsonEncode(squash(text)); }

// ---- Brace escape of punctuation ------------------------------------------------------

namespace {

struct OfcRow {
    wchar_t ch;
    wchar_t letter;
};

// Each character has a letter of its own, which makes decoding unambiguous; Z is unused. Both
// braces are in the table, so literal braces cannot be mistaken for an escape after encoding.
const OfcRow kOfc[25] = {{L' ', L'W'},  {L'!', L'X'}, {L'"', L'T'}, {L'#', L'F'}, {L'$', L'O'},
                         {L'%', L'R'},  {L'&', L'Y'}, {L'*', L'A'}, {L'+', L'P'}, {L',', L'M'},
                         {L'-', L'H'},  {L'.', L'D'}, {L'/', L'S'}, {L':', L'C'}, {L';', L'N'},
                         {L'<', L'L'},  {L'=', L'E'}, {L'>', L'G'}, {L'?', L'Q'}, {L'[', L'J'},
                         {L'\\', L'B'}, {L']', L'K'}, {L'{', L'U'}, {L'|', L'I'}, {L'}', L'V'}};

}  // namespace

// Each listed character grows to three: "a/b" becomes "a{S}b". Characters outside the table are
// copied.
std::wstring OFCEncode(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const OfcRow* row = nullptr;
        for (const OfcRow& r : kOfc)
            if (r.ch == c) row = &r;
        if (row) {
            out += L'{';
            out += row->letter;
            out += L'}';
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring OFCDecode(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs the complete form of brace, capital letter, brace. Anything else, such as "{s}" or
        // a brace near the end, is copied character by character.
        if (text[i] == L'{' && i + 2 < text.size() && text[i + 2] == L'}' && text[i + 1] >= L'A' &&
            text[i + 1] <= L'Z') {
            wchar_t letter = text[i + 1];
            // The fallback for a capital letter that has no row: "{Z}" gives "-".
            wchar_t ch = L'-';
            for (const OfcRow& r : kOfc)
                if (r.letter == letter) ch = r.ch;
            out += ch;
            // Skips the letter and closing brace, so a brace produced by "{U}" does not start
            // another escape.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- Other ------------------------------------------------------------------------------

std::string rot13(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == 0) break;
        // Adding 13 modulo 26 is its own inverse, so a second call restores the text: "N" is 13,
        // (13 + 13) % 26 = 0, which gives "A".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        out += c;
    }
    return out;
}

namespace {

// The key repeats: with 23 characters, index 23 uses the first one again. The length is measured
// on each call because seed can be pointed at another text, and the test for zero avoids a
// division by zero.
unsigned char keyByte(size_t i) {
    size_t n = std::strlen(seed);
    return n ? static_cast<unsigned char>(seed[i % n]) : 0;
}

}  // namespace

// XOR with the same key undoes itself, so the other overload restores these bytes. The result may
// hold zero bytes and has no terminator, so it must travel with its length.
char* obfuscate(const std::string& text, int& length) {
    length = static_cast<int>(text.size());
    // At least one byte, so that empty text also gives a buffer for delete[].
    char* out = new char[text.size() > 0 ? text.size() : 1];
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ keyByte(i));
    return out;
}

std::string obfuscate(const char* data, int length) {
    std::string out;
    if (!data) return out;
    // A zero or negative length skips the loop and gives the empty string.
    for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(static_cast<unsigned char>(data[i]) ^ keyByte(static_cast<size_t>(i)));
        if (c == 0) break;
        out += c;
    }
    return out;
}

std::wstring badObfuscate(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        // The key byte is below 256, so only the low eight bits of the wide character change.
        wchar_t c = static_cast<wchar_t>(text[i] ^ keyByte(i));
        if (c == 0) break;
        out += c;
    }
    return out;
}

std::string badObfuscate(const std::string& text) {
    std::string out;
    // The key index counts from the start of the text, so a part of it cannot be processed
    // separately with the same result.
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        char c = static_cast<char>(static_cast<unsigned char>(text[i]) ^ keyByte(i));
        if (c == 0) break;
        out += c;
    }
    return out;
}
