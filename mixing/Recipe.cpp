/*
 * Turns a recipe element into controls and spices, then serves the mix engines as one object
 * standing in for all of its spices. Reading fills the owned lists and connects each spice it
 * creates, which is how the role lists get their entries. During a mix the role lists are walked
 * in their stored order to narrow candidates, do setup, add collector rules and build the ranking
 * distance. The song and profile overloads follow the same steps, so a change to one usually
 * belongs in the other.
 */
#include "mixing/Recipe.h"

#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/InputControls.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/RecipeBook.h"
#include "mixing/RecipeFilter.h"
#include "mixing/SpiceRack.h"

using namespace Veltracore;

namespace {

// The match is exact and case-sensitive: "on" and "true" count, while "On", "1" or "yes" read as
// off.
bool isOn(const std::string& value) { return value == "on" || value == "true"; }

}  // namespace

// Null is a constant initialiser, so it is in place before any dynamic initialisation runs and
// cannot overwrite a hook that another file installs at startup.
void (*addCollectorVariety)(Veltracore::SongCollector& collector, int variety) = nullptr;
void (*addProfileCollectorVariety)(Veltracore::ProfileCollector& collector, int variety) = nullptr;

Recipe::Recipe(std::wstring name) : name(std::move(name)) { registerRecipeParams(); }

// The role lists and coreDistance are borrowed pointers and are not deleted here. They may point
// into spices, at defaultDistance or at the spices of an imported recipe.
Recipe::~Recipe() {
    for (MyControl* control : controls) delete control;
    for (Spice* spice : spices) delete spice;
    delete defaultDistance;
}

bool Recipe::connect(RecipeBook&, Recipe*) { return false; }

// Children are handled in document order, and one that is neither an input nor a known spice name
// is passed over. A spice that cannot be made is skipped too, so one bad child does not stop the
// rest from being read.
bool Recipe::initialize(RecipeBook& book, TinyNode* element) {
    aggregate = isOn(element->get("aggregate"));
    for (TinyNode* child : element->children) {
        if (child->name == "input") {
            readInput(book, child);
        } else if (isSpice(child->name)) {
            Spice* spice = book.createSpice(this, child);
            if (spice == nullptr) continue;
            // Ownership is taken before connect runs, so the spice is freed with the recipe
            // whatever connect returns.
            spices.push_back(spice);
            spice->connect(book, this);
        }
    }
    // This waits until all children are read, so a ranking set by one of them wins and the default
    // only fills a gap. Without a registered factory coreDistance stays null, and createDistance
    // then returns null.
    if (coreDistance == nullptr && spiceCatalogue().createDefaultDistance != nullptr) {
        defaultDistance = spiceCatalogue().createDefaultDistance();
        coreDistance = defaultDistance;
    }
    return true;
}

void Recipe::readInput(RecipeBook& book, TinyNode* input) {
    std::wstring param = expand(input->get("param"));
    std::string type = input->get("type");
    if (type == "checkbox") {
        controls.push_back(new CheckboxControl(param, expand(input->get("label")), isOn(input->get("value"))));
    } else if (type == "slider") {
        // Numbers are read as the C library's atof in the C locale.
        controls.push_back(new SliderControl(param, expand(input->get("label")), expand(input->get("minLabel")),
                                             expand(input->get("maxLabel")), leadingNumber(input->get("min").c_str()),
                                             leadingNumber(input->get("max").c_str()),
                                             leadingNumber(input->get("value").c_str())));
    } else {
        // An unknown type leaves an error in the book but adds no control, and reading goes on
        // with the next child.
        book.addError(L"[" + param + L"] Unknown control type: " + expand(type));
    }
}

// The values are read during the mix, by setMixParameters and applySpices, so set them before
// setup is applied.
void Recipe::setLegacy(int style, int variety) {
    legacyStyle = style;
    legacyVariety = variety;
}

bool Recipe::canAggregate() { return coreDistance != nullptr && coreDistance->canAggregate(); }

// The attribute alone is not enough. With aggregate="on" but a ranking that cannot aggregate, or
// no ranking at all, the answer is false.
bool Recipe::aggregateMultiMixes() { return aggregate && canAggregate(); }

GenreFilter* Recipe::applyFilters(GenreFilter* filter, MixEngine& mixEngine, Engine* engine, MixType type,
                                  std::vector<MusicData*>& seeds, std::vector<GenreFilter*>& created) {
    // Filters are chained: each takes the result of the one before. With filters A and B the
    // result is B(A(filter)), and with none the caller's filter comes back unchanged.
    for (RecipeFilter* recipeFilter : recipeFilters)
        filter = recipeFilter->applyFilters(filter, mixEngine, engine, type, seeds, created);
    return filter;
}

GenreFilter* Recipe::applyFilters(GenreFilter* filter, ProfileMixEngine& mixEngine, Engine* engine, MixType type,
                                  std::vector<ProfileProvider*>& seeds, std::vector<GenreFilter*>& created) {
    for (RecipeFilter* recipeFilter : recipeFilters)
        filter = recipeFilter->applyFilters(filter, mixEngine, engine, type, seeds, created);
    return filter;
}

// Makes the recipe's numbers available to expressions as parameters. The context is the one made
// by the engine's use call, so without that call nothing is stored.
void Recipe::setMixParameters(ExpressionContext* context, Engine* engine) const {
    if (context == nullptr) return;
    context->setParam(L"@style", new NumberExpression(legacyStyle));
    context->setParam(L"@variety", new NumberExpression(legacyVariety));
    Client* client = engine != nullptr ? engine->getClient() : nullptr;
    // Version 1 needs a client whose setup flag is off. A null engine, a null client or a set flag
    // all give 2.
    int version = (client != nullptr && !client->getSetupFlag()) ? 1 : 2;
    context->setParam(L"@version", new NumberExpression(version));
}

bool Recipe::applySetupSpices(MixEngine& mixEngine, Engine* engine, MixType type, std::vector<MusicData*>& seeds) {
    bool ok = true;
    // A failing spice does not end the loop. The remaining spices still run and the parameters are
    // still set, and the failure shows only in the result.
    for (SetupSpice* spice : setupSpices)
        if (!spice->applySetupSpices(mixEngine, engine, type, seeds)) ok = false;
    setMixParameters(mixEngine.context.get(), engine);
    return ok;
}

bool Recipe::applySetupSpices(ProfileMixEngine& mixEngine, Engine* engine, MixType type,
                              std::vector<ProfileProvider*>& seeds) {
    bool ok = true;
    for (SetupSpice* spice : setupSpices)
        if (!spice->applySetupSpices(mixEngine, engine, type, seeds)) ok = false;
    setMixParameters(mixEngine.context.get(), engine);
    return ok;
}

bool Recipe::applySpices(MixEngine& mixEngine, Engine* engine, SongCollector& collector, MixType type, MixLevel level,
                         std::vector<MusicData*>& seeds) {
    bool ok = true;
    for (CollectorSpice* spice : collectorSpices)
        if (!spice->applySpices(mixEngine, engine, collector, type, level, seeds)) ok = false;
    // The legacy rule is added after the recipe's own collector rules. It is skipped for variety 0
    // or when no hook is installed, and it does not affect the result.
    if (legacyVariety != 0 && addCollectorVariety != nullptr) addCollectorVariety(collector, legacyVariety);
    return ok;
}

bool Recipe::applySpices(ProfileMixEngine& mixEngine, Engine* engine, ProfileCollector& collector, MixType type,
                         MixLevel level, std::vector<ProfileProvider*>& seeds) {
    bool ok = true;
    for (CollectorSpice* spice : collectorSpices)
        if (!spice->applySpices(mixEngine, engine, collector, type, level, seeds)) ok = false;
    if (legacyVariety != 0 && addProfileCollectorVariety != nullptr)
        addProfileCollectorVariety(collector, legacyVariety);
    return ok;
}

// The core ranking makes the base distance and the modifiers are then applied in list order, each
// receiving the previous result. With modifiers A and B the outcome is B(A(core)), so their order
// in the file can change the ranking.
SongDistance* Recipe::createDistance(MixEngine& mixEngine, Engine* engine, MusicData* seed, BySongs* definition) {
    if (coreDistance == nullptr) return nullptr;
    SongDistance* distance = coreDistance->createDistance(mixEngine, engine, seed, definition);
    for (DistanceModifier* modifier : modifiers) distance = modifier->modifyDistance(mixEngine, engine, seed, distance);
    return distance;
}

SongDistance* Recipe::createDistance(MixEngine& mixEngine, Engine* engine, std::vector<MusicData*>& seeds,
                                     BySongs* definition) {
    if (coreDistance == nullptr) return nullptr;
    SongDistance* distance = coreDistance->createDistance(mixEngine, engine, seeds, definition);
    for (DistanceModifier* modifier : modifiers)
        distance = modifier->modifyDistance(mixEngine, engine, seeds, distance);
    return distance;
}

ProfileProviderDistance* Recipe::createDistance(ProfileMixEngine& mixEngine, Engine* engine, ProfileProvider* seed) {
    if (coreDistance == nullptr) return nullptr;
    ProfileProviderDistance* distance = coreDistance->createDistance(mixEngine, engine, seed);
    for (DistanceModifier* modifier : modifiers) distance = modifier->modifyDistance(mixEngine, engine, seed, distance);
    return distance;
}

// Builds one distance for all seeds together. When aggregateMultiMixes holds, the engine pools
// per-seed mixes instead.
ProfileProviderDistance* Recipe::createDistance(ProfileMixEngine& mixEngine, Engine* engine,
                                                std::vector<ProfileProvider*>& seeds) {
    if (coreDistance == nullptr) return nullptr;
    ProfileProviderDistance* distance = coreDistance->createDistance(mixEngine, engine, seeds);
    for (DistanceModifier* modifier : modifiers)
        distance = modifier->modifyDistance(mixEngine, engine, seeds, distance);
    return distance;
}

// Both checks come before the first change, so a refused import leaves this recipe as it was apart
// from the error added to the book.
bool Recipe::importRecipe(RecipeBook& book, Recipe* other) {
    if (coreDistance != nullptr && other->coreDistance != nullptr) {
        book.addError(this, L"Incompatible with recipe: " + other->name);
        return false;
    }
    // Compares every pair of inputs, and one shared param is enough to refuse. The other recipe's
    // controls are not copied, so they must be reached through that recipe.
    for (MyControl* mine : controls)
        for (MyControl* theirs : other->controls)
            if (mine->param == theirs->param) {
                book.addError(this, L"Inputs have conflicting names: " + mine->param);
                return false;
            }
    if (other->coreDistance != nullptr) coreDistance = other->coreDistance;
    // Imported spices go after those already connected, so they run later, and imported modifiers
    // are applied on top of the existing ones.
    setupSpices.insert(setupSpices.end(), other->setupSpices.begin(), other->setupSpices.end());
    collectorSpices.insert(collectorSpices.end(), other->collectorSpices.begin(), other->collectorSpices.end());
    modifiers.insert(modifiers.end(), other->modifiers.begin(), other->modifiers.end());
    recipeFilters.insert(recipeFilters.end(), other->recipeFilters.begin(), other->recipeFilters.end());
    // Aggregation survives only if both recipes ask for it: on with off gives off, and off with on
    // stays off.
    if (!other->aggregate) aggregate = false;
    return true;
}
