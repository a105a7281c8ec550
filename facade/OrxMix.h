#pragma once
// The mix API of the facade: the settings of one mix, the definition a mix
// leaves behind for refining it, and the calls that turn seed tracks,
// albums, artists or a mood value into a playlist of track handles.
#include <vector>

#include "facade/OrxProxy.h"

class OrxInterface;

namespace Veltracore {
class BySongs;
}

// Unit of a playlist size or of the duplicate-artist window.
enum LimitType {
    kLimitSongs = 0,
    kLimitMinutes = 1,
    kLimitMegabytes = 2,
};

// Order of a shuffled playlist; other values are refused.
enum OrxShuffle {
    kOrxShuffleRandom = 0,
    kOrxShuffleSawtooth = 1,
    kOrxShuffleSmooth = 2,
    kOrxShuffleSmoothFarthest = 3,
    kOrxShuffleScan = 5,
    kOrxShuffleSmoothKeepFirst = 6,
    kOrxShuffleSpread = 9,
};

// The settings of one mix. Genre preference and artist style are one value:
// the weight of the style-profile term in the mix's distance. A duplicate-
// artist window of 0 or less means no restriction. With a valid DJ the mix
// follows the DJ's recipe instead of the numbers.
class MixConfiguration {
public:
    virtual ~MixConfiguration() = default;
    virtual LimitType getPlaylistType() const = 0;
    virtual void setPlaylistType(LimitType type) = 0;
    virtual int getPlaylistSize() const = 0;
    virtual void setPlaylistSize(int size) = 0;
    virtual int getGenrePreference() const = 0;
    virtual void setGenrePreference(int value) = 0;
    virtual int getArtistStyle() const = 0;
    virtual void setArtistStyle(int value) = 0;
    virtual int getVariety() const = 0;
    virtual void setVariety(int value) = 0;
    virtual int getRestrictDuplicateArtistsSize() const = 0;
    virtual LimitType getRestrictDuplicateArtistsType() const = 0;
    virtual void setRestrictDuplicateArtists(int size, LimitType type) = 0;
    virtual bool getRestrictToSeedGenres() const = 0;
    virtual void setRestrictToSeedGenres(bool value) = 0;
    virtual bool getAlwaysIncludeSeedsInMix() const = 0;
    virtual void setAlwaysIncludeSeedsInMix(bool value) = 0;
    virtual OrxDJ getDJ() const = 0;
    virtual void setDJ(OrxDJ dj) = 0;
};

// The definition of a mix, refined with tracks to come closer to, tracks to
// move away from and tracks to leave out, then mixed again. The caller owns
// it and deletes it before the facade.
class RemixConfiguration {
public:
    virtual ~RemixConfiguration() = default;
    virtual void moreLike(OrxTrack& track) = 0;
    virtual void lessLike(OrxTrack& track) = 0;
    virtual void replace(OrxTrack& track) = 0;
    virtual std::vector<OrxTrack> createMix(OrxInterface* facade, const MixConfiguration& configuration) = 0;
};

// A new configuration (the caller deletes it); no duplicate-artist window
// and no DJ.
MixConfiguration* createMixConfiguration(LimitType type, int size, int genrePreference, int variety,
                                         bool restrictToSeedGenres, bool alwaysIncludeSeeds);

// The mixes. Invalid handles are skipped; no valid seed gives an empty list.
// A non-null remix pointer is set to null first and, after a mix, to the new
// remix configuration, which the caller then owns.
std::vector<OrxTrack> createTrackMix(OrxInterface* facade, const std::vector<OrxTrack>& seeds,
                                     const MixConfiguration& configuration, RemixConfiguration** remix);
std::vector<OrxTrack> createTrackMix(OrxInterface* facade, const OrxTrack& seed, LimitType type, int size,
                                     int genrePreference, int variety, bool restrictToSeedGenres,
                                     bool alwaysIncludeSeeds);
std::vector<OrxTrack> createAlbumMix(OrxInterface* facade, const std::vector<OrxAlbum>& albums,
                                     const MixConfiguration& configuration, RemixConfiguration** remix);
std::vector<OrxTrack> createAlbumMix(OrxInterface* facade, const OrxAlbum& album, LimitType type, int size,
                                     int genrePreference, int variety);
std::vector<OrxTrack> createArtistMix(OrxInterface* facade, const std::vector<OrxArtist>& artists,
                                      const MixConfiguration& configuration, RemixConfiguration** remix);
std::vector<OrxTrack> createArtistMix(OrxInterface* facade, const OrxArtist& artist, LimitType type, int size,
                                      int genrePreference, int variety);
// A one-seed mix from the analysed song at the mood's place (0 calm to 1
// energetic) of the library's energy order; empty when none is analysed.
std::vector<OrxTrack> createMoodMix(OrxInterface* facade, double mood, LimitType type, int size, int genrePreference,
                                    int variety);

// Reorders the list in place; invalid handles are dropped. False for a mode
// the shuffle does not know (the order then stays).
bool shuffle(OrxInterface* facade, std::vector<OrxTrack>& tracks, OrxShuffle mode);

// The callback the mixes hand to the engine: a new remix configuration over
// the definition, stored through the context (a RemixConfiguration**).
void createRemixConfiguration(Veltracore::BySongs* generator, void* context);
