#pragma once
// Playlist size units, waypoint mixes (a straight walk from waypoint to
// waypoint, or small mixes around each joined), the pick of the best copy
// among duplicate songs and the distance between two song collections.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/SongCollector.h"

namespace Veltracore {

class Engine;
class GenreFilter;

// Sizes in songs (0), minutes (1, internally seconds) or megabytes (2,
// internally bytes).
int64_t cvtToInternal(int value, int unit);
int cvtToExternal(long long amount, int unit);
int64_t getSize(int unit, const FastScore* first, const FastScore* last);
int64_t getSize(int unit, std::vector<Song*>::const_iterator first, std::vector<Song*>::const_iterator last);
// Songs of the entries' average size that fill the amount; at least 1.
int estimateTracksRemaining(long long amount, int unit, const FastScore* first, const FastScore* last);
int estimateTracksRemaining(long long amount, int unit, const std::vector<Song*>& songs);

// Keeps the listed songs out of a collector while enabled; a refused song
// may come back.
class ToggledSongRejector : public SongRejector {
public:
    bool enabled = true;
    std::vector<Song*> songs;

    explicit ToggledSongRejector(std::vector<Song*> songs) : songs(std::move(songs)) {}
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    std::wstring getDescription() const override { return L"ToggledSongRejector"; }
    void selfDestruct(void*) const override {}
};

// Drops the songs without analysis data; true when more than one is left.
bool prepareForWaypointMix(std::vector<Song*>& waypoints);

// The weight, the second number and the flag do not change a rigid mix.
std::vector<Song*>* rigidWaypointMix(Engine* engine, std::vector<Song*>& waypoints, GenreFilter* filter, int weight,
                                     int unused, int size, int unit, int window, int windowUnit, bool flag,
                                     void* listenerContext);
std::vector<Song*>* looseWaypointMix(Engine* engine, std::vector<Song*>& waypoints, GenreFilter* filter, int weight,
                                     int variety, int size, int unit, int window, int windowUnit, bool angle,
                                     void* listenerContext);

Song* pickBestSong(std::vector<Song*> copies);
// One int per song (caller deletes the array): 1 recommends deleting it.
int* pickRecommendSongsToDelete(std::vector<Song*>& songs);
// The median over b of each song's smallest distance to the songs of a.
double collectionDistance(std::vector<Song*>& a, std::vector<Song*>& b, int weight, bool angle);
// Whether the library's listener has a look-up client; nothing is extracted.
bool extractPlaylists(Engine* engine, std::vector<Song*>& songs, std::wstring name, void* context);

}  // namespace Veltracore
