/*
 * Supplies spices whose work can be read back as text. Each initialize keeps the element's type as
 * a label; modifiers wrap the inner distance's name in theirs, as in "a(b)", and collector spices
 * append their label to one shared list. installTestCatalogue puts them behind the built-in names,
 * so it has to run before a recipe looks those names up.
 */
#include "RecipeTestSpices.h"

#include "foundation/TinyDOM.h"
#include "mixing/Recipe.h"
#include "mixing/SpiceRack.h"

using namespace Veltracore;

bool TestRanking::initialize(RecipeBook&, Recipe*, TinyNode* node) {
    label = node->get("type");
    for (const auto& [key, value] : node->attributes)
        if (key != " ") seenAttributes += key + "=" + value + ";";
    body = node->getBody();
    return true;
}

bool TestModifier::initialize(RecipeBook&, Recipe*, TinyNode* node) {
    label = node->get("type");
    return true;
}

bool TestModifier::connect(RecipeBook&, Recipe* recipe) {
    recipe->modifiers.push_back(this);
    return true;
}

SongDistance* TestModifier::modifyDistance(MixEngine&, Engine*, MusicData*, SongDistance* inner) const {
    // Takes over inner: its text is copied into the new name first, then it is deleted.
    auto* wrapped = new NamedDistance(label + "(" + inner->debug() + ")");
    delete inner;
    return wrapped;
}

SongDistance* TestModifier::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>&,
                                           SongDistance* inner) const {
    return modifyDistance(mix, engine, static_cast<MusicData*>(nullptr), inner);
}

bool TestCollector::initialize(RecipeBook&, Recipe*, TinyNode* node) {
    label = node->get("type");
    return true;
}

bool TestCollector::applySpices(MixEngine&, Engine*, SongCollector&, MixType, MixLevel, std::vector<MusicData*>&) {
    // Recorded before the result is decided, so a call that fails through the label "fail" is
    // listed too.
    collectorCalls().push_back(label);
    return label != "fail";
}

std::vector<std::string>& collectorCalls() {
    // Lives as long as the process, so labels stay until a caller clears the list.
    static std::vector<std::string> calls;
    return calls;
}

void installTestCatalogue() {
    SpiceCatalogue& catalogue = spiceCatalogue();
    catalogue.makeBuiltin = [](const std::string& name, Recipe*) -> Spice* {
        if (name == "acoustic" || name == "related") return new TestRanking();
        if (name == "modifier") return new TestModifier();
        if (name == "constraint" || name == "variety") return new TestCollector();
        if (name == "fixed") return new FailingSpice();
        if (name == "lyrics") return new RolelessSpice();
        return nullptr;
    };
    catalogue.createDefaultDistance = []() -> DistanceSpice* { return new TestRanking(); };
}
