/*
 * Candidates enter through add, which runs the rejectors, may swap a refused candidate for a
 * parked one that the rules now accept, charges the chosen song's cost against left and appends it
 * to results. Capacity, left and costs share one internal measure picked by unit, so setCapacity
 * has to run before add can accept a song. Each capacity change also resizes the results array
 * from an estimated song count, and that array is a second limit beside left. Parked candidates
 * are looked at again only when a new one is refused.
 */
#include "engine/SongCollector.h"

#include <algorithm>
#include <new>

#include "engine/Song.h"

namespace Veltracore {

SongRejector::~SongRejector() = default;
PlaylistModifier::~PlaylistModifier() = default;

namespace {

FastScore* allocateScores(int64_t n) {
    if (n <= 0) return nullptr;
    return new (std::nothrow) FastScore[static_cast<size_t>(n)];
}

// Minutes become seconds and megabytes become bytes. The cast comes before the multiplication
// because the product can exceed an int: 4096 megabytes are 4294967296 bytes.
int64_t internalAmount(int amount, int unit) {
    if (unit == 1) return static_cast<int64_t>(amount) * 60;
    if (unit == 2) return static_cast<int64_t>(amount) * 1048576;
    return amount;
}

}  // namespace

SongCollector::SongCollector() {
    deferred = allocateScores(kDeferredCapacity);
    // If the allocation fails, the capacity of 0 turns parking off and the collector still works
    // without it.
    deferredCapacity = deferred != nullptr ? kDeferredCapacity : 0;
}

SongCollector::SongCollector(int amount, int unit) : SongCollector() { setCapacity(amount, unit); }

SongCollector::~SongCollector() {
    for (SongRejector* r : rejectors) delete r;
    for (PlaylistModifier* m : modifiers) delete m;
    delete[] deferred;
    delete[] results;
}

// Starts a fresh budget; songs already in results are not charged to it.
void SongCollector::setCapacity(int amount, int newUnit) {
    unit = newUnit;
    misses = 0;
    left = internalAmount(amount, newUnit);
    capacity = left;
    resizeResults();
}

void SongCollector::addToCapacityLeft(int amount) {
    left += amount;
    capacity += amount;
    resizeResults();
}

// Slots to reserve, taking 30 seconds or 524288 bytes as a low average per song: 60 minutes are
// 3600 seconds and give 120 slots. When the slots run out, add stops even if left is still
// positive.
int64_t SongCollector::getHighEstimate() const {
    switch (unit) {
        case 0:
            return capacity;
        case 1:
            return capacity / 30;
        case 2:
            return capacity / 524288;
        default:
            return 100;
    }
}

// Uses larger songs than getHighEstimate, so the number is smaller: 60 minutes give 3600 / 150 =
// 24, or 48 when rejectors exist and may refuse some of the candidates.
int64_t SongCollector::getSortCapacity() const {
    int64_t batch;
    switch (unit) {
        case 0:
            batch = capacity;
            break;
        case 1:
            batch = capacity / 150;
            break;
        case 2:
            batch = capacity / 2097152;
            break;
        default:
            batch = 10;
            break;
    }
    return rejectors.empty() ? batch : batch * 2;
}

// The array grows but does not shrink, except that an estimate of 0 frees it and drops the
// results.
void SongCollector::resizeResults() {
    const int64_t n = std::max<int64_t>(getHighEstimate(), 0);
    if (n == 0) {
        delete[] results;
        results = nullptr;
        resultCount = 0;
        resultCapacity = 0;
        return;
    }
    // The result count and capacity are ints: a larger estimate is cut to
    // what an int can count.
    const int64_t slots = std::min<int64_t>(n, 0x7fffffff);
    if (results == nullptr) {
        results = allocateScores(slots);
        resultCapacity = results != nullptr ? static_cast<int>(slots) : 0;
        resultCount = 0;
    } else if (resultCapacity < slots) {
        FastScore* bigger = allocateScores(slots);
        // On failure the old array and its capacity stay valid, so collecting goes on up to the
        // old limit.
        if (bigger == nullptr) return;
        std::copy(results, results + resultCount, bigger);
        delete[] results;
        results = bigger;
        resultCapacity = static_cast<int>(slots);
    }
}

int64_t SongCollector::costOf(const Song* song) const {
    switch (unit) {
        case 0:
            return 1;
        case 1:
            return song->seconds;
        case 2:
            return song->fileSize;
        default:
            return -1;
    }
}

bool SongCollector::reject(Song* song, bool& mayDefer) {
    mayDefer = true;
    for (SongRejector* r : rejectors)
        if (r->reject(this, song, mayDefer)) return true;
    return false;
}

bool SongCollector::preserve(Song* song) const {
    return std::find(preserveList.begin(), preserveList.end(), song) != preserveList.end();
}

bool SongCollector::add(FastScore* candidate) {
    FastScore chosen = *candidate;
    Song* song = static_cast<Song*>(chosen.item);
    bool mayDefer = true;
    if (reject(song, mayDefer)) {
        if (deferred == nullptr) return true;
        bool taken = false;
        // The earliest parked entry that passes wins. Entries still refused stay parked, whatever
        // the rule says about deferring them.
        for (int i = 0; i < deferredCount; ++i) {
            bool ignored = true;
            if (reject(static_cast<Song*>(deferred[i].item), ignored)) continue;
            chosen = deferred[i];
            // The last entry fills the gap, so order is not kept: taking B from A, B, C, D leaves
            // A, D, C.
            deferred[i] = deferred[--deferredCount];
            taken = true;
            break;
        }
        // Parked after the scan, so the candidate just refused is not tested twice and can use the
        // slot the scan freed.
        if (mayDefer && deferredCount < deferredCapacity) deferred[deferredCount++] = *candidate;
        if (!taken) return true;
        song = static_cast<Song*>(chosen.item);
    }
    const int64_t cost = costOf(song);
    if (cost < 0) return false;
    // A song too big for the rest is skipped so that a smaller one can still fit. Nine misses let
    // the mix go on, the tenth ends it; an accepted song does not reset the count.
    if (cost > left) {
        ++misses;
        return misses <= kMaxMisses;
    }
    if (resultCount >= resultCapacity) return false;
    results[resultCount++] = chosen;
    left -= cost;
    // Called after results and left are updated, so a modifier sees the song as already collected.
    for (PlaylistModifier* m : modifiers) m->songAdded(this, song);
    return left > 0;
}

// Bypasses rejectors, cost and modifiers; left stays as it was.
bool SongCollector::addDirect(Song* song, double score) {
    if (resultCount >= resultCapacity) return false;
    results[resultCount].score = score;
    results[resultCount].item = song;
    ++resultCount;
    return true;
}

bool SongCollector::isCollected(const Song* song) const {
    for (int i = 0; i < resultCount; ++i)
        if (results[i].item == song) return true;
    return false;
}

bool SongCollector::isDeferred(const Song* song) const {
    for (int i = 0; i < deferredCount; ++i)
        if (deferred[i].item == song) return true;
    return false;
}

// False means the song is already collected or parked. True does not promise a slot: at the back
// of a full list the song is dropped.
bool SongCollector::insertDeferred(Song* song, double score, bool atFront) {
    if (isCollected(song) || isDeferred(song)) return false;
    if (deferredCapacity == 0) return true;
    const FastScore entry{score, song};
    if (atFront) {
        // In a full list of 100 only 99 entries are kept, so the last one falls off. The copy runs
        // backward because the ranges overlap.
        const int kept = std::min(deferredCount, deferredCapacity - 1);
        std::copy_backward(deferred, deferred + kept, deferred + kept + 1);
        deferred[0] = entry;
        deferredCount = kept + 1;
    } else if (deferredCount < deferredCapacity) {
        deferred[deferredCount++] = entry;
    }
    return true;
}

void SongCollector::truncate(int n) {
    if (n >= 0 && n < resultCount) resultCount = n;
}

Song* SongCollector::getSong(int index) const {
    if (index < 0 || index >= resultCount) return nullptr;
    return static_cast<Song*>(results[index].item);
}

}  // namespace Veltracore
