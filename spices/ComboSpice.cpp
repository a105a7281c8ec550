/*
 * Builds one distance out of several nested rankings. Reading the recipe turns each usable child
 * element into an item that keeps its ranking, condition and weight. Each createDistance call then
 * evaluates conditions and weights in the context of the current mix, asks the remaining items for
 * their distances and joins these. Songs and providers take parallel paths through two templates.
 * The returned distance owns its parts and belongs to the caller.
 */
#include "spices/ComboSpice.h"

#include <cstdio>
#include <cstdlib>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TinyDOM.h"
#include "mixing/MixEngine.h"
#include "mixing/ProfileMixEngine.h"
#include "mixing/RecipeBook.h"
#include "mixing/SpiceRack.h"
#include "spices/SimpleRankings.h"

using namespace Veltracore;

ComboItem::ComboItem(Spice* spice, Expression* condition) : condition(condition) { ranking.take(spice); }
// Defaulted here, where Expression is a complete type, because unique_ptr needs the full class to
// delete it.
ComboItem::~ComboItem() = default;

bool ComboItem::isEnabled(ExpressionContext* context) const {
    if (!condition) return true;
    double value = evaluateWithoutSong(context, condition.get(), 1.0);
    std::printf("isEnabled? %s %lf\n", condition->dbg().c_str(), value);
    // Only 0.0 disables the item; a negative value or NaN enables it.
    return evaluateWithoutSong(context, condition.get(), 1.0) != 0.0;
}

DynamicComboItem::DynamicComboItem(Spice* spice, Expression* condition, Expression* weight)
    : ComboItem(spice, condition), weightExpression(weight) {}
DynamicComboItem::~DynamicComboItem() = default;

double DynamicComboItem::getWeight(ExpressionContext* context) const {
    return evaluateWithoutSong(context, weightExpression.get(), 1.0);
}

WeightedDistance::~WeightedDistance() { delete core; }
WeightedProfileDistance::~WeightedProfileDistance() { delete core; }

// The parts are owned, so no distance may appear twice in the list or be deleted elsewhere.
ComboDistance::~ComboDistance() {
    for (SongDistance* part : parts) delete part;
}

ComboProfileDistance::~ComboProfileDistance() {
    for (ProfileProviderDistance* part : parts) delete part;
}

namespace {

// Parts scoring 2 and 5 give 7 in mode 0 and 10 in mode 1. Weights are already inside the parts by
// then.
template <typename Part, typename Item>
double combine(int mode, const std::vector<Part*>& parts, const Item* item) {
    if (mode == 0) {
        double sum = 0.0;
        for (Part* part : parts) sum += (*part)(item);
        return sum;
    }
    if (mode == 1 && !parts.empty()) {
        // Starts from the first part, since a start of 0.0 would make every product 0.
        double product = (*parts.front())(item);
        for (size_t i = 1; i < parts.size(); ++i) product *= (*parts[i])(item);
        return product;
    }
    return 0.0;
}

// Whether a weight lets its item take part (a NaN counts as above 0), and
// whether it needs a weighted wrapper (a NaN counts as not 1).
bool takesPart(double w) { return !(w <= 0.0); }
bool needsWrapper(double w) { return !(w == 1.0); }

}  // namespace

double ComboDistance::operator()(const Song* song) const { return combine(mode, parts, song); }

double ComboProfileDistance::operator()(const ProfileProvider* item) const { return combine(mode, parts, item); }

ComboSpice::ComboSpice() = default;
ComboSpice::~ComboSpice() = default;

bool ComboSpice::initialize(RecipeBook& book, Recipe* recipe, TinyNode* element) {
    std::string type = element->get("type");
    // Any other type, or none, leaves the mode at 0, the sum.
    if (type == "*" || type == "mult") mode = 1;

    // A faulty child is reported and skipped while the others are still read, so one mistake does
    // not cost the whole combo.
    for (TinyNode* child : element->children) {
        if (!isSpice(child->name)) {
            book.addError(recipe, L"Invalid XML inside combo.");
            continue;
        }
        double weight = 1.0;
        std::unique_ptr<Expression> weightExpression;
        std::string weightText = child->get("weight");
        if (isConstant(weightText, true)) {
            weight = std::atof(weightText.c_str());
        } else if (!weightText.empty()) {
            weightExpression.reset(parseSpiceExpression(weightText));
            // The item is still added after this error, with its weight left at 1.0.
            if (!weightExpression) book.addError(recipe, L"Combo weight is invalid: " + expand(weightText));
        }
        std::unique_ptr<Expression> condition;
        std::string cond = child->get("cond");
        if (!cond.empty()) {
            condition.reset(parseSpiceExpression(cond));
            // After this error the condition stays null, so the item counts as enabled in every
            // mix.
            if (!condition) book.addError(recipe, L"Combo condition is invalid: " + expand(cond));
        }
        std::unique_ptr<Spice> spice(book.createSpice(recipe, child));
        if (!spice) {
            book.addError(recipe, L"Invalid ranking inside combo (2).");
            continue;
        }
        // Turns down an element that was created but cannot rank. The unique_ptr frees it on the
        // way out.
        if (spice->getDistance() == nullptr) {
            book.addError(recipe, L"Invalid ranking inside combo (1).");
            continue;
        }
        // A weight expression makes an item whose weight is worked out anew for each mix;
        // otherwise the number read above is final. Both kinds take over the released pointers.
        if (weightExpression)
            items.push_back(
                std::make_unique<DynamicComboItem>(spice.release(), condition.release(), weightExpression.release()));
        else
            items.push_back(std::make_unique<StaticComboItem>(spice.release(), condition.release(), weight));
    }
    if (items.empty()) {
        book.addError(recipe, L"Combo must contain at least one ranking.");
        return false;
    }
    return true;
}

// One item that cannot aggregate is enough to rule it out for the combo.
bool ComboSpice::canAggregate() {
    for (const auto& item : items)
        if (!item->ranking.ranking->canAggregate()) return false;
    return true;
}

namespace {

// Seeds is either one MusicData pointer or a vector of them, and its type selects the matching
// createDistance overload of each nested ranking.
template <typename Seeds>
SongDistance* comboOfSongs(ComboSpice& combo, MixEngine& mix, Engine* engine, Seeds& seeds, BySongs* definition) {
    std::vector<SongDistance*> parts;
    ExpressionContext* context = mix.context.get();
    for (const auto& item : combo.items) {
        if (!item->isEnabled(context)) continue;
        std::unique_ptr<SongDistance> d(item->ranking.ranking->createDistance(mix, engine, seeds, definition));
        if (!d) continue;
        double w = item->getWeight(context);
        // Leaving here frees the distance just made. With weights 2, 0 and 1 and distances 3, 9
        // and 4, the second item drops out and the sum is 2 * 3 + 4 = 10.
        if (!takesPart(w)) continue;
        // A weight of exactly 1 adds the bare distance, which saves a call per candidate.
        parts.push_back(needsWrapper(w) ? new WeightedDistance(d.release(), w) : d.release());
    }
    // An empty ComboDistance would score 0.0, as if every candidate were a perfect match.
    if (parts.empty()) return new FixedDistance(1000.0);
    // The sum and the product of a single part are both that part, so no combo is needed around
    // it.
    if (parts.size() == 1) return parts.front();
    return new ComboDistance(combo.mode, parts);
}

// The provider counterpart of comboOfSongs. With checkConditions false the conditions are neither
// evaluated nor printed, but weights still apply.
template <typename Seeds>
ProfileProviderDistance* comboOfProfiles(ComboSpice& combo, ProfileMixEngine& mix, Engine* engine, Seeds& seeds,
                                         bool checkConditions) {
    std::vector<ProfileProviderDistance*> parts;
    ExpressionContext* context = mix.context.get();
    for (const auto& item : combo.items) {
        if (checkConditions && !item->isEnabled(context)) continue;
        std::unique_ptr<ProfileProviderDistance> d(item->ranking.ranking->createDistance(mix, engine, seeds));
        if (!d) continue;
        double w = item->getWeight(context);
        if (!takesPart(w)) continue;
        parts.push_back(needsWrapper(w) ? new WeightedProfileDistance(d.release(), w) : d.release());
    }
    if (parts.empty()) return new FixedDistance(1000.0);
    if (parts.size() == 1) return parts.front();
    return new ComboProfileDistance(combo.mode, parts);
}

}  // namespace

SongDistance* ComboSpice::createDistance(MixEngine& mix, Engine* engine, MusicData* seed, BySongs* definition) {
    return comboOfSongs(*this, mix, engine, seed, definition);
}

SongDistance* ComboSpice::createDistance(MixEngine& mix, Engine* engine, std::vector<MusicData*>& seeds,
                                         BySongs* definition) {
    return comboOfSongs(*this, mix, engine, seeds, definition);
}

// The one-provider request counts every item as enabled.
ProfileProviderDistance* ComboSpice::createDistance(ProfileMixEngine& mix, Engine* engine, ProfileProvider* seed) {
    return comboOfProfiles(*this, mix, engine, seed, false);
}

ProfileProviderDistance* ComboSpice::createDistance(ProfileMixEngine& mix, Engine* engine,
                                                    std::vector<ProfileProvider*>& seeds) {
    // Conditions count here, so a combo may use fewer items for a list holding one seed than for
    // that seed passed alone.
    return comboOfProfiles(*this, mix, engine, seeds, true);
}
