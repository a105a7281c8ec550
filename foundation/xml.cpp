/*
 * Reads simple XML by searching the text directly, without building a tree, and loads whole files
 * or lines to feed such reading. The tag readers share a cursor, pos: each call starts at it and
 * moves it, and a negative value makes a later call return empty at once, so a loop can run until
 * pos is -1. getTag and getExtendedTag leave it on the tag's '<', from where getBody or
 * getExtendedBody can carry on.
 */
#include "foundation/xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/fetch.h"
#include "foundation/paths.h"

namespace {

size_t startOf(const int* pos) { return pos == nullptr || *pos < 0 ? 0 : (size_t)*pos; }

// An offset too large for an int becomes -1, which ends the walk instead of wrapping to a wrong
// place.
int positionOf(size_t p) { return p > (size_t)INT_MAX ? -1 : (int)p; }

}  // namespace

int findWhitespace(std::string text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (isspace((unsigned char)text[i])) return positionOf(i);
    return -1;
}

// Leaves pos on the '<', so a second call returns the same tag until getBody moves on. In
// "<ab>hi</ab>" this gives "ab" with pos 0, getBody gives "hi" with pos 6, and the next call gives
// "/ab".
std::string getTag(int* pos, std::string text) {
    if (*pos < 0) return std::string();
    size_t p = text.find('<', startOf(pos));
    size_t q = p == std::string::npos ? std::string::npos : text.find('>', p + 1);
    if (p == std::string::npos || q == std::string::npos || q < p + 3) {
        *pos = -1;
        return std::string();
    }
    *pos = positionOf(p);
    return text.substr(p + 1, q - p - 1);
}

std::string getBody(int* pos, std::string text) {
    if (*pos < 0) return std::string();
    size_t p = text.find('>', startOf(pos));
    size_t q = p == std::string::npos ? std::string::npos : text.find('<', p + 1);
    if (q == std::string::npos) {
        *pos = -1;
        return std::string();
    }
    *pos = positionOf(q);
    return text.substr(p + 1, q - p - 1);
}

// Matches the bare opening tag only, so an element with attributes is not found. A null pos
// searches from the start. On success pos lands just after the closing tag.
std::string getText(int* pos, std::string text, const char* tag) {
    if (pos != nullptr && *pos < 0) return std::string();
    std::string open = std::string("<") + tag + ">";
    std::string close = std::string("</") + tag + ">";
    size_t s = text.find(open, startOf(pos));
    size_t e = s == std::string::npos ? std::string::npos : text.find(close, s + open.size());
    // An empty element is treated like a missing one, which also sets pos to -1.
    if (e == std::string::npos || e == s + open.size()) {
        if (pos != nullptr) *pos = -1;
        return std::string();
    }
    if (pos != nullptr) *pos = positionOf(e + close.size());
    return XMLDecode(text.substr(s + open.size(), e - s - open.size()));
}

// A missing element gives an empty text and so 0, the same as a stored zero.
long getLong(int* pos, std::string text, const char* tag) { return atol(getText(pos, text, tag).c_str()); }

int getInt(int* pos, std::string text, const char* tag) { return atoi(getText(pos, text, tag).c_str()); }

bool getExtendedTag(int* pos, std::string text, std::string& name, std::string& attributes) {
    if (*pos < 0) return false;
    size_t p = text.find('<', startOf(pos));
    if (p == std::string::npos) {
        *pos = -1;
        return false;
    }
    bool quoted = false;
    size_t end = p + 1;
    for (; end < text.size(); ++end) {
        // A '>' inside double quotes belongs to an attribute value and must not end the tag.
        if (text[end] == '"')
            quoted = !quoted;
        else if (text[end] == '>' && !quoted)
            break;
    }
    size_t last = end < text.size() ? end : text.size() - 1;  // the scan's final character
    if (last < p + 2) {
        *pos = -1;
        return false;
    }
    // Includes the closing '>', which therefore ends up in attributes when there are any;
    // getAttribute copes with it.
    std::string tag = text.substr(p + 1, last - p);
    *pos = positionOf(p);
    size_t ws = std::string::npos;
    for (size_t i = 1; i < tag.size(); ++i) {
        if (isspace((unsigned char)tag[i])) {
            ws = i;
            break;
        }
    }
    if (ws != std::string::npos) {
        name = tag.substr(0, ws);
        attributes = tag.substr(ws + 1);
    } else {
        name = !tag.empty() && tag.back() == '>' ? tag.substr(0, tag.size() - 1) : tag;
        attributes.clear();
    }
    return true;
}

std::string getAttribute(std::string attributes, std::string name) {
    std::string key = name + "=";
    size_t at = 0;
    for (;;) {
        at = attributes.find(key, at);
        if (at == std::string::npos) return std::string();
        // Requires the start or white space before the key, so that looking for "id" does not stop
        // at "grid=".
        if (at == 0 || isspace((unsigned char)attributes[at - 1])) break;
        ++at;
    }
    std::string value;
    bool quoted = false;
    for (size_t i = at + key.size(); i < attributes.size(); ++i) {
        char c = attributes[i];
        if (c == '"') {
            if (quoted) return value;
            quoted = true;
            continue;
        }
        if (!quoted) {
            // Keeps the tag's own ending out of an unquoted value: from "n=5/>" the result is "5".
            if (c == '>') continue;
            if (c == '/' && i + 1 < attributes.size() && attributes[i + 1] == '>') continue;
        }
        value += c;
    }
    return value;
}

// Returns the content of the element at pos with nested markup intact, by counting depth until it
// is back to zero. For "<a><b/>x</a>" the body starts at 3, "<b/>" raises depth to 2 and lowers it
// again, the closing tag sets bodyEnd to 7, and the result is "<b/>x" with pos 12. When the
// element never closes, the result is empty and pos is the text's length, not -1.
std::string getExtendedBody(int* pos, std::string text) {
    if (*pos < 0) return std::string();
    long depth = 0;
    long bodyStart = -1, bodyEnd = -1;
    bool inTag = false, quoted = false;
    size_t i = startOf(pos);
    for (; i < text.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '<') {
            if (inTag) continue;
            inTag = true;
            if (next == '/') {
                if (--depth == 0) bodyEnd = (long)i - 1;
            } else {
                ++depth;
            }
        } else if (c == '/' && inTag && next == '>') {
            // For a self-closing outer tag bodyStart is still -1 here, so bodyEnd stays below it
            // and the body comes out empty.
            if (--depth == 0) bodyEnd = bodyStart;
        } else if (c == '>' && inTag) {
            inTag = false;
            if (bodyStart < 0) bodyStart = (long)i + 1;
            if (depth == 0) {
                ++i;
                break;
            }
        }
    }
    *pos = positionOf(i);
    if (bodyStart >= 0 && bodyEnd >= bodyStart) return text.substr(bodyStart, bodyEnd - bodyStart + 1);
    return std::string();
}

bool getBinaryFileContents(const wchar_t* path, unsigned char*& data, int& length) {
    if (path == nullptr) return false;
    if (wcsncmp(path, L"http://", 7) == 0) {
        URLFetcher fetch = getURLFetcher();
        unsigned char* body = nullptr;
        int n = 0;
        // data and length are set only after a successful fetch. The caller then owns the block,
        // as it does for a file, and frees it with delete[].
        if (fetch == nullptr || !fetch(path, body, n, nullptr)) return false;
        data = body;
        length = n;
        return true;
    }
    std::unique_ptr<unsigned char[]> buffer;
    if (!readWholeFile(path, buffer, length)) return false;
    data = buffer.release();  // the caller deletes it
    return true;
}

bool getFileContents(const wchar_t* path, std::string& text) {
    unsigned char* data = nullptr;
    int length = 0;
    if (!getBinaryFileContents(path, data, length)) return false;
    text.assign(reinterpret_cast<const char*>(data), length);
    delete[] data;
    return true;
}

bool fileContains(const wchar_t* path, const char* needle) {
    unsigned char* data = nullptr;
    int length = 0;
    if (needle == nullptr || !getBinaryFileContents(path, data, length)) return false;
    size_t n = strlen(needle);
    bool found = false;
    if (n == 0) {
        found = true;
    } else {
        const unsigned char* p = data;
        const unsigned char* end = data + length;
        while (p < end) {
            p = static_cast<const unsigned char*>(memchr(p, (unsigned char)needle[0], end - p));
            if (p == nullptr) break;
            // The length test comes first so that memcmp never reads past the end of the data.
            if ((size_t)(end - p) >= n && memcmp(p, needle, n) == 0) {
                found = true;
                break;
            }
            ++p;
        }
    }
    delete[] data;
    return found;
}

// Reads one line without its end, for any of \r, \n or a pair of both. The caller passes the same
// lastEnd each time: for "a\r\nb" the first call stops at \r, and the second drops the \n as its
// partner and returns "b". A blank line gives an empty buffer; null means the end of the file with
// nothing read.
char* u_fgets(char* buffer, int size, FILE* file, int& lastEnd) {
    if (buffer == nullptr || size <= 0) return nullptr;
    int stored = 0;
    bool partnerSkipped = false;
    for (;;) {
        if (stored >= size - 1) {
            buffer[stored] = 0;
            // Records an ordinary character, so a line end that follows a full buffer is not
            // mistaken for the second half of a pair.
            if (stored > 0) lastEnd = (unsigned char)buffer[stored - 1];
            return buffer;
        }
        int c = fgetc(file);
        if (c == EOF) {
            lastEnd = -1;
            buffer[stored] = 0;
            return stored > 0 ? buffer : nullptr;
        }
        if (c == '\r' || c == '\n') {
            bool partner = (c == '\n' && lastEnd == '\r') || (c == '\r' && lastEnd == '\n');
            // Only one partner is dropped per call, so in "\r\n\n" the last \n still counts as a
            // blank line.
            if (partner && stored == 0 && !partnerSkipped) {
                partnerSkipped = true;
                continue;
            }
            lastEnd = c;
            buffer[stored] = 0;
            return buffer;
        }
        buffer[stored++] = (char)c;
    }
}
