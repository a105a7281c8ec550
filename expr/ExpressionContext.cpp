/*
 * Carries the inputs of an evaluation and runs expressions against them. Callers go through
 * as_double, as_str or getString, which clear the error flags first, so afterwards the flags
 * describe that one run. Nodes called with the context find their song through subjectSong, which
 * switches from the context's song to the current seed while seedDepth is above zero.
 */
#include "expr/ExpressionContext.h"

#include <ctime>
#include <exception>

#include "engine/MusicData.h"
#include "engine/Song.h"
#include "engine/SongCollector.h"
#include "expr/Expression.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"

void (*recipeParams)(Recipe* recipe, ExpressionContext& ctx) = nullptr;
namespace {
int songsCollected(const Veltracore::SongCollector* collector) { return collector->getCount(); }
}  // namespace

int (*collectedSongCount)(const Veltracore::SongCollector* collector) = songsCollected;

ExpressionContext::ExpressionContext(Veltracore::Engine* engine, Veltracore::Song* song, Recipe* recipe)
    : engine(engine), song(song) {
    setParams(recipe);
}

ExpressionContext::ExpressionContext(Veltracore::Engine* engine, Veltracore::Genre* genre)
    : engine(engine), song(nullptr), genre(genre) {}

ExpressionContext::~ExpressionContext() {
    // The parameters are the only objects the context owns; engine, song, seeds, collector and
    // genre must outlive it.
    for (auto& entry : params) delete entry.second;
}

void ExpressionContext::setParam(std::wstring name, Expression* expression) {
    auto it = params.find(name);
    if (it != params.end()) {
        // Storing the same pointer again must not delete it, or the map would keep a dangling
        // entry.
        if (it->second != expression) delete it->second;
        it->second = expression;
    } else {
        params.emplace(std::move(name), expression);
    }
}

void ExpressionContext::setParams(Recipe* recipe) {
    if (recipe != nullptr && recipeParams != nullptr) recipeParams(recipe, *this);
}

Veltracore::Song* ExpressionContext::getSeed() const {
    if (seedIndex >= seeds.size()) return nullptr;
    Veltracore::MusicData* item = seeds[seedIndex];
    // The type test has to come before the static_cast, which checks nothing itself.
    if (item == nullptr || item->getMusicDataType() != 2) return nullptr;
    return static_cast<Veltracore::Song*>(item);
}

int32_t ExpressionContext::getTime() {
    // Zero marks a clock not read yet; later calls return the stored value, so one evaluation sees
    // a single "now".
    if (time == 0) time = static_cast<int32_t>(::time(nullptr));
    return time;
}

double ExpressionContext::as_double(Expression* expression) {
    errors = 0;
    try {
        return expression->as_double(this);
    } catch (...) {
        std::wstring text = L"Expression evaluation error: ";
        try {
            // Describing the expression may throw as well; the inner catch then logs the bare
            // prefix and still gives 0.0.
            text += expand(expression->dbg());
        } catch (...) {}
        logcrash(text.c_str());
        return 0.0;
    }
}

std::string ExpressionContext::as_str(Expression* expression) {
    errors = 0;
    return expression->as_str(this);
}

Veltracore::Song* subjectSong(const ExpressionContext* ctx) {
    if (ctx == nullptr) return nullptr;
    return ctx->seedDepth > 0 ? ctx->getSeed() : ctx->song;
}

std::string getString(Expression* expression, ExpressionContext* ctx) {
    ctx->errors = 0;
    std::string text = expression->as_str(ctx);
    if (ctx->errors != 0) {
        // as_double clears the flags again, so the test below judges the number alone. If that
        // fails too, the first text is returned.
        const double value = ctx->as_double(expression);
        if (ctx->errors == 0) text = formatNumber(value);
    }
    return text;
}

int getSeedCount(Expression* expression) {
    if (expression == nullptr) return 0;
    SeedCounter counter;
    expression->accept(&counter);
    return counter.count;
}

int getPlaylistCount(Expression* expression) {
    if (expression == nullptr) return 0;
    PlaylistCounter counter;
    expression->accept(&counter);
    return counter.count;
}
