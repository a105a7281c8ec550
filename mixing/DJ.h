#pragma once
// A DJ: a named mixing personality made of a recipe and the settings that
// shape its mixes (style, variety, the ordering of the result), with the
// identity under which it is stored in a file and known to the online DJ
// service. Read from the "dj" element of a DJ definition file.
#include <cstdint>
#include <string>
#include <vector>

struct SHA_INFO;
class DJContext;
class Recipe;
class RecipeBook;
class StringConcatenator;
class TinyNode;

namespace Veltracore {

struct FastScore;

class Engine;
class MixEngine;
class MusicData;
class ProfileMixEngine;
class ProfileProvider;

enum DJFlag : uint32_t {
    kDJHasId = 1,
    kDJRemove = 4,
};

class DJ {
public:
    DJ();
    ~DJ();
    DJ(const DJ&) = delete;
    DJ& operator=(const DJ&) = delete;

    // Reads a "dj" element; problems go to the book's errors. Always true.
    bool initialize(RecipeBook& book, TinyNode* element);
    // Copies the 16 bytes and sets the flag; null clears both.
    void setAUID(const unsigned char* id);
    bool hasAUID() const { return (flags & kDJHasId) != 0; }
    // Copies the described values and takes over the other DJ's recipe.
    void copyValues(DJ* other);
    // Feeds the definition text into a running digest when it is not empty.
    void sha_update(SHA_INFO* info) const;
    // Reorders the mix engine's collected results by the shuffle mode;
    // mode 4 keeps the collector's order.
    void sequence(MixEngine& mixEngine) const;

    // A DJ supplies no listening context.
    DJContext* getContext() const { return nullptr; }
    DJContext* getContext(std::vector<MusicData*>&) const { return nullptr; }
    DJContext* getContext(std::vector<ProfileProvider*>&) const { return nullptr; }

    // The base64 text of the item's data record (the acoustic data and what
    // the recipe's spices add).
    std::string getDataString(const MusicData* item) const;
    // The "metrics" array: per spice metric, how much of the library it finds
    // relevant. Nothing without a recipe or without metrics.
    void appendMetrics(StringConcatenator& out, MixEngine& mixEngine, Engine* engine, std::vector<MusicData*>& seeds,
                       bool leadingComma) const;
    void appendMetrics(StringConcatenator& out, ProfileMixEngine& mixEngine, Engine* engine,
                       std::vector<ProfileProvider*>& seeds, bool leadingComma) const;
    // The "stats" member of one collected result.
    void appendStats(StringConcatenator& out, FastScore* result, std::vector<MusicData*>& seeds) const;

    std::wstring filePath;
    std::wstring creator;
    std::wstring name;
    std::wstring avatar;
    std::wstring description;
    std::string definition;
    Recipe* recipe = nullptr;  // owned
    int32_t style = 30;
    int32_t variety = 0;
    int32_t shuffleMode = 4;
    int32_t serviceValue = 0;
    unsigned char auid[16] = {};
    uint32_t flags = 0;
    int32_t requiredVersion = 0;  // "requires"
    std::string sortText;
};

// The shuffle mode of a shuffle name (compared exactly), or -1.
int shuffleModeByName(const std::string& name);

void appendExtraStats(StringConcatenator& out, const FastScore* result, const DJ* dj, std::vector<MusicData*>& seeds);

}  // namespace Veltracore
