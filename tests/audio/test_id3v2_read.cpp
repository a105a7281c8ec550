// Reading ID3v2 tags built byte by byte: every text frame in every version
// and encoding, comments and lyrics, pictures, the engine's data frames, the
// popularimeter and replay gain, frame bookkeeping, and malformed tags.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/ID3Reader.h"
#include "foundation/log.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedValue.h"

using namespace Veltracore;
using namespace audiotest;
using namespace std::string_literals;

namespace {

class ID3v2Read : public ::testing::Test {
protected:
    // Reads a file made of the bytes; only the tags, no frame scan.
    std::unique_ptr<ID3Reader> read(const std::string& bytes, bool tagsOnly = true) {
        std::string file = dir.file("t" + std::to_string(++counter) + ".mp3");
        writeFile(file, bytes);
        return std::make_unique<ID3Reader>(wide(file), tagsOnly);
    }
    // Reads the whole log again on each call, so a search also sees messages from readers made
    // earlier in the same test.
    std::string logText() { return testsupport::readFile(logPath); }

    // Sends the engine's log into the test's own directory. The global logFile owns its buffer, so
    // the old one is released first and the new one comes from new[], to match the delete[] here
    // and in TearDown.
    void SetUp() override {
        logPath = dir.file("engine.log");
        delete[] logFile;
        std::wstring w = wide(logPath);
        logFile = new wchar_t[w.size() + 1];
        wcscpy(logFile, w.c_str());
    }
    // The global is left null and not set back to its former value, because SetUp has already
    // released that buffer.
    void TearDown() override {
        delete[] logFile;
        logFile = nullptr;
    }

    testsupport::TempDir dir;
    std::string logPath;
    int counter = 0;
};

// Holds letters of every UTF-8 length from one to four bytes. The last character lies above U+FFFF
// and takes a surrogate pair in UTF-16, so a decoder that goes unit by unit without joining pairs
// shows up.
const std::wstring NON_ASCII = L"Caf\u00e9 \u00fcber \u263a \U0001F3B5";
// Only characters up to U+00FF, the highest value that one Latin-1 byte can hold.
const std::wstring LATIN = L"Caf\u00e9 \u00fcber \u00ff";

struct TextCase {
    const char* name;
    int version;
    // Builds a complete frame body from a text, with the encoding byte in front.
    std::string (*body)(const std::wstring&);
    std::wstring text;
};

// utf16Body takes the byte order as a second argument and so does not fit the function pointer in
// TextCase; these two wrappers fix the order.
std::string le(const std::wstring& t) { return utf16Body(t, false); }
std::string be(const std::wstring& t) { return utf16Body(t, true); }

TEST_F(ID3v2Read, EveryTextFrameInEveryVersionAndEncoding) {
    const TextCase cases[] = {
        {"2.2 latin-1", 2, latin1Body, LATIN},       {"2.2 utf-16 le", 2, le, NON_ASCII},
        {"2.3 latin-1", 3, latin1Body, LATIN},       {"2.3 utf-16 le", 3, le, NON_ASCII},
        {"2.3 utf-16 be", 3, be, NON_ASCII},         {"2.4 utf-8", 4, utf8Body, NON_ASCII},
        {"2.4 utf-16be", 4, utf16beBody, NON_ASCII}, {"2.4 utf-16 le", 4, le, NON_ASCII},
    };
    struct Field {
        int slot;
        std::wstring value;
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Version 2.2 uses three-letter frame ids. Both tables are indexed by the same slot
        // numbers, so the field list below serves all versions.
        const char* const* ids = c.version == 2 ? FRAME_TAG_OLD : FRAME_TAG;
        // Each text starts with a letter of its own, so a value that lands in the wrong slot is
        // noticed even though the rest is the same.
        const Field fields[] = {
            {SLOT_TITLE, L"T " + c.text},
            {SLOT_ARTIST, L"A " + c.text},
            {SLOT_ALBUM, L"B " + c.text},
            {SLOT_GENRE, L"G " + c.text},
            {SLOT_COMPOSER, L"C " + c.text},
            {SLOT_LYRICIST, L"L " + c.text},
            {SLOT_ORCHESTRA, L"O " + c.text},
            {SLOT_CONDUCTOR, L"K " + c.text},
            {SLOT_PUBLISHER, L"P " + c.text},
            {SLOT_YEAR, L"1999"},
            {SLOT_TRACK, L"3/12"},
            {SLOT_LENGTH, L"215000"},
            {SLOT_PART_OF_SET, L"1/2"},
        };
        Tag tag(c.version);
        for (const Field& f : fields) tag.frame(ids[f.slot], c.body(f.value));
        tag.padding(64);
        auto r = read(tag.bytes());
        EXPECT_TRUE(r->hasV2());
        EXPECT_EQ(r->getMajorVersion(), c.version);
        EXPECT_EQ(r->getName(), L"T " + c.text);
        EXPECT_EQ(r->getArtist(), L"A " + c.text);
        EXPECT_EQ(r->getAlbum(), L"B " + c.text);
        EXPECT_EQ(r->getGenre(), L"G " + c.text);
        EXPECT_EQ(r->getComposer(), L"C " + c.text);
        EXPECT_EQ(r->getLyricist(), L"L " + c.text);
        EXPECT_EQ(r->getOrchestra(), L"O " + c.text);
        EXPECT_EQ(r->getConductor(), L"K " + c.text);
        EXPECT_EQ(r->getPublisher(), L"P " + c.text);
        EXPECT_EQ(r->getYearString(), L"1999");
        EXPECT_EQ(r->getYear(), 1999);
        EXPECT_EQ(r->getTrackString(), L"3/12");
        // The number in front of the slash is the track: 3/12 gives 3, while getTrackString keeps
        // the whole text.
        EXPECT_EQ(r->getTrack(), 3);
        EXPECT_EQ(r->getPartOfSet(), L"1/2");
        EXPECT_EQ(r->getLengthText(), L"215000");
        // The length frame holds milliseconds: 215000 / 1000 = 215 seconds.
        EXPECT_EQ(r->getSeconds(), 215);
        for (const Field& f : fields) {
            // The tag header takes the first 10 bytes of the file, so no frame can start before
            // offset 10.
            EXPECT_GE(r->getFrameStart(f.slot), 10) << f.slot;
            EXPECT_GT(r->getFrameLast(f.slot), r->getFrameStart(f.slot)) << f.slot;
        }
    }
}

TEST_F(ID3v2Read, FrameExtentsCountTheTagHeader) {
    std::string first = latin1Body(L"Title");  // 6 bytes
    auto r = read(Tag(3).frame("TIT2", first).frame("TPE1", latin1Body(L"Artist")).padding(20).bytes());
    EXPECT_EQ(r->getFrameStart(SLOT_TITLE), 10);
    // The last offset is inclusive. A 2.3 frame header has 10 bytes, so the title covers bytes 10
    // to 25 and the artist frame begins at 26.
    EXPECT_EQ(r->getFrameLast(SLOT_TITLE), 10 + 10 + 6 - 1);
    EXPECT_EQ(r->getFrameStart(SLOT_ARTIST), 26);
    EXPECT_EQ(r->getFrameLast(SLOT_ARTIST), 26 + 10 + 7 - 1);
    // A slot without a frame keeps -1, which no real frame offset can be.
    EXPECT_EQ(r->getFrameStart(SLOT_ALBUM), -1);
    // Parsing stops in the padding; both are counted in the tag body.
    EXPECT_EQ(r->getParseEnd(), 16u + 17u);
    // Frame extents are offsets in the file, but these two sizes leave out the 10-byte tag header.
    // The artist frame ends at file offset 42, which is byte 32 of the body, so parsing ends at 33
    // and the 20 bytes of padding bring the tag to 53.
    EXPECT_EQ(r->getTagSize(), 16u + 17u + 20u);

    auto old = read(Tag(2).frame("TT2", first).padding(8).bytes());
    EXPECT_EQ(old->getFrameStart(SLOT_TITLE), 10);
    // A 2.2 frame header has 6 bytes, three for the id and three for the size, so the last byte is
    // at 21.
    EXPECT_EQ(old->getFrameLast(SLOT_TITLE), 10 + 6 + 6 - 1);
}

TEST_F(ID3v2Read, FirstFrameOfAKindWins) {
    auto r = read(Tag(3)
                      .frame("TIT2", latin1Body(L"First"))
                      .frame("TIT2", latin1Body(L"Second"))
                      .frame("TPE1", latin1Body(L"Artist"))
                      .bytes());
    EXPECT_EQ(r->getName(), L"First");
    // The extent stays with the frame whose value was kept; the second title would begin at 26.
    EXPECT_EQ(r->getFrameStart(SLOT_TITLE), 10);
    EXPECT_EQ(r->getArtist(), L"Artist");
}

TEST_F(ID3v2Read, NumberedGenresAreCleaned) {
    struct Case {
        std::wstring stored, expected;
    } cases[] = {{L"(17)", L"Rock"},   {L"(17)Rock", L"Rock"}, {L"(RX)Remix", L"Remix"},
                 {L"(200)", L"(200)"}, {L"17", L"17"},         {L"  (9) ", L"Metal"}};
    // The reader puts genre text through the same clean-up as cleanGenre, blanks included: the
    // stored text with (9) between blanks becomes Metal.
    for (const Case& c : cases) {
        auto r = read(Tag(3).frame("TCON", latin1Body(c.stored)).bytes());
        EXPECT_EQ(r->getGenre(), c.expected);
    }
}

TEST_F(ID3v2Read, UnicodeFramesOfOlderTagsAreMarkedForRewriting) {
    auto v3 = read(Tag(3).frame("TIT2", le(L"x")).frame("TPE1", latin1Body(L"y")).bytes());
    // Only the UTF-16 title is marked; the Latin-1 artist in the same tag is not, so the mark
    // belongs to the single frame and not to the tag.
    EXPECT_TRUE(v3->isDirty(SLOT_TITLE));
    EXPECT_FALSE(v3->isDirty(SLOT_ARTIST));
    auto v4 = read(Tag(4).frame("TIT2", utf8Body(L"x")).bytes());
    EXPECT_FALSE(v4->isDirty(SLOT_TITLE));
    auto v3b = [&] {
        // The mark is decided while the tag is read. The reader is therefore built inside the
        // lambda, and the global setting is back to its old value before isDirty is asked.
        testsupport::ScopedValue as24(use23Tags, false);
        return read(Tag(3).frame("TIT2", le(L"x")).bytes());
    }();
    EXPECT_FALSE(v3b->isDirty(SLOT_TITLE));
}

TEST_F(ID3v2Read, ReadOnlyFramesRefuseChanges) {
    // 0x2000 is the read-only bit in the flags of a 2.3 frame. The artist frame lacks it and
    // serves as the counter-check.
    auto r = read(Tag(3).frame("TIT2", latin1Body(L"Locked"), 0x2000).frame("TPE1", latin1Body(L"Open")).bytes());
    EXPECT_TRUE(r->isFrameReadonly(SLOT_TITLE));
    // A refusal must leave both the value and the dirty mark alone, or the frame would be
    // rewritten after all.
    EXPECT_FALSE(r->setValue(L"Changed", SLOT_TITLE));
    EXPECT_EQ(r->getName(), L"Locked");
    EXPECT_FALSE(r->isDirty(SLOT_TITLE));
    EXPECT_TRUE(r->setValue(L"Changed", SLOT_ARTIST));
    EXPECT_EQ(r->getArtist(), L"Changed");
    EXPECT_TRUE(r->isDirty(SLOT_ARTIST));
    // The popularimeter is no text field, so its slot takes no value this way.
    EXPECT_FALSE(r->setValue(L"x", SLOT_POPM));
    EXPECT_FALSE(r->setValue(L"x", 21));
    EXPECT_TRUE(r->setValue(L"Rock", SLOT_GENRE));
    EXPECT_EQ(r->getGenreIndex(), 17);
    EXPECT_TRUE(r->setValue(L"no such genre", SLOT_GENRE));
    // The index follows the text. If it stayed at 17, the number would still say Rock for a genre
    // that is not in the list.
    EXPECT_EQ(r->getGenreIndex(), -1);
    EXPECT_TRUE(r->setValue(L"A comment", SLOT_COMMENTS));
    // The tag had no comment frame and so no language; a comment set on it gets eng.
    EXPECT_EQ(r->getCommentsLanguage(), "eng");
}

// Comments and lyrics: language, description and value in each encoding.
TEST_F(ID3v2Read, CommentsAndLyrics) {
    struct Case {
        const char* name;
        int version;
        std::string body;
        std::string language;
        std::wstring description, value;
        // False means that the frame is ignored as a whole: the slot keeps -1 and the value stays
        // empty.
        bool taken;
    };
    auto comm = [](int encoding, const std::string& language, const std::wstring& description,
                   const std::wstring& value) {
        std::string body(1, (char)encoding);
        body += language;
        if (encoding == 1) {
            // In UTF-16 the description and the value each begin with their own byte order mark,
            // and the description ends with a two-byte zero.
            body += std::string("\xFF\xFE", 2) + utf16Units(description, false) + std::string(2, '\0');
            body += std::string("\xFF\xFE", 2) + utf16Units(value, false);
        } else {
            // substr(1) cuts off the encoding byte that the body helpers put in front. A comment
            // frame has just one, already written at the start of the body.
            std::string d = encoding == 3 ? utf8Body(description).substr(1) : latin1Body(description).substr(1);
            std::string v = encoding == 3 ? utf8Body(value).substr(1) : latin1Body(value).substr(1);
            body += d + std::string(1, '\0') + v;
        }
        return body;
    };
    // The one-letter description tests the search for the terminator. A in little-endian order is
    // 41 00, followed by 00 00, so a search byte by byte would find two zeros one byte too early
    // and shift the value. The end must be looked for in whole two-byte units.
    const Case cases[] = {
        {"latin-1", 3, comm(0, "deu", L"Beschreibung", L"Sch\u00f6n"), "deu", L"Beschreibung", L"Sch\u00f6n", true},
        {"utf-16, one-letter description", 3, comm(1, "fra", L"A", NON_ASCII), "fra", L"A", NON_ASCII, true},
        {"utf-16, even description", 3, comm(1, "eng", L"Desc", L"Value"), "eng", L"Desc", L"Value", true},
        {"utf-8", 4, comm(3, "jpn", L"\u65e5", NON_ASCII), "jpn", L"\u65e5", NON_ASCII, true},
        {"no description", 3, comm(0, "eng", L"", L"Plain"), "eng", L"", L"Plain", true},
        {"zero first byte", 3, std::string("\0\0\0\0Text", 8), "eng", L"", L"", true},
        {"too short", 3, std::string("\0ab", 3), "", L"", L"", false},
        {"description without terminator", 3, std::string("\0engDescription", 15), "", L"", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comment and lyrics frames have the same layout, so one body serves both and both must
        // decode alike.
        auto r = read(Tag(c.version).frame("COMM", c.body).frame("USLT", c.body).bytes());
        EXPECT_EQ(r->getComments(), c.value);
        EXPECT_EQ(r->getLyrics(), c.value);
        if (c.taken) {
            EXPECT_EQ(r->getCommentsLanguage(), c.language);
            EXPECT_EQ(r->getCommentsDescription(), c.description);
            EXPECT_EQ(r->getLyricsLanguage(), c.language);
            EXPECT_EQ(r->getLyricsDescription(), c.description);
            EXPECT_GE(r->getFrameStart(SLOT_COMMENTS), 10);
            EXPECT_GE(r->getFrameStart(SLOT_LYRICS), 10);
        } else {
            EXPECT_EQ(r->getFrameStart(SLOT_COMMENTS), -1);
            EXPECT_EQ(r->getFrameStart(SLOT_LYRICS), -1);
        }
    }
    // The first comment with text wins; a later one is not recorded.
    auto r = read(Tag(3).frame("COMM", comm(0, "eng", L"", L"One")).frame("COMM", comm(0, "eng", L"", L"Two")).bytes());
    EXPECT_EQ(r->getComments(), L"One");
    EXPECT_EQ(r->getFrameStart(SLOT_COMMENTS), 10);
}

std::string apic(int encoding, const std::string& mime, int type, const std::wstring& description,
                 const std::string& data) {
    std::string body(1, (char)encoding);
    body += mime + std::string(1, '\0');
    body.push_back((char)type);
    // Only the description follows the encoding byte. The MIME type is one-byte text with a single
    // zero even in a UTF-16 frame, so the two terminators differ in width.
    if (encoding == 1)
        body += std::string("\xFF\xFE", 2) + utf16Units(description, false) + std::string(2, '\0');
    else
        body += latin1Body(description).substr(1) + std::string(1, '\0');
    return body + data;
}

TEST_F(ID3v2Read, PictureWithTheLowestTypeWins) {
    const std::string jpeg("\xFF\xD8\xFF\xE0 picture three", 18);
    // The types come in the order 4, 3, 3. The second picture replaces the first because its type
    // is lower; the third has an equal type and must not replace it, so the first of equals stays.
    auto r = read(Tag(3)
                      .frame("APIC", apic(0, "image/png", 4, L"back", "four"))
                      .frame("APIC", apic(1, "jpeg", 3, L"A", jpeg))
                      .frame("APIC", apic(0, "image/gif", 3, L"later", "same type"))
                      .bytes());
    ASSERT_TRUE(r->hasImage());
    EXPECT_EQ(r->getPictureType(), 3);
    EXPECT_EQ(r->getPictureDescription(), L"A");
    int length = -1;
    std::string mime;
    // The caller owns the copy and releases it with delete[], which the array form of unique_ptr
    // does.
    std::unique_ptr<unsigned char[]> copy(r->getImage(&length, mime));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.get()), length), jpeg);
    // The frame says just jpeg; a format name without a slash gets image/ put in front.
    EXPECT_EQ(mime, "image/jpeg");
    // Each call hands out a new copy.
    std::unique_ptr<unsigned char[]> second(r->getImage(&length, mime));
    EXPECT_NE(second.get(), copy.get());
}

TEST_F(ID3v2Read, PicturesThatAreRefused) {
    // A MIME type of --> means that the frame holds a link and not the picture itself. The last
    // two bodies end early: one within the MIME text, the other right after its zero, where the
    // type byte should follow.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"linked picture", apic(0, "-->", 3, L"", "http://example.invalid/p.jpg")},
        {"no picture bytes", apic(0, "image/png", 0, L"empty", "")},
        {"mime without terminator", std::string("\0image/png", 10)},
        {"no type byte", std::string("\0image/png\0", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(Tag(3).frame("APIC", c.body).bytes());
        EXPECT_FALSE(r->hasImage());
        // Both variables start with values that the reader would not give, so it shows that the
        // length is set to 0 while the MIME type is left untouched.
        int length = -1;
        std::string mime = "unchanged";
        EXPECT_EQ(r->getImage(&length, mime), nullptr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(mime, "unchanged");
        EXPECT_EQ(r->getFrameStart(SLOT_PICTURE), -1);
    }
    // A refused frame leaves an earlier picture as it was.
    auto r = read(Tag(3)
                      .frame("APIC", apic(0, "image/png", 3, L"", "kept"))
                      .frame("APIC", apic(0, "image/png", 0, L"", ""))
                      .bytes());
    int length = 0;
    std::string mime;
    std::unique_ptr<unsigned char[]> copy(r->getImage(&length, mime));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.get()), length), "kept");
    // The refused frame has type 0, which is lower than 3. It would have pushed out the good
    // picture if the types were compared before the frame was found to hold no data.
    EXPECT_EQ(r->getPictureType(), 3);
}

TEST_F(ID3v2Read, OldPictureFrameNamesItsFormatWithThreeLetters) {
    // In a 2.2 picture frame the format is exactly three letters without a terminator, so the type
    // byte follows at once at offset 4.
    std::string body = std::string("\0PNG", 4) + std::string(1, '\3') + "cover" + std::string(1, '\0') + "PNGDATA";
    auto r = read(Tag(2).frame("PIC", body).bytes());
    int length = 0;
    std::string mime;
    std::unique_ptr<unsigned char[]> copy(r->getImage(&length, mime));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.get()), length), "PNGDATA");
    EXPECT_EQ(mime, "image/PNG");
    EXPECT_EQ(r->getPictureType(), 3);
    EXPECT_EQ(r->getPictureDescription(), L"cover");
}

// The leading zero byte means Latin-1. The zero after the value is optional, as some programs
// write one and others do not, and the tests need both forms.
std::string txxx(const std::string& description, const std::string& value, bool terminator = true) {
    return std::string(1, '\0') + description + std::string(1, '\0') + value + (terminator ? std::string(1, '\0') : "");
}

// The length has to be passed along because the held data contain zero bytes, at which a plain C
// string would end.
std::string heldBytes(unsigned char* data, int length) { return std::string(reinterpret_cast<char*>(data), length); }

TEST_F(ID3v2Read, EngineDataFramesInOneByteEncodings) {
    auto r = read(Tag(3)
                      .frame("TXXX", txxx("Veltracore Data", "QUJDRA==", false))
                      .frame("TXXX", txxx("Veltracore Fingerprint", "RkdQ", true))
                      .frame("TXXX", txxx("Orvanta Data", "T1JY", false))
                      .frame("TXXX", txxx("Orvanta AUID", "0f8fad5b-d9cb-469f-a165-70867728950e", false))
                      .frame("TXXX", txxx("Something else", "ignored"))
                      .bytes());
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    ASSERT_TRUE(r->getAnalysis(data, length, separator));
    // What is held is the description, a zero and the stored text just as it was: 15 + 1 + 8 = 24
    // bytes.
    EXPECT_EQ(heldBytes(data, length), std::string("Veltracore Data\0QUJDRA==", 24));
    EXPECT_TRUE(separator);
    // Here the count is 22 characters of description, a zero, 4 of value and the closing zero, 28
    // in all.
    ASSERT_TRUE(r->getFingerprint(data, length, separator));
    // Another program's terminator stays.
    EXPECT_EQ(heldBytes(data, length), std::string("Veltracore Fingerprint\0RkdQ\0", 28));
    // For these two fields only the value is kept, without the description in front.
    EXPECT_EQ(r->getExtAnalysis(), "T1JY");
    EXPECT_EQ(r->getExtAUID(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    // All four are TXXX frames, told apart by their descriptions, yet each has a slot and an
    // extent of its own.
    for (int slot : {SLOT_ANALYSIS, SLOT_FINGERPRINT, SLOT_EXT_ANALYSIS, SLOT_AUID})
        EXPECT_GE(r->getFrameStart(slot), 10) << slot;
    // Every one is at a different place.
    EXPECT_LT(r->getFrameStart(SLOT_ANALYSIS), r->getFrameStart(SLOT_FINGERPRINT));
    EXPECT_LT(r->getFrameStart(SLOT_EXT_ANALYSIS), r->getFrameStart(SLOT_AUID));
}

// A description that only begins like one of the engine's is another
// program's frame, in every encoding.
TEST_F(ID3v2Read, EngineDataNeedsItsWholeDescription) {
    // The first description repeats all 15 characters of Veltracore Data and adds one more, so a
    // comparison of just the beginning would accept it.
    auto r = read(Tag(3)
                      .frame("TXXX", txxx("Veltracore Data2", "QUJDRA=="))
                      .frame("TXXX", txxx("Orvanta Data Old", "T1JY"))
                      .frame("TXXX", txxx("Orvanta AUIDs", "x"))
                      .bytes());
    EXPECT_FALSE(r->hasAnalysis());
    EXPECT_EQ(r->getExtAnalysis(), "");
    EXPECT_EQ(r->getExtAUID(), "");
    for (int slot : {SLOT_ANALYSIS, SLOT_EXT_ANALYSIS, SLOT_AUID}) EXPECT_EQ(r->getFrameStart(slot), -1) << slot;
}

// Without stored data the answer is false, and the separator flag still
// tells the caller how this format would store it.
TEST_F(ID3v2Read, WithoutEngineDataTheSeparatorIsStillSet) {
    auto r = read(Tag(3).frame("TIT2", latin1Body(L"No data")).bytes());
    for (bool fingerprint : {false, true}) {
        SCOPED_TRACE(fingerprint);
        unsigned char* data = nullptr;
        int length = -1;
        // Starts as false, so the check below proves that the reader sets it even though it
        // returns false.
        bool separator = false;
        EXPECT_FALSE(fingerprint ? r->getFingerprint(data, length, separator)
                                 : r->getAnalysis(data, length, separator));
        EXPECT_TRUE(separator);
    }
}

TEST_F(ID3v2Read, EngineDataFramesInUtf16) {
    // Writes the whole frame in one byte order. With valueMark false, the value gets the opposite
    // mark while its units keep the order of the description, which makes a frame that contradicts
    // itself.
    auto utf16Txxx = [](const std::wstring& description, const std::wstring& value, bool bigEndianMark,
                        bool valueMark) {
        std::string mark = bigEndianMark ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
        std::string other = bigEndianMark ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
        return std::string(1, '\1') + mark + utf16Units(description, bigEndianMark) + std::string(2, '\0') +
               (valueMark ? mark : other) + utf16Units(value, bigEndianMark);
    };
    auto r = read(Tag(3)
                      .frame("TXXX", utf16Txxx(L"Veltracore Data", L"QUJD", true, true))
                      .frame("TXXX", utf16Txxx(L"Orvanta AUID", L"abc-DEF", false, true))
                      .bytes());
    unsigned char* data = nullptr;
    int length = 0;
    bool separator = false;
    ASSERT_TRUE(r->getAnalysis(data, length, separator));
    // UTF-16 data are held in the same one-byte form as data read from a Latin-1 frame, so a
    // caller need not know how the frame was stored: 15 + 1 + 4 = 20 bytes.
    EXPECT_EQ(heldBytes(data, length), std::string("Veltracore Data\0QUJD", 20));
    EXPECT_EQ(r->getExtAUID(), "abc-DEF");
    // The rule for text frames holds for data frames too: UTF-16 in a 2.3 tag marks the slot for
    // rewriting.
    EXPECT_TRUE(r->isDirty(SLOT_ANALYSIS));

    // The value's mark must repeat the description's.
    auto bad = read(Tag(3).frame("TXXX", utf16Txxx(L"Veltracore Data", L"QUJD", true, false)).bytes());
    EXPECT_FALSE(bad->getAnalysis(data, length, separator));
    EXPECT_EQ(bad->getFrameStart(SLOT_ANALYSIS), -1);
    EXPECT_NE(logText().find("Error decoding ID3 tag (mismatched BOM)"), std::string::npos);
}

TEST_F(ID3v2Read, ReplayGainPlayCountAndPopularimeter) {
    // The layout of a popularimeter: the address with its zero, one rating byte, then the play
    // counter in four bytes, highest first.
    auto popm = [](const std::string& email, int rating, uint32_t counter) {
        return email + std::string(1, '\0') + std::string(1, (char)rating) + bigEndian(counter, 4);
    };
    auto r = read(Tag(3)
                      .frame("TXXX", txxx("replaygain_track_gain", "-6.54 dB"))
                      .frame("TXXX", txxx("replaygain_track_peak", "0.988"))
                      .frame("TXXX", txxx("replaygain_album_gain", "+1.25 dB"))
                      .frame("TXXX", txxx("replaygain_album_peak", "1.0"))
                      .frame("POPM", popm("me@example.org", 196, 42))
                      .frame("POPM", popm("you@example.org", 1, 7))
                      .bytes());
    // The sign is read and the unit after the number is ignored, so the text -6.54 dB gives -6.54.
    EXPECT_DOUBLE_EQ(r->getTrackGain(), -6.54);
    EXPECT_DOUBLE_EQ(r->getTrackPeak(), 0.988);
    EXPECT_DOUBLE_EQ(r->getAlbumGain(), 1.25);
    EXPECT_DOUBLE_EQ(r->getAlbumPeak(), 1.0);
    std::string email;
    unsigned char rating = 0;
    int counter = 0;
    // Of two popularimeters the first is kept, as with text frames.
    EXPECT_TRUE(r->getPOPM(&email, &rating, &counter));
    EXPECT_EQ(email, "me@example.org");
    EXPECT_EQ(rating, 196);
    EXPECT_EQ(counter, 42);
    EXPECT_GE(r->getFrameStart(SLOT_POPM), 10);

    // A play count read first makes a popularimeter fail.
    auto counted = read(Tag(3).frame("TXXX", txxx("play_count", "17")).frame("POPM", popm("x@y", 5, 9)).bytes());
    counted->getPOPM(&email, &rating, &counter);
    EXPECT_EQ(counter, 17);
    // The variables still hold the address and rating of the reader above, so these checks also
    // show that getPOPM overwrites them when there is nothing to report.
    EXPECT_EQ(email, "");
    EXPECT_EQ(rating, 0);
    EXPECT_EQ(counted->getFrameStart(SLOT_POPM), -1);

    // A short popularimeter has no counter.
    auto shortOne = read(Tag(3).frame("POPM", std::string("a@b\0\x05", 5)).bytes());
    shortOne->getPOPM(&email, &rating, &counter);
    EXPECT_EQ(email, "a@b");
    EXPECT_EQ(rating, 5);
    // The variable held 17 from the reader before, so the zero must really have been written.
    EXPECT_EQ(counter, 0);
}

TEST_F(ID3v2Read, PlainFrameSizesInVersion4AreReadAndListedForRepair) {
    // A 300-byte value: as a plain number its size bytes have no top bit
    // set, so only the frame that follows tells the two readings apart.
    std::wstring longTitle(299, L'x');
    std::wstring longArtist(200, L'y');  // plain size 201 = 00 00 00 C9: top bit set
    Tag tag(4);
    // The last argument writes the size as a plain number. 300 is 00 00 01 2C; read with seven
    // bits to a byte, as version 2.4 wants it, that is 1 * 128 + 44 = 172. The next header would
    // then be looked for in the middle of the title, where there are only x characters, and this
    // is how the wrong reading is found out.
    tag.frame("TIT2", latin1Body(longTitle), 0, true);
    tag.frame("TPE1", latin1Body(longArtist), 0, true);
    tag.frame("TALB", latin1Body(L"Album"));
    auto r = read(tag.padding(16).bytes());
    EXPECT_EQ(r->getName(), longTitle);
    EXPECT_EQ(r->getArtist(), longArtist);
    EXPECT_EQ(r->getAlbum(), L"Album");
    // Only the two plain sizes are listed; the album's size is in the proper form.
    ASSERT_EQ(r->getMalformedSizes().size(), 2u);
    // The positions are those of the size bytes, counted from the end of the tag header. They come
    // after the four letters of the frame id, so the first is at 4 and the second at 10 + 300 + 4
    // = 314.
    EXPECT_EQ(r->getMalformedSizes()[0], 4u);
    EXPECT_EQ(r->getMalformedSizes()[1], 10u + 300u + 4u);
}

TEST_F(ID3v2Read, HeaderFlagsAndVersions) {
    std::string title = latin1Body(L"Title");
    // Each refused header stands in front of a sound title frame, so an empty title can only come
    // from the refusal and not from the frame.
    struct Case {
        const char* name;
        std::string bytes;
        bool tag;
    } cases[] = {
        {"footer flag", Tag(4).headerFlags(0x10).frame("TIT2", title).bytes(), false},
        {"unknown flag bit", Tag(3).headerFlags(0x01).frame("TIT2", title).bytes(), false},
        {"unsynchronisation flag", Tag(3).headerFlags(0x80).frame("TIT2", title).bytes(), true},
        {"experimental flag", Tag(3).headerFlags(0x20).frame("TIT2", title).bytes(), true},
        {"version 5", Tag(5).frame("TIT2", title).bytes(), false},
        {"size zero", Tag(3).frame("TIT2", title).bytesWithSize(0), false},
        {"no ID3 marker", "ID4" + Tag(3).frame("TIT2", title).bytes().substr(3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.bytes);
        EXPECT_EQ(r->hasV2(), c.tag);
        EXPECT_EQ(r->getName(), c.tag ? L"Title" : L"");
        if (!c.tag) {
            // A refused header must leave nothing behind. Even its size and version read as zero,
            // just as if the file had no tag.
            EXPECT_EQ(r->getTagSize(), 0u);
            EXPECT_EQ(r->getMajorVersion(), 0);
        }
    }
}

TEST_F(ID3v2Read, LengthTextBelowOneSecondIsReplacedByTheComputedLength) {
    auto shortText = read(Tag(3).frame("TLEN", latin1Body(L"500")).bytes());
    // 500 milliseconds are below one second, so the text is replaced by the length computed from
    // the audio. This file has no audio, which makes it 0.
    EXPECT_EQ(shortText->getLengthText(), L"0");
    auto kept = read(Tag(3).frame("TLEN", latin1Body(L"240000")).bytes());
    EXPECT_EQ(kept->getLengthText(), L"240000");
    EXPECT_EQ(kept->getSeconds(), 240);
}

TEST_F(ID3v2Read, DecodingErrorsAreLoggedWithThePath) {
    // After the mark only one byte is left, half of a UTF-16 unit. The title is dropped, but
    // parsing goes on with the next frame, since the size of the bad one was sound.
    auto odd = read(Tag(3).frame("TIT2", std::string("\1\xFF\xFEx", 4)).frame("TPE1", latin1Body(L"Artist")).bytes());
    EXPECT_EQ(odd->getName(), L"");
    EXPECT_EQ(odd->getArtist(), L"Artist");
    std::string text = logText();
    EXPECT_NE(text.find("Error decoding ID3 tag (invalid encoding)"), std::string::npos);
    EXPECT_NE(text.find(dir.path()), std::string::npos);

    // Without a mark the units are read in little-endian order, so 61 00 62 00 gives ab.
    auto noMark = read(Tag(3).frame("TIT2", std::string("\1a\0b\0", 5)).bytes());
    EXPECT_EQ(noMark->getName(), L"ab");
    auto missing = read(Tag(3).frame("TIT2", std::string("\1ab", 3)).bytes());
    // The two bytes 61 62 form one little-endian unit, 0x6261, which is this character.
    EXPECT_EQ(missing->getName(), L"\u6261");
    EXPECT_NE(logText().find("Error decoding ID3 tag (Missing BOM)"), std::string::npos);
}

TEST_F(ID3v2Read, UnreadableFilesGiveAnEmptyReader) {
    // The constructor has no return value and the test expects no exception, so a file that cannot
    // be opened shows only through empty fields and zero sizes.
    ID3Reader missing(wide(dir.file("absent.mp3")), false);
    EXPECT_EQ(missing.getName(), L"");
    EXPECT_EQ(missing.getSeconds(), 0);
    EXPECT_EQ(missing.getBytes(), 0u);
    EXPECT_FALSE(missing.hasV2());
    EXPECT_TRUE(missing.isWriter());  // every ID3 reader is also its writer
    auto empty = read("");
    EXPECT_EQ(empty->getName(), L"");
    EXPECT_FALSE(empty->hasV1());
}

TEST_F(ID3v2Read, ReadingCanBeSwitchedOff) {
    auto r = [&] {
        testsupport::ScopedValue off(readTags, false);
        // The file has both an ID3v2 tag and an ID3v1 record, because the switch must turn off
        // both. It only needs to be off while the reader is being built.
        return read(Tag(3).frame("TIT2", latin1Body(L"Title")).bytes() + id3v1("V1 title", "", "", "", "", 1, 17));
    }();
    EXPECT_EQ(r->getName(), L"");
    EXPECT_EQ(r->getGenre(), L"");
    EXPECT_FALSE(r->hasV2());
}

// Malformed and truncated tags: each keeps the sound frames in front of
// the fault and never reads outside the tag (run under AddressSanitizer).
TEST_F(ID3v2Read, MalformedTagsKeepTheSoundFields) {
    // The bare title frame without the 10-byte tag header, so that it can be put in front of any
    // damaged bytes within a new tag.
    const std::string good = Tag(3).frame("TIT2", latin1Body(L"Sound")).bytes().substr(10);
    auto v3 = [&](const std::string& rest) { return Tag(3).raw(good + rest).bytes(); };
    auto v4 = [&](const std::string& rest) { return Tag(4).frame("TIT2", utf8Body(L"Sound")).raw(rest).bytes(); };
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring title;
    };
    // A sound tag with two frames. Cutting its last three bytes leaves a header that promises more
    // than the file has, and the artist frame loses its end.
    const std::string fullTag =
        v3(std::string("TPE1") + bigEndian(7, 4) + std::string(2, '\0') + latin1Body(L"Artist"));
    // Most cases put the title first and the fault behind it, so the title must survive. The plain
    // size 0x7F7F has no top bit set, so both readings are possible, 32639 as a plain number and
    // 16383 with seven bits to a byte, and both lead past the tag. The four bytes TPE1 at the end
    // of the 2.2 tag are fewer than the six of a frame header.
    const Case cases[] = {
        {"tag size past the end of the file", fullTag.substr(0, fullTag.size() - 3), L"Sound"},
        {"tag cut inside the header", fullTag.substr(0, 8), L""},
        {"tag of only a header", Tag(3).bytesWithSize(100), L""},
        {"bad synchsafe tag size", Tag(3).raw(good).bytesWithSize(0xFFFFFFF).replace(6, 4, "\xFF\xFF\xFF\xFF"),
         L"Sound"},
        {"frame size past the tag", v3("TPE1" + bigEndian(5000, 4) + std::string(2, '\0') + "Artist"), L"Sound"},
        {"frame size of all ones", v3("TPE1" + std::string(4, '\xFF') + std::string(2, '\0') + "x"), L"Sound"},
        {"empty frames",
         v3("TPE1" + bigEndian(0, 4) + std::string(2, '\0') + "TALB" + bigEndian(0, 4) + std::string(2, '\0')),
         L"Sound"},
        {"frames of one byte",
         v3("COMM" + bigEndian(1, 4) + std::string(3, '\0') + "APIC" + bigEndian(1, 4) + std::string(3, '\0') + "TXXX" +
            bigEndian(1, 4) + std::string(3, '\0') + "POPM" + bigEndian(1, 4) + std::string(2, '\0') + "a" + "USLT" +
            bigEndian(1, 4) + std::string(3, '\0')),
         L"Sound"},
        {"comment without terminators", v3("COMM" + bigEndian(6, 4) + std::string(2, '\0') + std::string("\1engab", 6)),
         L"Sound"},
        {"picture without terminators", v3("APIC" + bigEndian(9, 4) + std::string(2, '\0') + "\0image/pn"s), L"Sound"},
        {"utf-16 picture description without terminator",
         v3("APIC" + bigEndian(16, 4) + std::string(2, '\0') +
            std::string("\1image/png\0\3\xFF\xFE"
                        "a\0",
                        16)),
         L"Sound"},
        {"user text without terminator", v3("TXXX" + bigEndian(10, 4) + std::string(2, '\0') + "\0Veltracor"s),
         L"Sound"},
        {"utf-16 user text without terminator",
         v3("TXXX" + bigEndian(7, 4) + std::string(2, '\0') + std::string("\1\xFF\xFEx\0y\0", 7)), L"Sound"},
        {"utf-16 user text of odd length",
         v3("TXXX" + bigEndian(4, 4) + std::string(2, '\0') + std::string("\1\xFF\xFE\0", 4)), L"Sound"},
        {"popularimeter without terminator", v3("POPM" + bigEndian(5, 4) + std::string(2, '\0') + "a@b.c"), L"Sound"},
        {"unknown frame with garbage", v3("ZZZZ" + bigEndian(3, 4) + std::string(2, '\0') + "abc"), L"Sound"},
        {"frame header cut by the tag end", v3("TPE1" + bigEndian(5, 4)), L"Sound"},
        {"unsynchronised tag",
         Tag(3)
             .headerFlags(0x80)
             .raw(good + "APIC" + bigEndian(8, 4) + std::string(2, '\0') + std::string("\0\xFF\0\xE0\0\x03\0x", 8))
             .bytes(),
         L"Sound"},
        {"extended header", Tag(3).headerFlags(0x40).raw(bigEndian(6, 4) + std::string(6, '\0') + good).bytes(),
         L"Sound"},
        {"2.4 plain size that leads nowhere", v4("TPE1" + bigEndian(0x7F7F, 4) + std::string(2, '\0') + "x"), L"Sound"},
        {"2.2 frame cut short", Tag(2).frame("TT2", latin1Body(L"Sound")).raw("TP1" + bigEndian(90, 3) + "x").bytes(),
         L"Sound"},
        {"2.2 tag with a 4-byte frame id", Tag(2).frame("TT2", latin1Body(L"Sound")).raw("TPE1").bytes(), L"Sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.bytes);
        EXPECT_EQ(r->getName(), c.title);
        // The tag size leaves out the 10-byte header and is 0 when there is no tag, so the header
        // is added only in the first case. The sum is made in 64 bits, where a very large size
        // cannot wrap around and pass the check.
        EXPECT_LE((uint64_t)r->getTagSize() + (r->getTagSize() ? 10 : 0), (uint64_t)c.bytes.size());
        EXPECT_LE(r->getParseEnd(), r->getTagSize());
        // With audio after it the scan stays inside the file too.
        auto scanned = read(c.bytes + frames(FrameShape{}, 40), false);
        // For the tag with its end cut off, the promised size now reaches into the audio frames
        // that follow. The title lies in front of that and must come out the same.
        EXPECT_EQ(scanned->getName(), c.title);
    }
}

// Random damage to a tag that holds every kind of frame: whatever the bytes,
// the reader stays inside the file and the tag (run under AddressSanitizer).
TEST_F(ID3v2Read, DamagedTagsNeverReadOutsideTheirBytes) {
    for (int version : {2, 3, 4}) {
        const char* const* ids = version == 2 ? FRAME_TAG_OLD : FRAME_TAG;
        Tag tag(version);
        tag.frame(ids[SLOT_TITLE], utf16Body(L"Title \u263a", false));
        tag.frame(ids[SLOT_ARTIST], latin1Body(L"Artist"));
        // The literal is split because a hexadecimal escape takes in all hex digits that follow:
        // with the d directly behind it, \xFE would be read as \xFEd.
        tag.frame(ids[SLOT_COMMENTS], std::string("\1eng\xFF\xFE"
                                                  "d\0\0\0\xFF\xFE"
                                                  "c\0",
                                                  14));
        tag.frame(ids[SLOT_LYRICS], std::string("\0engdesc\0words", 14));
        // The 2.2 form has a three-letter format in place of a MIME type, so the helper for APIC
        // bodies cannot build it.
        tag.frame(ids[SLOT_PICTURE],
                  version == 2 ? std::string("\0JPG\3d\0data", 11) : apic(1, "image/jpeg", 3, L"d", "data"));
        tag.frame(ids[SLOT_ANALYSIS], txxx("Veltracore Data", "QUJD"));
        tag.frame(ids[SLOT_POPM], std::string("a@b\0\x10\0\0\0\x05", 9));
        tag.frame(ids[SLOT_GENRE], latin1Body(L"(17)"));
        const std::string original = tag.padding(32).bytes();
        // The seed is fixed for each version, so the same damage comes in every run, and the round
        // number in a failure message is enough to find it again.
        writetest::ByteDamager damager(12345u + (unsigned)version);
        for (int round = 0; round < 300; ++round) {
            std::string damaged = damager.damage(original, 6, 0, 4);
            // Keep the marker most of the time so that the frames are parsed.
            if (round % 5 != 0 && damaged.size() >= 3) damaged.replace(0, 3, "ID3");
            // Four rounds in five have the marker put back. Every fifth is read with whatever the
            // damage left, so headers that are no longer recognised get tested as well.
            auto r = read(damaged);
            ASSERT_LE((uint64_t)r->getTagSize() + (r->getTagSize() ? 10 : 0), (uint64_t)damaged.size()) << round;
            ASSERT_LE(r->getParseEnd(), r->getTagSize()) << round;
            for (int slot = 0; slot < ID3_SLOTS; ++slot) {
                if (r->getFrameStart(slot) < 0) continue;
                // The last offset is inclusive and counts from the start of the file, so the
                // highest valid one is the 10 header bytes plus the tag size minus 1, that is, the
                // size plus 9.
                ASSERT_LE(r->getFrameLast(slot), (int)r->getTagSize() + 9) << round << " " << slot;
            }
            int length = 0;
            std::string mime;
            std::unique_ptr<unsigned char[]> image(r->getImage(&length, mime));
            // A picture is cut from the tag, so a length above the size of the file could only
            // come from a damaged size that was believed.
            ASSERT_LE(length, (int)damaged.size()) << round;
        }
    }
}

}  // namespace
