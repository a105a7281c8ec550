/*
 * Puts an expression test in front of a song mix's filter. applyFilters judges the condition once
 * per mix, then PreFilter evaluates the test for each song in the engine's shared context.
 * PreFilter borrows the test and the engine, so both must outlive it.
 */
#include "mixing/ExpressionRecipeFilter.h"

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Operators.h"
#include "mixing/MixEngine.h"

using namespace Veltracore;

ExpressionRecipeFilter::ExpressionRecipeFilter(Expression* condition, Expression* test, bool invert)
    : condition(condition != nullptr ? condition->copy() : nullptr), test(test->copy()) {
    // release() empties the pointer first, so reset() does not delete the operand now wrapped.
    if (invert) this->test.reset(new NotExpression(this->test.release()));
}

ExpressionRecipeFilter::~ExpressionRecipeFilter() = default;

GenreFilter* ExpressionRecipeFilter::applyFilters(GenreFilter* filter, MixEngine& mixEngine, Engine*, MixType,
                                                  std::vector<MusicData*>&, std::vector<GenreFilter*>& created) {
    ExpressionContext* ctx = mixEngine.context.get();
    if (condition != nullptr && ctx != nullptr) {
        // Clears the song left by an earlier check, so the condition is judged without one.
        ctx->song = nullptr;
        if (ctx->as_double(condition.get()) == 0.0) return filter;
    }
    auto* pre = new PreFilter(mixEngine, test.get(), filter);
    // The list takes the new filter over for later deletion.
    created.push_back(pre);
    return pre;
}

GenreFilter* ExpressionRecipeFilter::applyFilters(GenreFilter* filter, ProfileMixEngine&, Engine*, MixType,
                                                  std::vector<ProfileProvider*>&, std::vector<GenreFilter*>&) {
    return filter;
}

PreFilter::PreFilter(MixEngine& mixEngine, Expression* test, GenreFilter* next)
    : mixEngine(&mixEngine), test(test), next(next) {}

bool PreFilter::checkSong(const Song& song) const {
    ExpressionContext* ctx = mixEngine->context.get();
    if (ctx == nullptr) return false;
    ctx->song = const_cast<Song*>(&song);
    // Any nonzero result passes, 0.5 and -1 included; the next filter is asked only then.
    if (ctx->as_double(test) == 0.0) return false;
    return next == nullptr || next->checkSong(song);
}
