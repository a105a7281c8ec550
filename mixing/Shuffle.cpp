/*
 * Reorders a mix's result in place, by mode number or through a direct call for one ordering. The
 * shared algorithms are templates over two thin views, ScoredList and SongList, in which the
 * public functions wrap their argument. Orderings that exchange two positions carry the scores
 * along, while those that collect a new order and rewrite the list set the scores to 0. The spread
 * of artists and albums takes song lists alone and, like the rotation by energy, works on the
 * vector directly.
 */
#include "mixing/Shuffle.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "foundation/random.h"

namespace Veltracore {

namespace {

// The two kinds of list seen through one interface.
struct ScoredList {
    FastScore* a;
    int n;
    int size() const { return n; }
    MusicData* at(int i) const { return a[i].item; }
    void exchange(int i, int j) { std::swap(a[i], a[j]); }
    // Writes songs back in a new order; a reordering drops the scores.
    void rewrite(const std::vector<MusicData*>& order) {
        for (int i = 0; i < n; ++i) a[i] = FastScore{0.0, order[i]};
    }
};

struct SongList {
    std::vector<Song*>& songs;
    int size() const { return static_cast<int>(songs.size()); }
    MusicData* at(int i) const { return songs[i]; }
    void exchange(int i, int j) { std::swap(songs[i], songs[j]); }
    void rewrite(const std::vector<MusicData*>& order) {
        for (size_t i = 0; i < songs.size(); ++i) songs[i] = static_cast<Song*>(order[i]);
    }
};

// A random index in [0, n) from the uniform double, n itself mapping to n - 1.
int randomIndex(int n) { return static_cast<int>(getRandom() * (n - 0.00001)); }

template <class T>
void randomOrder(std::vector<T>& items) {
    for (int i = static_cast<int>(items.size()) - 1; i > 0; --i) std::swap(items[i], items[randomInt() % (i + 1)]);
}

template <class List>
void randomShuffle(List& list) {
    for (int i = list.size() - 1; i > 0; --i) list.exchange(i, randomInt() % (i + 1));
}

double d(const MusicData* a, const MusicData* b) { return distanceSquared(a, b); }

bool isFixed(const bool* fixed, int i) { return fixed != nullptr && fixed[i]; }

bool better(double cost, double best, bool nearest) { return nearest ? cost < best : cost > best; }

// Sorts by energy, splits the list in the middle, shuffles both halves and deals them out
// alternately, high first. With 5 songs, n / 2 = 2 go low and 3 high, giving high, low, high, low,
// high.
template <class List>
void sawtooth(List& list) {
    const int n = list.size();
    std::vector<std::pair<double, MusicData*>> byEnergy;
    byEnergy.reserve(n);
    for (int i = 0; i < n; ++i) byEnergy.emplace_back(energyLevel(list.at(i)), list.at(i));
    std::stable_sort(byEnergy.begin(), byEnergy.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<MusicData*> low, high;
    for (int i = 0; i < n; ++i) (i < n / 2 ? low : high).push_back(byEnergy[i].second);
    randomOrder(low);
    randomOrder(high);
    std::vector<MusicData*> order;
    order.reserve(n);
    for (size_t i = 0; i < high.size() || i < low.size(); ++i) {
        if (i < high.size()) order.push_back(high[i]);
        if (i < low.size()) order.push_back(low[i]);
    }
    list.rewrite(order);
}

// Finds where the song at index would add the least path length, or the most if nearest is false,
// and moves nothing. A place before index means insertion in front of the song there, a later
// place insertion behind it. In the order A, S, B with d(A,S) = 100, d(S,B) = 81 and d(A,B) = 1, S
// costs 100 at place 0, 100 + 81 - 1 = 180 where it is and 81 at place 2, so nearest returns 2.
template <class List>
int bestPlace(const List& list, int index, bool nearest, const bool* fixed) {
    const int n = list.size();
    const MusicData* s = list.at(index);
    int best = index;
    double bestCost = 0;
    // Lets the first open position set the mark, as no starting cost suits both directions. Ties
    // keep the earlier place, and index comes back if all positions are fixed.
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (isFixed(fixed, i)) continue;
        double cost;
        if (i < index) {
            cost = i == 0 ? d(s, list.at(0)) : d(list.at(i - 1), s) + d(s, list.at(i)) - d(list.at(i - 1), list.at(i));
        } else if (i == index) {
            if (index == 0) {
                cost = n > 1 ? d(s, list.at(1)) : 0.0;
            } else {
                cost = d(list.at(index - 1), s);
                if (index + 1 < n) cost += d(s, list.at(index + 1)) - d(list.at(index - 1), list.at(index + 1));
            }
        } else {
            cost = d(list.at(i), s);
            if (i + 1 < n) cost += d(s, list.at(i + 1)) - d(list.at(i), list.at(i + 1));
        }
        if (!any || better(cost, bestCost, nearest)) {
            best = i;
            bestCost = cost;
            any = true;
        }
    }
    return best;
}

// Builds a greedy chain from a random start, then tries exchanges to improve it. Both ends of an
// exchange are checked to be free, so fixed positions keep their songs.
template <class List>
void smooth(List& list, bool nearest, const bool* fixed) {
    const int n = list.size();
    if (n < 2) return;
    if (!isFixed(fixed, 0)) {
        const int p = randomIndex(n);
        if (p > 0 && !isFixed(fixed, p)) list.exchange(0, p);
    }
    // Greedy chain from the first song.
    const MusicData* current = list.at(0);
    for (int k = 1; k <= n - 2; ++k) {
        if (isFixed(fixed, k)) continue;
        int pick = k;
        double pickCost = d(current, list.at(k));
        for (int j = k + 1; j < n; ++j) {
            if (isFixed(fixed, j)) continue;
            const double cost = d(current, list.at(j));
            if (better(cost, pickCost, nearest)) {
                pick = j;
                pickCost = cost;
            }
        }
        list.exchange(k, pick);
        current = list.at(k);
    }
    // Improvement rounds: move a badly linked song to where it fits best.
    int failures = 0;
    // Two limits end the loop: 200 rounds in all, or 10 failures in a row, since an exchange sets
    // failures back to 0.
    for (int round = 0; round < 200 && failures < 10; ++round) {
        int candidate = -1;
        double candidateCost = 0;
        if (!isFixed(fixed, 0)) {
            candidate = 0;
            candidateCost = d(list.at(0), list.at(1));
        }
        for (int i = 1; i < n; ++i) {
            if (isFixed(fixed, i)) continue;
            double cost = d(list.at(i - 1), list.at(i));
            if (i + 1 < n) cost += d(list.at(i), list.at(i + 1)) - d(list.at(i - 1), list.at(i + 1));
            if (candidate < 0 || better(cost, candidateCost, nearest)) {
                candidate = i;
                candidateCost = cost;
            }
        }
        if (candidate >= 0) {
            const int place = bestPlace(list, candidate, nearest, fixed);
            if (place != candidate) {
                list.exchange(candidate, place);
                failures = 0;
                continue;
            }
        }
        // The candidate stayed put, so a random song gets a try. A fixed one counts as a failure,
        // which ends a fully fixed list after 10 rounds.
        const int c = randomIndex(n);
        const int place = isFixed(fixed, c) ? c : bestPlace(list, c, nearest, fixed);
        if (place == c) {
            ++failures;
            continue;
        }
        list.exchange(c, place);
        failures = 0;
    }
}

// Puts contrasting songs next to each other: the next song is drawn at random and taken if its
// distance from the previous one reaches threshold, which adapts and carries over between picks.
// Songs without data go last, in random order.
template <class List>
void scan(List& list, bool avoidSecondLast) {
    const int n = list.size();
    std::vector<MusicData*> unplaced, noData;
    for (int i = 0; i < n; ++i) (list.at(i)->hasData() ? unplaced : noData).push_back(list.at(i));
    randomOrder(noData);
    std::vector<MusicData*> result;
    result.reserve(n);
    if (unplaced.size() <= 2) {
        randomOrder(unplaced);
        result = unplaced;
    } else {
        // Unless a distance reaches 2e9, the first search accepts nothing in its first pass and so
        // learns the real scale of the distances.
        double threshold = 2e9;
        double half = 1e9;
        int m = static_cast<int>(unplaced.size());
        // The songs still to place are unplaced[0] to unplaced[m - 1]; the last of them fills the
        // gap, so their order changes.
        auto take = [&](int index) {
            result.push_back(unplaced[index]);
            unplaced[index] = unplaced[m - 1];
            --m;
        };
        take(randomIndex(m));
        while (m > 1) {
            int pass = 1;
            int range = m;
            int draws = 0;
            double sum = 0;
            int setAside = 0;
            for (;;) {
                int index = static_cast<int>(getRandom() * range);
                if (index >= range) index = 0;
                ++draws;
                // A pass ends with one candidate left or after 20 tested. threshold becomes the
                // mean of the distances that were too short: 4, 6 and 8 give 6, and half is 3. If
                // none was too short, the second-last rule alone refused them, and the 10% cut
                // loosens it. The first pass then restarts over all m songs; the second takes the
                // song just drawn untested, so the search ends.
                if (range == 1 || draws > 20) {
                    threshold = setAside > 0 ? sum / setAside : 0.9 * threshold;
                    half = threshold / 2;
                    if (pass == 1) {
                        pass = 2;
                        range = m;
                        draws = 0;
                        sum = 0;
                        setAside = 0;
                        continue;
                    }
                    take(index);
                    break;
                }
                const MusicData* candidate = unplaced[index];
                const double fromPrevious = d(result.back(), candidate);
                const bool nearSecond =
                    avoidSecondLast && result.size() >= 2 && d(result[result.size() - 2], candidate) < half;
                if (fromPrevious >= threshold && !nearSecond) {
                    take(index);
                    break;
                }
                if (fromPrevious < threshold) {
                    sum += fromPrevious;
                    ++setAside;
                }
                // Behind range the refused song cannot be drawn again in this pass, but it stays
                // below m for the second.
                std::swap(unplaced[index], unplaced[range - 1]);
                --range;
            }
        }
        result.push_back(unplaced[0]);
    }
    result.insert(result.end(), noData.begin(), noData.end());
    list.rewrite(result);
}

template <class List>
bool dispatch(List& list, int mode) {
    const int n = list.size();
    if (n < 2) return true;
    // With two songs the one open question is which goes first, so a random exchange is enough,
    // and keep-first leaves the list alone.
    if (n == 2) {
        if (mode != kShuffleSmoothKeepFirst) randomShuffle(list);
        return true;
    }
    switch (mode) {
        case kShuffleRandom:
            randomShuffle(list);
            return true;
        case kShuffleSawtooth:
            sawtooth(list);
            return true;
        case kShuffleSmooth:
            smooth(list, true, nullptr);
            return true;
        case kShuffleSmoothReversed:
            smooth(list, false, nullptr);
            return true;
        case kShuffleSmoothKeepFirst: {
            std::unique_ptr<bool[]> fixed(new bool[n]());
            fixed[0] = true;
            smooth(list, true, fixed.get());
            return true;
        }
        case kShuffleScan:
            scan(list, true);
            return true;
        default:
            return false;
    }
}

}  // namespace

// A null profile counts as 0, so callers can pass on what getProfile returns without a check.
double energyLevel(const Profile* profile) {
    if (profile == nullptr) return 0.0;
    return profile->values[12] + profile->values[25] + profile->values[23] + profile->values[32];
}

bool shuffle(FastScore* first, FastScore* last, int mode) {
    ScoredList list{first, static_cast<int>(last - first)};
    return dispatch(list, mode);
}

bool shuffle(std::vector<Song*>& songs, int mode) {
    // Artists and albums are out of reach through the shared view, so the spread is handled before
    // dispatch, which finishes lists of two or fewer itself.
    if (mode == kShuffleSpread && songs.size() > 2) {
        entropy_shuffle(songs);
        return true;
    }
    SongList list{songs};
    return dispatch(list, mode);
}

void scan_shuffle(FastScore* entries, int count, bool avoidSecondLast) {
    ScoredList list{entries, count};
    scan(list, avoidSecondLast);
}

void scan_shuffle(std::vector<Song*>& songs, bool avoidSecondLast) {
    SongList list{songs};
    scan(list, avoidSecondLast);
}

namespace {

// One artist's or album's songs in a spread: where the next may go.
struct ListStatus {
    // The position at which the group's next song is due; 0 until its first song is placed and
    // again after its last.
    int next = 0;
    int remaining = 0;
    int spacing = 0;
};

// 0 ineligible, else the weight a group gives a song at position r.
int groupWeight(const ListStatus* g, int r) {
    if (g == nullptr) return 1;
    // A group with a song placed bars the next one until it is due; one not yet started may come
    // early at weight 1. In a list of 10, 4 songs of one artist get spacing 10 / 5 = 2, so before
    // any is placed they weigh 1 at r = 1, 100 at r = 2 and 1000 at r = 3.
    const int mark = g->next > 0 ? g->next : g->spacing;
    if (r < mark) return g->next > 0 ? 0 : 1;
    return r == mark ? 100 : 1000;
}

}  // namespace

// Fills the list from the front: positions before r are placed, the rest form the pool, and the
// pick is swapped into r. Its artist and album then get new due positions, which steer the later
// picks.
void entropy_shuffle(std::vector<Song*>& songs) {
    const int n = static_cast<int>(songs.size());
    if (n < 2) return;
    std::map<const Artist*, ListStatus> artists;
    std::map<const Album*, ListStatus> albums;
    for (const Song* s : songs) {
        // Songs without artist or album form no group of that kind.
        if (s->artist != nullptr) ++artists[s->artist].remaining;
        if (s->album != nullptr) ++albums[s->album].remaining;
    }
    for (auto& [a, g] : artists) g.spacing = n / (g.remaining + 1);
    for (auto& [a, g] : albums) g.spacing = n / (g.remaining + 1);
    // The counting loop inserted these keys, so [] adds nothing here, and std::map keeps the
    // returned pointers valid.
    auto artistOf = [&](const Song* s) { return s->artist != nullptr ? &artists[s->artist] : nullptr; };
    auto albumOf = [&](const Song* s) { return s->album != nullptr ? &albums[s->album] : nullptr; };

    std::vector<int> weights(n), artistWeights(n);
    for (int r = 0; r < n - 1; ++r) {
        int pick;
        if (r == 0) {
            pick = randomIndex(n);
        } else {
            bool artistHigh = false, albumHigh = false;
            for (int j = r; j < n; ++j) {
                const int aw = groupWeight(artistOf(songs[j]), r);
                const int bw = groupWeight(albumOf(songs[j]), r);
                artistWeights[j] = aw;
                // One group that must wait rules the song out; otherwise the more pressing of the
                // two counts.
                weights[j] = aw == 0 || bw == 0 ? 0 : std::max(aw, bw);
                artistHigh = artistHigh || aw >= 100;
                albumHigh = albumHigh || bw >= 100;
            }
            // Artist and album both pressing: the artist decides.
            if (artistHigh && albumHigh)
                for (int j = r; j < n; ++j) weights[j] = artistWeights[j];
            int eligible = 0, high = 0;
            for (int j = r; j < n; ++j) {
                if (weights[j] > 0) ++eligible;
                if (weights[j] >= 100) ++high;
            }
            // Once some songs are due, those of weight 1 leave the draw, or a large number of them
            // could outweigh the due ones.
            if (high > 0 && high < eligible)
                for (int j = r; j < n; ++j)
                    if (weights[j] == 1) weights[j] = 0;
            int64_t total = 0;
            for (int j = r; j < n; ++j) total += weights[j];
            // All songs left belong to a group that should wait, so the pool is drawn from evenly.
            if (total == 0) {
                pick = r + randomIndex(n - r);
            } else {
                // Weighted draw: b lies in 0 to total - 1, and the song that takes it below 0
                // wins. Weights 100, 0, 1000 with b = 250 leave 150, 150, -850, so the third is
                // picked; a weight of 0 cannot win.
                int64_t b = static_cast<int64_t>(getRandom() * (total - 0.00001));
                pick = r;
                for (int j = r; j < n; ++j) {
                    b -= weights[j];
                    if (b < 0) {
                        pick = j;
                        break;
                    }
                }
            }
        }
        std::swap(songs[r], songs[pick]);
        for (ListStatus* g : {artistOf(songs[r]), albumOf(songs[r])}) {
            if (g == nullptr) continue;
            // remaining still counts the song just placed and n - r its position, so the group
            // spreads over what is left. Of 4 songs in a list of 10, the first at r = 2 gives 2 +
            // 8 / 4 = 4; placed there, the next gives 4 + 6 / 3 = 6. The pool holds at least
            // remaining songs, so next stays above r.
            g->next = g->remaining > 1 ? r + (n - r) / g->remaining : 0;
            --g->remaining;
        }
    }
}

void sawtooth_shuffle(FastScore* entries, int count) {
    ScoredList list{entries, count};
    sawtooth(list);
}

void sawtooth_shuffle(std::vector<Song*>& songs) {
    SongList list{songs};
    sawtooth(list);
}

void smooth_shuffle(FastScore* entries, int count, bool nearest, bool* fixed) {
    ScoredList list{entries, count};
    smooth(list, nearest, fixed);
}

void smooth_shuffle(std::vector<Song*>& songs, bool nearest, bool* fixed) {
    SongList list{songs};
    smooth(list, nearest, fixed);
}

int bestPosition(FastScore* entries, int count, int index, bool nearest, bool* fixed) {
    ScoredList list{entries, count};
    return bestPlace(list, index, nearest, fixed);
}

int bestPosition(std::vector<Song*>& songs, int index, bool nearest, bool* fixed) {
    SongList list{songs};
    return bestPlace(list, index, nearest, fixed);
}

void swap(FastScore* entries, int a, int b) { std::swap(entries[a], entries[b]); }

void swap(std::vector<Song*>& songs, int a, int b) { std::swap(songs[a], songs[b]); }

namespace {

// Sums an item with both neighbours and keeps the earliest best. Energies 1, 5, 2, 9 give 15, 8,
// 16, 12, so position 2 wins although the 9 stands at 3. An empty list gives 0.
template <class T, class Energy>
int highestEnergy(const std::vector<T*>& items, Energy energy) {
    const int n = static_cast<int>(items.size());
    int best = 0;
    double bestSum = 0;
    for (int i = 0; i < n; ++i) {
        const double sum = energy(items[(i + n - 1) % n]) + energy(items[i]) + energy(items[(i + 1) % n]);
        if (i == 0 || sum > bestSum) {
            best = i;
            bestSum = sum;
        }
    }
    return best;
}

template <class T>
void rotateToStart(std::vector<T*>& items, int position) {
    // Also the way out for an empty list, for which highestEnergy returns 0.
    if (position == 0) return;
    const int n = static_cast<int>(items.size());
    std::vector<T*> rotated(n);
    for (int i = 0; i < n; ++i) rotated[i] = items[i + position < n ? i + position : i + position - n];
    items = std::move(rotated);
}

double providerEnergy(const ProfileProvider* item) { return energyLevel(item->getProfile()); }

}  // namespace

int pickHighestEnergy(std::vector<Song*>& songs) {
    return highestEnergy(songs, [](const Song* s) { return energyLevel(static_cast<const MusicData*>(s)); });
}

int pickHighestEnergy(std::vector<ProfileProvider*>& items) { return highestEnergy(items, providerEnergy); }

void adjustForEnergy(std::vector<Song*>& songs) { rotateToStart(songs, pickHighestEnergy(songs)); }

void adjustForEnergy(std::vector<ProfileProvider*>& items) { rotateToStart(items, pickHighestEnergy(items)); }

}  // namespace Veltracore
