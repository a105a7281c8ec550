/*
 * Gathers the genres of songs, albums or artists and hands them to a filter in one setGenres call.
 * Each overload builds a fresh GenreCollector, feeds it the songs it finds and applies the result
 * last, so nothing carries over between calls. Input that yields no genre still reaches setGenres,
 * with an empty list.
 */
#include "mixing/ResetFilter.h"

#include <algorithm>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "mixing/GenreFilter.h"

namespace Veltracore {

namespace {

// Collects distinct genres; a run of songs of one genre is looked up once.
class GenreCollector {
public:
    void add(const Song* song) {
        const Genre* g = song->genre;
        // Genres A, A, B, A search the found list three times and leave A, B. A song without genre
        // does not touch last, so it does not break a run.
        if (g == nullptr || g == last) return;
        last = g;
        if (std::find(found.begin(), found.end(), g) == found.end()) found.push_back(g);
    }
    void addArtist(const Artist* artist) {
        std::vector<Song*> songs;
        artist->addSongs(songs, nullptr, nullptr);
        for (const Song* s : songs) add(s);
    }
    void apply(GenreFilter* filter) const { filter->setGenres(found); }

private:
    const Genre* last = nullptr;
    std::vector<const Genre*> found;
};

}  // namespace

void resetFilter(GenreFilter* filter, const std::vector<MusicData*>& items) {
    GenreCollector genres;
    // The type check has to come before the cast: static_cast checks nothing at run time, so an
    // item of another type would be read as a Song.
    for (const MusicData* item : items)
        if (item->getMusicDataType() == 2) genres.add(static_cast<const Song*>(item));
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, const std::vector<const Album*>& albums) {
    GenreCollector genres;
    for (const Album* album : albums)
        for (const Song* s : album->songs) genres.add(s);
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, const std::vector<Song*>& songs) {
    GenreCollector genres;
    for (const Song* s : songs) genres.add(s);
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, Album* album) {
    GenreCollector genres;
    for (const Song* s : album->songs) genres.add(s);
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, Song* song) {
    GenreCollector genres;
    genres.add(song);
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, Artist* artist) {
    GenreCollector genres;
    genres.addArtist(artist);
    genres.apply(filter);
}

void resetFilter(GenreFilter* filter, const std::vector<const Artist*>& artists) {
    GenreCollector genres;
    for (const Artist* a : artists) genres.addArtist(a);
    genres.apply(filter);
}

}  // namespace Veltracore
