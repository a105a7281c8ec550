// The MPEG frame scan over hand-built Layer III frames: frame headers,
// constant and variable bit rates, VBR headers, MPEG-2, single channel,
// short files, the length text fallback, the full walk, and cut samples.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "audio/ID3Reader.h"
#include "audio/MP3Frame.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace Veltracore;
using namespace audiotest;
using namespace std::string_literals;

namespace {

// Gives each test a temporary folder and a way to turn hand-built bytes into a reader. The reader
// does its scan while it is constructed, so globals that steer the scan must be set before read is
// called.
class Mp3Scan : public ::testing::Test {
protected:
    std::unique_ptr<ID3Reader> read(const std::string& bytes) {
        // A new name for each call lets one test hold several readers without one file overwriting
        // another.
        std::string file = dir.file("s" + std::to_string(++counter) + ".mp3");
        writeFile(file, bytes);
        return std::make_unique<ID3Reader>(wide(file), false);
    }
    testsupport::TempDir dir;
    int counter = 0;
};

TEST(FrameHeader, RecognisesOnlyLayerThreeOfMpeg1And2) {
    // Bytes are kept in std::string with the s suffix because some cases contain zero bytes, at
    // which a plain literal would be cut short.
    struct Case {
        const char* name;
        std::string bytes;
        int position;
        bool expected;
    } cases[] = {
        {"mpeg-1", "\xFF\xFB\x90\x44"s, 0, true},
        {"mpeg-2", "\xFF\xF3\x80\xC4"s, 0, true},
        {"with crc", "\xFF\xFA\x90\x44"s, 0, true},
        {"mpeg-2.5", "\xFF\xE3\x80\x44"s, 0, false},
        {"reserved version", "\xFF\xEB\x90\x44"s, 0, false},
        {"layer II", "\xFF\xFD\x90\x44", 0, false},
        {"layer I", "\xFF\xFF\x90\x44", 0, false},
        {"free bit rate", "\xFF\xFB\x00\x44"s, 0, false},
        {"bad bit rate", "\xFF\xFB\xF0\x44"s, 0, false},
        {"reserved sample rate", "\xFF\xFB\x9C\x44"s, 0, false},
        {"reserved emphasis", "\xFF\xFB\x90\x46"s, 0, false},
        {"no sync", "\xFE\xFB\x90\x44"s, 0, false},
        {"short sync", "\xFF\xDB\x90\x44"s, 0, false},
        {"at an offset", "\0\0\xFF\xFB\x90\x44"s, 2, true},
        {"cut at the end", "\0\0\xFF\xFB\x90"s, 2, false},
    };
    // The size is passed along with the position: in the last case only three bytes remain from
    // position 2, so the four-byte header must be refused rather than read past the end.
    for (const auto& c : cases) {
        EXPECT_EQ(
            isMP3FrameHeader(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.position, (int)c.bytes.size()),
            c.expected)
            << c.name;
    }
    MP3FrameHeader h;
    // Differs from the accepted header below in the emphasis bits of the last byte, a reserved
    // value, and that alone must make the read fail.
    ASSERT_TRUE(readMP3FrameHeader(reinterpret_cast<const unsigned char*>("\xFF\xF3\x80\xC6"), h) == false);
    ASSERT_TRUE(readMP3FrameHeader(reinterpret_cast<const unsigned char*>("\xFF\xF3\x82\xC4"), h));
    EXPECT_EQ(h.bitRate, 64000);
    EXPECT_EQ(h.sampleRate, 22050);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(mp3SamplesPerFrame(h), 576);
    // 576 samples are 72 bytes per bit of rate: 72 * 64000 / 22050 = 208.98, cut to 208, plus one
    // byte of padding.
    EXPECT_EQ(mp3FrameLength(h, 576), 209);
}

// Constant bit rates of both versions, with and without a single channel:
// the properties of the frames, and a length that matches the audio that
// the frames hold.
TEST_F(Mp3Scan, ConstantBitRates) {
    // The first field is the version as the header stores it, 3 for MPEG-1 and 2 for MPEG-2. The
    // next two select the bit rate and the sample rate, and the last one makes the frame mono.
    const FrameShape shapes[] = {
        {3, 9, 0, false, false}, {3, 14, 1, false, false}, {3, 1, 2, false, true},   {3, 5, 0, false, true},
        {2, 8, 0, false, false}, {2, 1, 1, false, true},   {2, 14, 2, false, false}, {2, 12, 0, false, true},
    };
    for (const FrameShape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "version " << shape.version << " rate " << shapeBitRate(shape) << " hz "
                                        << shapeSampleRate(shape) << " mono " << shape.mono);
        // Keeps the audio above 50,000 bytes whatever the frame size, well past the length below
        // which no scan takes place. Frames of 417 bytes give 119 + 40 = 159.
        int count = 50000 / frameBytes(shape) + 40;
        // The last 128 bytes of a file, the place of an ID3v1 tag, are left out of the length even
        // when no such tag is there. The zeros fill that place so that no audio is lost from the
        // count.
        auto r = read(frames(shape, count, true) + std::string(128, '\0'));
        EXPECT_EQ(r->getBitRate(), shapeBitRate(shape));
        EXPECT_EQ(r->getSampleRate(), shapeSampleRate(shape));
        EXPECT_EQ(r->getChannels(), shape.mono ? 1 : 2);
        EXPECT_FALSE(r->isVBR());
        double samples = shape.version == 3 ? 1152.0 : 576.0;
        double expectedMillis = count * samples * 1000.0 / shapeSampleRate(shape);
        // The length follows from bytes and bit rate, not from counting frames, so it may differ
        // slightly from the playing time of the frames.
        EXPECT_NEAR(r->getLength(), expectedMillis, expectedMillis * 0.01 + 2) << count;
        EXPECT_EQ(r->getSeconds(), r->getLength() / 1000);
    }
}

TEST_F(Mp3Scan, ConstantBitRateLengthComesFromTheFileSize) {
    // 128 kbit/s, no tags, 4,800,128 bytes: 4,800,000 bytes at 16 per ms.
    FrameShape shape;
    // One frame more than fits, so that the resize only ever cuts. The last frame may end up
    // incomplete, which does not matter to a length taken from the file size.
    std::string audio = frames(shape, 4800128 / frameBytes(shape) + 1, true);
    audio.resize(4800128);
    auto r = read(audio);
    EXPECT_EQ(r->getLength(), 300000);
    EXPECT_EQ(r->getSeconds(), 300);
    EXPECT_EQ(r->getBitRate(), 128000);
    EXPECT_EQ(r->getLengthText(), L"300000");

    // Behind a tag the scan starts at the tag's size.
    std::string tag = Tag(3).frame("TIT2", latin1Body(L"x")).padding(988).bytes();
    ASSERT_EQ(tag.size(), 1010u);
    auto tagged = read(tag + audio.substr(0, 4800128 - 1010));
    // The tag takes 1010 bytes, but its size field leaves out the 10-byte header, so the scan
    // starts at 1000. That gives 4,799,000 / 16 = 299,937; starting at 1010 would give 299,936.
    EXPECT_EQ(tagged->getLength(), (4800128 - 1000 - 128) / 16);
}

TEST_F(Mp3Scan, JunkBeforeTheFirstFrameIsSkipped) {
    FrameShape shape{3, 11, 1, false, false};  // 192 kbit/s, 48000 Hz
    // The filler has no byte that could begin a sync pattern, so the first match is the real first
    // frame.
    auto r = read(std::string(777, '\x11') + frames(shape, 200) + std::string(128, '\0'));
    EXPECT_EQ(r->getBitRate(), 192000);
    EXPECT_EQ(r->getSampleRate(), 48000);
    EXPECT_FALSE(r->isVBR());

    // Far behind the start, past windows of the largest size.
    FrameShape mono{3, 5, 0, false, true};  // 64 kbit/s
    auto far = read(std::string(3000000, '\x11') + frames(mono, 3000, true) + std::string(128, '\0'));
    EXPECT_EQ(far->getBitRate(), 64000);
    EXPECT_EQ(far->getChannels(), 1);
    // The junk counts as audio, since the length is taken from the file size: at 8 bytes per ms
    // its 3,000,000 bytes alone add 375,000 ms.
    EXPECT_EQ(far->getLength(), (int)((3000000 + frames(mono, 3000, true).size()) / 8));
}

TEST_F(Mp3Scan, XingHeaderGivesLengthAndAverageBitRate) {
    FrameShape shape;  // 44100 Hz, MPEG-1
    // Flag 1 announces a frame count and 2 a byte count; 15 adds two more fields, which must not
    // disturb the first two. An expected rate of -1 means that the header has no byte count to
    // derive one from.
    struct Case {
        const char* name;
        int flags;
        uint32_t frameCount, byteCount;
        int expectedLength, expectedBitRate;
    } cases[] = {
        // 1000 frames of 1152 samples: 26,122 ms; 2,000,000 bytes over it:
        // 76 bytes per ms, 608,000 bit/s.
        {"frames and bytes", 3, 1000, 2000000, 26122, 608000},
        {"frames and bytes, all flags", 15, 1000, 2000000, 26122, 608000},
        {"frames only", 1, 1000, 0, 26122, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string audio = vbrHeaderFrame(shape, "Xing", c.flags, c.frameCount, c.byteCount) + frames(shape, 300) +
                            std::string(128, '\0');
        auto r = read(audio);
        EXPECT_TRUE(r->isVBR());
        EXPECT_EQ(r->getLength(), c.expectedLength);
        EXPECT_EQ(r->getSeconds(), 26);
        if (c.expectedBitRate >= 0) {
            EXPECT_EQ(r->getBitRate(), c.expectedBitRate);
        } else {
            // From the file size over the length.
            unsigned bytes = (unsigned)audio.size() - 128;
            // The division comes first and drops the fraction, as in the reader: about 125,500
            // bytes over 26,122 ms become 4 bytes per ms, hence 32,000 bit/s.
            EXPECT_EQ(r->getBitRate(), (int)(bytes / 26122 * 8000));
        }
    }
}

// Half the samples at half the sample rate give the same length as in the MPEG-1 case. Using 1152
// samples here would double it to 52,244 ms.
TEST_F(Mp3Scan, XingHeaderOfMpeg2CountsItsOwnFrameSize) {
    FrameShape shape{2, 8, 0, false, false};  // 64 kbit/s at 22050 Hz
    auto r = read(vbrHeaderFrame(shape, "Xing", 1, 1000, 0) + frames(shape, 300) + std::string(128, '\0'));
    // 1000 frames of 576 samples at 22050 Hz.
    EXPECT_EQ(r->getLength(), 26122);
    EXPECT_EQ(r->getSampleRate(), 22050);
    EXPECT_TRUE(r->isVBR());
}

TEST_F(Mp3Scan, InfoHeaderMarksAConstantBitRate) {
    FrameShape shape;
    std::string audio =
        vbrHeaderFrame(shape, "Info", 3, 300, 300 * 417) + frames(shape, 299, true) + std::string(128, '\0');
    auto r = read(audio);
    EXPECT_FALSE(r->isVBR());
    EXPECT_EQ(r->getBitRate(), 128000);
    // The frame count gives 7,837 ms, and 300 * 417 bytes at 16 per ms give 7,818; the tolerance
    // accepts both.
    EXPECT_NEAR(r->getLength(), 300 * 1152 * 1000.0 / 44100, 120);
}

TEST_F(Mp3Scan, VaryingBitRatesWithoutAHeader) {
    FrameShape low;                           // 128 kbit/s
    FrameShape high{3, 11, 0, false, false};  // 192 kbit/s
    std::string audio;
    // The first frame is a 192 kbit/s one although most are 128, so a length based on the first
    // frame is plainly different from the true one.
    for (int i = 0; i < 60; ++i) audio += frame(i % 3 == 0 ? high : low);
    audio += frames(low, 300) + std::string(128, '\0');

    auto plain = read(audio);
    EXPECT_TRUE(plain->isVBR());
    // The first frame's rate decides the length without other help.
    EXPECT_EQ(plain->getBitRate(), 192000);
    // 192 kbit/s are 24 bytes per ms. This gives about 6,400 ms where the 360 frames really last
    // about 9,400, the error that the length text and the full walk below avoid.
    EXPECT_EQ(plain->getLength(), (int)((audio.size() - 128) / 24));

    // A length text decides it when there is one.
    std::string tag = Tag(3).frame("TLEN", latin1Body(L"9000")).bytes();
    auto withText = read(tag + audio);
    EXPECT_TRUE(withText->isVBR());
    EXPECT_EQ(withText->getLength(), 9000);
    // The bytes counted run from the tag's size without its 10-byte header to the last 128 bytes
    // of the file. They are divided by the 9,000 ms of the text and cut to whole bytes before
    // scaling.
    EXPECT_EQ(withText->getBitRate(), (int)(((audio.size() + tag.size()) - (tag.size() - 10) - 128) / 9000 * 8000));

    // The full walk counts every frame.
    auto walked = [&] {
        // The switch is on only while the reader is built, which is when the walk happens, and
        // goes back to its old value when the lambda returns.
        testsupport::ScopedValue walk(scanVBR, true);
        return read(audio);
    }();
    EXPECT_TRUE(walked->isVBR());
    int frameCount = 360;
    // The 60 mixed frames and the 300 after them last 360 * 1152 / 44100 s, about 9,404 ms,
    // whatever their bit rates.
    EXPECT_NEAR(walked->getLength(), frameCount * 1152 * 1000.0 / 44100, 60);
    double averageBitRate = (audio.size() - 128) * 8.0 / (frameCount * 1152.0 / 44100);
    EXPECT_NEAR(walked->getBitRate(), averageBitRate, averageBitRate * 0.15);
}

TEST_F(Mp3Scan, ShortFilesAreNotScanned) {
    FrameShape shape;
    // 10,128 bytes behind the scan start reach the last 128 bytes: no scan.
    std::string audio = frames(shape, 40);
    auto exact = read(audio.substr(0, 10128));
    EXPECT_EQ(exact->getBitRate(), 0);
    EXPECT_EQ(exact->getLength(), 0);
    EXPECT_EQ(exact->getSeconds(), 0);
    EXPECT_FALSE(exact->readMP3Frames());
    // A single byte more than the limit is enough for the scan to run and find the bit rate.
    auto longer = read(audio.substr(0, 10129));
    EXPECT_EQ(longer->getBitRate(), 128000);
    EXPECT_TRUE(longer->readMP3Frames());

    // The length text is the only source then.
    std::string tag = Tag(3).frame("TLEN", latin1Body(L"4321")).bytes();
    auto withText = read(tag + audio.substr(0, 2000));
    // Without a scan the text reaches the seconds, 4321 / 1000 = 4, but not the length in
    // milliseconds. Code that needs a duration for short files has to ask for the seconds.
    EXPECT_EQ(withText->getLength(), 0);
    EXPECT_EQ(withText->getSeconds(), 4);
    EXPECT_EQ(withText->getLengthText(), L"4321");
}

TEST_F(Mp3Scan, NoFramesAtAll) {
    // Long enough to be scanned, but without any sync byte, so the search runs out of data and the
    // properties stay at zero. The length text is then a zero, not an empty string.
    auto r = read(std::string(30000, '\x42'));
    EXPECT_EQ(r->getBitRate(), 0);
    EXPECT_EQ(r->getSampleRate(), 0);
    EXPECT_EQ(r->getLength(), 0);
    EXPECT_FALSE(r->isVBR());
    EXPECT_EQ(r->getLengthText(), L"0");
}

TEST_F(Mp3Scan, OnlyTheTagsWhenAskedForWriting) {
    std::string file = dir.file("w.mp3");
    writeFile(file,
              Tag(3).frame("TIT2", latin1Body(L"T")).bytes() + frames(FrameShape{}, 100) + std::string(128, '\0'));
    // With true as the second argument the constructor stops after the tags, which leaves the bit
    // rate at zero until readMP3Frames is called.
    ID3Reader tagsOnly(wide(file), true);
    EXPECT_EQ(tagsOnly.getName(), L"T");
    EXPECT_EQ(tagsOnly.getBitRate(), 0);
    // The scan can still be run afterwards; it opens the file itself.
    EXPECT_TRUE(tagsOnly.readMP3Frames());
    EXPECT_EQ(tagsOnly.getBitRate(), 128000);
}

TEST_F(Mp3Scan, SavedSampleHoldsTheTagAndWholeFrames) {
    FrameShape shape;
    std::string tag = Tag(3).frame("TIT2", latin1Body(L"Sample")).padding(100).bytes();
    std::string audio = frames(shape, 1000, true);
    std::string file = dir.file("full.mp3");
    writeFile(file, tag + audio + std::string(128, '\0'));
    ID3Reader r(wide(file), false);
    ASSERT_EQ(r.getBitRate(), 128000);

    std::string target = dir.file("cut/sub/sample.mp3");
    // Arguments are the start and the duration in milliseconds. The folders in the target path do
    // not exist yet, so saving has to create them.
    ASSERT_TRUE(r.saveSample(wide(target), 1000, 2000));
    std::string out = testsupport::readFile(target);
    ASSERT_GT(out.size(), tag.size());
    EXPECT_EQ(out.substr(0, tag.size()), tag);
    // 2000 ms at 16 bytes per ms, then up to the next frame boundary.
    std::string piece = out.substr(tag.size());
    EXPECT_GE(piece.size(), 32000u);
    // A 128 kbit/s frame at 44100 Hz takes at most 418 bytes, so moving the end to the next frame
    // adds less than 420.
    EXPECT_LT(piece.size(), 32000u + 420u);
    // 1000 ms at 16 bytes each. The start is used as it is, even inside a frame; only the end is
    // moved to a boundary.
    size_t start = 16000;
    EXPECT_EQ(piece, audio.substr(start, piece.size()));
    // The source must have a frame header right behind the copied piece, which shows that the cut
    // did not split a frame.
    EXPECT_TRUE(isMP3FrameHeader(reinterpret_cast<const unsigned char*>(audio.data()), (int)(start + piece.size()),
                                 (int)audio.size()));
    ID3Reader sample(wide(target), true);
    EXPECT_EQ(sample.getName(), L"Sample");

    // The 1000 frames last about 26 seconds, so a start at 10,000 seconds has nothing to copy and
    // must report failure.
    EXPECT_FALSE(r.saveSample(wide(dir.file("late.mp3")), 10000000, 1000));
    // A reader for a file that does not exist can still be constructed; the failure shows when a
    // sample is asked of it.
    ID3Reader missing(wide(dir.file("nothing.mp3")), false);
    EXPECT_FALSE(missing.saveSample(wide(dir.file("x.mp3")), 0, 1000));
}

TEST_F(Mp3Scan, DiagnosticLinesOnStandardOutput) {
    std::string tag = Tag(3)
                          .frame("TIT2", latin1Body(L"Shown"))
                          .frame("TCON", latin1Body(L"(17)"))
                          .frame("COMM", std::string("\0eng\0", 5))
                          .frame("XYZW", "abc")
                          .bytes();
    // The ID3v1 tag takes the last 128 bytes in place of the usual zeros. Its track number is what
    // makes the output call it version 1.1.
    std::string bytes = tag + frames(FrameShape{}, 100, true) + id3v1("V1", "", "", "", "", 4, 17);
    std::string out;
    std::unique_ptr<ID3Reader> r;
    {
        testsupport::ScopedValue info(printInfo, true);
        testsupport::ScopedValue cleanup(id3cleanup, true);
        // Capturing has to begin before the read, since the lines are printed while the reader is
        // constructed. The reader itself is declared outside the block so that it can be checked
        // afterwards.
        testing::internal::CaptureStdout();
        r = read(bytes);
        out = testing::internal::GetCapturedStdout();
    }
    const char* expected[] = {
        "\nID3v2.3 Tags\n",
        "Title:\tShown\n",
        "Genre:\t(17)\n",
        "Comments:\t\n",
        "XYZW [size=3]\tabc\n",
        "\nBitrate:     128000 bps CBR\n",
        "Sample rate: 44100 samples/sec\n",
        "Duration:    ",
        "\nID3v1.1 Tags\nTitle:   V1\n",
        "Track:   4\n",
        "Genre:   Rock\n",
        "    Empty comments frame @",
    };
    // Each line is searched for on its own, so the parts that vary, such as the duration and what
    // follows the @, are left unchecked. A miss prints the whole output.
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- in ---\n" << out;
    // The output shows the genre as stored, (17), while the getter returns the name it stands for.
    EXPECT_EQ(r->getGenre(), L"Rock");
}

}  // namespace
