/*
 * Answers path and decoder requests from a FakeTagStore and keeps a record of them. getDecoder
 * allocates a decoder that freeDecoder deletes, so the two counters match once each opened decoder
 * has been handed back.
 */
#include "tests/fakeformat/FakeFileFormat.h"

namespace fakes {

FakeFileFormat::FakeFileFormat(FakeTagStore& s, std::wstring d, std::vector<std::wstring> e)
    : store(s), description(std::move(d)), extensions(std::move(e)) {
    // These pointers lead into the strings of the extensions member, so that vector must stay
    // unchanged afterwards.
    for (const std::wstring& extension : extensions) extensionArray.push_back(extension.c_str());
    // The null entry marks the end of the list, as getExtensions returns no count.
    extensionArray.push_back(nullptr);
}

FakeFileFormat::~FakeFileFormat() = default;

bool FakeFileFormat::matches(const wchar_t* path, int length) {
    for (const std::wstring& extension : extensions) {
        if (Veltracore::pathHasExtension(path, length, extension.c_str())) return true;
    }
    return false;
}

Veltracore::TagDecoder* FakeFileFormat::getDecoder(std::wstring path, bool forWriting) {
    // A refused path returns before the counters and lists are touched.
    if (missingGivesNull && !store.has(path)) return nullptr;
    ++decodersOpened;
    openedPaths.push_back(path);
    forWritingFlags.push_back(forWriting);
    if (writers) return new FakeTagWriter(store, path);
    return new FakeTagDecoder(store, path);
}

bool FakeFileFormat::tagWriterCanCreateNewFile(const wchar_t*) { return canCreateNewFile; }

void FakeFileFormat::freeDecoder(Veltracore::TagDecoder* decoder) {
    if (decoder != nullptr) ++decodersFreed;
    delete decoder;
}

bool FakeFileFormat::load(SongObj*, const wchar_t* path, int maxMillis) {
    loadedPaths.push_back(path != nullptr ? path : L"");
    loadMillis.push_back(maxMillis);
    return loadResult;
}

}  // namespace fakes
