#pragma once
// Turning a text into an expression tree, under the one parser lock.
#include <cstddef>
#include <string>

#include "foundation/connect2.h"

class Expression;
class StringExpression;

// Serialises parses: the identifier tables that lookups extend are global.
extern Lock parserLock;

// The root of a new tree owned by the caller, or null when the text is not an
// expression. parseType 0 is the song context, 1 the genre context.
Expression* parseExpression(const char* text, int parseType);

// What one parse may copy out of power words, summed over every use (each
// use copies its word's tree). A real definition has some dozens of nodes and
// a short text, so these leave room for a thousand times that; a vocabulary
// whose words double line after line stops growing here.
struct ParseBudget {
    size_t nodes;
    size_t text;  // bytes
};
constexpr ParseBudget kParseBudget{size_t{1} << 16, size_t{1} << 20};

// As above; a parse whose power words need more than the budget is refused.
// The budget is left holding what the parse did not copy, whether the text
// is accepted or refused, so that a caller can carry it over several parses.
Expression* parseExpression(const char* text, int parseType, ParseBudget& budget);

StringExpression* make_string_constant(std::string text);
// Adjacent texts: folded into one constant when both are constant, else a
// concatenation node.
Expression* make_strcat_expr(Expression* left, Expression* right);
// "acoustic" with a number: the analysis value of that index; the number is
// evaluated once, here, and deleted.
Expression* make_acoustic_expr(Expression* number);
