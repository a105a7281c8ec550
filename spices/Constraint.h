#pragma once
// Constraints: limits on the share of a mix's results that satisfy a
// condition (at most a quarter from before 1980, at least half fast, ...),
// and the collector rule that enforces them. A constraint that can only keep
// or only exclude matching songs can instead become a plain recipe filter.
#include <memory>
#include <string>
#include <vector>

#include "engine/SongCollector.h"
#include "mixing/GenreFilter.h"
#include "mixing/ProfileCollector.h"

class Expression;
class ExpressionContext;
class RecipeFilter;

class Constraint {
public:
    Constraint(double min, double max, int cutoff);
    virtual ~Constraint();
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    // Starts a new mix: counts cleared, active again.
    virtual void reset(ExpressionContext* ctx);
    virtual std::string debug() const = 0;
    virtual bool matches(ExpressionContext* ctx, const Veltracore::Song* song) const = 0;
    virtual bool matches(ExpressionContext* ctx, const Veltracore::ProfileProvider* item) const = 0;
    // Whether the constraint only ever keeps or only ever excludes matches.
    virtual bool isPreFilter() const;
    // A new filter equivalent to the constraint; the caller owns it.
    virtual RecipeFilter* createFilter() const = 0;

    bool reject(Veltracore::SongCollector* collector, Veltracore::Song* song, ExpressionContext* ctx, bool& keep);
    bool reject(Veltracore::ProfileCollector* collector, Veltracore::ProfileProvider* item, ExpressionContext* ctx,
                bool& keep);

    int refusals = 0;
    // Once the refusals exceed a positive cutoff the constraint gives up.
    int cutoff;
    int matchCount = 0;
    int scannedCount = 0;
    double minimum;
    double maximum;
    bool active = true;

private:
    // The rule over a result list of `count` entries, entry i being at(i).
    template <class Item, class At>
    bool rejectAmong(int count, At at, Item* candidate, ExpressionContext* ctx, bool& keep);
    bool decide(bool candidateMatches, double share, bool& keep);
};

class ExpressionConstraint : public Constraint {
public:
    // Takes ownership of the four expressions.
    ExpressionConstraint(Expression* constraint, double min, double max, int cutoff, Expression* minExpr,
                         Expression* maxExpr, double scale, Expression* condition);
    ~ExpressionConstraint() override;

    void reset(ExpressionContext* ctx) override;
    std::string debug() const override;
    bool matches(ExpressionContext* ctx, const Veltracore::Song* song) const override;
    bool matches(ExpressionContext* ctx, const Veltracore::ProfileProvider* item) const override;
    bool isPreFilter() const override;
    RecipeFilter* createFilter() const override;

    std::unique_ptr<Expression> condition;  // may be null
    std::unique_ptr<Expression> constraint;
    double scale;
    std::unique_ptr<Expression> minimumExpression;  // may be null
    std::unique_ptr<Expression> maximumExpression;  // may be null
};

// A filter passing the songs that match the constraint.
class ConstraintFilter : public Veltracore::GenreFilter {
public:
    ConstraintFilter(ExpressionContext* ctx, Constraint* constraint) : context(ctx), constraint(constraint) {}
    bool checkSong(const Veltracore::Song& song) const override;

    ExpressionContext* context;  // not owned
    Constraint* constraint;      // not owned
};

// Asks its constraints in order; the first refusal is the answer.
class ConstraintRejector : public Veltracore::SongRejector, public Veltracore::ProfileRejector {
public:
    // Resets every constraint with the context; the list is not owned.
    ConstraintRejector(ExpressionContext* ctx, std::vector<Constraint*>& constraints);
    ~ConstraintRejector() override;

    bool reject(Veltracore::SongCollector* collector, Veltracore::Song* song, bool& keep) override;
    bool reject(Veltracore::ProfileCollector* collector, Veltracore::ProfileProvider* item, bool& keep) override;
    std::wstring getDescription() const override { return L"ConstraintRejector"; }
    void selfDestruct(void*) const override {}

    std::vector<Constraint*> owned;
    std::vector<Constraint*> constraints;
    ExpressionContext* context;
};

// A rejector over one constraint; with own it deletes the constraint too.
ConstraintRejector* createConstraintRejector(ExpressionContext* ctx, Constraint* constraint, bool own);
Veltracore::SongRejector* createConstraintSongRejector(ExpressionContext* ctx, Constraint* constraint, bool own);
Veltracore::ProfileRejector* createConstraintProfileRejector(ExpressionContext* ctx, Constraint* constraint, bool own);
