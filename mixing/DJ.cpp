/*
 * Fills a DJ from its XML element, hands its contents to another DJ and applies its ordering to a
 * finished mix. Reading reports a malformed id, shuffle or style to the book and carries on with
 * the field's earlier value. The recipe has a single owner: reading replaces it, copying moves it
 * and the destructor deletes it. Sequencing works in place on results the mix engine has already
 * collected.
 */
#include "mixing/DJ.h"

#include <cstdlib>
#include <cstring>

#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/sha1.h"
#include "mixing/Recipe.h"
#include "mixing/MixEngine.h"
#include "mixing/RecipeBook.h"
#include "mixing/Shuffle.h"
#include "mixing/Spice.h"

namespace Veltracore {

namespace {

struct ShuffleName {
    const char* name;
    int mode;
};

// Two names may share a mode, as "distributed" and "entropy" do, so a mode cannot be turned back
// into its name. Modes must not be negative, since -1 reports an unknown name.
constexpr ShuffleName kShuffleNames[] = {
    {"none", 4},   {"random", 0}, {"sawtooth", 1},    {"smooth", 2},
    {"jagged", 3}, {"scan", 5},   {"distributed", 9}, {"entropy", 9},
};

// The C library's atoi without its undefined overflow: the leading decimal
// integer, clamped to the 32-bit range; 0 when the text starts with none.
int32_t leadingInteger(const std::string& text) {
    // strtoll itself stops at the ends of its range, so even a text too long for 64 bits ends up
    // clamped: "99999999999" gives 2147483647.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

int shuffleModeByName(const std::string& name) {
    for (const ShuffleName& entry : kShuffleNames)
        if (name == entry.name) return entry.mode;
    return -1;
}

DJ::DJ() = default;

DJ::~DJ() { delete recipe; }

bool DJ::initialize(RecipeBook& book, TinyNode* element) {
    avatar = expand(element->get("avatar"));
    creator = expand(element->get("creator"));
    description = expand(element->get("description"));
    name = expand(element->get("name"));

    std::string id = element->get("id");
    if (!id.empty()) {
        unsigned char bytes[16];
        if (parseAUID(id.c_str(), bytes))
            setAUID(bytes);
        else
            book.addError(this, L"Invalid id: " + expand(id));
    }

    std::string shuffle = element->get("shuffle");
    // A missing attribute resets the mode to 4, while an unknown name keeps the current one.
    if (shuffle.empty()) {
        shuffleMode = 4;
    } else {
        int mode = shuffleModeByName(shuffle);
        if (mode >= 0)
            shuffleMode = mode;
        else
            book.addError(this, L"Unknown shuffle: " + expand(shuffle));
    }

    std::string styleText = element->get("style");
    // -1 stands for text that is not a constant and fails the range test below. Only 0 to 200 is
    // accepted; "201" is reported and leaves the style as it was.
    const int styleValue = isConstant(styleText, true) ? wholeNumber(styleText, 1000) : -1;
    if (styleText.empty())
        style = 30;
    else if (styleValue >= 0 && styleValue <= 200)
        style = styleValue;
    else
        book.addError(this, L"Style is invalid: " + expand(styleText));

    variety = leadingInteger(element->get("variety"));
    requiredVersion = leadingInteger(element->get("requires"));

    // With several recipe children the last one wins. Each is stored before it is initialised, so
    // the DJ already owns it while it reads its element.
    for (TinyNode* child : element->children) {
        if (child->name != "recipe") continue;
        Recipe* next = new Recipe(expand(child->get("name")));
        delete recipe;
        recipe = next;
        recipe->initialize(book, child);
    }
    return true;
}

void DJ::setAUID(const unsigned char* id) {
    if (id != nullptr) {
        std::memcpy(auid, id, sizeof auid);
        flags |= kDJHasId;
    } else {
        std::memset(auid, 0, sizeof auid);
        flags &= ~static_cast<uint32_t>(kDJHasId);
    }
}

void DJ::copyValues(DJ* other) {
    if (other == this) return;  // would drop its own recipe
    creator = other->creator;
    name = other->name;
    avatar = other->avatar;
    description = other->description;
    definition = other->definition;
    style = other->style;
    variety = other->variety;
    shuffleMode = other->shuffleMode;
    // Deleting a recipe both DJs point to would leave this one dangling. Clearing the other's
    // pointer afterwards keeps the two destructors from deleting the same recipe. The id, flags,
    // file path and required version are not copied.
    if (recipe != other->recipe) delete recipe;
    recipe = other->recipe;
    other->recipe = nullptr;
}

// The digest function is called with a leading :: because this member hides the global function of
// the same name.
void DJ::sha_update(SHA_INFO* info) const {
    if (definition.empty()) return;
    ::sha_update(info, reinterpret_cast<const unsigned char*>(definition.data()), static_cast<int>(definition.size()));
}

void DJ::sequence(MixEngine& mixEngine) const {
    if (shuffleMode == kShuffleNone) return;
    SongCollector& results = mixEngine.collector;
    shuffle(results.results, results.results + results.resultCount, shuffleMode);
}

}  // namespace Veltracore
