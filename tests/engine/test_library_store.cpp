// Storing the library's analysis, fingerprint and identifier into the tags
// of its files, one song at a time and for every marked song.
#include <gtest/gtest.h>

#include <memory>

#include "LibraryFixture.h"
#include "engine/Fingerprint.h"
#include "foundation/textutil.h"

using namespace librarytest;

namespace {

// Each value is seed * 100 + i, so seed 1 starts 100, 101, 102 and another seed gives a different
// analysis. Both flags are set here; AutoburnTest clears them song by song to get its cases.
void giveData(Song* s, int seed) {
    for (int i = 0; i < kAnalysisValues; ++i) s->values[i] = static_cast<int16_t>(seed * 100 + i);
    s->flags |= kSongHasData | kSongProcessed;
}

// The song holds its fingerprint by raw pointer, so the old one is deleted before it is replaced
// and a test may call this twice. Only the bands depend on the seed: seed 2, band 1, index 3 gives
// 600 + 40 + 3 = 643.
void giveFingerprint(Song* s, int seed) {
    delete s->fingerprint;
    s->fingerprint = new Fingerprint();
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i)
            s->fingerprint->bands[b][i] = static_cast<int16_t>(seed * 300 + b * 40 + i);
    for (int p = 0; p < Fingerprint::kPitches; ++p) s->fingerprint->pitches[p] = static_cast<uint8_t>(200 - p * 10);
}

// Byte i is seed + i * 17, cut to eight bits: seed 1 gives 1, 18, 35 and so on, and the last byte,
// 1 + 255, wraps to 0.
void giveAUID(Song* s, int seed) {
    unsigned char id[16];
    for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(seed + i * 17);
    s->setAUID(id);
}

class StoreDataTest : public ::testing::Test {
protected:
    // The store is reached through a static function and outlives one test, so its counter and
    // result are reset first. The dirty flag is cleared last, so a test that finds it set knows
    // its own call did that.
    void SetUp() override {
        store().saves = 0;
        store().saveResult = 0;
        song = addTagged(engine, path, tags(L"Song", L"Band", L"Album", L"Rock"));
        ASSERT_NE(song, nullptr);
        giveData(song, 1);
        giveFingerprint(song, 1);
        giveAUID(song, 1);
        engine.dirty = false;
    }
    // Undoes the shared settings a test may have changed; this also runs when an assertion has
    // ended the test early.
    void TearDown() override {
        store().saveResult = 0;
        allTracksAreReadonly = false;
    }
    static fakes::FakeTagStore& store() { return testStore(); }
    const fakes::FakeTags& file() { return store()[path]; }

    const std::wstring path = L"/store/song.fak";
    // Declared before the engine, which receives its address: members are destroyed in reverse
    // order, so the listener outlives the engine.
    RecordingListener listener;
    Engine engine{&listener, false, false};
    Song* song = nullptr;
};

TEST_F(StoreDataTest, WritesEverythingOnceAndNothingWhenTheFileHoldsIt) {
    fakes::FakeTagWriter writer(store(), path);
    ASSERT_TRUE(storeData(&engine, &writer, song, L""));
    EXPECT_EQ(store().saves, 1);
    int length = 0;
    // The returned array belongs to the caller, and its size comes back through length. The
    // comparison uses that size, so zero bytes inside the data do not cut it short.
    std::unique_ptr<unsigned char[]> data(song->getDataString(&length, true));
    EXPECT_EQ(file().analysis, std::string(reinterpret_cast<char*>(data.get()), length));
    data.reset(song->getFPString(&length, true));
    EXPECT_EQ(file().fingerprint, std::string(reinterpret_cast<char*>(data.get()), length));
    EXPECT_EQ(file().extAnalysis, song->getExtAnalysis());
    EXPECT_EQ(file().extAUID, song->getAUIDString());
    EXPECT_NE(song->flags & kSongArchived, 0u);
    EXPECT_EQ(song->flags & kSongWriting, 0u);
    EXPECT_TRUE(engine.dirty);

    // The identifier in another spelling is the same identifier.
    std::string spelled;
    // Drops the dashes and turns a to f into capitals, as 'b' (98) - 32 is 'B' (66).
    for (char c : song->getAUIDString())
        if (c != '-') spelled += static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
    store()[path].extAUID = spelled;
    engine.dirty = false;
    fakes::FakeTagWriter again(store(), path);
    EXPECT_TRUE(storeData(&engine, &again, song, L""));
    // Still the one save from the first call: the second answers true without writing, and the
    // identifier keeps its new spelling.
    EXPECT_EQ(store().saves, 1);
    EXPECT_FALSE(engine.dirty);
    EXPECT_EQ(file().extAUID, spelled);
}

TEST_F(StoreDataTest, OnlyTheChangedPartIsWritten) {
    fakes::FakeTagWriter writer(store(), path);
    ASSERT_TRUE(storeData(&engine, &writer, song, L""));
    const std::string analysis = file().analysis;
    // Seed 2 changes only the fingerprint; analysis and identifier still equal what the file
    // holds.
    giveFingerprint(song, 2);
    fakes::FakeTagWriter again(store(), path);
    ASSERT_TRUE(storeData(&engine, &again, song, L""));
    EXPECT_EQ(store().saves, 2);
    EXPECT_EQ(file().analysis, analysis);
    int length = 0;
    std::unique_ptr<unsigned char[]> data(song->getFPString(&length, true));
    EXPECT_EQ(file().fingerprint, std::string(reinterpret_cast<char*>(data.get()), length));
}

TEST_F(StoreDataTest, AnalysisFoundInTheFileMarksTheSongArchived) {
    fakes::FakeTagWriter writer(store(), path);
    ASSERT_TRUE(storeData(&engine, &writer, song, L""));
    // Takes the mark from the song in memory only; the file still holds the analysis, so storing
    // must restore the mark without a save and report the library as changed.
    song->flags &= ~kSongArchived;
    engine.dirty = false;
    fakes::FakeTagWriter again(store(), path);
    EXPECT_TRUE(storeData(&engine, &again, song, L""));
    EXPECT_EQ(store().saves, 1);
    EXPECT_NE(song->flags & kSongArchived, 0u);
    EXPECT_TRUE(engine.dirty);
}

TEST_F(StoreDataTest, SavingIntoAnotherFileLeavesTheSongsMark) {
    fakes::FakeTagWriter writer(store(), path);
    // A non-empty last argument names the file to write instead of the song's own. The archived
    // mark speaks of the song's own file, which still has no analysis, so it stays off.
    ASSERT_TRUE(storeData(&engine, &writer, song, L"/store/copy.fak"));
    EXPECT_FALSE(store()[L"/store/copy.fak"].analysis.empty());
    EXPECT_TRUE(file().analysis.empty());
    EXPECT_EQ(song->flags & kSongArchived, 0u);
}

TEST_F(StoreDataTest, FailedSaveAnswersFalse) {
    // A result other than zero makes the save fail, yet the attempt is still counted in saves.
    store().saveResult = 5;
    song->flags |= kSongUnstored;
    EXPECT_FALSE(engine.storeData(song));
    EXPECT_EQ(store().saves, 1);
    EXPECT_EQ(song->flags & (kSongArchived | kSongWriting), 0u);
    // The attempt is over: the mark goes, the data stays in the library.
    EXPECT_EQ(song->flags & kSongUnstored, 0u);
    EXPECT_TRUE(song->hasData());
}

TEST_F(StoreDataTest, ReadOnlySongsAndFilesWithoutWriter) {
    allTracksAreReadonly = true;
    fakes::FakeTagWriter writer(store(), path);
    // With a writer in hand, the free function refuses a read-only song with false, while the
    // engine's method below answers true and keeps the unstored mark.
    EXPECT_FALSE(storeData(&engine, &writer, song, L""));
    song->flags |= kSongUnstored;
    EXPECT_TRUE(engine.storeData(song));  // nothing to do
    EXPECT_NE(song->flags & kSongUnstored, 0u);
    allTracksAreReadonly = false;
    testFormat().writers = false;
    EXPECT_TRUE(engine.storeData(song));
    // TearDown does not restore this switch, so it is put back here; the check before it is an
    // EXPECT, which lets the test go on to this line after a failure.
    testFormat().writers = true;
    EXPECT_EQ(store().saves, 0);
}

// Four marked songs of one album: t0 and t2 are processed and have data, t1 has data but is not
// processed, t3 has neither.
class AutoburnTest : public ::testing::Test {
protected:
    void SetUp() override {
        testStore().saves = 0;
        testStore().saveResult = 0;
        for (int i = 0; i < 4; ++i) {
            const std::wstring name = L"t" + std::to_wstring(i);
            Song* s = addTagged(engine, L"/burn/" + name + L".fak", tags(name, L"Band", L"Album", L"Rock"));
            ASSERT_NE(s, nullptr);
            giveData(s, i);
            s->flags |= kSongUnstored;
            songs.push_back(s);
        }
        // t1 is not processed; t3 has no data
        songs[1]->flags &= ~kSongProcessed;
        songs[3]->flags &= ~(kSongHasData | kSongProcessed);
    }
    RecordingListener listener;
    Engine engine{&listener, false, false};
    std::vector<Song*> songs;
};

TEST_F(AutoburnTest, ModesChooseTheSongs) {
    // The answer is the number of songs written, here t0 and t2. Without data t3 cannot be written
    // and keeps its mark for later.
    EXPECT_EQ(autoburn(&engine, 1, nullptr), 2);
    EXPECT_EQ(testStore().saves, 2);
    for (Song* s : {songs[0], songs[2]}) EXPECT_EQ(s->flags & kSongUnstored, 0u);
    // an unprocessed song loses its mark without being written
    EXPECT_EQ(songs[1]->flags & kSongUnstored, 0u);
    EXPECT_TRUE(testStore()[L"/burn/t1.fak"].analysis.empty());
    EXPECT_NE(songs[3]->flags & kSongUnstored, 0u);
}

TEST_F(AutoburnTest, ModeTwoWaitsForTheAlbum) {
    ASSERT_FALSE(songs[0]->album->isProcessed());
    EXPECT_EQ(autoburn(&engine, 2, nullptr), 0);
    EXPECT_NE(songs[0]->flags & kSongUnstored, 0u);
    EXPECT_EQ(songs[1]->flags & kSongUnstored, 0u);
    // The two flags complete the album, although t3 still has no data and so is not counted below.
    songs[1]->flags |= kSongProcessed;
    songs[3]->flags |= kSongProcessed;
    ASSERT_TRUE(songs[0]->album->isProcessed());
    EXPECT_EQ(autoburn(&engine, 2, nullptr), 2);  // t0 and t2; t1 lost its mark
}

TEST_F(AutoburnTest, OtherModesWriteEveryMarkedSongUntilCanceled) {
    struct Canceling : RecordingListener {
        // Canceled from the start, yet one song is written: the question takes effect only after a
        // song has been stored.
        bool isCanceled(void*) override { return true; }
    } canceling;
    engine.listener = &canceling;
    EXPECT_EQ(autoburn(&engine, 0, nullptr), 1);
    // The canceling listener is a local of this test and dies before the engine, so the fixture's
    // own listener must be put back.
    engine.listener = &listener;
    EXPECT_EQ(autoburn(&engine, 0, nullptr), 2);  // t1 and t2
    EXPECT_EQ(testStore().saves, 3);
}

}  // namespace
