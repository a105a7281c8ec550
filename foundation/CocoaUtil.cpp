/*
 * Converts text between wide strings, UTF-8 and UTF-16, and builds wide-string forms of file
 * calls, logging, folder and host-name queries on top. Wide text is encoded by wideToUTF8, which
 * sends non-ASCII text through appendUTF8 one character at a time; utf8ToWide and utf16ToWide
 * decode. Bad input becomes U+FFFD instead of stopping a conversion, and only createString turns
 * that into an error text. Buffers from convertString and unmakeString belong to the release scope
 * that startPool opens and stopPool ends, so they must not be used after it or freed by the
 * caller.
 */
#include "foundation/CocoaUtil.h"

#include "foundation/ConvertUTF.h"
#include "foundation/WideChar.h"
#include "platform/AutoreleasePool.h"
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "platform/Unavailable.h"
#include "platform/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Lies below 0x10000, so it is one wide character and three UTF-8 bytes (EF BF BD).
constexpr wchar_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of one character; characters without one become
// U+FFFD. Returns false when a replacement was made.
bool appendUTF8(std::string& out, UTF32 ch) {
    bool ok = true;
    // Surrogates are halves of UTF-16 pairs, not characters, and UTF-8 has no form for them. The
    // replacement happens before the length is chosen, so the branches below see encodable values
    // only.
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) {
        ch = kReplacement;
        ok = false;
    }
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        // The top bits go into the lead byte and six bits into each following one: U+1F600 gives
        // F0 9F 98 80.
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return ok;
}

// UTF-8 of a wide text of known length; `clean` tells whether every
// character had a UTF-8 form.
std::string wideToUTF8(const wchar_t* text, size_t length, bool* clean = nullptr) {
    // Pure ASCII, the common case, is copied at its exact size.
    size_t ascii = 0;
    while (ascii < length && static_cast<UTF32>(text[ascii]) < 0x80) ++ascii;
    // Also taken for an empty text, which counts as clean.
    if (ascii == length) {
        if (clean) *clean = true;
        return std::string(text, text + length);
    }
    std::string out;
    // Only a first guess at the size; the string grows by itself when the text needs more than one
    // and a half bytes per character.
    out.reserve(length + length / 2);
    bool ok = true;
    // appendUTF8 stands left of && on purpose: with ok first, the short circuit would drop every
    // character after the first replacement.
    for (size_t i = 0; i < length; ++i) ok = appendUTF8(out, static_cast<UTF32>(text[i])) && ok;
    if (clean) *clean = ok;
    return out;
}

// Whether byte b may stand at position i (1 to 3) of a sequence led by lead.
bool continuationFits(unsigned char lead, int i, unsigned char b) {
    // Only the second byte has limits that depend on the lead. They keep out overlong forms (E0,
    // F0), surrogates (ED) and values above U+10FFFF (F4).
    if (i == 1) {
        switch (lead) {
            case 0xE0:
                return b >= 0xA0 && b <= 0xBF;
            case 0xED:
                return b >= 0x80 && b <= 0x9F;
            case 0xF0:
                return b >= 0x90 && b <= 0xBF;
            case 0xF4:
                return b >= 0x80 && b <= 0x8F;
            default:
                return b >= 0x80 && b <= 0xBF;
        }
    }
    return b >= 0x80 && b <= 0xBF;
}

// Decodes UTF-8; each ill-formed sequence (its maximal valid prefix, or one
// byte) becomes one U+FFFD.
std::wstring utf8ToWide(const unsigned char* s, size_t length) {
    std::wstring out;
    // A character takes at least one byte and a replacement consumes at least one, so the result
    // never has more than length characters.
    out.reserve(length);
    size_t pos = 0;
    while (pos < length) {
        unsigned char lead = s[pos];
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++pos;
            continue;
        }
        int need;
        UTF32 ch;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. They end
        // in the last branch, as do stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            ch = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            ch = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            ch = lead & 0x07;
        } else {
            out += kReplacement;
            ++pos;
            continue;
        }
        int i = 1;
        // The length test comes before the read of s[pos + i], so a sequence cut off by the end of
        // the text is not read past it. For E2 82 AC, ch goes from 2 to 0x82 to 0x20AC.
        while (i <= need && pos + i < length && continuationFits(lead, i, s[pos + i])) {
            ch = (ch << 6) | (s[pos + i] & 0x3F);
            ++i;
        }
        // Here i counts the bytes that fitted, lead included, so it is at least 1 and the loop
        // moves on. The byte that did not fit is looked at again as a new lead: E2 82 41 gives one
        // U+FFFD and then "A", while ED A0 80 gives three U+FFFD.
        if (i <= need) {
            out += kReplacement;
            pos += i;
        } else {
            out += static_cast<wchar_t>(ch);
            pos += need + 1;
        }
    }
    return out;
}

// Counts units, not characters, and relies on a terminating zero.
size_t length16(const short* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Decodes UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::wstring utf16ToWide(const short* text) {
    std::wstring out;
    size_t n = length16(text);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The cast to unsigned short comes first because short is signed: the unit D83D would
        // otherwise widen to FFFFD83D and miss the surrogate ranges.
        UTF32 u = static_cast<unsigned short>(text[i]);
        // A high surrogate in the last position has no partner to read and falls through to the
        // replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            UTF32 low = static_cast<unsigned short>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(((u - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
                // Skips the low half just used; the loop's own step skips the high one.
                ++i;
                continue;
            }
        }
        // Reached by a low surrogate without a high one before it, or a high one whose next unit
        // is not low. That next unit is kept and decoded on its own.
        if (u >= 0xD800 && u <= 0xDFFF)
            out += kReplacement;
        else
            out += static_cast<wchar_t>(u);
    }
    return out;
}

}  // namespace

// ---- Text conversions -----------------------------------------------------

char* convertString(const wchar_t* text) {
    if (!text) return nullptr;
    size_t length = wcslen(text);
    // Every character takes at most 4 bytes (U+FFFD takes 3).
    char* buffer = static_cast<char*>(std::malloc(4 * length + 4));
    if (!buffer) throw std::bad_alloc();
    std::string utf8 = wideToUTF8(text, length);
    // The extra byte copies the terminating zero. For 3 characters the buffer has 16 bytes, and at
    // most 12 plus the zero are used.
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return static_cast<char*>(platform::autorelease(buffer));
}

std::string squash(const wchar_t* text) { return text ? wideToUTF8(text, wcslen(text)) : std::string(); }

std::string squash(const std::wstring& text) { return wideToUTF8(text.data(), text.size()); }

// Goes through wide text so that a surrogate pair becomes one character and one four-byte
// sequence, not two halves encoded separately.
std::string squash16(const short* text) { return text ? squash(utf16ToWide(text)) : std::string(); }

std::wstring expand(const char* text) {
    if (!text) return std::wstring();
    return utf8ToWide(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

std::wstring expand(const std::string& text) {
    return utf8ToWide(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::wstring expandUTF8(const char* text) { return expand(text); }

// Reads through unsigned char, since a plain char may be negative from 0x80 up and would then pass
// the ASCII test.
std::wstring expandASCII(const char* text) {
    std::wstring out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        out += *p < 0x80 ? static_cast<wchar_t>(*p) : kReplacement;
    return out;
}

std::wstring expand16(const short* text) { return text ? utf16ToWide(text) : std::wstring(); }

// Null text gives an allocated empty string, so the caller has something to delete[] in that case
// too.
wchar_t* utf8_to_TCHAR(const char* text, bool& owned) {
    std::wstring wide = expand(text);
    wchar_t* out = new wchar_t[wide.size() + 1];
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
    owned = true;
    return out;
}

std::string createString(const wchar_t* text) {
    if (!text) return std::string();
    // Only replacements made by appendUTF8 clear this flag; a U+FFFD already present in the text
    // is an ordinary character and passes.
    bool clean = true;
    std::string utf8 = wideToUTF8(text, wcslen(text), &clean);
    if (clean) return utf8;
    platform::systemLog("Bad UTF conversion");
    return "<invalid string>";
}

std::string makeString(const wchar_t* text) { return text ? createString(text) : std::string(); }

// Goes through c_str(), so conversion ends at the first zero character, whereas squash of the same
// string takes its full size.
std::string makeString(const std::wstring& text) { return createString(text.c_str()); }

// Like makeString, this stops at the first zero byte. The size is computed in wchar_t units, with
// one more for the terminating zero.
wchar_t* unmakeString(const std::string& text) {
    std::wstring wide = expand(text.c_str());
    wchar_t* buffer = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!buffer) throw std::bad_alloc();
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<wchar_t*>(platform::autorelease(buffer));
}

// ---- Wide-path system calls ----------------------------------------------
// The narrow copies live only for the call, so these need no release scope.

int wcsstat(const wchar_t* path, struct stat* st) {
    // Null is refused here because squash would turn it into an empty path, and the caller would
    // see "no such file" instead of a bad pointer. The other wide-path calls below do the same.
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return stat(squash(path).c_str(), st);
}

int wcsunlink(const wchar_t* path) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return unlink(squash(path).c_str());
}

int wcsrename(const wchar_t* from, const wchar_t* to) {
    if (!from || !to) {
        errno = EFAULT;
        return -1;
    }
    // Both temporary strings live until the end of the full expression, so their pointers stay
    // valid during rename.
    return rename(squash(from).c_str(), squash(to).c_str());
}

DIR* wcsopendir(const wchar_t* path) {
    if (!path) {
        errno = EFAULT;
        return nullptr;
    }
    return opendir(squash(path).c_str());
}

// For flags that create no file: open reads a mode argument when O_CREAT is given, and none is
// passed here. The three-argument form is the one for creating.
int _wopen(const wchar_t* path, int flags) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return open(squash(path).c_str(), flags);
}

int _wopen(const wchar_t* path, int flags, int mode) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return open(squash(path).c_str(), flags, static_cast<mode_t>(mode));
}

FILE* wcsfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) {
        errno = EFAULT;
        return nullptr;
    }
    return fopen(squash(path).c_str(), squash(mode).c_str());
}

int wcsmkdir(const wchar_t* path, unsigned short mode) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return mkdir(squash(path).c_str(), mode);
}

int wcsrmdir(const wchar_t* path) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return rmdir(squash(path).c_str());
}

int wcsexecv(const wchar_t* path, wchar_t* const* argv) {
    if (!path || !argv) {
        errno = EFAULT;
        return -1;
    }
    std::string narrowPath = squash(path);
    std::vector<std::string> args;
    // All strings are stored before any pointer into them is taken. Growing the vector moves its
    // strings, which would leave earlier pointers dangling.
    for (wchar_t* const* a = argv; *a; ++a) args.push_back(squash(*a));
    std::vector<char*> narrow;
    narrow.reserve(args.size() + 1);
    for (std::string& a : args) narrow.push_back(a.data());
    // execv finds the end of the arguments by this null entry.
    narrow.push_back(nullptr);
    return execv(narrowPath.c_str(), narrow.data());
}

// ---- Other text helpers ---------------------------------------------------

int _wtoi(const wchar_t* text) { return static_cast<int>(_wtol(text)); }

// Text without a leading number gives 0, so it cannot be told from a real zero. Values outside the
// range of long are clamped by wcstol.
long _wtol(const wchar_t* text) { return text ? std::wcstol(text, nullptr, 10) : 0; }

namespace {

// Compares character by character after folding; when one text is the start of the other, the
// shorter comes first. "abc" against "ABD" gives -1 at the third character, and "ab" against "ABC"
// gives -1 by length.
int compareFolded(const wchar_t* a, size_t la, const wchar_t* b, size_t lb) {
    size_t n = la < lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        // Going to upper case first brings together characters that share a capital but have
        // different small forms; lower case alone would keep them apart.
        int ca = wide::toLower(wide::toUpper(a[i]));
        int cb = wide::toLower(wide::toUpper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (la == lb) return 0;
    return la < lb ? -1 : 1;
}

}  // namespace

int wcsicmp(const wchar_t* a, const wchar_t* b) {
    if (!a) a = L"";
    if (!b) b = L"";
    return compareFolded(a, wcslen(a), b, wcslen(b));
}

int wcsnicmp(const wchar_t* a, const wchar_t* b, int n) {
    if (!a) a = L"";
    if (!b) b = L"";
    // A negative n counts as 0, which makes any two texts equal.
    size_t limit = n < 0 ? 0 : static_cast<size_t>(n);
    // The full lengths are measured before the limit is applied, so both texts need a terminating
    // zero even when n is small.
    size_t la = wcslen(a), lb = wcslen(b);
    return compareFolded(a, la < limit ? la : limit, b, lb < limit ? lb : limit);
}

void nsLog(const char* text) { platform::systemLog(text ? text : "(null)"); }

// Text without a full UTF-8 form yields two log lines: the conversion message from createString,
// then its "<invalid string>".
void nsLog(const wchar_t* text) { platform::systemLog(createString(text ? text : L"(null)")); }

// ---- Release scopes ---------------------------------------------------------

void* startPool() { return platform::startPool(); }

void stopPool(void* pool) { platform::stopPool(pool); }

// ---- Folders, volumes and files ----------------------------------------------

std::wstring getSupportFolder() { return expand(platform::userLibraryFolder() + "/Application Support/Veltracore"); }

std::wstring getResourceFolder() { return expand(platform::programFolder() + "/Contents/Resources"); }

std::wstring getResourcesFolder() { return getResourceFolder(); }

// Adds to what the caller's vector already holds; it is not cleared.
void getMountedRemovableMedia(std::vector<std::wstring>& out) {
    for (const std::string& volume : platform::mountedRemovableMedia()) out.push_back(expand(volume));
}

bool getDiskSize(std::wstring path, unsigned long long& total, unsigned long long& free) {
    total = 0;
    free = 0;
    if (path.empty()) return false;
    std::string narrow = squash(path);
    // Only a bare "~" or "~/..." is expanded: with the home folder /home/me, "~/Music" becomes
    // /home/me/Music, while "~other" stays as written.
    if (narrow[0] == '~' && (narrow.size() == 1 || narrow[1] == '/'))
        narrow = platform::homeFolder() + narrow.substr(1);
    struct statvfs fs;
    if (statvfs(narrow.c_str(), &fs) != 0) return false;
    // Block counts are in units of f_frsize. Widening before the multiplication keeps large
    // volumes from overflowing where the field types are narrower.
    total = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
    // f_bavail leaves out blocks reserved for privileged users, so free can be less than the raw
    // count of unused blocks.
    free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return true;
}

bool macSendToTrash(const wchar_t* path) { return platform::moveToTrash(squash(path ? path : L"")); }

short FilePathToFSSpec(char*, FSSpec*) { return platform::fileSpecNotAvailable(); }

bool GetComputerName(wchar_t* buffer, unsigned long* size) {
    // A size of 0 must be refused before the subtraction below, since *size - 1 would wrap to a
    // huge unsigned value.
    if (!buffer || !size || *size == 0) return false;
    std::wstring name = expand(platform::computerName(platform::hostName()));
    if (name.empty()) return false;
    // Keeps one place for the zero and cuts longer names without reporting it: with *size 8,
    // "workstation" is stored as "worksta" and *size becomes 7.
    size_t n = name.size() < *size - 1 ? name.size() : static_cast<size_t>(*size - 1);
    std::wmemcpy(buffer, name.c_str(), n);
    buffer[n] = 0;
    *size = n;
    return true;
}

std::string rendezvousName(const std::string& name, const std::string& host) {
    return name + " on " + platform::computerName(host);
}

void doRendezvous(int port, std::string type, std::string name) {
    platform::publishService(port, type, rendezvousName(name, platform::hostName()));
}

void stopRendezvous() {}
