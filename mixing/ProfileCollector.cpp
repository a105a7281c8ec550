/*
 * Runs each offered candidate through the rejectors in order and either collects it, parks it or
 * drops it. A refusal also gives the parked candidates another chance, since the results the rules
 * look at may have changed.
 */
#include "mixing/ProfileCollector.h"

#include <algorithm>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Profile.h"
#include "foundation/CocoaUtil.h"

namespace Veltracore {

ProfileRejector::~ProfileRejector() = default;

ProfileCollector::~ProfileCollector() {
    for (ProfileRejector* r : rejectors) delete r;
}

// The results stay; only the remaining room and the overflow count start afresh.
void ProfileCollector::setCapacity(int capacity) {
    left = capacity;
    overflow = 0;
}

// The first refusal ends the chain, so the order of the rejectors decides which of them can clear
// keep.
bool ProfileCollector::reject(ProfileProvider* item, bool& keep) {
    keep = true;
    for (ProfileRejector* r : rejectors)
        if (r->reject(this, item, keep)) return true;
    return false;
}

bool ProfileCollector::preserve(ProfileProvider* item) const {
    return std::find(preserveList.begin(), preserveList.end(), item) != preserveList.end();
}

bool ProfileCollector::add(ProfileProvider* item) {
    bool keep = true;
    if (reject(item, keep)) {
        ProfileProvider* found = nullptr;
        // The oldest parked candidate that now passes takes the refused one's turn. Its keep
        // answer is ignored, so a failed retry leaves it parked.
        for (auto it = deferred.begin(); it != deferred.end(); ++it) {
            bool ignored = true;
            if (reject(*it, ignored)) continue;
            found = *it;
            deferred.erase(it);
            break;
        }
        // Parked only after the search, or the candidate just refused would be tried again at
        // once.
        if (keep && deferred.size() < kDeferredCapacity) deferred.push_back(item);
        if (found == nullptr) return true;
        item = found;
    }
    if (left <= 0) {
        // With a capacity of 0, nine offers are answered with true and the tenth with false, which
        // ends the mix.
        ++overflow;
        return overflow <= kMaxOverflow;
    }
    results.push_back(item);
    --left;
    return left > 0;
}

bool RandomProfileRejector::reject(ProfileCollector* collector, ProfileProvider* item, bool& keep) {
    if (probability <= 0.0 || collector->preserve(item)) return false;
    if (probability >= getRandom()) {
        keep = false;
        return true;
    }
    return false;
}

bool DuplicateArtistProfileRejector::reject(ProfileCollector* collector, ProfileProvider* item, bool&) {
    if (item->getProfileType() != 1) return false;
    const auto* candidate = static_cast<const Artist*>(item->getProfileAssociation());
    // Looks back only over the unbroken run of artists at the end of the results; a result of
    // another kind ends the search.
    for (auto it = collector->results.rbegin(); it != collector->results.rend(); ++it) {
        if ((*it)->getProfileType() != 1) break;
        const auto* collected = static_cast<const Artist*>((*it)->getProfileAssociation());
        // An id of 0 does not count as a match; such artists are compared by name, ignoring case.
        if (collected->id != 0 && collected->id == candidate->id) return true;
        if (collected->name != nullptr && candidate->name != nullptr && wcsicmp(collected->name, candidate->name) == 0)
            return true;
    }
    return false;
}

// A variety of 4 gives a probability of 1 - 1/5 = 0.8; 0 or less adds no rule.
void addVariety(ProfileCollector& collector, int variety) {
    // In double: the largest variety must not overflow on its way to 1/(v+1).
    if (variety > 0) collector.rejectors.push_back(new RandomProfileRejector(1.0 - 1.0 / (variety + 1.0)));
}

void addDuplicateProfileFilter(ProfileCollector& collector) {
    collector.rejectors.push_back(new DuplicateArtistProfileRejector());
}

}  // namespace Veltracore
