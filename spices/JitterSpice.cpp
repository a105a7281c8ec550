/*
 * Reads a jitter element into bounds, a condition and a nested ranking, then at mix time wraps the
 * distance that ranking makes in a JitterDistance. Each createDistance ends in modifyDistance,
 * which settles the condition and the bounds once and fixes them in the wrapper; only the random
 * factor changes from call to call. initialize has to run before createDistance, because it fills
 * the nested ranking.
 */
#include "spices/JitterSpice.h"

#include <cstdlib>

#include "engine/Engine.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "foundation/angles.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"
#include "spices/AcousticDistance.h"

using namespace Veltracore;

JitterDistance::JitterDistance(SongDistance* core, double low, double high, bool exponential)
    : ModifierDistance(core), exponential(exponential), low(low), high(high) {}

JitterDistance::JitterDistance(ProfileProviderDistance* core, double low, double high, bool exponential)
    : ModifierDistance(core), exponential(exponential), low(low), high(high) {}

// Exponential mode passes on only half the width, so where the bounds lie has no effect: 0.9 to
// 1.1 and 0.5 to 0.7 both give 0.1. The uniform draw uses both ends: with 0.9 and 1.1, a draw of
// 0.25 gives 0.9 + 0.25 * 0.2 = 0.95.
double JitterDistance::factor() const {
    if (exponential) return jitterExponential((high - low) * 0.5);
    return low + getRandom() * (high - low);
}

// Asking twice about the same song can give two results, since factor() draws again each time;
// code that sorts by this distance has to store the value. With no song distance to scale, the
// rejection value is returned unscaled.
double JitterDistance::operator()(const Song* song) const {
    if (core == nullptr) return kRejectedDistance;
    return factor() * (*core)(song);
}

double JitterDistance::operator()(const ProfileProvider* item) const {
    if (profileCore == nullptr) return kRejectedDistance;
    return factor() * (*profileCore)(item);
}

// Defined here because the header only forward declares Expression, and the unique_ptr members
// need the full type to delete it.
JitterSpice::JitterSpice() = default;
JitterSpice::~JitterSpice() = default;

namespace {

// A bound: a whole number is taken as it stands, other text is an
// expression evaluated at each mix.
void readBound(RecipeBook& book, Recipe* recipe, const std::string& text, double& value,
               std::unique_ptr<Expression>& expression, const wchar_t* error) {
    // An absent attribute leaves the default bound in place. So does text that fails to parse: it
    // is reported and the expression stays null.
    if (text.empty()) return;
    if (isConstant(text, true)) {
        value = std::atof(text.c_str());
        return;
    }
    Expression* parsed = parseSpiceExpression(text);
    if (parsed != nullptr)
        expression.reset(parsed);
    else
        book.addError(recipe, error + expand(text));
}

}  // namespace

bool JitterSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    std::string exp = element->get("exp");
    if (isOnText(exp)) {
        exponential = true;
    } else if (isOffText(exp)) {
        exponential = false;
    } else if (!exp.empty()) {
        Expression* parsed = parseSpiceExpression(exp);
        if (parsed != nullptr)
            expExpression.reset(parsed);
        else
            book.addError(recipe, L"Jitter exp is invalid: " + expand(exp));
    }

    std::string cond = element->get("cond");
    if (!cond.empty()) {
        Expression* parsed = parseSpiceExpression(cond);
        if (parsed != nullptr)
            condition.reset(parsed);
        else
            book.addError(recipe, L"Jitter condition is invalid: " + expand(cond));
    }
    readBound(book, recipe, element->get("low"), low, lowExpression, L"Jitter low expression is invalid: ");
    readBound(book, recipe, element->get("high"), high, highExpression, L"Jitter high expression is invalid: ");

    // The first usable ranking wins; later ones are reported and dropped. A bad child is reported
    // too, but doesn't stop the rest from being read.
    for (TinyNode* child : element->children) {
        if (!isSpice(child->name)) {
            book.addError(recipe, L"Invalid XML inside jitter.");
            continue;
        }
        NestedRanking made;
        made.take(book.createSpice(recipe, child));
        if (!made)
            book.addError(recipe, L"Invalid ranking inside jitter (1).");
        else if (nested)
            book.addError(recipe, L"Jitter rule may not contain multiple rankings.");
        else
            nested = std::move(made);
    }
    // createDistance follows nested.ranking without a null check, so an element with no usable
    // child gets the default ranking here.
    if (!nested) nested.take(createDefaultDistance());
    return true;
}

bool JitterSpice::bounds(ExpressionContext* context, double& lo, double& hi) const {
    // No song is involved, so the verdict covers the whole mix. On false, lo and hi stay as the
    // caller set them.
    if (condition && evaluateWithoutSong(context, condition.get(), 1.0) == 0.0) return false;
    lo = lowExpression ? evaluateWithoutSong(context, lowExpression.get(), low) : low;
    hi = highExpression ? evaluateWithoutSong(context, highExpression.get(), high) : high;
    return true;
}

SongDistance* JitterSpice::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    return modifyDistance(mix, engine, seed, nested.ranking->createDistance(mix, engine, seed, definition));
}

SongDistance* JitterSpice::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                          BySongs* definition) {
    return modifyDistance(mix, engine, seeds, nested.ranking->createDistance(mix, engine, seeds, definition));
}

ProfileProviderDistance* JitterSpice::createDistance(ProfileMixEngine& mix, Engine* engine, ProfileProvider* seed) {
    return modifyDistance(mix, engine, seed, nested.ranking->createDistance(mix, engine, seed));
}

ProfileProviderDistance* JitterSpice::createDistance(ProfileMixEngine& mix, Engine* engine,
                                                     std::vector<ProfileProvider*>& seeds) {
    return modifyDistance(mix, engine, seeds, nested.ranking->createDistance(mix, engine, seeds));
}

SongDistance* JitterSpice::modifyDistance(MixEngine& mix, Engine*, MusicData*, SongDistance* inner) const {
    double lo = low, hi = high;
    // The result may be inner itself or a new wrapper around it, so callers must go on with the
    // returned pointer.
    if (inner == nullptr || !bounds(mix.context.get(), lo, hi)) return inner;
    return new JitterDistance(inner, lo, hi, exponential);
}

SongDistance* JitterSpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>&,
                                          SongDistance* inner) const {
    // Seeds have no influence on the jitter, so the list form passes a null seed to the form
    // above, which doesn't read it.
    return modifyDistance(mix, engine, static_cast<MusicData*>(nullptr), inner);
}

ProfileProviderDistance* JitterSpice::modifyDistance(ProfileMixEngine& mix, Engine*, ProfileProvider*,
                                                     ProfileProviderDistance* inner) const {
    double lo = low, hi = high;
    if (inner == nullptr || !bounds(mix.context.get(), lo, hi)) return inner;
    return new JitterDistance(inner, lo, hi, exponential);
}

ProfileProviderDistance* JitterSpice::modifyDistance(ProfileMixEngine& mix, Engine* engine,
                                                     std::vector<ProfileProvider*>&,
                                                     ProfileProviderDistance* inner) const {
    return modifyDistance(mix, engine, static_cast<ProfileProvider*>(nullptr), inner);
}
