/*
 * Decides, one candidate at a time, whether a song or profile item may join a mix without breaking
 * limits on the share of matching results. ConstraintRejector resets its constraints when built,
 * then offers a candidate to their reject methods, which count the matches already collected and
 * leave the verdict to decide. ExpressionConstraint supplies the matching test and can recompute
 * its bounds at reset. The counters describe one mix, so a reset has to come before its first
 * candidate.
 */
#include "spices/Constraint.h"

#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "mixing/ExpressionRecipeFilter.h"

using namespace Veltracore;

Constraint::Constraint(double min, double max, int cutoff) : cutoff(cutoff), minimum(min), maximum(max) {}

Constraint::~Constraint() = default;

void Constraint::reset(ExpressionContext*) {
    refusals = 0;
    matchCount = 0;
    scannedCount = 0;
    active = true;
}

// A positive cutoff other than 50, the value used when a recipe names none, keeps the constraint
// in the collector, because giving up after so many refusals needs the running count.
bool Constraint::isPreFilter() const { return (cutoff <= 0 || cutoff == 50) && (maximum == 0 || minimum == 1); }

bool Constraint::decide(bool candidateMatches, double share, bool& keep) {
    // The share is taken before the candidate joins. With maximum 0.25 and 2 matches among 10
    // results, 0.2 admits a matching song; the share is then 3/11, about 0.27, and the next match
    // is refused until other songs dilute it.
    bool accept = candidateMatches ? (maximum > 0 && share <= maximum) : (minimum < 1 && share >= minimum);
    if (accept) return false;
    ++refusals;
    // A share-limited constraint may take the song later; an absolute one never.
    keep = maximum > 0 && minimum < 1;
    return true;
}

template <class Item, class At>
bool Constraint::rejectAmong(int count, At at, Item* candidate, ExpressionContext* ctx, bool& keep) {
    // No share exists over an empty list, so a share-limited constraint lets the first candidate
    // in, matching or not.
    if (maximum > 0 && minimum < 1 && count == 0) return false;
    double share;
    if (minimum == 1) {
        share = 1;
    } else if (maximum == 0) {
        share = 0;
    } else {
        // Resumes where the last call stopped, so a result is tested once per mix. This relies on
        // results being appended: one removed or replaced behind scannedCount would keep its old
        // count.
        for (; scannedCount < count; ++scannedCount)
            if (matches(ctx, at(scannedCount))) ++matchCount;
        share = count > 0 ? static_cast<double>(matchCount) / count : 0.0;
    }
    return decide(matches(ctx, candidate), share, keep);
}

bool Constraint::reject(SongCollector* collector, Song* song, ExpressionContext* ctx, bool& keep) {
    // A cutoff of 50 gives way after the 51st refusal, since the count must exceed it. Preserved
    // candidates pass without touching the counters, and keep is written on a refusal alone.
    if (!active || (cutoff > 0 && refusals > cutoff) || collector->preserve(song)) return false;
    return rejectAmong(
        collector->getCount(), [collector](int i) -> const Song* { return collector->getSong(i); }, song, ctx, keep);
}

bool Constraint::reject(ProfileCollector* collector, ProfileProvider* item, ExpressionContext* ctx, bool& keep) {
    if (!active || (cutoff > 0 && refusals > cutoff) || collector->preserve(item)) return false;
    return rejectAmong(
        static_cast<int>(collector->results.size()),
        [collector](int i) -> const ProfileProvider* { return collector->results[i]; }, item, ctx, keep);
}

ExpressionConstraint::ExpressionConstraint(Expression* constraint, double min, double max, int cutoff,
                                           Expression* minExpr, Expression* maxExpr, double scale,
                                           Expression* condition)
    : Constraint(min, max, cutoff),
      condition(condition),
      constraint(constraint),
      scale(scale),
      minimumExpression(minExpr),
      maximumExpression(maxExpr) {}

ExpressionConstraint::~ExpressionConstraint() = default;

void ExpressionConstraint::reset(ExpressionContext* ctx) {
    Constraint::reset(ctx);
    if (ctx == nullptr) return;
    if (condition != nullptr) {
        ctx->song = nullptr;
        // A zero condition switches the constraint off until the next reset; reject then returns
        // before it reads the bounds.
        if (ctx->as_double(condition.get()) == 0.0) {
            active = false;
            return;
        }
    }
    ctx->song = nullptr;
    if (minimumExpression != nullptr) minimum = ctx->as_double(minimumExpression.get()) / scale;
    if (maximumExpression != nullptr) maximum = ctx->as_double(maximumExpression.get()) / scale;
}

std::string ExpressionConstraint::debug() const {
    std::string text = "[";
    if (condition != nullptr) {
        text += "Cond: " + condition->dbg();
        if (constraint == nullptr) return text + "]";
        text += ", ";
    }
    return text + "Constraint: " + (constraint != nullptr ? constraint->dbg() : std::string()) + "]";
}

bool ExpressionConstraint::matches(ExpressionContext* ctx, const Song* song) const {
    if (ctx == nullptr || constraint == nullptr) return false;
    ctx->song = const_cast<Song*>(song);
    return ctx->as_double(constraint.get()) != 0.0;
}

// The item is not examined: the expression runs with no song set, so a stale song cannot influence
// the answer.
bool ExpressionConstraint::matches(ExpressionContext* ctx, const ProfileProvider*) const {
    if (ctx == nullptr || constraint == nullptr) return false;
    ctx->song = nullptr;
    return ctx->as_double(constraint.get()) != 0.0;
}

bool ExpressionConstraint::isPreFilter() const {
    // A bound given as an expression has no settled value before reset, so it cannot be relied on
    // here to be 0 or 1.
    if (minimumExpression != nullptr || maximumExpression != nullptr) return false;
    if (constraint != nullptr && getPlaylistCount(constraint.get()) > 0) return false;
    return Constraint::isPreFilter();
}

RecipeFilter* ExpressionConstraint::createFilter() const {
    return new ExpressionRecipeFilter(condition.get(), constraint.get(), maximum == 0);
}

bool ConstraintFilter::checkSong(const Song& song) const { return constraint->matches(context, &song); }

ConstraintRejector::ConstraintRejector(ExpressionContext* ctx, std::vector<Constraint*>& list)
    : constraints(list), context(ctx) {
    for (Constraint* constraint : constraints) constraint->reset(ctx);
}

ConstraintRejector::~ConstraintRejector() {
    for (Constraint* constraint : owned) delete constraint;
}

bool ConstraintRejector::reject(SongCollector* collector, Song* song, bool& keep) {
    // Constraints after the refusing one are not asked; their match counts catch up from
    // scannedCount on a later call.
    for (Constraint* constraint : constraints)
        if (constraint->reject(collector, song, context, keep)) return true;
    return false;
}

bool ConstraintRejector::reject(ProfileCollector* collector, ProfileProvider* item, bool& keep) {
    for (Constraint* constraint : constraints)
        if (constraint->reject(collector, item, context, keep)) return true;
    return false;
}

ConstraintRejector* createConstraintRejector(ExpressionContext* ctx, Constraint* constraint, bool own) {
    std::vector<Constraint*> list{constraint};
    auto* rejector = new ConstraintRejector(ctx, list);
    if (own) rejector->owned.push_back(constraint);
    return rejector;
}

SongRejector* createConstraintSongRejector(ExpressionContext* ctx, Constraint* constraint, bool own) {
    return createConstraintRejector(ctx, constraint, own);
}

ProfileRejector* createConstraintProfileRejector(ExpressionContext* ctx, Constraint* constraint, bool own) {
    return createConstraintRejector(ctx, constraint, own);
}
