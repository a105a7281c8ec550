#pragma once
// The filter of the library's mixes: a genre restriction (one genre, or a
// set of them once given), then a song filter of the expression language,
// then a further genre filter. Hidden items are not refused here. Nothing
// pointed to is owned.
#include <vector>

#include "mixing/GenreFilter.h"

namespace Veltracore {

class Engine;
class SongFilter;

class EngineFilter : public GenreFilter {
public:
    Engine* engine;
    SongFilter* songFilter;
    const Genre* genre = nullptr;
    bool genresSet = false;
    GenreFilter* inner = nullptr;

    EngineFilter(Engine* engine, SongFilter* songFilter);
    EngineFilter(Engine* engine, SongFilter* songFilter, const Genre* genre);
    EngineFilter(Engine* engine, SongFilter* songFilter, GenreFilter* inner);

    bool checkAlbum(const Album& album) const override;
    bool checkArtist(const Artist& artist) const override;
    bool checkSong(const Song& song) const override;
    bool checkGenre(const Genre* genre) const override;
    using GenreFilter::setGenres;
    void setGenres(const std::vector<const Genre*>& list) override;
};

}  // namespace Veltracore
