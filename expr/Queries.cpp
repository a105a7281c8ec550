/*
 * Evaluates expressions as conditions, where a value other than 0.0 counts as true. A query given
 * as text is parsed in the song context and passed on to the overload that walks the songs;
 * testCondition decides over a list of seeds, and applyExpressionFilter over one song. The song or
 * the seed index is set in the ExpressionContext before the tree is evaluated.
 */
#include "expr/Queries.h"

#include <memory>

#include "engine/LibraryHooks.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "foundation/CocoaUtil.h"

bool testCondition(ExpressionContext& ctx, Expression* condition, std::vector<Veltracore::MusicData*>& seeds,
                   bool any) {
    // A condition that uses no seeds is evaluated once, without a song, whatever the list holds.
    if (getSeedCount(condition) == 0) {
        ctx.song = nullptr;
        return ctx.as_double(condition) != 0.0;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        ctx.seedIndex = static_cast<uint32_t>(i);
        const bool holds = ctx.getSeed() != nullptr && ctx.as_double(condition) != 0.0;
        if (holds && any) return true;
        if (!holds && !any) return false;
    }
    // Reached when no seed decided early. An empty list thus gives false with any and true without
    // it.
    return !any;
}

bool testCondition(ExpressionContext& ctx, Expression* condition, std::vector<Veltracore::ProfileProvider*>&, bool) {
    // No seed is set from the profiles, so a condition that needs one does not hold.
    if (getSeedCount(condition) != 0) return false;
    ctx.song = nullptr;
    return ctx.as_double(condition) != 0.0;
}

bool runQuery(std::wstring text, Veltracore::Engine* engine, std::vector<Veltracore::Song*>& songs,
              std::vector<Veltracore::Song*>& matches, Veltracore::LibraryFilter* filter) {
    // Cleared before parsing, so a refused text leaves no matches of an earlier run.
    matches.clear();
    std::unique_ptr<Expression> expression(parseExpression(squash(text).c_str(), 0));
    if (expression == nullptr) return false;
    return runQuery(expression.get(), engine, songs, matches, filter);
}

bool runQuery(Expression* expression, Veltracore::Engine* engine, std::vector<Veltracore::Song*>& songs,
              std::vector<Veltracore::Song*>& matches, Veltracore::LibraryFilter* filter) {
    matches.clear();
    ExpressionContext ctx(engine, nullptr, nullptr);
    for (Veltracore::Song* song : songs) {
        // The filter comes first, so the expression is not evaluated for songs it rejects.
        if (filter != nullptr && !filter->applyFilter(engine, song)) continue;
        ctx.song = song;
        if (ctx.as_double(expression) != 0.0) matches.push_back(song);
    }
    return true;
}

bool applyExpressionFilter(Expression* expression, Veltracore::Engine* engine, const Veltracore::Song* song) {
    ExpressionContext ctx(engine, const_cast<Veltracore::Song*>(song), nullptr);
    return ctx.as_double(expression) != 0.0;
}
