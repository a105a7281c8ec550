#pragma once
// A generated library with every kind of record the cache file keeps, and
// helpers that write and read libraries through byte buffers and files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineCache.h"
#include "engine/ListGenerators.h"
#include "engine/Lyrics.h"
#include "expr/SongFilter.h"
#include "expr/UserPlaylist.h"
#include "foundation/DataInput.h"
#include "foundation/WideChar.h"
#include "tests/engine/LibraryFixture.h"

namespace cachetest {

using namespace Veltracore;
using librarytest::RecordingListener;
using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const Engine& engine) {
    BufferDataOutput out;
    EXPECT_TRUE(engine.writeOn(out, ThisEngineVersion));
    return out.bytes;
}

// Reads a library from bytes; null when it cannot be read. `rest` gets the
// bytes left unread.
inline OwnedEngine engineOf(const Bytes& bytes, EngineListener* listener, long long* rest = nullptr) {
    BufferDataInput in("cache", bytes.data(), static_cast<int>(bytes.size()));
    OwnedEngine engine(readEngine(in, nullptr, false, false, listener, nullptr));
    if (rest != nullptr) *rest = in.available();
    return engine;
}

inline Bytes fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A private folder, removed with its files at the end.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/cachetestXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Fills the library with `count` songs over a few artists, albums and
// genres, lyrics and a composer on some, a filter, a saved playlist with a
// mix, a playlist of a kind that is not saved, watch folders and custom
// fields of the library.
inline void fillLibrary(Engine& engine, int count) {
    engine.setLyrics(true);
    for (int i = 0; i < count; ++i) {
        auto t = librarytest::tags(L"Song " + std::to_wstring(i), L"Artist " + std::to_wstring(i % 7),
                                   L"Album " + std::to_wstring(i % 11), L"Genre " + std::to_wstring(i % 3),
                                   std::to_wstring(i % 12 + 1), std::to_wstring(1990 + i % 20));
        if (i % 4 == 0) t.lyrics = L"love and rain on the road number " + std::to_wstring(i);
        if (i % 5 == 0) t.composer = L"Composer " + std::to_wstring(i % 2);
        librarytest::addTagged(engine, L"/music/f" + std::to_wstring(i % 9) + L"/s" + std::to_wstring(i) + L".fak", t);
    }
    auto* filter = new SongFilter(1);
    filter->name = L"Rocking";
    filter->setData({1}, {0}, {L"Rock"}, {L""}, true);
    engine.filters.push_back(filter);

    auto* kept = new UserPlaylist();
    kept->setName(L"Evening");
    kept->created = 77;
    std::vector<MusicData*> seeds{engine.songs.at(0)};
    std::vector<Song*> chosen{engine.songs.at(1), engine.songs.at(2)};
    kept->update(new BySongs(seeds, chosen, L"Rocking", 2, nullptr));
    engine.playlists.push_back(kept);
    auto* dropped = new UserPlaylist();
    dropped->setName(L"Transient");
    dropped->kind = 3;
    engine.playlists.push_back(dropped);

    engine.watchFolders.push_back(new WatchFolder(L"/music/in", true, false));
    engine.watchFolders.push_back(new WatchFolder(L"/music/другое", false, true));
    engine.watchFolderDefaultA = false;
    engine.coreGenreVersion = 12;
    engine.contentID = 123456;
    engine.restrictAlbumsToDirectories = false;
}

}  // namespace cachetest
