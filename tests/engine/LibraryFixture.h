#pragma once
// Helpers of the library tests: a listener that records what it hears, a
// file format whose tags live in an in-memory store, and an importer that
// hands a file's data to the library without touching the disk.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/FileFormat.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/SilentListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "tests/engine/AddMusic.h"
#include "tests/fakeformat/FakeFileFormat.h"
#include "tests/fakes/FakeTags.h"

namespace librarytest {

using namespace Veltracore;

inline std::string narrow(const wchar_t* text) { return squash(text != nullptr ? text : L""); }

class RecordingListener : public SilentListener {
public:
    std::vector<std::string> events;
    // scanFile answers false from this call on (counting from 1); 0: never.
    int stopAtScan = 0;
    int scans = 0;
    int scansAdded = 0;
    // findFile answers with this path when it is not empty.
    std::wstring movedTo;

    void addGenre(Engine*, Genre* g, void*) override { events.push_back("addGenre " + narrow(g->name)); }
    void removeGenre(Engine*, Genre* g, void*) override { events.push_back("removeGenre " + narrow(g->name)); }
    void removeSong(Engine*, Song* s, void*) override { events.push_back("removeSong " + narrow(s->name)); }
    void addArtist(Engine*, Artist* a, void*) override { events.push_back("addArtist " + narrow(a->name)); }
    void removeArtist(Engine*, Artist* a, void*) override { events.push_back("removeArtist " + narrow(a->name)); }
    void addAlbum(Engine*, Album* a, void*) override { events.push_back("addAlbum " + narrow(a->name)); }
    void removeAlbum(Engine*, Album* a, void*) override { events.push_back("removeAlbum " + narrow(a->name)); }
    void addPlaylist(Engine*, UserPlaylist*, void*) override { events.push_back("addPlaylist"); }
    void removePlaylist(Engine*, UserPlaylist*, void*) override { events.push_back("removePlaylist"); }
    bool findFile(Engine*, wchar_t* path, void*) override {
        events.push_back("findFile " + narrow(path));
        if (movedTo.empty()) return false;
        std::wcscpy(path, movedTo.c_str());
        return true;
    }
    bool scanFile(const Engine*, bool added, void*) override {
        ++scans;
        if (added) ++scansAdded;
        return stopAtScan == 0 || scans < stopAtScan;
    }
};

// Files whose name ends in ".fak" are of the test file format; their tags
// are the entries of one in-memory store. A file without an entry has tags
// that cannot be opened.
inline fakes::FakeTagStore& testStore() {
    static fakes::FakeTagStore store;
    return store;
}
inline fakes::FakeFileFormat& testFormat() {
    static fakes::FakeFileFormat* format = [] {
        auto* f = new fakes::FakeFileFormat(testStore(), L"fake", {L".fak"});
        f->missingGivesNull = true;
        VeltracoreMixer().addFormat(f);
        return f;
    }();
    return *format;
}

// An importer that gives fixed dates and size and the tags of one entry.
class TestImporter : public FileImporter {
public:
    TestImporter(fakes::FakeTagStore& store, const std::wstring& path, long modified = 1000, long size = 4000)
        : decoder(store, path), modified_(modified), size_(size) {}
    long getDateAdded() override { return 500; }
    long getLastModified() override { return modified_; }
    long getSize() override { return size_; }
    TagDecoder* getDecoder() override { return &decoder; }

    fakes::FakeTagDecoder decoder;

private:
    long modified_;
    long size_;
};

inline fakes::FakeTags tags(const std::wstring& title, const std::wstring& artist, const std::wstring& album,
                            const std::wstring& genre, const std::wstring& track = L"",
                            const std::wstring& year = L"") {
    fakes::FakeTags t;
    t.name = title;
    t.artist = artist;
    t.album = album;
    t.genre = genre;
    t.trackString = track;
    t.yearString = year;
    return t;
}

// Adds a song without a file: the importer supplies its tags.
inline Song* addTagged(Engine& engine, const std::wstring& path, const fakes::FakeTags& t) {
    testFormat();
    fakes::FakeTagStore& store = testStore();
    store[path] = t;
    TestImporter importer(store, path);
    std::vector<Song*> added;
    addMusic(engine, path, {.added = &added, .importer = &importer});
    return added.empty() ? nullptr : added.back();
}

inline std::vector<std::string> names(const std::vector<Song*>& songs) {
    std::vector<std::string> out;
    for (const Song* s : songs) out.push_back(narrow(s->folder) + "/" + narrow(s->fileName));
    return out;
}

template <typename T>
std::vector<std::string> namesOf(const std::vector<T*>& items) {
    std::vector<std::string> out;
    for (const T* item : items) out.push_back(narrow(item->name));
    return out;
}

// Sets the file's modification time (seconds since 1970).
inline void touch(const std::string& path, long when) {
    struct utimbuf times;
    times.actime = when;
    times.modtime = when;
    ::utime(path.c_str(), &times);
}

}  // namespace librarytest
