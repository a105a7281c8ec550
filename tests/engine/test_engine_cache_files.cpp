// The cache file on disk: files of older versions, a file that cannot be
// read, another program's changes and a crash in the middle of a save.
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "audio/JobSettings.h"
#include "foundation/paths.h"
#include "foundation/random.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "tests/engine/CacheFixture.h"
#include "tests/engine/OldCacheFile.h"

namespace cachetest {
namespace {

class EngineCacheFiles : public ::testing::Test {
protected:
    RecordingListener listener;
    TempFolder folder;
    std::string cache = folder.file("library.cache");
    std::wstring wideCache = expand(cache);
};

TEST_F(EngineCacheFiles, EveryOlderVersionLoads) {
    const bool savedSHA1 = useSHA1;
    useSHA1 = false;
    for (int v = 1; v <= ThisEngineVersion; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        long long rest = -1;
        auto engine = engineOf(oldFile(v), &listener, &rest);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(rest, 0);
        EXPECT_EQ(askForcedRefresh, v <= 18);
        EXPECT_EQ(engine->artistSort, v >= 9 ? 1 : 0);
        EXPECT_EQ(engine->contentID, v >= 23 ? 4242 : 0);
        EXPECT_EQ(engine->coreGenreVersion, v >= 27 ? 7 : 0);
        EXPECT_EQ(engine->restrictAlbumsToDirectories, v < 22);
        EXPECT_EQ(engine->needsWork, v >= 4 && v <= 7);
        EXPECT_EQ(engine->dirty, v <= 6);
        if (v < 14) {
            EXPECT_TRUE(engine->watchFolders.empty());
            continue;
        }
        ASSERT_EQ(engine->watchFolders.size(), 1u);
        EXPECT_EQ(engine->watchFolders[0]->path, L"/watched");
        // Before version 16 a folder takes the defaults; version 14 has no
        // default B and keeps the initial one.
        EXPECT_EQ(engine->watchFolders[0]->flagA, v >= 16);
        EXPECT_EQ(engine->watchFolders[0]->flagB, v >= 16 || v == 14);
    }
    useSHA1 = true;
    auto engine = engineOf(oldFile(28), &listener);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->needsWork);
    useSHA1 = savedSHA1;
}

// An empty library of an older version is its version byte and then the
// head items that version holds, all zero (every flag false, every count 0):
// the reader takes exactly these bytes and refuses one byte less.
TEST_F(EngineCacheFiles, EmptyOlderLibrariesAreExactlyTheirVersionsHead) {
    struct Case {
        int version;
        size_t size;
    } cases[] = {
        {14, 38}, {15, 39}, {18, 39}, {19, 43}, {20, 44}, {21, 45}, {22, 46},
        {23, 54}, {24, 55}, {26, 55}, {27, 63}, {29, 63}, {30, 67}, {32, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        Bytes file(c.size, 0);
        file[0] = static_cast<unsigned char>(c.version);
        long long rest = -1;
        auto engine = engineOf(file, &listener, &rest);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(rest, 0);
        EXPECT_TRUE(engine->songs.empty());
        file.pop_back();
        EXPECT_EQ(engineOf(file, &listener), nullptr);
    }
    // Loaded from disk, such a file is the library and stays where it is.
    Bytes twenty(44, 0);
    twenty[0] = 20;
    writeFile(cache, twenty);
    OwnedEngine loaded(loadEngine(wideCache.c_str(), false, false, &listener, nullptr));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(fileBytes(cache), twenty);
    EXPECT_FALSE(fileExists(expand(cache + "-unreadable")));
}

// Every head item an older version holds, each with a value of its own,
// laid out by hand in file order with the first version that has it.
TEST_F(EngineCacheFiles, OlderHeadsKeepEveryItemTheirVersionHolds) {
    auto bytes = [](const std::function<void(BufferDataOutput&)>& write) {
        BufferDataOutput o;
        write(o);
        return o.bytes;
    };
    struct Item {
        int from;
        Bytes bytes;
    };
    const std::vector<Item> items = {
        {30, bytes([](BufferDataOutput& o) {  // one feed, read and dropped
             o.writeInt(1);
             o.writeUnsignedByte(1);
             for (const wchar_t* text : {L"feed", L"http://feed", L"x"}) o.writeUTF(text);
             o.writeLong(1);
             o.writeLong(2);
         })},
        {27, bytes([](BufferDataOutput& o) {  // one remote artist, as versions 27 to 32 wrote it
             o.writeInt(1);
             o.writeUTF(L"Remote");
             o.writeInt(0x30);  // core genres
             o.writeUnsignedByte(0);
             o.writeInt(0);   // flags
             o.writeLong(0);  // never looked up
         })},
        {27, bytes([](BufferDataOutput& o) { o.writeInt(7); })},  // core genre version
        {24, bytes([](BufferDataOutput& o) {                      // the library's user fields
             o.writeUnsignedByte(1);
             o.writeUnsignedByte(200);
             o.writeUnsignedByte(1);
             o.writeInt(1);
             o.writeUTF(L"mood");
             o.writeUTF(L"calm");
         })},
        {23, bytes([](BufferDataOutput& o) { o.writeLong(4242); })},      // content id
        {22, bytes([](BufferDataOutput& o) { o.writeBoolean(false); })},  // albums by folder
        {21, bytes([](BufferDataOutput& o) { o.writeBoolean(false); })},  // no device descriptor
        {19, bytes([](BufferDataOutput& o) { o.writeLong(-1); })},        // eight bytes of the implementer
        {15, bytes([](BufferDataOutput& o) { o.writeBoolean(false); })},  // watch folder default B
        {14, bytes([](BufferDataOutput& o) {                              // default A and one folder
             o.writeBoolean(false);
             o.writeInt(1);
             o.writeUTF(L"/watched");
             o.writeBoolean(true);
             o.writeBoolean(false);
         })},
        {12, bytes([](BufferDataOutput& o) { o.writeLong(0); })},  // no playlists, no filters
        {9, bytes([](BufferDataOutput& o) { o.writeInt(1); })},    // artist matching mode
        {1, Bytes(16, 0)},                                         // no genres, artists, albums, songs
        {20, Bytes{0}},                                            // no lyrics index
    };
    for (int v = 19; v <= 32; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        Bytes file{static_cast<unsigned char>(v)};
        for (const Item& item : items)
            if (v >= item.from) file.insert(file.end(), item.bytes.begin(), item.bytes.end());
        long long rest = -1;
        auto engine = engineOf(file, &listener, &rest);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(rest, 0);
        ASSERT_EQ(engine->remoteArtists.size(), v >= 27 ? 1u : 0u);
        if (v >= 27) {
            EXPECT_STREQ(engine->remoteArtists[0]->name, L"Remote");
            EXPECT_EQ(engine->remoteArtists[0]->coreGenres, 0x30);
        }
        EXPECT_EQ(engine->coreGenreVersion, v >= 27 ? 7 : 0);
        EXPECT_EQ(engine->getMapField(200, L"mood"), v >= 24 ? L"calm" : L"");
        EXPECT_EQ(engine->contentID, v >= 23 ? 4242 : 0);
        EXPECT_EQ(engine->restrictAlbumsToDirectories, v < 22);
        EXPECT_EQ(engine->deviceThunk, nullptr);
        EXPECT_FALSE(engine->watchFolderDefaultA);
        EXPECT_FALSE(engine->watchFolderDefaultB);
        ASSERT_EQ(engine->watchFolders.size(), 1u);
        EXPECT_EQ(engine->watchFolders[0]->path, L"/watched");
        EXPECT_TRUE(engine->watchFolders[0]->flagA);
        EXPECT_FALSE(engine->watchFolders[0]->flagB);
        EXPECT_EQ(engine->artistSort, 1);
    }
}

const Album* albumNamed(const Engine& engine, const wchar_t* name) {
    for (const Album* a : engine.albums)
        if (a->name != nullptr && std::wstring(a->name) == name) return a;
    return nullptr;
}

// The genres, artists, albums and songs of every older version come back
// with what that version kept of them.
TEST_F(EngineCacheFiles, OlderVersionsLoadTheirRecords) {
    const bool savedSHA1 = useSHA1;
    useSHA1 = false;
    const OldLibrary old;
    for (int v = 1; v <= ThisEngineVersion; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const int32_t start = static_cast<int32_t>(::time(nullptr));
        long long rest = -1;
        auto engine =
            engineOf(oldFile(v, [&](BufferDataOutput& o, int version) { old.write(o, version); }), &listener, &rest);
        const int32_t end = static_cast<int32_t>(::time(nullptr));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(rest, 0);

        ASSERT_EQ(librarytest::namesOf(engine->genres), (std::vector<std::string>{"Rock", "Jazz"}));
        const Genre* rock = engine->genres[0];
        EXPECT_EQ(rock->lookupTime, v >= 25 ? 1700000000 : 0);
        EXPECT_EQ(rock->serverID, v >= 25 ? 31 : 0);
        EXPECT_EQ(rock->coreGenre, v >= 25 ? 0x40 : 0);

        // A composer is kept from version 17 on; before, that artist has
        // no song and leaves the library.
        const Artist* carl = engine->getArtist(L"Carl Composer", nullptr);
        EXPECT_EQ(carl != nullptr, v >= 17);
        const Artist* emile = engine->getArtist(L"\u00c9mile", nullptr);
        ASSERT_NE(emile, nullptr);
        EXPECT_EQ(emile->lookupTime, v >= 13 ? 1690000000 : 0);
        EXPECT_EQ(emile->id, v >= 13 ? 501 : 0);
        EXPECT_EQ(emile->type, v >= 13 ? 10 : 0);
        ASSERT_EQ(emile->serverValues != nullptr, v >= 13);
        if (v >= 13) {
            EXPECT_EQ(emile->serverValues[0], 0.25);
            EXPECT_EQ(emile->serverValues[34], 34.25);
            EXPECT_EQ(emile->serverValues[35], 12.0);
        }
        EXPECT_EQ(emile->flags & 0x20u, v >= 25 ? 0x20u : 0u);
        EXPECT_EQ(emile->coreGenres, v >= 27 ? 0x104 : 0);
        EXPECT_EQ(emile->artistData, v >= 33 ? 0x01020304 : 0);
        ASSERT_EQ(emile->hasAUID(), v >= 30);
        if (v >= 30) {
            EXPECT_EQ(emile->auid[15], 0xab);
        }
        ASSERT_EQ(emile->specific.size(), v >= 34 ? 1u : 0u);
        if (v >= 34) {
            EXPECT_STREQ(emile->specific[0]->name, L"\u00c9mile Trio");
            EXPECT_EQ(emile->specific[0]->id, 77);
        }

        const Album* first = albumNamed(*engine, L"First");
        const Album* second = albumNamed(*engine, L"Second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(engine->albums.size(), 2u);
        EXPECT_EQ(first->year, 1999);
        EXPECT_EQ(second->year, 2004);
        EXPECT_EQ(first->getMapField(200, L"mood"), v >= 26 ? L"calm" : L"");
        EXPECT_EQ(second->songs.size(), 3u);

        ASSERT_EQ(engine->songs.size(), 4u);
        const Song* one = engine->getSongByFile(L"/music/\u00e9t\u00e9", L"one.mp3");
        const Song* two = engine->getSongByFile(L"/music/b", L"two.mp3");
        const Song* three = engine->getSongByFile(L"/music/b", L"three.mp3");
        const Song* four = engine->getSongByFile(L"/music/b", L"four.m4a");
        ASSERT_TRUE(one != nullptr && two != nullptr && three != nullptr && four != nullptr);
        EXPECT_STREQ(one->name, L"Un \u00e9t\u00e9");
        EXPECT_EQ(one->artist, emile);
        EXPECT_EQ(one->album, first);
        EXPECT_EQ(one->genre, rock);
        EXPECT_EQ(two->album, second);
        EXPECT_STREQ(two->artist->name, L"Bob");
        EXPECT_STREQ(two->genre->name, L"Jazz");
        // A folder named twice in the file is one shared text.
        EXPECT_EQ(two->folder, three->folder);
        EXPECT_EQ(one->year, 1999);
        EXPECT_EQ(one->track, 3);
        EXPECT_EQ(two->track, 12);
        EXPECT_EQ(one->seconds, 185);
        EXPECT_EQ(one->fileSize, 4000000);
        EXPECT_EQ(one->lastModified, 1600000000);
        EXPECT_EQ(one->bitRate, v >= 17 ? 192 : 0);
        EXPECT_EQ(two->bitRate, v >= 17 ? 320 : 0);
        // The variable-rate mark of the oldest files is not trusted.
        EXPECT_EQ((two->flags & kSongVBR) != 0, v >= 18);
        if (v >= 7) {
            EXPECT_EQ(one->dateAdded, 1500000000);
        } else {
            EXPECT_GE(one->dateAdded, start);
            EXPECT_LE(one->dateAdded, end);
        }
        EXPECT_EQ(one->songID, v >= 29 ? 9001 : 0);
        EXPECT_EQ(one->flags & (kSongProcessed | kSongHasData), kSongProcessed | kSongHasData);
        ASSERT_EQ((one->flags & kSongHasAUID) != 0, v >= 29);
        if (v >= 29) {
            EXPECT_EQ(one->auid[0], 0x5a);
        }
        EXPECT_EQ(one->values[0], 100);
        EXPECT_EQ(one->values[34], 134);
        ASSERT_NE(one->fingerprint, nullptr);
        EXPECT_EQ(one->fingerprint->bands[0][0], 100);
        EXPECT_EQ(one->fingerprint->bands[6][39], 100 + 6 * 40 + 39);
        EXPECT_EQ(one->fingerprint->pitches[0], 200);
        EXPECT_EQ(one->flags & kSongFingerprintFollows, 0u);
        EXPECT_EQ(two->fingerprint, nullptr);
        EXPECT_FALSE(two->hasData());
        EXPECT_EQ(one->getRoleArtist(kFieldComposer), v >= 17 ? carl : nullptr);
        EXPECT_EQ(CustomFieldContainer::toInt(one->getCustomField(kFieldRating)), v >= 17 ? 4 : 0);
        EXPECT_EQ(one->channels, v >= 33 ? 2 : 0);
        EXPECT_EQ(one->socialTime, v >= 33 ? 1650000000 : 0);
        EXPECT_EQ(one->songData, v >= 33 ? 0x11223344 : 0);
        EXPECT_EQ(one->coreGenres, v >= 33 ? 0x12 : 0);
        // Files before version 29 do not trust the analysis of these formats.
        EXPECT_EQ(four->hasData(), v >= 29);
        EXPECT_EQ((four->flags & kSongProcessed) != 0, v >= 29);
        EXPECT_EQ(four->values[0], 300);
    }
    useSHA1 = savedSHA1;
}

TEST_F(EngineCacheFiles, LoadSetsTimesAndAnIdForOldFiles) {
    writeFile(cache, oldFile(21));
    librarytest::touch(cache, 1000000);
    OwnedEngine engine(loadEngine(wideCache.c_str(), false, false, &listener, nullptr));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->cacheFileTime, 1000000);
    EXPECT_EQ(engine->contentID, 1000000);
    EXPECT_TRUE(engine->dirty);
    // The next flush writes the current version, which keeps the id.
    ASSERT_TRUE(engine->flush(false, nullptr));
    OwnedEngine again(loadEngine(wideCache.c_str(), false, false, &listener, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->contentID, 1000000);
    EXPECT_FALSE(again->dirty);
    EXPECT_EQ(fileBytes(cache)[0], ThisEngineVersion);
}

TEST_F(EngineCacheFiles, UnreadableFileIsMovedAsideUnchanged) {
    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    fillLibrary(engine, 10);
    Bytes damaged = bytesOf(engine);
    damaged.resize(damaged.size() / 2);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        writeFile(cache, damaged);
        EXPECT_EQ(loadEngine(wideCache.c_str(), false, false, &listener, nullptr), nullptr);
        EXPECT_FALSE(fileExists(wideCache));
        // A second failure does not replace the first one's copy.
        const std::string aside = cache + "-unreadable" + (attempt == 2 ? "-2" : "");
        EXPECT_EQ(fileBytes(aside), damaged);
    }
    // A newer program's file stays where it is.
    writeFile(cache, Bytes{37, 0, 0});
    EXPECT_EQ(loadEngine(wideCache.c_str(), false, false, &listener, nullptr), nullptr);
    EXPECT_TRUE(engineWasNewer);
    EXPECT_EQ(fileBytes(cache), (Bytes{37, 0, 0}));
    // An empty library that takes its place does not overwrite it.
    OwnedEngine freshOwned(new Engine(&listener, false, false));
    Engine& fresh = *freshOwned;
    fresh.setFile(wideCache.c_str());
    fresh.setDirty(false);
    EXPECT_FALSE(fresh.flush(false, nullptr));
    EXPECT_TRUE(fresh.obsolete);
    EXPECT_EQ(fileBytes(cache), (Bytes{37, 0, 0}));
}

// Names of the files in a folder.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A cache whose name is near the longest the folder holds is still saved
// through its temporary file and, when unreadable, still moved aside.
TEST_F(EngineCacheFiles, CacheNamesNearTheLongestNameSaveAndMoveAside) {
    for (int length : {NAME_MAX - 8, NAME_MAX - 7, NAME_MAX - 1, NAME_MAX}) {
        SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
        TempFolder place;
        const std::string name = std::string(static_cast<size_t>(length) - 6, 'c') + ".cache";
        const std::wstring path = expand(place.file(name));
        {
            OwnedEngine owned(new Engine(&listener, false, false));
            fillLibrary(*owned, 5);
            owned->setFile(path.c_str());
            ASSERT_TRUE(owned->flush(true, nullptr));
        }
        EXPECT_EQ(entriesOf(place.path), std::vector<std::string>{name});
        OwnedEngine back(loadEngine(path.c_str(), false, false, &listener, nullptr));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->songs.size(), 5u);
        back->contentID = 5;
        back->setDirty(false);
        ASSERT_TRUE(back->flush(false, nullptr));
        EXPECT_EQ(entriesOf(place.path), std::vector<std::string>{name});

        const Bytes damaged{ThisEngineVersion, 1, 0, 0};
        writeFile(place.file(name), damaged);
        EXPECT_EQ(loadEngine(path.c_str(), false, false, &listener, nullptr), nullptr);
        const auto left = entriesOf(place.path);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0], name);
        EXPECT_EQ(fileBytes(place.file(left[0])), damaged);
    }
}

TEST_F(EngineCacheFiles, FlushRefusesAfterAnotherProgramChangedTheFile) {
    {
        OwnedEngine owned(new Engine(&listener, false, false));
        Engine& engine = *owned;
        fillLibrary(engine, 8);
        engine.setFile(wideCache.c_str());
        ASSERT_TRUE(engine.flush(true, nullptr));
        EXPECT_FALSE(engine.dirty);
        EXPECT_FALSE(fileExists(expand(cache + "-saving")));
    }
    OwnedEngine engine(loadEngine(wideCache.c_str(), false, false, &listener, nullptr));
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->flush(false, nullptr));  // nothing changed: nothing to do
    engine->setDirty(false);
    const Bytes theirs = fileBytes(cache);
    librarytest::touch(cache, engine->cacheFileTime + 10);
    EXPECT_FALSE(engine->flush(false, nullptr));
    EXPECT_TRUE(engine->obsolete);
    EXPECT_TRUE(engine->dirty);
    EXPECT_EQ(fileBytes(cache), theirs);
    engine->contentID = 99;
    EXPECT_TRUE(engine->flush(true, nullptr));
    EXPECT_FALSE(engine->obsolete);
    OwnedEngine back(loadEngine(wideCache.c_str(), false, false, &listener, nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->contentID, 99);
    // The worker threads save through the same flush.
    ASSERT_NE(engineSaver, nullptr);
    back->contentID = 100;
    back->setDirty(false);
    EXPECT_TRUE(engineSaver(back.get(), false, nullptr));
    EXPECT_EQ(engineOf(fileBytes(cache), &listener)->contentID, 100);
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST_F(EngineCacheFiles, KillDuringFlushLeavesOldOrNewFile) {
    OwnedEngine owned(new Engine(&listener, false, false));
    Engine& engine = *owned;
    fillLibrary(engine, 150);
    engine.setFile(wideCache.c_str());
    engine.contentID = 1;
    ASSERT_TRUE(engine.flush(true, nullptr));
    const Bytes before = fileBytes(cache);
    engine.contentID = 2;
    const Bytes after = bytesOf(engine);
    ASSERT_NE(before, after);
    // One whole save in a child sets the range of the kill moments, so that
    // they fall before, during and after the save on fast and slow builds.
    auto saveInChild = [&]() {
        const pid_t child = ::fork();
        if (child == 0) {
            engine.setDirty(false);
            _exit(engine.flush(true, nullptr) ? 0 : 1);
        }
        return child;
    };
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = saveInChild();
    ASSERT_GE(first, 0);
    int firstStatus = 0;
    ::waitpid(first, &firstStatus, 0);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    const long saveMicros = std::max<long>(
        100, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(fileBytes(cache), after);
    writeFile(cache, before);

    seedRandom(77);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = saveInChild();
        ASSERT_GE(child, 0);
        const long micros = static_cast<long>(randomInt() % (saveMicros * 3 / 2));
        const timespec pause{micros / 1000000, (micros % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Bytes now = fileBytes(cache);
        ASSERT_TRUE(now == before || now == after) << "round " << round << ", " << now.size() << " bytes";
        (now == before ? sawOld : sawNew)++;
        if (now == after) writeFile(cache, before);
    }
    // Both outcomes happen at these delays, or the test proves little.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace cachetest
