#pragma once
// The state of one parse: the input position, the parse type, the error bits
// and the root once the text is accepted.
#include <cstddef>

class Expression;

struct ParseState {
    const char* cur = nullptr;  // next input byte
    const char* top = nullptr;  // start of the input
    int parseType = 0;          // 0 song context, 1 genre context
    // Bit 0: syntax error or parser stack exhausted; bit 1: an identifier
    // could not be resolved.
    int errors = 0;
    Expression* result = nullptr;
    // What power words may still copy into this parse.
    size_t nodesLeft = 0;
    size_t textLeft = 0;
};

// Scans the next token; its node (numbers, texts, identifiers) goes to value,
// null for every other token. 0 at the end of the input.
int adhoclex(ParseState& state, Expression** value);

// Resolves an identifier: its token number, and its node in node (null for
// keyword tokens). Sets bit 1 of the state's errors when it is unresolved.
int lookup_id(const char* name, int parseType, ParseState& state, Expression** node);

// The error report of the parser: marks the parse failed and empties the input.
void reportParseError(ParseState& state);
