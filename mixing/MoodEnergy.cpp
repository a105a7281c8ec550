/*
 * Scores an item by where three of its analysis values lie between a low and a high corner: the
 * distance to the low corner divided by the sum of both distances. The absolute measures use fixed
 * corners, while getMoodEnergy reads the globals minpt and maxpt, so calibrateMoodEnergy has to
 * run first. getEnergyMoodSeed works out its own corners, ranks the analysed songs and picks one
 * by position. A static initialiser at the end installs these functions in the library's and the
 * expression language's hooks.
 */
#include "mixing/MoodEnergy.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/LibraryHooks.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "expr/Fields.h"

namespace Veltracore {

int32_t attrs[3] = {11, 23, 18};
// Before calibration both corners are the same point, so getMoodEnergy gives 0.5 for any item
// whose three values are not all zero: (3, 4, 0) is 5 away from each corner, and 5 / (5 + 5) =
// 0.5.
int16_t minpt[3] = {0, 0, 0};
int16_t maxpt[3] = {0, 0, 0};

namespace {

// Profile values are z-scores: three standard deviations either side of the
// mean stand for the corners of the 16-bit range.
constexpr double kProfileCorner = 3.0;

// Relative position of the point between two corners.
double between(const double* point, const double* low, const double* high) {
    // With corners at 0 and 10 on each axis, the point (2.5, 2.5, 2.5) is about 4.33 from the low
    // corner and 12.99 from the high one, which gives 0.25.
    double dLow = 0;
    double dHigh = 0;
    for (int i = 0; i < 3; ++i) {
        dLow += (point[i] - low[i]) * (point[i] - low[i]);
        dHigh += (point[i] - high[i]) * (point[i] - high[i]);
    }
    dLow = std::sqrt(dLow);
    dHigh = std::sqrt(dHigh);
    const double sum = dLow + dHigh;
    // The sum is 0 only when both corners and the point coincide; the test keeps 0 / 0 from
    // returning NaN.
    return sum == 0 ? 0.0 : dLow / sum;
}

// The values are widened to double because a squared difference across the 16-bit range, 65535 *
// 65535, does not fit a 32-bit int.
void moodValues(const MusicData* item, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = item->values[attrs[i]];
}

}  // namespace

double getAbsoluteMoodEnergy(const MusicData* item) {
    if (item == nullptr) return 0.0;
    static const double low[3] = {-32768, -32768, -32768};
    static const double high[3] = {32767, 32767, 32767};
    double point[3];
    moodValues(item, point);
    return between(point, low, high);
}

double getAbsoluteMoodEnergy(const Profile* profile) {
    if (profile == nullptr) return 0.0;
    double point[3];
    // An all-zero profile lies midway between the corners and would score 0.5, so it has to be
    // told apart before the distances are taken.
    bool allZero = true;
    for (int i = 0; i < 3; ++i) {
        const double v = profile->values[attrs[i]];
        allZero = allZero && v == 0;
        // A value of 5 counts as 3, so one extreme dimension cannot move the point outside the
        // corners. A profile with 1.5 in all three dimensions scores 4.5 / (4.5 + 1.5) = 0.75.
        point[i] = std::clamp(v, -kProfileCorner, kProfileCorner);
    }
    // A profile without any deviation from the library's mean carries no
    // mood information.
    if (allZero) return 0.0;
    static const double low[3] = {-kProfileCorner, -kProfileCorner, -kProfileCorner};
    static const double high[3] = {kProfileCorner, kProfileCorner, kProfileCorner};
    return between(point, low, high);
}

double getProfileAbsoluteMoodEnergy(const ProfileProvider* provider) {
    const Profile* profile = provider != nullptr ? provider->getProfile() : nullptr;
    return profile == nullptr ? 0.0 : getAbsoluteMoodEnergy(profile);
}

// An item beyond the recorded corners still scores within 0 to 1, since neither distance can be
// negative.
double getMoodEnergy(const MusicData* item) {
    if (item == nullptr) return 0.0;
    double point[3];
    double low[3];
    double high[3];
    moodValues(item, point);
    for (int i = 0; i < 3; ++i) {
        low[i] = minpt[i];
        high[i] = maxpt[i];
    }
    return between(point, low, high);
}

int calibrateMoodEnergy(const Engine* engine) {
    // The first analysed song replaces both corners, so neither the zero start nor an earlier
    // calibration mixes into the new range. Without any analysed song the old corners stay as they
    // were.
    bool first = true;
    for (const Song* s : engine->songs) {
        if (!s->hasData()) continue;
        for (int i = 0; i < 3; ++i) {
            const int16_t v = s->values[attrs[i]];
            if (first) {
                minpt[i] = v;
                maxpt[i] = v;
            } else {
                minpt[i] = std::min(minpt[i], v);
                maxpt[i] = std::max(maxpt[i], v);
            }
        }
        first = false;
    }
    return static_cast<int>(engine->songs.size());
}

// Two passes are needed because a song can be scored only once the corners over all analysed songs
// are known. The globals minpt and maxpt are neither read nor changed.
Song* getEnergyMoodSeed(const Engine* engine, double energy) {
    double low[3] = {};
    double high[3] = {};
    bool any = false;
    for (const Song* s : engine->songs) {
        if (!s->hasData()) continue;
        for (int i = 0; i < 3; ++i) {
            const double v = s->values[attrs[i]];
            low[i] = any ? std::min(low[i], v) : v;
            high[i] = any ? std::max(high[i], v) : v;
        }
        any = true;
    }
    if (!any) return nullptr;

    std::vector<std::pair<double, Song*>> scores;
    for (Song* s : engine->songs) {
        if (!s->hasData()) continue;
        double point[3];
        moodValues(s, point);
        double dMin = 0;
        double dMax = 0;
        for (int i = 0; i < 3; ++i) {
            dMin += (point[i] - low[i]) * (point[i] - low[i]);
            dMax += (point[i] - high[i]) * (point[i] - high[i]);
        }
        dMin = std::sqrt(dMin);
        dMax = std::sqrt(dMax);
        // Both distances are 0 when the corners coincide, as with a single analysed song. Nothing
        // is scored then and the answer is null.
        if (dMin + dMax == 0) continue;
        scores.emplace_back(dMin / (dMin + dMax), s);
    }
    if (scores.empty()) return nullptr;
    if (!(energy >= 0)) energy = 0;  // also for NaN
    if (energy > 1) energy = 1;
    // The stable sort leaves songs of equal score in library order, so the same request on an
    // unchanged library finds the same song.
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 10 scored songs an energy of 0.5 picks index 5; an energy of 1 gives 10, one past the
    // end, and is pulled back to 9.
    size_t index = static_cast<size_t>(energy * static_cast<double>(scores.size()));
    if (index >= scores.size()) index = scores.size() - 1;
    return scores[index].second;
}

double energyLevel(const MusicData* item) {
    if (item == nullptr || !item->hasData()) return 0.0;
    return static_cast<double>(item->values[12]) + item->values[25] + item->values[23] + item->values[32];
}

void registerMixingHooks() {
    // The library records the corners through this hook at each calibration.
    moodEnergyCalibrator = [](const Engine* engine) { calibrateMoodEnergy(engine); };
    // The expression language's energy words read these measures.
    energyLevelOf = energyLevel;
    moodEnergyOf = [](const MusicData* item) { return getMoodEnergy(item); };
    // getAbsoluteMoodEnergy is overloaded; the lambda's parameter type selects the form for
    // analysed items.
    absoluteMoodEnergyOf = [](const MusicData* item) { return getAbsoluteMoodEnergy(item); };
}

namespace {
// The comma expression runs the registration while the program's static objects are initialised;
// the constant itself is not read.
[[maybe_unused]] const bool hooksRegistered = (registerMixingHooks(), true);
}  // namespace

}  // namespace Veltracore
