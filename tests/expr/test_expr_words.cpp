// The vocabulary that a power-words file adds: aliases, power words with
// their grammatical roles, and user expression fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Identifiers.h"
#include "expr/ParseExpression.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "tests/support/TempDir.h"

namespace {

std::string printed(const char* text) {
    std::unique_ptr<Expression> e(parseExpression(text, 0));
    return e ? e->dbg() : std::string("<refused>");
}

class PowerWords : public ::testing::Test {
protected:
    void load(const std::string& text) {
        const std::string path = dir.write("words.txt", text);
        loadPowerWords(expandUTF8(path.c_str()).c_str());
    }
    void TearDown() override {
        loadPowerWords(L"/nonexistent/words.txt");
        acousticPowerWords = false;
    }
    testsupport::TempDir dir;
};

const char kWords[] =
    "performer = artist\n"
    "plus = and\n"
    "equals = is\n"
    "fast : num tempo * 2\n"
    "x : rating > 3\n"
    "a = b : c\n"
    "# a comment line\n"
    "  : nothing\n"
    "9lives : rating\n"
    "nice : ADJ rating >= 4\n"
    "late : noun year > 1990\n"
    "title2 : str title\n"
    "[Mood]#field 'mood'\n"
    "[Stars]@rating\n"
    "[Plain]rating * 2\n"
    "[Broken]#rating >\n";

TEST_F(PowerWords, FileDefinesAliasesWordsAndFields) {
    load(kWords);
    EXPECT_EQ(printed("performer"), "song[1]");
    EXPECT_EQ(printed("Performer"), "\"Performer\"");  // alias names keep their case
    EXPECT_EQ(printed("hasimage plus vbr"), "(hasimage) && (vbr)");
    EXPECT_EQ(printed("equals"), "\"is\"");  // "is" is no keyword an alias can reach
    EXPECT_EQ(printed("fast"), "\"fast\"");  // tempo was unknown: the line was skipped
    EXPECT_EQ(printed("x songs"), "((rating) > 3) && (1)");
    EXPECT_EQ(printed("nice late"), "((rating) >= 4) && ((year) > 1990)");
    EXPECT_EQ(printed("nice late by men"), "(((rating) >= 4) && ((year) > 1990)) && ((artisttype) = 2)");
    EXPECT_EQ(printed("title2 contains 'x'"), "(song[3]) icontains \"x\"");
    ASSERT_EQ(powerwords.count("a = b"), 1u);
    EXPECT_EQ(powerwords["a = b"]->type, 274);  // the text c
    EXPECT_EQ(powerwords.count("9lives"), 0u);
    EXPECT_EQ(powerwords["x"]->type, 278);
    EXPECT_EQ(powerwords["late"]->type, 279);

    EXPECT_TRUE(isExprFieldActive(33));
    EXPECT_TRUE(isExprFieldActive(34));
    EXPECT_TRUE(isExprFieldActive(35));
    EXPECT_FALSE(isExprFieldActive(36));
    EXPECT_FALSE(isSongFieldValid(36));
    EXPECT_EQ(exprFieldLabel[0], L"Mood");
    EXPECT_EQ(exprFieldType[0], 1);
    EXPECT_EQ(exprFieldType[1], 2);
    EXPECT_EQ(exprFieldType[2], 0);
    EXPECT_EQ(fieldTypes[34], 2);

    Veltracore::Song song;
    song.setMapField(Veltracore::kFieldUserFields, L"mood", L"calm");
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(3));
    wchar_t buffer[kSongFieldBuffer];
    EXPECT_STREQ(getSongField(buffer, &song, 33, false), L"calm");
    EXPECT_STREQ(getSongField(buffer, &song, 34, false), L"3");
    EXPECT_STREQ(getSongField(buffer, &song, 35, false), L"6");
}

TEST_F(PowerWords, AcousticWordsDefineOnlyWhileSwitchedOn) {
    acousticPowerWords = true;
    load(kWords);
    EXPECT_EQ(printed("fast > 1"), "((param) * 2) > 1");
}

TEST_F(PowerWords, MissingFileLeavesNoVocabulary) {
    load(kWords);
    loadPowerWords(L"/nonexistent/words.txt");
    EXPECT_EQ(printed("performer"), "\"performer\"");
    EXPECT_TRUE(powerwords.empty());
    EXPECT_FALSE(isExprFieldActive(33));
    EXPECT_EQ(fieldTypes[33], 0);
}

TEST_F(PowerWords, TenExpressionFieldsAtMost) {
    std::string text;
    for (int i = 0; i < 11; ++i) text += "[F" + std::to_string(i) + "]rating + " + std::to_string(i) + "\n";
    load(text);
    for (int field = 33; field <= 42; ++field) EXPECT_TRUE(isExprFieldActive(field));
    EXPECT_EQ(exprFieldLabel[9], L"F9");
    EXPECT_FALSE(addExprField("more", "rating", 1));
    EXPECT_EQ(exprFieldLabel[9], L"F9");
}

TEST(Trim, TrimsBothEnds) {
    char a[] = "  word \t\n";
    EXPECT_STREQ(pwtrim(a), "word");
    char b[] = " \t ";
    EXPECT_STREQ(pwtrim(b), "");
    char c[] = "";
    EXPECT_STREQ(pwtrim(c), "");
}

struct FieldCase {
    int field;
    const wchar_t* shown;
};

TEST(SongFields, DisplayTexts) {
    Veltracore::Song song;
    song.seconds = 125;
    song.fileSize = 1234567;
    song.bitRate = 192;
    song.flags = Veltracore::kSongVBR;
    song.setCustomField(Veltracore::kFieldRating, Veltracore::CustomFieldContainer::intValue(3));
    song.setPublisher(L"Label");
    const FieldCase cases[] = {
        {2, L"2:05"}, {4, L""},       {5, L""},  {7, L"1,234,567"}, {18, L"192kbps"}, {19, L"***"}, {24, L"No"},
        {31, L"Yes"}, {30, L"Label"}, {12, L""}, {29, L""},         {45, L""},        {-1, L""},
    };
    wchar_t buffer[kSongFieldBuffer];
    for (const FieldCase& c : cases) EXPECT_STREQ(getSongField(buffer, &song, c.field, true), c.shown) << c.field;
    showAverageBitrate = false;
    EXPECT_STREQ(getSongField(buffer, &song, 18, true), L"vbr");
    showAverageBitrate = true;
    song.seconds = 0;
    EXPECT_STREQ(getSongField(buffer, &song, 2, true), L"");
    EXPECT_STREQ(getSongField(buffer, static_cast<const Veltracore::Song*>(nullptr), 3, true), L"");
}

}  // namespace
