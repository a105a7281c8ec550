#pragma once
// Loads a filter with the distinct genres of some items, in first-seen order.
// Items without genre add nothing.
#include <vector>

namespace Veltracore {

class Album;
class Artist;
class Engine;
class GenreFilter;
class MusicData;
class Song;

void resetFilter(GenreFilter* filter, const std::vector<MusicData*>& items);  // songs among them only
void resetFilter(GenreFilter* filter, const std::vector<const Album*>& albums);
void resetFilter(GenreFilter* filter, const std::vector<Song*>& songs);
void resetFilter(GenreFilter* filter, Album* album);
void resetFilter(GenreFilter* filter, Song* song);
// The songs the library lists for the artist, unfiltered.
void resetFilter(GenreFilter* filter, Artist* artist);
void resetFilter(GenreFilter* filter, const std::vector<const Artist*>& artists);

}  // namespace Veltracore
