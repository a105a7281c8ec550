#pragma once
// Generators that remember how a list of songs came about and can produce it
// again: a fixed song list, the result of a mix with its seeds and the
// listener's corrections, all songs of some albums, all songs of some
// artists. A ListFilter decides which albums and songs they may list.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ColumnLayout.h"
#include "foundation/DataInput.h"

namespace Veltracore {

class Album;
class Artist;
class Engine;
class Genre;
class MusicData;
class ProfileProvider;
class Song;
class SongChecker;

class ListFilter {
public:
    virtual ~ListFilter();
    virtual bool checkAlbum(const Album& album) const = 0;
    virtual bool checkSong(const Song& song) const = 0;
    // The genre filter to pass on to artists, or null.
    virtual const SongChecker* getFilter() const = 0;
};

class EmptyListFilter : public ListFilter {
public:
    EmptyListFilter() = default;
    bool checkAlbum(const Album&) const override { return true; }
    bool checkSong(const Song&) const override { return true; }
    const SongChecker* getFilter() const override { return nullptr; }
};

enum ListGeneratorType { kByAlbum = 0, kByArtist = 1, kPlaylist = 2, kBySongs = 3 };

class ListGenerator {
public:
    virtual ~ListGenerator();
    virtual void getSongs(ListFilter& filter, std::vector<Song*>& out) = 0;
    virtual bool isFixed() const = 0;
    virtual std::wstring getDescription() const = 0;
    // Each removes the first occurrence; true when the list changed.
    virtual bool removeGenre(const Genre* genre) = 0;
    virtual void removeArtist(const Artist* artist) = 0;
    virtual void removeAlbum(const Album* album) = 0;
    virtual void removeSong(const Song* song) = 0;
    // A new generator of the same kind; the caller owns it.
    virtual ListGenerator* copy() const = 0;
    virtual int getType() const = 0;
};

// A fixed list of songs.
class Playlist : public ListGenerator {
public:
    std::wstring description;
    bool fixed = false;
    bool secondFlag = false;
    std::vector<Song*> songs;

    Playlist() = default;
    explicit Playlist(std::vector<Song*>& songs);
    Playlist(std::vector<Song*>& songs, std::wstring description);

    void setSongs(std::vector<Song*>& list) { songs = list; }
    void setDescription(std::wstring text) { description = std::move(text); }

    void getSongs(ListFilter& filter, std::vector<Song*>& out) override;
    bool isFixed() const override { return fixed; }
    std::wstring getDescription() const override { return description; }
    bool removeGenre(const Genre*) override { return false; }
    void removeArtist(const Artist*) override {}
    void removeAlbum(const Album*) override {}
    void removeSong(const Song* song) override;
    ListGenerator* copy() const override;
    int getType() const override { return kPlaylist; }

    virtual void resolve(Engine* engine);
    virtual void updateReferences(std::wstring oldName, std::wstring newName);
    virtual bool removeReferencesTo(std::wstring name);
};

// The result of a mix with its seeds, genres and the listener's corrections.
class BySongs : public Playlist {
public:
    std::wstring filterName;
    std::vector<std::wstring> genreNames;
    std::vector<MusicData*> seeds;
    std::vector<Song*> positives;
    std::vector<Song*> negatives;
    std::vector<Song*> exclusions;
    int32_t profileWeight = 0;

    BySongs() = default;
    BySongs(std::vector<MusicData*>& seeds, std::vector<Song*>& songs, std::wstring referenceName, int profileWeight,
            void* context);

    void addSeed(MusicData* item) { seeds.push_back(item); }
    void addPositive(Song* song) { positives.push_back(song); }
    void addNegative(Song* song);
    void addExclusion(Song* song);
    bool containsSeed(MusicData* item) const;
    bool containsPositive(Song* song) const;
    bool contains(const Genre* genre) const;

    void setGenres(std::vector<std::wstring>& names) { genreNames = names; }
    void setGenres(std::vector<const Genre*>& genres);
    bool removeGenre(std::wstring name);
    bool removeGenre(const Genre* genre) override;
    // The genres of the names that the library knows; false (and nothing
    // found) when none is known.
    bool getGenres(Engine* engine, std::vector<Genre*>& out) const;
    // Hands the known genres to the filter's setGenres; false when none.
    template <class Filter>
    bool setupFilter(Engine* engine, Filter* filter) const {
        std::vector<Genre*> found;
        if (!getGenres(engine, found)) return false;
        filter->setGenres(found);
        return true;
    }

    // Loads a mix distance for a remix: seeds then positives (or the item
    // then positives) as its seeds, the negatives and exclusions as its two
    // avoid lists. Nothing is cleared first.
    template <class Distance>
    void update(Distance& distance) const {
        distance.seeds.insert(distance.seeds.end(), seeds.begin(), seeds.end());
        loadCorrections(distance);
    }
    template <class Distance>
    void update(MusicData* item, Distance& distance) const {
        distance.seeds.push_back(item);
        loadCorrections(distance);
    }

    void removeSong(const Song* song) override;
    ListGenerator* copy() const override;
    int getType() const override { return kBySongs; }
    void resolve(Engine* engine) override;
    void updateReferences(std::wstring oldName, std::wstring newName) override;
    bool removeReferencesTo(std::wstring name) override;

    void writeExternal(DataOutput& out, Engine* engine) const;
    // A new generator read from the stream (caller owns); its lists hold
    // songs only after resolve.
    static BySongs* readFrom(DataInput& in);
    // Throws "Unsupported BySongs version" for a version other than 1 to 3.
    void readExternal(DataInput& in);

private:
    template <class Distance>
    void loadCorrections(Distance& distance) const {
        distance.seeds.insert(distance.seeds.end(), positives.begin(), positives.end());
        distance.negatives.insert(distance.negatives.end(), negatives.begin(), negatives.end());
        distance.exclusions.insert(distance.exclusions.end(), exclusions.begin(), exclusions.end());
    }

    // Library positions read from a record, until resolve.
    std::vector<int32_t> pending[5];
};

// All songs of some albums.
class ByAlbum : public ListGenerator {
public:
    std::vector<Album*> albums;
    bool filtered = false;
    int shown = 0;
    int total = 0;

    explicit ByAlbum(std::vector<Album*>& albums);
    void getSongs(ListFilter& filter, std::vector<Song*>& out) override;
    bool isFixed() const override { return false; }
    std::wstring getDescription() const override;
    bool removeGenre(const Genre*) override { return false; }
    void removeArtist(const Artist*) override {}
    void removeAlbum(const Album* album) override;
    void removeSong(const Song*) override {}
    ListGenerator* copy() const override;
    int getType() const override { return kByAlbum; }
};

// All songs of some artists.
class ByArtist : public ListGenerator {
public:
    std::vector<Artist*> artists;
    std::vector<Artist*> listedArtists;
    bool filtered = false;
    bool allArtists = false;
    int shown = 0;
    int total = 0;

    ByArtist(std::vector<Artist*>& artists, bool allArtists);
    ByArtist(std::vector<Artist*>& artists, std::vector<Artist*>& listedArtists, bool allArtists);
    void getSongs(ListFilter& filter, std::vector<Song*>& out) override;
    void getAlbums(ListFilter& filter, std::vector<Album*>& out);
    bool isFixed() const override { return false; }
    std::wstring getDescription() const override;
    bool removeGenre(const Genre*) override { return false; }
    void removeArtist(const Artist* artist) override;
    void removeAlbum(const Album*) override {}
    void removeSong(const Song*) override {}
    ListGenerator* copy() const override;
    int getType() const override { return kByArtist; }
};

// The membership tests of a profile-based generator.
class ByProfile {
public:
    std::vector<ProfileProvider*> seeds;
    std::vector<ProfileProvider*> positives;
    bool containsSeed(ProfileProvider* item) const;
    bool containsPositive(ProfileProvider* item) const;
};

// Songs by sort name ignoring punctuation; equal names by address.
struct ByArtistCompare {
    bool operator()(const Song* a, const Song* b) const;
};

// Labels of the descriptions.
extern IString iByAlbum;
extern IString iByAlbums;
extern IString iByArtist;
extern IString iByArtists;
extern IString iByAllArtists;
extern IString iMix;
extern IString iXofY;

// A stored playlist definition that the library tells of every removal of
// a song, album, artist or genre; null when there is none.
extern ListGenerator* apiPlaylist;

}  // namespace Veltracore
