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

#include "audio/JobSettings.h"
#include "foundation/paths.h"
#include "foundation/random.h"
#include "tests/engine/CacheFixture.h"

namespace cachetest {
namespace {

class EngineCacheFiles : public ::testing::Test {
protected:
    RecordingListener listener;
    TempFolder folder;
    std::string cache = folder.file("library.cache");
    std::wstring wideCache = expand(cache);
};

// A file of an older version with empty record lists, built from the
// layout of that version: every item it has gets a value the reader must
// find again.
Bytes oldFile(int v) {
    BufferDataOutput o;
    o.writeUnsignedByte(static_cast<unsigned char>(v));
    if (v >= 33) {
        o.writeUnsignedByte(1);  // download queue
        o.writeInt(0);
    }
    if (v >= 27) o.writeInt(0);  // feeds
    if (v >= 24) {
        o.writeInt(0);  // remote artists
        o.writeInt(7);  // core genre version
    }
    if (v >= 23) {
        Engine empty(nullptr, false, false);
        CustomContext custom;
        custom.version = v;
        empty.writeCustomFields(o, &custom);
    }
    if (v >= 22) o.writeLong(4242);
    if (v >= 21) o.writeBoolean(false);  // albums by folder
    if (v >= 20) o.writeBoolean(false);  // no device descriptor
    if (v >= 19) o.writeLong(-1);        // eight bytes of the implementer
    if (v >= 15) o.writeBoolean(false);  // watch folder default B
    if (v >= 14) {
        o.writeBoolean(false);  // watch folder default A
        o.writeInt(1);
        o.writeUTF(L"/watched");
        if (v >= 16) {
            o.writeBoolean(true);
            o.writeBoolean(true);
        }
    }
    if (v >= 12) {
        o.writeInt(0);  // playlists
        o.writeInt(0);  // filters
    }
    if (v >= 11 && v <= 18) o.writeInt(99);
    if (v >= 9) o.writeInt(1);  // artist matching mode
    if (v == 6 || v == 7) {
        o.writeBoolean(false);
        o.writeLong(1);
        o.writeBoolean(true);  // needs work
        o.writeLong(2);
    } else if (v == 4 || v == 5) {
        o.writeBoolean(true);  // needs work
        o.writeLong(1);
        o.writeLong(2);
    } else if (v == 3) {
        o.writeLong(1);
        o.writeLong(2);
    } else if (v == 2) {
        o.writeLong(1);
    }
    for (int list = 0; list < 4; ++list) o.writeInt(0);  // genres, artists, albums, songs
    if (v >= 20) o.writeBoolean(false);                  // no lyrics index
    return o.bytes;
}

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
        EXPECT_EQ(engine->contentID, v >= 22 ? 4242 : 0);
        EXPECT_EQ(engine->coreGenreVersion, v >= 24 ? 7 : 0);
        EXPECT_EQ(engine->restrictAlbumsToDirectories, v < 21);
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
