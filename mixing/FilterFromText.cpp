#include "mixing/FilterFromText.h"

#include <memory>
#include <utility>

#include "engine/Engine.h"
#include "expr/ParseExpression.h"
#include "expr/SongFilter.h"
#include "foundation/CocoaUtil.h"
#include "mixing/EngineFilter.h"

namespace Veltracore {

namespace {

// A mix filter over an expression filter made for it alone: it owns that
// filter, so deleting the mix filter frees the expression too.
class OwnExpressionFilter : public EngineFilter {
public:
    OwnExpressionFilter(Engine* engine, std::unique_ptr<ExpressionFilter> filter)
        : EngineFilter(engine, filter.get()), owned(std::move(filter)) {}

private:
    std::unique_ptr<ExpressionFilter> owned;
};

}  // namespace

EngineFilter* makeFilterFromText(Engine* engine, const std::wstring& text) {
    if (engine == nullptr || text.empty()) return nullptr;
    if (text[0] == L'?') {
        if (Expression* expression = parseExpression(squash(text.substr(1)).c_str(), 0)) {
            auto filter = std::make_unique<ExpressionFilter>(expression, kExpressionFilterKind);
            return new OwnExpressionFilter(engine, std::move(filter));
        }
    }
    if (auto* named = dynamic_cast<SongFilter*>(engine->getFilterByName(text))) return new EngineFilter(engine, named);
    if (Genre* genre = engine->getGenreByName(text)) return new EngineFilter(engine, nullptr, genre);
    return nullptr;
}

}  // namespace Veltracore
