// Mix configurations and the calls that make mixes and shuffles from
// handles. Each call holds the engine lock for its whole run, so a mix never
// sees a library that a worker is changing.
#include <algorithm>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "facade/MixConfigurationImpl.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/connect2.h"
#include "mixing/DJ.h"
#include "mixing/GenreFilter.h"
#include "mixing/MixFunctions.h"
#include "mixing/MoodEnergy.h"
#include "mixing/Shuffle.h"

using Veltracore::Album;
using Veltracore::Artist;
using Veltracore::DJ;
using Veltracore::Genre;
using Veltracore::MusicData;
using Veltracore::Song;

namespace {

// Call sites of the engine lock.
constexpr int kSiteTrackMix = 1000;
constexpr int kSiteShuffle = 1017;
constexpr int kSiteArtistMix = 1018;
constexpr int kSiteAlbumMix = 1019;
constexpr int kSiteOneTrackMix = 1020;
constexpr int kSiteMoodMix = 1021;

// The cast is unchecked, so the facade must be an OrxInterfaceImpl. A null facade gives a null
// engine, which the callers answer with an empty mix.
Veltracore::Engine* engineOf(OrxInterface* facade) {
    return facade != nullptr ? static_cast<OrxInterfaceImpl*>(facade)->getEngine() : nullptr;
}

// Handles whose object has gone are dropped, so the result can be shorter than the input or empty.
// Order and repeats are kept. T must be the type behind the handles, as nothing checks it.
template <typename T, typename Handle>
std::vector<const T*> objectsOf(const std::vector<Handle>& handles) {
    std::vector<const T*> out;
    for (const Handle& h : handles)
        if (void* object = h._access()) out.push_back(static_cast<const T*>(object));
    return out;
}

std::vector<OrxTrack> handlesOf(const std::vector<Song*>& songs) {
    std::vector<OrxTrack> out;
    // Room for the full list is made first, so that no handle has to be copied, registered anew
    // and deregistered while the vector grows.
    out.reserve(songs.size());
    for (Song* song : songs) out.emplace_back(song);
    return out;
}

// Prepares the remix pointer; the mix's callback fills it.
Veltracore::MixCallback callbackFor(RemixConfiguration** remix) {
    // Without a place to put it, no remix configuration is asked for. With one, the pointer is set
    // to null before anything can fail, so callers must run this ahead of their early returns; a
    // mix that is never made then leaves null there.
    if (remix == nullptr) return nullptr;
    *remix = nullptr;
    return createRemixConfiguration;
}

// The distinct genres of the seeds, in first-seen order.
std::vector<const Genre*> genresOf(const std::vector<MusicData*>& seeds) {
    // The downcast holds only because the callers fill the list with songs. Genres are compared by
    // address, and songs without one are skipped: seeds of genres A, B, none, A give A, B. The
    // list can be empty although there are seeds.
    std::vector<const Genre*> genres;
    for (MusicData* seed : seeds) {
        const Genre* genre = static_cast<Song*>(seed)->genre;
        if (genre != nullptr && std::find(genres.begin(), genres.end(), genre) == genres.end()) genres.push_back(genre);
    }
    return genres;
}

// The album and artist mixes share their frame; T is Album or Artist.
template <typename T, typename Handle>
std::vector<OrxTrack> itemMix(OrxInterface* facade, const std::vector<Handle>& handles,
                              const MixConfiguration& configuration, RemixConfiguration** remix, int site) {
    // Held until the handles of the result are built. The raw item, DJ and song pointers used in
    // between stay valid only as long as no removal can run.
    LockOn hold(innerLock, site, 0);
    Veltracore::MixCallback callback = callbackFor(remix);
    std::vector<const T*> items = objectsOf<T>(handles);
    Veltracore::Engine* engine = engineOf(facade);
    if (items.empty() || engine == nullptr) return {};
    std::vector<Song*> result;
    const int window = configuration.getRestrictDuplicateArtistsSize();
    const int windowUnit = configuration.getRestrictDuplicateArtistsType();
    // A DJ with a recipe takes over: the recipe and the DJ's shuffle mode are passed, and the
    // configuration's genre preference and variety are not. Size, limit type and the window for
    // repeated artists come from the configuration either way.
    if (DJ* dj = recipeDJOf(configuration))
        Veltracore::mix(engine, items, result, nullptr, dj, dj->recipe, configuration.getPlaylistSize(),
                        configuration.getPlaylistType(), callback, remix, window, windowUnit, dj->shuffleMode);
    else
        Veltracore::mix(engine, items, result, nullptr, configuration.getGenrePreference(), configuration.getVariety(),
                        configuration.getPlaylistSize(), configuration.getPlaylistType(), callback, remix, window,
                        windowUnit, true, Veltracore::kShuffleNone);
    return handlesOf(result);
}

// The short form for a single album or artist: no DJ, no remix configuration and a window of 0
// songs for repeated artists. An empty handle or a null facade gives an empty mix.
template <typename T, typename Handle>
std::vector<OrxTrack> oneItemMix(OrxInterface* facade, const Handle& handle, LimitType type, int size,
                                 int genrePreference, int variety, int site) {
    LockOn hold(innerLock, site, 0);
    Veltracore::Engine* engine = engineOf(facade);
    void* object = handle._access();
    if (object == nullptr || engine == nullptr) return {};
    std::vector<const T*> items{static_cast<const T*>(object)};
    std::vector<Song*> result;
    Veltracore::mix(engine, items, result, nullptr, genrePreference, variety, size, type, nullptr, nullptr, 0,
                    kLimitSongs, true, Veltracore::kShuffleNone);
    return handlesOf(result);
}

}  // namespace

// Gives null for an empty DJ handle and also for a DJ without a recipe, so such a DJ mixes just as
// if none were set. The handle doesn't keep the DJ alive, so callers must hold the engine lock for
// as long as they use the pointer.
DJ* recipeDJOf(const MixConfiguration& configuration) {
    auto* dj = static_cast<DJ*>(configuration.getDJ()._access());
    return dj != nullptr && dj->recipe != nullptr ? dj : nullptr;
}

MixConfigurationImpl::MixConfigurationImpl(LimitType type, int size, int genrePreference, int variety,
                                           bool restrictToSeedGenres, bool alwaysIncludeSeeds)
    : playlistType(type),
      playlistSize(size),
      genrePreference(genrePreference),
      variety(variety),
      restrictToSeedGenres(restrictToSeedGenres),
      alwaysIncludeSeeds(alwaysIncludeSeeds) {}

MixConfiguration* createMixConfiguration(LimitType type, int size, int genrePreference, int variety,
                                         bool restrictToSeedGenres, bool alwaysIncludeSeeds) {
    // The object is handed over to the caller, who has to delete it.
    return new MixConfigurationImpl(type, size, genrePreference, variety, restrictToSeedGenres, alwaysIncludeSeeds);
}

// Runs as the callback of a mix, with the caller's remix pointer as context. The new configuration
// takes over the generator at once, so whoever ends up with the configuration owns the definition
// too. With no target both are deleted together.
void createRemixConfiguration(Veltracore::BySongs* generator, void* context) {
    auto* made = new RemixConfigurationImpl(generator);
    auto** target = static_cast<RemixConfiguration**>(context);
    if (target != nullptr)
        *target = made;
    else
        delete made;
}

std::vector<OrxTrack> createTrackMix(OrxInterface* facade, const std::vector<OrxTrack>& seeds,
                                     const MixConfiguration& configuration, RemixConfiguration** remix) {
    LockOn hold(innerLock, kSiteTrackMix, 0);
    Veltracore::MixCallback callback = callbackFor(remix);
    std::vector<MusicData*> seedSongs;
    // The stored address is that of a Song, so it must be cast to Song first; the conversion to
    // MusicData then follows from the class. Casting straight from void to the base could give a
    // wrong address. Emptied handles are left out.
    for (const OrxTrack& seed : seeds)
        if (void* song = seed._access()) seedSongs.push_back(static_cast<Song*>(song));
    Veltracore::Engine* engine = engineOf(facade);
    if (seedSongs.empty() || engine == nullptr) return {};

    // Stays null when the mix isn't bound to the seeds' genres, and mix is then given no filter.
    // It is declared at this level so that it outlives the calls below, which get a bare pointer.
    std::unique_ptr<Veltracore::GenreFilter> filter;
    if (configuration.getRestrictToSeedGenres()) {
        filter = std::make_unique<Veltracore::GenreFilter>();
        filter->setGenres(genresOf(seedSongs));
    }
    std::vector<Song*> result;
    const int window = configuration.getRestrictDuplicateArtistsSize();
    const int windowUnit = configuration.getRestrictDuplicateArtistsType();
    if (DJ* dj = recipeDJOf(configuration))
        Veltracore::mix(engine, seedSongs, result, filter.get(), dj, dj->recipe, configuration.getPlaylistSize(),
                        configuration.getPlaylistType(), configuration.getAlwaysIncludeSeedsInMix(), callback, remix,
                        window, windowUnit, dj->shuffleMode);
    else
        Veltracore::mix(engine, seedSongs, result, filter.get(), configuration.getGenrePreference(),
                        configuration.getVariety(), configuration.getPlaylistSize(), configuration.getPlaylistType(),
                        configuration.getAlwaysIncludeSeedsInMix(), callback, remix, window, windowUnit, true,
                        Veltracore::kShuffleNone);
    return handlesOf(result);
}

// The one-seed form takes its settings as plain arguments and knows neither DJ nor remix
// configuration. createMoodMix ends here as well.
std::vector<OrxTrack> createTrackMix(OrxInterface* facade, const OrxTrack& seed, LimitType type, int size,
                                     int genrePreference, int variety, bool restrictToSeedGenres,
                                     bool alwaysIncludeSeeds) {
    LockOn hold(innerLock, kSiteOneTrackMix, 0);
    Veltracore::Engine* engine = engineOf(facade);
    auto* song = static_cast<Song*>(seed._access());
    if (song == nullptr || engine == nullptr) return {};
    std::vector<MusicData*> seeds{song};
    std::unique_ptr<Veltracore::GenreFilter> filter;
    if (restrictToSeedGenres) {
        filter = std::make_unique<Veltracore::GenreFilter>();
        filter->setGenres(genresOf(seeds));
    }
    std::vector<Song*> result;
    Veltracore::mix(engine, seeds, result, filter.get(), genrePreference, variety, size, type, alwaysIncludeSeeds,
                    nullptr, nullptr, 0, kLimitSongs, true, Veltracore::kShuffleNone);
    return handlesOf(result);
}

std::vector<OrxTrack> createAlbumMix(OrxInterface* facade, const std::vector<OrxAlbum>& albums,
                                     const MixConfiguration& configuration, RemixConfiguration** remix) {
    return itemMix<Album>(facade, albums, configuration, remix, kSiteAlbumMix);
}

std::vector<OrxTrack> createAlbumMix(OrxInterface* facade, const OrxAlbum& album, LimitType type, int size,
                                     int genrePreference, int variety) {
    return oneItemMix<Album>(facade, album, type, size, genrePreference, variety, kSiteAlbumMix);
}

std::vector<OrxTrack> createArtistMix(OrxInterface* facade, const std::vector<OrxArtist>& artists,
                                      const MixConfiguration& configuration, RemixConfiguration** remix) {
    return itemMix<Artist>(facade, artists, configuration, remix, kSiteArtistMix);
}

std::vector<OrxTrack> createArtistMix(OrxInterface* facade, const OrxArtist& artist, LimitType type, int size,
                                      int genrePreference, int variety) {
    return oneItemMix<Artist>(facade, artist, type, size, genrePreference, variety, kSiteArtistMix);
}

std::vector<OrxTrack> createMoodMix(OrxInterface* facade, double mood, LimitType type, int size, int genrePreference,
                                    int variety) {
    // Held over both steps, so the seed can't be removed between being picked and being mixed.
    // createTrackMix takes the lock again inside this hold.
    LockOn hold(innerLock, kSiteMoodMix, 0);
    Veltracore::Engine* engine = engineOf(facade);
    if (engine == nullptr) return {};
    Song* seed = Veltracore::getEnergyMoodSeed(engine, mood);
    if (seed == nullptr) return {};
    // The two last arguments leave the mix open to other genres and don't insist on the seed being
    // in it, since the caller asked for a mood and not for this song.
    return createTrackMix(facade, OrxTrack(seed), type, size, genrePreference, variety, false, false);
}

// Rewrites the caller's list in its new order, whatever the returned flag says. Emptied handles
// are lost on the way: five tracks of which two are empty come back as three. The mode is passed
// on by its number, so the values of OrxShuffle must agree with those the mixing code expects.
bool shuffle(OrxInterface*, std::vector<OrxTrack>& tracks, OrxShuffle mode) {
    LockOn hold(innerLock, kSiteShuffle, 0);
    std::vector<Song*> songs;
    for (const OrxTrack& track : tracks)
        if (void* song = track._access()) songs.push_back(static_cast<Song*>(song));
    const bool done = Veltracore::shuffle(songs, static_cast<int>(mode));
    tracks = handlesOf(songs);
    return done;
}
