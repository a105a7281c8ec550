#include "mixing/ExpressionRecipeFilter.h"

#include "expr/ExpressionContext.h"
#include "expr/Operators.h"
#include "mixing/MixEngine.h"
#include "mixing/PreFilter.h"

using namespace Veltracore;

ExpressionRecipeFilter::ExpressionRecipeFilter(Expression* condition, Expression* test, bool invert)
    : condition(condition ? condition->copy() : nullptr), test(test->copy()) {
    if (invert) this->test = new NotExpression(this->test);
}

ExpressionRecipeFilter::~ExpressionRecipeFilter() {
    delete condition;
    delete test;
}

GenreFilter* ExpressionRecipeFilter::applyFilters(GenreFilter* filter, MixEngine& mixEngine, Engine*, MixType,
                                                  std::vector<MusicData*>&, std::vector<GenreFilter*>& created) {
    ExpressionContext* context = mixEngine.context.get();
    if (condition && context) {
        context->song = nullptr;
        if (context->as_double(condition) == 0.0) return filter;
    }
    GenreFilter* pre = new PreFilter(mixEngine, test, filter);
    created.push_back(pre);
    return pre;
}

GenreFilter* ExpressionRecipeFilter::applyFilters(GenreFilter* filter, ProfileMixEngine&, Engine*, MixType,
                                                  std::vector<ProfileProvider*>&, std::vector<GenreFilter*>&) {
    return filter;
}
