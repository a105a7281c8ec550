#pragma once
// Shared set-up of the auto-tagging tests: a library whose songs are real
// files in a private folder, with their tags kept in the in-memory store of
// the test file format (".fak").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AutoTagRows.h"
#include "tests/engine/LibraryFixture.h"
#include "tests/support/TempDir.h"

namespace autotagtest {

using namespace librarytest;

// Owns rows and deletes them at the end of a test.
struct Rows {
    std::vector<AutoTagsTableRow*> rows;
    ~Rows() { clear(); }
    void clear() {
        for (AutoTagsTableRow* r : rows) delete r;
        rows.clear();
    }
    size_t size() const { return rows.size(); }
    AutoTagsTableRow* operator[](size_t i) const { return rows[i]; }
};

class LibraryTest : public ::testing::Test {
protected:
    fakes::FakeFileFormat& format = testFormat();
    fakes::FakeTagStore& store = testStore();
    testsupport::TempDir dir;
    RecordingListener listener;
    Engine engine{&listener, false, false};

    // Writes a music file (its bytes are its name, so every file differs)
    // with its tags and adds it to the library.
    Song* add(const std::string& name, const fakes::FakeTags& t) {
        const std::string full = dir.write(name, "audio of " + name);
        store[expand(full)] = t;
        std::vector<Song*> added;
        engine.addMusic(expand(full).c_str(), &added, nullptr, nullptr, nullptr, nullptr);
        return added.empty() ? nullptr : added.back();
    }
    std::wstring root() const { return expand(dir.path()); }
    std::string path(const std::string& name) const { return dir.file(name); }
};

inline std::string text(const std::wstring& w) { return squash(w); }

}  // namespace autotagtest
