/*
 * Compares lyrics in two ways: LyricDistance by the words shared with all seeds together,
 * LyricStyleDistance by the statistics of one seed. The LyricDistance constructor gathers the
 * seeds' word ratings and their total once, and each scoring call subtracts what the song matches.
 */
#include "mixing/LyricDistance.h"

#include <algorithm>
#include <set>

#include "engine/Engine.h"
#include "engine/MusicData.h"
#include "engine/Song.h"
#include "engine/SongLyrics.h"

namespace Veltracore {

namespace {

// Returned for a song without lyrics, to place it behind near ones.
constexpr double kFar = 1e12;

// Used for both the total and the matches; skipNumbers must not change in between, or the two sums
// cover different words.
bool counted(const WordRating& rating) { return !(skipNumbers && isNumber(rating.word)); }

// The lyrics data of a seed that is a song holding some.
SongLyrics* seedLyricsOf(MusicData* seed) {
    // The type check must come before the cast to Song.
    if (seed == nullptr || seed->getMusicDataType() != 2) return nullptr;
    return lyricsOf(static_cast<Song*>(seed));
}

}  // namespace

LyricDistance::LyricDistance(Engine* engine, std::vector<MusicData*>& seeds)
    : index(engine != nullptr ? engine->lyricsIndex : nullptr) {
    for (MusicData* seed : seeds)
        if (SongLyrics* lyrics = seedLyricsOf(seed)) seedLyrics.push_back(lyrics);
    // Without an index the ratings stay empty, so scoring never reaches the null index.
    if (index != nullptr) index->getProfile(seedLyrics, ratings);
    for (const auto& rating : ratings)
        if (counted(*rating)) total += rating->rating;
}

LyricDistance::~LyricDistance() = default;

double LyricDistance::operator()(const Song* song) const {
    SongLyrics* lyrics = lyricsOf(song);
    if (lyrics == nullptr) return kFar;
    double matched = 0.0;
    for (const auto& rating : ratings) {
        if (!counted(*rating)) continue;
        const double x = shareOfWords(index->getCount(rating->word, lyrics), lyrics);
        // Capped at the seeds' rating, so repeating a word earns nothing extra. Ratings 0.5 and
        // 0.2 against shares 0.3 and 0.4 match 0.3 + 0.2, leaving 0.7 - 0.5 = 0.2.
        matched += std::min(x, rating->rating);
    }
    return total - matched;
}

LyricStyleDistance::LyricStyleDistance(SongLyrics* s) : seed(s) {}

double LyricStyleDistance::operator()(const Song* song) const {
    const SongLyrics* lyrics = lyricsOf(song);
    if (lyrics == nullptr) return kFar;
    double sum = 0.0;
    for (int i = 0; i < SongLyrics::kStatistics; ++i) {
        const double d = static_cast<double>(seed->statistics[i]) - lyrics->statistics[i];
        sum += d * d;
    }
    return sum;
}

LyricDistance* createLyricDistance(Engine* engine, std::vector<MusicData*>& seeds) {
    return new LyricDistance(engine, seeds);
}

LyricDistance* createLyricDistance(Engine* engine, MusicData* seed) {
    std::vector<MusicData*> seeds{seed};
    return new LyricDistance(engine, seeds);
}

LyricStyleDistance* createLyricStyleDistance(Engine*, MusicData* seed) {
    SongLyrics* lyrics = seedLyricsOf(seed);
    // Null tells the caller that the seed has no lyrics to compare; the distance itself reads its
    // seed unchecked.
    return lyrics != nullptr ? new LyricStyleDistance(lyrics) : nullptr;
}

LyricStyleDistance* createLyricStyleDistance(Engine* engine, std::vector<MusicData*>& seeds) {
    // The first seed with lyrics decides alone; later ones are not blended in.
    for (MusicData* seed : seeds)
        if (seedLyricsOf(seed) != nullptr) return createLyricStyleDistance(engine, seed);
    return nullptr;
}

}  // namespace Veltracore
