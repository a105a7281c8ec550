#pragma once
// Albums group the songs of one album name (and folder); genres are the
// genre names of a library with what the look-up server said about them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/CustomFieldContainer.h"
#include "engine/Profile.h"

namespace Veltracore {

class Album;
class Artist;
class Genre;
class ModelHost;
class Song;
class SongChecker;

enum AlbumFlag : uint32_t {
    kAlbumHidden = 0x1,
    kAlbumLongCollection = 0x2,
};

constexpr int kAlbumUserFields = 200;

// Old album ids of a library file of version 4 or lower while it is read.
extern std::map<int, Album*>* albumMap;

class Album : public CustomFieldContainer, public ProfileProvider {
public:
    int32_t year = 0;
    wchar_t* name = nullptr;
    Profile* profile = nullptr;
    uint32_t flags = 0;
    std::vector<Song*> songs;  // in track order, not owned

    Album();
    ~Album() override;
    void selfDestruct(void* context) const;

    void setName(const wchar_t* text);
    const wchar_t* getSortName() const;

    void add(Song* song);
    void remove(Song* song);
    void sort();
    void addSongs(std::vector<Song*>& out, const SongChecker* filter) const;
    bool contains(const Artist* artist) const;
    bool contains(const Artist* artist, int column) const;
    bool contains(const Genre* genre) const;
    bool containsMultipleArtists() const;
    bool containsMultipleGenres() const;
    Artist* getCommonArtist() const;
    int getArtistCount() const;
    int getMaxTrack() const;
    bool isFiltered(const SongChecker& filter) const;
    bool isProcessed() const;
    bool hasDerivedAUID() const;
    std::string getDerivedAUID() const;
    void calibrate(ModelHost& engine);

    // CustomFieldContainer
    void deleteCustomField(int id, void* value) override;
    void* readCustomField(DataInput& in, int id, CustomContext* context) override;
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const override;

    // The album record, following the version of the enclosing file.
    virtual void readExternal(DataInput& in, int version);
    virtual void writeExternal(DataOutput& out, int version) const;

    // ProfileProvider
    const Profile* getProfile() const override { return profile; }
    void* getProfileAssociation() const override { return const_cast<Album*>(this); }
    int getProfileType() const override { return 2; }
    int getProfileCoreGenres() const override;
};

// An offered album; nothing in this product constructs one.
class RecommendableAlbum : public Album {
public:
    wchar_t* firstText = nullptr;
    wchar_t* secondText = nullptr;

    ~RecommendableAlbum() override;
    void readExternal(DataInput& in, int version) override;
    void writeExternal(DataOutput& out, int version) const override;
};

class Genre {
public:
    wchar_t* name = nullptr;
    int32_t id;
    uint8_t hidden = 0;
    int32_t lookupTime = 0;
    int32_t serverID = 0;
    int32_t coreGenre = 0;

    explicit Genre(int id);
    ~Genre();
    Genre(const Genre&) = delete;
    Genre& operator=(const Genre&) = delete;

    void setName(const wchar_t* text);
    void selfDestruct(void* context) const;
    void readExternal(DataInput& in, int version);
    void writeExternal(DataOutput& out) const;
};

// Albums named by text: a song location, "artist@@album", or an album name.
int getAlbums(ModelHost* engine, std::wstring text, std::vector<const Album*>& out);

// Orders of songs in an album and of albums in a library.
struct TrackCompare {
    bool operator()(const Song* a, const Song* b) const;
};
int compare(const Album* a, const Album* b, bool byFolder);
struct AlbumCompare {
    bool byFolder = true;
    bool operator()(const Album* a, const Album* b) const { return compare(a, b, byFolder) < 0; }
};

}  // namespace Veltracore
