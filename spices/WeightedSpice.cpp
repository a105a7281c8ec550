/*
 * Reads weight entries from a recipe element and applies them by dividing song distances.
 * initialize fills the weights and the optional nested ranking, then connect registers the spice
 * as a ranking or as a modifier. At mix time modifyDistance receives the inner distance and wraps
 * it in a WeightDistance, unless the conditions rule that out. The active flags live in the
 * weights and are rewritten before a wrapper is built, so wrappers of one spice share them.
 */
#include "spices/WeightedSpice.h"

#include <cstdlib>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"

using namespace Veltracore;

Weight::Weight(Expression* condition, Expression* match) : condition(condition), match(match) {}
Weight::~Weight() = default;

bool Weight::matches(ExpressionContext* context, Engine*, Song* song) const {
    if (!active) return false;
    // A weight without a match expression applies to any candidate, even when there is no context.
    if (!match) return true;
    if (context == nullptr) return false;
    // The expression reads the candidate from the shared context, where evaluateWithoutSong may
    // have left null, so it is set before each evaluation.
    context->song = song;
    return context->as_double(match.get()) != 0.0;
}

double Weight::adjust(ExpressionContext* context, Engine* engine, Song* song, double d) const {
    double w = getWeight(context, engine, song);
    // Weight 2 turns a distance of 10 into 5 and brings the candidate nearer; weight 0.5 turns it
    // into 20. The test avoids a division by zero, since a dynamic weight is only known at mix
    // time.
    return w != 0.0 ? d / w : d;
}

bool Weight::hasSeed() const {
    int count = 0;
    if (condition) count += getSeedCount(condition.get());
    if (match) count += getSeedCount(match.get());
    return count > 0;
}

std::string Weight::debug() const {
    std::string text = "[";
    if (condition) {
        text += "Base: " + condition->dbg();
        if (match) text += ", ";
    }
    if (match) text += "Mod: " + match->dbg();
    return text + "]";
}

DynamicWeight::DynamicWeight(Expression* condition, Expression* match, Expression* weight)
    : Weight(condition, match), weightExpression(weight) {}

DynamicWeight::~DynamicWeight() = default;

double DynamicWeight::getWeight(ExpressionContext* context, Engine*, Song* song) const {
    // Weight 1 leaves the distance as it is when there is nothing to evaluate in.
    if (context == nullptr) return 1.0;
    context->song = song;
    return context->as_double(weightExpression.get());
}

WeightedSpice::WeightedSpice(Recipe* recipe) : recipe(recipe) {}
WeightedSpice::~WeightedSpice() = default;

void WeightedSpice::readWeight(RecipeBook& book, Recipe* owner, TinyNode* entry) {
    std::unique_ptr<Expression> entryCondition;
    std::string cond = entry->get("cond");
    if (!cond.empty()) {
        entryCondition.reset(parseSpiceExpression(cond));
        if (!entryCondition) book.addError(owner, L"Modifier condition is invalid: " + expand(cond));
    }
    std::unique_ptr<Expression> matchExpression;
    std::string body = entry->getBody();
    if (!body.empty()) {
        matchExpression.reset(parseSpiceExpression(body));
        if (!matchExpression) book.addError(owner, L"Modifier expression is invalid: " + expand(body));
    }
    std::string text = entry->get("weight");
    std::unique_ptr<Weight> weight;
    // A constant is converted once, here, and must be above 0: "0" leaves weight null and ends in
    // the error below. Other texts become an expression evaluated for each candidate. In both
    // cases release hands the two expressions to the new weight, which then owns them.
    if (isConstant(text, true)) {
        double value = std::atof(text.c_str());
        if (value > 0.0)
            weight = std::make_unique<StaticWeight>(entryCondition.release(), matchExpression.release(), value);
    } else if (Expression* parsed = parseSpiceExpression(text)) {
        weight = std::make_unique<DynamicWeight>(entryCondition.release(), matchExpression.release(), parsed);
    }
    if (!weight) {
        book.addError(owner, L"Modifier weight is invalid: " + expand(text));
        return;
    }
    // While this stays false, modifyDistance can skip testInnerConditions, because the active
    // flags keep their initial true.
    if (weight->condition) conditionalWeights = true;
    weights.push_back(std::move(weight));
}

bool WeightedSpice::initialize(RecipeBook& book, Recipe* owner, TinyNode* element) {
    std::string cond = element->get("cond");
    if (!cond.empty()) {
        condition.reset(parseSpiceExpression(cond));
        if (!condition) book.addError(owner, L"Modifier condition is invalid: " + expand(cond));
    }
    for (TinyNode* child : element->children) {
        if (child->name == "modifier") {
            readWeight(book, owner, child);
            continue;
        }
        if (!isSpice(child->name)) continue;
        Spice* spice = book.createSpice(owner, child);
        if (spice == nullptr) continue;
        // Only a spice that offers a ranking can be nested. Another one is deleted here, as
        // nothing else has taken ownership of it yet.
        if (spice->getDistance() == nullptr) {
            book.addError(owner, L"Invalid nested rule.");
            delete spice;
            continue;
        }
        if (nested) book.addError(owner, L"Too many nested rankings.");
        // After a second ranking the last one counts: take deletes the earlier spice and points
        // ranking at the new one.
        nested.take(spice);
    }
    // A nested ranking alone is not enough; without a valid weight entry the spice has nothing to
    // apply.
    return !weights.empty();
}

bool WeightedSpice::connect(RecipeBook& book, Recipe* owner) {
    if (nested) {
        DistanceSpice::connect(book, owner);
    } else {
        // The recipe's list refers to this very object, so the spice must live as long as the
        // recipe uses its modifiers.
        owner->modifiers.push_back(this);
    }
    return true;
}

// The nested ranking is asked first and can refuse. After that, one nonzero seed count in the
// outer condition, or in a weight's condition or match expression, is enough to refuse.
bool WeightedSpice::canAggregate() {
    if (nested && !nested.ranking->canAggregate()) return false;
    if (condition && getSeedCount(condition.get()) > 0) return false;
    for (const auto& weight : weights)
        if (weight->hasSeed()) return false;
    return true;
}

SongDistance* WeightedSpice::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    // Without a nested ranking the spice takes effect through modifyDistance alone.
    if (!nested) return nullptr;
    return modifyDistance(mix, engine, seed, nested.ranking->createDistance(mix, engine, seed, definition));
}

SongDistance* WeightedSpice::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                            BySongs* definition) {
    if (!nested) return nullptr;
    return modifyDistance(mix, engine, seeds, nested.ranking->createDistance(mix, engine, seeds, definition));
}

ProfileProviderDistance* WeightedSpice::createDistance(ProfileMixEngine& mix, Engine* engine, ProfileProvider* seed) {
    // Profile distances pass through unweighted, since the weights are matched against a Song.
    return nested ? nested.ranking->createDistance(mix, engine, seed) : nullptr;
}

ProfileProviderDistance* WeightedSpice::createDistance(ProfileMixEngine& mix, Engine* engine,
                                                       std::vector<ProfileProvider*>& seeds) {
    return nested ? nested.ranking->createDistance(mix, engine, seeds) : nullptr;
}

bool WeightedSpice::testInnerConditions(ExpressionContext* context) const {
    bool any = false;
    for (const auto& weight : weights) {
        // Each condition is evaluated, with no early exit once the result is known, because
        // WeightDistance reads the flags later. Without a context the fallback 1.0 keeps the
        // weight active. If one condition gives 0 and another weight has none, the first is
        // switched off and the result is still true.
        if (weight->condition) weight->active = evaluateWithoutSong(context, weight->condition.get(), 1.0) != 0.0;
        if (!weight->condition || weight->active) any = true;
    }
    return any;
}

SongDistance* WeightedSpice::modifyDistance(MixEngine& mix, Engine* engine, MusicData*, SongDistance* inner) const {
    if (inner == nullptr) return nullptr;
    ExpressionContext* context = mix.context.get();
    // Returning inner itself leaves the ranking unweighted and adds no wrapper.
    if (condition && evaluateWithoutSong(context, condition.get(), 1.0) == 0.0) return inner;
    // This has to run before the wrapper is built, as it refreshes the flags that the wrapper
    // consults for each song.
    if (conditionalWeights && !testInnerConditions(context)) return inner;
    return new WeightDistance(mix, engine, this, inner);
}

SongDistance* WeightedSpice::modifyDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>&,
                                            SongDistance* inner) const {
    // The single-seed version ignores its seed, so null can stand for the whole list.
    return modifyDistance(mix, engine, static_cast<MusicData*>(nullptr), inner);
}

// Takes ownership of core and deletes it in the destructor. The spice and the mix's context are
// only borrowed and must outlive this distance.
WeightDistance::WeightDistance(MixEngine& mix, Engine* engine, const WeightedSpice* spice, SongDistance* core)
    : engine(engine), spice(spice), core(core), context(mix.context.get()) {}

WeightDistance::~WeightDistance() { delete core; }

double WeightDistance::operator()(const Song* song) const {
    double d = (*core)(song);
    Song* candidate = const_cast<Song*>(song);
    // The divisions accumulate: a distance of 12 with matching weights 2 and 3 becomes 6, then 2.
    for (const auto& weight : spice->weights)
        if (weight->matches(context, engine, candidate)) d = weight->adjust(context, engine, candidate, d);
    return d;
}

std::string WeightDistance::debug() const {
    std::string text = "WeightDistance";
    for (const auto& weight : spice->weights)
        if (weight->active) text += " " + weight->debug();
    return text + " " + core->debug();
}
