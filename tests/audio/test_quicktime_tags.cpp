// Reading MP4 tags through Mp4TagProbe: the fields, the engine's custom keys
// and the cover as TagLib wrote them, the program's output lines, files
// that are no MP4 files, and cover images written and removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "foundation/paths.h"
#include "foundation/CocoaUtil.h"
#include "tests/audio/QuickTimeTagTest.h"

using namespace Veltracore;
using qttest::QuickTimeTags;
using writetest::wide;

namespace {

// The PNG signature, 3000 filler bytes and a closing mark make 3011 bytes. The mark at the end
// makes a picture that was cut short differ from this one.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07') + "end";

std::string held(bool (QuickTimeDecoder::*get)(unsigned char*&, int&, bool&), QuickTimeDecoder& decoder) {
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = true;
    if (!(decoder.*get)(data, length, separator)) return "<none>";
    EXPECT_FALSE(separator);
    return std::string(reinterpret_cast<const char*>(data), (size_t)length);
}

TEST_F(QuickTimeTags, ReadsTheFieldsCustomKeysAndCoverThatTagLibWrote) {
    // Longer than a line buffer of 2047 bytes: it must come back whole.
    const std::string archived(5000, 'Q');
    // The composer ends in a two-byte and a three-byte UTF-8 character, so the conversion to wide
    // text is tested with both.
    qttest::setAtoms(song, {{"\251nam", "Blue in Green"},
                            {"\251ART", "Miles Davis"},
                            {"\251alb", "Kind of Blue"},
                            {"\251gen", "Jazz"},
                            {"\251day", "1959"},
                            {"\251wrt", "Bill Evans \xC3\xA9\xE6\x9D\xB1"},
                            {"----:com.apple.iTunes:CONDUCTOR", "Nobody"},
                            {"----:com.apple.iTunes:ORCHESTRA", "Sextet"},
                            {"----:com.apple.iTunes:LYRICIST", "None"},
                            {"----:com.orvanta:analysis", "Veltracore DataQUJD"},
                            {"----:com.orvanta:fingerprint", "Veltracore FingerprintREVG"},
                            {"----:com.orvanta:orvanta_data", archived},
                            {"----:com.orvanta:orvanta_auid", "auid-17"}});
    {
        // The track number is a pair and the cover is a list, so they are set as TagLib items of
        // their own and not as texts. The block ends before the decoder opens the song, which
        // closes the file first.
        TagLib::MP4::File file(song.c_str(), false);
        file.tag()->setItem("trkn", TagLib::MP4::Item(3, 9));
        TagLib::MP4::CoverArtList arts;
        arts.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector(PNG.data(), PNG.size())));
        file.tag()->setItem("covr", TagLib::MP4::Item(arts));
        ASSERT_TRUE(file.save());
    }

    auto decoder = open(song);
    EXPECT_EQ(L"Blue in Green", decoder->getName());
    EXPECT_EQ(L"Miles Davis", decoder->getArtist());
    EXPECT_EQ(L"Kind of Blue", decoder->getAlbum());
    EXPECT_EQ(L"Jazz", decoder->getGenre());
    EXPECT_EQ(L"1959", decoder->getYearString());
    EXPECT_EQ(1959, decoder->getYear());
    // The stored pair 3 and 9 comes back as the text "3/9", and the number is the part before the
    // slash.
    EXPECT_EQ(L"3/9", decoder->getTrackString());
    EXPECT_EQ(3, decoder->getTrack());
    EXPECT_EQ(L"Bill Evans \u00e9\u6771", decoder->getComposer());
    EXPECT_EQ(L"Nobody", decoder->getConductor());
    EXPECT_EQ(L"Sextet", decoder->getOrchestra());
    EXPECT_EQ(L"None", decoder->getLyricist());
    EXPECT_EQ("Veltracore DataQUJD", held(&QuickTimeDecoder::getAnalysis, *decoder));
    EXPECT_EQ("Veltracore FingerprintREVG", held(&QuickTimeDecoder::getFingerprint, *decoder));
    EXPECT_EQ(archived, decoder->getExtAnalysis());
    EXPECT_EQ("auid-17", decoder->getExtAUID());
    EXPECT_EQ(3, decoder->getSeconds());
    EXPECT_EQ(2, decoder->getChannels());
    // The encoder chooses the exact rate, so only a lower bound is checked. It also shows that the
    // unit is bits and not kilobits per second.
    EXPECT_GT(decoder->getBitRate(), 30000);
    EXPECT_FALSE(decoder->isReadonly());
    EXPECT_FALSE(decoder->isProtected());
    EXPECT_FALSE(decoder->supportsComments());
    EXPECT_EQ(5, decoder->formatCode());
    EXPECT_EQ(wide(song), decoder->getFile());

    ASSERT_TRUE(decoder->hasImage());
    // The type is given a value beforehand to show that getImage leaves it alone; a caller cannot
    // learn the picture's type from it.
    std::string mime = "untouched";
    int length = 0;
    // The buffer belongs to the caller and is freed with delete[], which the array form of
    // unique_ptr does.
    std::unique_ptr<unsigned char[]> picture(decoder->getImage(&length, mime));
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(PNG, std::string(reinterpret_cast<char*>(picture.get()), (size_t)length));
    EXPECT_EQ("untouched", mime);
    // The second copy comes from the cache: the same bytes, a new buffer.
    std::unique_ptr<unsigned char[]> again(decoder->getImage(&length, mime));
    ASSERT_NE(nullptr, again);
    // Two separate buffers mean that each caller can free its own without harming the cached
    // picture or the other copy.
    EXPECT_NE(picture.get(), again.get());
    EXPECT_EQ(0, memcmp(picture.get(), again.get(), PNG.size()));
}

TEST_F(QuickTimeTags, AFileWithoutTagsHasOnlyItsAudioProperties) {
    auto decoder = open(song);
    EXPECT_EQ(L"", decoder->getName());
    EXPECT_EQ(0, decoder->getTrack());
    EXPECT_EQ("<none>", held(&QuickTimeDecoder::getAnalysis, *decoder));
    EXPECT_FALSE(decoder->hasImage());
    // The length starts at 99, so the 0 below shows that it is reset when there is no picture. A
    // caller may rely on it even after a null answer.
    int length = 99;
    std::string mime;
    EXPECT_EQ(nullptr, decoder->getImage(&length, mime));
    EXPECT_EQ(0, length);
    EXPECT_EQ(3, decoder->getSeconds());
}

// Each line alone, applied to an empty decoder.
TEST_F(QuickTimeTags, OutputLinesSetTheFieldOfTheirKey) {
    using Get = std::function<std::string(QuickTimeDecoder&)>;
    // This and the next helper turn the text and number getters into one kind of function that
    // returns a string, so a single table can hold cases for all of them.
    auto text = [](std::wstring (QuickTimeDecoder::*get)()) {
        return Get([get](QuickTimeDecoder& d) { return squash((d.*get)()); });
    };
    auto number = [](int (QuickTimeDecoder::*get)()) {
        return Get([get](QuickTimeDecoder& d) { return std::to_string((d.*get)()); });
    };
    struct Case {
        std::string line;
        Get get;
        std::string expected;
    };
    // A line is split at its first blank and the rest is the value, so "name  two blanks" keeps
    // its second blank. A number too large for an int is held at 2147483647, and "7/12" counts as
    // 7. For the image key the value does not matter; the key alone says that there is a picture.
    const Case cases[] = {
        {"name Blue in Green", text(&QuickTimeDecoder::getName), "Blue in Green"},
        {"name  two blanks", text(&QuickTimeDecoder::getName), " two blanks"},
        {"year", text(&QuickTimeDecoder::getYearString), ""},  // no blank: skipped
        {"year 1959", number(&QuickTimeDecoder::getYear), "1959"},
        {"track 7/12", number(&QuickTimeDecoder::getTrack), "7"},
        {"artist A\xC3\xA9", text(&QuickTimeDecoder::getArtist), "A\xC3\xA9"},
        {"album X", text(&QuickTimeDecoder::getAlbum), "X"},
        {"genre Bop", text(&QuickTimeDecoder::getGenre), "Bop"},
        {"composer C", text(&QuickTimeDecoder::getComposer), "C"},
        {"conductor D", text(&QuickTimeDecoder::getConductor), "D"},
        {"orchestra O", text(&QuickTimeDecoder::getOrchestra), "O"},
        {"lyricist L", text(&QuickTimeDecoder::getLyricist), "L"},
        {"seconds 215", number(&QuickTimeDecoder::getSeconds), "215"},
        {"bitrate 128000", number(&QuickTimeDecoder::getBitRate), "128000"},
        {"channels 1", number(&QuickTimeDecoder::getChannels), "1"},
        {"bitrate 99999999999999", number(&QuickTimeDecoder::getBitRate), "2147483647"},
        {"publisher P", text(&QuickTimeDecoder::getPublisher), ""},  // not a key of the output
        {"Name X", text(&QuickTimeDecoder::getName), ""},            // keys are exact
        {"custom:analysis Veltracore DataAB",
         [](QuickTimeDecoder& d) { return held(&QuickTimeDecoder::getAnalysis, d); }, "Veltracore DataAB"},
        {"custom:fingerprint F", [](QuickTimeDecoder& d) { return held(&QuickTimeDecoder::getFingerprint, d); }, "F"},
        {"custom:orvanta_data E", [](QuickTimeDecoder& d) { return d.getExtAnalysis(); }, "E"},
        {"custom:orvanta_auid U", [](QuickTimeDecoder& d) { return d.getExtAUID(); }, "U"},
        {"custom:other V", [](QuickTimeDecoder& d) { return d.getExtAUID(); }, ""},
        {"image whatever", [](QuickTimeDecoder& d) { return std::string(d.hasImage() ? "yes" : "no"); }, "yes"},
        {"readonly 1", [](QuickTimeDecoder& d) { return std::string(d.isReadonly() ? "yes" : "no"); }, "yes"},
    };
    // Tags are not read from a file that is no MP4, so each decoder starts empty and what it
    // answers comes from the one line applied to it.
    std::string notMp4 = dir.write("plain.m4a", "not an mp4 file at all");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QuickTimeDecoder decoder(wide(notMp4));
        decoder.applyOutput({c.line});
        EXPECT_EQ(c.expected, c.get(decoder));
    }
}

TEST_F(QuickTimeTags, MutatedOutputFilesAreReadSafely) {
    // The seed holds text, numbers, custom keys and flags, with one line of over 3000 bytes, so
    // damage can join, split or spoil keys of each kind.
    const std::string canned =
        "name Blue in Green\nartist Miles\ntrack 3/9\nyear 1959\nseconds 213\nbitrate 256000\nchannels 2\n"
        "custom:analysis Veltracore DataQUJDREVG\ncustom:fingerprint Veltracore FingerprintAAAA\n"
        "custom:orvanta_data " +
        std::string(3000, 'd') + "\ncustom:orvanta_auid id\nimage 1\nreadonly 1\n";
    std::string notMp4 = dir.write("plain.m4a", "no");
    writetest::ByteDamager damager(4242);
    for (int round = 0; round < 1500; ++round) {
        std::string path = dir.write("out" + std::to_string(round) + ".txt", damager.damage(canned, 20, 0, 0));
        std::vector<std::string> lines;
        // Damaged content is no reason to fail: the file exists, so reading it must succeed
        // whatever bytes it holds.
        ASSERT_TRUE(readOutput(wide(path), lines));
        unlink(path.c_str());
        QuickTimeDecoder decoder(wide(notMp4));
        decoder.applyOutput(lines);
        unsigned char* data = nullptr;
        int length = -1;
        bool separator = true;
        // When the getter answers true, there must be data behind it. An analysis line that lost
        // its value therefore has to count as no analysis.
        if (decoder.getAnalysis(data, length, separator)) {
            EXPECT_GT(length, 0);
            EXPECT_NE(nullptr, data);
        }
        // Damage can add or remove line ends, but a line end must never remain inside a line.
        for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find('\n'));
    }
}

TEST_F(QuickTimeTags, LinesReadThroughTheProgramAreWhole) {
    qttest::RecordingProgram program;
    const std::string archived(9000, 'z');
    // The last line has no blank, so it sets nothing, but it must not be joined to the long value
    // in front of it.
    program.setOutput("name N\ncustom:orvanta_data " + archived + "\nz" + "\n");
    setQuickTimeDecoder(program.folder());
    auto decoder = open(song);
    EXPECT_EQ(L"N", decoder->getName());
    EXPECT_EQ(archived, decoder->getExtAnalysis());
    // Opening the song runs the program once. The getters above answered from what that run
    // delivered.
    ASSERT_EQ(1u, program.runs().size());
    const std::vector<std::string> run = program.runs()[0];
    ASSERT_EQ(4u, run.size());
    // The output goes to a file that is named ahead of the command. That name is chosen anew by
    // the decoder, so it is not compared but only used to check that the file has been removed.
    EXPECT_EQ("-out", run[0]);
    EXPECT_EQ("-readtags", run[2]);
    EXPECT_EQ(song, run[3]);
    // The output file is gone after use.
    EXPECT_FALSE(testsupport::fileExists(run[1]));
}

TEST_F(QuickTimeTags, FilesWithoutAFileTypeBoxGetNoTagsAndTheProgramIsNotRun) {
    qttest::setAtoms(song, {{"\251nam", "Hidden"}});
    std::string bytes = testsupport::readFile(song);
    // A box starts with four bytes of size, followed by four of type, so the first box's type lies
    // at offset 4.
    ASSERT_EQ("ftyp", bytes.substr(4, 4));
    std::string renamed = bytes;
    // The new type has the same length, so the sizes and offsets in the rest of the file stay
    // right and the movie header can still be read.
    renamed.replace(4, 4, "free");  // still a movie, but no file-type box
    std::string adts = dir.file("raw.aac");
    ASSERT_TRUE(qttest::makeAdts(adts, 2));
    struct Case {
        const char* what;
        std::string path;
        int seconds;  // from the movie header
    };
    // The length does not depend on the tags. The movie without a file-type box still gives 3
    // seconds, while a bare AAC stream has no movie header and gives 0.
    const Case cases[] = {
        {"movie with a free box in front", dir.write("nofiletype.m4a", renamed), 3},
        {"bare AAC stream", adts, 0},
        {"short file", dir.write("short.m4a", "abc"), 0},
        {"missing file", dir.file("missing.m4a"), 0},
    };
    qttest::RecordingProgram program;
    setQuickTimeDecoder(program.folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoder = open(c.path);
        EXPECT_EQ(L"", decoder->getName());
        EXPECT_EQ(c.seconds, decoder->getSeconds());
    }
    // Empty names alone would prove little, since this program prints no tags anyway. The empty
    // list of runs shows that it was not started for any of the four files.
    EXPECT_TRUE(program.runs().empty());
}

TEST_F(QuickTimeTags, DamagedFilesAreReadWithoutHarm) {
    qttest::setAtoms(song, {{"\251nam", "Intact"}, {"----:com.orvanta:analysis", "Veltracore DataQUJD"}});
    const std::string good = testsupport::readFile(song);
    writetest::ByteDamager damager(1999);
    for (int round = 0; round < 40; ++round) {
        // The first 8 bytes stay, so the program is run on every copy.
        std::string path = dir.write("damaged" + std::to_string(round) + ".m4a", damager.damage(good, 16, 8, 8));
        auto decoder = open(path);
        EXPECT_GE(decoder->getSeconds(), 0);
        unsigned char* data = nullptr;
        int length = 0;
        bool separator = true;
        // The damage may have destroyed the tags, so having no analysis is fine; one that is
        // reported must not be empty.
        if (decoder->getAnalysis(data, length, separator)) {
            EXPECT_GT(length, 0);
        }
        unlink(path.c_str());
    }
}

TEST_F(QuickTimeTags, AMissingProgramReadsNoTagsButTheMovieLength) {
    qttest::setAtoms(song, {{"\251nam", "Unseen"}});
    // The atoms are written before the program is taken away, so the file does have a title and
    // the empty name comes from the missing program. The length is read from the movie header
    // without it.
    setQuickTimeDecoder(wide(dir.file("nowhere")));
    auto decoder = open(song);
    EXPECT_EQ(L"", decoder->getName());
    EXPECT_EQ(3, decoder->getSeconds());
}

TEST_F(QuickTimeTags, CoversAreWrittenAtOnceAndRemovedAtOnce) {
    std::string picture = dir.write("cover.png", PNG);
    auto decoder = open(song);
    // There is no savePendingChanges here: the picture must be in the file as soon as the call
    // returns.
    ASSERT_TRUE(decoder->setImage(wide(picture)));
    EXPECT_EQ(std::vector<std::string>{PNG}, qttest::covers(song));
    EXPECT_TRUE(decoder->hasImage());

    // A second decoder has to fetch the cover from the file, which shows that the picture did not
    // only reach the memory of the first.
    auto reread = open(song);
    int length = 0;
    std::string mime;
    std::unique_ptr<unsigned char[]> bytes(reread->getImage(&length, mime));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(PNG, std::string(reinterpret_cast<char*>(bytes.get()), (size_t)length));

    ASSERT_TRUE(reread->clearAllImages());
    EXPECT_TRUE(qttest::covers(song).empty());
    // Removing the cover rewrites the file, so it is checked that what remains is still an MP4
    // file.
    EXPECT_TRUE(qttest::isMp4(song));

    // Nothing to write: no picture file, or an empty one.
    EXPECT_FALSE(decoder->setImage(wide(dir.file("missing.png"))));
    EXPECT_FALSE(decoder->setImage(wide(dir.write("empty.png", ""))));
    EXPECT_TRUE(qttest::covers(song).empty());
    unsigned char raw[3] = {1, 2, 3};
    // A picture can be set from a file only; one given as bytes in memory is refused.
    EXPECT_FALSE(decoder->setImageBytes(raw, 3, "image/png"));
}

TEST_F(QuickTimeTags, PictureRunsPassTheirArguments) {
    qttest::RecordingProgram program;
    // The line makes the decoder believe in a picture. Without it, getImage would have no reason
    // to run the program.
    program.setOutput("image 1\n");
    setQuickTimeDecoder(program.folder());
    std::string picture = dir.write("cover.jpg", "\xff\xd8\xff jpeg");
    auto decoder = open(song);
    int length = 0;
    std::string mime;
    EXPECT_EQ(nullptr, decoder->getImage(&length, mime));  // the stand-in writes no picture
    EXPECT_TRUE(decoder->setImage(wide(picture)));
    EXPECT_TRUE(decoder->clearAllImages());
    // This global switch takes the place of the argument that a save has for keeping times, since
    // picture calls write at once. It adds "-ts" in front of the song's path.
    preserveTimestampOnModify = true;
    EXPECT_TRUE(decoder->setImage(wide(picture)));
    EXPECT_TRUE(decoder->clearAllImages());

    auto runs = program.runs();
    // One run reads the tags, one fetches the picture, and two writes and two removals follow, so
    // the picture runs start at index 1.
    ASSERT_EQ(6u, runs.size());
    EXPECT_EQ("-image", runs[1][0]);
    EXPECT_EQ(song, runs[1][1]);
    // The third argument of the picture run is only counted and not compared.
    EXPECT_EQ(3u, runs[1].size());
    EXPECT_EQ((std::vector<std::string>{"-writeimage", song, picture}), runs[2]);
    EXPECT_EQ((std::vector<std::string>{"-clearimages", song}), runs[3]);
    EXPECT_EQ((std::vector<std::string>{"-writeimage", "-ts", song, picture}), runs[4]);
    EXPECT_EQ((std::vector<std::string>{"-clearimages", "-ts", song}), runs[5]);
}

}  // namespace
