/*
 * Turns attribute texts into flags and expressions, and evaluates an expression after clearing the
 * context's current song.
 */
#include "spices/SpiceReading.h"

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"

bool isOnText(const std::string& text) { return text == "on" || text == "true"; }

bool isOffText(const std::string& text) { return text == "off" || text == "false"; }

Expression* parseSpiceExpression(const std::string& text) { return parseExpression(text.c_str(), 0); }

double evaluateWithoutSong(ExpressionContext* context, Expression* expression, double fallback) {
    if (context == nullptr || expression == nullptr) return fallback;
    // The context keeps this null song afterwards, so code that needs a candidate sets it again.
    context->song = nullptr;
    return context->as_double(expression);
}
