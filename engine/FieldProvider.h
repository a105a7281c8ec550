#pragma once
// Objects whose fields naming patterns can read by name.
#include <string>

namespace Veltracore {

class ModelHost;

class FieldProvider {
public:
    virtual ~FieldProvider();
    // The value of the named field; found is false when the provider has no
    // such field or it is empty.
    virtual std::wstring getField(ModelHost* engine, std::string name, bool& found) const = 0;
    // 0 for a song, 5 for a user playlist, 6 for a file-name provider.
    virtual int getProviderType() const = 0;
    virtual void* getProviderAssociation() const = 0;
};

}  // namespace Veltracore
