#pragma once
// Named, persisted selection rules of the library: conditions on numbered
// song fields, all or any of which must hold, optionally negated, chained to
// a parent filter and a nested filter. The expression filter's whole test is
// one expression.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ColumnLayout.h"
#include "engine/CustomFieldContainer.h"
#include "engine/LibraryHooks.h"

class Expression;

namespace Veltracore {

class Engine;
class Song;

// Kinds: 1 a user filter read from the cache file, 2 the default view
// filter, 5 an expression filter.
constexpr int kExpressionFilterKind = 5;
// Custom fields the filter handles itself.
constexpr int kFilterParentName = 100;
constexpr int kFilterUserFields = 200;
constexpr int kFilterColumnLayout = 201;
// Longest chain of parents, nested filters and filter conditions that one
// test follows; stored data with a cycle ends there.
constexpr int kMaxFilterDepth = 64;

class SongFilter : public CustomFieldContainer, public ColumnLayoutContainer, public LibraryFilter {
public:
    explicit SongFilter(int kind);
    ~SongFilter() override;
    SongFilter(const SongFilter&) = delete;
    SongFilter& operator=(const SongFilter&) = delete;

    // Custom fields
    void deleteCustomField(int id, void* value) override;
    void* readCustomField(DataInput& in, int id, CustomContext* context) override;
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const override;

    virtual bool isExpression() const { return false; }
    // The filter's own test, without parent and nested filter.
    virtual bool _applyFilter(Engine* engine, const Song* song);

    ColumnLayout* getColumnLayout() const override;
    void setColumnLayout(ColumnLayout* layout) override;

    // The full test of a library song: own test, parent, nested filter.
    bool applyFilter(Engine* engine, Song* song) override;
    bool applyFilter(Engine* engine, const Song* song);
    bool checkCondition(Engine* engine, int index, const Song* song);
    // The test of a file that is not yet in the library.
    bool applyFilter(std::wstring path, long modified, long size) override;
    bool checkCondition(int index, const std::wstring& path, long modified, long size) const;

    int getConditionCount() const override { return static_cast<int>(fieldNumbers.size()); }
    std::wstring getFilterName() const override { return name; }

    // Replaces every condition; the four lists have one entry per condition.
    void setData(std::vector<int32_t> fields, std::vector<int32_t> operators, std::vector<std::wstring> first,
                 std::vector<std::wstring> second, bool matchAll);
    int getIndex1(int index) const;
    int getIndex2(int index) const;
    std::wstring getString1(int index) const;
    std::wstring getString2(int index) const;
    bool isConditionValid(int index) const;
    bool isValid() const;
    void initCachedValues();

    void setParent(SongFilter* filter);
    void setParentName(const wchar_t* text);
    void resolve(Engine* engine);
    void setNested(SongFilter* filter);
    bool hasParent(const SongFilter* filter) const;
    bool containsReferenceTo(Engine* engine, const std::wstring& filterName);
    void updateReferences(const std::wstring& oldName, const std::wstring& newName);
    bool removeReferencesTo(const std::wstring& filterName);

    // The filter record; only version 5 is written.
    void writeExternal(DataOutput& out, int version) const;
    void readExternal(DataInput& in);
    // The XML form: the name only.
    int saveXML(FILE* file) const;

    const int32_t kind;
    SongFilter* parent = nullptr;
    std::wstring name;
    std::vector<int32_t> fieldNumbers;
    std::vector<int32_t> operators;
    std::vector<std::wstring> values1;
    std::vector<std::wstring> values2;
    std::vector<int32_t> startDates;
    std::vector<int32_t> endDates;
    bool matchAll = true;
    bool spareFlag = true;
    bool negate = false;
    SongFilter* nested = nullptr;

private:
    bool combine(const std::function<bool(int)>& test) const;
    bool containsReferenceTo(Engine* engine, const std::wstring& filterName, int depth);
};

class ExpressionFilter : public SongFilter {
public:
    // Takes ownership of the expression.
    ExpressionFilter(Expression* expression, int kind);
    ~ExpressionFilter() override;
    bool isExpression() const override { return true; }
    bool _applyFilter(Engine* engine, const Song* song) override;

    Expression* expression;
};

// Appends the names of the library's filters that may become the parent of
// `edited`: every other filter that does not depend on it, through a filter
// condition or its chain of parents.
void getCandidateFilters(Engine* engine, SongFilter* edited, std::vector<std::wstring>& names);

// Whether a date condition with this operator takes a date (4 and 5 take a
// day count).
bool isDateField(int op);

}  // namespace Veltracore
