// A song's analysis, fingerprint, archived data and identifier stored in the
// tags of MP3, WAV and Ogg Vorbis files the way the engine stores them, and
// restored from the saved files into a new song.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/ID3Reader.h"
#include "audio/OggDecoder.h"
#include "audio/WaveDecoder.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using writetest::wide;

namespace {

// Puts one song's data into a freshly made one-second file of each format and checks that a second
// song, filled only from the saved file, holds the same data. One test calls the setters and the
// save itself, the other leaves both to storeData. In both, the writer is destroyed before the
// file is opened again, so the restored song can take its values only from the disk.
enum class Kind { Mp3, Wave, Ogg };

std::string makeFile(const testsupport::TempDir& dir, Kind kind) {
    switch (kind) {
        case Kind::Mp3: {
            std::string path = dir.file("song.mp3");
            EXPECT_TRUE(writetest::makeMp3(path, 1.0));
            return path;
        }
        case Kind::Wave: {
            // A WAV file can only be given data when it already has a tag.
            std::string path = dir.file("song.wav");
            EXPECT_TRUE(writetest::makeWav(path, 1.0, 44100, 2));
            std::string bytes = testsupport::readFile(path);
            // A RIFF chunk of odd length needs a pad byte. The frame takes 10 + 5 bytes and the
            // tag 10 + 15 + 31 = 56, an even number, so the chunk can be appended as it is.
            std::string tag = writetest::id3Tag(3, writetest::id3Frame(3, "TIT2", std::string("\0Song", 5)), 31);
            std::string le(4, '\0');
            for (int i = 0; i < 4; ++i) le[i] = (char)(tag.size() >> (8 * i));
            bytes += "id3 " + le + tag;
            // The RIFF size at offset 4 leaves out the first eight bytes of the file. It has to be
            // computed after the append, or it would end before the new chunk.
            for (int i = 0; i < 4; ++i) le[i] = (char)((bytes.size() - 8) >> (8 * i));
            bytes.replace(4, 4, le);
            return dir.write("song.wav", bytes);
        }
        case Kind::Ogg: {
            std::string path = dir.file("song.ogg");
            EXPECT_TRUE(writetest::makeOgg(path, 1.0, 2, {"TITLE=Song"}));
            return path;
        }
    }
    return std::string();
}

// The caller owns the returned object. It serves for saving and for reading back, since a
// TagWriter also has the getters.
TagWriter* openWriter(Kind kind, const std::string& path) {
    switch (kind) {
        case Kind::Mp3:
            return new ID3Reader(wide(path), true);
        case Kind::Wave:
            return new WaveDecoder(wide(path), true);
        case Kind::Ogg:
            return new OggDecoder(wide(path));
    }
    return nullptr;
}

// A song with analysis values, a fingerprint and an identifier.
void fillSong(Song& song) {
    song.songID = 4242;
    // Neighbouring values differ (-15000, -14089, -13178), so a shifted or swapped value shows up
    // in the comparison.
    for (int i = 0; i < kAnalysisValues; ++i) song.values[i] = (int16_t)(i * 911 - 15000);
    song.flags |= kSongHasData | kSongProcessed;
    song.fingerprint = new Fingerprint();
    for (int b = 0; b < Fingerprint::kBands; ++b)
        for (int i = 0; i < Fingerprint::kBandLength; ++i) song.fingerprint->bands[b][i] = (int16_t)(b * 1000 + i * 7);
    for (int i = 0; i < Fingerprint::kPitches; ++i) song.fingerprint->pitches[i] = (uint8_t)(250 - i);
    // Sixteen different bytes from 0x10 to 0x97, none of them zero.
    for (int i = 0; i < 16; ++i) song.auid[i] = (unsigned char)(0x10 + i * 9);
}

// The first getBytes call, with null, only answers the length; the second fills a buffer of that
// length. Comparing the bytes covers the whole fingerprint at once.
std::vector<unsigned char> fingerprintBytes(const Fingerprint* print) {
    std::vector<unsigned char> bytes((size_t)print->getBytes(nullptr));
    print->getBytes(bytes.data());
    return bytes;
}

}  // namespace

class EngineDataTest : public ::testing::TestWithParam<std::tuple<Kind, bool>> {};

TEST_P(EngineDataTest, StoredDataIsRestoredIntoANewSong) {
    const Kind kind = std::get<0>(GetParam());
    const bool withArchivedData = std::get<1>(GetParam());
    testsupport::TempDir dir;
    std::string path = makeFile(dir, kind);
    Song original;
    fillSong(original);
    // MP4 and Ogg tags hold the text right after the description.
    const bool separator = kind != Kind::Ogg;
    {
        std::unique_ptr<TagWriter> writer(openWriter(kind, path));
        int length = 0;
        unsigned char* data = original.getDataString(&length, separator);
        ASSERT_NE(data, nullptr);
        // The writer takes the array over: the test never deletes it and reuses the variable for
        // the fingerprint.
        writer->setAnalysis(data, length);
        data = original.getFPString(&length, separator);
        ASSERT_NE(data, nullptr);
        writer->setFingerprint(data, length);
        if (withArchivedData) writer->setExtAnalysis(original.getExtAnalysis());
        writer->setExtAUID(getAUIDString(original.auid));
        ASSERT_EQ(writer->savePendingChanges(false), 0);
    }
    std::unique_ptr<TagWriter> reader(openWriter(kind, path));
    if (kind != Kind::Mp3) {
        EXPECT_EQ(reader->getName(), L"Song");  // the file's own tags stay
    }
    Song restored;
    ASSERT_TRUE(restored.setArchivedData(reader.get()));
    EXPECT_TRUE(restored.hasData());
    for (int i = 0; i < kAnalysisValues; ++i) EXPECT_EQ(restored.values[i], original.values[i]) << i;
    ASSERT_NE(restored.fingerprint, nullptr);
    EXPECT_EQ(fingerprintBytes(restored.fingerprint), fingerprintBytes(original.fingerprint));
    EXPECT_EQ(std::memcmp(restored.auid, original.auid, 16), 0);
    // No setter above takes the song's number, so it has to travel inside the stored strings, also
    // in the runs without archived data.
    EXPECT_EQ(restored.songID, 4242);
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineDataTest,
                         ::testing::Combine(::testing::Values(Kind::Mp3, Kind::Wave, Kind::Ogg), ::testing::Bool()));

// The library's storing of a song's data: a file without it takes it, the
// tag readers give it back, and a file that holds it is not written again.
class StoreDataTest : public ::testing::TestWithParam<Kind> {};

TEST_P(StoreDataTest, StoredDataRoundTripsAndIsNotWrittenTwice) {
    const Kind kind = GetParam();
    testsupport::TempDir dir;
    std::string path = makeFile(dir, kind);
    Song original;
    fillSong(original);
    // fillSong sets the identifier's bytes but not this flag; the identifier is expected in the
    // file below.
    original.flags |= kSongHasAUID;
    {
        std::unique_ptr<TagWriter> writer(openWriter(kind, path));
        ASSERT_TRUE(storeData(nullptr, writer.get(), &original, L""));
    }
    // storeData also marks the song itself as archived, which is why it gets a song it can change.
    EXPECT_NE(original.flags & kSongArchived, 0u);
    const std::string written = testsupport::readFile(path);

    std::unique_ptr<TagWriter> reader(openWriter(kind, path));
    Song restored;
    ASSERT_TRUE(restored.setArchivedData(reader.get()));
    for (int i = 0; i < kAnalysisValues; ++i) EXPECT_EQ(restored.values[i], original.values[i]) << i;
    ASSERT_NE(restored.fingerprint, nullptr);
    EXPECT_EQ(fingerprintBytes(restored.fingerprint), fingerprintBytes(original.fingerprint));
    EXPECT_EQ(reader->getExtAUID(), original.getAUIDString());
    EXPECT_EQ(reader->getExtAnalysis(), original.getExtAnalysis());

    // The same data again: nothing is saved.
    writetest::setFileTime(path, 1000000);
    // This reader was opened after the first store and so already holds the data. A rewrite with
    // equal bytes would pass the content check, so the file time is compared as well.
    EXPECT_TRUE(storeData(nullptr, reader.get(), &original, L""));
    EXPECT_EQ(testsupport::readFile(path), written);
    EXPECT_EQ(writetest::fileTime(path), 1000000);
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreDataTest, ::testing::Values(Kind::Mp3, Kind::Wave, Kind::Ogg));
