/*
 * Decides which candidates a song collector turns away, by chance, by likeness to collected songs
 * or by a fixed list. A rule returns true to refuse; clearing keep as well makes the refusal
 * final, while leaving it alone lets the candidate come back. The add functions append rules to
 * the collector's list, so the order of the calls is the order of the rules there.
 */
#include "mixing/CollectorRules.h"

#include <cstring>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"

namespace Veltracore {

bool RandomRejector::reject(SongCollector* collector, Song* song, bool& keep) {
    // Tested first because the >= below would let a draw of exactly 0 refuse even at probability
    // 0.
    if (probability <= 0.0) return false;
    if (collector->preserve(song)) return false;
    if (probability >= getRandom()) {
        keep = false;
        return true;
    }
    return false;
}

bool DuplicateRejector::reject(SongCollector* collector, Song* song, bool&) {
    if (window == 0) return false;
    int64_t remaining = window;
    int64_t step = 1;
    // A 60-minute window is 3600 seconds, so a candidate of 240 seconds is compared with the
    // latest 15 results. The products are 64-bit because 2048 megabytes already exceed an int.
    if (unit == 1) {
        remaining = int64_t{window} * 60;
        step = song->seconds;
    } else if (unit == 2) {
        remaining = int64_t{window} * 1048576;
        step = song->fileSize;
    }
    for (int i = collector->resultCount - 1; i >= 0; --i) {
        const Song* collected = static_cast<const Song*>(collector->results[i].item);
        if (isDuplicate(collected, song)) return true;
        // The window shrinks by the candidate's own size at each result.
        remaining -= step;
        if (remaining <= 0) break;
    }
    return false;
}

bool DuplicateArtistRejector::isDuplicate(const Song* collected, const Song* candidate) const {
    // Two songs without an artist also match here. Distinct artist objects match below only by a
    // shared positive id other than kVariousArtistsID.
    if (collected->artist == candidate->artist) return true;
    if (collected->artist == nullptr || candidate->artist == nullptr) return false;
    const int id = collected->artist->id;
    return id == candidate->artist->id && id > 0 && id != kVariousArtistsID;
}

bool DuplicateSongRejector::reject(SongCollector* collector, Song* song, bool& keep) {
    // Looks at all results, not a window. Fingerprints are compared last, and only when both songs
    // have one.
    for (int i = 0; i < collector->resultCount; ++i) {
        const Song* collected = static_cast<const Song*>(collector->results[i].item);
        if (collected == song || songsMatch(song, collected) ||
            (song->fingerprint != nullptr && collected->fingerprint != nullptr &&
             song->fingerprint->printMatches(collected->fingerprint))) {
            keep = false;
            return true;
        }
    }
    return false;
}

bool SpecificSongRejector::reject(SongCollector*, Song* song, bool& keep) {
    for (const Song* listed : songs) {
        if ((song->fingerprint != nullptr && listed->fingerprint != nullptr &&
             song->fingerprint->matches(listed->fingerprint)) ||
            songsMatch(song, listed)) {
            keep = false;
            return true;
        }
    }
    return false;
}

// Variety 1 refuses with probability 0.5 and variety 4 with 0.8; the value stays below 1. Zero or
// less installs no rule.
void addVariety(SongCollector& collector, int variety) {
    // In double: the largest variety must not overflow on its way to 1/(v+1).
    if (variety > 0) collector.rejectors.push_back(new RandomRejector(1.0 - 1.0 / (variety + 1.0)));
}

void addReject(SongCollector& collector, int window, int unit) {
    if (window > 0) collector.rejectors.push_back(new DuplicateArtistRejector(window, unit));
}

void addDuplicateSongFilter(SongCollector& collector) { collector.rejectors.push_back(new DuplicateSongRejector()); }

void addDefaultSpices(SongCollector& collector, int variety, int window, int unit) {
    addVariety(collector, variety);
    addReject(collector, window, unit);
    addDuplicateSongFilter(collector);
}

// The rule copies the list, so later changes to the caller's vector have no effect, but the songs
// themselves must outlive the rule.
void addExclusions(SongCollector& collector, std::vector<Song*>& songs) {
    collector.rejectors.push_back(new SpecificSongRejector(songs));
}

bool auids_match(const unsigned char* a, const unsigned char* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace Veltracore
