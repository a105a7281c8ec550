/*
 * Exercises the byte format of custom field tables, map fields, pair arrays and column layouts,
 * and the caching of IString. Most tests write into a BufferDataOutput, compare the bytes with a
 * sequence built by hand, and read them back through a BufferDataInput over the same buffer. Bad
 * input shows up in two ways: an unknown version or field id throws a const char*, while a count
 * that the data cannot hold sets the stream's failed flag. The arrays and maps returned by the
 * static readers belong to the caller, so the tests put them in unique_ptr.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "ModelLibrary.h"
#include "engine/ColumnLayout.h"
#include "engine/CustomFieldContainer.h"
#include "foundation/DataInput.h"

using namespace Veltracore;
using modeltest::Bytes;

namespace {

// Makes a heap copy, terminator included, because a text field keeps the pointer it is given. A
// string literal must not be passed to setCustomField directly.
wchar_t* text(const wchar_t* s) {
    const size_t n = std::wcslen(s);
    wchar_t* copy = new wchar_t[n + 1];
    std::wmemcpy(copy, s, n + 1);
    return copy;
}

// Lists the ids by position, not sorted, so comparing the result checks the order of the table as
// well as its contents.
std::vector<int> ids(const CustomFieldContainer& c) {
    std::vector<int> out;
    for (int i = 0; i < c.customFieldCount(); ++i) out.push_back(c.customFieldIdAt(i));
    return out;
}

// A container with one field that is held but never saved.
class UnsavedField : public CustomFieldContainer {
public:
    // Released here and not left to the base class: once a base destructor runs, virtual calls no
    // longer reach the overrides of the derived class.
    ~UnsavedField() override { releaseCustomFields(); }
    // Refuses id 7 alone; other ids keep the rule of the base class.
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override {
        return id == 7 ? false : CustomFieldContainer::isCustomFieldSerialized(id, value, context);
    }
};

// A container whose field 200 is a name-value map, as albums and engines have.
class MapHolder : public CustomFieldContainer {
public:
    ~MapHolder() override { releaseCustomFields(); }
    // The value of field 200 is a MapField, so it needs its own deletion. This override and
    // readCustomField must agree on the ids they treat as maps, or a value made as one type would
    // be deleted as another.
    void deleteCustomField(int id, void* value) override {
        if (id == 200)
            deleteMapField(value);
        else
            CustomFieldContainer::deleteCustomField(id, value);
    }
    void* readCustomField(DataInput& in, int id, CustomContext* context) override {
        return id == 200 ? readMapField(in) : CustomFieldContainer::readCustomField(in, id, context);
    }
};

}  // namespace

TEST(CustomFieldsTest, EmptyAndUnsavedTablesWriteOneZeroByte) {
    CustomFieldContainer empty;
    BufferDataOutput out;
    empty.writeCustomFields(out, nullptr);
    EXPECT_EQ(out.bytes, std::vector<unsigned char>{0});

    UnsavedField unsaved;
    // The value has to be non-zero, since setting zero would clear the field and the table would
    // be empty for the wrong reason.
    unsaved.setCustomField(7, CustomFieldContainer::intValue(3));
    BufferDataOutput out2;
    unsaved.writeCustomFields(out2, nullptr);
    // The leading byte counts the fields that are saved, not those held: one field is in the
    // table, yet the count is 0 and no id follows.
    EXPECT_EQ(out2.bytes, std::vector<unsigned char>{0});
}

TEST(CustomFieldsTest, SettingNullOrZeroClearsAndOrderIsKept) {
    CustomFieldContainer c;
    c.setCustomField(5, nullptr);  // nothing to clear
    EXPECT_EQ(c.customFieldCount(), 0);
    c.setCustomField(5, CustomFieldContainer::intValue(1));
    c.setCustomField(120, text(L"middle"));
    c.setCustomField(9, CustomFieldContainer::intValue(3));
    c.setCustomField(5, CustomFieldContainer::intValue(4));  // replaced in place
    // Id 5 was set again after 120 and 9 but still comes first, so replacing a value does not move
    // its entry to the end.
    EXPECT_EQ(ids(c), (std::vector<int>{5, 120, 9}));
    EXPECT_EQ(CustomFieldContainer::toInt(c.getCustomField(5)), 4);
    c.clearCustomField(120);
    EXPECT_EQ(ids(c), (std::vector<int>{5, 9}));
    // A zero int counts as no value: the entry is removed, and getCustomField then gives null just
    // as for an id that was never set.
    c.setCustomField(5, CustomFieldContainer::intValue(0));
    EXPECT_EQ(ids(c), (std::vector<int>{9}));
    EXPECT_EQ(c.getCustomField(5), nullptr);
    c.clearCustomField(77);  // absent: ignored
    EXPECT_EQ(ids(c), (std::vector<int>{9}));
}

TEST(CustomFieldsTest, IntAndTextFieldsRoundTrip) {
    CustomFieldContainer c;
    c.setCustomField(3, CustomFieldContainer::intValue(-7));
    c.setCustomField(150, text(L"caf\u00e9"));
    c.setCustomField(99, CustomFieldContainer::intValue(123456));
    BufferDataOutput out;
    c.writeCustomFields(out, nullptr);
    // count, then id 3 with an int, id 150 with a string, id 99 with an int
    std::vector<unsigned char> expected =
        Bytes().u8(3).u8(3).i32(-7).u8(150).i16(5).u8('c').u8('a').u8('f').u8(0xC3).u8(0xA9).u8(99).i32(123456).data;
    // No type is written, so the id alone tells the reader what follows: an int for 3 and 99, a
    // string for 150. The string length counts UTF-8 bytes, hence 5 for four characters. The whole
    // table takes 1 + 5 + 8 + 5 = 19 bytes.
    EXPECT_EQ(out.bytes, expected);
    CustomFieldContainer back;
    BufferDataInput in("fields", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readCustomFields(in, nullptr);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(ids(back), (std::vector<int>{3, 150, 99}));
    EXPECT_EQ(CustomFieldContainer::toInt(back.getCustomField(3)), -7);
    EXPECT_STREQ(static_cast<wchar_t*>(back.getCustomField(150)), L"caf\u00e9");
}

TEST(CustomFieldsTest, UnknownHighIdIsRefused) {
    // The four bytes after the id are there so that the refusal comes from the id and not from
    // running out of data.
    std::vector<unsigned char> bytes = Bytes().u8(1).u8(230).i32(0).data;
    CustomFieldContainer c;
    BufferDataInput in("fields", bytes.data(), static_cast<int>(bytes.size()));
    try {
        c.readCustomFields(in, nullptr);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test too.
        FAIL() << "id 230 was accepted";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unsupported custom field");
    }
}

TEST(CustomFieldsTest, MapFieldsKeepEntriesSortedAndStayUnsavedWhenEmpty) {
    Album c;  // an album owns the map of its field 200
    // Asking for a key when there is no map gives an empty text and does not create the map, as
    // the next line confirms.
    EXPECT_EQ(c.getMapField(200, L"x"), L"");
    EXPECT_EQ(c.getMapField(200), nullptr);
    c.setMapField(200, L"b", L"2");
    c.setMapField(200, L"a", L"1");
    BufferDataOutput out;
    c.writeMapField(out, c.getMapField(200));
    // The layout is a version byte, a four-byte count and then key and value in turn. "a" comes
    // first although "b" was set first, so the bytes do not depend on the order of the calls.
    EXPECT_EQ(out.bytes, Bytes().u8(1).i32(2).utf("a").utf("1").utf("b").utf("2").data);

    // Looking up an absent key must not insert it; the size stays 2.
    EXPECT_EQ(c.getMapField(200, L"zzz"), L"");
    EXPECT_EQ(c.getMapField(200)->size(), 2u);
    // An empty text removes its entry. Once both are gone, getMapField still returns a map while
    // hasMapField says there is none, so a non-null pointer does not mean that there is anything
    // to save.
    c.setMapField(200, L"a", L"");
    c.setMapField(200, L"b", L"");
    EXPECT_NE(c.getMapField(200), nullptr);  // the map stays, empty
    EXPECT_FALSE(c.hasMapField(200));

    // These bytes were written before the two entries were removed, so both are expected back.
    BufferDataInput in("map", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<MapField> back(static_cast<MapField*>(CustomFieldContainer::readMapField(in)));
    EXPECT_EQ(*back, (MapField{{L"a", L"1"}, {L"b", L"2"}}));
}

TEST(CustomFieldsTest, MapFieldRefusesUnknownVersionAndSurvivesHugeCount) {
    std::vector<unsigned char> bad = Bytes().u8(2).i32(0).data;
    BufferDataInput in("map", bad.data(), static_cast<int>(bad.size()));
    EXPECT_THROW(CustomFieldContainer::readMapField(in), const char*);

    std::vector<unsigned char> huge = Bytes().u8(1).i32(0x7FFFFFFF).utf("k").utf("v").data;
    BufferDataInput in2("map", huge.data(), static_cast<int>(huge.size()));
    // The count promises over two billion entries and the data holds one. The result is null with
    // the stream failed, not an exception as for the version above.
    EXPECT_EQ(CustomFieldContainer::readMapField(in2), nullptr);
    EXPECT_TRUE(in2.failed);
}

// Inside a record, a map whose count the bytes cannot hold fails the stream,
// so the enclosing record does not read the entries as its own next values.
TEST(CustomFieldsTest, MapCountTheBytesCannotHoldFailsTheRecord) {
    struct Case {
        const char* what;
        int count;
        bool fails;
    };
    // After the count come 6 bytes for "k" and "v" and 4 for the next value, 10 in all. Three
    // entries need at least 12, as two empty strings already take 4 bytes, so the count 3 cannot
    // be met even by eating into the value behind the map.
    const Case cases[] = {
        {"one entry", 1, false},
        {"negative count", -1, true},
        {"more entries than bytes left", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One field, the map, followed by the next value of the record.
        std::vector<unsigned char> bytes = Bytes().u8(1).u8(200).u8(1).i32(c.count).utf("k").utf("v").i32(77).data;
        MapHolder holder;
        BufferDataInput in("record", bytes.data(), static_cast<int>(bytes.size()));
        holder.readCustomFields(in, nullptr);
        EXPECT_EQ(in.failed, c.fails);
        if (c.fails) {
            // A field that failed to read leaves no entry behind, not even one with a null value.
            EXPECT_EQ(holder.customFieldCount(), 0);
        } else {
            bool failed = false;
            // Getting 77 here shows that the map consumed exactly its own bytes and left the
            // stream at the next value of the record.
            EXPECT_EQ(in.readInt(failed), 77);
            ASSERT_NE(holder.getMapField(200), nullptr);
            EXPECT_EQ(*holder.getMapField(200), (MapField{{L"k", L"v"}}));
        }
    }
}

TEST(CustomFieldsTest, CategoryProfilesAndRelationshipLists) {
    BufferDataOutput empty;
    // Element 0 holds the number of pairs that follow. The writer gets no length, so this element
    // alone decides how much of the array is read.
    short none[1] = {0};
    CategoryProfile::writeExternal(empty, none);
    EXPECT_EQ(empty.bytes, (std::vector<unsigned char>{0, 0}));

    // Two pairs make 1 + 2 * 2 = 5 shorts, or 10 bytes in the stream.
    short profile[] = {2, 3, -40, 9, 500};
    BufferDataOutput out;
    CategoryProfile::writeExternal(out, profile);
    EXPECT_EQ(out.bytes, Bytes().i16(2).i16(3).i16(-40).i16(9).i16(500).data);
    BufferDataInput in("profile", out.bytes.data(), static_cast<int>(out.bytes.size()));
    std::unique_ptr<short[]> back(CategoryProfile::readExternal(in));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<short>(back.get(), back.get() + 5), std::vector<short>(profile, profile + 5));

    // Of the 10 bytes only 7 are offered: the count still reads as 2, but the pairs need 8 bytes
    // and 5 are left.
    BufferDataInput truncated("profile", out.bytes.data(), 7);
    EXPECT_EQ(CategoryProfile::readExternal(truncated), nullptr);

    // The same shape with ints: 1 + 2 * 2 = 5 elements of 4 bytes, which gives the 20 bytes below.
    int list[] = {2, 17, 0x01020304, 99, -1};
    BufferDataOutput rel;
    RawRelationships::writeExternal(rel, list);
    EXPECT_EQ(rel.bytes.size(), 20u);
    BufferDataInput rin("relations", rel.bytes.data(), static_cast<int>(rel.bytes.size()));
    std::unique_ptr<int[]> relBack(RawRelationships::readExternal(rin));
    ASSERT_NE(relBack, nullptr);
    EXPECT_EQ(std::vector<int>(relBack.get(), relBack.get() + 5), std::vector<int>(list, list + 5));
}

TEST(CustomFieldsTest, CorruptArrayCountsFailCleanly) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool relationships;
    };
    // A count of 30000 pairs stands for 120000 bytes with 2 present. For 0x7FFFFFFF pairs the
    // number of elements no longer fits an int, so this case also covers overflow in the size.
    const Case cases[] = {
        {"negative category count", Bytes().i16(-3).data, false},
        {"category count beyond data", Bytes().i16(30000).i16(1).data, false},
        {"negative relationship count", Bytes().i32(-1).data, true},
        {"huge relationship count", Bytes().i32(0x7FFFFFFF).i32(1).i32(2).data, true},
    };
    for (const Case& c : cases) {
        BufferDataInput in("array", c.bytes.data(), static_cast<int>(c.bytes.size()));
        if (c.relationships)
            EXPECT_EQ(RawRelationships::readExternal(in), nullptr) << c.what;
        else
            EXPECT_EQ(CategoryProfile::readExternal(in), nullptr) << c.what;
        EXPECT_TRUE(in.failed) << c.what;
    }
}

TEST(ColumnLayoutTest, RecordRoundTripAndSizes) {
    ColumnLayout defaults;
    BufferDataOutput out;
    defaults.writeExternal(out);
    // Version, column count, the value of second and the flag: 1 + 4 + 4 + 1 = 10 bytes when there
    // are no columns.
    EXPECT_EQ(out.bytes, Bytes().u8(1).i32(0).i32(-1).u8(1).data);

    ColumnLayout layout;
    layout.firstValues = {4, 7, 1};
    layout.secondValues = {120, -5, 33};
    // The count is a field of its own and is set by hand to match the length of both vectors.
    // Three columns add 2 * 3 * 4 = 24 bytes to the fixed 10.
    layout.count = 3;
    layout.second = 2;
    layout.flag = false;
    BufferDataOutput out2;
    layout.writeExternal(out2);
    EXPECT_EQ(out2.bytes.size(), 10u + 24u);
    ColumnLayout back;
    BufferDataInput in("layout", out2.bytes.data(), static_cast<int>(out2.bytes.size()));
    back.readExternal(in);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.firstValues, layout.firstValues);
    EXPECT_EQ(back.secondValues, layout.secondValues);
    EXPECT_EQ(back.second, 2);
    EXPECT_FALSE(back.flag);
}

TEST(ColumnLayoutTest, BadRecordsAreRefusedOrFailCleanly) {
    std::vector<unsigned char> v2 = Bytes().u8(2).i32(0).i32(-1).u8(1).data;
    ColumnLayout layout;
    BufferDataInput in("layout", v2.data(), static_cast<int>(v2.size()));
    try {
        layout.readExternal(in);
        FAIL() << "version 2 was accepted";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unsupported version (ColumnLayout)");
    }

    // One negative count and one far beyond the 8 bytes that follow it. Both fail the stream and
    // leave the layout without columns, so count and vectors still agree.
    for (long long count : {-4LL, 0x7FFFFFFFLL}) {
        std::vector<unsigned char> bytes = Bytes().u8(1).i32(count).i32(1).i32(2).data;
        ColumnLayout bad;
        BufferDataInput bin("layout", bytes.data(), static_cast<int>(bytes.size()));
        bad.readExternal(bin);
        EXPECT_TRUE(bin.failed) << count;
        EXPECT_EQ(bad.count, 0) << count;
        EXPECT_TRUE(bad.firstValues.empty()) << count;
    }
}

TEST(IStringTest, CachesTextRegistersAndResets) {
    IString none;
    EXPECT_STREQ(none.c_str(), L"");
    EXPECT_EQ(none.len(), 0);

    // The registry is global and may hold strings from elsewhere, so the checks compare with its
    // size at this point and not with fixed numbers.
    const size_t before = iStrings != nullptr ? iStrings->size() : 0;
    {
        IString zero(0);
        EXPECT_EQ(iStrings->size(), before);
        const wchar_t* t = zero.c_str();
        EXPECT_STREQ(t, L"");
        zero.reset();  // id 0 keeps its text
        EXPECT_EQ(zero.c_str(), t);

        IString label(42);
        EXPECT_EQ(iStrings->size(), before + 1);
        const wchar_t* first = label.c_str();
        // The same pointer comes back, not merely equal text: the string is cached on the first
        // call.
        EXPECT_EQ(label.c_str(), first);
        EXPECT_STREQ(first, L"");

        IString copy(label);  // copies are not registered
        EXPECT_EQ(copy.getID(), 42);
        EXPECT_EQ(iStrings->size(), before + 1);
    }
    // The inner block has ended, so the three strings are destroyed. Only label was registered,
    // and destroying the copy with the same id 42 must not take out a second entry.
    EXPECT_EQ(iStrings->size(), before);
}
