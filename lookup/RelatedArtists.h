#pragma once
// Related artists: fetching the artists that library artists name as related
// but the library does not hold (kept as the engine's remote artists),
// relatedness questions, and the grouping of the library's artists into
// related clusters, each kept as a user playlist named "Cluster".
#include <set>
#include <string>
#include <vector>

namespace Veltracore {
class Artist;
class Engine;
class LibraryPlaylist;
class Song;
}  // namespace Veltracore

// Server artist ids still to fetch, consumed from the end.
extern std::vector<int> todo;

// Makes a user playlist with the name, marked loaded, with the given
// modification time and filled with the songs; the user playlists register
// it. Null until registered.
using ClusterPlaylistMaker = Veltracore::LibraryPlaylist* (*)(Veltracore::Engine* engine, const std::wstring& name,
                                                              long created, std::vector<Veltracore::Song*>& songs,
                                                              void* context);
extern ClusterPlaylistMaker clusterPlaylistMaker;

Veltracore::Artist* getArtistByID(Veltracore::Engine* engine, int id);
void getRelatedArtists(Veltracore::Engine* engine, Veltracore::Artist* artist, int depth,
                       std::vector<Veltracore::Artist*>& result);
void getRelatedArtists(Veltracore::Engine* engine, Veltracore::Artist* artist, int depth, std::set<int>& seen,
                       std::vector<Veltracore::Artist*>& result, Veltracore::Artist* origin);
void getRelatedArtists(Veltracore::Engine* engine, Veltracore::Artist* artist, int depth, std::vector<int>& ids);
// Rebuilds the to-do list under the engine lock; true when it is not empty.
bool getLookupList(Veltracore::Engine* engine, void* context);
// Fetches up to MaxArtistLookups ids from the end of the to-do list; true
// while ids remain.
bool doRelatedLookups(Veltracore::Engine* engine, void* context);
void getArtistsFromServer(Veltracore::Engine* engine, std::vector<int>& ids, void* context);
// One "Cluster" playlist per group of related library artists. Logs and
// makes none while no playlist maker is registered.
void extractClusters(Veltracore::Engine* engine, void* context);
