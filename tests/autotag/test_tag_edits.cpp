// Name comparisons, clustering of suggestion rows and applying the selected
// rows to the files' tags.
#include <gtest/gtest.h>

#include <random>

#include "autotag/TagEdits.h"
#include "tests/autotag/AutoTagFixture.h"

using namespace autotagtest;

namespace {

// Allocates the row with new and leaves cluster, done and songID as the constructor set them, so
// the tests below can read the first two as results and look songs up by path alone.
AutoTagsTableRow* row(const std::wstring& path, int field, const std::wstring& oldValue, const std::wstring& newValue,
                      bool selected = true) {
    auto* r = new AutoTagsTableRow();
    r->filePath = path;
    r->field = field;
    r->oldValue = oldValue;
    r->newValue = newValue;
    r->setSelected(selected);
    return r;
}

TEST(NameComparisons, CaseBlanksArticlesAndPunctuation) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool ignoreCase, trim, equal;
    } plain[] = {
        {L" Kestrel ", L"kestrel", true, true, true},   {L" Kestrel ", L"kestrel", false, true, false},
        {L" Kestrel ", L"kestrel", true, false, false}, {L"Kestrel", L"Kestrel", false, false, true},
        {L"Émile", L"émile", true, true, true},         {L"\tA\n", L"A", false, true, true},
    };
    // The first three cases change one flag at a time: " Kestrel " matches "kestrel" only with
    // both ignoreCase and trim set, and dropping either one makes the names differ. Tab and
    // newline count as blanks too.
    for (const auto& c : plain)
        EXPECT_EQ(autoFixNamesAreEqual(c.a, c.b, c.ignoreCase, c.trim), c.equal) << text(c.a) << "|" << text(c.b);

    // Case and a leading article are ignored in both settings, while punctuation counts unless the
    // flag is true: "AC/DC" differs from "ACDC" with false but equals "acdc" with true. A name
    // that is nothing but an article, "The", still has to equal "the".
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool punctuation, equal;
    } sorted[] = {
        {L"The Kestrels", L"kestrels", false, true},
        {L"A Band", L"band", false, true},
        {L"AC/DC", L"ACDC", false, false},
        {L"AC/DC", L"acdc", true, true},
        {L"Help!", L"Help", false, false},
        {L"Help!", L"help", true, true},
        {L"The", L"the", false, true},
        {L"Kestrel", L"Falcon", true, false},
    };
    for (const auto& c : sorted)
        EXPECT_EQ(autoFixSortNamesAreEqual(c.a, c.b, c.punctuation), c.equal) << text(c.a) << "|" << text(c.b);
}

TEST(Clustering, LikeRowsGroupInTheOrderOfTheirFirstRows) {
    Rows rows;
    // Rows 0, 2 and 5 agree in field, old value and new value, and so do rows 1 and 4. The others
    // each miss by one detail: row 3 by the case of its old value, row 6 by its field, row 7 by a
    // trailing blank in its new value.
    rows.rows = {
        row(L"/m/1", 0, L"Help", L"Help!"), row(L"/m/2", 3, L"x", L"y"),  row(L"/m/3", 0, L"Help", L"Help!"),
        row(L"/m/4", 0, L"help", L"Help!"), row(L"/m/5", 3, L"x", L"y"),  row(L"/m/6", 0, L"Help", L"Help!"),
        row(L"/m/7", 1, L"Help", L"Help!"), row(L"/m/8", 3, L"x", L"y "),
    };
    std::vector<AutoTagsCluster*> clusters;
    clusterSuggestions(rows.rows, clusters);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0]->rows, (std::vector<AutoTagsTableRow*>{rows[0], rows[2], rows[5]}));
    EXPECT_EQ(clusters[1]->rows, (std::vector<AutoTagsTableRow*>{rows[1], rows[4]}));
    for (AutoTagsTableRow* r : clusters[0]->rows) EXPECT_EQ(r->cluster, clusters[0]);
    // A row without a partner gets no cluster of its own, so its pointer stays null.
    for (size_t i : {3, 6, 7}) EXPECT_EQ(rows[i]->cluster, nullptr);
    // A new cluster starts unselected even though row() made all of its rows selected.
    EXPECT_FALSE(clusters[0]->isSelected());

    // A cluster passes selection and new values on to its rows.
    clusters[0]->setSelected(false);
    // The rows were selected from the start, so the call with false comes first; otherwise the
    // check below could pass without the cluster having done anything.
    clusters[0]->setSelected(true);
    clusters[0]->setNewValue(L"Help! (remastered)");
    for (AutoTagsTableRow* r : clusters[0]->rows) {
        EXPECT_TRUE(r->isSelected());
        EXPECT_EQ(r->newValue, L"Help! (remastered)");
    }

    // Rows already in a cluster are left out of a new clustering.
    std::vector<AutoTagsCluster*> again;
    // This row equals rows 1 and 4, but those already hold a cluster, so it finds no free partner
    // and no cluster is made.
    rows.rows.push_back(row(L"/m/9", 3, L"x", L"y"));
    clusterSuggestions(rows.rows, again);
    EXPECT_TRUE(again.empty());
    // The caller owns the clusters that clusterSuggestions returns and has to delete them.
    for (AutoTagsCluster* c : clusters) delete c;
}

// The grouping agrees with comparing every pair, on many rows.
TEST(Clustering, AgreesWithThePairwiseRule) {
    std::mt19937 random(37);
    // Three fields and six texts for each value give 3 * 6 * 6 = 108 combinations, so 600 rows
    // must contain repeats. The texts differ only slightly, by case, a trailing blank or an
    // umlaut, so a comparison that is not exact would merge groups.
    const wchar_t* texts[] = {L"a", L"A", L"b", L"a ", L"", L"ä"};
    Rows rows;
    for (int i = 0; i < 600; ++i)
        rows.rows.push_back(
            row(L"/m/" + std::to_wstring(i), static_cast<int>(random() % 3), texts[random() % 6], texts[random() % 6]));
    // The pointer only serves as a non-null mark and does not point to a cluster, so nothing may
    // dereference it. It is set back to null at the end of the test, and taken[5] mirrors it in
    // the expected result.
    rows[5]->cluster = reinterpret_cast<AutoTagsCluster*>(&rows);  // taken before
    std::vector<AutoTagsCluster*> clusters;
    clusterSuggestions(rows.rows, clusters);

    // The rule: for each free row in order, the later free rows equal to it.
    std::vector<std::vector<size_t>> expected;
    std::vector<bool> taken(rows.size(), false);
    taken[5] = true;
    // The last row cannot start a group because no row follows it. Writing i + 1 < size also
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (taken[i]) continue;
        std::vector<size_t> group{i};
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (!taken[j] && rows[j]->field == rows[i]->field && rows[j]->oldValue == rows[i]->oldValue &&
                rows[j]->newValue == rows[i]->newValue) {
                // Marking the partner keeps it from starting a group later: with equal rows 0, 2
                // and 5, row 2 would otherwise add a second group {2, 5}.
                group.push_back(j);
                taken[j] = true;
            }
        if (group.size() > 1) expected.push_back(group);
    }
    ASSERT_EQ(clusters.size(), expected.size());
    // Clusters are compared position by position, so their order by first row is checked along
    // with their contents.
    for (size_t c = 0; c < clusters.size(); ++c) {
        std::vector<AutoTagsTableRow*> want;
        for (size_t i : expected[c]) want.push_back(rows[i]);
        EXPECT_EQ(clusters[c]->rows, want) << c;
    }
    rows[5]->cluster = nullptr;
    for (AutoTagsCluster* c : clusters) delete c;
}

class ApplyEdits : public LibraryTest {
protected:
    // One test leaves saveResult at 5. TearDown also runs after a fatal assertion, so the value is
    // put back however the test ended.
    void TearDown() override { store.saveResult = 0; }
    Song* tagged(const std::string& name) { return add(name, tags(L"Title", L"Artist", L"Album", L"Rock", L"1")); }
    std::wstring full(const Song* s) const { return s->getFull(); }
};

TEST_F(ApplyEdits, SelectedRowsOfASongAreWrittenWithOneSave) {
    Song* a = tagged("a.fak");
    Song* b = tagged("b.fak");
    Rows rows;
    // The rows of the first song are split by a row of the second, so applyEdits has to gather
    // them by song to get by with two saves for four selected rows.
    rows.rows = {
        row(full(a), kTagTitle, L"Title", L"New Title"),
        row(full(b), kTagComposer, L"", L"Ann Writer"),
        row(full(a), kTagYear, L"", L"1999"),
        row(full(a), 2, L"", L"never"),
        row(full(b), kTagGenre, L"Rock", L"Jazz", false),
    };
    const int savesBefore = store.saves;
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_TRUE(applyEdits(&engine, rows.rows, failed, changed, nullptr, nullptr));
    EXPECT_TRUE(failed.empty());
    // Songs are listed in the order of their first rows. The caller needs this list to refresh the
    // library, since applyEdits writes only the files' tags.
    EXPECT_EQ(changed, (std::vector<Song*>{a, b}));
    EXPECT_EQ(store.saves - savesBefore, 2);
    EXPECT_EQ(store[full(a)].name, L"New Title");
    EXPECT_EQ(store[full(a)].yearString, L"1999");
    EXPECT_EQ(store[full(b)].composer, L"Ann Writer");
    EXPECT_EQ(store[full(b)].genre, L"Rock");
    EXPECT_TRUE(rows[0]->done && rows[1]->done && rows[2]->done);
    EXPECT_TRUE(rows[3]->done);  // carried by its song's save, though never written
    EXPECT_FALSE(rows[4]->done);
    // The library's own fields stay as they were, and no song is left marked
    // as being written.
    EXPECT_EQ(text(a->name), "Title");
    EXPECT_EQ(a->flags & kSongWriting, 0u);
}

TEST_F(ApplyEdits, FailuresAreReportedAsFailures) {
    Song* readOnly = tagged("ro.fak");
    readOnly->flags |= kSongReadOnly;
    Song* failing = tagged("fails.fak");
    Song* noTags = tagged("gone.fak");
    store.files.erase(full(noTags));  // no writer can be opened for it
    // Its single row names a field that is not written, so no save happens that could mark the row
    // done, unlike the field 2 row in the test above.
    Song* onlyField2 = tagged("two.fak");
    Rows rows;
    rows.rows = {
        row(full(readOnly), kTagTitle, L"Title", L"X"),
        row(full(noTags), kTagTitle, L"Title", L"X"),
        row(full(onlyField2), 2, L"", L"X"),
        row(L"/not/in/the/library.fak", kTagTitle, L"", L"X"),
    };
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_TRUE(applyEdits(&engine, rows.rows, failed, changed, nullptr, nullptr));
    // Only the file that could not be opened counts as failed. The read-only song, the song with
    // just field 2 and the unknown path are passed over without a report, and the call still
    // returns true.
    EXPECT_EQ(failed, (std::vector<std::wstring>{full(noTags)}));
    EXPECT_TRUE(changed.empty());
    for (const AutoTagsTableRow* r : rows.rows) EXPECT_FALSE(r->done);
    EXPECT_EQ(store[full(readOnly)].name, L"Title");

    // The file is in the store this time, so the failure comes from the save itself. It has to be
    // reported like a failed open, with the row not done and the song not in changed.
    store.saveResult = 5;
    rows.clear();
    failed.clear();
    rows.rows = {row(full(failing), kTagTitle, L"Title", L"X")};
    EXPECT_TRUE(applyEdits(&engine, rows.rows, failed, changed, nullptr, nullptr));
    EXPECT_EQ(failed, (std::vector<std::wstring>{full(failing)}));
    EXPECT_FALSE(rows[0]->done);
    EXPECT_TRUE(changed.empty());
}

// Stops after the first song's rows were written.
class CancelAfter : public RecordingListener {
public:
    int answers = 0;
    int cancelFrom = 0;
    // Counts the call before comparing, so cancelFrom = 3 lets two calls pass and answers true
    // from the third on.
    bool isCanceled(void*) override { return ++answers >= cancelFrom; }
};

TEST_F(ApplyEdits, CancellationKeepsTheGroupInProgress) {
    Song* a = tagged("a.fak");
    Song* b = tagged("b.fak");
    Rows rows;
    rows.rows = {row(full(a), kTagTitle, L"Title", L"A2"), row(full(a), kTagAlbum, L"Album", L"B2"),
                 row(full(b), kTagTitle, L"Title", L"C2")};
    CancelAfter cancel;
    cancel.cancelFrom = 3;  // group test, first row, then the second row is stopped
    std::vector<std::wstring> failed;
    std::vector<Song*> changed;
    EXPECT_TRUE(applyEdits(&engine, rows.rows, failed, changed, &cancel, nullptr));
    // The row accepted before the stop is still saved, so the first song counts as changed with
    // its new title and old album. The second song is never reached.
    EXPECT_EQ(changed, (std::vector<Song*>{a}));
    EXPECT_EQ(store[full(a)].name, L"A2");
    EXPECT_EQ(store[full(a)].album, L"Album");
    EXPECT_EQ(store[full(b)].name, L"Title");
}

TEST_F(ApplyEdits, RowsFindTheirSongsByPath) {
    Song* a = tagged("sub/a.fak");
    Rows rows;
    // The second path mixes both kinds of separators and must still match. A bare file name or one
    // extra character at the end must not.
    rows.rows = {row(full(a), 0, L"", L""), row(expand(dir.path()) + L"/sub\\a.fak", 0, L"", L""),
                 row(L"a.fak", 0, L"", L""), row(full(a) + L"x", 0, L"", L"")};
    EXPECT_EQ(getSong(&engine, rows[0]), a);
    EXPECT_EQ(getSong(&engine, rows[1]), a);
    EXPECT_EQ(getSong(&engine, rows[2]), nullptr);
    EXPECT_EQ(getSong(&engine, rows[3]), nullptr);
    // A cluster has no song of its own, even when it holds a single row whose song exists.
    AutoTagsCluster cluster;
    cluster.rows = {rows[0]};
    EXPECT_EQ(getSong(&engine, &cluster), nullptr);
}

}  // namespace
