#pragma once
// Between the provider lists of profile mixes and lists of the artists,
// albums and user playlists they stand for.
#include <vector>

namespace Veltracore {

class Album;
class Artist;
class ProfileProvider;
class UserPlaylist;

// Append the object behind every provider of that kind (artists, albums,
// user playlists); providers of other kinds and null entries are passed over.
void getArtists(std::vector<ProfileProvider*>& providers, std::vector<Artist*>& out);
void getAlbums(std::vector<ProfileProvider*>& providers, std::vector<Album*>& out);
void getPlaylists(std::vector<ProfileProvider*>& providers, std::vector<UserPlaylist*>& out);

// Append each object's provider interface; a null entry stays null.
void convert(std::vector<UserPlaylist*>& playlists, std::vector<ProfileProvider*>& out);
void convert(std::vector<Album*>& albums, std::vector<ProfileProvider*>& out);
void convert(std::vector<Artist*>& artists, std::vector<ProfileProvider*>& out);

}  // namespace Veltracore
