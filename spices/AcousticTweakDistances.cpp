/*
 * Asks the wrapped distance first and then divides its result by the weight when isRelevant finds
 * the candidate beyond its threshold. The base class owns the core and does this arithmetic, while
 * the derived classes supply the tests for a song and for a profile. Artists and albums are tested
 * through their style profile, so they end in the same profile test. An object built around a song
 * distance scores songs and one built around a profile distance scores providers; the opposite
 * call yields kRejectedDistance.
 */
#include "spices/AcousticTweakDistances.h"

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/MusicData.h"
#include "engine/Profile.h"
#include "engine/Song.h"
#include "mixing/Distances.h"
#include "mixing/MoodEnergy.h"

using namespace Veltracore;

namespace {

// Checked before each read of a values array, so an index outside the range makes a candidate
// irrelevant instead of reading past the array.
bool validIndex(int index) { return index >= 0 && index < kAnalysisValues; }

}  // namespace

// The overload chosen sets one core and the other stays null. A bare nullptr fits both
// constructors and does not compile, so a metric object needs a typed null pointer.
TweakDistanceBase::TweakDistanceBase(SongDistance* core, double weight, bool more)
    : weight(weight), more(more), songCore(core) {}

TweakDistanceBase::TweakDistanceBase(ProfileProviderDistance* core, double weight, bool more)
    : weight(weight), more(more), profileCore(core) {}

// At most one core is set, and deleting the null one does nothing.
TweakDistanceBase::~TweakDistanceBase() {
    delete songCore;
    delete profileCore;
}

// Weight 2 turns a distance of 10 into 5, and weight 0.5 turns it into 20. Weight 0 gives 1e12
// without dividing by zero.
double TweakDistanceBase::scaled(double d) const { return weight != 0.0 ? d / weight : 1e12; }

double TweakDistanceBase::operator()(const Song* song) const {
    // A metric object has no core and is never asked for distances.
    if (songCore == nullptr) return kRejectedDistance;
    double d = (*songCore)(song);
    return isRelevant(song) ? scaled(d) : d;
}

double TweakDistanceBase::operator()(const ProfileProvider* item) const {
    if (profileCore == nullptr) return kRejectedDistance;
    double d = (*profileCore)(item);
    const Profile* profile = item != nullptr ? item->getProfile() : nullptr;
    // Without a profile there is nothing to test, so the derived class decides: the distance stays
    // as it is by default, and AcousticTweakDistance answers 1e12.
    if (profile == nullptr) return withoutProfile(d);
    return isRelevant(profile) ? scaled(d) : d;
}

// The cast selects the Profile overload, which leads to the derived class's own test. An artist
// without profile is not relevant.
bool TweakDistanceBase::isRelevant(const Artist* artist) const {
    return artist != nullptr && artist->profile != nullptr && isRelevant(static_cast<const Profile*>(artist->profile));
}

bool TweakDistanceBase::isRelevant(const Album* album) const {
    return album != nullptr && album->profile != nullptr && isRelevant(static_cast<const Profile*>(album->profile));
}

AcousticTweakDistance::AcousticTweakDistance(SongDistance* core, int index, double threshold, double weight, bool more)
    : TweakDistanceBase(core, weight, more), index(index), threshold(threshold) {}

AcousticTweakDistance::AcousticTweakDistance(ProfileProviderDistance* core, int index, double threshold, double weight,
                                             bool more)
    : TweakDistanceBase(core, weight, more), index(index), threshold(threshold) {}

bool AcousticTweakDistance::isRelevant(const Song* song) const {
    return song != nullptr && validIndex(index) && beyond(song->values[index], threshold);
}

bool AcousticTweakDistance::isRelevant(const Profile* profile) const {
    return profile != nullptr && validIndex(index) && beyond(profile->values[index], threshold);
}

MultiAcousticTweakDistance::MultiAcousticTweakDistance(SongDistance* core, std::vector<int> indexes,
                                                       std::vector<double> thresholds, double weight, bool more)
    : TweakDistanceBase(core, weight, more), indexes(std::move(indexes)), thresholds(std::move(thresholds)) {}

MultiAcousticTweakDistance::MultiAcousticTweakDistance(ProfileProviderDistance* core, std::vector<int> indexes,
                                                       std::vector<double> thresholds, double weight, bool more)
    : TweakDistanceBase(core, weight, more), indexes(std::move(indexes)), thresholds(std::move(thresholds)) {}

bool MultiAcousticTweakDistance::isRelevant(const Song* song) const {
    // The loop uses one counter for both lists, so lists of different length are turned down
    // before any read.
    if (song == nullptr || indexes.size() != thresholds.size()) return false;
    // The first value that fails ends the test. With thresholds 0.5 and 0.2 and more set, values
    // 0.6 and 0.1 fail on the second pair. Two empty lists pass, which makes every non-null song
    // relevant.
    for (size_t k = 0; k < indexes.size(); ++k)
        if (!validIndex(indexes[k]) || !beyond(song->values[indexes[k]], thresholds[k])) return false;
    return true;
}

bool MultiAcousticTweakDistance::isRelevant(const Profile* profile) const {
    if (profile == nullptr || indexes.size() != thresholds.size()) return false;
    for (size_t k = 0; k < indexes.size(); ++k)
        if (!validIndex(indexes[k]) || !beyond(profile->values[indexes[k]], thresholds[k])) return false;
    return true;
}

CompositeAcousticTweakDistance::CompositeAcousticTweakDistance(SongDistance* core, int kind, double threshold,
                                                               double weight, bool more)
    : TweakDistanceBase(core, weight, more), kind(kind), threshold(threshold) {}

CompositeAcousticTweakDistance::CompositeAcousticTweakDistance(ProfileProviderDistance* core, int kind,
                                                               double threshold, double weight, bool more)
    : TweakDistanceBase(core, weight, more), kind(kind), threshold(threshold) {}

// For a kind other than kMoodEnergy nothing is relevant and the wrapped distance passes through
// unchanged.
bool CompositeAcousticTweakDistance::isRelevant(const Song* song) const {
    return song != nullptr && kind == kMoodEnergy && beyond(getAbsoluteMoodEnergy(song), threshold);
}

bool CompositeAcousticTweakDistance::isRelevant(const Profile* profile) const {
    return profile != nullptr && kind == kMoodEnergy && beyond(getAbsoluteMoodEnergy(profile), threshold);
}
