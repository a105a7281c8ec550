#pragma once
// The filter every mix applies to its candidates: a set of allowed genres
// (none set allows all) and, unless cleared, a refusal of what the library's
// own filter has hidden. Genres are not owned.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/SongChecker.h"

namespace Veltracore {

class Album;
class Artist;
class Genre;

class GenreFilter : public SongChecker {
public:
    int tableLength = 0;
    std::unique_ptr<uint8_t[]> table;  // entry i is 1 when genre id i is allowed
    bool hideMarked = true;
    std::vector<const Genre*> genres;

    GenreFilter() = default;
    ~GenreFilter() override;
    GenreFilter(const GenreFilter&) = delete;
    GenreFilter& operator=(const GenreFilter&) = delete;

    virtual bool checkAlbum(const Album& album) const;
    virtual bool checkArtist(const Artist& artist) const;
    bool checkSong(const Song& song) const override;
    // False for a missing genre: a song without genre passes only filters
    // that restrict no genre.
    virtual bool checkGenre(const Genre* genre) const;
    virtual void setGenres(const std::vector<const Genre*>& list);
    // Convenience for callers holding mutable genres.
    void setGenres(const std::vector<Genre*>& list);

    // Rebuilds the table from the list.
    void revalidate();
    void clearGenres();
    // Takes the genre off the list; the table stays as it is.
    void remove(Genre* genre);
};

// The filters a recipe makes for one mix; deleted when the mix ends.
class MadeFilters {
public:
    std::vector<GenreFilter*> list;

    MadeFilters() = default;
    ~MadeFilters() {
        for (GenreFilter* f : list) delete f;
    }
    MadeFilters(const MadeFilters&) = delete;
    MadeFilters& operator=(const MadeFilters&) = delete;
};

}  // namespace Veltracore
