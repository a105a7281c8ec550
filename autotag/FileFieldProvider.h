#pragma once
// Naming-pattern fields answered from an audio file's own tags, for files
// that are not songs of a library.
#include <memory>
#include <string>

#include "engine/FieldProvider.h"

namespace Veltracore {

class TagDecoder;

class FileFieldProvider : public FieldProvider {
public:
    explicit FileFieldProvider(std::wstring path);
    ~FileFieldProvider() override;
    std::wstring getField(ModelHost* engine, std::string name, bool& ok) const override;
    int getProviderType() const override { return 6; }
    void* getProviderAssociation() const override { return const_cast<FileFieldProvider*>(this); }
    // Whether the file has a tag format that can be read.
    bool hasTags() const { return tags != nullptr; }

private:
    std::wstring path;
    std::unique_ptr<TagDecoder> tags;
};

// The pattern filled in from the file's tags; ok false and empty when the
// file has no tags that can be read.
std::string fillInPatternFromFile(std::string pattern, std::wstring path, bool& ok, bool forFileName);

}  // namespace Veltracore
