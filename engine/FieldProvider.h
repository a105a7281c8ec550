#pragma once
// Objects whose fields naming patterns can read by name.
#include <string>

namespace Veltracore {

class ModelHost;
class Song;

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

// Reads the expression text of a naming pattern ("%{...}"). With `value`
// null it only checks that the text parses; otherwise it also evaluates it
// for the song (null for providers that are no song) and stores its text.
// False when the text does not parse. Set by the expression language; while
// it is null no pattern expression parses.
extern bool (*patternExpressionText)(const std::string& text, ModelHost* engine, Song* song, std::string* value);

}  // namespace Veltracore
