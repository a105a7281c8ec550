/*
 * Loads DJ and recipe files, keeps the resulting objects and collects the error texts of the load.
 * A load fills the spice rack, builds a schema from it, parses the source and lets the new DJ or
 * recipes read their own elements, during which createSpice and addError are called back. The kind
 * of file decides which list is replaced; the other is left alone. The book owns what its two
 * lists hold, so taking an entry out also means deciding who deletes it. A load can succeed and
 * still leave errors, so callers need to look at both.
 */
#include "mixing/RecipeBook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/EngineListener.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/escapes.h"
#include "foundation/textutil.h"
#include "mixing/DJ.h"
#include "mixing/Recipe.h"
#include "mixing/Spice.h"
#include "mixing/SpiceRack.h"

using Veltracore::DJ;
using Veltracore::kDJRemove;

namespace {

// Letter case ignored for ASCII letters only, whatever the locale.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // Equal lengths let one index serve both strings. "Jitter" matches "jitter", but bytes outside
    // A to Z are compared as they are, so accented letters in different case do not match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

void addAttrs(TinyContext* context, std::initializer_list<const char*> names) {
    for (const char* name : names) context->addAttr(name);
}

// The schema of DJ and recipe files, built afresh for each load.
std::unique_ptr<TinyContext> buildSchema() {
    auto root = std::make_unique<TinyContext>();
    auto* recipe = new TinyContext();
    auto* dj = new TinyContext();
    // The same recipe context serves recipes at the top level and inside a dj element. The last
    // argument marks the owner, so it is true here and false when dj receives it, which keeps the
    // context from being freed twice.
    root->addContext("recipe", recipe, true);
    root->addContext("dj", dj, true);

    addAttrs(recipe, {"name", "aggregate", "default", "hidden"});
    auto* input = new TinyContext();
    addAttrs(input, {"param", "type", "label", "value", "min", "max", "minLabel", "maxLabel"});
    recipe->addContext("input", input, true);

    auto* spice = new TinyContext();
    spice->collectText = true;
    // Attributes the readers of the built-in spices use, and those that
    // spice readers ask for beyond them, so that files can set them.
    addAttrs(spice, {"cond",    "angles", "group", "style",       "version",  "scale", "cutoff", "min",
                     "max",     "host",   "port",  "type",        "distance", "low",   "high",   "weight",
                     "variety", "exp",    "hops",  "sensitivity", "rating",   "tiers", "scope"});
    static const char* const builtins[] = {"acoustic",  "associations", "buddy",    "combo",         "constraint",
                                           "discovery", "fingerprint",  "fixed",    "friendcasting", "jitter",
                                           "lyrics",    "lyricstyle",   "modifier", "modifiers",     "related"};
    // All built-in names share one spice context, so only the first registration passes ownership.
    bool spiceOwned = false;
    for (const char* name : builtins) {
        recipe->addContext(name, spice, !spiceOwned);
        spiceOwned = true;
    }
    for (const auto& [name, jar] : spiceRackEntries()) {
        if (jar == nullptr) continue;
        TinyContext* declared = jar->setupContext(spice);
        // A jar may hand back the shared context, one of its own, or null. Only its own is passed
        // as owned, and null leaves the name undeclared.
        if (declared != nullptr) recipe->addContext(name, declared, declared != spice);
    }
    static const char* const nested[] = {
        "acoustic",   "associations", "combo",     "constraint", "fingerprint", "fixed", "jitter", "lyrics",
        "lyricstyle", "modifier",     "modifiers", "related",    "angle",       "genre", "geo",    "social"};
    // The spice context contains itself, so these elements may nest to any depth. It must not own
    // itself, hence false. The angle, genre, geo and social elements are declared here but not
    // among the built-ins directly under a recipe.
    for (const char* name : nested) spice->addContext(name, spice, false);

    addAttrs(dj, {"avatar", "creator", "name", "requires", "shuffle", "style", "id", "variety", "description"});
    dj->addContext("recipe", recipe, false);
    auto* listening = new TinyContext();
    addAttrs(listening, {"tempo", "bass", "energy"});
    auto* plain = new TinyContext();
    listening->addContext("artist", plain, true);
    listening->addContext("album", plain, false);
    listening->addContext("song", plain, false);
    auto* era = new TinyContext();
    addAttrs(era, {"low", "high"});
    listening->addContext("era", era, true);
    dj->addContext("context", listening, true);
    return root;
}

}  // namespace

RecipeBook::RecipeBook() = default;

RecipeBook::~RecipeBook() {
    for (DJ* dj : djs) delete dj;
    for (Recipe* recipe : recipes) delete recipe;
}

bool RecipeBook::load(std::string source, bool isPath, bool recipeFile) {
    // The rack must be filled before buildSchema, which declares an element for each jar it finds
    // there.
    fillSpiceRackOnce();
    errors.clear();
    // Declared before the root node, so the schema is destroyed after the parsed tree.
    std::unique_ptr<TinyContext> schema = buildSchema();
    std::string message;
    std::unique_ptr<TinyNode> root(isPath ? tinyParseFile(schema.get(), source.c_str(), message)
                                          : tinyParse(schema.get(), source, message));
    if (!root) {
        if (!message.empty()) errors.push_back(expand(message));
        return false;
    }
    if (recipeFile) {
        for (Recipe* recipe : recipes) delete recipe;
        recipes.clear();
        std::vector<TinyNode*> elements;
        root->getChildren("recipe", elements);
        for (TinyNode* element : elements) {
            auto* recipe = new Recipe(expand(element->get("name")));
            // The recipe joins the list before it is read, so getRecipe calls made while reading
            // can find it and those before it in the file, but not later ones. Sorting waits until
            // all are read.
            recipes.push_back(recipe);
            recipe->initialize(*this, element);
            // Any non-empty value sets these two flags, even "false", unlike aggregate, which
            // needs "on" or "true".
            if (!element->get("default").empty()) recipe->isDefault = true;
            if (!element->get("hidden").empty()) recipe->hidden = true;
        }
        sortRecipes();
    } else {
        for (DJ* dj : djs) delete dj;
        djs.clear();
        std::vector<TinyNode*> elements;
        root->getChildren("dj", elements);
        // Without a dj element the list ends up empty, and with several the first is read and the
        // rest ignored. Both cases add an error, yet the load still returns true.
        if (elements.empty()) {
            addError(L"Missing dj tag.");
        } else {
            if (elements.size() > 1) addError(L"Too many dj tags in a single file.");
            auto* dj = new DJ();
            djs.push_back(dj);
            dj->initialize(*this, elements.front());
        }
        sortDJs();
    }
    return true;
}

void RecipeBook::addError(std::wstring text) { errors.push_back(std::move(text)); }

void RecipeBook::addError(Recipe* recipe, std::wstring text) {
    if (recipe == nullptr || recipe->name.empty())
        errors.push_back(std::move(text));
    else
        errors.push_back(L"[" + recipe->name + L"] " + text);
}

void RecipeBook::addError(DJ* dj, std::wstring text) {
    errors.push_back(L"[" + (dj != nullptr ? dj->name : std::wstring()) + L"] " + text);
}

// A duplicate has the same definition, ignoring ASCII case, and the same identity: either both
// lack an id or both ids match byte for byte. The same text under two different ids gives two
// entries, as does one copy with an id and one without.
bool RecipeBook::addDJ(DJ* dj) {
    for (DJ* held : djs) {
        if (!equalIgnoringAsciiCase(held->definition, dj->definition)) continue;
        if (held->hasAUID() != dj->hasAUID()) continue;
        if (!dj->hasAUID() || std::memcmp(held->auid, dj->auid, sizeof dj->auid) == 0) return false;
    }
    djs.push_back(dj);
    return true;
}

// The replacement takes the old DJ's position without sorting again, and the book then owns it.
// The old one passes to the caller. If the old DJ is not held, nothing changes and the caller
// keeps both.
bool RecipeBook::replaceDJ(DJ* old, DJ* replacement) {
    auto it = std::find(djs.begin(), djs.end(), old);
    if (it == djs.end()) return false;
    *it = replacement;
    return true;
}

void RecipeBook::clearDJs(bool deleteThem) {
    // Passing false just drops the pointers, so whoever else holds the DJs must delete them.
    if (deleteThem)
        for (DJ* dj : djs) delete dj;
    djs.clear();
}

void RecipeBook::cleanDJs(Veltracore::EngineListener* listener, void* context) {
    std::vector<DJ*> removed;
    // The index moves on only past a DJ that stays, because erase shifts the next one into the
    // same slot. With A kept and B and C marked, B goes at index 1, C slides there and goes next.
    for (size_t i = 0; i < djs.size();) {
        DJ* dj = djs[i];
        if ((dj->flags & kDJRemove) == 0) {
            ++i;
            continue;
        }
        if (listener != nullptr) listener->removeDJ(dj, context);
        removed.push_back(dj);
        djs.erase(djs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Deletion waits until all removals are announced, so a pointer the listener got earlier in
    // this pass stays valid throughout the loop.
    for (DJ* dj : removed) delete dj;
}

DJ* RecipeBook::getDJ(Recipe* recipe) const {
    // Without this check a null argument would match the first DJ that has no recipe.
    if (recipe == nullptr) return nullptr;
    for (DJ* dj : djs)
        if (dj->recipe == recipe) return dj;
    return nullptr;
}

DJ* RecipeBook::getDJ(std::wstring name) const {
    // Names must match exactly here, although sorting ignores case and punctuation. Among equal
    // names the first in list order wins.
    for (DJ* dj : djs)
        if (dj->name == name) return dj;
    return nullptr;
}

Recipe* RecipeBook::getRecipe(std::wstring name) const {
    for (Recipe* recipe : recipes)
        if (recipe->name == name) return recipe;
    return nullptr;
}

// Names come in the current list order, so an index into the result fits djs until that list
// changes.
std::vector<std::wstring> RecipeBook::getDJsByName() const {
    std::vector<std::wstring> names;
    for (DJ* dj : djs) names.push_back(dj->name);
    return names;
}

std::vector<std::wstring> RecipeBook::getRecipesByName() const {
    std::vector<std::wstring> names;
    for (Recipe* recipe : recipes) names.push_back(recipe->name);
    return names;
}

bool DJSorter(const DJ* a, const DJ* b) {
    int order = compareToIgnorePunctuation(a->name.c_str(), b->name.c_str());
    if (order != 0) return order < 0;
    // The address breaks ties so that two different DJs never compare equal, whose order std::sort
    // would otherwise leave open. std::less is used because a plain < on unrelated pointers has no
    // guaranteed order.
    return std::less<const DJ*>()(a, b);
}

bool RecipeSorter(const Recipe* a, const Recipe* b) {
    int order = compareToIgnorePunctuation(a->name.c_str(), b->name.c_str());
    if (order != 0) return order < 0;
    return std::less<const Recipe*>()(a, b);
}

void RecipeBook::sortDJs() { std::sort(djs.begin(), djs.end(), DJSorter); }

void RecipeBook::sortRecipes() { std::sort(recipes.begin(), recipes.end(), RecipeSorter); }

// Looks at the book's own recipe list, not at recipes held by DJs.
bool RecipeBook::hasInputs() const {
    for (const Recipe* recipe : recipes)
        if (!recipe->controls.empty()) return true;
    return false;
}

// Rack jars are asked first, so a jar takes precedence over a built-in of the same name. An
// element that yields no spice gives null without an error, while one that fails to initialise is
// reported and deleted.
Spice* RecipeBook::createSpice(Recipe* recipe, TinyNode* element) {
    Spice* spice = nullptr;
    if (SpiceJar* jar = findSpiceJar(element->name)) {
        spice = jar->createSpice();
    } else {
        for (const std::string& name : builtinSpiceNames()) {
            if (!equalIgnoringAsciiCase(name, element->name)) continue;
            // The maker receives the name as spelled in the built-in list, not as written in the
            // file.
            if (spiceCatalogue().makeBuiltin != nullptr) spice = spiceCatalogue().makeBuiltin(name, recipe);
            break;
        }
    }
    if (spice == nullptr) return nullptr;
    if (!spice->initialize(*this, recipe, element)) {
        addError(recipe, L"Spice was unable to initialize: " + expand(element->name));
        delete spice;
        return nullptr;
    }
    return spice;
}

int RecipeBook::doValidateDJ(const char* djPath, const char* reportPath) {
    // Opened before the load, so an existing report is emptied even when loading fails. If it
    // cannot be opened, the check still runs and returns its result.
    FILE* report = std::fopen(reportPath, "w");
    RecipeBook book;
    bool loaded = book.load(djPath, true, false);
    // This is stricter than the return value. A file without a dj element parses, so the function
    // returns 0, but the report holds an error element with the message about the missing tag.
    bool invalid = !loaded || !book.errors.empty() || !book.recipes.empty() || book.djs.size() != 1;
    if (report != nullptr) {
        if (invalid) {
            std::fputs("<error>\n", report);
            for (const std::wstring& error : book.errors)
                std::fprintf(report, "<msg>%s</msg>\n", XMLEncode(squash(error)).c_str());
            std::fputs("</error>\n", report);
        } else {
            const std::string& text = book.djs.front()->definition;
            // The definition is written by length and not as a format string, so percent signs and
            // zero bytes in it come through unchanged.
            std::fwrite(text.data(), 1, text.size(), report);
        }
        std::fclose(report);
    }
    return loaded ? 0 : 1;
}
