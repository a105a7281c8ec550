#pragma once
// Saved column arrangements of list views, and texts of the string table
// named by numeric id.
#include <vector>

#include "foundation/DataInput.h"

class ColumnLayout {
public:
    int count = 0;
    int second = -1;
    std::vector<int> firstValues;   // one per column
    std::vector<int> secondValues;  // one per column
    bool flag = true;

    ColumnLayout() = default;
    // Throws "Unsupported version (ColumnLayout)" for a version byte other
    // than 1; a negative or unreadable count fails the stream and gives no
    // columns.
    void readExternal(DataInput& in);
    void writeExternal(DataOutput& out) const;
};

namespace Veltracore {

// Holders of a column layout (stored as their custom field 201).
class ColumnLayoutContainer {
public:
    virtual ~ColumnLayoutContainer();
    virtual ColumnLayout* getColumnLayout() const = 0;
    // Takes ownership, replacing and deleting an earlier layout.
    virtual void setColumnLayout(ColumnLayout* layout) = 0;
};

}  // namespace Veltracore

class IString {
public:
    IString();
    explicit IString(int id);
    IString(IString& other);
    IString& operator=(const IString&) = delete;
    ~IString();

    const wchar_t* c_str(void* context = nullptr);
    int len();
    void reset();
    int getID() const { return id; }

private:
    int id;
    wchar_t* text;
};

// Registered strings (ids of 1 or more); created on first construction.
extern std::vector<IString*>* iStrings;

// A new text (caller deletes) of the string table; this product carries no
// table, so every text is empty unless a program installs its own.
wchar_t* loadString(int id);
// A string table of the embedding program: a new text (caller deletes) for
// the id, or null for none. Null uninstalls it; `resetLanguage` makes the
// registered strings load their texts again.
using StringTableSource = wchar_t* (*)(int id);
void setStringTableSource(StringTableSource source);
void resetLanguage();
