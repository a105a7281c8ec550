#pragma once
// The new content of a file is written to a temporary file created
// exclusively beside it (never through a link), flushed to disk and renamed
// over the file only when it is complete, so a save that fails half way
// leaves the old file as it was.
#include <cstdio>
#include <string>

namespace Veltracore {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file beside `finalPath` (beside the file a link
    // there points to, which is the one replaced). It gets the access
    // rights of the file it will replace, or of `modeSource` when that file
    // does not exist yet and `modeSource` is given, else 0600.
    bool create(const std::wstring& finalPath, const std::wstring& modeSource = std::wstring());
    // The open descriptor (-1 before create).
    int fd() const { return descriptor; }
    // A stdio stream on the same file (made on first use).
    FILE* stream();
    // Flushes the data to disk, closes the file and renames it over the
    // final path; false (and the temporary file removed) on any failure.
    bool commit();
    // Closes and removes the temporary file.
    void abandon();
    const std::string& temporaryPath() const { return tempPath; }

private:
    int descriptor = -1;
    FILE* file = nullptr;
    std::string tempPath;
    std::string targetPath;
};

// Reads exactly n bytes at the given offset; false on failure or end of file.
bool readFullyAt(int fd, unsigned char* data, size_t n, long long offset);
// Writes exactly n bytes at the given offset.
bool writeFullyAt(int fd, const unsigned char* data, size_t n, long long offset);
// Copies n bytes from `from` (starting at fromOffset) to the current
// position of `to`; false on a short read or a write failure.
bool copyRangeAt(int from, long long fromOffset, int to, long long n);

}  // namespace Veltracore
