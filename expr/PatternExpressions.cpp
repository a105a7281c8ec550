/*
 * Links the expression parser to the naming patterns through a hook: registration stores
 * readPatternExpression in Veltracore::patternExpressionText, and a call through it parses the
 * text, evaluates it for the song and reports success as a bool.
 */
#include "expr/PatternExpressions.h"

#include <memory>

#include "engine/Engine.h"
#include "engine/FieldProvider.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/ParseExpression.h"
#include "foundation/log.h"

namespace {

bool readPatternExpression(const std::string& text, Veltracore::ModelHost* host, Veltracore::Song* song,
                           std::string* value) {
    std::unique_ptr<Expression> expression(parseExpression(text.c_str(), 0));
    if (!expression) return false;
    // Without a place for the value, the call just checks that the text parses.
    if (value == nullptr) return true;
    try {
        // A host that is not an Engine becomes a null engine here.
        ExpressionContext ctx(dynamic_cast<Veltracore::Engine*>(host), song, nullptr);
        *value = getString(expression.get(), &ctx);
        return true;
    } catch (...) {
        logcrash(L"fillInPattern (expression)");
        return false;
    }
}

[[maybe_unused]] const bool registered = (registerPatternExpressions(), true);

}  // namespace

void registerPatternExpressions() { Veltracore::patternExpressionText = readPatternExpression; }
