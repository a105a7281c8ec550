#pragma once
// Song distances by lyrics, and the plain word functions of the expression
// language's overlap operators.
#include <string>
#include <vector>

#include "engine/Lyrics.h"
#include "mixing/SongDistance.h"

namespace Veltracore {

class Engine;
class MusicData;
class SongLyrics;

// How far a song's words are from the word profile of the seed songs: the
// profile's total rating less the part of it the song's words match.
class LyricDistance : public SongDistance {
public:
    LyricDistance(Engine* engine, std::vector<MusicData*>& seeds);
    ~LyricDistance() override;
    // 1e12 for a song without lyrics data.
    double operator()(const Song* song) const override;
    std::string debug() const override { return "LyricDistance"; }

    // The engine's index; null when the engine keeps none, and then the
    // profile is empty.
    Lyrics* index;
    double total = 0.0;
    std::vector<SongLyrics*> seedLyrics;
    WordRatings ratings;
};

// The squared difference of a song's 23 style statistics from a seed's.
class LyricStyleDistance : public SongDistance {
public:
    explicit LyricStyleDistance(SongLyrics* seed);
    // 1e12 for a song without lyrics data.
    double operator()(const Song* song) const override;
    std::string debug() const override { return "LyricStyleDistance"; }

    SongLyrics* seed;  // owned by the seed song, which outlives the distance
};

// New distances; the caller owns them.
LyricDistance* createLyricDistance(Engine* engine, std::vector<MusicData*>& seeds);
LyricDistance* createLyricDistance(Engine* engine, MusicData* seed);
// Null unless a seed is a song holding lyrics data (the first such seed).
LyricStyleDistance* createLyricStyleDistance(Engine* engine, MusicData* seed);
LyricStyleDistance* createLyricStyleDistance(Engine* engine, std::vector<MusicData*>& seeds);

}  // namespace Veltracore
