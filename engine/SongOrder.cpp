/*
 * Null titles compare as empty, and the final wcscmp on the raw titles separates songs whose sort
 * forms differ only in punctuation.
 */
#include "engine/SongOrder.h"

#include <cwchar>

#include "engine/Song.h"
#include "foundation/textutil.h"

namespace Veltracore {

bool SongNameCompare::operator()(const Song* a, const Song* b) const {
    const wchar_t* nameA = a->name != nullptr ? a->name : L"";
    const wchar_t* nameB = b->name != nullptr ? b->name : L"";
    const int c = compareToIgnorePunctuation(getSortName(nameA), getSortName(nameB));
    if (c != 0) return c < 0;
    return std::wcscmp(nameA, nameB) < 0;
}

}  // namespace Veltracore
