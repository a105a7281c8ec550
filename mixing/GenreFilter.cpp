/*
 * Allows items by genre through a byte table indexed by genre id. setGenres stores the list and
 * revalidate turns it into the table, so a direct change to the list takes effect only after
 * revalidate. A null table means no restriction.
 */
#include "mixing/GenreFilter.h"

#include <algorithm>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"

namespace Veltracore {

GenreFilter::~GenreFilter() = default;

bool GenreFilter::checkGenre(const Genre* genre) const {
    if (genre == nullptr) return false;
    // Ids 3 and 7 give a table of length 8: id 5 reads 0 and id 8 is out of range, so both are
    // refused.
    return genre->id >= 0 && genre->id < tableLength && table[genre->id] == 1;
}

bool GenreFilter::checkSong(const Song& song) const {
    if (hideMarked && (song.flags & kSongExcluded) != 0) return false;
    // Tested before checkGenre, which refuses every genre while there is no table.
    if (table == nullptr) return true;
    return checkGenre(song.genre);
}

bool GenreFilter::checkAlbum(const Album& album) const {
    if (hideMarked && (album.flags & kAlbumHidden) != 0) return false;
    if (table == nullptr) return true;
    return std::any_of(album.songs.begin(), album.songs.end(), [this](const Song* s) { return checkGenre(s->genre); });
}

bool GenreFilter::checkArtist(const Artist& artist) const {
    if (hideMarked && (artist.flags & kArtistHidden) != 0) return false;
    if (table == nullptr) return true;
    return std::any_of(artist.genres.begin(), artist.genres.end(), [this](const Genre* g) { return checkGenre(g); });
}

void GenreFilter::setGenres(const std::vector<const Genre*>& list) {
    genres.clear();
    // A missing genre never enters the list.
    for (const Genre* g : list)
        if (g != nullptr) genres.push_back(g);
    revalidate();
}

void GenreFilter::setGenres(const std::vector<Genre*>& list) {
    // Goes through the virtual overload, so a derived class's version runs here too.
    setGenres(std::vector<const Genre*>(list.begin(), list.end()));
}

void GenreFilter::revalidate() {
    table.reset();
    tableLength = 0;
    if (genres.empty()) return;
    // Starting at 0 gives a list of only negative ids a one-entry table, which refuses everything
    // instead of lifting the restriction.
    int largest = 0;
    for (const Genre* g : genres) largest = std::max(largest, static_cast<int>(g->id));
    tableLength = largest + 1;
    table = std::make_unique<uint8_t[]>(tableLength);  // zeroed
    for (const Genre* g : genres)
        if (g->id >= 0) table[g->id] = 1;
}

void GenreFilter::clearGenres() {
    genres.clear();
    revalidate();
}

void GenreFilter::remove(Genre* genre) {
    auto it = std::find(genres.begin(), genres.end(), genre);
    // Drops one entry, so a genre listed twice stays listed once.
    if (it != genres.end()) genres.erase(it);
}

}  // namespace Veltracore
