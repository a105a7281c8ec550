#pragma once
// The mix functions the engine facade calls: song, genre, artist and album
// mixes with their tuning as numbers, the profile mix they share, the remix
// of a remembered mix and the storing of a mix definition.
#include <vector>

class Recipe;

namespace Veltracore {

class Album;
class DJ;
class Artist;
class BySongs;
class Engine;
class Genre;
class GenreFilter;
class MusicData;
class Song;
class SongCollector;

// Receives a new mix definition and owns it.
using MixCallback = void (*)(BySongs* definition, void* context);

void mix(Engine* engine, std::vector<MusicData*>& seeds, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, bool keepSeeds, MixCallback callback, void* context, int window,
         int windowUnit, bool angle, int shuffle);
// The recipe form: the definition is stored with setting 0.
void mix(Engine* engine, std::vector<MusicData*>& seeds, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, bool keepSeeds, MixCallback callback, void* context, int window,
         int windowUnit, int shuffle);
void mix(Engine* engine, std::vector<const Genre*>& genres, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffle);
void mix(Engine* engine, std::vector<const Artist*>& artists, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffle);
void mix(Engine* engine, std::vector<const Album*>& albums, std::vector<Song*>& out, GenreFilter* filter, int weight,
         int variety, int size, int unit, MixCallback callback, void* context, int window, int windowUnit, bool angle,
         int shuffle);

// Mixes from up to four seeds drawn from the pool (taken out of it), with a
// profile weight of at least 100.
void profileMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, int weight,
                int variety, int size, int unit, int window, int windowUnit, bool angle, int shuffle);

// Mixes the remembered definition again, keeping the songs of its previous
// result that are still found, in their order, ahead of new ones.
void remix(Engine* engine, BySongs* generator, GenreFilter* filter, int variety, int size, int unit, int window,
           int windowUnit, bool angle);

// Recipe forms of the genre, artist and album mixes, the profile mix and
// the remix; definitions are stored with setting 0.
void mix(Engine* engine, std::vector<const Genre*>& genres, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffle);
void mix(Engine* engine, std::vector<const Artist*>& artists, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffle);
void mix(Engine* engine, std::vector<const Album*>& albums, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
         Recipe* recipe, int size, int unit, MixCallback callback, void* context, int window, int windowUnit,
         int shuffle);
void profileMix(Engine* engine, std::vector<Song*>& pool, std::vector<Song*>& out, GenreFilter* filter, DJ* dj,
                Recipe* recipe, int size, int unit, int window, int windowUnit, int shuffle);
void remix(Engine* engine, BySongs* generator, GenreFilter* filter, DJ* dj, Recipe* recipe, int size, int unit,
           int window, int windowUnit, bool keepSongs);

void store(MixCallback callback, void* context, std::vector<MusicData*>& seeds, std::vector<Song*>& out, int setting);
// Keeps the definition as the one last stored for outside callers.
void storeAPIPlaylist(BySongs* definition, void* context);

// Orders a collector's result by a shuffle mode; a smooth order keeps a
// leading seed in place.
void orderResult(SongCollector& collector, const std::vector<MusicData*>& seeds, int shuffle);

}  // namespace Veltracore
