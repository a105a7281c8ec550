/*
 * Parses a text into an expression tree and builds the nodes that need work at that moment. The
 * entry without a budget copies the default one for each call and passes it on to the other, which
 * holds the parser lock, fills a ParseState, runs yyparse and writes back the unspent budget
 * whether the parse returns or throws. The make_ functions take over the nodes they are given: a
 * node is handed to a new one or deleted once its value is read.
 */
#include "expr/ParseExpression.h"

#include <exception>

#include "expr/Expression.h"
#include "expr/ExpressionContext.h"
#include "expr/Fields.h"
#include "expr/Operators.h"
#include "expr/ParseState.h"
#include "expr/adhocparser.h"
#include "foundation/log.h"

Lock parserLock;

int yyparse(ParseState& state);

Expression* parseExpression(const char* text, int parseType) {
    ParseBudget budget = kParseBudget;
    return parseExpression(text, parseType, budget);
}

Expression* parseExpression(const char* text, int parseType, ParseBudget& budget) {
    LockOn hold(parserLock, 40, 0);
    ParseState state;
    state.parseType = parseType;
    state.nodesLeft = budget.nodes;
    state.textLeft = budget.text;
    state.cur = text != nullptr ? text : "";
    state.top = state.cur;
    try {
        const int rc = yyparse(state);
        budget = {state.nodesLeft, state.textLeft};
        // Bit 0 refuses the text, but bit 1 alone does not: with errors at 2 and rc at 0 the tree
        // is still returned.
        if (rc != 0 || (state.errors & 1) != 0) {
            delete state.result;
            return nullptr;
        }
        return state.result;
    } catch (...) {
        budget = {state.nodesLeft, state.textLeft};  // what was copied before is spent all the same
        logcrash(L"parseExpression");
        return nullptr;
    }
}

StringExpression* make_string_constant(std::string text) { return new StringExpression(std::move(text)); }

// A run of texts folds into the first one's text, which grows in place, so
// the run costs its length and not its length squared.
Expression* make_strcat_expr(Expression* left, Expression* right) {
    if (left->is_constant(0) && right->is_constant(0)) {
        // Both sides are constant, so a context of nulls serves to read them.
        ExpressionContext ctx(nullptr, nullptr, nullptr);
        auto* literal = dynamic_cast<StringExpression*>(left);
        std::string text = literal != nullptr ? std::move(literal->stringValue) : ctx.as_str(left);
        // One blank joins the parts: "deep" and "house" give "deep house".
        text += ' ';
        text += ctx.as_str(right);
        delete left;
        delete right;
        return make_string_constant(std::move(text));
    }
    return new StrCatExpression(left, right);
}

Expression* make_acoustic_expr(Expression* number) {
    ExpressionContext ctx(nullptr, nullptr, nullptr);
    const double value = ctx.as_double(number);
    delete number;
    return new AcousticParamExpression(truncateToInt32(value));
}
