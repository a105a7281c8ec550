/*
 * Orders songs by a numbered column, either as a comparator for a sort or over a whole list. The
 * comparator picks a comparison by column number: numbers directly, names without regard to
 * punctuation, and remaining columns by their displayed text. Numeric expression columns go
 * through keys that hold a song's evaluated value, and keyBefore decides between two of them. The
 * list sort computes these keys up front, while a comparator used alone fills a cache shared by
 * its copies.
 */
#include "expr/SongSorter.h"

#include <algorithm>
#include <numeric>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/SongFieldText.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// A song without an album or album name compares as empty text.
const wchar_t* albumSortName(const Song* s) {
    return s->album != nullptr && s->album->name != nullptr ? s->album->getSortName() : L"";
}

const wchar_t* artistSortName(const Artist* a) { return a != nullptr && a->name != nullptr ? a->getSortName() : L""; }

const wchar_t* titleSortName(const Song* s) { return getSortName(s->name != nullptr ? s->name : L""); }

int customInt(const Song* s, int id) { return CustomFieldContainer::toInt(s->getCustomField(id)); }

bool textBefore(const Song* a, const Song* b, int column) {
    wchar_t bufferA[kSongFieldBuffer];
    wchar_t bufferB[kSongFieldBuffer];
    return compareToIgnorePunctuation(getSongField(bufferA, a, column, true), getSongField(bufferB, b, column, true)) <
           0;
}

// An expression that throws counts as having empty text, so a failing song cannot abort the sort.
bool textIsEmpty(int column, const Song* song) {
    ExpressionContext ctx(nullptr, const_cast<Song*>(song), nullptr);
    try {
        return getString(exprFieldExpression[column - kFirstExprField], &ctx).empty();
    } catch (...) {
        return true;
    }
}

}  // namespace

SongSorter::SongSorter(int c, bool asc, bool sub) : column(c), ascending(asc), subsort(sub) {
    // Only expression columns keep values; the other sorters copy nothing.
    if (isExpressionColumn(c)) keys = std::make_shared<std::unordered_map<const Song*, ExpressionKey>>();
}

// The range test comes first, because the column then serves as an index into the field tables.
bool SongSorter::isExpressionColumn(int column) {
    return column >= kFirstExprField && column < kFirstExprField + kExprFieldSlots && isExprFieldActive(column) &&
           fieldTypes[column] == 1;
}

SongSorter::ExpressionKey SongSorter::keyOf(int column, const Song* song) {
    ExpressionKey key;
    key.song = song;
    ExpressionContext ctx(nullptr, const_cast<Song*>(song), nullptr);
    key.value = ctx.as_double(exprFieldExpression[column - kFirstExprField]);
    key.error = ctx.errors != 0;
    return key;
}

// A value of 0 may only mean that there is nothing to show, so the texts decide once a zero is
// involved. With -2 against a 0 whose text is empty, the empty one comes first; if both have text,
// -2 < 0 decides. A key with an error is compared by text alone.
bool SongSorter::keyBefore(int column, const ExpressionKey& a, const ExpressionKey& b) {
    if (a.error || b.error) return textBefore(a.song, b.song, column);
    if (a.value != 0.0 && b.value != 0.0) return a.value < b.value;
    // The answer is stored in the key, so the text is evaluated at most once per key, and only
    // when needed.
    if (a.textEmpty < 0) a.textEmpty = textIsEmpty(column, a.song) ? 1 : 0;
    if (b.textEmpty < 0) b.textEmpty = textIsEmpty(column, b.song) ? 1 : 0;
    if (a.textEmpty != b.textEmpty) return a.textEmpty == 1;
    return a.value < b.value;
}

// The caller holds two of these references at once. That works because inserting into an
// unordered_map never moves its elements, even when it rehashes.
const SongSorter::ExpressionKey& SongSorter::cachedKey(const Song* song) const {
    auto it = keys->find(song);
    if (it == keys->end()) it = keys->emplace(song, keyOf(column, song)).first;
    return it->second;
}

// Descending order swaps the arguments instead of negating the result, so equal songs still answer
// false both ways, as a sort requires. Tie-breaks are reversed too: tracks of one album then run
// from high to low.
bool SongSorter::operator()(const Song* a, const Song* b) const { return ascending ? before(a, b) : before(b, a); }

bool SongSorter::before(const Song* a, const Song* b) const {
    switch (column) {
        case 0: {
            const int c = compareToIgnorePunctuation(albumSortName(a), albumSortName(b));
            if (c != 0) return c < 0;
            return subsort && a->track < b->track;
        }
        case 1: {
            int c = compareToIgnorePunctuation(artistSortName(a->artist), artistSortName(b->artist));
            if (c != 0) return c < 0;
            if (!subsort) return false;
            c = compareToIgnorePunctuation(albumSortName(a), albumSortName(b));
            if (c != 0) return c < 0;
            return a->track < b->track;
        }
        case 2:
            return a->seconds < b->seconds;
        case 4:
            return a->track < b->track;
        case 5:
            return a->year < b->year;
        case 18:
            return a->bitRate < b->bitRate;
        case 3:
            return compareToIgnorePunctuation(titleSortName(a), titleSortName(b)) < 0;
        case 6:
            return getStatus(a) < getStatus(b);
        case 7:
            return a->fileSize < b->fileSize;
        case 10:
            return a->dateAdded < b->dateAdded;
        case 23:
            return a->lastModified < b->lastModified;
        case 14:
        case 15:
        case 16:
        case 17: {
            const Artist* ra = a->getRoleArtist(roleFieldOf(column));
            const Artist* rb = b->getRoleArtist(roleFieldOf(column));
            // Songs without an artist in this role go last when ascending. Testing a first makes
            // two such songs equal.
            if (ra == nullptr) return false;
            if (rb == nullptr) return true;
            return compareToIgnorePunctuation(artistSortName(ra), artistSortName(rb)) < 0;
        }
        case 19:
            return customInt(a, kFieldRating) < customInt(b, kFieldRating);
        case 28:
            return customInt(a, kFieldLastPlayed) < customInt(b, kFieldLastPlayed);
        case 29:
            return customInt(a, kFieldPlayCount) < customInt(b, kFieldPlayCount);
        default:
            if (keys != nullptr && isExpressionColumn(column)) return keyBefore(column, cachedKey(a), cachedKey(b));
            return textBefore(a, b, column);
    }
}

void sortSongs(std::vector<Song*>& songs, int column, bool ascending, bool subsort) {
    if (!SongSorter::isExpressionColumn(column)) {
        std::sort(songs.begin(), songs.end(), SongSorter(column, ascending, subsort));
        return;
    }
    // Each song's value is computed once; the sort compares the values.
    std::vector<SongSorter::ExpressionKey> keys;
    keys.reserve(songs.size());
    // Keys stay in list order and only their indexes are sorted: values 5, 1, 3 give the order 1,
    // 2, 0.
    for (const Song* s : songs) keys.push_back(SongSorter::keyOf(column, s));
    std::vector<size_t> order(songs.size());
    std::iota(order.begin(), order.end(), 0);
    // Texts that are empty beside non-zero values can make this order cyclic;
    // a merge sort stays within the list whatever the comparisons answer.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return ascending ? SongSorter::keyBefore(column, keys[x], keys[y])
                         : SongSorter::keyBefore(column, keys[y], keys[x]);
    });
    std::vector<Song*> sorted;
    sorted.reserve(songs.size());
    for (size_t i : order) sorted.push_back(songs[i]);
    // The caller's list changes only here, so an exception during evaluation leaves it as it was.
    songs.swap(sorted);
}

}  // namespace Veltracore
