/*
 * Works on paths as text and carries out the file, process and socket calls that use them. Wide
 * paths are narrowed before most system calls. The text functions mostly leave the disk alone,
 * while copyFile and writeWholeFile fill a temporary file in the destination's folder, flush it
 * and rename it into place, so a failure leaves the old file intact. Both delete the temporary
 * file when a step fails. Descriptors are held by UniqueFd, which closes them on early returns.
 */
#include "foundation/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <algorithm>
#include <memory>
#include <string>

#include "foundation/CocoaUtil.h"
#include "foundation/UniqueFd.h"
#include "foundation/log.h"
#include "foundation/sha1.h"
#include "platform/RenameNoReplace.h"
#include "platform/Spawn.h"
#include "platform/WriteAll.h"

// The process environment, which runCommand hands to its child.
extern char** environ;

bool useTrashIfPossible = true;

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

// Returns the length of the common part up to and including its last shared slash, or -1 when
// there is none or an argument is null. Cutting at a slash keeps half-matching names apart:
// "/a/b/c" and "/a/bd" share "/a/b" as text but give 3, for "/a/".
template <class Char>
int commonPrefix(const Char* a, const Char* b, bool ignoreCase) {
    if (a == nullptr || b == nullptr) return -1;
    int lastSlash = -1;
    for (int i = 0; a[i] != 0 && b[i] != 0; ++i) {
        Char x = a[i], y = b[i];
        if (ignoreCase) {
            if constexpr (sizeof(Char) == 1) {
                // tolower is defined only for unsigned char values and EOF, so a negative char
                // must be cast first.
                x = (Char)tolower((unsigned char)x);
                y = (Char)tolower((unsigned char)y);
            } else {
                x = (Char)towlower((wint_t)x);
                y = (Char)towlower((wint_t)y);
            }
        }
        if (x != y) break;
        if (x == '/') lastSlash = i;
    }
    return lastSlash < 0 ? -1 : lastSlash + 1;
}

int openFlagsNoFollow() { return O_CLOEXEC; }

// Compares the first size bytes of two open files and moves both read positions, so a caller that
// reads on must seek back. A read error counts as a difference.
bool sameContents(int a, int b, off_t size) {
    std::unique_ptr<unsigned char[]> x(new unsigned char[65536]), y(new unsigned char[65536]);
    if (lseek(a, 0, SEEK_SET) < 0 || lseek(b, 0, SEEK_SET) < 0) return false;
    off_t left = size;
    while (left > 0) {
        int chunk = left > 65536 ? 65536 : (int)left;
        if (!readBytes(a, x.get(), chunk) || !readBytes(b, y.get(), chunk)) return false;
        if (memcmp(x.get(), y.get(), chunk) != 0) return false;
        left -= chunk;
    }
    return true;
}

// Copies exactly count bytes from the current positions. The end of the input before that is a
// failure, as is a cancel, which is checked before each block of at most 1 MiB.
bool copyRange(int from, int to, long long count, const CancelCheck& isCanceled) {
    long long copied = 0;
    while (copied < count) {
        if (isCanceled && isCanceled()) return false;
        long long remaining = count - copied;
        size_t chunk = remaining < 1048576 ? (size_t)remaining : 1048576;
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
        ssize_t got;
        do {
            got = ::read(from, buffer.get(), chunk);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        if (!platform::writeAll(to, buffer.get(), (size_t)got)) return false;
        // A read may return less than the chunk, so progress follows the bytes received and not
        // the bytes requested.
        copied += got;
    }
    return true;
}

// A bare name gives ".". A file directly under the root gives the empty string, which still works
// because callers append "/" and a name.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// ---- paths ----

std::wstring resolvePath(std::wstring base, std::wstring path, bool& wasRelative) {
    // An empty or absolute path is returned untouched with the flag false.
    wasRelative = false;
    if (path.empty() || path[0] == L'/') return path;
    wasRelative = true;
    if (base.empty()) {
        char cwd[1024];
        if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
        base = expand(cwd) + L"/";
    }
    size_t slash = base.rfind(L'/');
    if (slash == std::wstring::npos) return path;
    // Drops what follows the last slash, so base may be a file; a folder must end in "/" to be
    // kept whole. With base "/a/b/c.txt" and path "../d.txt", this leaves "/a/b/", the loop
    // shortens it to "/a/", and the result is "/a/d.txt".
    base.erase(slash + 1);
    while (startsWith(path, L"../")) {
        // Starts the search before the trailing slash, to find the one that ends the parent
        // folder. When there is no parent, the loop stops and the remaining "../" stays in the
        // path.
        size_t earlier = base.size() >= 2 ? base.rfind(L'/', base.size() - 2) : std::wstring::npos;
        if (earlier == std::wstring::npos) break;
        base.erase(earlier + 1);
        path.erase(0, 3);
    }
    return base + path;
}

int getCommonPrefixW(const wchar_t* a, const wchar_t* b, bool ignoreCase) { return commonPrefix(a, b, ignoreCase); }

int getCommonPrefixA(const char* a, const char* b, bool ignoreCase) { return commonPrefix(a, b, ignoreCase); }

// Goes up once for each slash left in base after the common part, then down into target. From
// "/a/b/c" to "/a/bd" the common part is "/a/", one slash remains, and the result is "../bd".
// Without a common part, target is returned as it is.
std::wstring getRelativePathW(const wchar_t* base, const wchar_t* target, bool ignoreCase) {
    if (target == nullptr) return std::wstring();
    int p = commonPrefix(base, target, ignoreCase);
    if (p < 0) return target;
    std::wstring result;
    for (int i = p; base[i] != 0; ++i)
        if (base[i] == L'/') result += L"../";
    return result + (target + p);
}

std::string getRelativePathA(const char* base, const char* target, bool ignoreCase) {
    if (target == nullptr) return std::string();
    int p = commonPrefix(base, target, ignoreCase);
    if (p < 0) return target;
    std::string result;
    for (int i = p; base[i] != 0; ++i)
        if (base[i] == '/') result += "../";
    return result + (target + p);
}

std::string getSquashedRelativePath(const wchar_t* base, const wchar_t* target, bool ignoreCase) {
    return squash(getRelativePathW(base, target, ignoreCase));
}

// Counts components from the end, with 0 as the last: for "/a/b/c", n = 1 gives "b". A trailing
// slash makes component 0 an empty string with found true, so found and not the text tells whether
// the component exists.
std::wstring getPathFragment(std::wstring path, int n, bool& found) {
    found = false;
    if (n < 0) return std::wstring();
    size_t end = path.size();
    int index = 0;
    for (;;) {
        // rfind includes its start position, hence end - 1; the test for 0 prevents that from
        // wrapping around.
        size_t slash = end == 0 ? std::wstring::npos : path.rfind(L'/', end - 1);
        size_t start = slash == std::wstring::npos ? 0 : slash + 1;
        if (index == n) {
            found = true;
            return path.substr(start, end - start);
        }
        if (slash == std::wstring::npos) return std::wstring();
        end = slash;
        ++index;
    }
}

// Cuts at the first dot of the last component, not the last dot: "x/b.tar.gz" gives "b", and a
// name that starts with a dot gives the empty string.
std::wstring getBasicFilename(std::wstring path) {
    size_t cut = lastSeparator(path);
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    size_t dot = name.find(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool hasSuffix(const wchar_t* path, size_t length, const wchar_t* suffix) {
    if (path == nullptr || suffix == nullptr) return false;
    const size_t n = wcslen(suffix);
    if (length < n) return false;
    const wchar_t* tail = path + (length - n);
    // ASCII letters, the common case of file extensions, without the tables.
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; };
    for (size_t i = 0; i < n; ++i) {
        // At the first character outside ASCII, the rest of the suffix goes to wcsnicmp in one
        // call, which then decides the whole result.
        if (tail[i] >= 128 || suffix[i] >= 128) return wcsnicmp(tail + i, suffix + i, (int)(n - i)) == 0;
        if (lower(tail[i]) != lower(suffix[i])) return false;
    }
    return true;
}

bool hasSuffix(const std::wstring& path, const wchar_t* suffix) { return hasSuffix(path.c_str(), path.size(), suffix); }

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder;
    if (path.empty() || path.back() != L'/') path += L'/';
    return path + name;
}

size_t lastSeparator(std::wstring_view path) { return path.find_last_of(L"/\\"); }

// The prefix is compared as plain text, case included, without regard to component boundaries.
// Only the remainder has its backslashes turned; newPrefix is used as given.
std::wstring retarget(std::wstring path, std::wstring oldPrefix, std::wstring newPrefix) {
    if (path.compare(0, oldPrefix.size(), oldPrefix) != 0) return path;
    return newPrefix + fixPath(path.substr(oldPrefix.size()));
}

std::wstring fixPath(std::wstring path) {
    for (auto& c : path)
        if (c == L'\\') c = L'/';
    return path;
}

std::wstring getStatDirectory(std::wstring path) {
    // Removes one trailing slash, unless it is the only slash in the path: "a/b/" becomes "a/b",
    // while "/" stays the root.
    if (!path.empty() && path.back() == L'/' && path.find(L'/') != path.size() - 1) path.pop_back();
    return path;
}

std::string squashFile(const wchar_t* path, bool) { return squash(path); }

// Builds a file name that fits the folder's name limit. A name that is too long is cut and marked
// with "~" and 16 hexadecimal digits of its SHA-1, so long names that share a beginning still
// differ and the same name gives the same result each time.
std::string siblingName(const std::string& folder, const std::string& name, const std::string& prefix,
                        const std::string& suffix) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when the folder cannot be examined or has no fixed limit; NAME_MAX then
    // stands in.
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    if (prefix.size() + name.size() + suffix.size() <= longest) return prefix + name + suffix;
    SHA_INFO info;
    sha_init(&info);
    sha_update(&info, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    unsigned char digest[20];
    sha_final(digest, &info);
    char mark[18] = "~";
    // Eight digest bytes take two digits each; with "~" that makes 17 characters, and the last
    // call writes the zero into the eighteenth place.
    for (int i = 0; i < 8; ++i) std::snprintf(mark + 1 + 2 * i, 3, "%02x", digest[i]);
    // With a limit of 255, no prefix and a suffix of 4 bytes, 255 - 4 - 17 leaves 234 bytes of the
    // name. The comparison first prevents the unsigned subtraction from wrapping.
    const size_t room = longest > prefix.size() + suffix.size() + 17 ? longest - prefix.size() - suffix.size() - 17 : 0;
    size_t cut = std::min(room, name.size());
    // A UTF-8 sequence is kept whole: the cut never lands on a continuation byte.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return prefix + name.substr(0, cut) + mark + suffix;
}

std::string siblingPath(const std::string& path, const std::string& suffix) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash has no file name to extend, so the result is empty.
    if (name.empty()) return std::string();
    const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return head + siblingName(head.empty() ? "." : head, name, "", suffix);
}

// The buffer out must hold NAME_MAX + 1 wide characters; a longer name is cut to fit, and the
// terminator is copied with it.
bool getNextFile(dirent* entry, wchar_t* out) {
    std::wstring name = expand(entry->d_name);
    if (name.size() > NAME_MAX) name.resize(NAME_MAX);
    wmemcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// ---- directories and files ----

bool validatePath(std::wstring dir) {
    if (dir.empty()) return false;
    struct stat st;
    // An existing path settles the matter: a folder succeeds, any other kind of file fails.
    if (wcsstat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind(L'/');
    if (slash != std::wstring::npos && slash > 0) {
        // Parents are created first, by recursion. The root and a bare name have no parent to
        // create and go straight to mkdir.
        if (!validatePath(dir.substr(0, slash))) return false;
    }
    if (wcsmkdir(dir.c_str(), 0777) == 0) return true;
    // Another thread or process may have created the folder since the first check, which counts as
    // success if it is a folder. A trailing slash ends here too: for "a/b/" the recursion has
    // already made "a/b".
    return errno == EEXIST && wcsstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder that will hold the file, not the file itself. A bare name or a file under the
// root needs none.
bool validateFile(std::wstring file) {
    size_t slash = file.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0) return true;
    return validatePath(file.substr(0, slash));
}

bool fileExists(std::wstring path) {
    struct stat st;
    return wcsstat(path.c_str(), &st) == 0;
}

// Succeeds only when all count bytes have arrived. An interrupted read is repeated; the end of the
// file or an error gives false with the buffer partly filled.
bool readBytes(int fd, unsigned char* buffer, int count) {
    int done = 0;
    while (done < count) {
        int want = count - done > 4096 ? 4096 : count - done;
        ssize_t got = ::read(fd, buffer + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += (int)got;
    }
    return true;
}

bool readWholeFile(const wchar_t* path, std::unique_ptr<unsigned char[]>& data, int& length) {
    if (path == nullptr) return false;
    // Not blocking, so that opening a pipe by mistake does not hang.
    UniqueFd fd(_wopen(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    struct stat st;
    // Only regular files have a size to rely on here, and that size must fit the int used for
    // length.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT_MAX) return false;
    const int size = (int)st.st_size;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size > 0 ? size : 1]);
    if (!readBytes(fd.get(), buffer.get(), size)) return false;
    // The outputs are set only after a complete read, so a failure leaves the caller's data and
    // length as they were. An empty file succeeds with length 0 and a buffer that is not null.
    data = std::move(buffer);
    length = size;
    return true;
}

bool copyBytes(int from, int to, int count, const CancelCheck& isCanceled) {
    // copyRange would treat a negative count as already finished and report success.
    if (count < 0) return false;
    return copyRange(from, to, count, isCanceled);
}

bool copyFile(const wchar_t* source, const wchar_t* destination, const CancelCheck& isCanceled) {
    if (source == nullptr || destination == nullptr) return false;
    if (isCanceled && isCanceled()) return false;
    UniqueFd in(_wopen(source, O_RDONLY | openFlagsNoFollow()));
    if (!in) return false;
    struct stat sourceStat;
    if (fstat(in.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) return false;
    std::wstring dest(destination);
    size_t slash = dest.rfind(L'/');
    if (slash != std::wstring::npos && slash > 0 && !validatePath(dest.substr(0, slash))) return false;
    std::string narrowDest = squash(destination);

    struct stat destStat;
    // lstat looks at the destination itself, so a symbolic link there is not followed and the
    // final rename replaces the link, not its target.
    bool destExists = lstat(narrowDest.c_str(), &destStat) == 0;
    if (destExists && destStat.st_dev == sourceStat.st_dev && destStat.st_ino == sourceStat.st_ino) {
        return true;  // the very same file
    }
    if (destExists && S_ISREG(destStat.st_mode) && destStat.st_size == sourceStat.st_size) {
        UniqueFd existing(::open(narrowDest.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // Equal contents need no write, so the destination keeps its times and inode.
        if (existing && sameContents(in.get(), existing.get(), sourceStat.st_size)) return true;
    }

    // Write a complete copy next to the destination, then rename it over.
    std::string pattern = folderOf(narrowDest) + "/.copy-XXXXXX";
    // mkostemp replaces the X characters in place and so needs a writable copy of the pattern.
    std::unique_ptr<char[]> tempName(new char[pattern.size() + 1]);
    memcpy(tempName.get(), pattern.c_str(), pattern.size() + 1);
    UniqueFd out(mkostemp(tempName.get(), O_CLOEXEC));
    if (!out) return false;
    // mkostemp creates a file that only its owner can access, so a replaced regular file passes
    // its permission bits on to the copy.
    if (destExists && S_ISREG(destStat.st_mode)) fchmod(out.get(), destStat.st_mode & 07777);
    bool ok = false;
    try {
        // The comparison above may have moved the read position, so the copy starts with a seek to
        // the beginning.
        ok = lseek(in.get(), 0, SEEK_SET) == 0 && copyRange(in.get(), out.get(), sourceStat.st_size, isCanceled);
    } catch (...) {
        // An exception, for instance from the cancel callback or an allocation, becomes an
        // ordinary failure here so that the temporary file is still deleted below.
        logcrash(L"copyFile");
        ok = false;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file. Closing is checked as well because it can report a late write error.
    if (ok && fsync(out.get()) != 0) ok = false;
    if (!out.close()) ok = false;
    in.reset();
    if (ok && rename(tempName.get(), narrowDest.c_str()) != 0) ok = false;
    if (!ok) unlink(tempName.get());
    return ok;
}

bool writeWholeFile(const wchar_t* path, const void* data, size_t size, bool replace) {
    if (path == nullptr || *path == 0) return false;
    const std::string target = squash(path);
    // A short hidden name of this process's own in the target's folder (so a
    // target name near the length limit still gets one); a name left behind
    // by a crash is never reused, only passed over.
    static std::atomic<unsigned> serial{0};
    const std::string folder = folderOf(target);
    std::string temp;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        temp = folder + "/.saving-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        // O_EXCL makes creation fail if the name exists, so no other file is overwritten. Only
        // that error leads to another attempt with the next serial number; others, such as a
        // missing folder, end the call.
        out.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out && errno != EEXIST) return false;
    }
    if (!out) return false;
    bool ok = size == 0 || platform::writeAll(out.get(), data, size);
    if (ok && fsync(out.get()) != 0) ok = false;
    if (!out.close()) ok = false;
    // Without replace, an existing target makes the rename fail and stays as it is. The rename
    // itself does the check, so no gap opens between testing and renaming.
    if (ok) ok = replace ? rename(temp.c_str(), target.c_str()) == 0 : platform::renameNoReplace(temp, target) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Remembers the modification time in whole seconds. 0 means that the file could not be examined,
// and reset then refuses to act.
FileTime::FileTime(std::wstring p) : path(std::move(p)), modified(0) {
    struct stat st;
    if (wcsstat(path.c_str(), &st) == 0) modified = st.st_mtime;
}

bool FileTime::reset() {
    if (modified == 0) return false;
    timeval times[2];
    // utimes sets both times at once, so the access time becomes the present while the
    // modification time goes back to the remembered one.
    gettimeofday(&times[0], nullptr);
    times[1].tv_sec = modified;
    times[1].tv_usec = 0;
    return utimes(squash(path).c_str(), times) == 0;
}

// ---- processes and sockets ----

std::string findProgram(const char* name) {
    const char* path = getenv("PATH");
    if (path == nullptr || name == nullptr || *name == 0) return std::string();
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t colon = all.find(':', start);
        std::string entry = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Past the last entry, start becomes size + 1, which ends the loop; the <= in its
        // condition lets a final empty entry be handled like the rest.
        start = colon == std::string::npos ? all.size() + 1 : colon + 1;
        if (entry.empty()) continue;
        if (entry.back() != '/') entry += '/';
        std::string candidate = entry + name;
        struct stat st;
        // Takes the first match in PATH order that is not a folder; execute permission is not
        // examined.
        if (stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return candidate;
    }
    return std::string();
}

bool runCommand(std::vector<std::wstring>& argv) {
    if (argv.empty()) return false;
    // Narrow copies are made before the child starts; no shell is involved.
    std::vector<std::string> narrowArgs;
    narrowArgs.reserve(argv.size());
    for (const auto& arg : argv) narrowArgs.push_back(squash(arg));
    std::vector<char*> args;
    // The pointers lead into narrowArgs, which must stay unchanged until the child has started.
    // The list ends with a null pointer, as exec requires.
    for (auto& arg : narrowArgs) args.push_back(arg.data());
    args.push_back(nullptr);

    const pid_t child = platform::spawnChild(args[0], args.data(), environ);
    if (child < 0) {
        log(0, "execv failed");
        return false;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return false;
    // Success means a normal exit with status 0; a child ended by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool readOutput(std::wstring path, std::vector<std::string>& lines) {
    lines.clear();
    FILE* file = wcsfopen(path.c_str(), L"r");
    if (file == nullptr) return false;
    // Whole lines however long: a long value is never split into two lines.
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t got;
    // getline enlarges the buffer as needed and reuses it for the next line, so one free after the
    // loop is enough.
    while ((got = getline(&buffer, &capacity, file)) >= 0) {
        size_t n = (size_t)got;
        while (n > 0 && isspace((unsigned char)buffer[n - 1])) --n;
        // Trailing white space, the newline included, is already trimmed, and lines left empty are
        // dropped, so an index in lines need not match a line number in the file.
        if (n > 0) lines.emplace_back(buffer, n);
    }
    free(buffer);
    fclose(file);
    return true;
}

// Returns 0 or the errno value. When the mode is already right, the second system call is skipped.
int socket_set_nonblocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return errno;
    bool isOn = (flags & O_NONBLOCK) != 0;
    if (isOn == on) return 0;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(fd, F_SETFL, flags) < 0) {
        int error = errno;
        fprintf(stderr, "fcntl failed: errno %d - %s\n", error, strerror(error));
        return error;
    }
    return 0;
}

int connectex(int fd, const sockaddr* address, int addressLength, long timeoutSeconds) {
    // The socket is closed on every failure; the caller keeps it on success.
    UniqueFd socket(fd);
    int error = socket_set_nonblocking(fd, true);
    if (error != 0) return error;
    if (::connect(fd, address, (socklen_t)addressLength) == 0) {
        socket_set_nonblocking(fd, false);
        // Gives up ownership so that the destructor does not close the connected socket. Blocking
        // mode is restored first, since the caller gets the socket for ordinary use.
        socket.release();
        return 0;
    }
    error = errno;
    // Both values mean that the connection attempt goes on in the background, so the code waits
    // for it; calling connect again is not needed.
    if (error != EINPROGRESS && error != EINTR) {
        fprintf(stderr, "connect(%d) failed with error %d - %s\n", fd, error, strerror(error));
        return error;
    }
    // Wait until writable, restarting after signals with the time that is left.
    using clock = std::chrono::steady_clock;
    // A negative timeout waits without limit, and 0 checks once without waiting. The limit is
    // capped because poll takes its milliseconds as an int.
    long long limitMs = timeoutSeconds < 0 ? -1 : (long long)timeoutSeconds * 1000;
    if (limitMs > INT_MAX) limitMs = INT_MAX;
    auto deadline = clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    for (;;) {
        int waitMs = -1;
        if (limitMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            waitMs = left < 0 ? 0 : (int)left;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        // The time ran out before the socket became writable; this case has the fixed result 101
        // and not an errno value.
        if (ready == 0) return 101;
        if (ready < 0) {
            error = errno;
            perror("select failed");
            return error;
        }
        break;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    // Writable only means that the attempt has ended, not that it succeeded; SO_ERROR holds the
    // outcome, with 0 for a connection.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        // Storing errno in pending sends a failed query through the same error return below.
        pending = errno;
        fprintf(stderr, "getsockopt(%d) failed with errno %d - %s\n", fd, pending, strerror(pending));
    }
    if (pending != 0) {
        fprintf(stderr, "connect(%d) failed with error %d - %s\n", fd, pending, strerror(pending));
        return pending;
    }
    socket_set_nonblocking(fd, false);
    socket.release();
    return 0;
}
