// The field store the tag decoders share: each setter of the tag interface
// reaches its own field (and, in the ID3 reader, its own frame slot) and
// the matching getter answers it, in every decoder that stores texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/ID3Reader.h"
#include "audio/OggDecoder.h"
#include "foundation/TagFields.h"

using namespace Veltracore;

namespace {

struct Field {
    const char* name;
    bool (TagWriter::*set)(std::wstring);
    std::wstring (TagDecoder::*get)();
    int id3Slot;
};

const Field FIELDS[] = {
    {"name", &TagWriter::setName, &TagDecoder::getName, SLOT_TITLE},
    {"artist", &TagWriter::setArtist, &TagDecoder::getArtist, SLOT_ARTIST},
    {"album", &TagWriter::setAlbum, &TagDecoder::getAlbum, SLOT_ALBUM},
    {"genre", &TagWriter::setGenre, &TagDecoder::getGenre, SLOT_GENRE},
    {"track", &TagWriter::setTrack, &TagDecoder::getTrackString, SLOT_TRACK},
    {"year", &TagWriter::setYear, &TagDecoder::getYearString, SLOT_YEAR},
    {"lyrics", &TagWriter::setLyrics, &TagDecoder::getLyrics, SLOT_LYRICS},
    {"composer", &TagWriter::setComposer, &TagDecoder::getComposer, SLOT_COMPOSER},
    {"lyricist", &TagWriter::setLyricist, &TagDecoder::getLyricist, SLOT_LYRICIST},
    {"orchestra", &TagWriter::setOrchestra, &TagDecoder::getOrchestra, SLOT_ORCHESTRA},
    {"conductor", &TagWriter::setConductor, &TagDecoder::getConductor, SLOT_CONDUCTOR},
    {"publisher", &TagWriter::setPublisher, &TagDecoder::getPublisher, SLOT_PUBLISHER},
    {"part of set", &TagWriter::setPartOfSet, &TagDecoder::getPartOfSet, SLOT_PART_OF_SET},
    {"comments", &TagWriter::setComments, &TagDecoder::getComments, SLOT_COMMENTS},
};

// Sets every field to a text of its own, then reads them all back, so a
// setter that lands in another field shows as two wrong answers.
void expectFieldsKeptApart(TagWriter& writer) {
    int n = 0;
    for (const Field& f : FIELDS) EXPECT_TRUE((writer.*f.set)(L"1" + std::to_wstring(n++))) << f.name;
    n = 0;
    for (const Field& f : FIELDS) EXPECT_EQ(L"1" + std::to_wstring(n++), (writer.*f.get)()) << f.name;
    EXPECT_EQ(14, writer.getTrack());  // "14", the text of the fifth field
    EXPECT_EQ(15, writer.getYear());   // "15", the text of the sixth field
}

TEST(TagFields, SettersAndGettersMeetInOneFieldEach) {
    ID3Reader id3(L"/no/such/file.mp3", true);
    expectFieldsKeptApart(id3);
    OggDecoder ogg(L"/no/such/file.ogg");
    expectFieldsKeptApart(ogg);
}

TEST(TagFields, Id3TextsLandInTheirFrameSlots) {
    ID3Reader id3(L"/no/such/file.mp3", true);
    for (const Field& f : FIELDS) {
        const std::wstring text = L"text of " + std::wstring(f.name, f.name + strlen(f.name));
        ASSERT_TRUE((id3.*f.set)(text));
        EXPECT_EQ(text, id3.getValue(f.id3Slot)) << f.name;
        EXPECT_TRUE(id3.isDirty(f.id3Slot)) << f.name;
    }
    // The length text is a slot of the reader's own, outside the store.
    EXPECT_TRUE(id3.setValue(L"123456", SLOT_LENGTH));
    EXPECT_EQ(L"123456", id3.getValue(SLOT_LENGTH));
    EXPECT_EQ(123, id3.getSeconds());
    // Data slots hold no text.
    EXPECT_TRUE(id3.setValue(L"ignored", SLOT_ANALYSIS));
    EXPECT_EQ(L"", id3.getValue(SLOT_ANALYSIS));
    EXPECT_TRUE(id3.isDirty(SLOT_ANALYSIS));
}

TEST(TagFields, DataStringsAreOwnedAndLent) {
    OggDecoder ogg(L"/no/such/file.ogg");
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = true;
    EXPECT_FALSE(ogg.getAnalysis(data, length, separator));
    EXPECT_FALSE(separator);  // Vorbis comments keep no zero byte in between
    ASSERT_TRUE(ogg.setAnalysis(new unsigned char[3]{'a', 'b', 'c'}, 3));
    ASSERT_TRUE(ogg.getAnalysis(data, length, separator));
    EXPECT_EQ(3, length);
    EXPECT_EQ(0, memcmp(data, "abc", 3));
    ASSERT_TRUE(ogg.setAnalysis(nullptr, 0));  // removes (and frees) the data
    EXPECT_FALSE(ogg.hasAnalysis());

    ID3Reader id3(L"/no/such/file.mp3", true);
    ASSERT_TRUE(id3.setFingerprint(new unsigned char[2]{'x', 'y'}, 2));
    ASSERT_TRUE(id3.getFingerprint(data, length, separator));
    EXPECT_TRUE(separator);
    EXPECT_EQ(2, length);
}

}  // namespace
