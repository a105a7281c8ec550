/*
 * Decides whether a song, or a bare file path with its time and size, passes a filter, and edits
 * and stores such filters. Conditions lie in parallel lists of field, operator and two operands;
 * fieldTypes picks the comparison, and matchAll and negate join the results. A song must also pass
 * the parent and nested filters, and a condition may call another filter by name, so a per-thread
 * depth count bounds the recursion. Date operands are cached by initCachedValues, which must run
 * after the lists change. Parents are stored by name, so resolve must follow reading.
 */
#include "expr/SongFilter.h"

#include <cstdlib>
#include <memory>
#include <cwchar>
#include <ctime>
#include <unordered_set>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Queries.h"
#include "expr/SongFieldText.h"
#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// The library reaches the filters its client hands out through this.
LibraryFilter* asLibraryFilter(SongFilter* filter) { return filter; }
// The cache file keeps song filters through these.
void writeFilterRecord(DataOutput& out, const LibraryFilter* filter) {
    // The cast also accepts classes derived from SongFilter; any other filter, and null, ends in
    // the throw.
    const auto* songFilter = dynamic_cast<const SongFilter*>(filter);
    if (songFilter == nullptr) throw "Unknown filter";
    songFilter->writeExternal(out, 5);
}
LibraryFilter* readFilterRecord(DataInput& in) {
    // readExternal can throw, and the unique_ptr then frees the half-read filter. On success the
    // caller owns the result, whose parent is still only a name until resolveFilterRecord runs.
    auto filter = std::make_unique<SongFilter>(1);
    filter->readExternal(in);
    return filter.release();
}
void resolveFilterRecord(LibraryFilter* filter, Engine* engine) {
    if (auto* songFilter = dynamic_cast<SongFilter*>(filter)) songFilter->resolve(engine);
}
// The constructor of the global object below fills these hooks during static initialization, so
// nothing has to call it.
struct RegisterFilterHook {
    RegisterFilterHook() {
        libraryFilterOf = asLibraryFilter;
        listRecordHooks.writeFilter = writeFilterRecord;
        listRecordHooks.readFilter = readFilterRecord;
        listRecordHooks.resolveFilter = resolveFilterRecord;
        candidateFilterNames = getCandidateFilters;
    }
} registerFilterHook;

// How deep the current thread is inside filter tests.
thread_local int filterDepth = 0;

// Counts one level for as long as it lives, so each early return of applyFilter gives the level
// back.
class DepthScope {
public:
    DepthScope() : entered(filterDepth < kMaxFilterDepth) {
        if (entered) ++filterDepth;
    }
    ~DepthScope() {
        // Only a scope that raised the count lowers it; a refused scope that did so would let the
        // chain go deeper than the bound.
        if (entered) --filterDepth;
    }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    bool ok() const { return entered; }

private:
    bool entered;
};

// A field number outside the table, which a stored record may contain, is treated as text and not
// used as an index.
int fieldType(int field) { return field >= 0 && field < kSongFieldCount ? fieldTypes[field] : 0; }

bool namedNoCase(const wchar_t* name, const wchar_t* expected) {
    return name != nullptr && wcsicmp(name, expected) == 0;
}

// A decimal operand as the C library's wide-to-long conversion reads it;
// for the rating a leading run of stars counts them.
long operandOf(const std::wstring& text, int field) {
    // "***" gives 3, while "3" goes on to the plain conversion. Text without a leading number
    // gives 0.
    if (field == 19 && !text.empty() && text[0] == L'*') {
        long stars = 0;
        while (static_cast<size_t>(stars) < text.size() && text[stars] == L'*') ++stars;
        return stars;
    }
    return std::wcstol(text.c_str(), nullptr, 10);
}

long expressionNumber(int field, const Song* song) {
    // The caller must have checked the field with isExprFieldNumber, since the slot index is not
    // tested here.
    Expression* e = exprFieldExpression[field - kFirstExprField];
    if (e == nullptr) return 0;
    ExpressionContext ctx(nullptr, const_cast<Song*>(song), nullptr);
    // The fraction is dropped toward zero, so a value of 3.9 is compared as 3.
    return static_cast<long>(ctx.as_double(e));
}

bool isExprFieldNumber(int field) { return field >= kFirstExprField && field < kFirstExprField + kExprFieldSlots; }

long numberValue(int field, const Song* song) {
    switch (field) {
        case 2:
            return song->seconds;
        case 4:
            return song->track;
        case 5:
            return song->year;
        case 7:
            return song->fileSize;
        case 13:
            // The name is that of a collective artist, not a real one; its songs count as 0 here,
            // although getSongField still shows the true count.
            if (song->artist == nullptr || namedNoCase(song->artist->name, L"Various Artists")) return 0;
            return song->artist->songCount;
        case 18:
            return song->bitRate;
        case 19:
            return CustomFieldContainer::toInt(song->getCustomField(kFieldRating));
        case 25:
            // The collective album is treated likewise, for the song count and for the artist
            // count below.
            if (song->album == nullptr || namedNoCase(song->album->name, L"Miscellaneous")) return 0;
            return static_cast<long>(song->album->songs.size());
        case 26:
            if (song->album == nullptr || namedNoCase(song->album->name, L"Miscellaneous")) return 0;
            return song->album->getArtistCount();
        case 29:
            return CustomFieldContainer::toInt(song->getCustomField(kFieldPlayCount));
        case 32: {
            const auto* text = static_cast<const wchar_t*>(song->getCustomField(kFieldPartOfSet));
            // The field is text, and only its first number takes part in the comparison.
            return text != nullptr ? getFirstNumber(text) : 0;
        }
        case 43:
            return song->songID;
        default:
            return isExprFieldNumber(field) ? expressionNumber(field, song) : 0;
    }
}

// An unset date is 0 and is compared like a very early time, so a "before" condition holds for it.
long dateValue(int field, const Song* song) {
    switch (field) {
        case 10:
            return song->dateAdded;
        case 23:
            return song->lastModified;
        case 28:
            return CustomFieldContainer::toInt(song->getCustomField(kFieldLastPlayed));
        // A user expression field declared as a date: its number is the time.
        default:
            return isExprFieldNumber(field) ? expressionNumber(field, song) : 0;
    }
}

// known tells a flag that is off from a field that has no flag, as both return 0.
int flagValue(int field, const Song* song, bool& known) {
    known = true;
    switch (field) {
        case 20:
            return (song->flags & kSongHasPicture) != 0;
        case 21:
            return (song->flags & kSongHasLyrics) != 0;
        case 22:
            return (song->flags & kSongArchived) != 0;
        case 24:
            return (song->flags & kSongHasDuplicate) != 0;
        case 27:
            return (song->flags & kSongProtected) != 0;
        case 31:
            // Reversed so that the value agrees with the "Yes" and "No" texts of field 31.
            return (song->flags & kSongDisabled) == 0;
        default:
            known = false;
            return 0;
    }
}

// All comparisons ignore case. Operators 0 and 1 test for containing, 2 and 3 for equality, 4 and
// 5 for the start and the end, and 6 for an empty text.
bool textHolds(int op, const wchar_t* t, const std::wstring& s) {
    const size_t tn = std::wcslen(t);
    const size_t sn = s.size();
    switch (op) {
        case 0:
            // An empty operand counts as contained in every text, so operator 0 then holds for all
            // songs and operator 1 for none.
            return sn == 0 || indexOfIgnoreCase(t, s.c_str()) >= 0;
        case 1:
            return !(sn == 0 || indexOfIgnoreCase(t, s.c_str()) >= 0);
        case 2:
            return wcsicmp(t, s.c_str()) == 0;
        case 3:
            return wcsicmp(t, s.c_str()) != 0;
        case 4:
            return tn >= sn && wcsnicmp(t, s.c_str(), static_cast<int>(sn)) == 0;
        case 5:
            // "Concert Live" against "live" compares from position 12 - 4 = 8. The length test
            // must come first, because tn - sn is unsigned and would wrap around for a shorter
            // text.
            return tn >= sn && wcsnicmp(t + (tn - sn), s.c_str(), static_cast<int>(sn)) == 0;
        case 6:
            return tn == 0;
        default:
            return true;
    }
}

bool numberHolds(int op, long v, long a, long b, bool matchAll) {
    switch (op) {
        case 0:
            return v == a;
        case 1:
            return v != a;
        case 2:
            return v > a;
        case 3:
            return v < a;
        case 4:
            // Both bounds belong to the range; when a is greater than b nothing can match.
            return a <= v && v <= b;
        case 5:
            return v == 0;
        default:
            // An unknown operator gives the value that leaves combine undecided: true when all
            // conditions must hold, false when one is enough.
            return matchAll;
    }
}

bool dateHolds(int op, long v, long start, long end, const std::wstring& days, bool matchAll) {
    // The last second of the day that begins at start: 86400 seconds less one, so that operators 0
    // to 3 treat the whole day as one value.
    const long dayEnd = start + 86399;
    const long now = static_cast<long>(std::time(nullptr));
    // Only operators 4 and 5 use this, with a number of days as operand: "7" gives 604800 seconds.
    // For the others the operand is a date text and the result is ignored.
    const long span = std::atol(squash(days).c_str()) * 86400L;
    switch (op) {
        case 0:
            return start <= v && v <= dayEnd;
        case 1:
            return v < start || v > dayEnd;
        case 2:
            return v > dayEnd;
        case 3:
            return v < start;
        case 4:
            // The span is measured back from the current second and not from midnight, so the same
            // song can stop matching in the course of a day.
            return v >= now - span;
        case 5:
            return v < now - span;
        case 6:
            // end is already the last second of its day, so the closing day is included.
            return start <= v && v <= end;
        default:
            return matchAll;
    }
}

// 00:00:00 (or 23:59:59) local standard time of a month/day/year text; 0
// when the text is not such a date.
int32_t dayTime(const std::wstring& text, bool endOfDay) {
    int month = 0;
    int day = 0;
    int year = 0;
    // All three numbers must be read. Their ranges are not tested, and mktime carries an excess
    // over: 02/30/2010 becomes March 2.
    if (std::sscanf(squash(text).c_str(), "%02d/%02d/%04d", &month, &day, &year) != 3) return 0;
    struct tm t = {};
    t.tm_mday = day;
    // struct tm counts months from 0 and years from 1900, so 03/05/2010 is stored as month 2 and
    // year 110.
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    if (endOfDay) {
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 59;
    }
    t.tm_isdst = 0;
    const time_t when = std::mktime(&t);
    // A failed conversion gives 0, the same mark as for unreadable text, which isConditionValid
    // looks for.
    return when == static_cast<time_t>(-1) ? 0 : static_cast<int32_t>(when);
}

// Null also when the name belongs to a filter of another class.
SongFilter* songFilterNamed(Engine* engine, const std::wstring& filterName) {
    return engine != nullptr ? dynamic_cast<SongFilter*>(engine->getFilterByName(filterName)) : nullptr;
}

void logIndex(const char* what) {
    if (logex) log(0, (std::string("Invalid index to SongFilter::") + what).c_str());
}

}  // namespace

// Takes an operator, not a field number. Operators 4 and 5 have a number of days as operand; the
// others are read as having a date.
bool isDateField(int op) { return op != 4 && op != 5; }

// Appends the names that the edited filter can use without forming a loop. Without an edited
// filter every name is offered, and filters of other classes are offered in both cases.
void getCandidateFilters(Engine* engine, SongFilter* edited, std::vector<std::wstring>& names) {
    for (LibraryFilter* entry : engine->filters) {
        if (entry == edited) continue;
        auto* f = dynamic_cast<SongFilter*>(entry);
        if (f != nullptr && edited != nullptr) {
            // A filter with a condition that leads to the edited one, directly or through others,
            // would close a loop.
            if (f->containsReferenceTo(engine, edited->name)) continue;
            // The same holds for a filter that has the edited one somewhere above it in its parent
            // chain.
            if (f->parent == edited || (f->parent != nullptr && f->parent->hasParent(edited))) continue;
        }
        names.push_back(entry->getFilterName());
    }
}

SongFilter::SongFilter(int k) : kind(k) {}

// Released here, while the object is still a SongFilter: deleteCustomField of this class knows how
// to delete the map and the column layout, and a base destructor could no longer reach it.
SongFilter::~SongFilter() { releaseCustomFields(); }

// ---- custom fields ----

void SongFilter::deleteCustomField(int id, void* value) {
    // The value is untyped and the id alone tells its class, so the ids here must agree with those
    // in readCustomField and writeCustomField.
    if (value == nullptr) return;
    if (id == kFilterUserFields)
        deleteMapField(value);
    else if (id == kFilterColumnLayout)
        delete static_cast<ColumnLayout*>(value);
    else
        baseDeleteCustomField(id, value);
}

void* SongFilter::readCustomField(DataInput& in, int id, CustomContext*) {
    if (id == kFilterUserFields) return readMapField(in);
    if (id == kFilterColumnLayout) {
        // Held by a unique_ptr so that a throw while reading does not leak the layout.
        std::unique_ptr<ColumnLayout> layout(new ColumnLayout());
        layout->readExternal(in);
        return layout.release();
    }
    return baseReadCustomField(in, id);
}

bool SongFilter::isCustomFieldSerialized(int id, void* value, CustomContext*) const {
    // A map without entries is reported as not worth storing, unlike a column layout.
    if (id == kFilterUserFields) return value != nullptr && !static_cast<MapField*>(value)->empty();
    if (id == kFilterColumnLayout) return true;
    return baseIsCustomFieldSerialized(id);
}

void SongFilter::writeCustomField(DataOutput& out, int id, void* value, CustomContext*) const {
    if (id == kFilterUserFields)
        writeMapField(out, value);
    else if (id == kFilterColumnLayout)
        static_cast<ColumnLayout*>(value)->writeExternal(out);
    else
        baseWriteCustomField(out, id, value);
}

ColumnLayout* SongFilter::getColumnLayout() const {
    return static_cast<ColumnLayout*>(getCustomField(kFilterColumnLayout));
}

// The layout passes to the filter, whose deleteCustomField deletes it, so the caller must not.
void SongFilter::setColumnLayout(ColumnLayout* layout) { setCustomField(kFilterColumnLayout, layout); }

// ---- tests ----

bool SongFilter::combine(const std::function<bool(int)>& test) const {
    // The first condition that settles the answer ends the loop, so later ones, which may run
    // whole other filters, are not tested.
    const int n = getConditionCount();
    for (int i = 0; i < n; ++i) {
        const bool holds = test(i);
        // With matchAll one failure makes the joined result false, and negate turns that into
        // true. The next line is the mirror case for one success.
        if (matchAll && !holds) return negate;
        if (!matchAll && holds) return !negate;
    }
    // No condition settled it: all held, or with matchAll off none did. The plain result is
    // therefore matchAll itself; for example, matchAll false and negate true give true.
    return matchAll != negate;
}

bool SongFilter::_applyFilter(Engine* engine, const Song* song) {
    // A filter without conditions passes everything, even a null song, and negate has no effect on
    // it.
    if (getConditionCount() == 0) return true;
    if (song == nullptr) return false;
    return combine([&](int i) { return checkCondition(engine, i, song); });
}

bool SongFilter::applyFilter(Engine* engine, Song* song) { return applyFilter(engine, static_cast<const Song*>(song)); }

bool SongFilter::applyFilter(Engine* engine, const Song* song) {
    // A chain deeper than the bound (stored data with a cycle) refuses.
    DepthScope scope;
    if (!scope.ok()) return false;
    // The filter's own conditions, the parent and the nested filter must all pass. negate is
    // applied inside combine and so reverses only the filter's own conditions.
    if (!_applyFilter(engine, song)) return false;
    if (parent != nullptr && !parent->applyFilter(engine, song)) return false;
    if (nested != nullptr) return nested->applyFilter(engine, song);
    return true;
}

bool SongFilter::checkCondition(Engine* engine, int index, const Song* song) {
    // As with an unknown operator, matchAll is the answer that does not sway combine.
    if (index < 0 || index >= getConditionCount() || song == nullptr) return matchAll;
    const int field = fieldNumbers[index];
    const int op = operators[index];
    switch (fieldType(field)) {
        case 0: {
            wchar_t buffer[kSongFieldBuffer];
            // Text conditions test the text the user sees, so for status and artist type they
            // compare with the string-table wording and not with a code.
            const wchar_t* text = getSongField(buffer, song, field, true);
            if (text == nullptr) {
                log(0, "Missing field in checkCondition");
                text = L"";
            }
            return textHolds(op, text, values1[index]);
        }
        case 1:
            // Numeric operands are converted again at each test; only dates are cached.
            return numberHolds(op, numberValue(field, song), operandOf(values1[index], field),
                               operandOf(values2[index], field), matchAll);
        case 2:
            return dateHolds(op, dateValue(field, song), startDates[index], endDates[index], values1[index], matchAll);
        case 3: {
            // Looked up by name at each test, so a renamed filter is found only after
            // updateReferences has changed the operand.
            LibraryFilter* other = engine != nullptr ? engine->getFilterByName(values1[index]) : nullptr;
            // A missing filter counts as holding for either operator, so with matchAll off this
            // one condition lets every song through.
            if (other == nullptr) return true;
            // Runs the other filter in full, with its parent and nested filter, one level deeper
            // in the depth count.
            if (op == 0) return other->applyFilter(engine, const_cast<Song*>(song));
            if (op == 1) return !other->applyFilter(engine, const_cast<Song*>(song));
            return matchAll;
        }
        case 4: {
            bool known = false;
            const int flag = flagValue(field, song, known);
            if (!known) return matchAll;
            // Every operator other than 0 asks for the flag to be off.
            return op == 0 ? flag != 0 : flag == 0;
        }
        default:
            return matchAll;
    }
}

bool SongFilter::applyFilter(std::wstring path, long modified, long size) {
    // Only this filter's own conditions are tested for a bare file; parent and nested filter are
    // not consulted.
    if (getConditionCount() == 0) return true;
    return combine([&](int i) { return checkCondition(i, path, modified, size); });
}

bool SongFilter::checkCondition(int index, const std::wstring& path, long modified, long size) const {
    if (index < 0 || index >= getConditionCount()) return matchAll;
    const int field = fieldNumbers[index];
    const int op = operators[index];
    switch (fieldType(field)) {
        case 0:
            // Of a bare file only the path (field 9), the size (7) and the modification time (23)
            // are known. The other text fields are tested as empty and the other numbers and dates
            // as 0.
            return textHolds(op, field == 9 ? path.c_str() : L"", values1[index]);
        case 1:
            return numberHolds(op, field == 7 ? size : 0, operandOf(values1[index], field),
                               operandOf(values2[index], field), matchAll);
        case 2:
            return dateHolds(op, field == 23 ? modified : 0, startDates[index], endDates[index], values1[index],
                             matchAll);
        case 3:
        case 4:
            // Needs a song, so it fails for both operators: with matchAll it settles the result,
            // otherwise it has no influence.
            return false;
        default:
            return matchAll;
    }
}

// ---- conditions ----

void SongFilter::setData(std::vector<int32_t> fields, std::vector<int32_t> ops, std::vector<std::wstring> first,
                         std::vector<std::wstring> second, bool all) {
    // Every list gets one entry per condition, whatever the caller gave.
    const size_t n = fields.size();
    // Missing operators become 0, and surplus entries are cut. Equal lengths matter because
    // checkCondition tests an index only against the condition count.
    ops.resize(n, 0);
    first.resize(n);
    second.resize(n);
    fieldNumbers = std::move(fields);
    operators = std::move(ops);
    values1 = std::move(first);
    values2 = std::move(second);
    matchAll = all;
    // Has to come last, as it reads the fields, operators and operands just stored.
    initCachedValues();
}

int SongFilter::getIndex1(int index) const {
    // The 0 returned for a bad index is also a real field number, so callers should check the
    // count first.
    if (index < 0 || index >= getConditionCount()) return logIndex("getIndex1"), 0;
    return fieldNumbers[index];
}

int SongFilter::getIndex2(int index) const {
    if (index < 0 || index >= getConditionCount()) return logIndex("getIndex2"), 0;
    return operators[index];
}

std::wstring SongFilter::getString1(int index) const {
    if (index < 0 || index >= getConditionCount()) return logIndex("getString1"), std::wstring();
    return values1[index];
}

std::wstring SongFilter::getString2(int index) const {
    if (index < 0 || index >= getConditionCount()) return logIndex("getString2"), std::wstring();
    return values2[index];
}

void SongFilter::initCachedValues() {
    // Parses the date operands once instead of for each song. Field types are read at this moment,
    // so expression fields declared as dates must be registered before the filter is filled.
    const size_t n = fieldNumbers.size();
    startDates.assign(n, 0);
    endDates.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Skipped conditions keep 0 in both lists, which still have one entry per condition.
        if (fieldType(fieldNumbers[i]) != 2 || !isDateField(operators[i])) continue;
        startDates[i] = dayTime(values1[i], false);
        // Only the range operator 6 has a second date; it is taken at 23:59:59 so that its day
        // counts in full.
        if (operators[i] == 6) endDates[i] = dayTime(values2[i], true);
    }
}

bool SongFilter::isConditionValid(int index) const {
    if (index < 0 || index >= getConditionCount()) return true;
    const int op = operators[index];
    switch (fieldType(fieldNumbers[index])) {
        case 0:
            // An empty operand would make contains, starts and ends hold for every text. Equality
            // with an empty operand has a clear meaning and stays valid.
            return !((op == 0 || op == 1 || op == 4 || op == 5) && values1[index].empty());
        case 2:
            // These take a number of days, so there is no cached date to check.
            if (op == 4 || op == 5) return true;
            // 0 is what dayTime leaves for a text that is not a date.
            if (startDates[index] == 0) return false;
            return !(op == 6 && endDates[index] == 0);
        default:
            return true;
    }
}

bool SongFilter::isValid() const {
    for (int i = 0; i < getConditionCount(); ++i)
        if (!isConditionValid(i)) return false;
    return true;
}

// ---- parent, nested filter and references ----

void SongFilter::setParent(SongFilter* filter) {
    // The pointer serves the tests, while the name is what the record keeps; both are set here so
    // that they cannot drift apart. The parent is not owned.
    parent = filter;
    setParentName(filter != nullptr ? filter->name.c_str() : nullptr);
}

void SongFilter::setParentName(const wchar_t* text) {
    if (text == nullptr)
        clearCustomField(kFilterParentName);
    else
        setCustomField(kFilterParentName, copyString(text));
}

void SongFilter::resolve(Engine* engine) {
    const auto* parentName = static_cast<const wchar_t*>(getCustomField(kFilterParentName));
    // Without a stored name the parent pointer is left as it is.
    if (parentName == nullptr) return;
    // When no song filter has that name, the setParent call below clears the stored name along
    // with the pointer.
    SongFilter* found = songFilterNamed(engine, parentName);
    // A filter is never its own parent.
    setParent(found != this ? found : nullptr);
}

void SongFilter::setNested(SongFilter* filter) {
    // An expression filter is never kept as the nested filter: the filter
    // behind it is.
    nested = filter != nullptr && filter->kind == kExpressionFilterKind ? filter->nested : filter;
}

bool SongFilter::hasParent(const SongFilter* filter) const {
    // Stored parent links may form a cycle: each filter is visited once.
    std::unordered_set<const SongFilter*> seen;
    // insert reports false for a filter already seen, which ends the loop on a cycle.
    for (const SongFilter* p = parent; p != nullptr && seen.insert(p).second; p = p->parent)
        if (p == filter) return true;
    return false;
}

bool SongFilter::containsReferenceTo(Engine* engine, const std::wstring& filterName) {
    return containsReferenceTo(engine, filterName, 0);
}

bool SongFilter::containsReferenceTo(Engine* engine, const std::wstring& filterName, int depth) {
    // Past the bound the chain is taken as depending on the name: such a
    // filter is never offered as a parent.
    if (depth >= kMaxFilterDepth) return true;
    for (int i = 0; i < getConditionCount(); ++i) {
        // Only filter conditions are followed. Parent links are not, which is why
        // getCandidateFilters checks those separately.
        if (fieldType(fieldNumbers[i]) != 3) continue;
        // Compared before the look-up, so a name that the engine does not know is still found.
        if (values1[i] == filterName) return true;
        SongFilter* other = songFilterNamed(engine, values1[i]);
        if (other != nullptr && other->containsReferenceTo(engine, filterName, depth + 1)) return true;
    }
    return false;
}

// Call after a filter is renamed: conditions and the stored parent name find filters by name.
void SongFilter::updateReferences(const std::wstring& oldName, const std::wstring& newName) {
    for (int i = 0; i < getConditionCount(); ++i)
        if (fieldType(fieldNumbers[i]) == 3 && values1[i] == oldName) values1[i] = newName;
    const auto* parentName = static_cast<const wchar_t*>(getCustomField(kFilterParentName));
    // The parent pointer needs no change, because a rename leaves the object in place.
    if (parentName != nullptr && oldName == parentName) setParentName(newName.c_str());
}

bool SongFilter::removeReferencesTo(const std::wstring& filterName) {
    bool changed = false;
    for (int i = 0; i < getConditionCount(); ++i) {
        if (fieldType(fieldNumbers[i]) == 3 && values1[i] == filterName) {
            // The condition stays with an empty operand, so the parallel lists keep their length.
            // The parent link is not touched.
            values1[i].clear();
            changed = true;
        }
    }
    return changed;
}

// ---- record and XML form ----

void SongFilter::writeExternal(DataOutput& out, int version) const {
    // Older layouts can be read but not written.
    if (version != 5) throw "Unsupported version";
    out.writeUnsignedByte(5);
    CustomContext context;
    context.version = 5;
    // The parent name travels among the custom fields. The order of all writes here must match
    // readExternal, since the record has no field marks.
    writeCustomFields(out, &context);
    out.writeBoolean(negate);
    out.writeBoolean(spareFlag);
    out.writeUTF(name.c_str());
    out.writeBoolean(matchAll);
    out.writeInt(getConditionCount());
    for (int i = 0; i < getConditionCount(); ++i) {
        out.writeInt(fieldNumbers[i]);
        out.writeInt(operators[i]);
        out.writeUTF(values1[i].c_str());
        out.writeUTF(values2[i].c_str());
    }
}

void SongFilter::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    // Each version put one more item in front of matchAll: 2 the name, 3 spareFlag, 4 negate, 5
    // the custom fields. A version 3 record thus starts with spareFlag and the name, and what it
    // lacks keeps the object's present value.
    if (version < 1 || version > 5) throw "Unsupported version (SongFilter)";
    if (version >= 5) {
        CustomContext context;
        context.version = version;
        readCustomFields(in, &context);
    }
    if (version >= 4) negate = in.readBoolean(failed);
    if (version >= 3) spareFlag = in.readBoolean(failed);
    if (version >= 2) {
        // readUTF returns an array the caller must free; null leaves the name unchanged.
        std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
        if (text != nullptr) name = text.get();
    }
    matchAll = in.readBoolean(failed);
    int32_t n = in.readInt(failed);
    // A condition takes at least 12 bytes: a damaged count is cut to what
    // the stream can hold.
    if (failed || n < 0) n = 0;
    const long long room = in.available();
    // With 120 bytes left a count of 5000 becomes 10, which prevents a huge allocation below. A
    // negative room sets no limit.
    if (room >= 0 && n > room / 12) n = static_cast<int32_t>(room / 12);
    fieldNumbers.assign(n, 0);
    operators.assign(n, 0);
    values1.assign(n, std::wstring());
    values2.assign(n, std::wstring());
    // The lists already have their full size, so a stream that breaks off leaves default entries
    // and not lists of unequal length.
    for (int32_t i = 0; i < n && !failed; ++i) {
        fieldNumbers[i] = in.readInt(failed);
        operators[i] = in.readInt(failed);
        std::unique_ptr<wchar_t[]> first(in.readUTF(failed));
        if (first != nullptr) values1[i] = first.get();
        std::unique_ptr<wchar_t[]> second(in.readUTF(failed));
        if (second != nullptr) values2[i] = second.get();
    }
    // The cached dates are not part of the record and are rebuilt from the operands.
    initCachedValues();
}

int SongFilter::saveXML(FILE* file) const {
    // The name is escaped so that any name gives well-formed XML.
    std::fprintf(file, "<filter name=\"%s\">\n", XMLEncode(squash(name)).c_str());
    // The result is that of the closing line alone: 10 characters written, or a negative number on
    // failure.
    return std::fprintf(file, "</filter>\n");
}

// ---- expression filter ----

ExpressionFilter::ExpressionFilter(Expression* e, int k) : SongFilter(k), expression(e) {}

// The filter owns the expression given to its constructor.
ExpressionFilter::~ExpressionFilter() { delete expression; }

bool ExpressionFilter::_applyFilter(Engine* engine, const Song* song) {
    // Replaces only the test of the conditions; applyFilter still asks the parent and the nested
    // filter. Without an expression no song passes, whereas a plain filter without conditions
    // passes all.
    return expression != nullptr && applyExpressionFilter(expression, engine, song);
}

}  // namespace Veltracore
