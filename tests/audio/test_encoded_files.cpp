// MP3 files made by the installed encoder and tagged by TagLib (ID3v2.3 and
// 2.4) or by hand (ID3v2.2, ID3v1, ID3v1.1), read the way the engine reads a
// new file: the registry's format for the path, then its decoder. TagLib's
// own audio properties are the second opinion on every file.
#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>

#include <cmath>
#include <memory>

#include "audio/FileFormat.h"
#include "audio/ID3Reader.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/audio/TagLibTagging.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using namespace audiotest;

namespace {

// One row of encoder settings with the values a correct read must give back. The rate, channel
// count and arguments go to the encoder, while channels and vbr are also compared with what the
// decoder reports.
struct Encoded {
    const char* name;
    int sampleRate;
    int channels;
    std::vector<std::string> lameArgs;
    bool vbr;
};

// The order of the rows matters. The tag tests pick rows by number: 0, 1 and 2 have to stay stereo
// because one test expects two channels for all of them, and row 4 is the mono one.
const Encoded ENCODINGS[] = {
    {"cbr128", 44100, 2, {"-b", "128"}, false},         {"vbr", 44100, 2, {"-V", "2"}, true},
    {"mpeg2", 22050, 2, {"-b", "64"}, false},           {"mpeg2vbr", 22050, 2, {"-V", "4"}, true},
    {"mono", 44100, 1, {"-m", "m", "-b", "96"}, false}, {"cbr320at48k", 48000, 2, {"-b", "320"}, false},
};

class EncodedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testsupport::TempDir();
        // One path is pushed for each row, so paths[i] belongs to ENCODINGS[i]. An empty path
        // means the encoder failed.
        for (const Encoded& e : ENCODINGS)
            paths.push_back(encodeMp3(folder->path(), e.name, 6, e.sampleRate, e.channels, e.lameArgs));
        registerMp3Format();
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
        // When the suite runs again in the same process, the new paths must start at index 0, or
        // the rows would be matched with files of the earlier run.
        paths.clear();
    }

    // A copy of an encoded file under a new name.
    std::string copyOf(size_t index, const std::string& name) {
        // Tagging changes a file in place, so it is done on a copy and the shared encoded file
        // stays untagged for the other tests.
        std::string bytes = testsupport::readFile(paths[index]);
        std::string path = folder->file(name);
        writeFile(path, bytes);
        return path;
    }

    // What the engine does with a new file.
    static std::unique_ptr<TagDecoder> engineRead(const std::string& path) {
        std::wstring w = wide(path);
        // The null result for a path without a format lets the caller's ASSERT_NE report it.
        // Otherwise the caller owns the decoder through the returned pointer.
        FileFormat* format = getFormat(w.c_str());
        if (format == nullptr) return nullptr;
        return std::unique_ptr<TagDecoder>(format->getDecoder(w, false));
    }

    static testsupport::TempDir* folder;
    static std::vector<std::string> paths;
};

testsupport::TempDir* EncodedFiles::folder = nullptr;
std::vector<std::string> EncodedFiles::paths;

TEST_F(EncodedFiles, AudioPropertiesAgreeWithTagLib) {
    for (size_t i = 0; i < std::size(ENCODINGS); ++i) {
        const Encoded& e = ENCODINGS[i];
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(paths[i].empty()) << "the encoder failed";
        auto decoder = engineRead(paths[i]);
        ASSERT_NE(decoder, nullptr);
        // Sample rate and exact length are asked of ID3Reader, so the cast also checks which
        // decoder the format chose.
        auto* reader = dynamic_cast<ID3Reader*>(decoder.get());
        ASSERT_NE(reader, nullptr);

        TagLib::FileRef ref(paths[i].c_str(), true, TagLib::AudioProperties::Accurate);
        ASSERT_FALSE(ref.isNull());
        const TagLib::AudioProperties* props = ref.audioProperties();
        ASSERT_NE(props, nullptr);

        // Channels are compared with both TagLib and the table, so the two readers agreeing on a
        // wrong value would still fail.
        EXPECT_EQ(decoder->getChannels(), props->channels());
        EXPECT_EQ(decoder->getChannels(), e.channels);
        EXPECT_EQ(reader->getSampleRate(), props->sampleRate());
        EXPECT_EQ(decoder->isVBR(), e.vbr);
        // 6 seconds of sound, with the encoder's delay and padding.
        EXPECT_NEAR(reader->getLength(), props->lengthInMilliseconds(), 80);
        // A frame lasts about 26 ms at 44100 Hz (1152 samples) and at 22050 Hz (576 samples). The
        // 80 ms allowed against TagLib is therefore about three frames, and this wider limit also
        // leaves room for what the encoder adds.
        EXPECT_NEAR(reader->getLength(), 6000, 120);
        // The expected value comes from the reader's own length, not from a fixed 6, because
        // division cuts down: 6060 ms gives 6 but 5990 ms gives 5.
        EXPECT_EQ(decoder->getSeconds(), reader->getLength() / 1000);
        // Bit rates: TagLib gives kbit/s; the reader rounds VBR averages
        // down to whole bytes per millisecond.
        EXPECT_NEAR(decoder->getBitRate() / 1000.0, props->bitrate(), e.vbr ? 10 : 1);
    }
}

TEST_F(EncodedFiles, TagsWrittenByTagLib) {
    for (auto version : {TagLib::ID3v2::v3, TagLib::ID3v2::v4}) {
        for (size_t i : {size_t(0), size_t(1), size_t(2)}) {
            SCOPED_TRACE(testing::Message()
                         << "2." << (version == TagLib::ID3v2::v4 ? 4 : 3) << " " << ENCODINGS[i].name);
            // Version and encoding are both part of the name, as in tagged_cbr128_23.mp3, so the
            // six copies don't overwrite each other.
            std::string path = copyOf(i, std::string("tagged_") + ENCODINGS[i].name +
                                             (version == TagLib::ID3v2::v4 ? "_24" : "_23") + ".mp3");
            tagWithTagLib(path, version);
            auto d = engineRead(path);
            ASSERT_NE(d, nullptr);
            auto* reader = dynamic_cast<ID3Reader*>(d.get());
            EXPECT_EQ(reader->getMajorVersion(), version == TagLib::ID3v2::v4 ? 4 : 3);
            // The accented letter fits Latin-1 but the smiley does not, so this title only
            // survives if the frame's Unicode text is decoded properly.
            EXPECT_EQ(d->getName(), L"Ti\u00e9tle \u263a");
            EXPECT_EQ(d->getArtist(), L"The Artist");
            EXPECT_EQ(d->getAlbum(), L"\u65e5\u672c Album");
            EXPECT_EQ(d->getGenre(), L"Rock");
            EXPECT_EQ(d->getComposer(), L"Composer");
            EXPECT_EQ(d->getLyricist(), L"Lyricist");
            EXPECT_EQ(d->getOrchestra(), L"Orchestra");
            EXPECT_EQ(d->getConductor(), L"Conductor");
            EXPECT_EQ(d->getPublisher(), L"Publisher");
            // The track frame holds "5/11". The number is the part before the slash, and the
            // string form keeps both.
            EXPECT_EQ(d->getTrack(), 5);
            EXPECT_EQ(d->getTrackString(), L"5/11");
            EXPECT_EQ(d->getPartOfSet(), L"2/3");
            EXPECT_EQ(d->getComments(), L"Kommentar \u00fc");
            EXPECT_EQ(reader->getCommentsLanguage(), "deu");
            EXPECT_EQ(reader->getCommentsDescription(), L"desc");
            EXPECT_EQ(d->getLyrics(), L"Line one\nLine two");
            int length = 0;
            std::string mime;
            // getImage hands over an array that the caller must free, hence the array form of
            // unique_ptr. Its size comes back through length.
            std::unique_ptr<unsigned char[]> image(d->getImage(&length, mime));
            ASSERT_NE(image, nullptr);
            // The picture is compared as 17 raw bytes with an explicit length. It is not a real
            // image, so nothing here may try to decode it.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(image.get()), length),
                      std::string("\x89PNG fake picture", 17));
            EXPECT_EQ(mime, "image/png");
            // ID3v2.4 replaces the TYER year frame with TDRC, so the year is checked for 2.3
            // alone.
            if (version == TagLib::ID3v2::v3) {
                EXPECT_EQ(d->getYear(), 2004);
            }
            // The audio behind the tag is found as before.
            TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Accurate);
            EXPECT_NEAR(reader->getLength(), ref.audioProperties()->lengthInMilliseconds(), 80);
            EXPECT_EQ(d->isVBR(), ENCODINGS[i].vbr);
            EXPECT_EQ(d->getChannels(), 2);
        }
    }
}

TEST_F(EncodedFiles, TagsWrittenByHand) {
    // ID3v2.2 uses three-letter frame names. The genre "(17)" is a reference into the ID3v1 genre
    // list, where 17 is Rock, and the artist needs UTF-16 for its smiley. The padding puts 200
    // bytes between the last frame and the audio, which the reader has to skip.
    std::string v22 = Tag(2)
                          .frame("TT2", latin1Body(L"Old title"))
                          .frame("TP1", utf16Body(L"Old \u263a artist", false))
                          .frame("TAL", latin1Body(L"Old album"))
                          .frame("TCO", latin1Body(L"(17)"))
                          .frame("TYE", latin1Body(L"1998"))
                          .frame("TRK", latin1Body(L"9"))
                          .padding(200)
                          .bytes();
    // The prefix goes before the audio and the suffix after it, since ID3v2 sits at the front of a
    // file and ID3v1 in its last 128 bytes. An empty track means the tag has none. ID3v1.1 keeps
    // its track number at the end of the comment field.
    struct Case {
        const char* name;
        std::string prefix, suffix;
        std::wstring title, artist, album, genre, track;
        int year;
    } cases[] = {
        {"2.2", v22, "", L"Old title", L"Old \u263a artist", L"Old album", L"Rock", L"9", 1998},
        {"v1", "", id3v1("V1 title", "V1 artist", "V1 album", "1977", "no track here", -1, 17), L"V1 title",
         L"V1 artist", L"V1 album", L"Rock", L"", 1977},
        {"v1.1", "", id3v1("V11 title", "V11 artist", "V11 album", "1988", "note", 12, 8), L"V11 title", L"V11 artist",
         L"V11 album", L"Jazz", L"12", 1988},
    };
    for (const Case& c : cases) {
        // Row 4 brings in mono, so the channel count is taken from the table here.
        for (size_t i : {size_t(0), size_t(1), size_t(4)}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << ENCODINGS[i].name);
            std::string audio = testsupport::readFile(paths[i]);
            std::string path = folder->file(std::string("hand_") + c.name + "_" + ENCODINGS[i].name + ".mp3");
            writeFile(path, c.prefix + audio + c.suffix);
            auto d = engineRead(path);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->getName(), c.title);
            EXPECT_EQ(d->getArtist(), c.artist);
            EXPECT_EQ(d->getAlbum(), c.album);
            EXPECT_EQ(d->getGenre(), c.genre);
            EXPECT_EQ(d->getTrackString(), c.track);
            EXPECT_EQ(d->getYear(), c.year);
            // TagLib reads the same tagged file, so both readers have to find the audio past the
            // added bytes before their lengths and bit rates can agree.
            TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Accurate);
            EXPECT_NEAR(dynamic_cast<ID3Reader*>(d.get())->getLength(), ref.audioProperties()->lengthInMilliseconds(),
                        80);
            EXPECT_EQ(d->isVBR(), ENCODINGS[i].vbr);
            EXPECT_EQ(d->getChannels(), ENCODINGS[i].channels);
            EXPECT_NEAR(d->getBitRate() / 1000.0, ref.audioProperties()->bitrate(), ENCODINGS[i].vbr ? 10 : 1);
        }
    }
}

}  // namespace
