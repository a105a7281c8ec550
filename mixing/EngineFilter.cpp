/*
 * Decides which songs, albums and artists may enter a mix, with checkSong as the centre: genre
 * first, then the song filter, then the inner filter. A single genre takes precedence over a genre
 * set, and albums and artists need at least one song that passes. Loading this code also installs
 * makeFilterFromText in the library's hook.
 */
#include "mixing/EngineFilter.h"

#include <algorithm>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/LibraryHooks.h"
#include "engine/Song.h"
#include "expr/SongFilter.h"
#include "mixing/FilterFromText.h"

namespace Veltracore {

namespace {

// The library makes its mix filters from filter texts through this.
struct RegisterFilterFromText {
    // Runs during static initialisation, so other static constructors cannot count on the hook
    // yet.
    RegisterFilterFromText() { filterFromText = makeFilterFromText; }
} registerFilterFromText;

}  // namespace

EngineFilter::EngineFilter(Engine* engine, SongFilter* songFilter) : engine(engine), songFilter(songFilter) {
    // The base starts with this on; turned off, the base checks called below let hidden items
    // through.
    hideMarked = false;
}

EngineFilter::EngineFilter(Engine* engine, SongFilter* songFilter, const Genre* genre)
    : engine(engine), songFilter(songFilter), genre(genre) {
    hideMarked = false;
}

EngineFilter::EngineFilter(Engine* engine, SongFilter* songFilter, GenreFilter* inner)
    : engine(engine), songFilter(songFilter), inner(inner) {
    hideMarked = false;
}

bool EngineFilter::checkGenre(const Genre* g) const {
    // With no restriction even a null genre passes, whereas the base would refuse it.
    if (genre != nullptr) return g == genre;
    if (genresSet) return GenreFilter::checkGenre(g);
    return true;
}

void EngineFilter::setGenres(const std::vector<const Genre*>& list) {
    genresSet = true;
    GenreFilter::setGenres(list);
}

bool EngineFilter::checkSong(const Song& song) const {
    if (genre != nullptr) {
        // In the other branch, the base checkSong calls back into checkGenre above, which then
        // reads the base table.
        if (song.genre != genre) return false;
    } else if (genresSet && !GenreFilter::checkSong(song)) {
        return false;
    }
    if (songFilter != nullptr && !songFilter->applyFilter(engine, &song)) return false;
    return inner == nullptr || inner->checkSong(song);
}

bool EngineFilter::checkAlbum(const Album& album) const {
    if (genre == nullptr && genresSet && !GenreFilter::checkAlbum(album)) return false;
    return std::any_of(album.songs.begin(), album.songs.end(), [this](const Song* s) { return checkSong(*s); });
}

bool EngineFilter::checkArtist(const Artist& artist) const {
    // This looks at the artist's own genre list, while checkSong looks at each song's genre; both
    // must pass.
    if (genre == nullptr && genresSet && !GenreFilter::checkArtist(artist)) return false;
    std::vector<Song*> songs;
    artist.addSongs(songs, nullptr, nullptr);
    return std::any_of(songs.begin(), songs.end(), [this](const Song* s) { return checkSong(*s); });
}

}  // namespace Veltracore
