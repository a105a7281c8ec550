#pragma once
// The mix filter that a filter text names, as the library makes it.
#include <string>

namespace Veltracore {

class Engine;
class EngineFilter;

// '?' followed by an expression gives a filter of that expression; otherwise
// (also when the expression does not parse) the library filter of exactly
// that name, else the genre of that name ignoring case; null when there is
// none. The caller owns the answer.
EngineFilter* makeFilterFromText(Engine* engine, const std::wstring& text);

}  // namespace Veltracore
