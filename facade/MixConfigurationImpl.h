#pragma once
// The facade's mix and remix configurations.
#include <memory>
#include <vector>

#include "facade/OrxMix.h"

namespace Veltracore {
class DJ;
}

// The configuration's DJ when it has one with a recipe to mix by; null when
// it has none, it left, or it holds no recipe (the numbers then decide).
Veltracore::DJ* recipeDJOf(const MixConfiguration& configuration);

// Plain settings; setters store and do nothing else.
class MixConfigurationImpl : public MixConfiguration {
public:
    MixConfigurationImpl(LimitType type, int size, int genrePreference, int variety, bool restrictToSeedGenres,
                         bool alwaysIncludeSeeds);

    LimitType getPlaylistType() const override { return playlistType; }
    void setPlaylistType(LimitType type) override { playlistType = type; }
    int getPlaylistSize() const override { return playlistSize; }
    void setPlaylistSize(int size) override { playlistSize = size; }
    int getGenrePreference() const override { return genrePreference; }
    void setGenrePreference(int value) override { genrePreference = value; }
    int getArtistStyle() const override { return genrePreference; }
    void setArtistStyle(int value) override { genrePreference = value; }
    int getVariety() const override { return variety; }
    void setVariety(int value) override { variety = value; }
    int getRestrictDuplicateArtistsSize() const override { return duplicateArtistSize; }
    LimitType getRestrictDuplicateArtistsType() const override { return duplicateArtistType; }
    void setRestrictDuplicateArtists(int size, LimitType type) override {
        duplicateArtistSize = size;
        duplicateArtistType = type;
    }
    bool getRestrictToSeedGenres() const override { return restrictToSeedGenres; }
    void setRestrictToSeedGenres(bool value) override { restrictToSeedGenres = value; }
    bool getAlwaysIncludeSeedsInMix() const override { return alwaysIncludeSeeds; }
    void setAlwaysIncludeSeedsInMix(bool value) override { alwaysIncludeSeeds = value; }
    OrxDJ getDJ() const override { return dj; }
    void setDJ(OrxDJ value) override { dj = value; }

private:
    LimitType playlistType;
    int playlistSize;
    int genrePreference;
    int variety;
    bool restrictToSeedGenres;
    bool alwaysIncludeSeeds;
    // Not among the creation's settings: no window until one is set.
    LimitType duplicateArtistType = kLimitSongs;
    int duplicateArtistSize = 0;
    OrxDJ dj;
};

// The definition a mix left behind, with the corrections asked for since.
// While it lives it is in the facade's remix list, so that songs leaving the
// library leave its definition too.
class RemixConfigurationImpl : public RemixConfiguration {
public:
    // Takes the definition over and joins the facade's remix list.
    explicit RemixConfigurationImpl(Veltracore::BySongs* generator);
    ~RemixConfigurationImpl() override;
    RemixConfigurationImpl(const RemixConfigurationImpl&) = delete;
    RemixConfigurationImpl& operator=(const RemixConfigurationImpl&) = delete;

    void moreLike(OrxTrack& track) override { moreLikeList.push_back(track); }
    void lessLike(OrxTrack& track) override { lessLikeList.push_back(track); }
    void replace(OrxTrack& track) override { replaceList.push_back(track); }
    std::vector<OrxTrack> createMix(OrxInterface* facade, const MixConfiguration& configuration) override;

    Veltracore::BySongs* getGenerator() const { return generator.get(); }
    // The next configuration of the facade's remix list.
    RemixConfigurationImpl* next = nullptr;

private:
    std::vector<OrxTrack> moreLikeList;
    std::vector<OrxTrack> lessLikeList;
    std::vector<OrxTrack> replaceList;
    std::unique_ptr<Veltracore::BySongs> generator;
};
