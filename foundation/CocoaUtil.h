#pragma once
// Text conversions between the engine's wide strings (one UTF-32 character
// per wchar_t), UTF-8 and UTF-16, and the wide-path forms of the POSIX file
// calls.
//
// Every conversion is explicit UTF-8 and independent of the process locale.
// Wide text that has no UTF-8 form (surrogate code points, values above
// U+10FFFF) is written as U+FFFD; malformed UTF-8 or UTF-16 input decodes
// each bad sequence to one U+FFFD.

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

// ---- Text conversions -----------------------------------------------------

// UTF-8 form of `text` in a buffer owned by the calling thread's innermost
// release scope (startPool/stopPool): valid until that scope is stopped.
// Null for null.
char* convertString(const wchar_t* text);

// UTF-8 form of a wide text; null gives the empty string.
std::string squash(const wchar_t* text);
std::string squash(const std::wstring& text);

// UTF-8 form of zero-terminated UTF-16 units (host byte order); null gives
// the empty string.
std::string squash16(const short* text);

// Wide form of UTF-8 text; null gives the empty string.
std::wstring expand(const char* text);
std::wstring expand(const std::string& text);
std::wstring expandUTF8(const char* text);

// Wide form of 7-bit ASCII text; bytes from 0x80 up become U+FFFD.
std::wstring expandASCII(const char* text);

// Wide form of zero-terminated UTF-16 units; null gives the empty string.
std::wstring expand16(const short* text);

// new[] wide copy of UTF-8 text (length + 1 characters); sets `owned` to
// true: the caller frees the result with delete[].
wchar_t* utf8_to_TCHAR(const char* text, bool& owned);

// The string object of this platform is UTF-8 text. createString gives the
// text's UTF-8 form; wide text with characters that have no UTF-8 form logs
// "Bad UTF conversion" and gives "<invalid string>".
std::string createString(const wchar_t* text);
// createString of the text; the empty string for null.
std::string makeString(const wchar_t* text);
std::string makeString(const std::wstring& text);
// Wide form of a string object, in a buffer owned by the current release
// scope (as convertString).
wchar_t* unmakeString(const std::string& text);

// ---- Wide-path system calls ----------------------------------------------
// Each converts its wide arguments to UTF-8 and returns the system call's
// result and errno unchanged.

int wcsstat(const wchar_t* path, struct stat* st);
int wcsunlink(const wchar_t* path);
int wcsrename(const wchar_t* from, const wchar_t* to);
DIR* wcsopendir(const wchar_t* path);
int _wopen(const wchar_t* path, int flags);
int _wopen(const wchar_t* path, int flags, int mode);
FILE* wcsfopen(const wchar_t* path, const wchar_t* mode);
int wcsmkdir(const wchar_t* path, unsigned short mode);
int wcsrmdir(const wchar_t* path);
// execv with the program path and the arguments up to the null entry
// converted; returns only on failure.
int wcsexecv(const wchar_t* path, wchar_t* const* argv);

// ---- Other text helpers ---------------------------------------------------

// Decimal value of the leading number (wide strtol, base 10); 0 for null.
int _wtoi(const wchar_t* text);
long _wtol(const wchar_t* text);

// Case-insensitive comparison of two whole Unicode texts: -1, 0 or 1.
// Null counts as the empty text.
int wcsicmp(const wchar_t* a, const wchar_t* b);
// The same over at most the first n characters of each text.
int wcsnicmp(const wchar_t* a, const wchar_t* b, int n);

// A line on the system log (standard error, with a time stamp).
void nsLog(const char* text);
void nsLog(const wchar_t* text);

// ---- Release scopes ---------------------------------------------------------

// Opens a release scope on the calling thread; see platform/AutoreleasePool.h.
void* startPool();
// Stops it, freeing every buffer handed out in it.
void stopPool(void* pool);
