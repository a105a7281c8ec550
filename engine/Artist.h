#pragma once
// One artist name of a library: its albums and genres, a style profile and
// what the look-up server said about it, with its specific sub-artists.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/CustomFieldContainer.h"
#include "engine/Profile.h"

namespace Veltracore {

class Album;
class Genre;
class ModelHost;
class Song;
class SongChecker;

enum ArtistFlag : uint32_t {
    kArtistHidden = 0x1,
    kArtistFetchedByID = 0x4,
    kArtistHasAUID = 0x8,
    kArtistBorrowedProfile = 0x10,
    kArtistLocalCoreGenres = 0x20,
    kArtistVarious = 0x80,
};

enum ArtistField : int {
    kArtistRelated = 200,
    kArtistUserFields = 201,
    kArtistOwningEngine = 202,
    kArtistGenreProfile = 203,
    kArtistGeoProfile = 204,
    kArtistRelationships = 205,
};

// The server's id of "Various Artists".
constexpr int kVariousArtistsID = 3799;
// Sub-artists nest no deeper than this in a record.
constexpr int kMaxSubArtistDepth = 8;

// Which artist role artist lists show: -1 all roles, 1 the main artist, 14 to
// 17 the composer, conductor, orchestra and lyricist.
extern int showInArtistList;

class Artist : public CustomFieldContainer, public ProfileProvider {
public:
    wchar_t* name = nullptr;
    Profile* profile = nullptr;
    int32_t songCount = 0;
    uint32_t flags = 0;
    int32_t lookupTime = 0;
    int32_t type = 0;
    int32_t id = 0;
    unsigned char auid[16] = {};
    double* serverValues = nullptr;  // 35 values and the sample count
    int32_t coreGenres = 0;
    int32_t artistData = 0;
    std::vector<Artist*> specific;  // owned
    std::vector<Genre*> genres;
    std::vector<Album*> albums;  // in album order, folders told apart

    Artist();
    ~Artist() override;
    void selfDestruct(void* context) const;

    void setName(const wchar_t* text);
    const wchar_t* getSortName() const;

    void setAUID(const unsigned char* id);
    void setHasAUID(bool on);
    bool hasAUID() const { return (flags & kArtistHasAUID) != 0; }
    const unsigned char* getAUID() const { return hasAUID() ? auid : nullptr; }
    std::string getAUIDString() const;

    void add(const Album* album);
    void remove(const Album* album);
    void refreshAlbums();
    void addGenre(const Song* song);
    bool contains(const Genre* genre) const;
    void calibrateGenres();

    void addSongs(std::vector<Song*>& out, const SongChecker* filter, int* count, int role) const;
    void addSongs(std::vector<Song*>& out, const SongChecker* filter, int* count) const;
    std::vector<Song*>* getSongs(const SongChecker* filter) const;  // caller deletes
    bool hasRole(int role) const;
    bool isAdditionallyFiltered(const SongChecker& filter) const;

    void clearSpecific();
    Artist* getSpecificByID(int artistID) const;

    void calibrate(ModelHost& engine, bool regenres);
    Profile* getBorrowedProfile(const double* average, const double* deviation) const;
    std::string getProfileString() const;
    std::wstring getUserField(std::wstring fieldName) const;

    // The artist record, following the version of the enclosing file.
    void readExternal(DataInput& in, int version);
    void writeExternal(DataOutput& out, int version) const;

    // CustomFieldContainer
    void deleteCustomField(int fieldID, void* value) override;
    void* readCustomField(DataInput& in, int fieldID, CustomContext* context) override;
    bool isCustomFieldSerialized(int fieldID, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int fieldID, void* value, CustomContext* context) const override;

    // ProfileProvider
    const Profile* getProfile() const override { return profile; }
    void* getProfileAssociation() const override { return const_cast<Artist*>(this); }
    int getProfileType() const override { return 1; }
    int getProfileCoreGenres() const override { return coreGenres; }

private:
    void readRecord(DataInput& in, int version, int depth);
};

}  // namespace Veltracore
