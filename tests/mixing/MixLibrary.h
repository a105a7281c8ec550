/*
 * Builds a whole library in memory in one constructor: genres and artists first, then songs that
 * point to them, dealt out in turn. The object owns all of them, and list holds borrowed pointers
 * to the songs in creation order, so neither may be used after the object is gone.
 */
#pragma once
// A generated library of analysed songs for mix tests: random analysis
// values from a fixed seed, a few artists and genres, set lengths and sizes.
#include <memory>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Song.h"
#include "foundation/random.h"

namespace mixtest {

using namespace Veltracore;

class MixLibrary {
public:
    MixLibrary(int songCount, int artistCount, int genreCount, unsigned seed = 7) {
        seedRandom(seed);
        for (int g = 0; g < genreCount; ++g) genres.push_back(std::make_unique<Genre>(g));
        for (int a = 0; a < artistCount; ++a) {
            artists.push_back(std::make_unique<Artist>());
            artists.back()->id = a + 1;
            artists.back()->setName((L"Artist " + std::to_wstring(a)).c_str());
        }
        for (int i = 0; i < songCount; ++i) {
            auto s = std::make_unique<Song>();
            s->setName((L"Song " + std::to_wstring(i)).c_str());
            s->flags |= kSongHasData;
            for (int16_t& v : s->values) v = static_cast<int16_t>(randomInt() % 2001 - 1000);
            // Song i gets artist i % artistCount, so with 4 artists songs 0 and 4 share one. Both
            // counts must be above zero when there are songs.
            s->artist = artists[i % artistCount].get();
            s->genre = genres[i % genreCount].get();
            s->seconds = static_cast<int16_t>(120 + i % 5 * 30);
            s->fileSize = 300000 * (1 + i % 7);
            list.push_back(s.get());
            songs.push_back(std::move(s));
        }
    }

    std::vector<std::unique_ptr<Genre>> genres;
    std::vector<std::unique_ptr<Artist>> artists;
    std::vector<std::unique_ptr<Song>> songs;
    std::vector<Song*> list;
};

}  // namespace mixtest
