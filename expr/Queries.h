#pragma once
// Conditions of a mix, song queries and the test of an expression filter.
#include <string>
#include <vector>

class Expression;
class ExpressionContext;

namespace Veltracore {
class Engine;
class LibraryFilter;
class MusicData;
class ProfileProvider;
class Song;
}  // namespace Veltracore

// A recipe condition in a mix engine's context: without seed references its
// value with no current song; otherwise tested at each seed position in turn,
// true when any (any set) or every seed gives a value other than 0.0.
bool testCondition(ExpressionContext& ctx, Expression* condition, std::vector<Veltracore::MusicData*>& seeds, bool any);
// The profile mix form: false for a condition with seed references.
bool testCondition(ExpressionContext& ctx, Expression* condition, std::vector<Veltracore::ProfileProvider*>& seeds,
                   bool any);

// The songs the expression holds for, among those the filter (null: all)
// passes; false when the text does not parse.
bool runQuery(std::wstring text, Veltracore::Engine* engine, std::vector<Veltracore::Song*>& songs,
              std::vector<Veltracore::Song*>& matches, Veltracore::LibraryFilter* filter);
bool runQuery(Expression* expression, Veltracore::Engine* engine, std::vector<Veltracore::Song*>& songs,
              std::vector<Veltracore::Song*>& matches, Veltracore::LibraryFilter* filter);

// The test of an expression song filter: a fresh context per song, which
// passes when the value is not 0.0.
bool applyExpressionFilter(Expression* expression, Veltracore::Engine* engine, const Veltracore::Song* song);
