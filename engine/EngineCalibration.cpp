// Library statistics, profiles built from groups of items, the nearest
// artists and albums to a profile, and core genres derived locally.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/LibraryHooks.h"
#include "engine/Profile.h"
#include "engine/ProfileProviderDistance.h"
#include "engine/Song.h"

namespace Veltracore {

// Off by default. The hook below runs only when this is true and a function has been set, and
// calibrate() calls it last, so it sees finished averages and deviations.
bool acousticPowerWords = false;
void (*moodEnergyCalibrator)(const Engine* engine) = nullptr;

ProfileProviderDistance::~ProfileProviderDistance() = default;

// Statistics used while the library is too small for its own (the second
// table holds standard deviations), and the per-dimension scale of the plain
// analysis distance.
const double coreAverage[35] = {
    -25404.99904559637,  -24742.262251238888, -18547.591499514932, -31754.575405752643, -523.6944597393743,
    14391.55030808359,   -27323.99304124387,  -31948.97283620441,  -31508.581336689476, -5144.848391410367,
    -25688.187734340176, 14686.942358216,     -25633.997262644538, -5358.02059833766,   -25981.28904795616,
    -31049.681889928943, -3256.1726421772987, -19707.154990954143, -21084.068344738982, -11900.054883452634,
    -24583.42243897323,  -31624.352064815543, -32112.252413539947, -8432.629597000445,  -20155.801248066284,
    -3105.0926977634444, -15151.363952909096, -30417.99330344267,  -14925.016817430977, -1273.0847426518787,
    -3491.5747187917877, -21746.864668711816, -16076.930396706783, -29812.29329033273,  -32127.42196701539,
};

// Used as divisors when a value is turned into a z-score, in the same units as the averages, so
// they must not be squared.
const double coreVariance[35] = {
    4709.235558, 4116.363294, 7298.056235,  1563.344923,  13322.002378, 14126.798199, 11322.973169,
    1118.400648, 1630.489196, 7161.611467,  2005.115174,  7900.624274,  9510.275506,  7479.123557,
    8180.483163, 2795.462594, 7503.068768,  2915.498047,  10847.497438, 7859.67446,   7734.065567,
    1696.761077, 3034.979081, 11656.008303, 13819.841418, 11236.818109, 11025.095397, 7354.811904,
    6386.58443,  5299.885486, 6145.087916,  5947.231131,  8620.095857,  8463.916376,  2814.583278,
};

// Each difference is multiplied by its entry before squaring, so a smaller entry makes that
// dimension count less. distanceSquared reads the first 33 entries.
const double defaultScale[35] = {
    0.6155, 0.5708, 0.4791, 0.3225, 0.3674, 0.3134, 0.3801, 0.3614, 0.5196, 0.6381, 0.5665, 0.683,
    0.7226, 0.6776, 0.4397, 0.4886, 0.6143, 0.4203, 0.5788, 0.5556, 0.6005, 0.3928, 0.2577, 0.6888,
    0.6579, 0.6644, 0.6962, 0.5278, 0.7118, 0.6121, 0.4777, 0.6962, 0.6981, 0.3774, 0.2788,
};

namespace {

// Must match the length of the tables above and of the arrays callers pass in, because the loops
// and copies here run to this bound without checking sizes.
constexpr int kDims = 35;

// Means of the analysed items; the number of analysed items.
int means(std::vector<MusicData*>& items, double* out) {
    // Counts only items that have analysis data. Null and unanalysed entries are skipped, so the
    // result can be lower than items.size(), and callers compare this count with their minimum.
    int n = 0;
    double sums[kDims] = {};
    for (const MusicData* item : items) {
        if (item == nullptr || !item->hasData()) continue;
        ++n;
        for (int i = 0; i < kDims; ++i) sums[i] += item->values[i];
    }
    // With no analysed item the output is filled with zeros instead of dividing by zero. A return
    // value of 0 is what tells this apart from real means of zero.
    for (int i = 0; i < kDims; ++i) out[i] = n > 0 ? sums[i] / n : 0.0;
    return n;
}

// Returns up to count candidates, lowest score first. scoreOf both filters and scores: returning
// false drops the item, whatever it wrote to the score. Items with equal scores come out in no
// guaranteed order.
template <typename T>
std::vector<T*> nearest(const std::vector<T*>& candidates, int count,
                        const std::function<bool(const T*, double&)>& scoreOf) {
    std::vector<std::pair<double, T*>> scores;
    for (T* item : candidates) {
        double score = 0;
        if (scoreOf(item, score)) scores.emplace_back(score, item);
    }
    const auto lesser = [](const std::pair<double, T*>& a, const std::pair<double, T*>& b) {
        return a.first < b.first;
    };
    // A zero or negative count becomes 0 and gives an empty result; it does not mean "no limit".
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    if (scores.size() > wanted) {
        // Orders just the part that is kept: with 500 scored items and a count of 10, the best 10
        // are sorted and the other 490 are cut off unsorted.
        std::partial_sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(wanted), scores.end(), lesser);
        scores.resize(wanted);
    } else {
        std::sort(scores.begin(), scores.end(), lesser);
    }
    std::vector<T*> out;
    out.reserve(scores.size());
    for (const auto& s : scores) out.push_back(s.second);
    return out;
}

}  // namespace

// Recomputes the library's mean and deviation per dimension from the analysed songs, then passes
// them on to artists and albums. Profiles built earlier with the old statistics are not on the
// same scale as new ones.
void Engine::calibrate() {
    for (int i = 0; i < kDims; ++i) {
        int n = 0;
        double sum = 0;
        for (const Song* s : songs) {
            if (!s->hasData()) continue;
            ++n;
            sum += s->values[i];
        }
        if (n == 0) {
            averages[i] = 0;
            deviations[i] = 0;
            continue;
        }
        const double mean = sum / n;
        double squares = 0;
        for (const Song* s : songs) {
            if (!s->hasData()) continue;
            const double d = s->values[i] - mean;
            squares += d * d;
        }
        averages[i] = mean;
        // Sample deviation, divided by n - 1. A single analysed song would divide by zero, so it
        // gets 0, which the z-score code treats as "no information".
        deviations[i] = n > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    }
    int analysed = 0;
    for (const Song* s : songs)
        if (s->hasData()) ++analysed;
    // Any one of the three conditions is enough: 5000 analysed songs by a single artist still get
    // the built-in tables. Both arrays are replaced together, so a mean is never paired with a
    // deviation from the other source.
    if (analysed < 100 || artists.size() < 2 || albums.size() < 2) {
        std::copy(coreAverage, coreAverage + kDims, averages);
        std::copy(coreVariance, coreVariance + kDims, deviations);
    }
    // Must come after the fallback above, since artists and albums receive this engine and should
    // find its final statistics.
    for (Artist* a : artists) a->calibrate(*this, true);
    for (Album* a : albums) a->calibrate(*this);
    if (acousticPowerWords && moodEnergyCalibrator != nullptr) moodEnergyCalibrator(this);
}

// Turns raw values into z-scores. For example, value -20000 with average -25000 and deviation 2500
// gives 2.0. A dimension with deviation 0 gives 0 rather than a division by zero. Returns a newly
// allocated Profile, or null when values is null.
Profile* getBorrowedProfile(double* values, int samples, const double* averages, const double* deviations) {
    if (values == nullptr) return nullptr;
    double z[kDims];
    for (int i = 0; i < kDims; ++i) z[i] = deviations[i] != 0 ? (values[i] - averages[i]) / deviations[i] : 0.0;
    return new Profile(z, samples);
}

Profile* Engine::getBorrowedProfile(double* values, int samples) const {
    return Veltracore::getBorrowedProfile(values, samples, averages, deviations);
}

bool getRawProfile(short* out, std::vector<MusicData*>& items, int minimum) {
    double mean[kDims];
    const int n = means(items, mean);
    // The n == 0 test matters when minimum is 0 or negative, where the first test alone would let
    // an empty group through. On failure out is left untouched.
    if (n < minimum || n == 0) return false;
    // Drops the fraction towards zero: -12.7 becomes -12, not -13.
    for (int i = 0; i < kDims; ++i) out[i] = static_cast<short>(std::trunc(mean[i]));
    return true;
}

// Averages the raw values first and then converts the mean to z-scores, so every analysed item
// weighs the same. The caller receives a new Profile, or null when there are too few analysed
// items.
Profile* getAggregateProfile(std::vector<MusicData*>& items, int minimum, const double* averages,
                             const double* deviations) {
    double mean[kDims];
    const int n = means(items, mean);
    if (n < minimum || n == 0) return nullptr;
    double z[kDims];
    bool allZero = true;
    for (int i = 0; i < kDims; ++i) {
        z[i] = deviations[i] != 0 ? (mean[i] - averages[i]) / deviations[i] : 0.0;
        allZero = allZero && z[i] == 0;
    }
    // All zeros means that every dimension either has no deviation or sits exactly on the average,
    // so the profile would carry no distinguishing information and null is returned.
    if (allZero) return nullptr;
    return new Profile(z, n);
}

Profile* Engine::getAggregateProfile(std::vector<MusicData*>& items, int minimum) const {
    return Veltracore::getAggregateProfile(items, minimum, averages, deviations);
}

Profile* Engine::getAggregateProfile(std::vector<Song*>& items, int minimum) const {
    // A vector of Song pointers does not convert to a vector of MusicData pointers, so the
    // pointers are copied; the songs themselves are not.
    std::vector<MusicData*> data(items.begin(), items.end());
    return Veltracore::getAggregateProfile(data, minimum, averages, deviations);
}

std::vector<Artist*> Engine::nearestArtists(const ItemFilter* filter, int count,
                                            ProfileProviderDistance& distance) const {
    return nearest<Artist>(artists, count, [&](const Artist* a, double& score) {
        if (a->getProfile() == nullptr || (filter != nullptr && !filter->checkArtist(*a))) return false;
        score = distance(a);
        // A negative distance is how the provider rejects an artist. Hidden artists are not
        // excluded in this overload unless the filter does so.
        return score >= 0;
    });
}

std::vector<Artist*> Engine::nearestArtists(const ItemFilter* filter, const Profile* profile, int count) const {
    return nearest<Artist>(artists, count, [&](const Artist* a, double& score) {
        if ((a->flags & kArtistHidden) != 0 || a->getProfile() == nullptr) return false;
        if (filter != nullptr && !filter->checkArtist(*a)) return false;
        // Without a reference profile every accepted artist scores 0, so the result is some
        // accepted artists up to count, in no meaningful order.
        score = profile != nullptr ? profile->distanceSq(*a->getProfile()) : 0.0;
        return true;
    });
}

std::vector<Album*> Engine::nearestAlbums(const ItemFilter* filter, int count,
                                          ProfileProviderDistance& distance) const {
    return nearest<Album>(albums, count, [&](const Album* a, double& score) {
        if (a->getProfile() == nullptr || (filter != nullptr && !filter->checkAlbum(*a))) return false;
        score = distance(a);
        // As for artists, a negative distance leaves the album out, and hidden albums are left to
        // the filter.
        return score >= 0;
    });
}

std::vector<Album*> Engine::nearestAlbums(const ItemFilter* filter, const Profile* profile, int count) const {
    return nearest<Album>(albums, count, [&](const Album* a, double& score) {
        if ((a->flags & kAlbumHidden) != 0 || a->getProfile() == nullptr) return false;
        if (filter != nullptr && !filter->checkAlbum(*a)) return false;
        score = profile != nullptr ? profile->distanceSq(*a->getProfile()) : 0.0;
        return true;
    });
}

// Weighted squared distance over the first 33 dimensions; both pointers must be non-null. A
// difference of 1000 in dimension 0 alone gives (1000 * 0.6155) squared, about 378840.
double distanceSquared(const MusicData* a, const MusicData* b) {
    double sum = 0;
    for (int i = 0; i < 33; ++i) {
        const double d = (static_cast<double>(a->values[i]) - b->values[i]) * defaultScale[i];
        sum += d * d;
        // Stops once the items are far apart. The value returned is then a partial sum, so results
        // above 1.6e10 say "far" but cannot be ranked against each other.
        if (sum > 1.6e10) return sum;
    }
    return sum;
}

// The first non-zero source wins: the song's own bits, then its genre's, then the artist's.
// Returns 0 when none is known.
int getSongGenre(Song* song, bool songOnly) {
    if (song->coreGenres != 0) return song->coreGenres;
    if (song->genre != nullptr && song->genre->coreGenre != 0) return song->genre->coreGenre;
    if (songOnly || song->artist == nullptr) return 0;
    return getArtistGenre(song->artist);
}

int getArtistGenre(Artist* artist) {
    if (artist->coreGenres != 0) return artist->coreGenres;
    int bits = 0;
    std::unique_ptr<std::vector<Song*>> list(artist->getSongs(nullptr));
    // Passing true keeps the lookup from falling back to the artist, which would call this
    // function again without end. Bits are merged with OR, so songs with 1 and 4 give 5.
    for (Song* s : *list) bits |= getSongGenre(s, true);
    return bits;
}

// Fills in missing core genres and flags them as locally derived. Existing non-zero values are
// kept, so a second run does not refresh earlier results.
void updateLocalSocialData(Engine* engine) {
    for (Artist* a : engine->artists) {
        if (a->coreGenres != 0) continue;
        const int bits = getArtistGenre(a);
        if (bits == 0) continue;
        a->coreGenres = bits;
        a->flags |= kArtistLocalCoreGenres;
    }
    // Runs after the artists so that the fallback reads the stored artist value instead of
    // scanning the artist's songs again. If an artist's songs have 1, 4 and nothing, the artist
    // gets 5 and so does the third song.
    for (Song* s : engine->songs) {
        if (s->coreGenres != 0) continue;
        const int bits = getSongGenre(s, false);
        if (bits == 0) continue;
        s->coreGenres = bits;
        s->flags |= kSongLocalCoreGenres;
    }
}

}  // namespace Veltracore
