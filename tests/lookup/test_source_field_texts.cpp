// Songs offered by a music source show the source's name in their status
// and file texts once the look-up server has sent the list of sources.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "engine/ColumnLayout.h"
#include "engine/Song.h"
#include "expr/SongFieldText.h"
#include "lookup/MusicSources.h"
#include "tests/lookup/LookupFixture.h"

using namespace lookuptest;

namespace {

// The two offer texts of a string table; no others.
wchar_t* offerTexts(int id) {
    const wchar_t* text = id == 40377 ? L"From %ls" : id == 40378 ? L"Offered" : nullptr;
    if (text == nullptr) return nullptr;
    wchar_t* copy = new wchar_t[std::wcslen(text) + 1];
    std::wcscpy(copy, text);
    return copy;
}

standin::Answer sources(const std::wstring& longName) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.MusicSourceResponse");
    out.writeUnsignedByte(5);
    out.writeUnsignedByte(1);
    for (int i = 0; i < 70; ++i) out.writeDouble(1.0);
    out.writeInt(2);
    for (const auto& [id, name] : {std::pair<int, std::wstring>{4, L"Radio \u00c9t\u00e9"}, {6, longName}}) {
        Veltracore::MusicSource(name, id, false).writeExternal(out);
    }
    return replyWith(out.bytes);
}

class SourceFieldTexts : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        clearCDIdeaSources();
        setStringTableSource(&offerTexts);
        resetLanguage();
    }
    void TearDown() override {
        setStringTableSource(nullptr);
        resetLanguage();
        clearCDIdeaSources();
        LookupTest::TearDown();
    }
    std::wstring field(const Song* s, int number) {
        wchar_t buffer[kSongFieldBuffer];
        return getSongField(buffer, s, number, true);
    }
};

TEST_F(SourceFieldTexts, OfferedSongsNameTheirSource) {
    Veltracore::RecommendableSong radio(4), unknown(5), longOne(6);
    for (Veltracore::RecommendableSong* s : {&radio, &unknown, &longOne}) s->flags |= Veltracore::kSongOffered;
    Song* plain = song(L"Plain", L"Ann");

    // Before the list arrives no source is known.
    EXPECT_EQ(L"Offered", field(&radio, 6));
    EXPECT_EQ(L"Offered", field(&radio, 9));

    const std::wstring longName(3000, L'n');
    server.add("MusicSource", sources(longName));
    ASSERT_TRUE(getCDIdeaSources());
    EXPECT_EQ(L"From Radio \u00c9t\u00e9", field(&radio, 6));
    EXPECT_EQ(L"From Radio \u00c9t\u00e9", field(&radio, 9));
    EXPECT_EQ(L"Offered", field(&unknown, 6));
    // A text longer than the buffer is cut to its first 1023 characters.
    EXPECT_EQ((L"From " + longName).substr(0, kSongFieldBuffer - 1), field(&longOne, 6));
    // Other songs show their own status and location.
    EXPECT_NE(std::wstring::npos, field(plain, 9).find(L"a.mp3"));
    EXPECT_EQ(std::wstring::npos, field(plain, 6).find(L"From"));
}

}  // namespace
