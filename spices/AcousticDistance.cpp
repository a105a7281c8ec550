/*
 * Turns the attributes or recipe parameters of an acoustic ranking into distance objects for the
 * mix engines. Parsing leaves either fixed numbers or expressions; an expression is evaluated
 * again for each song distance and its result stored over the number. The style has to be settled
 * first, because its sign decides whether a group profile is fetched and whether a profile term is
 * used at all. The caller owns the distances, while the group profile stays with the ranking.
 */
#include "spices/AcousticDistance.h"

#include "engine/Engine.h"
#include "engine/ListGenerators.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/Distances.h"
#include "mixing/MixEngine.h"
#include "mixing/RecipeBook.h"

using namespace Veltracore;

namespace {

// An expression's value truncated to an integer, evaluated in the mix
// engine's context with no current song; `current` when there is no context.
int evaluate(Expression* expression, MixEngine& mix, int current) {
    ExpressionContext* context = mix.context.get();
    if (context == nullptr) return current;
    // The song stays cleared afterwards; code that needs a current song must set it again.
    context->song = nullptr;
    return truncateToInt32(context->as_double(expression));
}

}  // namespace

Expression* recipeParameter(const char* name) { return new ParamExpression(new StringExpression(name)); }

AcousticDistance::AcousticDistance() = default;
AcousticDistance::~AcousticDistance() = default;

bool AcousticDistance::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    std::string groupText = element->get("group");
    group = groupText == "on" || groupText == "true";

    std::string versionText = element->get("version");
    if (versionText.empty()) {
        // A missing version follows "@version", whereas a missing style below is fixed at 20.
        versionExpression.reset(recipeParameter("@version"));
    } else {
        // Text that is not a constant becomes 0 and fails the test for 1 or 2 just like a wrong
        // number; the version then keeps its default 2.
        int value = isConstant(versionText, true) ? wholeNumber(versionText, 1000) : 0;
        if (value == 1 || value == 2)
            version = value;
        else
            book.addError(recipe, L"Acoustic version is invalid: " + expand(versionText));
    }

    std::string styleText = element->get("style");
    if (styleText.empty()) {
        style = 20;
    } else if (isConstant(styleText, true)) {
        int value = wholeNumber(styleText, 1000);
        if (value <= 200) {
            style = value;
        } else {
            book.addError(recipe, L"Acoustic style is invalid: " + expand(styleText));
            style = 20;
        }
    } else {
        style = 20;
        Expression* parsed = parseExpression(styleText.c_str(), 0);
        if (parsed != nullptr)
            styleExpression.reset(parsed);
        else
            book.addError(recipe, L"Acoustic style is invalid: " + expand(styleText));
    }
    return true;
}

int AcousticDistance::getStyle(MixEngine& mix) {
    // Without a context the present style comes back, so the number doubles as the fallback.
    if (styleExpression) style = evaluate(styleExpression.get(), mix, style);
    return style;
}

bool AcousticDistance::getUseAngle(MixEngine& mix) {
    if (versionExpression) version = evaluate(versionExpression.get(), mix, version);
    return version != 1;
}

// Must not be given the pointer already held: reset would delete that profile and leave the member
// dangling.
void AcousticDistance::setProfile(Profile* profile) { groupProfile.reset(profile); }

void AcousticDistance::setProfile(Engine* engine, std::vector<MusicData*>& seeds) {
    if (style > 0 && engine != nullptr) setProfile(engine->getAggregateProfile(seeds, 2));
}

SongDistance* AcousticDistance::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                               BySongs* definition) {
    getStyle(mix);
    bool angle = getUseAngle(mix);
    if (style > 0) {
        if (group) setProfile(engine, seeds);
        // Only the first seed is checked. With style 20, no group profile and a first seed without
        // a profile, the plain distance below is used even if later seeds have one.
        bool firstHasProfile = !seeds.empty() && seeds.front() != nullptr && seeds.front()->getProfile() != nullptr;
        if (groupProfile || firstHasProfile) {
            auto* distance = new MultiSongDistanceWithProfile(style, angle, groupProfile.get());
            distance->seeds.assign(seeds.begin(), seeds.end());
            if (definition != nullptr) definition->update(*distance);
            return distance;
        }
    }
    auto* distance = new MultiSongDistance(engine);
    distance->seeds.assign(seeds.begin(), seeds.end());
    if (definition != nullptr) definition->update(*distance);
    return distance;
}

SongDistance* AcousticDistance::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    if (definition != nullptr) {
        // A one-element list lets the definition be applied by the list version above.
        std::vector<MusicData*> seeds{seed};
        return createDistance(mix, engine, seeds, definition);
    }
    getStyle(mix);
    bool angle = getUseAngle(mix);
    // The qualifier is needed because the member overloads hide the free function of the same
    // name. The group flag plays no part on this path.
    return Veltracore::createDistance(seed, style, angle, nullptr);
}

ProfileProviderDistance* AcousticDistance::createDistance(ProfileMixEngine&, Engine*, ProfileProvider* item) {
    return new BasicProfileDistance(item->getProfile());
}

AcousticDistance* createDefaultDistance() {
    // Skips initialize, so the defaults 20 and 2 hold until the first evaluation in a context.
    auto* distance = new AcousticDistance();
    distance->styleExpression.reset(recipeParameter("@style"));
    distance->versionExpression.reset(recipeParameter("@version"));
    return distance;
}
