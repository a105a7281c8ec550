#pragma once
// The library's addMusic with only the arguments a test cares about named:
//   addMusic(engine, root());
//   addMusic(engine, path, {.added = &added, .importer = &importer});
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace librarytest {

// Everything addMusic takes besides the path; what is left out is null.
struct AddOptions {
    std::vector<Veltracore::Song*>* added = nullptr;
    std::vector<Veltracore::Song*>* newSongs = nullptr;
    Veltracore::LibraryFilter* skipFilter = nullptr;
    Veltracore::FileImporter* importer = nullptr;
    void* context = nullptr;
};

inline bool addMusic(Veltracore::Engine& engine, const std::wstring& path, const AddOptions& with = {}) {
    return engine.addMusic(path.c_str(), with.added, with.newSongs, with.skipFilter, with.importer, with.context);
}

}  // namespace librarytest
