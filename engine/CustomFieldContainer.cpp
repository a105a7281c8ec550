/*
 * Extension values sit in a small table of id and untyped pointer, and the id alone decides how a
 * value is read, written and freed. The virtual methods carry that rule: the table code calls them
 * for each value, and a subclass overrides them for its own ids and falls back to the base
 * versions. A block is a count byte followed by id and value pairs. Maps, category profiles and
 * relationship lists have helpers here that such overrides can use.
 */
#include "engine/CustomFieldContainer.h"

#include <algorithm>

namespace Veltracore {

namespace {
// Arrays read from records grow with the data actually present, so a huge
// stored count cannot size an allocation by itself.
constexpr int kMaxArrayEntries = 1 << 24;
}  // namespace

CustomFieldContainer::~CustomFieldContainer() { releaseCustomFields(); }

void CustomFieldContainer::releaseCustomFields() {
    std::vector<std::pair<int, void*>> old;
    // The table is emptied before the values are freed, so a delete rule that looks at the
    // container finds no dangling entry.
    old.swap(table);
    for (auto& [id, value] : old)
        if (value != nullptr) deleteCustomField(id, value);
}

void CustomFieldContainer::deleteCustomField(int id, void* value) { baseDeleteCustomField(id, value); }

void* CustomFieldContainer::readCustomField(DataInput& in, int id, CustomContext*) {
    return baseReadCustomField(in, id);
}

bool CustomFieldContainer::isCustomFieldSerialized(int id, void*, CustomContext*) const {
    return baseIsCustomFieldSerialized(id);
}

void CustomFieldContainer::writeCustomField(DataOutput& out, int id, void* value, CustomContext*) const {
    baseWriteCustomField(out, id, value);
}

// Only texts are freed. An int is the pointer itself and must never reach delete, and other ids
// are left to the subclass.
void CustomFieldContainer::baseDeleteCustomField(int id, void* value) {
    if (value != nullptr && id >= 100 && id <= 199) delete[] static_cast<wchar_t*>(value);
}

void* CustomFieldContainer::baseReadCustomField(DataInput& in, int id) {
    bool failed = false;
    if (id >= 0 && id <= 99) return intValue(in.readInt(failed));
    if (id >= 100 && id <= 199) return in.readUTF(failed);
    // A block stores no value lengths, so an unknown field cannot be skipped to reach the next
    // one.
    throw "Unsupported custom field";
}

bool CustomFieldContainer::baseIsCustomFieldSerialized(int id) { return id >= 0 && id <= 199; }

void CustomFieldContainer::baseWriteCustomField(DataOutput& out, int id, void* value) const {
    if (id >= 0 && id <= 99) {
        out.writeInt(toInt(value));
    } else if (id >= 100 && id <= 199) {
        const wchar_t* text = static_cast<const wchar_t*>(value);
        out.writeUTF(text != nullptr ? text : L"");
    }
}

// Null means the field is absent. As an int 0 is also a null pointer, a missing int field and one
// set to 0 both read as 0.
void* CustomFieldContainer::getCustomField(int id) const {
    for (const auto& [key, value] : table)
        if (key == id) return value;
    return nullptr;
}

// Takes ownership of the value. Null removes the field, and so does intValue(0).
void CustomFieldContainer::setCustomField(int id, void* value) {
    if (value == nullptr) {
        clearCustomField(id);
        return;
    }
    for (auto& entry : table) {
        if (entry.first == id) {
            void* old = entry.second;
            entry.second = value;
            // Setting the same pointer again must not free it. For an int changed from 7 to 9 the
            // base delete rule is called with 7 and ignores it by its id.
            if (old != nullptr && old != value) deleteCustomField(id, old);
            return;
        }
    }
    table.emplace_back(id, value);
}

void CustomFieldContainer::clearCustomField(int id) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->first == id) {
            void* old = it->second;
            table.erase(it);
            if (table.empty()) table.shrink_to_fit();
            if (old != nullptr) deleteCustomField(id, old);
            return;
        }
    }
}

void CustomFieldContainer::readCustomFields(DataInput& in, CustomContext* context) {
    bool failed = false;
    const int count = in.readUnsignedByte(failed);
    for (int i = 0; i < count && !failed && !in.failed; ++i) {
        const int id = in.readUnsignedByte(failed);
        if (failed) break;
        void* value = readCustomField(in, id, context);
        // An int stored as 0 comes back as null and needs no entry.
        if (value != nullptr) setCustomField(id, value);
    }
}

void CustomFieldContainer::writeCustomFields(DataOutput& out, CustomContext* context) const {
    int count = 0;
    // The count precedes the entries, so isCustomFieldSerialized must give the same answers in
    // both passes; otherwise a reader would lose its place in the stream.
    for (const auto& [id, value] : table)
        if (isCustomFieldSerialized(id, value, context)) ++count;
    out.writeUnsignedByte(static_cast<unsigned char>(count));
    for (const auto& [id, value] : table) {
        if (!isCustomFieldSerialized(id, value, context)) continue;
        out.writeUnsignedByte(static_cast<unsigned char>(id));
        writeCustomField(out, id, value, context);
    }
}

bool CustomFieldContainer::hasMapField(int id) const {
    const MapField* map = getMapField(id);
    return map != nullptr && !map->empty();
}

// The cast is unchecked, so the id must be one whose values are maps.
MapField* CustomFieldContainer::getMapField(int id) const { return static_cast<MapField*>(getCustomField(id)); }

std::wstring CustomFieldContainer::getMapField(int id, std::wstring name) const {
    const MapField* map = getMapField(id);
    if (map == nullptr) return std::wstring();
    auto it = map->find(name);
    return it == map->end() ? std::wstring() : it->second;
}

// An empty value removes the name. The map itself stays in its field even when it becomes empty,
// which is why hasMapField tests for entries too.
void CustomFieldContainer::setMapField(int id, std::wstring name, std::wstring value) {
    MapField* map = getMapField(id);
    if (value.empty()) {
        if (map != nullptr) map->erase(name);
        return;
    }
    if (map == nullptr) {
        map = new MapField();
        // The container now owns the map, so the class must free this id with deleteMapField; the
        // base rule would ignore it or, for 100 to 199, treat it as text.
        setCustomField(id, map);
    }
    (*map)[name] = value;
}

void* CustomFieldContainer::readMapField(DataInput& in) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) throw "Unsupported version";
    const int count = in.readInt(failed);
    if (failed) return nullptr;
    if (count < 0) {
        in.setFailed("Bad map field count");
        return nullptr;
    }
    // Each entry takes at least the two count bytes of its name and of its value.
    if (!in.checkLength(4LL * count, failed)) return nullptr;
    MapField* map = new MapField();
    for (int i = 0; i < count && !failed; ++i) {
        bool entryFailed = false;
        wchar_t* name = in.readUTF(entryFailed);
        wchar_t* value = in.readUTF(entryFailed);
        // The map copies both texts, so the buffers are freed whether or not the entry is kept. A
        // repeated name keeps its last value.
        if (!entryFailed && name != nullptr && value != nullptr) (*map)[name] = value;
        delete[] name;
        delete[] value;
        failed = in.failed;
    }
    // After a failure midway the map holds the entries read up to then.
    return map;
}

void CustomFieldContainer::writeMapField(DataOutput& out, void* map) const {
    const MapField* entries = static_cast<const MapField*>(map);
    out.writeUnsignedByte(1);
    out.writeInt(entries != nullptr ? static_cast<int>(entries->size()) : 0);
    if (entries == nullptr) return;
    for (const auto& [name, value] : *entries) {
        out.writeUTF(name.c_str());
        out.writeUTF(value.c_str());
    }
}

void CustomFieldContainer::deleteMapField(void* map) { delete static_cast<MapField*>(map); }

short* CategoryProfile::readExternal(DataInput& in) {
    bool failed = false;
    const int count = in.readShort(failed);
    if (failed) return nullptr;
    if (count < 0) {
        in.setFailed("Bad category profile count");
        return nullptr;
    }
    if (!in.checkLength(4LL * count, failed)) return nullptr;
    // The count is kept in front of the pairs, so the array describes its own size: 2 pairs take 5
    // shorts. The caller must free it with delete[].
    short* profile = new short[1 + 2 * count];
    profile[0] = static_cast<short>(count);
    for (int i = 0; i < 2 * count && !failed; ++i) profile[1 + i] = in.readShort(failed);
    if (failed) {
        delete[] profile;
        return nullptr;
    }
    return profile;
}

void CategoryProfile::writeExternal(DataOutput& out, short* profile) {
    const int n = length(profile);
    // A null profile is written as a count of 0, which reads back as a one-element array and not
    // as null.
    if (n == 0) {
        out.writeShort(0);
        return;
    }
    for (int i = 0; i < n; ++i) out.writeShort(profile[i]);
}

int CategoryProfile::length(const short* profile) {
    if (profile == nullptr || profile[0] < 0) return 0;
    return 1 + 2 * profile[0];
}

int* RawRelationships::readExternal(DataInput& in) {
    bool failed = false;
    const int count = in.readInt(failed);
    if (failed) return nullptr;
    // The upper limit also keeps 2 * count within an int in the loop below.
    if (count < 0 || count > kMaxArrayEntries) {
        in.setFailed("Bad relationship count");
        return nullptr;
    }
    if (!in.checkLength(8LL * count, failed)) return nullptr;
    std::vector<int> values;
    for (int i = 0; i < 2 * count && !failed; ++i) values.push_back(in.readInt(failed));
    if (failed) return nullptr;
    // The array is allocated only once all values have been read, so the failure paths above have
    // nothing to free. A count of 3 gives 7 ints.
    int* list = new int[1 + values.size()];
    list[0] = count;
    std::copy(values.begin(), values.end(), list + 1);
    return list;
}

void RawRelationships::writeExternal(DataOutput& out, int* list) {
    const int n = length(list);
    if (n == 0) {
        out.writeInt(0);
        return;
    }
    for (int i = 0; i < n; ++i) out.writeInt(list[i]);
}

int RawRelationships::length(const int* list) {
    // Null and a negative count both give 0, while a valid empty list gives 1 for its count.
    if (list == nullptr || list[0] < 0) return 0;
    return 1 + 2 * list[0];
}

}  // namespace Veltracore
