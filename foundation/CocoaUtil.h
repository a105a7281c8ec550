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
#include <vector>

// ---- Text conversions -----------------------------------------------------

// UTF-8 form of `text` in a buffer owned by the calling thread's innermost
// release scope (startPool/stopPool): valid until that scope is stopped.
// Null for null.
char* convertString(const wchar_t* text);

// UTF-8 form of a wide text; null gives the empty string. The string form
// converts every character, zero characters included.
std::string squash(const wchar_t* text);
std::string squash(const std::wstring& text);

// UTF-8 form of zero-terminated UTF-16 units (host byte order); null gives
// the empty string.
std::string squash16(const short* text);

// Wide form of UTF-8 text; null gives the empty string. The string form
// converts every byte, zero bytes included.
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

// ---- Folders, volumes and files ----------------------------------------------

// "<Library folder>/Application Support/Veltracore"; the user's Library
// folder is the XDG data home.
std::wstring getSupportFolder();
// "<install root>/Contents/Resources"; the install root is the folder of the
// running program.
std::wstring getResourceFolder();
std::wstring getResourcesFolder();

// Gives the engine's home-folder setting the process's private temporary
// folder. Needs the engine's setHomeDir.
void setHomeDirToTemporaryDirectory();

// Appends the mounted removable volumes; none are known on this platform
// (logged once).
void getMountedRemovableMedia(std::vector<std::wstring>& out);

// Size and free space (bytes available to the user) of the file system that
// holds `path` ("~" at its start is the home folder). Both are set to 0
// first; false when the path is empty or the file system cannot be asked.
bool getDiskSize(std::wstring path, unsigned long long& total, unsigned long long& free);

// Moves the file to the user's trash (see platform/Trash.h); true on success.
bool macSendToTrash(const wchar_t* path);

// A file record (FSSpec) of the original platform's media framework. The
// framework does not exist here, so no path converts to one.
struct FSSpec {
    short vRefNum;
    long parID;
    unsigned char name[64];
};
// Always a non-zero error code on this platform (logged once); `spec` is
// left untouched.
short FilePathToFSSpec(char* path, FSSpec* spec);

// Copies the computer's host name, without a trailing ".local", into buffer
// (at most *size characters including the terminating zero) and sets *size
// to the number of characters copied. False when there is no room or no name.
bool GetComputerName(wchar_t* buffer, unsigned long* size);

// Service publishing on the local network is not available on this platform:
// doRendezvous logs that once and publishes nothing; stopRendezvous has
// nothing to stop.
void doRendezvous(int port, std::string type, std::string name);
void stopRendezvous();
// The service name doRendezvous would publish: "<name> on <computer name>".
std::string rendezvousName(const std::string& name, const std::string& host);
