#pragma once
// Paths, files and processes: resolving and relativising paths, path
// components, directories, copying with cancellation, modification times,
// private temporary files, finding and running outside programs, and a TCP
// connect with a time-out. Paths are wide strings with "/" as separator.
#include <dirent.h>
#include <sys/socket.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Veltracore {
class EngineListener;
}

// Unlinked files go to the trash instead of being deleted (initially true).
extern bool useTrashIfPossible;

// ---- paths ----
std::wstring resolvePath(std::wstring base, std::wstring path, bool& wasRelative);
int getCommonPrefixW(const wchar_t* a, const wchar_t* b, bool ignoreCase);
int getCommonPrefixA(const char* a, const char* b, bool ignoreCase);
std::wstring getRelativePathW(const wchar_t* base, const wchar_t* target, bool ignoreCase);
std::string getRelativePathA(const char* base, const char* target, bool ignoreCase);
std::string getSquashedRelativePath(const wchar_t* base, const wchar_t* target, bool ignoreCase);
std::wstring getPathFragment(std::wstring path, int n, bool& found);
std::wstring getBasicFilename(std::wstring path);
// True when the first `length` characters of path end in suffix, letter case
// ignored as wcsicmp ignores it. The one suffix test of the tree: file
// extensions and the like.
bool hasSuffix(const wchar_t* path, size_t length, const wchar_t* suffix);
bool hasSuffix(const std::wstring& path, const wchar_t* suffix);
// The path of a name inside a folder: one "/" between them, none added
// after a folder that already ends in one.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);
// Where the last folder separator ("/" or "\\") of the path stands, or npos.
size_t lastSeparator(std::wstring_view path);
std::wstring retarget(std::wstring path, std::wstring oldPrefix, std::wstring newPrefix);
std::wstring fixPath(std::wstring path);
std::wstring getStatDirectory(std::wstring path);
std::string squashFile(const wchar_t* path, bool unused);
// The name of a working file beside the file `name` of `folder` (UTF-8):
// prefix + name + suffix. When the folder cannot hold a name that long, the
// name is cut at a character boundary and marked with a digest of the whole
// name, so long names that share their start still get different names.
std::string siblingName(const std::string& folder, const std::string& name, const std::string& prefix,
                        const std::string& suffix);
// The path of the working file `path` + suffix (UTF-8), its name shortened
// as siblingName shortens it. Empty for a path that ends in "/".
std::string siblingPath(const std::string& path, const std::string& suffix);
// Copies the entry's name (at most NAME_MAX characters and the terminator)
// into the caller's buffer.
bool getNextFile(dirent* entry, wchar_t* out);

// ---- directories and files ----
bool validatePath(std::wstring dir);
bool validateFile(std::wstring file);
bool fileExists(std::wstring path);
bool unlinkWithUndo(const wchar_t* path);
// A new, empty file of this process's own inside the engine's home folder
// (or the process's private temporary folder when none is set); every call
// gives another file. Empty when none can be made.
std::wstring getTempFile();
bool readBytes(int fd, unsigned char* buffer, int count);
// Reads a whole regular local file of at most INT_MAX bytes into a new
// buffer; false, with data and length untouched, unless every byte was read.
bool readWholeFile(const wchar_t* path, std::unique_ptr<unsigned char[]>& data, int& length);

// Answers true when a long operation is to stop.
using CancelCheck = std::function<bool()>;
bool copyBytes(int from, int to, int count, const CancelCheck& isCanceled);
// Copies source to destination. A destination that already holds the
// source's bytes is left alone; any other destination is replaced only by a
// complete copy (written next to it and renamed over it), so a failed or
// cancelled copy leaves no partial file.
bool copyFile(const wchar_t* source, const wchar_t* destination, const CancelCheck& isCanceled);

// Writes the bytes to a new file beside the path (created exclusively, never
// through a link), flushes it to disk and renames it to the path. With
// replace the rename puts it over an existing file, which stays whole until
// then; without, the path must be free and an existing file or link there
// makes it fail. False, with nothing left behind, on failure.
bool writeWholeFile(const wchar_t* path, const void* data, size_t size, bool replace);

// The listener forms: the listener's isCanceled(null) is polled.
template <class Listener>
bool copyBytes(int from, int to, int count, Listener* listener) {
    return copyBytes(from, to, count,
                     listener ? CancelCheck([listener] { return listener->isCanceled(nullptr); }) : CancelCheck());
}
template <class Listener>
bool copyFile(const wchar_t* source, const wchar_t* destination, Listener* listener) {
    return copyFile(source, destination,
                    listener ? CancelCheck([listener] { return listener->isCanceled(nullptr); }) : CancelCheck());
}
inline bool copyBytes(int from, int to, int count, std::nullptr_t) { return copyBytes(from, to, count, CancelCheck()); }
inline bool copyFile(const wchar_t* source, const wchar_t* destination, std::nullptr_t) {
    return copyFile(source, destination, CancelCheck());
}

// Remembers a file's modification time and puts it back.
class FileTime {
public:
    explicit FileTime(std::wstring path);
    // Access time now, modification time the recorded one; false when
    // nothing was recorded or the call fails.
    bool reset();

    std::wstring path;
    time_t modified;
};

// ---- processes and sockets ----
// Full path of the first file of that name in the PATH folders, or empty.
std::string findProgram(const char* name);
// Runs argv[0] with the arguments argv (no shell, the open-file limit this
// process was started with) and waits; true when it exits with status 0.
bool runCommand(std::vector<std::wstring>& argv);
// Reads a text file as lines, trailing white space cut, empty lines dropped.
bool readOutput(std::wstring path, std::vector<std::string>& lines);
// Connects with a time-out in seconds: 0, 101 on time-out, or an error
// number; the socket is closed on every failure and blocking on success.
int connectex(int fd, const sockaddr* address, int addressLength, long timeoutSeconds);
int socket_set_nonblocking(int fd, bool on);
