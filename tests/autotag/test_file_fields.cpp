// Naming-pattern fields read from a file's own tags.
#include <gtest/gtest.h>

#include "autotag/FileFieldProvider.h"
#include "tests/engine/LibraryFixture.h"

namespace {

using namespace Veltracore;

TEST(FileFields, FieldsComeFromTheFilesTags) {
    librarytest::testFormat();
    auto& store = librarytest::testStore();
    // The title is blank and the album empty, so the table shows the fallbacks: "n" gives the file
    // name without its ending and "album" gives "Miscellaneous".
    auto t = librarytest::tags(L"  ", L"The Band", L"", L"Rock", L"7", L"2001");
    t.composer = L" Bach ";
    store[L"/music/rock/live/song one.fak"] = t;
    FileFieldProvider provider(L"/music/rock/live/song one.fak");
    ASSERT_TRUE(provider.hasTags());
    struct Case {
        const char* name;
        const wchar_t* value;
        bool ok;
    } cases[] = {
        {"0t", L"07", true},
        {"TRACK", L"7", true},
        {"y", L"2001", true},
        {"a", L"The Band", true},
        {"album", L"Miscellaneous", true},
        {"g", L"Rock", true},
        {"composer", L"Bach", true},
        {"lyricist", L"", false},
        {"n", L"song one", true},
        {"f", L"song one.fak", true},
        {"ext", L"fak", true},
        {"1", L"live", true},
        {"2", L"rock", true},
        {"abc", L"B", true},
        {"abc3", L"Ban", true},
        {"unknown", L"", false},
    };
    // In the table, "0t" pads the track to two digits, "1" is the nearest folder and "2" the one
    // above it. The letter fields pass over the leading "The", so "The Band" gives B and Ban.
    for (const Case& c : cases) {
        // The flag starts as the opposite of what is expected, so a getField that leaves it
        // untouched fails the check in both directions.
        bool ok = !c.ok;
        EXPECT_EQ(provider.getField(nullptr, c.name, ok), c.value) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
    EXPECT_EQ(provider.getProviderType(), 6);

    store[L"/music/plain"] = librarytest::tags(L"", L"", L"", L"");
    // The flag starts true here and false before the next call, so both results must really be
    // set.
    bool ok = true;
    EXPECT_EQ(FileFieldProvider(L"/music/plain").getField(nullptr, "x", ok), L"");
    EXPECT_FALSE(ok);

    ok = false;
    EXPECT_EQ(fillInPatternFromFile("%a - %n", L"/music/rock/live/song one.fak", ok, false), "The Band - song one");
    EXPECT_TRUE(ok);
    // A file without tags that can be read.
    ok = true;
    EXPECT_EQ(fillInPatternFromFile("%a", L"/music/missing.fak", ok, false), "");
    EXPECT_FALSE(ok);
}

}  // namespace
