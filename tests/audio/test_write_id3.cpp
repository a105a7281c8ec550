// Saving ID3v2 tags: the engine's data frames, text frames and pictures
// written in place or through a replacement file, read back by a fresh
// reader and by TagLib, and the user's file kept safe when a save fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstring>
#include <memory>

#include "audio/ID3Reader.h"
#include "audio/ID3Writer.h"
#include "foundation/TagDecoder.h"
#include "tests/audio/WriteFixtures.h"
#include "tests/support/TempDir.h"

using namespace Veltracore;
using writetest::findFrame;
using writetest::id3Frame;
using writetest::id3Tag;
using writetest::readFrames;
using writetest::wide;

namespace {

// Bytes of the file after its ID3v2 tag.
std::string afterTag(const std::string& bytes) {
    // A file without a tag, or one shorter than three bytes, is returned whole.
    if (bytes.compare(0, 3, "ID3") != 0) return bytes;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The tag size is synchsafe: four bytes with seven bits each. The bytes 00 00 02 2c give 2 *
    // 128 + 44 = 300. The ten header bytes are not counted in it, so they are added below.
    size_t size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    return bytes.substr(10 + size);
}

// Hands the reader a new[] data string: description, zero byte, value.
void setData(ID3Reader& reader, bool fingerprint, const char* description, const std::string& value) {
    std::string s = std::string(description) + '\0' + value;
    // The array must come from new[] and is not deleted here, because the setter takes ownership
    // of it.
    unsigned char* bytes = new unsigned char[s.size()];
    memcpy(bytes, s.data(), s.size());
    if (fingerprint) {
        reader.setFingerprint(bytes, (int)s.size());
    } else {
        reader.setAnalysis(bytes, (int)s.size());
    }
}

std::string held(ID3Reader& reader, bool fingerprint) {
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    bool found =
        fingerprint ? reader.getFingerprint(data, length, separator) : reader.getAnalysis(data, length, separator);
    if (!found) return "<none>";
    EXPECT_TRUE(separator);
    return std::string(reinterpret_cast<char*>(data), length);
}

// Tags a file with TagLib: the standard fields, a TXXX of its own and a picture.
void tagWithTagLib(const std::string& path, TagLib::ID3v2::Version version) {
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(TagLib::String("Title \u00e9", TagLib::String::UTF8));
    tag->setArtist("Artist");
    tag->setAlbum("Album");
    tag->setGenre("Jazz");
    tag->setYear(2004);
    tag->setTrack(7);
    tag->setComment("A comment");
    auto* user = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
    user->setDescription("MyKey");
    user->setText("my value");
    // The tag owns its frames once they are added, so neither this frame nor the picture is
    // deleted here.
    tag->addFrame(user);
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector("\x89PNGdata", 8));
    tag->addFrame(picture);
    // StripOthers drops any other kind of tag from the file, so that only the audio follows the
    // ID3v2 tag and afterTag can be compared with the untagged file.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version));
}

// Run after each save to show that frames the engine did not touch survive it, as read by a parser
// that shares no code with ID3Reader.
void expectTagLibStandardFrames(const std::string& path) {
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->title().to8Bit(true), "Title \xc3\xa9");
    EXPECT_EQ(tag->artist().to8Bit(true), "Artist");
    EXPECT_EQ(tag->album().to8Bit(true), "Album");
    EXPECT_EQ(tag->genre().to8Bit(true), "Jazz");
    EXPECT_EQ(tag->year(), 2004u);
    EXPECT_EQ(tag->track(), 7u);
    EXPECT_EQ(tag->comment().to8Bit(true), "A comment");
    auto* user = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "MyKey");
    ASSERT_NE(user, nullptr);
    // The field list of such a frame starts with its description, so the value is the last entry.
    EXPECT_EQ(user->fieldList().back().to8Bit(true), "my value");
    TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())->picture(),
              TagLib::ByteVector("\x89PNGdata", 8));
}

class Id3SaveTest : public ::testing::TestWithParam<TagLib::ID3v2::Version> {
protected:
    void SetUp() override {
        path = dir.file("song.mp3");
        ASSERT_TRUE(writetest::makeMp3(path, 1.0));
        // Taken before tagging: these are the bytes that have to follow the tag after every save.
        audio = testsupport::readFile(path);
    }
    testsupport::TempDir dir;
    std::string path;
    std::string audio;
};

}  // namespace

// Two saves on one file. The first has to fit into the existing tag, the second has to enlarge it,
// and after both the audio, TagLib's frames and the values of earlier saves must still be there.
TEST_P(Id3SaveTest, EngineDataIsStoredInPlaceThenThroughARewriteAndTagLibFramesStay) {
    tagWithTagLib(path, GetParam());
    size_t taggedSize = testsupport::readFile(path).size();

    // Small values fit into the padding TagLib left: the file keeps its size.
    {
        ID3Reader reader(wide(path), true);
        ASSERT_TRUE(reader.isWriter());
        setData(reader, false, VCDATA, "QUJDREVG");
        setData(reader, true, VCFP, "RkdISUpL");
        reader.setExtAnalysis("T1JYREFUQQ==");
        reader.setExtAUID("0123abcd-0000-1111-2222-333344445555");
        ASSERT_EQ(reader.savePendingChanges(false), 0);
    }
    std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(bytes.size(), taggedSize);
    EXPECT_EQ(afterTag(bytes), audio);
    {
        // A new reader starts from the file alone, so values merely remembered by the writing
        // reader cannot pass.
        ID3Reader fresh(wide(path), false);
        EXPECT_EQ(held(fresh, false), std::string(VCDATA) + '\0' + "QUJDREVG");
        EXPECT_EQ(held(fresh, true), std::string(VCFP) + '\0' + "RkdISUpL");
        EXPECT_EQ(fresh.getExtAnalysis(), "T1JYREFUQQ==");
        EXPECT_EQ(fresh.getExtAUID(), "0123abcd-0000-1111-2222-333344445555");
        EXPECT_EQ(fresh.getName(), L"Title \u00e9");
    }
    expectTagLibStandardFrames(path);

    // A large analysis does not fit: the file is rewritten with a larger tag.
    std::string large(20000, 'A');
    {
        ID3Reader reader(wide(path), true);
        setData(reader, false, VCDATA, large);
        ASSERT_EQ(reader.savePendingChanges(false), 0);
    }
    bytes = testsupport::readFile(path);
    // The analysis alone adds about 20000 bytes, but the old padding may absorb some of them; the
    // bound leaves room for 5000.
    EXPECT_GT(bytes.size(), taggedSize + 15000);
    EXPECT_EQ(afterTag(bytes), audio);
    {
        ID3Reader fresh(wide(path), false);
        EXPECT_EQ(held(fresh, false), std::string(VCDATA) + '\0' + large);
        // This save set only the analysis. The fingerprint and the identifier come from the first
        // save and have to be carried over into the larger tag.
        EXPECT_EQ(held(fresh, true), std::string(VCFP) + '\0' + "RkdISUpL");
        EXPECT_EQ(fresh.getExtAUID(), "0123abcd-0000-1111-2222-333344445555");
        EXPECT_GT(fresh.getSeconds(), 0);
    }
    expectTagLibStandardFrames(path);
    // The replacement file must be gone, with only the song left in the folder.
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"song.mp3"});
}

INSTANTIATE_TEST_SUITE_P(Versions, Id3SaveTest, ::testing::Values(TagLib::ID3v2::v3, TagLib::ID3v2::v4));

TEST(Id3WriteTest, TitleChangeInsidePaddingRewritesOnlyThatFrame) {
    testsupport::TempDir dir;
    // Each body is given with its length, since a string built from the bare literal would end at
    // the leading zero, which is the encoding byte.
    std::string frames = id3Frame(3, "TIT2", std::string("\0Old", 4)) + id3Frame(3, "TPE1", std::string("\0Band", 5)) +
                         id3Frame(3, "TXXX", std::string("\0Other\0value", 12));
    std::string audio(3000, '\x55');
    std::string path = dir.write("a.mp3", id3Tag(3, frames, 1000) + audio);
    size_t size = testsupport::readFile(path).size();
    ID3Reader reader(wide(path), true);
    // The new title is eight bytes longer than the old one and the padding has 1000, so the frames
    // behind it shift inside the tag and the audio stays where it is.
    reader.setName(L"Newer title");
    ASSERT_EQ(reader.savePendingChanges(false), 0);
    std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(afterTag(bytes), audio);
    auto after = readFrames(bytes, 0);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].id, "TIT2");
    EXPECT_EQ(after[0].body, std::string("\0Newer title", 12));
    EXPECT_EQ(after[1].body, std::string("\0Band", 5));
    EXPECT_EQ(after[2].body, std::string("\0Other\0value", 12));

    // The same reader saves again from the new layout.
    reader.setArtist(L"B");
    // The first save moved the artist frame eight bytes back in the file. A reader still working
    // with the old offsets would now write into the title. The artist also shrinks here, from five
    // body bytes to two, so the frame after it has to move up.
    ASSERT_EQ(reader.savePendingChanges(false), 0);
    after = readFrames(testsupport::readFile(path), 0);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].body, std::string("\0Newer title", 12));
    EXPECT_EQ(after[1].body, std::string("\0B", 2));
    EXPECT_EQ(after[2].body, std::string("\0Other\0value", 12));
}

// Checks the exact bytes of a text frame, then that TagLib and a new ID3Reader both get the same
// title from them.
TEST(Id3WriteTest, TextEncodingFollowsTheTagVersionAndTheCharacters) {
    struct Case {
        int version;
        std::wstring title;
        std::string body;
        std::string utf8;
    };
    // The first byte names the encoding. Plain ASCII stays Latin-1 (0). Other text becomes UTF-16
    // with a byte order mark (1) in version 2.3, even an accented letter that Latin-1 could hold,
    // and UTF-8 (3) in version 2.4. The accented title has three characters, so its 2.3 body is 1
    // + 2 + 3 * 2 = 9 bytes and its 2.4 body 1 + 2 + 1 + 2 = 6.
    const Case cases[] = {
        {3, L"abc", std::string("\0abc", 4), "abc"},
        {3, L"\u00e9t\u00e9", std::string("\x01\xff\xfe\xe9\0t\0\xe9\0", 9), "\xc3\xa9t\xc3\xa9"},
        {4, L"\u00e9t\u00e9", std::string("\x03\xc3\xa9t\xc3\xa9", 6), "\xc3\xa9t\xc3\xa9"},
        {3, L"\u4e2d", std::string("\x01\xff\xfe\x2d\x4e", 5), "\xe4\xb8\xad"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        std::string path =
            dir.write("enc.mp3", id3Tag(c.version, id3Frame(c.version, "TALB", std::string("\0x", 2)), 500) +
                                     std::string(100, '\x11'));
        ID3Reader reader(wide(path), true);
        reader.setName(c.title);
        reader.setYear(L"2004");
        reader.setTrack(L"3/12");
        ASSERT_EQ(reader.savePendingChanges(false), 0);
        auto frames = readFrames(testsupport::readFile(path), 0);
        const writetest::Frame* title = findFrame(frames, "TIT2");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->body, c.body) << c.version;
        // The year is expected in TYER for the 2.4 case too, not only for 2.3.
        ASSERT_NE(findFrame(frames, "TYER"), nullptr);
        // The literal is split because an octal escape takes up to three digits: written in one
        // piece, \02004 would be the character \020 followed by "04". The track text below starts
        // with a digit and is split for the same reason.
        EXPECT_EQ(findFrame(frames, "TYER")->body, std::string("\0"
                                                               "2004",
                                                               5));
        EXPECT_EQ(findFrame(frames, "TRCK")->body, std::string("\0"
                                                               "3/12",
                                                               5));
        TagLib::MPEG::File file(path.c_str());
        EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), c.utf8);
        EXPECT_EQ(ID3Reader(wide(path), true).getName(), c.title);
    }
}

// Three ways to have no usable ID3v2 tag: none at all, one with nothing but padding, and only an
// ID3v1 record at the end. Each must end up with one new tag in front of unchanged audio.
TEST(Id3WriteTest, AFileWithoutTagGetsANewVersion23TagAndKeepsItsAudioAndV1State) {
    testsupport::TempDir dir;
    std::string audio(5000, '\x42');
    // The ID3v1 fields have fixed widths: 3 for the mark, 30 each for title, artist and album, 4
    // for the year, 30 for the comment and 1 for the genre, 128 in all. Texts are filled up with
    // zeros, so the nine letters of the title take 21 more.
    std::string v1 = std::string("TAG") + "Old title" + std::string(21, '\0') + "V1 Artist" + std::string(21, '\0') +
                     std::string(30, '\0') + "1999" + std::string(30, '\0') + std::string(1, '\xff');
    ASSERT_EQ(v1.size(), 128u);
    struct Case {
        const char* name;
        std::string bytes;
        bool hasV1;
    };
    const Case cases[] = {
        {"bare", audio, false},
        {"only padding", id3Tag(3, "", 300) + audio, false},
        {"v1", audio + v1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("new.mp3", c.bytes);
        ID3Reader reader(wide(path), true);
        reader.setName(L"Fresh");
        ASSERT_EQ(reader.savePendingChanges(false), 0);
        std::string bytes = testsupport::readFile(path);
        int version = 0;
        uint32_t size = 0;
        auto frames = readFrames(bytes, 0, &version, &size);
        EXPECT_EQ(version, 3);
        // The title frame needs only 16 bytes; the rest is padding, so that later small changes
        // can be saved in place. The old tag of 300 padding bytes is therefore replaced and not
        // reused.
        EXPECT_GE(size, 2048u);
        ASSERT_NE(findFrame(frames, "TIT2"), nullptr);
        EXPECT_EQ(findFrame(frames, "TIT2")->body, std::string("\0Fresh", 6));
        // The audio was not scanned: no length of 0 ms is written.
        EXPECT_EQ(findFrame(frames, "TLEN"), nullptr);
        std::string rest = afterTag(bytes);
        if (c.hasV1) {
            // The artist known only from ID3v1 moves into the new tag; the
            // ID3v1 record follows the audio with the new title.
            ASSERT_NE(findFrame(frames, "TPE1"), nullptr);
            EXPECT_EQ(findFrame(frames, "TPE1")->body, std::string("\0V1 Artist", 10));
            // Exactly one record of 128 bytes follows the audio, so the old one was updated and
            // not joined by a second.
            ASSERT_EQ(rest.size(), audio.size() + 128);
            EXPECT_EQ(rest.substr(0, audio.size()), audio);
            EXPECT_EQ(rest.substr(audio.size(), 8), "TAGFresh");
            // The artist field starts at 3 + 30 = 33 bytes into the record.
            EXPECT_EQ(rest.substr(audio.size() + 33, 9), "V1 Artist");
        } else {
            EXPECT_EQ(rest, audio);
        }
        ID3Reader fresh(wide(path), true);
        EXPECT_EQ(fresh.getName(), L"Fresh");
    }
}

// Setting a text to nothing has to remove its frame, not leave an empty one, and the frames around
// it have to close up in their old order.
TEST(Id3WriteTest, ClearedCommentsLoseTheirFrameAndPlainSizesOfVersion24AreRepaired) {
    testsupport::TempDir dir;
    std::string frames = id3Frame(4, "TIT2", std::string("\0Title", 6), true) +
                         id3Frame(4, "COMM", std::string("\0eng\0Some comment", 18), true) +
                         id3Frame(4, "TPE1", std::string("\0Artist", 7), true);
    std::string path = dir.write("v24.mp3", id3Tag(4, frames, 200) + std::string(400, '\x33'));
    ID3Reader reader(wide(path), true);
    ASSERT_EQ(reader.getComments(), L"Some comment");
    reader.setComments(L"");
    ASSERT_EQ(reader.savePendingChanges(false), 0);
    auto after = readFrames(testsupport::readFile(path), 0);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].id, "TIT2");
    // A size below 128 has the same bytes in both forms, here 00 00 00 06.
    EXPECT_EQ(after[0].sizeBytes, writetest::synchsafe(6));
    EXPECT_EQ(after[1].id, "TPE1");
    EXPECT_EQ(after[1].body, std::string("\0Artist", 7));
    ID3Reader fresh(wide(path), true);
    EXPECT_EQ(fresh.getComments(), L"");
    EXPECT_EQ(fresh.getArtist(), L"Artist");
}

// The picture is far larger than the ten bytes of padding, so the save goes through a replacement
// file, and what belongs to the file and not to its content has to be carried over to it.
TEST(Id3WriteTest, PictureThroughRewriteKeepsTimePermissionsAndNothingElseBehind) {
    testsupport::TempDir dir;
    std::string audio(4000, '\x21');
    std::string path = dir.write("pic.mp3", id3Tag(3, id3Frame(3, "TIT2", std::string("\0T", 2)), 10) + audio);
    // An unusual mode, so that a replacement file created with common default permissions would be
    // noticed.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    writetest::setFileTime(path, 1100000000);
    std::string image(50 * 1024, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values, zero and 0xFF included, which
    // would expose any handling of the picture as text.
    for (size_t i = 0; i < image.size(); ++i) image[i] = (char)(i * 7);
    ID3Reader reader(wide(path), true);
    ASSERT_TRUE(reader.setImageBytes(reinterpret_cast<unsigned char*>(image.data()), (int)image.size(), "image/jpeg"));
    // Null data and an empty type are refused, and a refused call must leave the picture set
    // before it in place, as the length check further down shows.
    EXPECT_FALSE(reader.setImageBytes(nullptr, 3, "image/jpeg"));
    EXPECT_FALSE(reader.setImageBytes(reinterpret_cast<unsigned char*>(image.data()), 3, ""));
    // With true the save keeps the file's modification time, which the next line compares.
    ASSERT_EQ(reader.savePendingChanges(true), 0);
    EXPECT_EQ(writetest::fileTime(path), 1100000000);
    EXPECT_EQ(writetest::fileMode(path), 0604u);
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"pic.mp3"});
    std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(afterTag(bytes), audio);
    ID3Reader fresh(wide(path), true);
    int length = 0;
    std::string mime;
    // getImage answers a new[] array that the caller has to free.
    std::unique_ptr<unsigned char[]> picture(fresh.getImage(&length, mime));
    ASSERT_EQ(length, (int)image.size());
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(picture.get()), length), image);
    TagLib::MPEG::File file(path.c_str());
    ASSERT_EQ(file.ID3v2Tag()->frameList("APIC").size(), 1u);

    // Removing the picture is a change to be saved like any other, and the audio has to come
    // through this second change as well.
    ID3Reader clearing(wide(path), true);
    clearing.clearAllImages();
    ASSERT_EQ(clearing.savePendingChanges(false), 0);
    EXPECT_FALSE(ID3Reader(wide(path), true).hasImage());
    EXPECT_EQ(afterTag(testsupport::readFile(path)), audio);
}

// No file is saved here: getImage already answers the picture that was set, before any save.
TEST(Id3WriteTest, ImagesFromFilesTakeTheirTypeFromTheName) {
    testsupport::TempDir dir;
    std::string path = dir.write("a.mp3", std::string(200, '\x10'));
    struct Case {
        const char* name;
        bool ok;
        const char* mime;
    };
    // Upper and lower case are treated alike, and "jpg" and "jpeg" keep separate types. The
    // content is ten bytes of plain text, so the type can come only from the name. An extension
    // that is not known, like "tif", makes the call fail.
    const Case cases[] = {{"c.JPG", true, "image/jpg"}, {"c.jpeg", true, "image/jpeg"}, {"c.gif", true, "image/gif"},
                          {"c.png", true, "image/png"}, {"c.bmp", true, "image/bmp"},   {"c.tif", false, ""}};
    for (const Case& c : cases) {
        std::string image = dir.write(c.name, "imagebytes");
        ID3Reader reader(wide(path), true);
        EXPECT_EQ(reader.setImage(wide(image)), c.ok) << c.name;
        if (!c.ok) continue;
        int length = 0;
        std::string mime;
        std::unique_ptr<unsigned char[]> bytes(reader.getImage(&length, mime));
        EXPECT_EQ(mime, c.mime);
        EXPECT_EQ(length, 10);
    }
    ID3Reader reader(wide(path), true);
    // An image file that is empty or does not exist is refused as well.
    EXPECT_FALSE(reader.setImage(wide(dir.write("empty.png", ""))));
    EXPECT_FALSE(reader.setImage(wide(dir.file("missing.png"))));
}

TEST(Id3WriteTest, PopularimeterAndIdentifierFrames) {
    testsupport::TempDir dir;
    std::string path =
        dir.write("p.mp3", id3Tag(3, id3Frame(3, "TIT2", std::string("\0T", 2)), 400) + std::string(100, 'z'));
    {
        ID3Reader reader(wide(path), true);
        std::string email = "me@example.org";
        unsigned char rating = 196;
        int counter = 0x01020304;
        reader.setPOPM(&email, &rating, &counter);
        reader.setExtAUID("ABCDEF01-2345-6789-ABCD-EF0123456789");
        ASSERT_EQ(reader.savePendingChanges(false), 0);
    }
    auto frames = readFrames(testsupport::readFile(path), 0);
    const writetest::Frame* popm = findFrame(frames, "POPM");
    ASSERT_NE(popm, nullptr);
    // The body is the 14 letters of the address, a zero byte, one rating byte (196 is 0xc4) and
    // the counter in four bytes, highest first: 14 + 1 + 1 + 4 = 20. Four different counter bytes
    // reveal a wrong order.
    EXPECT_EQ(popm->body, std::string("me@example.org\0\xc4\x01\x02\x03\x04", 20));
    // Several TXXX frames can stand in one tag, so the frame is looked up by its encoding byte and
    // description together.
    const writetest::Frame* auid = findFrame(frames, "TXXX", std::string("\0", 1) + OrxAUID);
    ASSERT_NE(auid, nullptr);
    EXPECT_EQ(auid->sizeField, 50u);

    ID3Reader reader(wide(path), true);
    std::string email;
    unsigned char rating = 0;
    int counter = 0;
    reader.getPOPM(&email, &rating, &counter);
    EXPECT_EQ(email, "me@example.org");
    EXPECT_EQ(rating, 196);
    EXPECT_EQ(counter, 0x01020304);
    // The same identifier in another spelling changes nothing.
    reader.setExtAUID("abcdef0123456789abcdef0123456789");
    EXPECT_FALSE(reader.isDirty(SLOT_AUID));
    // Only the last digit differs, 9 becoming 0. Upper case and hyphens were ignored in the
    // comparison above, but a different digit has to mark the slot for writing.
    reader.setExtAUID("abcdef0123456789abcdef0123456780");
    EXPECT_TRUE(reader.isDirty(SLOT_AUID));
}

// Saving to another path builds the new file from the source's audio and the changed tag. The
// source is only read, so its bytes must be the same as before.
TEST(Id3WriteTest, SavingToATargetLeavesTheSourceUntouched) {
    testsupport::TempDir dir;
    std::string original = id3Tag(3, id3Frame(3, "TIT2", std::string("\0Old", 4)), 100) + std::string(700, 'q');
    std::string path = dir.write("src.mp3", original);
    ID3Reader reader(wide(path), true);
    reader.setName(L"Copy");
    // Neither folder exists yet; the save has to create both.
    std::string target = dir.file("out/deeper/copy.mp3");
    ASSERT_EQ(reader.savePendingChanges(wide(target), false), 0);
    EXPECT_EQ(testsupport::readFile(path), original);
    EXPECT_EQ(ID3Reader(wide(target), true).getName(), L"Copy");
    EXPECT_EQ(afterTag(testsupport::readFile(target)), std::string(700, 'q'));

    // A plain file stands where a folder would be needed, so the target folder cannot be created
    // and the save answers 1. A source file that does not exist gives the same code below.
    dir.write("blocker", "x");
    EXPECT_EQ(reader.savePendingChanges(wide(dir.file("blocker/sub/copy.mp3")), false), 1);
    ID3Reader missing(wide(dir.file("missing.mp3")), true);
    missing.setName(L"x");
    EXPECT_EQ(missing.savePendingChanges(false), 1);
}

// The large analysis forces a replacement file, which then cannot be completed. The original may
// be replaced only after a full write, so it has to be found unchanged.
TEST(Id3WriteTest, AFailedWriteLeavesTheOriginalIntact) {
    testsupport::TempDir dir;
    std::string original = id3Tag(3, id3Frame(3, "TIT2", std::string("\0Old", 4)), 20) + std::string(60000, 'w');
    std::string path = dir.write("song.mp3", original);
    ID3Reader reader(wide(path), true);
    setData(reader, false, VCDATA, std::string(5000, 'B'));
    {
        // The replacement file would need more than 65000 bytes and is stopped at 30000. The limit
        // holds only inside this block, so the second save below can succeed.
        writetest::FileSizeLimit limit(30000);
        EXPECT_EQ(reader.savePendingChanges(false), 4);
    }
    EXPECT_EQ(testsupport::readFile(path), original);
    EXPECT_EQ(writetest::folderEntries(dir.path()), std::vector<std::string>{"song.mp3"});
    // The failed save must not drop the pending change: the same reader saves it now without the
    // data being set again.
    ASSERT_EQ(reader.savePendingChanges(false), 0);
    // The helper takes a non-const reference, which a temporary cannot bind to. Dereferencing the
    // temporary pointer gives it a reader that lives until the end of the statement.
    EXPECT_EQ(held(*std::make_unique<ID3Reader>(wide(path), true), false),
              std::string(VCDATA) + '\0' + std::string(5000, 'B'));
}

// getFrameSize is the measure for the room a frame needs, so it has to agree with writeFrame to
// the byte; too small an answer would let frames run past the space planned for them.
TEST(Id3WriteTest, FrameSizesCountWhatTheWriterWrites) {
    testsupport::TempDir dir;
    std::string path = dir.write("s.mp3", std::string(100, 'a'));
    ID3Reader reader(wide(path), true);
    reader.setName(L"\u00e9x");
    reader.setComments(L"note");
    reader.setExtAnalysis("data");
    std::string email = "e";
    reader.setPOPM(&email, nullptr, nullptr);
    for (int slot = 0; slot < ID3_SLOTS; ++slot) {
        std::vector<unsigned char> buffer(4096, 0xEE);
        // writeFrame answers the offset behind the frame, or 0 when it wrote nothing. Starting at
        // offset 0, that end is also the frame's length.
        unsigned end = reader.writeFrame(buffer.data(), (unsigned)buffer.size(), 0, slot);
        if (end > 0) {
            EXPECT_EQ(end, reader.getFrameSize(slot)) << slot;
        }
        // A frame that does not fit leaves the buffer alone.
        if (end > 1) {
            // One byte less than needed must be refused before anything is written, which the
            // unchanged 0xEE filling proves.
            std::vector<unsigned char> small(end - 1, 0xEE);
            EXPECT_EQ(reader.writeFrame(small.data(), end - 1, 0, slot), 0u) << slot;
            EXPECT_EQ(small, std::vector<unsigned char>(end - 1, 0xEE));
        }
    }
    // Ten header bytes, the encoding byte, two for the byte order mark and two for each of the two
    // characters, since the accented letter calls for UTF-16: 17 in all.
    EXPECT_EQ(reader.getFrameSize(SLOT_TITLE), 10u + 1 + 2 + 4);
    EXPECT_EQ(reader.getFrameSize(SLOT_ARTIST), 11u);  // an empty text frame still counts
    EXPECT_EQ(reader.getFrameSize(SLOT_ANALYSIS), 0u);
    // One letter of address, then its zero byte, the rating and four counter bytes. The last two
    // keep their place although null was passed for them.
    EXPECT_EQ(reader.getFrameSize(SLOT_POPM), 10u + 1 + 6);
}

// Renaming a replacement file over the link's own path would turn the link into a plain file and
// leave the real one old, so the save has to work on the file behind the link.
TEST(Id3WriteTest, ASaveThroughALinkUpdatesTheLinkedFileAndKeepsTheLink) {
    testsupport::TempDir dir;
    std::string audio(3000, 'k');
    std::string real = dir.write("store/real.mp3", id3Tag(3, id3Frame(3, "TIT2", std::string("\0Old", 4)), 10) + audio);
    std::string link = dir.file("link.mp3");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ID3Reader reader(wide(link), true);
    // The 38 letters are 35 more than the old title has, against ten bytes of padding, so the file
    // cannot be changed in place.
    reader.setName(L"A title longer than the padding allows");
    ASSERT_EQ(reader.savePendingChanges(false), 0);
    struct stat st;
    // lstat describes the link itself, where stat would follow it and always report the real file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ID3Reader(wide(real), true).getName(), L"A title longer than the padding allows");
    EXPECT_EQ(afterTag(testsupport::readFile(real)), audio);
    // The replacement file is looked for in the folder of the real file, not in that of the link.
    EXPECT_EQ(writetest::folderEntries(dir.file("store")), std::vector<std::string>{"real.mp3"});
}

// A version 2.2 tag names the picture's format with three letters and no
// terminator; a picture saved into such a tag reads back whole, by our
// reader and by TagLib.
TEST(Id3WriteTest, PictureInAVersion22TagIsWrittenInItsOwnLayout) {
    testsupport::TempDir dir;
    // A version 2.2 frame has a header of six bytes: three letters and a size in three plain
    // bytes, highest first, with no flags. A body of 4 bytes gets 00 00 04.
    auto frame22 = [](const std::string& id, const std::string& body) {
        uint32_t n = (uint32_t)body.size();
        return id + std::string{(char)(n >> 16), (char)(n >> 8), (char)n} + body;
    };
    std::string frames = frame22("TT2", std::string("\0Old", 4));
    std::string audio(2000, '\x5a');
    const std::string image = "\x89PNG\r\n\x1a\n" + std::string(40, '\x07');
    struct Case {
        const char* mime;
        const char* format;
    };
    // Both spellings of the JPEG type have to end as the same three letters.
    const Case cases[] = {{"image/png", "PNG"}, {"image/jpeg", "JPG"}, {"image/jpg", "JPG"}, {"image/gif", "GIF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        // Little padding: the picture makes the tag grow and be rewritten.
        std::string path = dir.write("old.mp3", id3Tag(2, frames, 8) + audio);
        {
            ID3Reader reader(wide(path), true);
            ASSERT_EQ(reader.getMajorVersion(), 2);
            ASSERT_TRUE(reader.setImageBytes(reinterpret_cast<unsigned char*>(const_cast<char*>(image.data())),
                                             (int)image.size(), c.mime));
            // The six header bytes, the encoding byte, the three format letters, the picture type,
            // and the zero that ends an empty description, then the image of 48 bytes: 60 in all.
            EXPECT_EQ(reader.getFrameSize(SLOT_PICTURE), 6u + 1 + 3 + 1 + 1 + image.size());
            ASSERT_EQ(reader.savePendingChanges(false), 0);
        }
        std::string bytes = testsupport::readFile(path);
        EXPECT_EQ(afterTag(bytes), audio);
        // The two zeros after the format are picture type 0 and the end of the empty description.
        // Searching for the complete frame also checks its size field.
        std::string expectedFrame = frame22("PIC", std::string("\0", 1) + c.format + std::string("\0\0", 2) + image);
        EXPECT_NE(bytes.find(expectedFrame), std::string::npos);

        ID3Reader fresh(wide(path), true);
        EXPECT_EQ(fresh.getName(), L"Old");
        int length = 0;
        std::string mime;
        std::unique_ptr<unsigned char[]> picture(fresh.getImage(&length, mime));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(picture.get()), length), image);
        EXPECT_EQ(fresh.getPictureType(), 0);

        TagLib::MPEG::File file(path.c_str());
        ASSERT_NE(file.ID3v2Tag(), nullptr);
        // TagLib turns the old PIC frame into an APIC frame while reading, so it is found under
        // the newer name.
        TagLib::ID3v2::FrameList pictures = file.ID3v2Tag()->frameList("APIC");
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())->picture(),
                  TagLib::ByteVector(image.data(), (unsigned)image.size()));
    }
}

// Saves over randomly damaged tags: whatever the reader made of the old tag,
// the save keeps every byte of the audio behind it, stays inside its
// buffers (run under AddressSanitizer), and a fresh reader finds the values
// that were set.
TEST(Id3WriteTest, SavesOverDamagedTagsKeepTheAudioAndTheNewValues) {
    testsupport::TempDir dir;
    std::string audio;
    // Each byte is 31 more than the one before, so 0xFF is always followed by 0x1E and the filling
    // never looks like the start of an MPEG frame.
    for (int i = 0; i < 3000; ++i) audio += (char)(i * 31 + 7);
    for (int version : {3, 4}) {
        std::string frames = id3Frame(version, "TIT2", std::string("\1\xff\xfeT\0i\0", 7)) +
                             id3Frame(version, "TPE1", std::string("\0Artist", 7)) +
                             id3Frame(version, "COMM", std::string("\0engdesc\0text", 13)) +
                             id3Frame(version, "APIC", std::string("\0image/png\0\3d\0PIXELS", 21)) +
                             id3Frame(version, "TXXX", std::string("\0") + VCDATA + std::string("\0QUJD", 5)) +
                             id3Frame(version, "POPM", std::string("a@b\0\x10\0\0\0\x05", 9)) +
                             id3Frame(version, "TXXX", std::string("\0replaygain_track_gain\0-1 dB", 28));
        const std::string original = id3Tag(version, frames, 40);
        writetest::ByteDamager damager(777u + (unsigned)version);
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(round);
            // The first five bytes stay so that the tag is still found.
            std::string damaged = damager.damage(original, 5, 5);
            std::string path = dir.write("fuzz.mp3", damaged + audio);
            ID3Reader reader(wide(path), true);
            // Asked before the save, while the reader still describes the old tag. The size leaves
            // out the ten header bytes. When the damaged tag was not accepted, nothing is cut off
            // and the whole old file counts as audio.
            uint32_t oldTagBytes = reader.hasV2() ? reader.getTagSize() + 10 : 0;
            // Damage to the size field can move this border into the real audio or back into the
            // old frames. What has to survive is everything behind the border the reader chose,
            // not the audio string built above.
            std::string oldAudio = (damaged + audio).substr(oldTagBytes);
            // Damage can set a frame's read-only flag, and then the new title need not reach the
            // file. This too has to be asked before the changes are made.
            bool titleWritable = !reader.isFrameReadonly(SLOT_TITLE);
            reader.setName(L"New \u00e9 title");
            setData(reader, false, VCDATA, "WFla");
            ASSERT_EQ(reader.savePendingChanges(false), 0);

            std::string bytes = testsupport::readFile(path);
            ASSERT_EQ(bytes.compare(0, 3, "ID3"), 0);
            const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
            size_t newTagBytes = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
            // A tag size pointing past the end of the file would make the next comparison
            // meaningless, so this stops the test first.
            ASSERT_LE(newTagBytes, bytes.size());
            EXPECT_EQ(bytes.substr(newTagBytes), oldAudio);
            ID3Reader fresh(wide(path), true);
            if (titleWritable) {
                EXPECT_EQ(fresh.getName(), L"New \u00e9 title");
            }
            // Unlike the title, the analysis is expected in every round, whatever the damage did.
            EXPECT_EQ(held(fresh, false), std::string(VCDATA) + '\0' + "WFla");
        }
    }
}

// Frame sizes are written as each version stores them: synchsafe in 2.4,
// plain 32-bit in 2.3, three plain bytes in 2.2; the tag size is synchsafe
// in all of them. A value of 300 bytes tells the forms apart.
TEST(Id3WriteTest, FrameSizeFieldsFollowTheTagVersion) {
    testsupport::TempDir dir;
    // The body is the encoding byte, the description, a zero byte and the value. The value is cut
    // to make these exactly 300 bytes, however long the description is.
    const std::string value(300 - 1 - strlen(VCDATA) - 1, 'v');
    struct Case {
        int version;
        std::string firstFrame;
        std::string id;
        std::string sizeBytes;
    };
    // As a synchsafe number 300 is 2 * 128 + 44, stored as 02 2c; as a plain one it is 256 + 44,
    // stored as 01 2c. The first frame of each case is a one-letter title in the layout of that
    // version.
    const Case cases[] = {
        {4, id3Frame(4, "TIT2", std::string("\3T", 2)), "TXXX", std::string("\0\0\x02\x2c", 4)},
        {3, id3Frame(3, "TIT2", std::string("\0T", 2)), "TXXX", std::string("\0\0\x01\x2c", 4)},
        {2, std::string("TT2\0\0\2\0T", 8), "TXX", std::string("\0\x01\x2c", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string audio(500, '\x61');
        std::string path = dir.write("sizes.mp3", id3Tag(c.version, c.firstFrame, 20) + audio);
        {
            ID3Reader reader(wide(path), true);
            setData(reader, false, VCDATA, value);
            ASSERT_EQ(reader.savePendingChanges(false), 0);
        }
        std::string bytes = testsupport::readFile(path);
        EXPECT_EQ(afterTag(bytes), audio);
        // Versions 2.3 and 2.4 have two flag bytes after the size, here zero, and version 2.2 has
        // none. The single zero after them is the encoding byte of the body.
        std::string frame =
            c.id + c.sizeBytes + (c.version == 2 ? "" : std::string(2, '\0')) + '\0' + VCDATA + '\0' + value;
        size_t at = bytes.find(frame);
        ASSERT_NE(at, std::string::npos);
        // The frame follows the title frame directly.
        EXPECT_EQ(at, 10 + c.firstFrame.size());
        EXPECT_EQ(held(*std::make_unique<ID3Reader>(wide(path), true), false), std::string(VCDATA) + '\0' + value);
    }
}

// A 2.4 tag whose frame sizes another program wrote as plain numbers comes
// out of any rebuilding save with synchsafe sizes, the frames unchanged.
// Sizes of 300 and 201 are written differently in the two forms.
TEST(Id3WriteTest, PlainFrameSizesOfVersion24AreWrittenSynchsafe) {
    testsupport::TempDir dir;
    // Together with the encoding byte the bodies are 300 and 201 bytes long. The plain size of the
    // title, 00 00 01 2c, would read as 128 + 44 = 172 in the synchsafe form, so a reader trusting
    // it would look for the next frame in the middle of the title.
    const std::string title = std::string(1, '\0') + std::string(299, 'x');
    const std::string artist = std::string(1, '\0') + std::string(200, 'y');
    std::string frames = id3Frame(4, "TIT2", title, true) + id3Frame(4, "TPE1", artist, true) +
                         id3Frame(4, "TALB", std::string("\3Album", 6));
    std::string audio(1500, '\x3c');
    std::string path = dir.write("plain24.mp3", id3Tag(4, frames, 100) + audio);
    {
        ID3Reader reader(wide(path), true);
        // Only title and artist are reported: the album frame has a size of 6, which is the same
        // in both forms.
        ASSERT_EQ(reader.getMalformedSizes().size(), 2u);
        // The change concerns none of the frames with plain sizes. Their size fields have to be
        // corrected all the same when the tag is rebuilt around the new frame.
        reader.setComposer(L"C");
        ASSERT_EQ(reader.savePendingChanges(false), 0);
    }
    std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(afterTag(bytes), audio);
    auto after = readFrames(bytes, 0);
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[0].id, "TIT2");
    // Here 300 becomes 00 00 02 2c, and 201 becomes 00 00 01 49 further down, from 128 + 73. Both
    // still take four bytes, so the correction by itself moves no frame.
    EXPECT_EQ(after[0].sizeBytes, writetest::synchsafe(300));
    EXPECT_EQ(after[0].body, title);
    EXPECT_EQ(after[1].id, "TPE1");
    EXPECT_EQ(after[1].sizeBytes, writetest::synchsafe(201));
    EXPECT_EQ(after[1].body, artist);
    EXPECT_EQ(after[2].body, std::string("\3Album", 6));
    ASSERT_NE(findFrame(after, "TCOM"), nullptr);
    ID3Reader fresh(wide(path), true);
    EXPECT_TRUE(fresh.getMalformedSizes().empty());
    EXPECT_EQ(fresh.getName(), std::wstring(299, L'x'));
    EXPECT_EQ(fresh.getArtist(), std::wstring(200, L'y'));
    EXPECT_EQ(fresh.getComposer(), L"C");
    TagLib::MPEG::File file(path.c_str());
    // The full lengths show that a second parser, too, finds where each of these frames ends.
    EXPECT_EQ(file.ID3v2Tag()->title().size(), 299u);
    EXPECT_EQ(file.ID3v2Tag()->artist().size(), 200u);
}
