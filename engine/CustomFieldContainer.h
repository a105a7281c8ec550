#pragma once
// Sparse numbered extension fields of persisted objects, read and written as
// one block inside the owner's record. Ids 0 to 99 hold an int, 100 to 199 an
// owned wide text; 200 and above are defined by each class.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {

class ModelHost;

// Passed through the reading and writing of one block.
struct CustomContext {
    int32_t version = 0;                                // version of the enclosing record
    ModelHost* engine = nullptr;                        // library the object belongs to
    std::map<std::wstring, int>* writeTexts = nullptr;  // cached-string table while writing
    std::vector<const wchar_t*>* readTexts = nullptr;   // cached-string table while reading
};

using MapField = std::map<std::wstring, std::wstring>;

class CustomFieldContainer {
public:
    CustomFieldContainer() = default;
    CustomFieldContainer(const CustomFieldContainer&) = delete;
    CustomFieldContainer& operator=(const CustomFieldContainer&) = delete;
    // Owners release their values in their own destructor through
    // releaseCustomFields(); a virtual call made here would reach only the
    // container's own rule.
    virtual ~CustomFieldContainer();

    virtual void deleteCustomField(int id, void* value);
    virtual void* readCustomField(DataInput& in, int id, CustomContext* context);
    virtual bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const;
    virtual void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const;

    void* getCustomField(int id) const;
    void setCustomField(int id, void* value);
    void clearCustomField(int id);
    int customFieldCount() const { return static_cast<int>(table.size()); }
    int customFieldIdAt(int position) const { return table[position].first; }

    void readCustomFields(DataInput& in, CustomContext* context);
    void writeCustomFields(DataOutput& out, CustomContext* context) const;

    bool hasMapField(int id) const;
    MapField* getMapField(int id) const;
    std::wstring getMapField(int id, std::wstring name) const;
    void setMapField(int id, std::wstring name, std::wstring value);
    // Throws "Unsupported version" for a version byte other than 1.
    static void* readMapField(DataInput& in);
    void writeMapField(DataOutput& out, void* map) const;
    static void deleteMapField(void* map);

    // Int values are held in the pointer itself.
    static void* intValue(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
    static int toInt(void* value) { return static_cast<int>(reinterpret_cast<intptr_t>(value)); }

protected:
    // Releases every value through this object's rule and empties the table.
    void releaseCustomFields();

    // The container's own rule, for subclasses that fall back to it.
    void baseDeleteCustomField(int id, void* value);
    void* baseReadCustomField(DataInput& in, int id);
    static bool baseIsCustomFieldSerialized(int id);
    void baseWriteCustomField(DataOutput& out, int id, void* value) const;

private:
    std::vector<std::pair<int, void*>> table;
};

// Category profile: short n, then n pairs of short (category, weight).
struct CategoryProfile {
    // Null when the stream failed while reading or the count is negative.
    static short* readExternal(DataInput& in);
    static void writeExternal(DataOutput& out, short* profile);
    static int length(const short* profile);  // number of shorts, count included
};

// Relationship list: int n, then n pairs of int (related artist id, weights).
struct RawRelationships {
    static int* readExternal(DataInput& in);
    static void writeExternal(DataOutput& out, int* list);
    static int length(const int* list);  // number of ints, count included
};

}  // namespace Veltracore
