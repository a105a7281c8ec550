// WAV files: their ID3 tag behind the audio data, the audio properties from
// the header, and saves that keep the RIFF structure sound.
#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <cstring>
#include <memory>

#include "audio/SignalObj.h"
#include "audio/SoundFile.h"
#include "audio/WaveDecoder.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using writetest::id3Frame;
using writetest::id3Tag;
using writetest::wide;

namespace {

// The bytes are read as unsigned, because a plain char of 0x80 or more can be negative and would
// spoil the higher bits. The four bytes from at onwards must lie inside the string.
uint32_t le32(const std::string& b, size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

std::string le32s(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(v >> (8 * i));
    return s;
}

// The chunks of a RIFF file: identifier, header position and size; checks
// that they exactly fill the RIFF size.
struct Chunk {
    std::string id;
    // Offset of the chunk's identifier in the file, not of its body, which starts 8 bytes later.
    size_t position;
    // The size as the file states it, without the 8-byte header and without a pad byte.
    uint32_t size;
};
// The checks are EXPECT and not ASSERT because GoogleTest's fatal assertions can only be used in
// functions that return void. The walk therefore goes on after a failed check, and some callers
// run it for its checks alone and ignore the result.
std::vector<Chunk> walkChunks(const std::string& bytes) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    // The first chunk follows "RIFF", the RIFF size and "WAVE", four bytes each.
    size_t p = 12;
    while (p + 8 <= bytes.size()) {
        Chunk c{bytes.substr(p, 4), p, le32(bytes, p + 4)};
        chunks.push_back(c);
        // RIFF chunks start at even offsets, so an odd body is followed by a pad byte that its
        // size does not count: a size of 11 moves on by 8 + 11 + 1 = 20.
        p += 8 + c.size + (c.size & 1);
    }
    // The position ends past the file when the last chunk states too large a size or lacks its pad
    // byte, and short of it when fewer than 8 stray bytes are left over.
    EXPECT_EQ(p, bytes.size());
    return chunks;
}

// A sox WAV with an "id3 " chunk holding the tag appended.
std::string wavWithTag(const testsupport::TempDir& dir, const std::string& name, const std::string& tag) {
    std::string path = dir.file(name);
    EXPECT_TRUE(writetest::makeWav(path, 10, 44100, 2));
    std::string bytes = testsupport::readFile(path);
    // The chunk states the tag's exact size. The pad byte added below for an odd tag counts
    // towards the RIFF size but not towards this one.
    bytes += "id3 " + le32s((uint32_t)tag.size()) + tag;
    if (tag.size() % 2) bytes += '\0';
    // The RIFF size at offset 4 covers everything behind the first 8 bytes, so it is set last,
    // when the tag and its pad byte are in place.
    bytes.replace(4, 4, le32s((uint32_t)(bytes.size() - 8)));
    return dir.write(name, bytes);
}

}  // namespace

TEST(WaveDecoderTest, TaggedWavReportsSecondsRateAndTitleAndSavesInPlace) {
    testsupport::TempDir dir;
    // The frame texts start with a zero byte, the ID3 text encoding. The explicit lengths, 11 and
    // 7, are needed because a string built from the bare literal would end at that byte and be
    // empty.
    std::string tag = id3Tag(
        3, id3Frame(3, "TIT2", std::string("\0Wave title", 11)) + id3Frame(3, "TPE1", std::string("\0Artist", 7)), 500);
    std::string path = wavWithTag(dir, "t.wav", tag);
    std::string before = testsupport::readFile(path);
    WaveDecoder decoder(wide(path), false);
    EXPECT_TRUE(decoder.hasID3Tag());
    EXPECT_EQ(decoder.getSeconds(), 10);
    // For WAV files getBitRate reports the sample rate, not the 1411200 bits per second of this
    // stream.
    EXPECT_EQ(decoder.getBitRate(), 44100);
    EXPECT_EQ(decoder.getChannels(), 2);
    EXPECT_EQ(decoder.getName(), L"Wave title");
    EXPECT_EQ(decoder.getArtist(), L"Artist");
    EXPECT_TRUE(decoder.isWriter());

    // The new title is shorter than the old one, so the tag fits into its present space and the
    // file must keep its exact length.
    decoder.setName(L"Renamed");
    ASSERT_EQ(decoder.savePendingChanges(false), 0);
    std::string after = testsupport::readFile(path);
    ASSERT_EQ(after.size(), before.size());
    // Counting back from the end finds the tag because it is the last thing in the file. This
    // needs a tag of even size, as wavWithTag puts a pad byte behind an odd one.
    size_t tagAt = before.size() - tag.size();
    EXPECT_EQ(after.substr(0, tagAt), before.substr(0, tagAt));
    EXPECT_EQ(WaveDecoder(wide(path), true).getName(), L"Renamed");
    // TagLib reads the file as well, so the result does not rest on the decoder agreeing with
    // itself.
    TagLib::RIFF::WAV::File file(path.c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "Renamed");
}

TEST(WaveDecoderTest, AGrowingTagRewritesTheFileWithCorrectChunkSizes) {
    testsupport::TempDir dir;
    std::string tag = id3Tag(3, id3Frame(3, "TIT2", std::string("\0Short", 6)), 11);
    std::string path = wavWithTag(dir, "g.wav", tag);
    std::string before = testsupport::readFile(path);
    std::vector<Chunk> oldChunks = walkChunks(before);
    // The comparison of the unchanged bytes takes its range from the position of this last chunk,
    // so the test stops if it is not the tag.
    ASSERT_EQ(oldChunks.back().id, "id3 ");

    WaveDecoder decoder(wide(path), true);
    decoder.setName(L"A much longer title than the tag has room for, so it must grow");
    decoder.setComments(L"and a comment");
    ASSERT_EQ(decoder.savePendingChanges(false), 0);
    std::string after = testsupport::readFile(path);
    EXPECT_GT(after.size(), before.size());
    std::vector<Chunk> chunks = walkChunks(after);
    // The same number of chunks shows that the grown tag replaced the old one instead of being
    // added as a second chunk.
    ASSERT_EQ(chunks.size(), oldChunks.size());
    EXPECT_EQ(chunks.back().id, "id3 ");
    // Everything between the RIFF header and the tag chunk's size is unchanged.
    EXPECT_EQ(after.substr(8, oldChunks.back().position - 4), before.substr(8, oldChunks.back().position - 4));

    WaveDecoder fresh(wide(path), false);
    EXPECT_EQ(fresh.getName(), L"A much longer title than the tag has room for, so it must grow");
    EXPECT_EQ(fresh.getComments(), L"and a comment");
    EXPECT_EQ(fresh.getSeconds(), 10);
    TagLib::RIFF::WAV::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.ID3v2Tag()->comment().to8Bit(true), "and a comment");
    EXPECT_EQ(file.audioProperties()->lengthInMilliseconds(), 10000);
    // The rewrite must not leave a second file behind in the folder.
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"g.wav"});

    SongObj song;
    // The audio has to load as before with the larger tag behind it; a limit of 1000 ms gives one
    // second, 44100 frames.
    ASSERT_TRUE(loadWave(&song, path.c_str(), 1000));
    EXPECT_EQ(song.signal.data.frames, 44100);
}

TEST(WaveDecoderTest, TagWrittenByTagLibIsReadAndKept) {
    testsupport::TempDir dir;
    std::string path = dir.file("tl.wav");
    ASSERT_TRUE(writetest::makeWav(path, 2, 22050, 1));
    {
        // The block destroys the TagLib object, and so closes its file, before the decoder opens
        // the same path.
        TagLib::RIFF::WAV::File file(path.c_str());
        file.ID3v2Tag()->setTitle("From TagLib");
        file.ID3v2Tag()->setAlbum("Album");
        ASSERT_TRUE(file.save());
    }
    WaveDecoder decoder(wide(path), false);
    EXPECT_EQ(decoder.getName(), L"From TagLib");
    EXPECT_EQ(decoder.getSeconds(), 2);
    EXPECT_EQ(decoder.getBitRate(), 22050);
    EXPECT_EQ(decoder.getChannels(), 1);
    decoder.setArtist(L"Added");
    int n = 20;
    unsigned char* data = new unsigned char[n];
    // The 20 bytes are 15 letters and spaces, a zero byte and "xyzw". memcpy with the explicit
    // count carries the zero across, where a string copy would stop.
    memcpy(data, "Veltracore Data\0xyzw", n);
    decoder.setAnalysis(data, n);
    ASSERT_EQ(decoder.savePendingChanges(false), 0);
    walkChunks(testsupport::readFile(path));
    TagLib::RIFF::WAV::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    // Title and album were written by TagLib and not touched by the decoder, so they must survive
    // a save that adds an artist and the analysis data.
    EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "From TagLib");
    EXPECT_EQ(file.ID3v2Tag()->album().to8Bit(true), "Album");
    EXPECT_EQ(file.ID3v2Tag()->artist().to8Bit(true), "Added");
    WaveDecoder fresh(wide(path), true);
    unsigned char* held = nullptr;
    int length = 0;
    bool separator = false;
    ASSERT_TRUE(fresh.getAnalysis(held, length, separator));
    // The length has to be passed along because the data contains a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(held), length), std::string("Veltracore Data\0xyzw", 20));
}

TEST(WaveDecoderTest, WavWithoutTagRefusesToSave) {
    testsupport::TempDir dir;
    std::string path = dir.file("plain.wav");
    ASSERT_TRUE(writetest::makeWav(path, 1, 44100, 2));
    std::string before = testsupport::readFile(path);
    WaveDecoder decoder(wide(path), false);
    EXPECT_FALSE(decoder.hasID3Tag());
    EXPECT_EQ(decoder.getName(), L"");
    EXPECT_EQ(decoder.getSeconds(), 1);
    decoder.setName(L"x");
    // The result 6 stands for a WAV file without an ID3 tag: saving changes an existing tag but
    // does not create one. Saving to another path gives the same answer, and the folder check
    // below makes sure that it left no new file.
    EXPECT_EQ(decoder.savePendingChanges(false), 6);
    EXPECT_EQ(decoder.savePendingChanges(wide(dir.file("other.wav")), false), 6);
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"plain.wav"});
}

TEST(WaveDecoderTest, AFailedRewriteLeavesTheOriginalIntact) {
    testsupport::TempDir dir;
    std::string path = wavWithTag(dir, "f.wav", id3Tag(3, id3Frame(3, "TIT2", std::string("\0T", 2)), 4));
    std::string before = testsupport::readFile(path);
    WaveDecoder decoder(wide(path), true);
    // This title is longer than the one-letter original and its little spare room, so the save has
    // to write the whole file anew.
    decoder.setName(L"Longer title");
    {
        // Half the file's size lets the rewrite begin but not finish. The limit lives in a block
        // of its own so that it covers the save and nothing after it.
        writetest::FileSizeLimit limit((long long)before.size() / 2);
        EXPECT_EQ(decoder.savePendingChanges(false), 4);
    }
    EXPECT_EQ(testsupport::readFile(path), before);
    // The half-written copy must be gone as well, not just the original unharmed.
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"f.wav"});
}

TEST(WaveFormatTest, PathsAndRegistration) {
    struct Case {
        const wchar_t* path;
        bool matches;
    };
    // The ending is compared without regard to case, must have a name in front of it, and has to
    // be the last one: "x.wav.ogg" is not a wave file.
    const Case cases[] = {{L"a.wav", true}, {L"A.WAV", true},  {L"b.Wave", true},
                          {L".wav", false}, {L".wave", false}, {L"x.wav.ogg", false}};
    for (const Case& c : cases) EXPECT_EQ(waveFormat.matches(c.path, (int)wcslen(c.path)), c.matches) << c.path;
    EXPECT_STREQ(waveFormat.getDescription(), L"Wave");
    EXPECT_TRUE(waveFormat.tagWriterCanCreateNewFile(L"a.wav"));

    testsupport::TempDir dir;
    std::string path = dir.file("r.wav");
    ASSERT_TRUE(writetest::makeWav(path, 3, 8000, 1));
    SongObj before;
    // waveFormat can load nothing until initializeWaveReader has run, so this check comes first.
    // The later load of 3 seconds at 8000 Hz gives 24000 frames.
    EXPECT_FALSE(waveFormat.load(&before, wide(path).c_str(), 0));
    VeltracoreMixer mixer;
    initializeWaveReader(&mixer);
    ASSERT_EQ(getFormat(wide(path).c_str()), &waveFormat);
    SongObj song;
    ASSERT_TRUE(waveFormat.load(&song, wide(path).c_str(), 0));
    EXPECT_EQ(song.signal.data.frames, 24000);
    std::unique_ptr<TagDecoder> decoder(waveFormat.getDecoder(wide(path), false));
    EXPECT_EQ(decoder->getSeconds(), 3);
}

// Malformed headers and false tag starts: the reader finds the real tag or
// none, and never reads outside the file (run under AddressSanitizer).
TEST(WaveDecoderTest, MalformedHeadersAndFalseTagStarts) {
    // PCM format 1, 2 channels, 8000 Hz, 32000 bytes a second, 4-byte blocks and 16 bits. The
    // lengths of 4 are given because the literals contain zero bytes.
    const std::string fmt = "fmt " + le32s(16) + std::string("\x01\x00\x02\x00", 4) + le32s(8000) + le32s(32000) +
                            std::string("\x04\x00\x10\x00", 4);
    const std::string tag = id3Tag(3, id3Frame(3, "TIT2", std::string("\0Real", 5)), 21);  // even size
    auto riff = [](const std::string& chunks) {
        return "RIFF" + le32s((uint32_t)(chunks.size() + 4)) + "WAVE" + chunks;
    };
    // 4000 bytes at 32000 bytes a second last an eighth of a second, which is why the well-formed
    // files also report 0 seconds.
    std::string samples(4000, '\x01');
    std::string falseStart = samples;
    // These ten bytes look like the header of an ID3 version 2.3 tag. ID3 sizes use seven bits of
    // each byte, so four times 7F states 268435455 bytes, far more than the file has. The reader
    // must pass over it and find the real tag.
    falseStart.replace(100, 10, std::string("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10));
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring title;
        int seconds;
    };
    // In "huge data size" the tag has no chunk header of its own and lies within the range the
    // data chunk claims, so no title is found. "truncated tag" states the full size but has only
    // the first 15 bytes, and "header only" does not even start with "RIFF".
    const Case cases[] = {
        {"well formed", riff(fmt + "data" + le32s(4000) + samples + "id3 " + le32s((uint32_t)tag.size()) + tag),
         L"Real", 0},
        {"false start in the audio",
         riff(fmt + "data" + le32s(4000) + falseStart + "id3 " + le32s((uint32_t)tag.size()) + tag), L"Real", 0},
        {"huge fmt size", "RIFF" + le32s(100) + "WAVEfmt " + le32s(0xFFFFFFF0u) + fmt.substr(8) + samples, L"", 0},
        {"huge data size", riff(fmt + "data" + le32s(0xFFFFFF00u) + samples + tag), L"", 0},
        {"truncated tag",
         riff(fmt + "data" + le32s(4000) + samples + "id3 " + le32s((uint32_t)tag.size()) + tag.substr(0, 15)), L"", 0},
        {"header only", fmt.substr(0, 20), L"", 0},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("m.wav", c.bytes);
        WaveDecoder decoder(wide(path), false);
        EXPECT_EQ(decoder.getName(), c.title);
        EXPECT_EQ(decoder.getSeconds(), c.seconds);
        if (c.title.empty()) {
            decoder.setName(L"x");
            int result = decoder.savePendingChanges(false);
            // A damaged file may still be reported as tagged, and its save result is left open.
            // Where no tag was found the answer must be 6.
            if (!decoder.hasID3Tag()) {
                EXPECT_EQ(result, 6);
            }
        } else {
            decoder.setName(L"Changed title that is longer");
            ASSERT_EQ(decoder.savePendingChanges(false), 0);
            EXPECT_EQ(WaveDecoder(wide(path), true).getName(), L"Changed title that is longer");
            walkChunks(testsupport::readFile(path));
        }
    }
}

// Random damage to a small tagged WAV file: the decoder, the header check
// and the loader stay inside the file and their buffers (run under
// AddressSanitizer), and a save either succeeds or leaves the file as it was.
TEST(WaveDecoderTest, DamagedFilesAreReadAndSavedSafely) {
    const std::string fmt = "fmt " + le32s(16) + std::string("\x01\x00\x02\x00", 4) + le32s(8000) + le32s(32000) +
                            std::string("\x04\x00\x10\x00", 4);
    // The picture frame holds the text encoding, the type "image/png" with its closing zero,
    // picture type 3, an empty description and the three image bytes "PIX", 16 bytes in all. It
    // gives the damage something to hit in the image reader too.
    const std::string tag = id3Tag(
        3, id3Frame(3, "TIT2", std::string("\0Real", 5)) + id3Frame(3, "APIC", std::string("\0image/png\0\3\0PIX", 16)),
        19);
    std::string samples;
    // The cast keeps the low eight bits, so the audio bytes vary: step 20 gives 260, which is
    // stored as 4.
    for (int i = 0; i < 800; ++i) samples += (char)(i * 13);
    std::string chunks =
        fmt + "data" + le32s((uint32_t)samples.size()) + samples + "id3 " + le32s((uint32_t)tag.size()) + tag;
    const std::string original = "RIFF" + le32s((uint32_t)(chunks.size() + 4)) + "WAVE" + chunks;
    testsupport::TempDir dir;
    // The fixed seed repeats the same damage on every run, so the round named by a failure's trace
    // can be reproduced.
    writetest::ByteDamager damager(4242u);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Each round damages the intact original, so damage does not add up from round to round.
        std::string damaged = damager.damage(original, 4, 0, 1);
        std::string path = dir.write("d.wav", damaged);
        {
            // The block ends the decoder's life before a second one reads the saved file.
            WaveDecoder decoder(wide(path), false);
            ASSERT_GE(decoder.getSeconds(), 0);
            int length = 0;
            std::string mime;
            // The caller owns the image and frees it as an array. length starts at 0 so that the
            // check below also holds when no image is found.
            std::unique_ptr<unsigned char[]> image(decoder.getImage(&length, mime));
            // An image cannot be larger than the file it came from, so a damaged size field must
            // not get through as a length.
            ASSERT_LE(length, (int)damaged.size());
            SongObj song;
            if (loadWave(&song, path.c_str(), 0)) {
                // Each sample takes 2 bytes of the file, so a larger total would mean that a false
                // data size had been believed.
                ASSERT_LE((size_t)song.signal.data.totalSamples * 2, damaged.size());
            }
            decoder.setName(L"Saved title");
            int result = decoder.savePendingChanges(false);
            // A refused or failed save must leave the damaged file byte for byte as it was, and
            // there is then no new title to look for.
            if (result != 0) {
                EXPECT_EQ(testsupport::readFile(path), damaged);
                continue;
            }
        }
        WaveDecoder fresh(wide(path), true);
        EXPECT_EQ(fresh.getName(), L"Saved title");
    }
}
