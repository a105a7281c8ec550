/*
 * Turns constraint and variety nodes of a recipe into limits on what a mix collects.
 * ConstraintSpice parses bounds, condition and body in initialize, then connect chooses between
 * plain recipe filters and the collector path, where applySpices installs a rejector for the mix.
 * The spice keeps ownership of its constraints and filters while recipe and rejector hold bare
 * pointers, so it has to outlive their use. VarietySpice settles a number, fixed or computed, and
 * passes it to the collector.
 */
#include "spices/ConstraintSpice.h"

#include <algorithm>
#include <cstdlib>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Queries.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/CollectorRules.h"
#include "mixing/MixEngine.h"
#include "mixing/Recipe.h"
#include "mixing/RecipeBook.h"
#include "mixing/RecipeFilter.h"
#include "spices/Constraint.h"
#include "spices/SpiceReading.h"

using namespace Veltracore;

namespace {

// A share bound: a whole number is taken divided by the scale; other text is
// an expression evaluated when the mix starts. True when it was a number.
bool readShare(RecipeBook& book, Recipe* recipe, const std::string& text, double scale, double& value,
               Expression*& expression, const wchar_t* error) {
    if (isConstant(text, true)) {
        // With scale 100, a text of 25 becomes the share 0.25.
        value = std::atof(text.c_str()) / scale;
        return true;
    }
    if (!text.empty()) {
        expression = parseSpiceExpression(text);
        if (expression == nullptr) book.addError(recipe, error + expand(text));
    }
    return false;
}

}  // namespace

ConstraintSpice::ConstraintSpice(Recipe* recipe) : recipe(recipe) {}

ConstraintSpice::~ConstraintSpice() = default;

bool ConstraintSpice::initialize(RecipeBook& book, Recipe* owner, TinyNode* node) {
    double scale = std::atof(node->get("scale").c_str());
    // A missing, zero or non-numeric scale becomes 1, which also keeps the divisions by it
    // defined.
    if (scale == 0) scale = 1.0;
    std::string cutoffText = node->get("cutoff");
    int cutoff = cutoffText.empty() ? 50 : std::atoi(cutoffText.c_str());

    double minimum = 0;
    double maximum = 1;
    Expression* minExpr = nullptr;
    Expression* maxExpr = nullptr;
    bool minPlain = readShare(book, owner, node->get("min"), scale, minimum, minExpr, L"Constraint min is invalid: ");
    bool maxPlain = readShare(book, owner, node->get("max"), scale, maximum, maxExpr, L"Constraint max is invalid: ");
    // Expression bounds start from the widest limits and get their real values when the constraint
    // is reset for a mix.
    if (!minPlain) minimum = 0;
    if (!maxPlain) maximum = 1;
    // Without any bound every result must match. A maximum given as an
    // expression is a bound too: with a minimum of 1 the share would always
    // count as 1 and the constraint could accept nothing until its cut-off.
    if (!minPlain && !maxPlain && maxExpr == nullptr) minimum = 1;
    // Held here so that the parsed bounds are freed if the body turns out to be missing or
    // invalid.
    std::unique_ptr<Expression> ownedMin(minExpr);
    std::unique_ptr<Expression> ownedMax(maxExpr);

    std::unique_ptr<Expression> ownCondition;
    std::string cond = node->get("cond");
    if (!cond.empty()) {
        // The first valid condition governs the whole spice. When a further call finds one already
        // set, its condition applies to the new constraint alone.
        Expression* parsed = parseSpiceExpression(cond);
        if (parsed == nullptr)
            book.addError(owner, L"Constraint condition is invalid: " + expand(cond));
        else if (condition == nullptr)
            condition.reset(parsed);
        else
            ownCondition.reset(parsed);
    }

    std::string body = node->getBody();
    if (body.empty()) {
        book.addError(owner, L"Incomplete constraint.");
    } else if (Expression* parsed = parseSpiceExpression(body)) {
        constraints.emplace_back(new ExpressionConstraint(parsed, minimum, maximum, cutoff, ownedMin.release(),
                                                          ownedMax.release(), scale, ownCondition.release()));
    } else {
        book.addError(owner, L"Constraint is invalid: " + expand(body));
    }
    // True as well when this node failed but an earlier call had already added a constraint.
    return !constraints.empty();
}

bool ConstraintSpice::connect(RecipeBook& book, Recipe* owner) {
    // The choice is all or nothing: one constraint that needs the running share sends the others
    // to the collector too. So does a spice-wide condition, which createFilter is not given.
    bool allPreFilters = condition == nullptr;
    for (auto& constraint : constraints)
        if (!constraint->isPreFilter()) allPreFilters = false;
    if (!allPreFilters) return CollectorSpice::connect(book, owner);
    for (auto& constraint : constraints) {
        filters.emplace_back(constraint->createFilter());
        owner->recipeFilters.push_back(filters.back().get());
    }
    return true;
}

bool ConstraintSpice::applySpices(MixEngine& mixEngine, Engine*, SongCollector& collector, MixType, MixLevel,
                                  std::vector<MusicData*>& seeds) {
    ExpressionContext* ctx = mixEngine.context.get();
    // A condition that fails, or cannot be tested for want of a context, leaves the mix
    // unconstrained and still counts as success.
    if (condition != nullptr && (ctx == nullptr || !testCondition(*ctx, condition.get(), seeds, anySeed))) return true;
    std::vector<Constraint*> list;
    for (auto& constraint : constraints) list.push_back(constraint.get());
    // Building the rejector resets the constraints, so counts from an earlier mix do not carry
    // over. Its owned list stays empty, which leaves their deletion to this spice.
    collector.rejectors.push_back(new ConstraintRejector(ctx, list));
    return true;
}

VarietySpice::VarietySpice() = default;

VarietySpice::~VarietySpice() = default;

bool VarietySpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* node) {
    std::string text = node->get("variety");
    if (isConstant(text, true)) {
        // Parsed in 64 bits and capped at 9 before narrowing, so a huge number such as 99999999999
        // gives 9 rather than a wrapped int.
        variety = static_cast<int>(std::min(std::strtoll(text.c_str(), nullptr, 10), 9LL));
    } else if (!text.empty()) {
        varietyExpression.reset(parseSpiceExpression(text));
        if (varietyExpression == nullptr) book.addError(recipe, L"Variety condition is invalid: " + expand(text));
    }
    return true;
}

bool VarietySpice::applySpices(MixEngine& mixEngine, Engine*, SongCollector& collector, MixType, MixLevel level,
                               std::vector<MusicData*>&) {
    // Pooled mixes return before the expression is evaluated, so variety keeps its earlier value.
    if (level == kMixLevelPooled) return true;
    if (varietyExpression != nullptr && mixEngine.context != nullptr)
        variety = truncateToInt32(evaluateWithoutSong(mixEngine.context.get(), varietyExpression.get(), variety));
    addVariety(collector, variety);
    return true;
}
