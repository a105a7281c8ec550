#pragma once
// Small helpers shared by the spice readers: on/off texts, expressions read
// from attributes, mix-time evaluation with no current song, and a nested
// ranking owned through its Spice base.
#include <memory>
#include <string>

#include "mixing/Spice.h"

class Expression;
class ExpressionContext;

bool isOnText(const std::string& text);
bool isOffText(const std::string& text);

// A new expression parsed from the text (song context), or null.
Expression* parseSpiceExpression(const std::string& text);

// The expression's value in the context with no current song; `fallback`
// without a context.
double evaluateWithoutSong(ExpressionContext* context, Expression* expression, double fallback);

// A ranking made from a child element, kept alive through its Spice base.
struct NestedRanking {
    std::unique_ptr<Spice> owner;
    DistanceSpice* ranking = nullptr;

    explicit operator bool() const { return ranking != nullptr; }
    void take(Spice* spice) {
        owner.reset(spice);
        ranking = spice != nullptr ? spice->getDistance() : nullptr;
    }
};
