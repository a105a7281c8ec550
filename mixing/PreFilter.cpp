/*
 * Puts a recipe's test expression ahead of the next filter, which is asked only about songs that
 * pass the test.
 */
#include "mixing/PreFilter.h"

#include "expr/ExpressionContext.h"
#include "mixing/MixEngine.h"

namespace Veltracore {

PreFilter::PreFilter(MixEngine& mixEngine, Expression* test, GenreFilter* next)
    : mixEngine(&mixEngine), test(test), next(next) {}

PreFilter::~PreFilter() = default;

bool PreFilter::checkSong(const Song& song) const {
    ExpressionContext* context = mixEngine->context.get();
    if (!context) return false;
    // The engine's context is shared, so each check must set its own song before evaluating.
    context->song = const_cast<Song*>(&song);
    if (context->as_double(test) == 0.0) return false;
    return next == nullptr || next->checkSong(song);
}

}  // namespace Veltracore
