/*
 * Checks the binary record streams by writing values to memory or to a temporary file, comparing
 * the exact bytes, and reading them back in the order they were written. Most tests feed the bytes
 * of a memory output straight into a memory input; the file tests do the same through a descriptor
 * and its buffer. The tests share two pieces of global state: a replaced array `new` that records
 * sizes while a flag is set, and the log settings, which a fixture redirects and puts back.
 * Strings and blocks handed out by the read functions are arrays that the tests release with
 * `delete[]`.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/FileUtil.h"
#include "foundation/log.h"
#include "tests/support/TempDir.h"

// The largest array allocation made while `tracking` is set, so a test can
// show that a corrupt length is refused before anything is allocated for it.
static std::atomic<bool> tracking{false};
// Has to be set to 0 before `tracking` is switched on, since it otherwise keeps the maximum of the
// previous run. Plain `new` and `malloc` do not pass through the hook and are not counted.
static std::atomic<size_t> largestArray{0};

// Replaces array `new` for the whole test program, not just for this file. The size is recorded
// before `malloc` runs, so a huge request shows up even if it then fails. A request for 0 bytes
// asks for 1, because `malloc(0)` may return null, which would be taken for lack of memory.
void* operator new[](size_t size) {
    if (tracking && size > largestArray) largestArray = size;
    void* p = malloc(size ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// Must stay paired with the `malloc` above: storage from the replaced `new[]` has to go back
// through `free`.
void operator delete[](void* p) noexcept { free(p); }
// The compiler may pick this sized form when it knows the size. `free` has no use for the size, so
// both forms do the same.
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

using Bytes = std::vector<unsigned char>;

// Gives two upper-case digits per byte with one blank between bytes and none at the ends: {0,
// 0xC3} becomes "00 C3". An empty vector gives an empty string.
std::string hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) out += ' ';
        // The elements are unsigned, so the shift gives 0 to 15 and can index `digits` directly:
        // 0xC3 gives 12, which is 'C', and the mask below gives 3.
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Each call encodes into a new output, so no case sees bytes of another. The lambdas take a
// `DataOutput&`, which means the writing goes through the base interface.
template <class Fn>
std::string written(Fn fn) {
    BufferDataOutput out;
    fn(out);
    return hex(out.bytes);
}

// Takes ownership of the array and frees it. Null turns into the text "<null>", so a comparison
// can tell an absent string from an empty one. The copy ends at the first zero character, so texts
// with embedded zeros need another comparison.
std::wstring takeWide(wchar_t* p) {
    std::wstring s = p ? p : L"<null>";
    delete[] p;
    return s;
}

// Strings start with a two-byte count of encoded bytes, not of characters: A, e-acute and the euro
// sign take 1 + 2 + 3 = 6, hence "00 06". Numbers are stored with the high byte first. U+1F600 is
// cut to its low 16 bits, F600, and stored in three bytes as EF 98 80.
TEST(StreamEncoding, ByteExamples) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty string", written([](DataOutput& o) { o.writeUTF(L""); }), "00 00"},
        {"A e-acute euro", written([](DataOutput& o) { o.writeUTF(L"A\u00E9\u20AC"); }), "00 06 41 C3 A9 E2 82 AC"},
        {"character above U+FFFF", written([](DataOutput& o) { o.writeUTF(L"\U0001F600"); }), "00 03 EF 98 80"},
        {"narrow Latin-1 byte", written([](DataOutput& o) { o.writeUTF("\xE9"); }), "00 02 C3 A9"},
        {"double 1.0", written([](DataOutput& o) { o.writeDouble(1.0); }), "3F F0 00 00 00 00 00 00"},
        {"short -2", written([](DataOutput& o) { o.writeShort(-2); }), "FF FE"},
        {"int", written([](DataOutput& o) { o.writeInt(0x01020304); }), "01 02 03 04"},
        {"long -1", written([](DataOutput& o) { o.writeLong(-1); }), "FF FF FF FF FF FF FF FF"},
        {"booleans and byte", written([](DataOutput& o) {
             o.writeBoolean(true);
             o.writeBoolean(false);
             o.writeUnsignedByte(200);
         }),
         "01 00 C8"},
        {"present empty string", written([](DataOutput& o) { FileUtil::writeString(o, L""); }), "01 00 00"},
        {"absent string", written([](DataOutput& o) { FileUtil::writeString(o, nullptr); }), "00"},
        {"null as empty", written([](DataOutput& o) { FileUtil::writeUTF(o, (const wchar_t*)nullptr); }), "00 00"},
        {"null data block", written([](DataOutput& o) { FileUtil::writeData(o, nullptr, 5); }), "00 00 00 00"},
        {"data block", written([](DataOutput& o) {
             // A block is a four-byte length followed by the raw bytes. With a null pointer the
             // length is written as 0, whatever length was passed in.
             unsigned char d[2] = {9, 8};
             FileUtil::writeData(o, d, 2);
         }),
         "00 00 00 02 09 08"},
        {"cached A B A null", written([](DataOutput& o) {
             // The map gives each new text the next number, starting at 1. A and B are written as
             // number plus text, the second A as 00 00 00 01 alone, and null as number 0, which no
             // text can have.
             std::map<std::wstring, int> table;
             FileUtil::writeCachedString(o, L"A", table);
             FileUtil::writeCachedString(o, L"B", table);
             FileUtil::writeCachedString(o, L"A", table);
             FileUtil::writeCachedString(o, nullptr, table);
         }),
         "00 00 00 01 00 01 41 00 00 00 02 00 01 42 00 00 00 01 00 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.bytes) << c.what;
}

// The count in front of a string has 16 bits, so 65535 encoded bytes are the most it can describe.
// The test goes exactly to that limit and then one byte past it.
TEST(StreamEncoding, StringLengthLimit) {
    BufferDataOutput out;
    std::wstring fits(65535 / 3, L'\u20AC');  // 21845 * 3 = 65535 bytes
    out.writeUTF(fits.c_str());
    // Two bytes of count and 65535 bytes of text. The count itself is then FF FF.
    EXPECT_EQ(65537u, out.bytes.size());
    EXPECT_EQ(0xFF, out.bytes[0]);
    EXPECT_EQ(0xFF, out.bytes[1]);

    BufferDataOutput over;
    std::wstring tooLong = fits + L"A";
    // What is thrown is a plain `const char*`, not a `std::exception`, so a handler for the latter
    // would not catch it.
    try {
        over.writeUTF(tooLong.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ("UTFDataFormatException", text);
    }
    // The length is checked before anything is put into the output. A count or half a text left
    // behind would shift every value written after it.
    EXPECT_TRUE(over.bytes.empty());
    std::string narrow(32768, '\xE9');  // 65536 encoded bytes
    EXPECT_THROW(over.writeUTF(narrow.c_str()), const char*);
    EXPECT_TRUE(over.bytes.empty());
    over.writeInt(7);  // still usable
    EXPECT_EQ(4u, over.bytes.size());

    bool failed = false;
    BufferDataInput in("big", out.bytes.data(), (int)out.bytes.size());
    EXPECT_EQ(fits, takeWide(in.readUTF(failed)));
    EXPECT_FALSE(failed);
}

// The count decides where the next value begins, even when decoding stops early. In {0, 4, 'a',
// 0x85, 'b', 'c'} the text ends at 0x85, yet 'b' and 'c' are consumed as well.
TEST(StreamDecoding, StringsConsumeExactlyTheirCount) {
    struct Case {
        const char* what;
        Bytes bytes;  // a string, then the int 0x11223344
        std::wstring text;
    } cases[] = {
        {"C0 80 is the character 0", {0, 4, 'a', 0xC0, 0x80, 'b'}, std::wstring(L"a\0b", 3)},
        {"00 byte is the character 0", {0, 3, 'a', 0, 'b'}, std::wstring(L"a\0b", 3)},
        {"stray continuation byte ends the text", {0, 4, 'a', 0x85, 'b', 'c'}, L"a"},
        {"four-byte lead ends the text", {0, 5, 'a', 0xF0, 0x9F, 0x98, 0x80}, L"a"},
        {"lead byte as the last counted byte", {0, 2, 'a', 0xC3}, L"a"},
        {"three-byte form cut by the count", {0, 3, 'a', 0xE2, 0x82}, L"a"},
        {"plain", {0, 5, 'h', 0xC3, 0xA9, 'l', 'o'}, L"h\u00E9lo"},
    };
    for (const auto& c : cases) {
        Bytes data = c.bytes;
        // A known int directly behind the string serves as a marker: if the string took one byte
        // too many or too few, the int read afterwards would not be 0x11223344.
        for (unsigned char b : {0x11, 0x22, 0x33, 0x44}) data.push_back(b);
        BufferDataInput in("s", data.data(), (int)data.size());
        bool failed = false;
        wchar_t* text = in.readUTF(failed);
        // Stops here on null, since the comparison that follows reads through the pointer. Its
        // count of size + 1 also covers the terminating zero, so a text that runs on too long is
        // noticed.
        ASSERT_NE(nullptr, text) << c.what;
        // Compare over the counted characters: the C string may end early.
        EXPECT_EQ(0, wmemcmp(c.text.data(), text, c.text.size() + 1)) << c.what;
        delete[] text;
        EXPECT_EQ(0x11223344, in.readInt(failed)) << c.what;
        EXPECT_FALSE(failed) << c.what;
    }
}

// The stored bytes are an e-acute that was encoded twice. One decoding gives the characters C3 and
// A9; a stream with the flag set takes these two as bytes again and gets U+00E9.
TEST(StreamDecoding, LegacyDecodingIsPerStream) {
    const Bytes stored = {0, 4, 0xC3, 0x83, 0xC2, 0xA9};
    BufferDataInput legacy("old cache", stored.data(), (int)stored.size());
    BufferDataInput current("new", stored.data(), (int)stored.size());
    // The flag belongs to this one input and has to be set before the read. `current` reads the
    // same bytes without it and returns both characters.
    legacy.fixUTFBug = true;
    bool failed = false;
    EXPECT_EQ(L"\u00E9", takeWide(legacy.readUTF(failed)));
    EXPECT_EQ(L"\u00C3\u00A9", takeWide(current.readUTF(failed)));
    EXPECT_FALSE(failed);

    // A character above 255 keeps the low byte of its accent fold.
    const Bytes accented = {0, 3, 0xC4, 0x81, 'z'};  // U+0101, z
    // U+0101 ends up as 0x01, and the z behind it is decoded as usual. In the expected literal the
    // escape `\x01` stops at z because that is not a hexadecimal digit.
    BufferDataInput old("old", accented.data(), (int)accented.size());
    old.fixUTFBug = true;
    EXPECT_EQ(L"\x01z", takeWide(old.readUTF(failed)));
}

// Sends the log of each test to a file of its own in a temporary directory, so the tests can
// compare the complete log text. The global settings are saved first and put back afterwards, as
// other tests in the same program use them too.
class StreamFailure : public ::testing::Test {
protected:
    void SetUp() override {
        logPath = expand(dir.file("engine.log"));
        savedFile = logFile;
        savedLogex = logex;
        // The global now points into the characters of `logPath`. That string must not be changed
        // or destroyed until `TearDown` has put the old pointer back.
        logFile = logPath.data();
        logex = true;
    }
    void TearDown() override {
        logFile = savedFile;
        logex = savedLogex;
    }
    // Returns everything logged since the test began, or since the file was last removed, so
    // expected texts have to include earlier lines.
    std::string logText() const { return testsupport::readFile(dir.file("engine.log")); }

    testsupport::TempDir dir;
    std::wstring logPath;
    wchar_t* savedFile = nullptr;
    bool savedLogex = false;
};

TEST_F(StreamFailure, TruncatedStreamFailsOnceAndLaterReadsGiveZero) {
    const Bytes three = {1, 2, 3};
    BufferDataInput in("Server Request", three.data(), 3);
    bool failed = false;
    // An int needs four bytes and three are there. The read gives 0 and sets both the caller's
    // flag and the stream's own `failed`.
    EXPECT_EQ(0, in.readInt(failed));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(in.failed);
    EXPECT_EQ("Too few bytes", in.failMessage);
    // Three bytes would have been enough for a short, but a stream that has failed once gives zero
    // or null from then on.
    EXPECT_EQ(0, in.readShort(failed));
    EXPECT_EQ(nullptr, in.readUTF(failed));
    // The first message is kept, and a later failure is not logged again. The exact comparison of
    // the log below would show a second line.
    in.setFailed("another message");
    EXPECT_EQ("Too few bytes", in.failMessage);
    EXPECT_EQ("[Server Request] Read failed: Too few bytes\n", logText());

    // A stream without a name logs its failure without the bracketed prefix. With length 0 even a
    // one-byte read fails.
    BufferDataInput unnamed("", three.data(), 0);
    bool f2 = false;
    EXPECT_FALSE(unnamed.readBoolean(f2));
    EXPECT_TRUE(f2);
    EXPECT_EQ("[Server Request] Read failed: Too few bytes\nRead failed: Too few bytes\n", logText());
}

TEST_F(StreamFailure, ReadDoubleAfterAnEarlierFailureIsZero) {
    BufferDataOutput out;
    out.writeDouble(2.5);
    BufferDataInput in("d", out.bytes.data(), (int)out.bytes.size());
    // The stream itself is intact here and holds a full double. The flag passed in is enough to
    // make the result 0.0, so a record that already failed does not pick up a stray value.
    bool failed = true;  // set by an earlier read of the record
    EXPECT_EQ(0.0, in.readDouble(failed));
    // A new input starts at the first byte again, whatever the call above consumed. 2.5 has an
    // exact binary form, so it can be compared for equality.
    BufferDataInput again("d", out.bytes.data(), (int)out.bytes.size());
    bool ok = false;
    EXPECT_EQ(2.5, again.readDouble(ok));
    EXPECT_FALSE(ok);
}

// Four data bytes follow the length, so 5 is the smallest length that cannot be satisfied. The
// memory input and the file input must refuse it alike.
TEST_F(StreamFailure, CorruptLengthsAreRefusedWithoutAllocating) {
    struct Case {
        const char* what;
        int length;
    } cases[] = {{"huge", 0x7FFFFFF0}, {"negative", -5}, {"one beyond", 5}};
    for (const auto& c : cases) {
        BufferDataOutput out;
        out.writeInt(c.length);
        for (int i = 0; i < 4; ++i) out.put((unsigned char)i);
        std::string path = dir.file(std::string("corrupt-") + c.what);
        {
            // The inner scope ends the writing before the file is opened for reading. The bytes
            // are still in the output's buffer until `close` writes them.
            FileDataOutput file;
            ASSERT_TRUE(file.open(expand(path).c_str()));
            for (unsigned char b : out.bytes) file.put(b);
            file.close();
        }
        BufferDataInput memory("m", out.bytes.data(), (int)out.bytes.size());
        FileDataInput disk;
        ASSERT_TRUE(disk.open(expand(path).c_str()));
        // The casts give both elements the same type, which the braced list needs.
        for (DataInput* in : {(DataInput*)&memory, (DataInput*)&disk}) {
            bool failed = false;
            // A non-null value that is never dereferenced. It makes the null check below
            // meaningful: the call has to set the pointer itself.
            unsigned char* data = reinterpret_cast<unsigned char*>(1);
            int length = 0;
            largestArray = 0;
            // Tracking covers this single call, so arrays allocated by the test framework or by
            // the setup do not count.
            tracking = true;
            FileUtil::readData(*in, data, length, failed);
            tracking = false;
            EXPECT_TRUE(failed) << c.what;
            EXPECT_TRUE(in->failed) << c.what;
            EXPECT_EQ(nullptr, data) << c.what;
            // The length is reported as it stood in the stream, even though it was refused.
            // Callers therefore have to look at the flag or the pointer before they use it.
            EXPECT_EQ(c.length, length) << c.what;
            // Leaves room for small arrays the call may need. The huge length, 2147483632, is far
            // above the bound.
            EXPECT_LT(largestArray.load(), 4096u) << c.what;
        }
    }
}

TEST(RecordHelpers, CachedStringsShareOneTableEntry) {
    BufferDataOutput out;
    std::map<std::wstring, int> writeTable;
    // The cast on the last element keeps the list at one type; a bare `nullptr` would leave the
    // type of the list undecided.
    for (const wchar_t* t : {L"A", L"B", L"A", (const wchar_t*)nullptr})
        FileUtil::writeCachedString(out, t, writeTable);
    BufferDataInput in("c", out.bytes.data(), (int)out.bytes.size());
    // Owns the strings. The pointers returned by `readCachedString` point to the same arrays, so
    // they must not be freed on their own and last no longer than the table's entries.
    std::vector<const wchar_t*> table;
    bool failed = false;
    const wchar_t* a1 = FileUtil::readCachedString(in, table, failed);
    const wchar_t* b = FileUtil::readCachedString(in, table, failed);
    const wchar_t* a2 = FileUtil::readCachedString(in, table, failed);
    const wchar_t* none = FileUtil::readCachedString(in, table, failed);
    EXPECT_FALSE(failed);
    EXPECT_STREQ(L"A", a1);
    EXPECT_STREQ(L"B", b);
    // Compares addresses, not text: the second A is the very array that was read for the first
    // one. The null at the end adds no entry, which leaves two.
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(nullptr, none);
    ASSERT_EQ(2u, table.size());

    // An index beyond the table, or a negative one, announces a new string.
    BufferDataOutput more;
    // The table holds two strings at this point, so 7 refers to none of them and a text has to
    // follow. C is appended at position 2 of the table, whatever number announced it.
    more.writeInt(7);
    more.writeUTF(L"C");
    more.writeInt(-1);
    more.writeUTF(L"D");
    BufferDataInput moreIn("c2", more.bytes.data(), (int)more.bytes.size());
    EXPECT_STREQ(L"C", FileUtil::readCachedString(moreIn, table, failed));
    EXPECT_STREQ(L"D", FileUtil::readCachedString(moreIn, table, failed));
    EXPECT_FALSE(failed);
    ASSERT_EQ(4u, table.size());
    EXPECT_STREQ(L"C", table[2]);
    for (const wchar_t* t : table) delete[] t;
}

// `writeString` puts a presence byte in front and so keeps null and empty apart. `writeUTF` has no
// such byte, and `readUTF` gives null for an empty text. That is why the third string comes back
// as "<null>" although an empty one was written.
TEST(RecordHelpers, NullAwareStringsPasswordsAndSkips) {
    BufferDataOutput out;
    FileUtil::writeString(out, L"");
    FileUtil::writeString(out, nullptr);
    FileUtil::writeUTF(out, L"");
    FileUtil::writeUTF(out, "caf\xE9");
    FileUtil::writePassword(out, "s3cret!");
    out.writeInt(42);
    BufferDataInput in("p", out.bytes.data(), (int)out.bytes.size());
    bool failed = false;
    EXPECT_EQ(L"", takeWide(FileUtil::readString(in, failed)));
    EXPECT_EQ(L"<null>", takeWide(FileUtil::readString(in, failed)));
    EXPECT_EQ(L"<null>", takeWide(FileUtil::readUTF(in, failed)));
    EXPECT_EQ(L"caf\u00E9", takeWide(FileUtil::readUTF(in, failed)));
    // The four strings take 3 + 1 + 2 + 7 = 13 bytes, which is also the sum here. Four more bytes
    // come before the seven scrambled characters, hence the + 4 below.
    size_t passwordAt = 2 + 1 + 2 + 2 + 6;
    std::string stored(out.bytes.begin() + passwordAt + 4, out.bytes.begin() + passwordAt + 4 + 7);
    EXPECT_NE("s3cret!", stored);  // scrambled on disk
    EXPECT_EQ("s3cret!", FileUtil::readPassword(in, failed));
    // 42 was written as the int 00 00 00 2A. Skipping three bytes leaves the last one, and after
    // that the stream is used up, so skipping one more has to fail.
    EXPECT_TRUE(FileUtil::skipBytes(in, 3, failed));
    EXPECT_EQ(42, in.readUnsignedByte(failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(FileUtil::skipBytes(in, 1, failed));
    EXPECT_TRUE(failed);
}

// Every value kind, written through the file output across its 2048-byte
// buffer and read back through the file input.
TEST(FileStreams, RecordRoundTripAcrossBufferBoundaries) {
    testsupport::TempDir dir;
    std::wstring path = expand(dir.file("record.bin"));
    // Longer than the 2048-byte buffer, so one block alone has to cross its boundary.
    Bytes block(3000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = (unsigned char)(i * 37);
    const wchar_t* texts[] = {L"A", L"B", L"A", nullptr};
    const int repeats = 40;
    {
        FileDataOutput out;
        ASSERT_TRUE(out.open(path.c_str()));
        // Kept across all rounds: the texts A and B are written in the first round, and later
        // rounds store their numbers alone. The reading side needs one table for the whole file in
        // the same way.
        std::map<std::wstring, int> table;
        for (int r = 0; r < repeats; ++r) {
            out.writeUnsignedByte((unsigned char)(250 + r % 6));
            out.writeBoolean(r % 2 == 0);
            out.writeShort((short)(-300 * r));
            out.writeInt(-100000 * r);
            // Goes beyond 32 bits from round 1 on, so a long cut to an int would not survive the
            // round trip.
            out.writeLong(-(1LL << 40) * r);
            out.writeDouble(r * 0.1 - 1e300);
            out.writeUTF(L"x\u00E9\u20AC\U0001F600");
            out.writeUTF("n\xE9");
            FileUtil::writeString(out, r % 3 ? L"s" : nullptr);
            for (const wchar_t* t : texts) FileUtil::writeCachedString(out, t, table);
            // The block is present in rounds 0, 10, 20 and 30. Otherwise the pointer is null and
            // the length 3000 is still passed, which must be stored as 0.
            FileUtil::writeData(out, r % 10 == 0 ? block.data() : nullptr, (int)block.size());
        }
        // Writes what is left in the buffer, so `failed` says something about the whole record
        // only after this call.
        out.close();
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(-1, out.fd);
    }
    FileDataInput in;
    ASSERT_TRUE(in.open(path.c_str()));
    EXPECT_EQ(squash(path), in.name);
    std::vector<const wchar_t*> table;
    bool failed = false;
    // The stream holds no type marks, so the reads have to follow the writes one by one. A wrong
    // read would shift everything behind it.
    for (int r = 0; r < repeats; ++r) {
        EXPECT_EQ(250 + r % 6, in.readUnsignedByte(failed));
        EXPECT_EQ(r % 2 == 0, in.readBoolean(failed));
        EXPECT_EQ((short)(-300 * r), in.readShort(failed));
        EXPECT_EQ(-100000 * r, in.readInt(failed));
        EXPECT_EQ(-(1LL << 40) * r, in.readLong(failed));
        EXPECT_EQ(r * 0.1 - 1e300, in.readDouble(failed));
        EXPECT_EQ(L"x\u00E9\u20AC\uF600", takeWide(in.readUTF(failed)));
        EXPECT_EQ(L"n\u00E9", takeWide(in.readUTF(failed)));
        EXPECT_EQ(r % 3 ? L"s" : L"<null>", takeWide(FileUtil::readString(in, failed)));
        const wchar_t* a1 = FileUtil::readCachedString(in, table, failed);
        const wchar_t* b = FileUtil::readCachedString(in, table, failed);
        const wchar_t* a2 = FileUtil::readCachedString(in, table, failed);
        EXPECT_EQ(nullptr, FileUtil::readCachedString(in, table, failed));
        EXPECT_STREQ(L"A", a1);
        EXPECT_STREQ(L"B", b);
        EXPECT_EQ(a1, a2);
        unsigned char* data = nullptr;
        // Starts at -1 so that the 0 expected for an absent block must come from the call.
        int length = -1;
        FileUtil::readData(in, data, length, failed);
        if (r % 10 == 0) {
            ASSERT_EQ((int)block.size(), length);
            ASSERT_NE(nullptr, data);
            EXPECT_EQ(0, memcmp(block.data(), data, block.size()));
        } else {
            EXPECT_EQ(0, length);
            EXPECT_EQ(nullptr, data);
        }
        delete[] data;
        // Ends the test at the first bad round; after a failure the remaining reads would give
        // zeros and bury the cause.
        ASSERT_FALSE(failed) << r;
    }
    EXPECT_EQ(2u, table.size());
    in.readUnsignedByte(failed);
    EXPECT_TRUE(failed);  // nothing beyond the record
    for (const wchar_t* t : table) delete[] t;
}

TEST(FileStreams, OutputBuffersAndDoesNotTruncate) {
    testsupport::TempDir dir;
    std::string path = dir.write("ten", "0123456789");
    {
        FileDataOutput out;
        ASSERT_TRUE(out.open(expand(path).c_str()));
        for (char c : std::string("abcd")) out.put((unsigned char)c);
        // Four bytes do not fill the buffer, so `close` is what brings them into the file. They
        // replace the first four of the ten and the rest stays.
        out.close();
    }
    EXPECT_EQ("abcd456789", testsupport::readFile(path));

    std::string big = dir.file("big");
    FileDataOutput out;
    ASSERT_TRUE(out.open(expand(big).c_str()));
    // The first 2048 bytes go out as a block when the buffer is full; the other 952 wait for
    // `close`.
    for (int i = 0; i < 3000; ++i) out.put((unsigned char)i);
    EXPECT_EQ(2048u, testsupport::readFile(big).size());  // one full block out so far
    out.close();
    std::string all = testsupport::readFile(big);
    ASSERT_EQ(3000u, all.size());
    EXPECT_EQ((char)(2999 & 0xFF), all[2999]);
    struct stat st;
    ASSERT_EQ(0, stat(big.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    FileDataOutput closed;
    EXPECT_FALSE(closed.open(expand(dir.file("no/such/folder/x")).c_str()));
    FileDataInput missing;
    EXPECT_FALSE(missing.open(expand(dir.file("missing")).c_str()));
    EXPECT_EQ(-1, missing.fd);
}

// Block writes and single bytes mixed: the file holds them in the order they
// were given, as the memory output does.
TEST(FileStreams, BlockWritesKeepTheirPlaceAmongBufferedBytes) {
    testsupport::TempDir dir;
    Bytes large(5000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = (unsigned char)(i * 7 + 1);
    const Bytes small = {'c', 'd'};
    const Bytes fills(2046, 'z');  // with "ab" before it, exactly one full buffer
    // A generic lambda, so the same calls run on the memory output and on the file output. The
    // memory output then serves as the reference for the file.
    auto feed = [&](auto& out) {
        out.put('a');
        out.put('b');
        out.write(small.data(), (unsigned int)small.size());
        out.put('e');
        // Five bytes are still waiting in the buffer here. They have to reach the file before this
        // block does, or the block would end up in front of them.
        out.write(large.data(), (unsigned int)large.size());
        out.put('f');
        out.write(fills.data(), (unsigned int)fills.size());
        out.put('g');
    };
    BufferDataOutput memory;
    feed(memory);
    std::string path = dir.file("mixed");
    FileDataOutput file;
    ASSERT_TRUE(file.open(expand(path).c_str()));
    feed(file);
    file.close();
    EXPECT_FALSE(file.failed);
    std::string onDisk = testsupport::readFile(path);
    // The sizes have to agree first, because `std::equal` reads as many bytes from the file text
    // as the memory output holds.
    ASSERT_EQ(memory.bytes.size(), onDisk.size());
    EXPECT_TRUE(std::equal(memory.bytes.begin(), memory.bytes.end(), onDisk.begin(),
                           [](unsigned char a, char b) { return a == (unsigned char)b; }));
}

// The log line gives the bytes asked for and what the failing write call
// itself returned, also after partial writes went through.
TEST_F(StreamFailure, ShortWriteMarksTheOutputFailedAndIsLogged) {
    struct Case {
        const char* what;
        std::function<int()> target;  // the descriptor to write to, or -1 to skip
        unsigned int count;           // written in one block; 0: 5000 single bytes
        unsigned int asked;           // the block that fails
        int error;
    };
    // Filled in when the loop runs the third case. The read end stays open until the end of the
    // test, since writing to a pipe without a reader gives EPIPE or a signal instead of EAGAIN.
    int pipeEnds[2] = {-1, -1};
    const Case cases[] = {
        {"full device, buffered bytes", [] { return ::open("/dev/full", O_WRONLY); }, 0, 2048, ENOSPC},
        {"full device, one block", [] { return ::open("/dev/full", O_WRONLY); }, 5000, 5000, ENOSPC},
        // A pipe that takes one page, then refuses: a partial write, then -1.
        {"partial, then refused",
         [&] {
             // Nobody reads from the pipe, so a blocking write would wait forever once it is full.
             // Non-blocking, it returns -1 with EAGAIN.
             if (pipe2(pipeEnds, O_NONBLOCK) != 0) return -1;
             // With room for 4096 bytes the first write takes a part of the 10000 and the next one
             // is refused. The log still has to name 10000, the size of the block, not the
             // remainder.
             if (fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096) < 0) return -1;
             return pipeEnds[1];
         },
         10000, 10000, EAGAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = c.target();
        if (fd < 0) {
            ADD_FAILURE() << "no descriptor: " << strerror(errno);
            continue;
        }
        std::string path = dir.file("target");
        FileDataOutput out;
        ASSERT_TRUE(out.open(expand(path).c_str()));
        ::close(out.fd);
        // The output was opened normally and now gets the prepared descriptor in place of its own,
        // which was closed just before. `close` below then acts on this one.
        out.fd = fd;
        const Bytes data(c.count, 1);
        if (c.count > 0) out.write(data.data(), c.count);
        // In the case with count 0 the first failure comes when 2048 of these bytes have filled
        // the buffer. In the other cases the output has already failed.
        for (int i = 0; i < 5000; ++i) out.put(1);  // later writes are suppressed
        out.close();
        EXPECT_TRUE(out.failed);
        char expected[128];
        snprintf(expected, sizeof expected, "Write failed (%u vs. -1) %d %d\n", c.asked, fd, c.error);
        // An exact match, so the bytes put after the failure must not have added lines.
        EXPECT_EQ(expected, logText());
        // Lets the next case start with an empty log, as `logText` returns the whole file.
        std::remove(dir.file("engine.log").c_str());
    }
    if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
}

}  // namespace
