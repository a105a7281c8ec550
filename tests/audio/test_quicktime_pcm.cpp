// The in-process decoding of MP4/AAC files into a song's signal, streaming
// reads, damaged files, and the movie length from the movie header.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/MovieHeader.h"
#include "audio/QuickTimeDecoder.h"
#include "audio/QuickTimeFile.h"
#include "audio/SignalObj.h"
#include "tests/audio/QuickTimeFixtures.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using qttest::be32;
using qttest::box;
using qttest::mvhd;
using writetest::wide;

namespace {

// Tests on this fixture work on real AAC audio, encoded on the spot into a temporary folder that
// each test gets afresh. The skip in SetUp keeps the test body from running, so a machine without
// ffmpeg reports these tests as skipped and not as failed.
class QuickTimePcm : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qttest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // An ASSERT cannot be used in a function that returns a value, so a failed encoding is only
    // recorded here. The path is returned all the same, and the caller's own load then decides how
    // the test goes on.
    std::string m4a(const std::string& name, double seconds, int rate, int channels) {
        std::string path = dir.file(name);
        EXPECT_TRUE(qttest::makeM4a(path, seconds, rate, channels));
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(QuickTimePcm, DecodesTheLengthAndChannelsTheFileHolds) {
    struct Case {
        double seconds;
        int rate, channels;
    };
    // Mono and stereo are both covered, at three rates. The expected length is exact: 1.5 s at
    // 48000 Hz must give 72000 frames, while a count rounded up to whole AAC blocks of 1024 would
    // be 72704.
    for (Case c : {Case{3, 44100, 2}, Case{2, 22050, 1}, Case{1.5, 48000, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        std::string path = m4a("tone.m4a", c.seconds, c.rate, c.channels);
        SongObj song;
        ASSERT_TRUE(loadQuickTime(&song, wide(path).c_str(), 0));
        EXPECT_EQ(c.rate, song.signal.data.sampleRate);
        EXPECT_EQ(c.channels, song.signal.data.channels);
        EXPECT_EQ(c.channels == 2, song.signal.stereo);
        // The encoder's priming and padding are not part of the sound.
        EXPECT_EQ((int)(c.seconds * c.rate), song.signal.data.frames);
        // A tone, not silence: the middle of the signal is loud.
        const short* middle = song.signal.data.samples + song.signal.data.totalSamples / 2;
        // The loop reads 2000 samples from the middle on, so the signal must hold at least that
        // many after it. The smallest case, two seconds of mono at 22050 Hz, still leaves 22050.
        short peak = 0;
        for (int i = 0; i < 2000; ++i) peak = std::max<short>(peak, (short)std::abs(middle[i]));
        EXPECT_GT(peak, 2000);
    }
}

TEST_F(QuickTimePcm, ALimitKeepsExactlyThatManyMilliseconds) {
    // 1500 ms of mono: a limit in whole seconds would stop after one second.
    struct Case {
        int channels, millis;
    };
    // The file is six seconds long, so the limit is what ends each read. Frames are counted, not
    // samples: 2500 ms gives 110250 for stereo too. 40 ms gives 1764 frames, which is no multiple
    // of the 1024-frame AAC block, so the last block has to be cut.
    for (Case c : {Case{2, 2500}, Case{1, 1500}, Case{1, 40}}) {
        SCOPED_TRACE(c.millis);
        std::string path = m4a("long.m4a", 6, 44100, c.channels);
        SongObj song;
        ASSERT_TRUE(loadQuickTime(&song, wide(path).c_str(), c.millis));
        EXPECT_EQ(44100 * c.millis / 1000, song.signal.data.frames);
    }
}

TEST_F(QuickTimePcm, TheFormatLoadsThroughTheInstalledDecoder) {
    std::string path = m4a("tone.m4a", 1, 44100, 2);
    SongObj song;
    // The format only forwards to the installed loader. Clearing it first shows that a load
    // without one answers false, and that the later success comes from the initialisation.
    setQuickTimeLoader(nullptr);
    EXPECT_FALSE(quicktimeFormat.load(&song, wide(path).c_str(), 0));
    VeltracoreMixer mixer;
    // The folder is only used to build the path of the tag program. Decoding the sound does not
    // need that program, so a folder without it still gives a full load.
    initializeQuickTimeReader(&mixer, L"/nowhere");
    EXPECT_TRUE(quicktimeFormat.load(&song, wide(path).c_str(), 0));
    EXPECT_EQ(44100, song.signal.data.frames);
    EXPECT_EQ(L"/nowhere/Mp4TagProbe", getQuickTimeTagProgram());
    EXPECT_TRUE(isQuickTimeInstalled());
}

TEST_F(QuickTimePcm, StreamingDeliversTheSameSamplesAsAWholeRead) {
    std::string path = m4a("tone.m4a", 2, 44100, 2);
    QuickTimeFile whole(0);
    ASSERT_TRUE(whole.ReadOpen(path.c_str()));
    // The length serves as a count of 16-bit samples over both channels, not of frames or bytes.
    // Two seconds of stereo give 176400.
    std::vector<short> expected((size_t)whole.GetLength());
    ASSERT_TRUE(whole.ReadBuf(expected.data()));

    QuickTimeFile stream(0);
    ASSERT_TRUE(stream.ReadFileInfo(path.c_str()));
    std::string bytes;
    std::vector<char> piece(10001);  // odd, so pieces split samples
    int calls = 0;
    for (;;) {
        // Clearing the piece before each call keeps bytes of the previous piece from passing as
        // new data where a call writes less than the full size.
        std::fill(piece.begin(), piece.end(), 0);
        // A false answer marks the last piece, which can still carry sound. That is why the piece
        // is appended in both branches; leaving it out would lose the tail.
        bool more = stream.FillBuf(piece.data(), (int)piece.size());
        ++calls;
        if (more) {
            bytes.append(piece.data(), piece.size());
            continue;
        }
        bytes.append(piece.data(), piece.size());  // the last piece, zero-filled
        break;
    }
    // The sound is 352800 bytes, about 36 pieces of 10001, so a count above 10 shows that it was
    // not handed over in one go.
    EXPECT_GT(calls, 10);
    // The last piece reaches past the end of the sound, so the stream may be longer than the whole
    // read. Only the bytes of the sound are compared.
    ASSERT_GE(bytes.size(), expected.size() * 2);
    EXPECT_EQ(0, memcmp(bytes.data(), expected.data(), expected.size() * 2));
    EXPECT_FALSE(stream.FillBuf(piece.data(), 2));
}

TEST_F(QuickTimePcm, ReadingIntoABufferStopsWhenItIsFull) {
    std::string path = m4a("tone.m4a", 2, 44100, 1);
    QuickTimeFile whole(0);
    ASSERT_TRUE(whole.ReadOpen(path.c_str()));
    std::vector<short> expected((size_t)whole.GetLength());
    whole.ReadBuf(expected.data());

    // One more element than the reader is told about. The pattern in the last one shows a write
    // beyond the limit of 5000.
    std::vector<short> buffer(5001, 0x5A5A);
    QuickTimeFile bounded(0);
    ASSERT_TRUE(bounded.ReadOpen(path.c_str(), buffer.data(), 5000));
    // The length is what was delivered, not the 88200 samples that the file holds.
    EXPECT_EQ(5000, bounded.GetLength());
    EXPECT_EQ(0, memcmp(buffer.data(), expected.data(), 5000 * sizeof(short)));
    EXPECT_EQ(0x5A5A, buffer[5000]);
}

TEST_F(QuickTimePcm, FilesWithoutUsableSoundFailCleanly) {
    std::string good = testsupport::readFile(m4a("tone.m4a", 2, 44100, 2));
    std::string video = dir.file("video.mp4");
    ASSERT_TRUE(qttest::makeVideoOnlyMp4(video));
    std::string six = dir.file("six.m4a");
    ASSERT_EQ(0, writetest::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=duration=1", "-ac", "6", "-c:a", "aac", six}));
    struct Case {
        const char* what;
        std::string path;
    };
    // The text is a playlist that names a network address; it has to be refused like any other
    // file without MP4 sound.
    const Case cases[] = {
        {"a movie without a sound track", video},
        {"six channels, which a signal cannot hold", six},
        {"the first 100 bytes only", dir.write("cut.m4a", good.substr(0, 100))},
        {"no bytes", dir.write("empty.m4a", "")},
        {"text", dir.write("text.m4a", "#EXTM3U\n#EXT-X-VERSION:3\nhttp://127.0.0.1:9/x.ts\n")},
        {"a missing file", dir.file("missing.m4a")},
        {"a folder", dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongObj song;
        EXPECT_FALSE(loadQuickTime(&song, wide(c.path).c_str(), 0));
    }
}

TEST_F(QuickTimePcm, DamagedFilesNeverCrashAndNeverGrow) {
    std::string path = m4a("tone.m4a", 2, 44100, 2);
    std::string good = testsupport::readFile(path);
    writetest::ByteDamager damager(2611);
    int decoded = 0;
    for (int round = 0; round < 60; ++round) {
        std::string damaged = damager.damage(good, 12, 0, 8);
        std::string file = dir.write("damaged" + std::to_string(round) + ".m4a", damaged);
        SongObj song;
        // Both answers are allowed for a damaged file. Only a successful load is held to a rule:
        // it must have some frames, and at most 176400, twice the 88200 of the intact file.
        if (loadQuickTime(&song, wide(file).c_str(), 0)) {
            ++decoded;
            EXPECT_GT(song.signal.data.frames, 0);
            EXPECT_LE(song.signal.data.frames, 4 * 44100);
        }
        // The length of a damaged file is an answer or 0, never a crash.
        EXPECT_GE(getQuickTimeSeconds(wide(file)), 0);
        unlink(file.c_str());
    }
    SUCCEED() << decoded << " of 60 damaged files still decoded";
}

// ---- the movie header -------------------------------------------------------------

TEST(MovieHeader, SecondsAreTheDurationOverTheTimeScale) {
    testsupport::TempDir dir;
    const std::string ftyp = box("ftyp", "M4A " + be32(0) + "M4A mp42");
    // The large media box puts the movie box far from the start, so it is reached by following the
    // box sizes.
    const std::string bigMdat = box("mdat", std::string(70000, 'x'), true);
    struct Case {
        const char* what;
        std::string bytes;
        int seconds;
    };
    // The division rounds down: 1799 / 600 gives 2 and 95 / 10 gives 9. A duration with all bits
    // set means unknown and gives 0, while a result too large for an int is held at 2147483647.
    // The cut header ends after 30 bytes of the movie box, in the middle of the time scale.
    const Case cases[] = {
        {"version 0", ftyp + box("moov", mvhd(0, 600, 1799)), 2},
        {"version 1, 64-bit duration", ftyp + box("moov", mvhd(1, 1000, 5000000000ULL)), 5000000},
        {"after a media box with a 64-bit size", ftyp + bigMdat + box("moov", box("free", "") + mvhd(0, 44100, 441000)),
         10},
        {"no file-type box", box("moov", mvhd(0, 1, 7)), 7},
        {"moov running to the end (size 0)", ftyp + be32(0) + "moov" + mvhd(0, 10, 95), 9},
        {"time scale 0", ftyp + box("moov", mvhd(0, 0, 100)), 0},
        {"unknown duration", ftyp + box("moov", mvhd(0, 600, 0xFFFFFFFFu)), 0},
        {"unknown 64-bit duration", ftyp + box("moov", mvhd(1, 600, ~0ULL)), 0},
        {"no movie box", ftyp + bigMdat, 0},
        {"movie header outside the movie box", ftyp + mvhd(0, 1, 7) + box("moov", ""), 0},
        {"movie header cut short", ftyp + box("moov", mvhd(0, 1, 7)).substr(0, 30), 0},
        {"a box smaller than its header", ftyp + be32(4) + "moov" + mvhd(0, 1, 7), 0},
        {"version 2", ftyp + box("moov", mvhd(2, 1, 7)), 0},
        {"huge result", ftyp + box("moov", mvhd(1, 1, 1ULL << 40)), 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path holds new bytes in each case, so the answer has to come from the file as
        // it is now.
        std::string path = dir.write("movie.mp4", c.bytes);
        EXPECT_EQ(c.seconds, getQuickTimeSeconds(wide(path)));
    }
    EXPECT_EQ(0, getQuickTimeSeconds(wide(dir.file("missing.mp4"))));
}

TEST(MovieHeader, MutatedHeadersAreReadSafely) {
    testsupport::TempDir dir;
    // The undamaged seed is ten seconds long, 6000 / 600. Its header sits behind a 64-bit box size
    // and an empty track box, so damage can also strike the steps that lead to it.
    const std::string seed = box("ftyp", "M4A " + be32(0)) + box("mdat", std::string(40, 'x'), true) +
                             box("moov", box("trak", "") + mvhd(1, 600, 6000)) + box("free", "");
    writetest::ByteDamager damager(77);
    for (int round = 0; round < 3000; ++round) {
        // A new file each round: rewriting one file in place waits for the
        // disk every time.
        std::string path = dir.write("m" + std::to_string(round) + ".mp4", damager.damage(seed, 6, 0, 0));
        int seconds = getQuickTimeSeconds(wide(path));
        EXPECT_GE(seconds, 0);
        // The answer does not matter here, since damage may hit the file-type box itself; the call
        // only has to return.
        hasFileTypeBox(wide(path));
        unlink(path.c_str());
    }
}

}  // namespace
