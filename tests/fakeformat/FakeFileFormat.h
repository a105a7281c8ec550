#pragma once
// A file format for tests that serves the in-memory tag readers and writers
// of a FakeTagStore: the paths it claims are the entries of the store, so an
// engine can add "files" that exist only in memory.
#include <string>
#include <vector>

#include "audio/FileFormat.h"
#include "tests/fakes/FakeTags.h"

namespace fakes {

class FakeFileFormat : public Veltracore::FileFormat {
public:
    // Claims the paths that end with one of the extensions (letter case
    // ignored; each with its leading dot).
    FakeFileFormat(FakeTagStore& store, std::wstring description, std::vector<std::wstring> extensions);
    ~FakeFileFormat() override;

    const wchar_t* getDescription() override { return description.c_str(); }
    const wchar_t** getExtensions() override { return extensionArray.data(); }
    bool matches(const wchar_t* path, int length) override;
    // A FakeTagWriter (or a read-only FakeTagDecoder when `writers` is
    // false) over the store's entry; null for a path that has no entry when
    // `missingGivesNull` is set.
    Veltracore::TagDecoder* getDecoder(std::wstring path, bool forWriting) override;
    bool tagWriterCanCreateNewFile(const wchar_t* path) override;
    void freeDecoder(Veltracore::TagDecoder* decoder) override;
    // Records the call and answers `loadResult`; no samples are produced.
    bool load(SongObj* song, const wchar_t* path, int maxMillis) override;

    // Settings.
    bool writers = true;
    bool missingGivesNull = false;
    bool canCreateNewFile = false;
    bool loadResult = false;

    // What happened.
    int decodersOpened = 0;
    int decodersFreed = 0;
    std::vector<std::wstring> openedPaths;
    std::vector<bool> forWritingFlags;
    std::vector<std::wstring> loadedPaths;
    std::vector<int> loadMillis;

private:
    FakeTagStore& store;
    std::wstring description;
    std::vector<std::wstring> extensions;
    std::vector<const wchar_t*> extensionArray;
};

}  // namespace fakes
