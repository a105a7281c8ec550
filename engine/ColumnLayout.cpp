/*
 * Column layouts are stored as a version byte, a count, that many pairs of ints and two closing
 * values. The rest serves texts by number: an IString loads its text on first use and keeps it
 * until it is reset. Strings with ids of 1 or more join a shared list, through which resetLanguage
 * drops their texts after a change of table.
 */
#include "engine/ColumnLayout.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "foundation/log.h"

void ColumnLayout::readExternal(DataInput& in) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) throw "Unsupported version (ColumnLayout)";
    int n = in.readInt(failed);
    if (!failed && n < 0) {
        in.setFailed("Bad column count");
        failed = true;
    }
    // A pair takes eight bytes, so 3 columns need 24; the product is 64-bit because a large count
    // would overflow an int.
    if (!failed && n > 0) in.checkLength(8LL * n, failed);
    if (failed) n = 0;
    firstValues.clear();
    secondValues.clear();
    // The columns grow with the data that is present, never with the count alone.
    for (int i = 0; i < n && !failed; ++i) {
        const int a = in.readInt(failed);
        const int b = in.readInt(failed);
        if (failed) break;
        firstValues.push_back(a);
        secondValues.push_back(b);
    }
    // A list cut short gives no columns at all instead of a partial layout.
    if (failed) {
        firstValues.clear();
        secondValues.clear();
    }
    count = static_cast<int>(firstValues.size());
    second = in.readInt(failed);
    flag = in.readBoolean(failed);
}

void ColumnLayout::writeExternal(DataOutput& out) const {
    out.writeUnsignedByte(1);
    // Lists of unequal length are cut to the shorter one: 5 and 3 values give 3 pairs.
    const int n = static_cast<int>(std::min(firstValues.size(), secondValues.size()));
    out.writeInt(n);
    for (int i = 0; i < n; ++i) {
        out.writeInt(firstValues[i]);
        out.writeInt(secondValues[i]);
    }
    out.writeInt(second);
    out.writeBoolean(flag);
}

namespace Veltracore {
ColumnLayoutContainer::~ColumnLayoutContainer() = default;
}  // namespace Veltracore

std::vector<IString*>* iStrings = nullptr;

IString::IString() : id(0), text(nullptr) {}

IString::IString(int stringId) : id(stringId), text(nullptr) {
    if (iStrings == nullptr) iStrings = new std::vector<IString*>();
    if (id >= 1) iStrings->push_back(this);
}

// The text is duplicated with its terminator, since each object deletes its own.
IString::IString(IString& other) : id(other.id), text(nullptr) {
    log(0, "Unexpected call to IString copy constructor.");
    if (other.text != nullptr) {
        const size_t n = std::wcslen(other.text);
        text = new wchar_t[n + 1];
        std::wmemcpy(text, other.text, n + 1);
    }
}

IString::~IString() {
    delete[] text;
    if (id >= 1 && iStrings != nullptr) {
        auto it = std::find(iStrings->begin(), iStrings->end(), this);
        if (it != iStrings->end()) iStrings->erase(it);
    }
}

// The returned pointer stays owned by this object and is valid only until reset or destruction. Id
// 0 gives an empty text without asking the table.
const wchar_t* IString::c_str(void*) {
    if (text != nullptr) return text;
    if (id != 0) text = loadString(id);
    if (text == nullptr) {
        text = new wchar_t[1];
        text[0] = 0;
    }
    return text;
}

int IString::len() { return static_cast<int>(std::wcslen(c_str())); }

void IString::reset() {
    if (id >= 1) {
        delete[] text;
        text = nullptr;
    }
}

namespace {
std::atomic<StringTableSource> stringTable{nullptr};
}  // namespace

void setStringTableSource(StringTableSource source) { stringTable.store(source); }

wchar_t* loadString(int id) {
    // The source is loaded once, so the pointer tested is the one called even if another thread
    // replaces it in between.
    if (const StringTableSource source = stringTable.load())
        if (wchar_t* text = source(id)) return text;
    wchar_t* text = new wchar_t[1];
    text[0] = 0;
    return text;
}

void resetLanguage() {
    if (iStrings == nullptr) return;
    for (IString* s : *iStrings) s->reset();
}
