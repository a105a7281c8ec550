// PCM sound files: the WAV header check and writer, and the in-process
// decoding of WAV and Ogg Vorbis files into a song's signal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/OggDecoder.h"
#include "audio/SignalObj.h"
#include "audio/SoundFile.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using writetest::wide;

namespace {

// The top byte is cast to uint32_t before its shift, because a byte of 0x80 or more shifted by 24
// would not fit the int the other bytes are promoted to. Bytes 10 27 00 00 (hex) give 0x2710,
// which is 10000. Four bytes must be readable at p.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The shifts put the low byte first whatever the byte order of the host: 1036 is 0x40C and becomes
// 0C 04 00 00.
std::string le32s(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(v >> (8 * i));
    return s;
}

// The size field counts the body without the 8-byte chunk header. No pad byte follows an odd body,
// so a body that has another chunk behind it must have an even length.
std::string chunk(const std::string& id, const std::string& body) { return id + le32s((uint32_t)body.size()) + body; }

// A format chunk body: format, channels, rate, bits.
std::string fmtBody(int format, int channels, int rate, int bits) {
    // The 16-bit fields are written as one byte and a zero, so format, channels, bits and the
    // block size must stay below 256. For 2 channels, 44100 Hz and 16 bits, the byte rate is 44100
    // * 2 * 16 / 8 = 176400 and the block size 4. The body comes to 16 bytes.
    std::string b;
    b += (char)format;
    b += '\0';
    b += (char)channels;
    b += '\0';
    b += le32s((uint32_t)rate);
    b += le32s((uint32_t)(rate * channels * bits / 8));
    b += (char)(channels * bits / 8);
    b += '\0';
    b += (char)bits;
    b += '\0';
    return b;
}

// The RIFF size leaves out its own 8-byte header but includes the four letters "WAVE", hence the
// 4.
std::string riff(const std::string& chunks) { return "RIFF" + le32s((uint32_t)(chunks.size() + 4)) + "WAVE" + chunks; }

// Samples 0, 1, 2, ... as 16-bit little-endian bytes.
std::string rampSamples(int count) {
    // Since a sample's value is its index, a shifted, lost or repeated sample shows up in a
    // comparison with the loop counter. Sample 256 is written as 00 01.
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += (char)(i & 0xff);
        s += (char)((i >> 8) & 0xff);
    }
    return s;
}

}  // namespace

TEST(WaveHeaderTest, CanonicalHeaderFields) {
    struct Case {
        bool stereo;
        long rate, bytes;
        uint32_t riffSize, byteRate;
        uint16_t channels, block;
    };
    // The RIFF size is the data size plus 36, which is the 44-byte header less its first 8 bytes:
    // 1000 gives 1036. With 16-bit samples a mono block is 2 bytes, so 22050 Hz needs 44100 bytes
    // a second; a stereo block is 4 bytes, so 44100 Hz needs 176400.
    const Case cases[] = {{false, 22050, 1000, 1036, 44100, 1, 2}, {true, 44100, 1764000, 1764036, 176400, 2, 4}};
    for (const Case& c : cases) {
        unsigned char h[44];
        // The buffer starts with a non-zero pattern so that a header byte the function forgets to
        // write fails the checks instead of passing as a zero.
        memset(h, 0xAA, sizeof h);
        getWaveHeader(h, c.stereo, c.rate, c.bytes);
        EXPECT_EQ(std::string((char*)h, 4), "RIFF");
        EXPECT_EQ(le32(h + 4), c.riffSize);
        EXPECT_EQ(std::string((char*)h + 8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(h + 16), 16u);
        EXPECT_EQ(le16(h + 20), 1);
        EXPECT_EQ(le16(h + 22), c.channels);
        EXPECT_EQ(le32(h + 24), (uint32_t)c.rate);
        EXPECT_EQ(le32(h + 28), c.byteRate);
        EXPECT_EQ(le16(h + 32), c.block);
        EXPECT_EQ(le16(h + 34), 16);
        EXPECT_EQ(std::string((char*)h + 36, 4), "data");
        EXPECT_EQ(le32(h + 40), (uint32_t)c.bytes);
    }
}

TEST(WaveHeaderTest, WrittenHeaderAndSamplesReadBack) {
    testsupport::TempDir dir;
    std::string path = dir.file("out.wav");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The last argument is the size of the data in bytes, not samples: 10 mono samples of 2 bytes
    // make 20, and with the 44-byte header the file comes to 64.
    ASSERT_TRUE(writeWaveHeader(f, false, 8000, 20));
    std::string samples = rampSamples(10);
    fwrite(samples.data(), 1, samples.size(), f);
    // stdio may hold the written bytes in its buffer until the file is closed, so this has to
    // happen before the size is checked and the file is opened again.
    fclose(f);
    EXPECT_EQ(testsupport::readFile(path).size(), 64u);
    WaveFile wave;
    ASSERT_TRUE(wave.ReadOpen(path.c_str()));
    EXPECT_EQ(wave.GetLength(), 10);
    EXPECT_EQ(wave.GetSRate(), 8000);
    EXPECT_FALSE(wave.GetStereo());
    // ReadBuf is given no size, so the buffer must have room for GetLength() samples, 10 here.
    short buffer[10];
    ASSERT_TRUE(wave.ReadBuf(buffer));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], i);
}

TEST(WaveFileTest, HeaderCheckAcceptsOnlySixteenBitPcmWithDataAfterFmtOrFact) {
    const std::string fmt = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    // Eight samples are four stereo frames in 16 bytes. The accepted cases expect a length of 8
    // because GetLength counts the samples of both channels.
    const std::string data = chunk("data", rampSamples(8));
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        long length;
    };
    // A "fact" chunk between the format and the data is skipped, while a "LIST" chunk in the same
    // place makes the file unacceptable. The "not riff" case differs from a good file in one
    // letter, and "short" ends after 30 bytes, inside the format chunk.
    const Case cases[] = {
        {"plain", riff(fmt + data), true, 8},
        {"fact first", riff(fmt + chunk("fact", le32s(4)) + data), true, 8},
        {"list first", riff(fmt + chunk("LIST", "INFOabcd") + data), false, 0},
        {"8 bit", riff(chunk("fmt ", fmtBody(1, 2, 44100, 8)) + data), false, 0},
        {"three channels", riff(chunk("fmt ", fmtBody(1, 3, 44100, 16)) + data), false, 0},
        {"float", riff(chunk("fmt ", fmtBody(3, 2, 44100, 16)) + data), false, 0},
        {"no data chunk", riff(fmt), false, 0},
        {"not riff", "RIFX" + riff(fmt + data).substr(4), false, 0},
        {"short", riff(fmt).substr(0, 30), false, 0},
        // A data size past the end counts only the bytes that are there.
        {"oversized data", riff(fmt + "data" + le32s(0x7ffffff0) + rampSamples(8)), true, 8},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.write("case.wav", c.bytes);
        WaveFile wave;
        EXPECT_EQ(wave.ReadOpen(path.c_str()), c.ok) << c.name;
        // Length and channels are compared for accepted files only; the zero lengths in the
        // refused rows are placeholders that no check reads.
        if (c.ok) {
            EXPECT_EQ(wave.GetLength(), c.length) << c.name;
            EXPECT_TRUE(wave.GetStereo()) << c.name;
        }
    }
}

TEST(LoadWaveTest, TenSecondsTruncatedToWholeSecondsOfTheLimit) {
    testsupport::TempDir dir;
    std::string path = dir.file("ten.wav");
    ASSERT_TRUE(writetest::makeWav(path, 10, 44100, 2));
    WaveFile wave;
    ASSERT_TRUE(wave.ReadOpen(path.c_str()));
    // Ten seconds at 44100 Hz are 441000 frames, and two channels make 882000 samples.
    EXPECT_EQ(wave.GetLength(), 882000);
    wave.Close();

    struct Case {
        int maxMillis;
        int frames;
        double duration;
    };
    // The limit is rounded down to whole seconds: 2500 ms keeps 2 seconds, so 2 * 44100 = 88200
    // frames and a duration of 2000 ms. Zero and negative values mean no limit, and a limit of 60
    // seconds leaves a 10-second file whole.
    const Case cases[] = {{2500, 88200, 2000}, {0, 441000, 10000}, {-5, 441000, 10000}, {60000, 441000, 10000}};
    std::string bytes = testsupport::readFile(path);
    // The 8 skips the chunk's identifier and its size field, so the offset points at the first
    // sample byte.
    size_t dataStart = bytes.find("data") + 8;
    for (const Case& c : cases) {
        SongObj song;
        ASSERT_TRUE(loadWave(&song, path.c_str(), c.maxMillis)) << c.maxMillis;
        EXPECT_EQ(song.signal.data.frames, c.frames) << c.maxMillis;
        EXPECT_EQ(song.signal.data.totalSamples, c.frames * 2);
        EXPECT_EQ(song.signal.data.channels, 2);
        EXPECT_EQ(song.signal.data.sampleRate, 44100);
        EXPECT_TRUE(song.signal.stereo);
        EXPECT_DOUBLE_EQ(song.signal.durationMillis, c.duration);
        // A stereo frame of 16-bit samples takes 4 bytes. Comparing the file's bytes directly with
        // the samples in memory relies on a little-endian host.
        EXPECT_EQ(memcmp(song.signal.data.samples, bytes.data() + dataStart, (size_t)c.frames * 4), 0);
    }
    SongObj song;
    EXPECT_FALSE(loadWave(&song, dir.file("missing.wav").c_str(), 0));
}

// Data that ends inside a frame (a cut file, or a data size that is not a
// whole number of frames) loads the whole frames only and never writes past
// the signal (run under AddressSanitizer).
TEST(LoadWaveTest, DataEndingInsideAFrameKeepsTheWholeFrames) {
    const std::string fmt = chunk("fmt ", fmtBody(1, 2, 8000, 16));
    struct Case {
        const char* name;
        std::string bytes;
        long length;
    };
    // Seven samples hold three stereo frames, so 6 remain. The second file states 400 bytes but
    // has 11, which are five samples and a stray byte, so two frames or 4 samples remain. A single
    // sample makes no frame at all, yet the file still opens and loads, as an empty signal.
    const Case cases[] = {
        {"odd sample count", riff(fmt + chunk("data", rampSamples(7))), 6},
        {"cut inside a sample", riff(fmt + "data" + le32s(400) + rampSamples(5) + "x"), 4},
        {"one sample only", riff(fmt + chunk("data", rampSamples(1))), 0},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("cut.wav", c.bytes);
        WaveFile wave;
        ASSERT_TRUE(wave.ReadOpen(path.c_str()));
        EXPECT_EQ(wave.GetLength(), c.length);
        wave.Close();
        SongObj song;
        ASSERT_TRUE(loadWave(&song, path.c_str(), 0));
        EXPECT_EQ(song.signal.data.totalSamples, c.length);
        EXPECT_EQ(song.signal.data.frames, c.length / 2);
        for (long i = 0; i < c.length; ++i) EXPECT_EQ(song.signal.data.samples[i], i);
    }
}

TEST(LoadOggTest, DecodesTheWholeStreamOrTheLimit) {
    testsupport::TempDir dir;
    std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(writetest::makeOgg(path, 2.5, 2, {}));
    std::vector<short> reference = writetest::decodeOgg(path);
    // 2.5 seconds at 44100 Hz are 110250 frames, doubled for the two channels. The test stops here
    // if the reference is shorter, because the later comparisons read up to 88200 samples of it.
    ASSERT_EQ(reference.size(), 2u * 110250);

    SongObj whole;
    ASSERT_TRUE(loadOgg(&whole, wide(path).c_str(), 0));
    EXPECT_EQ(whole.signal.data.totalSamples, (int)reference.size());
    EXPECT_EQ(whole.signal.data.sampleRate, 44100);
    EXPECT_TRUE(whole.signal.stereo);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), whole.signal.data.samples));

    SongObj part;
    // As with WAV files the limit is rounded down to whole seconds: 1999 ms keeps one second,
    // 44100 frames or 88200 samples.
    ASSERT_TRUE(loadOgg(&part, wide(path).c_str(), 1999));
    EXPECT_EQ(part.signal.data.frames, 44100);
    EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + 88200, part.signal.data.samples));

    std::string bad = dir.write("bad.ogg", std::string(100, 'q'));
    SongObj none;
    EXPECT_FALSE(loadOgg(&none, wide(bad).c_str(), 0));
}

TEST(LoadOggTest, ATruncatedStreamIsAFailure) {
    testsupport::TempDir dir;
    std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(writetest::makeOgg(path, 10.0, 1, {}));
    std::string bytes = testsupport::readFile(path);
    // Keep the headers and the last page (which states the total length)
    // but drop pages from the middle.
    size_t last = bytes.rfind("OggS");
    // Searching from a third of the way into the file finds a page start well behind the header
    // pages, so the part that is kept ends on a page boundary.
    size_t cut = bytes.find("OggS", bytes.size() / 3);
    ASSERT_NE(last, std::string::npos);
    // If both searches found the same page nothing would be dropped and the stream would still be
    // whole. A failed search for the cut gives npos, the largest value, and stops the test here
    // too.
    ASSERT_LT(cut, last);
    std::string damaged = dir.write("damaged.ogg", bytes.substr(0, cut) + bytes.substr(last));
    SongObj song;
    EXPECT_FALSE(loadOgg(&song, wide(damaged).c_str(), 0));
}

TEST(FormatRegistryTest, OggReaderInitialiserInstallsTheDecoder) {
    testsupport::TempDir dir;
    std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(writetest::makeOgg(path, 1.0, 1, {}));
    SongObj before;
    // The initialiser changes the shared oggFormat object, so this check has to come before the
    // call of initializeOggReader.
    EXPECT_FALSE(Veltracore::oggFormat.load(&before, wide(path).c_str(), 0));
    Veltracore::VeltracoreMixer mixer;
    initializeOggReader(&mixer);
    EXPECT_EQ(Veltracore::getFormat(L"/music/x.OGG"), &Veltracore::oggFormat);
    SongObj song;
    ASSERT_TRUE(Veltracore::getFormat(wide(path).c_str())->load(&song, wide(path).c_str(), 0));
    EXPECT_EQ(song.signal.data.frames, 44100);
    // getDecoder hands back a plain pointer that the caller has to delete, which the unique_ptr
    // does here.
    std::unique_ptr<Veltracore::TagDecoder> decoder(Veltracore::oggFormat.getDecoder(wide(path), false));
    EXPECT_TRUE(decoder->isWriter());
}

TEST(SignalTest, CutKeepsTheStartAndRefusesAnEmptyCut) {
    SignalObj signal;
    // The first argument counts samples over both channels: 20 samples are 10 stereo frames, which
    // last 10 ms at 1000 Hz.
    signal.CreateBuffer(20, 1000, true);
    for (int i = 0; i < 20; ++i) signal.data.samples[i] = (short)i;
    EXPECT_DOUBLE_EQ(signal.durationMillis, 10);
    // Start and length are given in frames. Frame 2 begins at sample 4, and five frames are ten
    // samples, so the values 4 to 13 remain.
    signal.CutSignal(2, 5);
    ASSERT_EQ(signal.data.frames, 5);
    EXPECT_EQ(signal.data.totalSamples, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(signal.data.samples[i], i + 4);
    // A start outside the signal is refused instead of reading outside it
    // (run under AddressSanitizer); the samples stay.
    EXPECT_THROW(signal.CutSignal(-3, 2), TenvorkError);
    // Five frames are left after the first cut, so a start at frame 6 lies behind the end.
    EXPECT_THROW(signal.CutSignal(6, 1), TenvorkError);
    ASSERT_EQ(signal.data.frames, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(signal.data.samples[i], i + 4);
    EXPECT_THROW(signal.CutSignal(0, 0), TenvorkError);
}
