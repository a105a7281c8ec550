/*
 * Appends one qualifying library song to the results each time enough of them have gathered since
 * the last insertion. The work is a side effect of being asked about a candidate, whose own value
 * plays no part.
 */
#include "mixing/BumperInserter.h"

#include <algorithm>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ExpressionContext.h"

namespace Veltracore {

BumperSpice::BumperSpice(int interval, int recentLimit, Expression* condition)
    : recentLimit(recentLimit), interval(std::max(interval, 1)), condition(condition) {}

BumperSpice::~BumperSpice() = default;

bool BumperSpice::isBumper(Engine* engine, Song* song) const {
    if (condition == nullptr) return false;
    ExpressionContext context(engine, song, nullptr);
    return context.as_double(condition.get()) != 0.0;
}

bool BumperInserter::reject(SongCollector* collector, Song*, bool&) {
    if (spice == nullptr || engine == nullptr) return false;
    if (collector->resultCount - countAtLastInsertion < spice->interval) return false;

    // The latest bumpers of the results are not played again this time.
    std::vector<Song*> recent;
    // The limit counts bumpers, not positions, so the scan may run back to the first result. A
    // limit of 0 allows an immediate repeat.
    for (int i = collector->resultCount - 1; i >= 0 && static_cast<int>(recent.size()) < spice->recentLimit; --i) {
        Song* result = collector->getSong(i);
        if (spice->isBumper(engine, result)) recent.push_back(result);
    }
    Song* choice = nullptr;
    // The last eligible song in library order wins. With none, the count below stays put and the
    // next call tries again.
    for (Song* song : engine->songs)
        if (spice->isBumper(engine, song) && std::find(recent.begin(), recent.end(), song) == recent.end())
            choice = song;
    if (choice == nullptr) return false;
    collector->addDirect(choice, 0.0);
    // Read after the append, so that what it added does not count towards the next interval.
    countAtLastInsertion = collector->resultCount;
    return false;
}

}  // namespace Veltracore
