/*
 * A row answers questions about a proposed tag change from its own fields, a cluster from its
 * first row. New values and selection set on a cluster are passed on to its rows, so it keeps no
 * texts of its own. Rows are compared by a tolerant name test and saved through a text table the
 * caller supplies.
 */
#include "engine/AutoTagRows.h"

#include "foundation/CocoaUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/util.h"

namespace Veltracore {

AutoTagEdits::~AutoTagEdits() = default;

AutoTagsTableRow::AutoTagsTableRow(AutoTagsTableRow* other)
    : filePath(other->filePath),
      fileName(other->fileName),
      field(other->field),
      oldValue(other->oldValue),
      newValue(other->newValue),
      songID(other->songID) {}

// Path, file name and song id play no part, so a row of one file can match a row of another.
bool AutoTagsTableRow::matches(AutoTagsTableRow* other) const {
    if (other == nullptr || other->field != field) return false;
    return autoFixNamesAreEqual(oldValue, other->oldValue, true, true) &&
           autoFixNamesAreEqual(newValue, other->newValue, true, true);
}

void AutoTagsTableRow::readExternal(DataInput& in, int, std::vector<const wchar_t*>& texts) {
    bool failed = false;
    field = in.readInt(failed);
    const wchar_t* oldText = FileUtil::readCachedString(in, texts, failed);
    const wchar_t* newText = FileUtil::readCachedString(in, texts, failed);
    // A std::wstring must not be built from a null pointer, so a null text becomes empty.
    oldValue = oldText != nullptr ? oldText : L"";
    newValue = newText != nullptr ? newText : L"";
}

void AutoTagsTableRow::writeExternal(DataOutput& out, std::map<std::wstring, int>& texts) const {
    out.writeInt(field);
    FileUtil::writeCachedString(out, oldValue.c_str(), texts);
    FileUtil::writeCachedString(out, newValue.c_str(), texts);
}

int AutoTagsCluster::getField() const { return rows.empty() ? 0 : rows.front()->getField(); }

std::wstring AutoTagsCluster::getOldValue() const {
    return rows.empty() ? std::wstring() : rows.front()->getOldValue();
}

std::wstring AutoTagsCluster::getNewValue() const {
    return rows.empty() ? std::wstring() : rows.front()->getNewValue();
}

void AutoTagsCluster::setNewValue(std::wstring value) {
    for (AutoTagsTableRow* row : rows) row->setNewValue(value);
}

void AutoTagsCluster::setSelected(bool on) {
    // isSelected reads this flag and not the rows, so both must be set.
    selected = on;
    for (AutoTagsTableRow* row : rows) row->setSelected(on);
}

void AutoTagsCluster::clear() {
    // Back pointers are reset while the rows can still be reached through the list.
    for (AutoTagsTableRow* row : rows) row->cluster = nullptr;
    rows.clear();
}

void AutoTagsCluster::remove(AutoTagsTableRow* row) {
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (*it == row) {
            rows.erase(it);
            return;
        }
    }
}

// Names arrive as copies, so trimming leaves the caller's texts alone. With both flags set, "
// Live" equals "live".
bool autoFixNamesAreEqual(std::wstring a, std::wstring b, bool ignoreCase, bool trimBlanks) {
    if (trimBlanks) {
        a = trim(a.c_str());
        b = trim(b.c_str());
    }
    if (ignoreCase) return wcsicmp(a.c_str(), b.c_str()) == 0;
    return a == b;
}

}  // namespace Veltracore
