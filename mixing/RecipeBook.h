#pragma once
// The DJs and recipes the engine can mix with, and the error texts of the
// last load. Reads DJ definition files ("v3dj": one DJ and its recipe) and
// recipe files (several recipes). Also hosts the spice factory and the error
// helpers that every spice reader uses.
#include <string>
#include <vector>

class Recipe;
class Spice;
class TinyNode;

namespace Veltracore {
class DJ;
class EngineListener;
}  // namespace Veltracore

class RecipeBook {
public:
    RecipeBook();
    ~RecipeBook();
    RecipeBook(const RecipeBook&) = delete;
    RecipeBook& operator=(const RecipeBook&) = delete;

    // Reads the source as a file path (isPath) or as the XML text itself.
    // False only when the XML does not parse; then the DJs and recipes are
    // kept and the parser's message is the one error.
    bool load(std::string source, bool isPath, bool recipeFile);

    void addError(std::wstring text);
    // "[" + recipe name + "] " + text, or the text alone for an unnamed recipe.
    void addError(Recipe* recipe, std::wstring text);
    // "[" + DJ name + "] " + text, also for an empty name.
    void addError(Veltracore::DJ* dj, std::wstring text);

    // Appends and owns the DJ unless it duplicates one held; false for a
    // duplicate, which the caller keeps.
    bool addDJ(Veltracore::DJ* dj);
    // Neither DJ is deleted.
    bool replaceDJ(Veltracore::DJ* old, Veltracore::DJ* replacement);
    void clearDJs(bool deleteThem);
    // Removes and deletes the DJs marked for removal, announcing each first.
    void cleanDJs(Veltracore::EngineListener* listener, void* context);

    Veltracore::DJ* getDJ(Recipe* recipe) const;
    Veltracore::DJ* getDJ(std::wstring name) const;
    Recipe* getRecipe(std::wstring name) const;
    std::vector<std::wstring> getDJsByName() const;
    std::vector<std::wstring> getRecipesByName() const;
    void sortDJs();
    void sortRecipes();
    bool hasInputs() const;

    // Makes and initialises the spice of an element, or null; the caller
    // owns the result.
    Spice* createSpice(Recipe* recipe, TinyNode* element);

    // Checks one DJ file and writes the report; 1 when the load failed.
    static int doValidateDJ(const char* djPath, const char* reportPath);

    std::vector<Veltracore::DJ*> djs;
    std::vector<Recipe*> recipes;
    std::vector<std::wstring> errors;
};

// Orders by name ignoring punctuation and letter case, then by address.
bool DJSorter(const Veltracore::DJ* a, const Veltracore::DJ* b);
bool RecipeSorter(const Recipe* a, const Recipe* b);
