// The undo log of applied suggestions: its records, the undo rows it gives,
// damaged logs, and undoing a run of edits on files.
#include <gtest/gtest.h>

#include <random>

#include "autotag/TagEdits.h"
#include "autotag/UndoLog.h"
#include "tests/autotag/AutoTagFixture.h"

using namespace autotagtest;

namespace {

// A final newline adds no empty entry, but empty lines in between are kept: "A\n\nB\n" gives "A",
// "" and "B". This lets the tests count records as lines divided by three.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Copies songID from the song, and that id goes into the record's head, so the song needs its id
// before the row is made.
AutoTagsTableRow* row(const Song* song, int field, const std::wstring& oldValue, const std::wstring& newValue,
                      bool selected = true) {
    auto* r = new AutoTagsTableRow();
    r->filePath = song->getFull();
    r->field = field;
    r->oldValue = oldValue;
    r->newValue = newValue;
    r->songID = song->songID;
    r->setSelected(selected);
    return r;
}

// Points the shared log setting at a file in the test's folder and clears it afterwards. Tests
// write records through log() and read them back through undo(), which compares them with the
// current values of song.
class UndoLog : public LibraryTest {
protected:
    void SetUp() override {
        logPath = dir.file("undo.log");
        autofixUndoLog = expand(logPath);
        song = add("a.fak", tags(L"A", L"Kestrel", L"Grey Sky", L"Rock", L"3", L"1999"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use song
        // without a null check.
        ASSERT_NE(song, nullptr);
        song->songID = 77;
    }
    void TearDown() override { autofixUndoLog.clear(); }

    void log(std::vector<AutoTagsTableRow*> made) {
        Rows rows;
        rows.rows = std::move(made);
        ASSERT_TRUE(appendToChangeLog(rows.rows));
    }
    // "field:old>new" of the undo rows.
    std::vector<std::string> undo() {
        Rows rows;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_TRUE(getUndoHistory(song, rows.rows));
        std::vector<std::string> out;
        for (const AutoTagsTableRow* r : rows.rows) {
            out.push_back(std::to_string(r->field) + ":" + text(r->oldValue) + ">" + text(r->newValue));
            EXPECT_EQ(r->songID, 77);
            EXPECT_EQ(r->filePath, song->getFull());
            // Undo rows start unselected, so a caller must select them before applyEdits will
            // write them.
            EXPECT_FALSE(r->isSelected());
            EXPECT_TRUE(r->fileName.empty());
        }
        return out;
    }

    std::string logPath;
    Song* song = nullptr;
};

TEST_F(UndoLog, WithoutALogNothingIsTouched) {
    autofixUndoLog.clear();
    Rows rows;
    rows.rows = {row(song, kTagTitle, L"A", L"B")};
    EXPECT_FALSE(appendToChangeLog(rows.rows));
    EXPECT_FALSE(getUndoHistory(song, rows.rows));
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_FALSE(testsupport::fileExists(logPath));
    // The folder was never created, so the log can be opened neither for appending nor for
    // reading, and both calls must return false.
    autofixUndoLog = expand(dir.file("missing/undo.log"));
    EXPECT_FALSE(appendToChangeLog(rows.rows));
    EXPECT_FALSE(getUndoHistory(song, rows.rows));
}

TEST_F(UndoLog, SelectedRowsAreWrittenAsThreeLineRecords) {
    log({row(song, kTagTitle, L"A", L"B"), row(song, kTagYear, L"1999", L"2001", false),
         row(song, kTagArtist, L"Kestrel", L"Kestrël")});
    const std::vector<std::string> written = lines(testsupport::readFile(logPath));
    ASSERT_EQ(written.size(), 6u);
    const std::string path = text(song->getFull());
    long when = 0;
    // The number after the star is not known beforehand, so it is read back and used to rebuild
    // the whole head. sscanf returns 1 as soon as the number is converted, so the comparison below
    // is what checks the rest of the line. Both records of one call must carry the same number.
    ASSERT_EQ(std::sscanf(written[0].c_str(), "#77 *%ld @3 : ", &when), 1);
    EXPECT_EQ(written[0], "#77 *" + std::to_string(when) + " @3 : " + path);
    EXPECT_EQ(written[3], "#77 *" + std::to_string(when) + " @1 : " + path);
    EXPECT_EQ(written[1], "A");
    EXPECT_EQ(written[2], "B");
    EXPECT_EQ(written[5], "Kestrël");
}

TEST_F(UndoLog, TheValueBeforeTheFirstChangeComesBack) {
    log({row(song, kTagTitle, L"A", L"B")});
    // The title now has two records, A to B and B to C. The oldest one decides, so the undo row
    // leads back to A and not to B.
    log({row(song, kTagTitle, L"B", L"C"), row(song, kTagAlbum, L"Grey Sky", L"Blue Sky")});
    // The current value comes from the library's song and not from the log, so the song has to be
    // given the name that the edits would have left.
    song->setName(L"C");
    // The album was changed in the log only: its logged old value is the
    // current one, so it needs no undo.
    EXPECT_EQ(undo(), (std::vector<std::string>{"3:C>A"}));
    // Restored by hand (ignoring case and outer blanks): nothing to undo.
    song->setName(L" a ");
    EXPECT_TRUE(undo().empty());
}

TEST_F(UndoLog, OtherSongsFieldsAndDamageAreSkipped) {
    // This local hides the text() helper inside the test body.
    std::string text;
    text += "#78 *1 @3 : /x\nOther\nSong\n";   // another song
    text += "#77 *1 @45 : /x\nToo\nHigh\n";    // field above 44
    text += "#77 *1 @8 : /x\nPop\nRock\n";     // genre: current Rock, logged Pop
    // The earlier record has already claimed field 8, so Pop is offered and Jazz is ignored.
    text += "#77 *1 @8 : /x\nJazz\nPop\n";     // a later record of a taken field
    text += "#77 @4 : /x\n1\n3\n";             // no "*": field 0, album
    text += "#77 *1 @5 : /x\n 1990 \n1999\n";  // year, blanks trimmed
    text += "#77 *1 @30 : /x\nkept\nnew\n";    // unknown field: nothing to compare
    // The empty line is the record's new value and must be consumed as a line, or the following
    // records would be read out of step.
    text += "#77x *1 @14 : /x\nWriter\n\n";    // id followed by junk still counts
    // The reader moves in steps of three lines and does not look for the next "#". The bad line,
    // the @1 head and "Old" are therefore dropped together, and reading resumes in step at the @17
    // head.
    text += "not a head\n#77 *1 @1 : /x\n";    // skipped with the next two lines
    // An undo needs only the old value, so this cut-off record still gives "17:>Lyric".
    text += "Old\n#77 *1 @17 : /x\nLyric\n";   // last record lacks its new value
    FILE* f = std::fopen(logPath.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    EXPECT_EQ(undo(),
              (std::vector<std::string>{"8:Rock>Pop", "0:Grey Sky>1", "5:1999>1990", "14:>Writer", "17:>Lyric"}));
}

TEST_F(UndoLog, SongsWithoutServerIdGetNoRows) {
    log({row(song, kTagTitle, L"A", L"B")});
    song->songID = 0;
    Rows rows;
    // The log exists and can be read, so the call succeeds and merely adds no rows, unlike the
    // case without a log.
    EXPECT_TRUE(getUndoHistory(song, rows.rows));
    EXPECT_EQ(rows.size(), 0u);
}

TEST_F(UndoLog, LineBreaksAndLongValuesKeepTheRecordsApart) {
    // Written as it is, this value would spread over several lines, one of them looking like a
    // record head. The breaks must be escaped, and the backslash with "n" already in the value
    // must come back as those two characters.
    const std::wstring broken = L"first line\nsecond \\n line\r\n#77 *1 @1 : /x";
    // In UTF-8 this is 10,000 bytes on one line, which must be neither cut nor split when it is
    // read back.
    const std::wstring longValue(5000, L'é');
    log({row(song, kTagTitle, broken, L"B"), row(song, kTagGenre, longValue, L"Rock")});
    song->setName(L"B");
    Rows rows;
    ASSERT_TRUE(getUndoHistory(song, rows.rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->newValue, broken);
    EXPECT_EQ(rows[1]->newValue, longValue);
    EXPECT_EQ(lines(testsupport::readFile(logPath)).size(), 6u);
}

TEST_F(UndoLog, UndoPutsTheFilesTagsBack) {
    Song* other = add("b.fak", tags(L"Other", L"Someone", L"Album", L"Pop"));
    other->songID = 78;
    const std::wstring path = song->getFull();
    auto applyAndLog = [&](std::vector<AutoTagsTableRow*> made) {
        Rows rows;
        rows.rows = std::move(made);
        std::vector<std::wstring> failed;
        std::vector<Song*> changed;
        ASSERT_TRUE(applyEdits(&engine, rows.rows, failed, changed, nullptr, nullptr));
        ASSERT_TRUE(failed.empty());
        ASSERT_TRUE(appendToChangeLog(rows.rows));
        // applyEdits leaves the library's fields alone, while getUndoHistory compares the log with
        // them. Without this refresh the title would still read A, equal to the logged old value,
        // and would get no undo row.
        for (Song* s : changed) engine.refresh(s, nullptr, true, nullptr);
    };
    applyAndLog({row(song, kTagTitle, L"A", L"B"), row(song, kTagArtist, L"Kestrel", L"Falcon"),
                 row(other, kTagTitle, L"Other", L"Changed")});
    applyAndLog({row(song, kTagTitle, L"B", L"C"), row(song, kTagYear, L"1999", L"2005")});
    ASSERT_EQ(text(song->name), "C");
    ASSERT_EQ(store[path].yearString, L"2005");

    Rows undoRows;
    ASSERT_TRUE(getUndoHistory(song, undoRows.rows));
    // Title, artist and year give one row each, although the title was changed twice. The other
    // song's record has id 78 and stays out.
    ASSERT_EQ(undoRows.size(), 3u);
    for (AutoTagsTableRow* r : undoRows.rows) r->setSelected(true);
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_TRUE(applyEdits(&engine, undoRows.rows, failed, changed, nullptr, nullptr));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(store[path].name, L"A");
    EXPECT_EQ(store[path].artist, L"Kestrel");
    EXPECT_EQ(store[path].yearString, L"1999");
    EXPECT_EQ(store[other->getFull()].name, L"Changed");
}

// Damaged logs give fewer rows and nothing worse.
TEST_F(UndoLog, MutatedLogsAreReadSafely) {
    log({row(song, kTagTitle, L"A", L"B"), row(song, kTagGenre, L"Pop", L"Rock"),
         row(song, kTagComposer, L"", L"Writer")});
    const std::string original = testsupport::readFile(logPath);
    std::mt19937 random(2037);
    // Holds the marks of a record head, the escape character, digits and a sign, plus a zero byte
    // and a byte that is never valid in UTF-8.
    const char pieces[] = {'#', '*', '@', '\n', '\\', '7', '-', '9', '\0', '\xff'};
    for (int round = 0; round < 400; ++round) {
        // Each round damages a fresh copy, so changes do not pile up from round to round.
        std::string bytes = original;
        const int changes = 1 + static_cast<int>(random() % 6);
        // A cut at position 0 empties the text, and the remainder by a size of zero below would be
        // undefined.
        for (int c = 0; c < changes && !bytes.empty(); ++c) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = pieces[random() % sizeof pieces];
                    break;
                case 1:
                    // erase stops at the end of the string, so the count may reach past it.
                    bytes.erase(at, 1 + random() % 8);
                    break;
                case 2:
                    bytes.insert(at, 1, pieces[random() % sizeof pieces]);
                    break;
                default:
                    bytes.resize(at);
            }
        }
        FILE* f = std::fopen(logPath.c_str(), "w");
        // Written by size, because the damage can put zero bytes into the text.
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        Rows rows;
        ASSERT_TRUE(getUndoHistory(song, rows.rows));
        EXPECT_LE(rows.size(), 3u);
    }
}

}  // namespace
