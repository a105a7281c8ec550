// Song filters over a small library: a table of conditions with parents,
// nested filters and filter conditions; files not yet in the library;
// completeness; parent links and references, cycles in stored data; the
// filter record and its older versions; expression filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expr/ParseExpression.h"
#include "expr/SongFieldText.h"
#include "expr/SongFilter.h"
#include "foundation/FileUtil.h"
#include "tests/expr/FilterLibrary.h"

namespace {

using namespace Veltracore;
using filtertest::FilterLibrary;
using filtertest::titles;

// One row of the table. The meaning of op depends on the kind of field: 4 is between for a number,
// starts with for a text and within the last days for a date. second stays empty unless the
// operator takes two bounds.
struct Condition {
    int field;
    int op;
    std::wstring first;
    std::wstring second;
};

class SongFilters : public ::testing::Test {
protected:
    // The expression fields live outside the fixture; without the reset, a field added by one test
    // would still hold its slot in the next.
    ~SongFilters() override { resetExprFields(); }

    // Builds a filter and registers it with the engine, where conditions on field 12 look filters
    // up by name. The fixture keeps ownership; the returned pointer is valid until the test ends.
    SongFilter* filter(const std::wstring& name, std::vector<Condition> conditions, bool matchAll = true,
                       bool negate = false) {
        auto f = std::make_unique<SongFilter>(1);
        f->name = name;
        set(*f, conditions, matchAll);
        f->negate = negate;
        owned.push_back(std::move(f));
        lib.engine.filters.push_back(owned.back().get());
        return owned.back().get();
    }

    // Turns the rows into the parallel lists that setData takes; index i means the same condition
    // in all four, so a row must add one entry to each.
    static void set(SongFilter& f, const std::vector<Condition>& conditions, bool matchAll) {
        std::vector<int32_t> fields, ops;
        std::vector<std::wstring> first, second;
        for (const Condition& c : conditions) {
            fields.push_back(c.field);
            ops.push_back(c.op);
            first.push_back(c.first);
            second.push_back(c.second);
        }
        f.setData(fields, ops, first, second, matchAll);
    }

    std::vector<std::string> accepted(SongFilter* f) {
        std::vector<Song*> out;
        for (Song* s : lib.all)
            if (f->applyFilter(&lib.engine, s)) out.push_back(s);
        return titles(out);
    }

    FilterLibrary lib;
    std::vector<std::unique_ptr<SongFilter>> owned;
};

using Titles = std::vector<std::string>;

TEST_F(SongFilters, ConditionsParentsAndNestedFilters) {
    SongFilter* rock = filter(L"Rock", {{8, 2, L"rock", L""}});
    SongFilter* jazz = filter(L"Jazz", {{8, 0, L"AZ", L""}});
    // For a number, operator 2 means greater than: Alpha and Beta are rock, but only Beta's year
    // is above 1992.
    SongFilter* oldRock = filter(L"Old rock", {{5, 2, L"1992", L""}});
    oldRock->setParent(rock);
    SongFilter* justParent = filter(L"Just parent", {});
    justParent->setParent(jazz);
    // Either artist is enough, but the nested filter must accept too: of the two jazz songs, only
    // Gamma is by one of them.
    SongFilter* nestedOwner = filter(L"Ann or Bob", {{1, 2, L"ann", L""}, {1, 2, L"BOB", L""}}, false);
    nestedOwner->setNested(jazz);
    SongFilter* exprBehind = filter(L"Expression holder", {});
    exprBehind->setNested(rock);
    ExpressionFilter expression(parseExpression("year > 2000", 0), kExpressionFilterKind);
    expression.setNested(rock);
    SongFilter* skipsExpression = filter(L"Skips", {});
    // setNested steps over an expression filter and takes the filter nested in it. Both rock songs
    // are from before 2000, so year > 2000 would have refused them had it stayed in the chain.
    skipsExpression->setNested(&expression);
    EXPECT_EQ(skipsExpression->nested, rock);

    // make builds the filter only when its case runs. Filters of earlier cases stay registered, so
    // names must differ where a condition refers to them.
    struct Case {
        const char* what;
        std::function<SongFilter*()> make;
        Titles expected;
    };
    const Case cases[] = {
        {"text is, ignoring case", [&] { return rock; }, {"Alpha", "Beta"}},
        {"text contains", [&] { return jazz; }, {"Gamma", "Epsilon"}},
        {"parent must accept too", [&] { return oldRock; }, {"Beta"}},
        {"no conditions: the parent decides", [&] { return justParent; }, {"Gamma", "Epsilon"}},
        {"any condition, then the nested filter", [&] { return nestedOwner; }, {"Gamma"}},
        {"the filter behind an expression filter is nested", [&] { return skipsExpression; }, {"Alpha", "Beta"}},
        {"does not match a named filter",
         [&] {
             return filter(L"Not rock", {{12, 1, L"Rock", L""}});
         },
         {"Gamma", "Delta", "Epsilon"}},
        {"a missing named filter holds",
         [&] {
             return filter(L"Missing", {{12, 0, L"Nowhere", L""}});
         },
         {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
        {"stars count as the rating",
         [&] {
             return filter(L"Stars", {{19, 0, L"***", L""}});
         },
         {"Alpha"}},
        {"digits as the rating",
         [&] {
             return filter(L"Three", {{19, 0, L"3", L""}});
         },
         {"Alpha"}},
        {"between inclusive",
         [&] {
             // Gamma's year is 2001, so it passes only because the upper bound is included.
             return filter(L"Between", {{5, 4, L"1995", L"2001"}});
         },
         {"Beta", "Gamma"}},
        {"between with the bounds reversed",
         [&] {
             // The bounds are not swapped: no year is both at least 2001 and at most 1995.
             return filter(L"Reversed", {{5, 4, L"2001", L"1995"}});
         },
         {}},
        {"number is zero",
         [&] {
             return filter(L"No year", {{5, 5, L"", L""}});
         },
         {"Epsilon"}},
        {"size with leading blanks and a sign",
         [&] {
             return filter(L"Big", {{7, 2, L"  +1000000", L""}});
         },
         {"Alpha"}},
        {"starts with or ends with",
         [&] {
             // Ignoring case, ga starts Gamma, while TA ends Beta and Delta; one match is enough
             // because matchAll is false.
             return filter(L"Ends", {{3, 4, L"ga", L""}, {3, 5, L"TA", L""}}, false);
         },
         {"Beta", "Gamma", "Delta"}},
        {"empty text and text that differs",
         [&] {
             return filter(L"Composer", {{14, 6, L"", L""}, {3, 3, L"alpha", L""}});
         },
         {"Beta", "Gamma", "Delta", "Epsilon"}},
        {"does not contain",
         [&] {
             return filter(L"No e", {{3, 1, L"E", L""}});
         },
         {"Alpha", "Gamma"}},
        {"negated, all conditions",
         [&] {
             return filter(L"Not jazz", {{8, 0, L"j", L""}}, true, true);
         },
         {"Alpha", "Beta", "Delta"}},
        {"negated, none held",
         [&] {
             return filter(L"None", {{3, 2, L"zzz", L""}}, false, true);
         },
         {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
        {"any, none held",
         [&] {
             return filter(L"None held", {{3, 2, L"zzz", L""}}, false);
         },
         {}},
        {"a flag is set",
         [&] {
             return filter(L"Lyrics", {{21, 0, L"", L""}});
         },
         {"Gamma"}},
        {"enabled holds while the disabled bit is clear",
         [&] {
             return filter(L"Disabled", {{31, 1, L"", L""}});
         },
         {}},
        {"added on the day",
         [&] {
             return filter(L"On day", {{10, 0, L"7/4/2008", L""}});
         },
         {"Alpha"}},
        {"added after the day",
         [&] {
             return filter(L"After", {{10, 2, L"7/3/2008", L""}});
         },
         {"Alpha"}},
        {"added between two days",
         [&] {
             // A range of one day is not empty, because the second date stands for the last second
             // of its day. Leading zeros are accepted.
             return filter(L"Days", {{10, 6, L"07/04/2008", L"7/4/2008"}});
         },
         {"Alpha"}},
        {"modified within the last days",
         [&] {
             // For operators 4 and 5 of a date field the text is a number of days, not a date.
             // This case and the next split the five songs between them.
             return filter(L"Recent", {{23, 4, L"3", L""}});
         },
         {"Beta"}},
        {"modified before the last days",
         [&] {
             return filter(L"Older", {{23, 5, L"3", L""}});
         },
         {"Alpha", "Gamma", "Delta", "Epsilon"}},
        {"an operator outside the table answers matchAll",
         [&] {
             // Matters for the any form: answering matchAll, here false, leaves the decision to
             // the second condition. A true here would let the five songs through.
             return filter(L"Odd", {{5, 9, L"", L""}, {3, 2, L"Beta", L""}}, false);
         },
         {"Beta"}},
        {"a text operator outside the table holds",
         [&] {
             return filter(L"Odd text", {{3, 42, L"", L""}});
         },
         {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(accepted(c.make()), c.expected);
    }
}

TEST_F(SongFilters, UserExpressionFieldsAreNumbers) {
    ASSERT_TRUE(addExprField("Decade", "year / 10", 1));
    // 33 is the first expression slot. Gamma's year 2001 divided by 10 counts as 200, so the
    // comparison is on whole numbers.
    SongFilter* decade = filter(L"Decade", {{33, 0, L"200", L""}});
    EXPECT_EQ(accepted(decade), (Titles{"Gamma", "Delta"}));
    resetExprFields();
    EXPECT_EQ(accepted(decade), Titles{});
}

TEST_F(SongFilters, EmptyFiltersAcceptEverythingAndNullSongsOnlyThen) {
    SongFilter empty(1);
    // Without conditions no song field is needed, so a null song passes; with a condition there is
    // nothing to compare and the answer is false.
    EXPECT_TRUE(empty._applyFilter(&lib.engine, nullptr));
    EXPECT_TRUE(empty.applyFilter(L"/anything", 0, 0));
    SongFilter* some = filter(L"Some", {{3, 0, L"", L""}});
    EXPECT_FALSE(some->_applyFilter(&lib.engine, nullptr));
}

TEST_F(SongFilters, FilesNotYetInTheLibrary) {
    // The arguments after the path are the modification time and the size. A size of 5000 is above
    // 100 and passes, 50 is not. Time 100 lies in 1970, before 1/1/2000, while the start of 2001
    // is too late.
    SongFilter* f = filter(L"Files", {{9, 0, L"/incoming/", L""}, {7, 2, L"100", L""}, {23, 3, L"1/1/2000", L""}});
    EXPECT_TRUE(f->applyFilter(L"/incoming/new.mp3", 100, 5000));
    EXPECT_FALSE(f->applyFilter(L"/elsewhere/new.mp3", 100, 5000));
    EXPECT_FALSE(f->applyFilter(L"/incoming/new.mp3", 100, 50));
    EXPECT_FALSE(f->applyFilter(L"/incoming/new.mp3", filtertest::dayStart(2001, 1, 1), 5000));
    // Other fields compare as empty or 0; filter and flag conditions never hold.
    SongFilter* other = filter(L"Other", {{3, 6, L"", L""}, {5, 5, L"", L""}});
    EXPECT_TRUE(other->applyFilter(L"/x.mp3", 1, 1));
    SongFilter* flags = filter(L"Flags", {{21, 1, L"", L""}});
    EXPECT_FALSE(flags->applyFilter(L"/x.mp3", 1, 1));
    // The condition does not hold for a bare file, even with operator 1 and an unknown name;
    // negate then turns that false into true.
    SongFilter* named = filter(L"Named", {{12, 1, L"Nowhere", L""}}, true, true);
    EXPECT_TRUE(named->applyFilter(L"/x.mp3", 1, 1));
}

TEST_F(SongFilters, CompletenessAndCachedDates) {
    // Conditions 0 to 5: a contains without its text, an is-empty that needs none, a date in a
    // form that is not read, a number-of-days operator, a range with an unreadable end, and a
    // complete range.
    SongFilter* f = filter(L"Check", {{3, 0, L"", L""},
                                      {3, 6, L"", L""},
                                      {10, 0, L"2008-07-04", L""},
                                      {10, 4, L"soon", L""},
                                      {10, 6, L"7/4/2008", L"garbage"},
                                      {10, 6, L"7/4/2008", L"7/5/2008"}});
    EXPECT_FALSE(f->isConditionValid(0));
    EXPECT_TRUE(f->isConditionValid(1));
    EXPECT_FALSE(f->isConditionValid(2));
    EXPECT_TRUE(f->isConditionValid(3));
    EXPECT_FALSE(f->isConditionValid(4));
    EXPECT_TRUE(f->isConditionValid(5));
    EXPECT_FALSE(f->isValid());
    EXPECT_EQ(f->startDates[5], filtertest::dayStart(2008, 7, 4));
    // The end bound is the last second of its day: 24 * 3600 - 1 = 86399.
    EXPECT_EQ(f->endDates[5], filtertest::dayStart(2008, 7, 5) + 86399);
    EXPECT_EQ(f->startDates[3], 0);
    EXPECT_TRUE(isDateField(6));
    EXPECT_FALSE(isDateField(4));
    // Out-of-range indices give 0 and the empty text.
    EXPECT_EQ(f->getIndex1(6), 0);
    EXPECT_EQ(f->getIndex2(-1), 0);
    EXPECT_EQ(f->getString1(99), L"");
    EXPECT_EQ(f->getString2(5), L"7/5/2008");
    EXPECT_EQ(f->getIndex1(2), 10);
}

TEST_F(SongFilters, ParentLinksAndReferences) {
    SongFilter* top = filter(L"Top", {});
    SongFilter* middle = filter(L"Middle", {});
    SongFilter* leaf = filter(L"Leaf", {{12, 0, L"Middle", L""}});
    SongFilter* user = filter(L"User", {{12, 0, L"Leaf", L""}});
    middle->setParent(top);
    leaf->setParent(middle);
    EXPECT_TRUE(leaf->hasParent(top));
    EXPECT_FALSE(top->hasParent(leaf));
    // User names Leaf and Leaf names Middle, so the search follows conditions through other
    // filters. Parent links are not followed: Top is Leaf's ancestor but is not found.
    EXPECT_TRUE(user->containsReferenceTo(&lib.engine, L"Middle"));
    EXPECT_FALSE(user->containsReferenceTo(&lib.engine, L"Top"));
    EXPECT_STREQ(static_cast<const wchar_t*>(leaf->getCustomField(kFilterParentName)), L"Middle");
    // A rename reaches both the condition texts and the stored parent name. The parent pointer
    // stays, since it is the same filter under a new name.
    leaf->updateReferences(L"Middle", L"Centre");
    EXPECT_EQ(leaf->values1[0], L"Centre");
    EXPECT_STREQ(static_cast<const wchar_t*>(leaf->getCustomField(kFilterParentName)), L"Centre");
    EXPECT_EQ(leaf->parent, middle);
    EXPECT_TRUE(user->removeReferencesTo(L"Leaf"));
    EXPECT_FALSE(user->removeReferencesTo(L"Leaf"));
    EXPECT_EQ(accepted(user).size(), 5u);
    // After loading, the parent is found by name; an unknown name is dropped.
    leaf->parent = nullptr;
    leaf->setParentName(L"Top");
    leaf->resolve(&lib.engine);
    EXPECT_EQ(leaf->parent, top);
    leaf->setParentName(L"Gone");
    leaf->resolve(&lib.engine);
    EXPECT_EQ(leaf->parent, nullptr);
    EXPECT_EQ(leaf->getCustomField(kFilterParentName), nullptr);
    EXPECT_EQ(libraryFilterOf(leaf), static_cast<LibraryFilter*>(leaf));
}

TEST_F(SongFilters, CyclesInStoredDataEnd) {
    SongFilter* a = filter(L"A", {{12, 0, L"B", L""}});
    SongFilter* b = filter(L"B", {{12, 0, L"A", L""}});
    // A asks B and B asks A until the depth bound ends it with false, which travels back unchanged
    // because operator 0 does not reverse it.
    EXPECT_FALSE(a->applyFilter(&lib.engine, lib.alpha));
    // A search that runs in a circle answers yes although the name is not there, so such a filter
    // counts as dependent rather than free.
    EXPECT_TRUE(a->containsReferenceTo(&lib.engine, L"Nowhere"));
    SongFilter* p = filter(L"P", {});
    SongFilter* q = filter(L"Q", {});
    p->parent = q;
    q->parent = p;
    EXPECT_FALSE(p->applyFilter(&lib.engine, lib.alpha));
    EXPECT_FALSE(p->hasParent(b));
    EXPECT_TRUE(p->hasParent(p));
    // A filter is never its own parent after loading.
    SongFilter* self = filter(L"Self", {});
    self->setParentName(L"Self");
    self->resolve(&lib.engine);
    EXPECT_EQ(self->parent, nullptr);
    // A chain shorter than the bound still decides normally.
    std::vector<SongFilter*> chain{filter(L"C0", {{8, 2, L"Rock", L""}})};
    // Adds kMaxFilterDepth - 2 filters to C0, one fewer in total than the bound. The last has no
    // conditions of its own, so the question passes down the chain to C0.
    for (int i = 1; i < kMaxFilterDepth - 1; ++i) {
        chain.push_back(filter(L"C" + std::to_wstring(i), {}));
        chain.back()->setParent(chain[i - 1]);
    }
    EXPECT_EQ(accepted(chain.back()), (Titles{"Alpha", "Beta"}));
}

TEST_F(SongFilters, RecordReadsBackAndOlderVersionsKeepDefaults) {
    SongFilter* parent = filter(L"Parent", {});
    // matchAll and negate are the opposite of the helper's defaults, so a value that was not read
    // back would show.
    SongFilter* f = filter(L"Saved", {{5, 4, L"1990", L"2000"}, {10, 0, L"7/4/2008", L""}}, false, true);
    f->spareFlag = false;
    f->setParent(parent);
    f->setColumnLayout(new ColumnLayout());
    f->setMapField(kFilterUserFields, L"mood", L"calm");
    BufferDataOutput out;
    f->writeExternal(out, 5);
    EXPECT_THROW(f->writeExternal(out, 4), const char*);
    SongFilter back(1);
    BufferDataInput in("filter", out.bytes.data(), static_cast<int>(out.bytes.size()));
    back.readExternal(in);
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(back.name, L"Saved");
    EXPECT_FALSE(back.matchAll);
    EXPECT_TRUE(back.negate);
    EXPECT_FALSE(back.spareFlag);
    EXPECT_EQ(back.values2, (std::vector<std::wstring>{L"2000", L""}));
    EXPECT_EQ(back.startDates[1], filtertest::dayStart(2008, 7, 4));
    EXPECT_NE(back.getColumnLayout(), nullptr);
    EXPECT_EQ(back.getMapField(kFilterUserFields, L"mood"), L"calm");
    back.resolve(&lib.engine);
    EXPECT_EQ(back.parent, parent);

    // Version 2: the name, matchAll and the conditions.
    BufferDataOutput v2;
    v2.writeUnsignedByte(2);
    v2.writeUTF(L"Two");
    v2.writeBoolean(true);
    v2.writeInt(1);
    v2.writeInt(3);
    v2.writeInt(0);
    v2.writeUTF(L"a");
    v2.writeUTF(L"");
    SongFilter two(1);
    // Set before reading: version 2 holds neither flag, so the reader must leave them as they are.
    two.negate = true;
    two.spareFlag = true;
    BufferDataInput in2("v2", v2.bytes.data(), static_cast<int>(v2.bytes.size()));
    two.readExternal(in2);
    EXPECT_EQ(two.name, L"Two");
    EXPECT_TRUE(two.negate);
    EXPECT_EQ(two.getConditionCount(), 1);
    // Version 1 has no name.
    BufferDataOutput v1;
    v1.writeUnsignedByte(1);
    v1.writeBoolean(false);
    v1.writeInt(0);
    SongFilter one(1);
    BufferDataInput in1("v1", v1.bytes.data(), static_cast<int>(v1.bytes.size()));
    one.readExternal(in1);
    EXPECT_EQ(one.name, L"");
    EXPECT_FALSE(one.matchAll);
    // The version byte alone is enough, as it is checked before anything else is read.
    const unsigned char six[] = {6};
    BufferDataInput in6("v6", six, 1);
    try {
        one.readExternal(in6);
        FAIL() << "version 6 was read";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unsupported version (SongFilter)");
    }
}

TEST_F(SongFilters, ADamagedConditionCountReadsOnlyWhatIsThere) {
    BufferDataOutput out;
    out.writeUnsignedByte(1);
    out.writeBoolean(true);
    // Claims 2147483647 conditions where one follows. The reader must not allocate by this count,
    // and it keeps what was complete before the input ended.
    out.writeInt(0x7fffffff);
    out.writeInt(3);
    out.writeInt(2);
    out.writeUTF(L"x");
    out.writeUTF(L"");
    SongFilter f(1);
    BufferDataInput in("damaged", out.bytes.data(), static_cast<int>(out.bytes.size()));
    f.readExternal(in);
    EXPECT_EQ(f.getConditionCount(), 1);
    EXPECT_EQ(f.values1[0], L"x");
    EXPECT_EQ(f.startDates.size(), 1u);
}

TEST_F(SongFilters, ExpressionFiltersAndTheXmlForm) {
    ExpressionFilter e(parseExpression("year > 2000 and genre = \"Jazz\"", 0), kExpressionFilterKind);
    EXPECT_TRUE(e.isExpression());
    EXPECT_TRUE(e.applyFilter(&lib.engine, lib.gamma));
    EXPECT_FALSE(e.applyFilter(&lib.engine, lib.delta));
    SongFilter plain(1);
    EXPECT_FALSE(plain.isExpression());
    plain.name = L"Rock & \"Roll\" <live>";
    char* text = nullptr;
    size_t size = 0;
    // open_memstream sets text and size when the stream is flushed or closed, so text is read
    // after fclose. The buffer comes from malloc and is released with free.
    FILE* memory = open_memstream(&text, &size);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(plain.saveXML(memory), 10);
    std::fclose(memory);
    EXPECT_STREQ(text, "<filter name=\"Rock &amp; &quot;Roll&quot; &lt;live&gt;\">\n</filter>\n");
    std::free(text);
}

}  // namespace

namespace {

// A filter that depends on the edited one would close a circle if it became its parent. Refers
// names it, Refers through reaches it by way of Refers, Child and Grandchild have it as an
// ancestor, and Edited cannot be its own parent; Free is left.
TEST_F(SongFilters, CandidateParentsNeverDependOnTheEditedFilter) {
    SongFilter* edited = filter(L"Edited", {});
    filter(L"Refers", {{12, 0, L"Edited", L""}});
    filter(L"Refers through", {{12, 1, L"Refers", L""}});
    SongFilter* child = filter(L"Child", {});
    child->setParent(edited);
    SongFilter* grandchild = filter(L"Grandchild", {});
    grandchild->setParent(child);
    filter(L"Free", {{3, 0, L"a", L""}});
    std::vector<std::wstring> names;
    lib.engine.getCandidateFilters(edited, names);
    EXPECT_EQ(names, std::vector<std::wstring>{L"Free"});
}

}  // namespace
