/*
 * Puts songs, filters and playlists into an Engine so that an expression can be run against them.
 * Adding a song looks up its artist, genre and album by name, creates those that are new and links
 * the song to them. Filters and playlists are owned by vectors in the library while the engine
 * holds plain pointers to the same objects, so the engine's lists have to be emptied before the
 * owners go. Both kinds of object count their calls, which lets a test see how often an evaluation
 * reached them.
 */
#pragma once
// A small library for the expression tests: songs with their album, artist
// and genre, song filters whose test is an expression and playlists held in
// memory.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/LibraryHooks.h"
#include "engine/Song.h"
#include "expr/Operators.h"
#include "expr/ParseExpression.h"
#include "expr/Queries.h"

namespace exprtest {

using namespace Veltracore;

// A named filter whose test is a parsed expression.
class TextFilter : public LibraryFilter {
public:
    // If the parser returns null the filter is still built, but it then accepts no song.
    TextFilter(std::wstring name, const char* text) : name(std::move(name)), expression(parseExpression(text, 0)) {}
    bool applyFilter(Engine* engine, Song* song) override {
        // Counted before the null test and the evaluation, so nested calls and calls that give
        // false are included.
        ++applied;
        return expression != nullptr && applyExpressionFilter(expression.get(), engine, song);
    }
    bool applyFilter(std::wstring, long, long) override { return false; }
    int getConditionCount() const override { return 1; }
    std::wstring getFilterName() const override { return name; }

    std::wstring name;
    std::unique_ptr<Expression> expression;
    int applied = 0;
};

// A playlist held in memory; it reads its songs when asked to load.
class MemoryPlaylist : public LibraryPlaylist, public PlaylistMembers {
public:
    MemoryPlaylist(std::wstring name, std::wstring file, std::vector<Song*> songs)
        : name(std::move(name)), file(std::move(file)), pending(std::move(songs)) {}
    std::wstring getPlaylistFile() const override { return file; }
    int getPlaylistKind() const override { return 0; }
    long getFileTime() const override { return 0; }
    void setFileTime(long) override {}
    void refreshContents(Engine*, void*) override {}
    void removePointer(const Song* song) override { members.erase(song); }
    void selfDestruct(void*) override { delete this; }
    UserPlaylist* asUserPlaylist() override { return nullptr; }

    std::wstring getPlaylistName() const override { return name; }
    bool isLoaded(bool) const override { return loaded; }
    // Copies pending into the set, which drops duplicates, so loading twice leaves the same
    // members. Only loads tells the two apart, and it shows whether a caller asked isLoaded first.
    bool load(Engine*) override {
        ++loads;
        members.insert(pending.begin(), pending.end());
        loaded = true;
        return true;
    }
    // Until load has run the set is empty and no song is contained, whatever pending holds.
    bool contains(const Song* song) const override { return members.count(song) != 0; }

    std::wstring name;
    std::wstring file;
    std::vector<Song*> pending;
    std::unordered_set<const Song*> members;
    bool loaded = false;
    int loads = 0;
};

struct SongSpec {
    const wchar_t* title;
    const wchar_t* artist;
    const wchar_t* album;
    const wchar_t* genre;
    int year = 0;
};

class ExprLibrary {
public:
    Engine engine{nullptr, false, false};

    // Members are destroyed in reverse order, so the vectors free the filters and playlists before
    // engine is destroyed. Clearing the engine's lists here keeps it from being left with pointers
    // to freed objects.
    ~ExprLibrary() {
        engine.filters.clear();
        engine.playlists.clear();
    }

    Song* add(const SongSpec& spec) {
        Song* song = new Song();
        song->setName(spec.title);
        song->year = static_cast<int16_t>(spec.year);
        song->artist = artistNamed(spec.artist);
        song->genre = genreNamed(spec.genre);
        Album* album = albumNamed(spec.album);
        song->album = album;
        album->songs.push_back(song);
        // An album is listed once per artist: a second song on Help! is added to the album's
        // songs, but the album is not added to the artist again.
        if (std::find(song->artist->albums.begin(), song->artist->albums.end(), album) == song->artist->albums.end())
            song->artist->albums.push_back(album);
        engine.songs.push_back(song);
        return song;
    }

    // The returned pointer stays valid when more filters are added, because a growing vector moves
    // the unique_ptr and not the filter.
    TextFilter* addFilter(const wchar_t* name, const char* text) {
        filters.push_back(std::make_unique<TextFilter>(name, text));
        engine.filters.push_back(filters.back().get());
        return filters.back().get();
    }

    MemoryPlaylist* addPlaylist(const wchar_t* name, const wchar_t* file, std::vector<Song*> songs) {
        playlists.push_back(std::make_unique<MemoryPlaylist>(name, file, std::move(songs)));
        engine.playlists.push_back(playlists.back().get());
        return playlists.back().get();
    }

    // Names are compared exactly, case included, and a match is reused, so songs that give the
    // same artist name share one Artist.
    Artist* artistNamed(const wchar_t* name) {
        for (Artist* a : engine.artists)
            if (std::wstring(a->name) == name) return a;
        Artist* a = new Artist();
        a->setName(name);
        engine.artists.push_back(a);
        return a;
    }

    Genre* genreNamed(const wchar_t* name) {
        for (Genre* g : engine.genres)
            if (std::wstring(g->name) == name) return g;
        // The number passed is the count of genres before this one is added: 0 for the first, 1
        // for the second.
        Genre* g = new Genre(static_cast<int>(engine.genres.size()));
        g->setName(name);
        engine.genres.push_back(g);
        return g;
    }

    // The name alone decides, so albums of the same name by two artists become one Album that both
    // artists list.
    Album* albumNamed(const wchar_t* name) {
        for (Album* a : engine.albums)
            if (std::wstring(a->name) == name) return a;
        Album* a = new Album();
        a->setName(name);
        engine.albums.push_back(a);
        return a;
    }

    std::vector<std::unique_ptr<TextFilter>> filters;
    std::vector<std::unique_ptr<MemoryPlaylist>> playlists;
};

}  // namespace exprtest
