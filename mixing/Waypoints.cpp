/*
 * Builds playlists that lead through given waypoint songs, and compares songs to find duplicates
 * to drop or the distance between collections. Both mixes convert the wanted size to internal
 * units, then share out what is left of it stretch by stretch, so a stretch that came out short or
 * long is evened out by the later ones. Their songs gather in one SongCollector, whose content is
 * copied into a new vector for the caller to delete. Waypoints should pass prepareForWaypointMix
 * first, as the rigid mix reads their analysis values directly.
 */
#include "mixing/Waypoints.h"

#include <algorithm>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Fingerprint.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/MixEngine.h"
#include "mixing/Shuffle.h"

namespace Veltracore {

namespace {

// Size of one song in internal units: 1, its seconds or its bytes. An unknown unit gives 0, so
// sums over it stay 0.
int64_t sizeOf(int unit, const Song* s) {
    switch (unit) {
        case 0:
            return 1;
        case 1:
            return s->seconds;
        case 2:
            return s->fileSize;
        default:
            return 0;
    }
}

// Turns an amount into a number of songs by dividing it by the average size. For example 3600
// seconds with 4 songs of 1000 seconds in total gives an average of 250 and so 14 songs. The
// result is held between 1 and the largest int, so a used-up or negative amount still yields one
// song.
int estimate(long long amount, int unit, int64_t total, int64_t count) {
    long long result;
    if (unit == 0) {
        result = amount;
    } else if (unit == 1 || unit == 2) {
        // With no songs, or an average that rounds down to 0, the division is skipped and the
        // final line turns the 0 into 1.
        const int64_t average = count > 0 ? total / count : 0;
        result = average > 0 ? amount / average : 0;
    } else {
        return 1;
    }
    return result <= 0 ? 1 : static_cast<int>(std::min<long long>(result, 0x7fffffff));
}

std::vector<Song*> resultSongs(const SongCollector& c) {
    std::vector<Song*> out;
    for (int i = 0; i < c.getCount(); ++i) out.push_back(c.getSong(i));
    return out;
}

void reportProgress(EngineListener* listener, void* context, int64_t done, int64_t target) {
    // The test on target also keeps the division from failing for a size of 0. The percentage is
    // cut to a whole number: 1 of 3 reports 33.
    if (listener != nullptr && target > 0)
        listener->updateProgressBar(static_cast<double>(done * 100 / target), context);
}

bool canceled(EngineListener* listener, void* context) { return listener != nullptr && listener->isCanceled(context); }

void take(SongCollector& c, Song* s, double score) {
    FastScore entry{score, s};
    c.add(&entry);
}

}  // namespace

int64_t cvtToInternal(int value, int unit) {
    if (unit == 1) return static_cast<int64_t>(value * 60);
    if (unit == 2) return static_cast<int64_t>(value) * 1048576;
    return value;
}

// The division drops the remainder: 119 seconds become 1 minute, and anything under a minute or a
// megabyte becomes 0.
int cvtToExternal(long long amount, int unit) {
    if (unit == 1) return static_cast<int>(amount / 60);
    if (unit == 2) return static_cast<int>(amount / 1048576);
    return static_cast<int>(amount);
}

// Sums the half-open range from first up to, but not including, last. The items must be songs,
// since they are cast without a check.
int64_t getSize(int unit, const FastScore* first, const FastScore* last) {
    int64_t total = 0;
    for (const FastScore* f = first; f != last; ++f) total += sizeOf(unit, static_cast<const Song*>(f->item));
    return total;
}

int64_t getSize(int unit, std::vector<Song*>::const_iterator first, std::vector<Song*>::const_iterator last) {
    int64_t total = 0;
    for (auto it = first; it != last; ++it) total += sizeOf(unit, *it);
    return total;
}

int estimateTracksRemaining(long long amount, int unit, const FastScore* first, const FastScore* last) {
    return estimate(amount, unit, getSize(unit, first, last), last - first);
}

int estimateTracksRemaining(long long amount, int unit, const std::vector<Song*>& songs) {
    return estimate(amount, unit, getSize(unit, songs.begin(), songs.end()), static_cast<int64_t>(songs.size()));
}

// Writes keep only when it refuses a song; otherwise the caller's value is left as it was. Songs
// are compared by pointer, so another copy of the same track is not refused.
bool ToggledSongRejector::reject(SongCollector*, Song* song, bool& keep) {
    if (!enabled || std::find(songs.begin(), songs.end(), song) == songs.end()) return false;
    keep = true;
    return true;
}

// Works on the caller's own vector, so positions in it may shift.
bool prepareForWaypointMix(std::vector<Song*>& waypoints) {
    std::erase_if(waypoints, [](const Song* s) { return !s->hasData(); });
    return waypoints.size() > 1;
}

// Places each waypoint in turn and fills the gap to the next with songs near evenly spaced points
// on the straight line between the two. No waypoints give an empty list, and a single one gives
// just that song.
std::vector<Song*>* rigidWaypointMix(Engine* engine, std::vector<Song*>& waypoints, GenreFilter* filter, int, int,
                                     int size, int unit, int window, int windowUnit, bool, void* listenerContext) {
    MixEngine mixEngine;
    mixEngine.add(engine);
    EngineListener* listener = engine->listener;
    SongCollector results(0, 0);
    addReject(results, window, windowUnit);
    addDuplicateSongFilter(results);
    auto* toggled = new ToggledSongRejector(waypoints);
    // While enabled this keeps the mix engine from using a waypoint as filler ahead of its own
    // place. It is switched off just around the calls that insert the waypoints themselves.
    results.rejectors.push_back(toggled);
    const int64_t target = cvtToInternal(size, unit);
    const int n = static_cast<int>(waypoints.size());
    for (int i = 0; i + 1 < n; ++i) {
        // What is left after the songs taken and the waypoints still to come, split over the
        // remaining stretches. For 20 songs and 3 waypoints the first stretch gets (20 - 0 - 3) /
        // 2 = 8; with those found, 9 songs are in and the second gets (20 - 9 - 2) / 1 = 9, which
        // with the last waypoint makes 20. The loop bound keeps the divisor at 1 or more.
        const int64_t budget = (target - getSize(unit, results.results, results.results + results.resultCount) -
                                getSize(unit, waypoints.begin() + i, waypoints.end())) /
                               (n - 1 - i);
        // The average song size comes from the songs chosen so far; on the first stretch there are
        // none, so the waypoints stand in for them.
        const int count = results.resultCount > 0 ? estimateTracksRemaining(budget, unit, results.results,
                                                                            results.results + results.resultCount)
                                                  : estimateTracksRemaining(budget, unit, waypoints);
        // Room is added one song at a time, right before the song it is meant for.
        results.addToCapacityLeft(1);
        toggled->enabled = false;
        take(results, waypoints[i], 0.0);
        toggled->enabled = true;
        for (int j = 1; j <= count; ++j) {
            // Dividing by count + 1 leaves out both ends, which are the waypoints: a count of 3
            // gives 0.25, 0.5 and 0.75.
            const double t = static_cast<double>(j) / (count + 1);
            VirtualData point(0);
            // Each analysis value is blended separately: 100 and 200 at t = 0.25 give 125. The
            // fraction is cut off by the cast.
            for (int k = 0; k < kAnalysisValues; ++k)
                point.values[k] =
                    static_cast<int16_t>(waypoints[i]->values[k] * (1 - t) + waypoints[i + 1]->values[k] * t);
            results.addToCapacityLeft(1);
            BasicSongDistance distance(&point);
            mixEngine.createMix(filter, &distance, results);
            reportProgress(listener, listenerContext,
                           getSize(unit, results.results, results.results + results.resultCount), target);
        }
        // Cancelling is noticed between stretches, not within one. The caller then gets the songs
        // so far, without the waypoints not yet reached.
        if (canceled(listener, listenerContext)) return new std::vector<Song*>(resultSongs(results));
    }
    // The loop places just the start of each stretch, so the final waypoint is added here. The
    // test guards the index when there are no waypoints.
    if (n > 0) {
        results.addToCapacityLeft(1);
        toggled->enabled = false;
        take(results, waypoints[n - 1], 0.0);
    }
    if (listener != nullptr) listener->updateProgressBar(100.0, listenerContext);
    return new std::vector<Song*>(resultSongs(results));
}

// Makes a separate small mix seeded with each waypoint, joins them in waypoint order and smooths
// the result. The window settings apply within each small mix, while duplicates are filtered over
// the joined list.
std::vector<Song*>* looseWaypointMix(Engine* engine, std::vector<Song*>& waypoints, GenreFilter* filter, int weight,
                                     int variety, int size, int unit, int window, int windowUnit, bool angle,
                                     void* listenerContext) {
    EngineListener* listener = engine->listener;
    SongCollector results(0, 0);
    // The stretches may meet the same song; a playlist lists it once.
    addDuplicateSongFilter(results);
    const int64_t target = cvtToInternal(size, unit);
    const int n = static_cast<int>(waypoints.size());
    for (int i = 0; i < n; ++i) {
        const int64_t leftover = target - getSize(unit, results.results, results.results + results.resultCount) -
                                 getSize(unit, waypoints.begin() + i, waypoints.end());
        int64_t share;
        // This case has to come first: with one waypoint the divisor 2 * n - 2 of the next case
        // would be 0. With three waypoints the first takes a quarter of the leftover, the second a
        // third of what then remains, and the last all the rest.
        if (i == n - 1)
            share = leftover;  // also a single waypoint, which has no stretch to split
        else if (i == 0)
            share = leftover / (2 * n - 2);
        else
            share = leftover / (n - i + 1);
        reportProgress(listener, listenerContext, getSize(unit, results.results, results.results + results.resultCount),
                       target);
        const int subSize = cvtToExternal(share, unit);
        MixEngine sub(subSize, unit);
        sub.add(engine);
        std::vector<MusicData*> seed{waypoints[i]};
        sub.mix(seed, filter, weight, variety, subSize, unit, true, window, windowUnit, angle);
        const int count = sub.collector.getCount();
        results.addToCapacityLeft(count);
        const FastScore* r = sub.collector.results;
        auto songAt = [&](int k) { return static_cast<Song*>(r[k].item); };
        // The place of the small mix's entry 0 depends on the waypoint's position. The first mix
        // is taken in order and so starts with it, a middle one carries it in its centre, and the
        // last one is reversed to end on it.
        if (i == 0 && i != n - 1) {
            for (int k = 0; k < count; ++k) take(results, songAt(k), r[k].score);
        } else if (i < n - 1) {
            // With 5 entries middle is 2, and the order becomes 1, 2, 0, 3, 4.
            const int middle = std::max(count / 2, 1);
            for (int k = 1; k < count; ++k) {
                take(results, songAt(k), r[k].score);
                if (k == middle) take(results, songAt(0), r[0].score);
            }
        } else {
            for (int k = count - 1; k >= 0; --k) take(results, songAt(k), r[k].score);
        }
        // A cancelled mix is returned unsmoothed, and the progress bar is not moved to 100.
        if (canceled(listener, listenerContext)) return new std::vector<Song*>(resultSongs(results));
    }
    const int count = results.resultCount;
    if (count > 0) {
        // The array starts out all false; entries that are waypoints themselves are then flagged
        // for the shuffle. It runs on the collector's own entries, so the list copied out below
        // has the new order.
        std::unique_ptr<bool[]> fixed(new bool[count]());
        for (int k = 0; k < count; ++k)
            fixed[k] = std::find(waypoints.begin(), waypoints.end(), results.results[k].item) != waypoints.end();
        smooth_shuffle(results.results, count, true, fixed.get());
    }
    if (listener != nullptr) listener->updateProgressBar(100.0, listenerContext);
    return new std::vector<Song*>(resultSongs(results));
}

// Narrows the copies down in steps, by highest bit rate, then artist, then album size, and draws
// at random among those still equal. The vector is passed by value, so the caller's list keeps its
// songs. An empty list gives null.
Song* pickBestSong(std::vector<Song*> copies) {
    if (copies.empty()) return nullptr;
    int16_t best = copies.front()->bitRate;
    for (const Song* s : copies) best = std::max(best, s->bitRate);
    std::erase_if(copies, [best](const Song* s) { return s->bitRate != best; });
    if (copies.size() > 1) {
        int firstId = 0;
        bool differ = false;
        for (const Song* s : copies) {
            const int id = s->artist != nullptr ? s->artist->id : 0;
            // Songs without an artist, or with artist id 0, say nothing about whether the artists
            // differ.
            if (id == 0) continue;
            if (firstId == 0)
                firstId = id;
            else if (id != firstId)
                differ = true;
        }
        // Various-artists copies go only when two different artists were seen. One of the two is
        // then not the various-artists id, so at least one copy remains.
        if (differ)
            std::erase_if(copies,
                          [](const Song* s) { return s->artist != nullptr && s->artist->id == kVariousArtistsID; });
        auto miscellaneous = [](const Album* a) {
            return a != nullptr && a->name != nullptr && wcsicmp(a->name, L"Miscellaneous") == 0;
        };
        size_t largest = 0;
        for (const Song* s : copies)
            if (s->album != nullptr && !miscellaneous(s->album)) largest = std::max(largest, s->album->songs.size());
        // Copies from the largest real album stay: with albums of 12 and 3 songs, the one of 3
        // goes. If no copy has such an album, largest is 0 and all of them stay.
        if (largest > 0)
            std::erase_if(copies, [&](const Song* s) {
                return s->album == nullptr || miscellaneous(s->album) || s->album->songs.size() < largest;
            });
    }
    if (copies.empty()) return nullptr;
    const int count = static_cast<int>(copies.size());
    int index = static_cast<int>(getRandom() * count);
    // Covers a random number of exactly 1, which would point past the end.
    if (index >= count) index = 0;
    return copies[index];
}

// Groups songs by matching fingerprints and marks all but the pick of each group. Songs without a
// fingerprint are never grouped or marked. Ties in pickBestSong are drawn at random, so two calls
// on the same songs may mark different copies.
int* pickRecommendSongsToDelete(std::vector<Song*>& songs) {
    const size_t n = songs.size();
    int* marks = new int[n]();
    std::vector<bool> grouped(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (grouped[i] || songs[i]->fingerprint == nullptr) continue;
        std::vector<size_t> members{i};
        grouped[i] = true;
        for (size_t j = 0; j < n; ++j) {
            if (grouped[j] || songs[j]->fingerprint == nullptr) continue;
            // Candidates are compared with the group's first song alone, not with its other
            // members, so the grouping can depend on the order of the list.
            if (songs[i]->fingerprint->matches(songs[j]->fingerprint)) {
                grouped[j] = true;
                members.push_back(j);
            }
        }
        if (members.size() < 2) continue;
        std::vector<Song*> copies;
        for (size_t m : members) copies.push_back(songs[m]);
        const Song* keeper = pickBestSong(copies);
        for (size_t m : members)
            if (songs[m] != keeper) marks[m] = 1;
    }
    return marks;
}

// An empty collection on either side gives 0.0, the same value as no distance at all.
double collectionDistance(std::vector<Song*>& a, std::vector<Song*>& b, int weight, bool angle) {
    if (a.empty() || b.empty()) return 0.0;
    const Profile* firstProfile = a.front()->getProfile();
    std::vector<double> minima;
    minima.reserve(b.size());
    for (const Song* candidate : b) {
        double best = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            double d;
            // The first song's profile decides for the whole of a: without one, all songs use the
            // basic distance and weight and angle have no effect. With one, it also serves songs
            // that lack their own.
            if (firstProfile != nullptr) {
                const Profile* own = a[i]->getProfile();
                DistanceWithProfile distance(own != nullptr ? own : firstProfile, weight, angle, a[i]);
                d = distance(candidate);
            } else {
                d = BasicSongDistance(a[i])(candidate);
            }
            if (i == 0 || d < best) best = d;
        }
        minima.push_back(best);
    }
    std::sort(minima.begin(), minima.end());
    // Takes the lower middle for an even count: 4 values give index 1, 5 values give index 2.
    return minima[(minima.size() + 1) / 2 - 1];
}

bool extractPlaylists(Engine* engine, std::vector<Song*>&, std::wstring, void*) {
    return engine->listener != nullptr && engine->listener->getClient() != nullptr;
}

}  // namespace Veltracore
