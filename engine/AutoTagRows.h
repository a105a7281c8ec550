#pragma once
// Proposed tag changes: one row per field of one file, and clusters of like
// rows. Songs keep refused rows as suppressed suggestions.
#include <map>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {

class AutoTagsCluster;

class AutoTagEdits {
public:
    AutoTagEdits() = default;
    virtual ~AutoTagEdits();
    virtual bool isCluster() const = 0;
    virtual int getField() const = 0;
    virtual std::wstring getOldValue() const = 0;
    virtual std::wstring getNewValue() const = 0;
    virtual void setNewValue(std::wstring value) = 0;
    virtual void setSelected(bool on) { selected = on; }
    virtual bool isSelected() const { return selected; }

protected:
    bool selected = false;
};

class AutoTagsTableRow : public AutoTagEdits {
public:
    std::wstring filePath;
    std::wstring fileName;
    int field = 0;
    std::wstring oldValue;
    std::wstring newValue;
    bool done = false;
    int songID = 0;
    AutoTagsCluster* cluster = nullptr;

    AutoTagsTableRow() = default;
    // Copies path, file name, field, values and song id; the copy is
    // unselected, not done and in no cluster.
    explicit AutoTagsTableRow(AutoTagsTableRow* other);

    bool isCluster() const override { return false; }
    int getField() const override { return field; }
    std::wstring getOldValue() const override { return oldValue; }
    std::wstring getNewValue() const override { return newValue; }
    void setNewValue(std::wstring value) override { newValue = value; }

    // Same field, and old and new values equal ignoring case and outer blanks.
    bool matches(AutoTagsTableRow* other) const;

    // Field number, then old and new value as cached strings.
    void readExternal(DataInput& in, int version, std::vector<const wchar_t*>& texts);
    void writeExternal(DataOutput& out, std::map<std::wstring, int>& texts) const;
};

class AutoTagsCluster : public AutoTagEdits {
public:
    std::vector<AutoTagsTableRow*> rows;  // not owned

    bool isCluster() const override { return true; }
    int getField() const override;
    std::wstring getOldValue() const override;
    std::wstring getNewValue() const override;
    void setNewValue(std::wstring value) override;
    void setSelected(bool on) override;
    void clear();
    void remove(AutoTagsTableRow* row);
};

bool autoFixNamesAreEqual(std::wstring a, std::wstring b, bool ignoreCase, bool trimBlanks);

}  // namespace Veltracore
