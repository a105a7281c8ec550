// Ogg Vorbis comments: reading them into the tag fields, saving through the
// comment-header rewrite, and keeping the audio and the user's file safe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <ogg/ogg.h>

#include "audio/OggDecoder.h"
#include "audio/vcedit.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace Veltracore;
using writetest::wide;

namespace {

// Each test gets its own temporary directory holding a fresh stereo song.ogg of 1.5 seconds with
// no comments of its own. Tests build the comments they need, save through a decoder, and then
// check the file on disk.
class OggTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("song.ogg");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a file that
        // was never created.
        ASSERT_TRUE(writetest::makeOgg(path, 1.5, 2, {}));
    }
    // Every call parses the file as it is on disk at that moment. Tests call it again after a save
    // to see what was really written, not what the earlier decoder still holds in memory.
    std::unique_ptr<OggDecoder> open() { return std::make_unique<OggDecoder>(wide(path)); }
    void setComments(const std::vector<std::string>& comments) {
        ASSERT_TRUE(writetest::setOggComments(path, comments));
    }

    // Some tests compare the complete listing of this directory to prove that a save leaves no
    // extra files, so helper files must not be added here for all tests.
    testsupport::TempDir dir;
    std::string path;
};

// Takes the text before the first '=' and keeps order and repeats. A comment without '=' comes
// back whole, because find then returns npos and substr runs to the end.
std::vector<std::string> keys(const std::vector<std::string>& comments) {
    std::vector<std::string> out;
    for (const std::string& c : comments) out.push_back(c.substr(0, c.find('=')));
    return out;
}

long countPrefix(const std::vector<std::string>& comments, const std::string& prefix) {
    // rfind with position 0 can only match at the very start, so this is a case-sensitive "starts
    // with" test.
    return std::count_if(comments.begin(), comments.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST_F(OggTest, CommentsMapToFieldsAndRepeatsMakeTheFileReadOnly) {
    struct Case {
        std::vector<std::string> comments;
        std::wstring title, artist, genre;
        int year;
        bool readOnly;
    };
    // Repeated ARTIST and GENRE values are joined with ';', while a repeated TITLE or DATE keeps
    // its first value. A repeat of one of these keys also makes the file read-only. Lower-case
    // keys must map to the same fields. The last title is split into two literals because the 'e'
    // would otherwise be read as another digit of the \x9f escape.
    const Case cases[] = {
        {{"TITLE=Song", "ARTIST=A", "DATE=2007-05-01"}, L"Song", L"A", L"", 2007, false},
        {{"title=x", "genre=Jazz"}, L"x", L"", L"Jazz", 0, false},
        {{"ARTIST=A", "ARTIST=B", "GENRE=Rock", "GENRE=Pop"}, L"", L"A;B", L"Rock;Pop", 0, true},
        {{"TITLE=First", "TITLE=Second"}, L"First", L"", L"", 0, true},
        {{"DATE=1999", "DATE=2000"}, L"", L"", L"", 1999, true},
        {{"TITLE=Gr\xc3\xbc\xc3\x9f"
          "e"},
         L"Gr\u00fc\u00dfe",
         L"",
         L"",
         0,
         false},
    };
    for (const Case& c : cases) {
        setComments(c.comments);
        auto decoder = open();
        // Names the row by its first comment in failure messages, so each row needs at least one
        // comment.
        SCOPED_TRACE(c.comments.front());
        EXPECT_EQ(decoder->getName(), c.title);
        EXPECT_EQ(decoder->getArtist(), c.artist);
        EXPECT_EQ(decoder->getGenre(), c.genre);
        EXPECT_EQ(decoder->getYear(), c.year);
        EXPECT_EQ(decoder->isReadonly(), c.readOnly);
        // Being read-only because of repeats is separate from being a writer: this holds for every
        // row, including those where isReadonly is true.
        EXPECT_TRUE(decoder->isWriter());
    }
}

TEST_F(OggTest, WithoutSeparatorTheFirstOfRepeatedValuesStays) {
    setComments({"ARTIST=A", "ARTIST=B"});
    // The separator override lives only inside the lambda. The decoder is built while it is active
    // and queried after it has ended, so the values must be combined, or not, when the file is
    // opened.
    auto decoder = [&] {
        testsupport::ScopedValue separator(MultiFieldSeparator, std::wstring());
        return open();
    }();
    EXPECT_EQ(decoder->getArtist(), L"A");
    EXPECT_TRUE(decoder->isReadonly());
}

TEST_F(OggTest, DataCommentsGainsAndAudioProperties) {
    // The album gain is given only through RG_AUDIOPHILE here, so the expected -3.5 can come from
    // no other comment. The track comment feeds two getters: 3 as a number and the whole "3/12" as
    // text.
    setComments({"ANALYSIS=Veltracore DataQUJD", "FINGERPRINT=Veltracore FingerprintRkc=", "ORVANTA_DATA=b64text",
                 "ORVANTA_AUID=1234-abcd", "REPLAYGAIN_TRACK_GAIN=-6.54 dB", "REPLAYGAIN_ALBUM_PEAK=0.98",
                 "RG_AUDIOPHILE=-3.5", "TRACKNUMBER=3/12"});
    auto decoder = open();
    unsigned char* data = nullptr;
    int length = 0;
    // Preset to the opposite of the expected result, so the check below passes only if the call
    // really writes the flag. The same is done again before getFingerprint.
    bool separator = true;
    ASSERT_TRUE(decoder->getAnalysis(data, length, separator));
    EXPECT_FALSE(separator);
    // The bytes are returned exactly as stored after the '=', without Base64 decoding. The string
    // is built with the length, so no terminating zero is needed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "Veltracore DataQUJD");
    separator = true;
    ASSERT_TRUE(decoder->getFingerprint(data, length, separator));
    EXPECT_FALSE(separator);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "Veltracore FingerprintRkc=");
    EXPECT_EQ(decoder->getExtAnalysis(), "b64text");
    EXPECT_EQ(decoder->getExtAUID(), "1234-abcd");
    EXPECT_DOUBLE_EQ(decoder->getTrackGain(), -6.54);
    EXPECT_DOUBLE_EQ(decoder->getAlbumPeak(), 0.98);
    EXPECT_DOUBLE_EQ(decoder->getAlbumGain(), -3.5);
    EXPECT_EQ(decoder->getTrack(), 3);
    EXPECT_EQ(decoder->getTrackString(), L"3/12");
    // 1.5 seconds are reported as 1, so the fraction is dropped and not rounded up.
    EXPECT_EQ(decoder->getSeconds(), 1);
    EXPECT_EQ(decoder->getChannels(), 2);
}

TEST(OggDecoderTest, AFileThatIsNotOggVorbisGivesAnEmptyDecoderAndCannotBeSaved) {
    testsupport::TempDir dir;
    std::string path = dir.write("fake.ogg", std::string(6000, 'x'));
    OggDecoder decoder(wide(path));
    EXPECT_EQ(decoder.getName(), L"");
    EXPECT_EQ(decoder.getSeconds(), 0);
    EXPECT_EQ(decoder.getChannels(), 0);
    decoder.setName(L"new");
    // Code 3 is the result for input that cannot be read as Ogg Vorbis. The checks below add that
    // the bytes stay the same and no second file appears in the folder; a missing file gives the
    // same code.
    EXPECT_EQ(decoder.savePendingChanges(false), 3);
    EXPECT_EQ(testsupport::readFile(path), std::string(6000, 'x'));
    EXPECT_EQ(writetest::folderEntries(dir.path()).size(), 1u);
    OggDecoder missing(wide(dir.file("missing.ogg")));
    EXPECT_EQ(missing.savePendingChanges(false), 3);
}

TEST_F(OggTest, TitleChangeWritesTitleFirstKeepsOtherCommentsOnceAndKeepsTheAudio) {
    // The input mixes the cases the rewrite must handle: a title that is not first, an exact
    // duplicate, an unknown key and an entry without '='. The expected result moves TITLE to the
    // front, keeps one ENCODER, keeps MOOD and drops "noequals".
    setComments({"ARTIST=Band", "TITLE=Old", "ENCODER=tool", "ENCODER=tool", "MOOD=calm", "noequals"});
    // The decoded samples are the baseline, since the file's bytes change with the header. The
    // check for emptiness keeps the later comparison from passing on two empty results.
    std::vector<short> before = writetest::decodeOgg(path);
    ASSERT_FALSE(before.empty());
    auto decoder = open();
    decoder->setName(L"New \u00e9");
    ASSERT_EQ(decoder->savePendingChanges(false), 0);

    std::vector<std::string> after = writetest::listOggComments(path);
    EXPECT_EQ(after, (std::vector<std::string>{"TITLE=New \xc3\xa9", "ARTIST=Band", "ENCODER=tool", "MOOD=calm"}));
    EXPECT_EQ(writetest::decodeOgg(path), before);
    EXPECT_EQ(writetest::oggInfoProblems(path), "");
    auto reread = open();
    EXPECT_EQ(reread->getName(), L"New \u00e9");
    EXPECT_EQ(reread->getSeconds(), 1);
    EXPECT_FALSE(reread->isReadonly());
}

TEST_F(OggTest, DataOnlySaveKeepsTextCommentsAndWritesDataInItsOrder) {
    setComments({"ANALYSIS=old", "TITLE=T", "ORVANTA_DATA=x1", "ORVANTA_DATA=x2", "ARTIST=A", "ORVANTA_AUID=id-1"});
    // The first round starts from duplicates and an old order; the next two start from the output
    // of the previous save. This shows that the order is stable and that data comments are
    // replaced, not added again.
    for (int round = 0; round < 3; ++round) {
        auto decoder = open();
        std::string value = "Veltracore Data" + std::to_string(round);
        // The bytes go to setAnalysis in an array from new[], and the test does not delete it
        // afterwards. The image tests differ: they pass memory that they own themselves.
        unsigned char* bytes = new unsigned char[value.size()];
        std::copy(value.begin(), value.end(), bytes);
        decoder->setAnalysis(bytes, (int)value.size());
        decoder->setExtAnalysis("ext" + std::to_string(round));
        ASSERT_EQ(decoder->savePendingChanges(false), 0);
        std::vector<std::string> after = writetest::listOggComments(path);
        // Data comments come first and in a fixed order, whatever their place in the input:
        // ANALYSIS led there but now follows ORVANTA_DATA. The text comments follow.
        EXPECT_EQ(keys(after),
                  (std::vector<std::string>{"ORVANTA_DATA", "ANALYSIS", "ORVANTA_AUID", "TITLE", "ARTIST"}));
        EXPECT_EQ(countPrefix(after, "ORVANTA_DATA="), 1);
        EXPECT_EQ(after[0], "ORVANTA_DATA=ext" + std::to_string(round));
        EXPECT_EQ(after[1], "ANALYSIS=" + value);
        EXPECT_EQ(after[2], "ORVANTA_AUID=id-1");
    }
    // Cleared data disappears from the file.
    auto decoder = open();
    // A null pointer with length 0 clears the analysis, and empty strings clear the other two.
    // Only the text comments are left, in their order.
    decoder->setAnalysis(nullptr, 0);
    decoder->setExtAnalysis("");
    decoder->setExtAUID("");
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    EXPECT_EQ(writetest::listOggComments(path), (std::vector<std::string>{"TITLE=T", "ARTIST=A"}));
}

TEST_F(OggTest, ClearedTextFieldsDisappearAndYearIsWrittenAsDate) {
    setComments({"TITLE=T", "ALBUM=Al", "COMMENT=free"});
    auto decoder = open();
    decoder->setAlbum(L"");
    decoder->setYear(L"2007");
    decoder->setPartOfSet(L"1/2");
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    // The emptied ALBUM is gone, the year appears as DATE ahead of the unrelated COMMENT, and the
    // value passed to setPartOfSet adds no comment.
    EXPECT_EQ(writetest::listOggComments(path), (std::vector<std::string>{"TITLE=T", "DATE=2007", "COMMENT=free"}));
    EXPECT_EQ(open()->getYear(), 2007);
}

TEST_F(OggTest, CoverImagesAreStoredAsBase64AndCleared) {
    setComments({"COVERART=AAAA", "TITLE=T", "COVERART=BBBB"});
    auto decoder = open();
    // Three bytes fill exactly four Base64 characters: ff d8 ff splits into the 6-bit values 63,
    // 61, 35, 63, which are "/9j/", with no padding. One new image replaces both old COVERART
    // comments.
    unsigned char image[3] = {0xff, 0xd8, 0xff};
    ASSERT_TRUE(decoder->setImageBytes(image, 3, "image/jpeg"));
    // A null pointer is refused, and the image set just before must survive the refusal, as the
    // saved comment shows.
    EXPECT_FALSE(decoder->setImageBytes(nullptr, 3, "image/jpeg"));
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    std::vector<std::string> after = writetest::listOggComments(path);
    EXPECT_EQ(after, (std::vector<std::string>{"COVERART=/9j/", "TITLE=T"}));
    auto reread = open();
    int length = 0;
    std::string mime;
    // The caller owns the array that getImage returns, so it is held by a unique_ptr that uses
    // delete[].
    std::unique_ptr<unsigned char[]> bytes(reread->getImage(&length, mime));
    // Must be fatal, because the comparison below reads three bytes from the returned array.
    ASSERT_EQ(length, 3);
    EXPECT_TRUE(std::equal(image, image + 3, bytes.get()));

    reread->clearAllImages();
    ASSERT_EQ(reread->savePendingChanges(false), 0);
    EXPECT_EQ(writetest::listOggComments(path), (std::vector<std::string>{"TITLE=T"}));
    EXPECT_FALSE(open()->hasImage());
}

TEST_F(OggTest, ImageFromFile) {
    auto decoder = open();
    EXPECT_FALSE(decoder->setImage(wide(dir.file("none.png"))));
    EXPECT_FALSE(decoder->setImage(wide(dir.write("empty.png", ""))));
    // A missing and an empty file are refused; this one has four bytes, 89 50 4e 47. The first
    // three give "iVBO" and the single byte left gives "Rw==", hence the padding in the expected
    // value.
    ASSERT_TRUE(decoder->setImage(wide(dir.write("pic.png", "\x89PNG"))));
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    EXPECT_EQ(countPrefix(writetest::listOggComments(path), "COVERART=iVBORw=="), 1);
}

TEST_F(OggTest, SavingToATargetMakesItsFolderAndLeavesTheSourceAlone) {
    setComments({"TITLE=Old"});
    std::string original = testsupport::readFile(path);
    auto decoder = open();
    decoder->setName(L"Copy");
    // Neither a nor a/b exists yet, so the save has to create both levels.
    std::string target = dir.file("a/b/copy.ogg");
    ASSERT_EQ(decoder->savePendingChanges(wide(target), false), 0);
    EXPECT_EQ(testsupport::readFile(path), original);
    EXPECT_EQ(OggDecoder(wide(target)).getName(), L"Copy");
    EXPECT_EQ(writetest::decodeOgg(target), writetest::decodeOgg(path));

    // A regular file stands where a folder is needed, so blocker/x cannot be created and the save
    // must report code 1.
    dir.write("blocker", "file");
    EXPECT_EQ(decoder->savePendingChanges(wide(dir.file("blocker/x/copy.ogg")), false), 1);
}

TEST_F(OggTest, InPlaceSaveKeepsPermissionsAndOnRequestTheModificationTime) {
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // A time far in the past, so a save that does not restore it is certain to show a different
    // one.
    writetest::setFileTime(path, 1000000000);
    auto decoder = open();
    decoder->setName(L"Kept");
    ASSERT_EQ(decoder->savePendingChanges(true), 0);
    EXPECT_EQ(writetest::fileMode(path), 0640u);
    EXPECT_EQ(writetest::fileTime(path), 1000000000);
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"song.ogg"});

    // The same decoder saves a second time, now without asking to keep the time. This also shows
    // that a decoder stays usable after its own file was rewritten.
    decoder->setName(L"Later");
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    EXPECT_NE(writetest::fileTime(path), 1000000000);
}

TEST_F(OggTest, AFailedWriteLeavesTheOriginalIntact) {
    setComments({"TITLE=Old", "ARTIST=A"});
    std::string original = testsupport::readFile(path);
    auto decoder = open();
    decoder->setName(L"New");
    {
        // Half the original size is too little for the new file, so writing must break off midway.
        // The block ends the limit before the checks and before the second save.
        writetest::FileSizeLimit limit((long long)original.size() / 2);
        EXPECT_EQ(decoder->savePendingChanges(false), 4);
    }
    EXPECT_EQ(testsupport::readFile(path), original);
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"song.ogg"});
    // The same decoder saves once the disk has room again.
    EXPECT_EQ(decoder->savePendingChanges(false), 0);
    // The title set before the failed save is still pending and gets written by the retry, without
    // being set again.
    EXPECT_EQ(open()->getName(), L"New");
}

TEST(OggChainTest, FurtherChainedStreamsAreCopiedUnchanged) {
    testsupport::TempDir dir;
    std::string first = dir.file("first.ogg"), second = dir.file("second.ogg");
    ASSERT_TRUE(writetest::makeOgg(first, 1.0, 2, {"TITLE=One"}));
    ASSERT_TRUE(writetest::makeOgg(second, 0.5, 1, {"TITLE=Two"}));
    std::string secondBytes = testsupport::readFile(second);
    // A chained Ogg file is simply complete streams one after the other, so joining the bytes of
    // two files is enough. The two differ in length and channel count, so mixing them up would
    // show.
    std::string chained = dir.write("chain.ogg", testsupport::readFile(first) + secondBytes);
    std::vector<short> before = writetest::decodeOgg(chained);
    OggDecoder decoder(wide(chained));
    EXPECT_EQ(decoder.getName(), L"One");
    decoder.setName(L"Renamed");
    ASSERT_EQ(decoder.savePendingChanges(false), 0);
    std::string after = testsupport::readFile(chained);
    // Compared from the end of the file, because the rewritten comment header can move the start
    // of the second stream.
    EXPECT_EQ(after.substr(after.size() - secondBytes.size()), secondBytes);
    EXPECT_EQ(writetest::decodeOgg(chained), before);
    EXPECT_EQ(writetest::oggInfoProblems(chained), "");
    EXPECT_EQ(OggDecoder(wide(chained)).getName(), L"Renamed");
}

namespace {

// Ogg pages of one logical stream holding the packets, each flushed onto a
// page of its own.
std::string oggPages(const std::vector<std::string>& packets) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, 77);
    std::string out;
    for (size_t i = 0; i < packets.size(); ++i) {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
        packet.bytes = (long)packets[i].size();
        // Only the first packet may carry the beginning-of-stream mark; libogg puts it on the page
        // that starts the logical stream.
        packet.b_o_s = i == 0;
        packet.packetno = (ogg_int64_t)i;
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        // A long packet can need more than one page, hence the loop. Each page points into memory
        // owned by the stream, so header and body are copied before the next libogg call.
        while (ogg_stream_flush(&stream, &page) != 0) {
            out.append(reinterpret_cast<char*>(page.header), (size_t)page.header_len);
            out.append(reinterpret_cast<char*>(page.body), (size_t)page.body_len);
        }
    }
    ogg_stream_clear(&stream);
    return out;
}

// The first packet of an Ogg file (its first page holds only that packet).
std::string firstPacket(const std::string& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, (long)bytes.size());
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, (long)bytes.size());
    ogg_page page;
    std::string packet;
    // Returns an empty string if no complete page is found at the start. The body is copied before
    // ogg_sync_clear frees the buffer it points into.
    if (ogg_sync_pageout(&sync, &page) == 1) packet.assign(reinterpret_cast<char*>(page.body), (size_t)page.body_len);
    ogg_sync_clear(&sync);
    return packet;
}

}  // namespace

TEST(VorbisCommentEditTest, BrokenInputIsReportedWithItsReason) {
    testsupport::TempDir dir;
    std::string good = dir.file("good.ogg");
    ASSERT_TRUE(writetest::makeOgg(good, 0.5, 1, {}));
    std::string bytes = testsupport::readFile(good);
    std::string identification = firstPacket(bytes);
    // Byte 0 is the packet type, followed by "vorbis". Checking this here ensures that the cases
    // built from this packet fail for the intended reason and not because the packet was extracted
    // wrongly.
    ASSERT_EQ(identification.substr(1, 6), "vorbis");
    struct Case {
        std::string content;
        const char* error;
    };
    // The rows fail at successive stages: no data, no Ogg pages, headers cut short, a first packet
    // that is not Vorbis, and a damaged second header. The last row has a valid first packet and
    // then nothing, so it gives the same message as the file cut at 200 bytes.
    const Case cases[] = {
        {"", "Input truncated or empty."},
        {std::string(5000, 'z'), "Input is not an Ogg bitstream."},
        {bytes.substr(0, 200), "EOF before end of vorbis headers."},
        {oggPages({"\x01notvorbis data", "more"}), "Ogg bitstream does not contain vorbis data."},
        {oggPages({identification, std::string("\x05vorbisjunk"), "x"}), "Corrupt secondary header."},
        {oggPages({identification}), "EOF before end of vorbis headers."},
    };
    for (const Case& c : cases) {
        std::string p = dir.write("case.ogg", c.content);
        FILE* in = fopen(p.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // Each case uses a new state, so no error text can carry over. The test opened the FILE
        // and closes it itself, after the state that reads from it has been cleared.
        vcedit_state* state = vcedit_new_state();
        EXPECT_EQ(vcedit_open(state, in), -1);
        EXPECT_STREQ(vcedit_error(state), c.error);
        vcedit_clear(state);
        fclose(in);
    }
}

TEST(OggFormatTest, MatchesOggPathsOnly) {
    struct Case {
        const wchar_t* path;
        bool matches;
    };
    // Case does not matter, only the last extension counts, and a bare ".ogg" without a name
    // before it is not a match.
    const Case cases[] = {
        {L"a.ogg", true}, {L"/x/B.OGG", true}, {L".ogg", false}, {L"a.oga", false}, {L"a.ogg.mp3", false}};
    for (const Case& c : cases) EXPECT_EQ(oggFormat.matches(c.path, (int)wcslen(c.path)), c.matches) << c.path;
    EXPECT_STREQ(oggFormat.getDescription(), L"Ogg Vorbis");
    EXPECT_STREQ(oggFormat.getExtensions()[0], L".ogg");
    // The extension list ends with a null pointer, which loops over it can rely on.
    EXPECT_EQ(oggFormat.getExtensions()[1], nullptr);
}

// Damaged files: the save either fails with the read code and leaves the file
// alone, or writes a file that vorbisfile still opens; nothing is read or
// written out of bounds (run under AddressSanitizer).
TEST(OggDamageTest, DamagedFilesAreHandledSafely) {
    testsupport::TempDir dir;
    std::string good = dir.file("good.ogg");
    ASSERT_TRUE(writetest::makeOgg(good, 3.0, 2, {"TITLE=t", "ARTIST=a"}));
    const std::string bytes = testsupport::readFile(good);
    std::vector<std::string> variants;
    // Cuts range from within the first bytes to just short of the end, so both the headers and the
    // audio pages get truncated.
    for (size_t cut : {30ul, 60ul, 400ul, 4000ul, bytes.size() / 2, bytes.size() - 7})
        variants.push_back(bytes.substr(0, cut));
    for (size_t at : {5ul, 30ul, 80ul, 200ul, 3000ul, bytes.size() / 2, bytes.size() - 20}) {
        std::string v = bytes;
        // XOR with a non-zero value changes every byte it touches, so each variant really differs
        // from the good file. Here the length stays the same and only six bytes are damaged.
        for (size_t i = at; i < at + 6 && i < v.size(); ++i) v[i] = (char)(v[i] ^ 0x5a);
        variants.push_back(v);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        // Indexes 0 to 5 are the truncated files, 6 to 12 those with changed bytes.
        SCOPED_TRACE(i);
        std::string path = dir.write("damaged.ogg", variants[i]);
        OggDecoder decoder(wide(path));
        decoder.setName(L"new");
        int result = decoder.savePendingChanges(false);
        EXPECT_TRUE(result == 0 || result == 3) << result;
        // Only a failed save must leave the bytes alone; a successful one has rewritten the file
        // with the new title.
        if (result != 0) {
            EXPECT_EQ(testsupport::readFile(path), variants[i]);
        }
        // Every variant reuses the same file name, so the listing must be the same after each
        // round, and a leftover temporary file would show at once.
        EXPECT_EQ(writetest::folderEntries(dir.path()), (std::vector<std::string>{"damaged.ogg", "good.ogg"}));
    }
}

TEST_F(OggTest, ALargeCoverSpreadsTheCommentHeaderOverPagesAndKeepsTheAudio) {
    std::vector<short> before = writetest::decodeOgg(path);
    // As Base64 this becomes 200000 characters, while an Ogg page holds at most 65025 bytes of
    // body, so the comment header needs at least four pages.
    std::string image(150000, '\0');
    // i * 31 alone repeats every 256 bytes; the added i >> 9 shifts the pattern every 512, so
    // swapped or lost blocks would be noticed in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = (char)(i * 31 + (i >> 9));
    auto decoder = open();
    ASSERT_TRUE(decoder->setImageBytes(reinterpret_cast<unsigned char*>(image.data()), (int)image.size(), "image/png"));
    decoder->setName(L"Covered");
    ASSERT_EQ(decoder->savePendingChanges(false), 0);
    EXPECT_EQ(writetest::decodeOgg(path), before);
    EXPECT_EQ(writetest::oggInfoProblems(path), "");
    auto reread = open();
    EXPECT_EQ(reread->getName(), L"Covered");
    int length = 0;
    std::string mime;
    std::unique_ptr<unsigned char[]> bytes(reread->getImage(&length, mime));
    ASSERT_EQ(length, (int)image.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), length), image);
    // Shrinking the header again works as well.
    reread->clearAllImages();
    ASSERT_EQ(reread->savePendingChanges(false), 0);
    // The header drops from several pages to far fewer, so the audio pages after it have to be
    // renumbered correctly in this direction too.
    EXPECT_EQ(writetest::decodeOgg(path), before);
    EXPECT_EQ(writetest::oggInfoProblems(path), "");
}
