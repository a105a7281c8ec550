#pragma once
// Songs by title: the sort forms ignoring punctuation, then the titles
// themselves.
namespace Veltracore {

class Song;

struct SongNameCompare {
    bool operator()(const Song* a, const Song* b) const;
};

}  // namespace Veltracore
