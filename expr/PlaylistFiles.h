#pragma once
// Playlist files: M3U and extended M3U read into lists of paths and
// written from lists of songs, and the exports for other players (plain
// and extended M3U, ASX 3.0 and an XML property list). Lines are read
// whole, whatever their length; every file is written beside its old
// version and renamed over it only when complete.
#include <string>
#include <vector>

namespace Veltracore {

class Engine;
class Song;
class SongIdea;

// A naming pattern for the titles of extended M3U files; empty: titles. A
// pattern that cannot be filled in for a song gives its title too.
extern std::string extm3u_pattern;

// The resolved path of every entry of the file, in file order (an empty
// line as the empty text); false when the file cannot be read.
bool loadPlaylist(std::wstring path, std::vector<std::wstring>& out);

bool savePlaylistAsM3U(std::wstring path, Engine* engine, std::vector<Song*>& songs, bool extended);
// Extended when a title pattern is set or any song is an offered song.
bool savePlaylistAsM3U(std::wstring path, Engine* engine, std::vector<Song*>& songs);
// Extended M3U of suggested songs: each idea's length and title, then its
// location.
bool savePlaylistAsM3U(std::wstring path, std::vector<SongIdea*>& ideas);
bool savePlaylistAsWAX(std::wstring path, std::vector<Song*>& songs);
bool savePlaylistAsITunes(std::wstring path, std::vector<Song*>& songs);

// The play address of an offered song; empty for every other song.
std::wstring getURL(const Song* song);

}  // namespace Veltracore
