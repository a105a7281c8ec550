#include "audio/FileFormat.h"

#include <cwchar>
#include <cwctype>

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

static wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c; }

bool pathHasExtension(const wchar_t* path, int length, const wchar_t* suffix) {
    if (path == nullptr || suffix == nullptr) return false;
    int n = (int)wcslen(suffix);
    if (length <= n) return false;
    const wchar_t* tail = path + (length - n);
    for (int i = 0; i < n; ++i) {
        if (asciiLower(tail[i]) != asciiLower(suffix[i])) return false;
    }
    return true;
}

}  // namespace Veltracore
