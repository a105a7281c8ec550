#pragma once
// The song test of the filters that mixes apply. Albums and artists use it
// to list and test their songs; the mixes' genre filter implements it.

namespace Veltracore {

class Song;

class SongChecker {
public:
    virtual ~SongChecker();
    // True when the filter accepts the song.
    virtual bool checkSong(const Song& song) const = 0;
};

}  // namespace Veltracore
