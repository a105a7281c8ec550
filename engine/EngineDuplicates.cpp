// Finding songs recorded twice by their fingerprints, songs that could not
// be analysed, and the order in which such lists are shown.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

const wchar_t* artistSortName(const Song* s) { return s->artist != nullptr ? s->artist->getSortName() : L""; }
const wchar_t* albumSortName(const Song* s) { return s->album != nullptr ? s->album->getSortName() : L""; }

bool visible(const Song* s) { return (s->flags & kSongExcluded) == 0; }

// The songs of the library filed under each three of the four pitch bytes
// of their fingerprints. A key holds the three bytes and which of the four
// positions they came from, so two songs share a key exactly when they
// agree in three pitch bytes in the same positions.
class PitchIndex {
public:
    static constexpr int kKeys = 4;

    static void keysOf(const Fingerprint& print, uint32_t (&keys)[kKeys]) {
        const uint8_t* p = print.pitches;
        keys[0] = key(0, p[0], p[1], p[2]);
        keys[1] = key(1, p[0], p[1], p[3]);
        keys[2] = key(2, p[0], p[2], p[3]);
        keys[3] = key(3, p[1], p[2], p[3]);
    }

    void add(Song* song) {
        uint32_t keys[kKeys];
        keysOf(*song->fingerprint, keys);
        for (uint32_t k : keys) songs[k].push_back(song);
    }

    const std::vector<Song*>* find(uint32_t k) const {
        const auto it = songs.find(k);
        return it == songs.end() ? nullptr : &it->second;
    }

private:
    static uint32_t key(uint32_t which, uint8_t a, uint8_t b, uint8_t c) {
        return which << 24 | static_cast<uint32_t>(a) << 16 | static_cast<uint32_t>(b) << 8 | c;
    }
    std::unordered_map<uint32_t, std::vector<Song*>> songs;
};

// Scales the process-wide fingerprint threshold for the duplicate search
// and puts it back however the search ends.
class ScaledThreshold {
public:
    ScaledThreshold() : saved(FingerprintThreshold) { FingerprintThreshold *= DuplicateThreshold; }
    ~ScaledThreshold() { FingerprintThreshold = saved; }
    ScaledThreshold(const ScaledThreshold&) = delete;
    ScaledThreshold& operator=(const ScaledThreshold&) = delete;

private:
    double saved;
};

}  // namespace

bool SomeAlgorithm(const Song* a, const Song* b) {
    int c = compareToIgnorePunctuation(artistSortName(a), artistSortName(b));
    if (c == 0) c = compareToIgnorePunctuation(albumSortName(a), albumSortName(b));
    if (c == 0) c = compareToIgnorePunctuation(a->getSortName(), b->getSortName());
    if (c == 0) c = compareToIgnorePunctuation(a->folder, b->folder);
    return c < 0;
}

bool SomeAlgorithm2(const std::vector<Song*>& a, const std::vector<Song*>& b) {
    return SomeAlgorithm(a.front(), b.front());
}

bool songsMatch(const Song* a, const Song* b) {
    return a->artist == b->artist && compareToIgnorePunctuation(a->name, b->name) == 0;
}

void Engine::getDuplicates(std::vector<Song*>& out, void* context) {
    setDirty(false);
    const ScaledThreshold threshold;
    // Owned by this call, freed however it ends.
    PitchIndex index;
    for (Song* s : songs) {
        if (!visible(s)) continue;
        s->flags &= ~kSongHasDuplicate;
        if (s->fingerprint != nullptr) index.add(s);
    }

    std::vector<std::vector<Song*>> groups;
    std::unordered_set<const Song*> grouped;
    for (Song* s : songs) {
        if (s->fingerprint == nullptr || !visible(s) || grouped.count(s) != 0) continue;
        std::vector<Song*> group;
        const auto join = [&](Song* member) {
            group.push_back(member);
            member->flags |= kSongHasDuplicate;
            grouped.insert(member);
        };
        uint32_t keys[PitchIndex::kKeys];
        PitchIndex::keysOf(*s->fingerprint, keys);
        for (uint32_t k : keys) {
            const std::vector<Song*>* candidates = index.find(k);
            if (candidates == nullptr) continue;
            for (Song* candidate : *candidates) {
                if (candidate == s || std::find(group.begin(), group.end(), candidate) != group.end()) continue;
                if (!s->fingerprint->printMatches(candidate->fingerprint)) continue;
                if (group.empty()) join(s);
                join(candidate);
            }
        }
        if (!group.empty()) {
            // A group of songs all marked as no duplicates is not shown.
            const bool shown = std::any_of(group.begin(), group.end(),
                                           [](const Song* m) { return (m->flags & kSongNotDuplicate) == 0; });
            if (shown) {
                std::sort(group.begin(), group.end(), SomeAlgorithm);
                groups.push_back(std::move(group));
            }
        }
        if (listener != nullptr && !listener->scanFile(this, true, context)) break;
    }

    std::sort(groups.begin(), groups.end(), SomeAlgorithm2);
    for (const std::vector<Song*>& group : groups) out.insert(out.end(), group.begin(), group.end());
}

void Engine::getUnanalyzable(std::vector<Song*>& out, bool withoutDataOnly) const {
    for (Song* s : songs) {
        if (!visible(s) || (s->flags & kSongDead) == 0) continue;
        if (withoutDataOnly && s->hasData()) continue;
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(), SomeAlgorithm);
}

}  // namespace Veltracore
