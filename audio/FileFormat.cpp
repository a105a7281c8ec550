/*
 * Holds the registry of format descriptors and finds the one for a path by asking each in turn, so
 * registration order decides between two formats that claim the same path.
 */
#include "audio/FileFormat.h"

#include <cwchar>
#include <cwctype>

#include "foundation/paths.h"

namespace Veltracore {

std::vector<FileFormat*> formats;

FileFormat::~FileFormat() = default;

void FileFormat::freeDecoder(TagDecoder* decoder) { delete decoder; }

void VeltracoreMixer::addFormat(FileFormat* format) {
    if (format != nullptr) formats.push_back(format);
}

bool VeltracoreMixer::checkVersion(int version) const { return version == 1 || version == 2; }

FileFormat* getFormat(const wchar_t* path, int length) {
    if (path == nullptr || length < 0) return nullptr;
    for (FileFormat* format : formats) {
        if (format->matches(path, length)) return format;
    }
    return nullptr;
}

FileFormat* getFormat(const wchar_t* path) {
    if (path == nullptr) return nullptr;
    return getFormat(path, (int)wcslen(path));
}

// With the suffix ".wav" a length of 4 is refused and 5 is the shortest that can match; a null
// suffix matches nothing.
bool pathHasExtension(const wchar_t* path, int length, const wchar_t* suffix) {
    // A bare extension is not a file of that kind.
    return suffix != nullptr && length > (int)wcslen(suffix) && hasSuffix(path, (size_t)length, suffix);
}

}  // namespace Veltracore
