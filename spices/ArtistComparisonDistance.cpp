/*
 * Multiplies a wrapped distance by a factor stored for the candidate's artist. A setup call
 * gathers the seed artists, and fillFactors then lets the derived class's getMultiplier judge each
 * library artist against them. Scoring only reads the resulting table, so setup or setupOverride
 * must run first; with an empty table, candidates that have an artist keep their wrapped distance.
 */
#include "spices/ArtistComparisonDistance.h"

#include <algorithm>

#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/angles.h"
#include "spices/SpiceAttributes.h"

using namespace Veltracore;

// The cast is unchecked: the field must be one that holds a profile of shorts.
const short* artistProfile(const Artist* artist, int field) {
    if (artist == nullptr) return nullptr;
    return static_cast<const short*>(artist->getCustomField(field));
}

ArtistComparisonDistance::~ArtistComparisonDistance() {
    delete songDistance;
    delete profileDistance;
}

bool ArtistComparisonDistance::setup(MixEngine&, Engine* engine, std::vector<MusicData*>& seeds) {
    for (MusicData* seed : seeds) {
        Artist* artist = seedMainArtist(seed);
        // Several seeds by one artist count once, which saves repeated comparisons in fillFactors.
        if (artist != nullptr && std::find(seedArtists.begin(), seedArtists.end(), artist) == seedArtists.end())
            seedArtists.push_back(artist);
    }
    // Must follow the loop, because it reads the seed artists gathered there.
    fillFactors(engine);
    return !seedArtists.empty();
}

bool ArtistComparisonDistance::setup(ProfileMixEngine&, Engine* engine, std::vector<ProfileProvider*>& seeds) {
    for (ProfileProvider* seed : seeds) {
        Artist* artist = providerArtist(seed);
        // Duplicates stay in this list; they repeat comparisons but cannot change the lowest
        // factor.
        if (artist != nullptr) seedArtists.push_back(artist);
    }
    fillFactors(engine);
    return !seedArtists.empty();
}

void ArtistComparisonDistance::fillFactors(Engine* engine) {
    if (engine == nullptr || seedArtists.empty()) return;
    for (const Artist* artist : engine->artists) {
        double best = kNoArtistDistance;
        bool found = false;
        // The lowest factor among the matching seeds wins: 0.5 and 0.8 give 0.5. The found flag
        // keeps an artist that matches no seed out of the table, so its distance is later left
        // alone.
        for (const Artist* seed : seedArtists) {
            double m = 0.0;
            if (getMultiplier(seed, artist, m)) {
                found = true;
                best = std::min(best, m);
            }
        }
        if (found) factors[artist] = best;
    }
}

double ArtistComparisonDistance::operator()(const Song* song) const {
    // Without a wrapped distance the base is 0.0, and a nonzero finite factor leaves it at 0.0.
    double d = songDistance != nullptr ? (*songDistance)(song) : 0.0;
    const Artist* artist = song->artist;
    if (artist == nullptr) return kNoArtistDistance;
    auto it = factors.find(artist);
    if (it == factors.end()) return d;
    // A factor of 0 means exclusion. Multiplying by it would give 0.0, the score of a perfect
    // match.
    if (it->second == 0.0) return kNoArtistDistance;
    return d * it->second;
}

double ArtistComparisonDistance::operator()(const ProfileProvider* item) const {
    double d = profileDistance != nullptr ? (*profileDistance)(item) : 0.0;
    const Artist* artist = providerArtist(item);
    // Unlike a song, a provider without artist keeps its wrapped distance.
    if (artist == nullptr) return d;
    auto it = factors.find(artist);
    if (it == factors.end()) return d;
    if (it->second == 0.0) return kNoArtistDistance;
    return d * it->second;
}

bool ProfileComparisonDistance::getMultiplier(const Artist* seed, const Artist* other, double& factor) {
    const short* a = artistProfile(seed, field);
    const short* b = artistProfile(other, field);
    if (a == nullptr || b == nullptr) return false;
    // Written as a negation so that a NaN angle is no match. With threshold 0.5, an angle of 0.49
    // matches and 0.5 does not.
    if (!(calculateAngleBetweenProfiles(a, b) < threshold)) return false;
    factor = multiplier;
    return true;
}

// Writes straight into the factor table and leaves seedArtists alone. The result is true even when
// no artist matched.
bool ProfileComparisonDistance::setupOverride(Engine* engine, const short* profile) {
    if (engine == nullptr) return true;
    for (const Artist* artist : engine->artists) {
        const short* own = artistProfile(artist, field);
        if (own != nullptr && calculateAngleBetweenProfiles(own, profile) < threshold) factors[artist] = multiplier;
    }
    return true;
}

// The derived classes differ from their base only in the custom field they compare.
ArtistGenreDistance::ArtistGenreDistance(SongDistance* wrapped, double multiplier, double threshold)
    : ProfileComparisonDistance(wrapped, multiplier, threshold, kArtistGenreProfile) {}
ArtistGenreDistance::ArtistGenreDistance(ProfileProviderDistance* wrapped, double multiplier, double threshold)
    : ProfileComparisonDistance(wrapped, multiplier, threshold, kArtistGenreProfile) {}
GeoDistance::GeoDistance(SongDistance* wrapped, double multiplier, double threshold)
    : ProfileComparisonDistance(wrapped, multiplier, threshold, kArtistGeoProfile) {}
GeoDistance::GeoDistance(ProfileProviderDistance* wrapped, double multiplier, double threshold)
    : ProfileComparisonDistance(wrapped, multiplier, threshold, kArtistGeoProfile) {}
