#pragma once
// The music library: the songs, albums, artists and genres of one collection,
// kept sorted for binary searches, with the user's playlists, filters and
// watch folders, its statistics, its dirty state and the listener that hears
// every change of its contents.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/ColumnLayout.h"
#include "engine/CustomFieldContainer.h"
#include "engine/EngineListener.h"
#include "engine/LibraryHooks.h"
#include "engine/ModelHost.h"

namespace Veltracore {

class Album;
class Artist;
class DeviceThunk;
class Fingerprint;
class Genre;
class Lyrics;
class MusicData;
class Profile;
class ProfileProviderDistance;
class Song;
class TagDecoder;
class TagWriter;

// ---- Settings of adding music ----
extern bool fastLoad;
extern bool noPopups;
extern bool loadXSPF;
extern bool confirmPlaylistsOnScan;
extern bool addPlaylistsOnScan;
extern bool allowDeleteDuringRefresh;
extern bool logexRefresh;
extern bool archiveComments;
extern bool readArchivedData;
// Calibration also calibrates the mood-energy corners.
extern bool acousticPowerWords;

// A source of a file's metadata that replaces the file system when the
// caller already knows the file's data.
class FileImporter {
public:
    virtual ~FileImporter() = 0;
    virtual long getDateAdded() = 0;     // seconds since 1970, 0 = now
    virtual long getLastModified() = 0;  // 0 = ask the file system
    virtual long getSize() = 0;
    virtual TagDecoder* getDecoder() = 0;  // owned by the importer
};

class WatchFolder {
public:
    std::wstring path;
    bool flagA;
    bool flagB;
    WatchFolder(std::wstring p, bool a, bool b) : path(std::move(p)), flagA(a), flagB(b) {}
};

class Feed;

// Orders of the library's lists.
struct SongFileCompare {
    bool operator()(const Song* a, const Song* b) const;
};
struct ArtistSmushCompare {
    bool operator()(const Artist* a, const Artist* b) const;
};
struct ArtistFullCompare {
    bool operator()(const Artist* a, const Artist* b) const;
};

class Engine : public CustomFieldContainer, public ColumnLayoutContainer, public ModelHost {
public:
    // Looks up wide texts by view, without building a string to search for.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
    };
    // Folder and file names shared by the songs, each with the number of its
    // first use (1, 2, ...).
    std::unordered_map<std::wstring, int, NameHash, std::equal_to<>> cachedStrings;
    std::vector<Artist*> artists;
    std::vector<Album*> albums;
    std::vector<LibraryPlaylist*> playlists;
    std::vector<LibraryFilter*> filters;
    std::vector<Feed*> feeds;
    std::vector<Genre*> genres;
    std::vector<Song*> songs;
    std::vector<WatchFolder*> watchFolders;
    bool watchFolderDefaultA = true;
    bool watchFolderDefaultB = true;
    std::vector<Artist*> remoteArtists;
    int32_t cacheFileTime = 0;
    bool obsolete = false;
    LibraryFilter* libraryFilter = nullptr;
    double deviations[35] = {};
    double averages[35] = {};
    bool reading = false;
    bool isDevice;
    int32_t dirtyTime = 0;
    int32_t contentID = 0;
    int32_t coreGenreVersion = 0;
    bool restrictAlbumsToDirectories = true;
    DeviceThunk* deviceThunk = nullptr;
    uint8_t accountFlags = 0;
    unsigned char accountID[16] = {};
    bool isArchive;
    int32_t artistSort = 0;
    bool archivePending = true;
    Engine* archive = nullptr;
    int32_t nextGenreID = 0;
    EngineListener* listener;
    wchar_t* file = nullptr;
    bool dirty = false;
    bool needsWork = false;
    // The lyrics word index, owned; present while the lyrics setting is on.
    Lyrics* lyricsIndex = nullptr;

    Engine(EngineListener* listener, bool isArchive, bool isDevice);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void setFile(const wchar_t* path);
    void setArtistSort(int mode) { artistSort = mode; }
    bool setRestrictAlbumsToDirectories(bool on);
    Album* newAlbum() const;

    int check_Progress(Song* song, int status, void* context);
    Client* getClient() const override;
    PlayerController* getPlayer() const;

    // ---- creation ----
    Genre* createGenre(const wchar_t* name, void* context) override;
    Artist* createArtist(const wchar_t* name, void* context) override;
    Album* createAlbum(const wchar_t* name, Song* song, void* context) override;

    // ---- look-up ----
    Genre* getGenreByName(std::wstring name) const;
    Artist* getArtist(const wchar_t* name, void* context) const override;
    bool getArtists(int id, std::vector<Artist*>& out) const;
    Song* getSongByFile(const wchar_t* folder, const wchar_t* fileName) const;
    Song* getSong(std::wstring path) const override;
    Song* getSong(const unsigned char* id) const;
    Song* getSong(const Song* other, const Fingerprint* print, void* context) const;
    Song* getSong(const wchar_t* artistName, const wchar_t* title, int seconds, void* context) const;
    LibraryPlaylist* getPlaylistByFile(const wchar_t* path) const;
    LibraryFilter* getFilterByName(std::wstring name) const;
    const wchar_t* getCachedString(std::wstring text);
    // The same for a part of a longer text: a copy is made only for a new text.
    const wchar_t* internText(std::wstring_view text);
    const std::vector<Album*>& libraryAlbums() const override { return albums; }

    // ---- positions ----
    int indexOf(const Song* song) const;
    int indexOf(const Artist* artist) const override;
    int indexOf(const Album* album) const override;
    Artist* getSerializedArtist(int index) override;
    Album* getSerializedAlbum(int index) override;
    Genre* getSerializedGenre(int index) override;
    Song* getSerializedSong(int index, bool lenient);

    // ---- removal ----
    bool remove(Song* song, void* context);
    // Removes many songs with one pass over the song list; each song goes as
    // remove(Song*) would take it. True when any song was in the library.
    bool remove(std::vector<Song*>& songs, void* context);
    bool remove(Album* album, void* context);
    bool remove(Artist* artist, void* context);
    bool remove(Genre* genre, void* context);
    bool remove(LibraryPlaylist* playlist, void* context);

    // ---- locations ----
    bool setSongLocation(Song* song, const wchar_t* folder, const wchar_t* fileName);
    bool setSongFullLocation(Song* song, const wchar_t* fullPath);
    void reSortSongs();

    // ---- state ----
    void setDirty(bool work);
    bool isDirty() const;
    void updateContentID();
    bool isObsolete();
    void updateNeedsWork();

    // ---- library filter ----
    void setFilter(LibraryFilter* filter);
    void resetFilter();

    // ---- archive library ----
    Engine* getArchive(void* context);
    void clearArchive();

    // ---- adding music and tag synchronisation ----
    bool addMusic(const wchar_t* path, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                  LibraryFilter* skipFilter, FileImporter* importer, void* context);
    bool addFile(const wchar_t* folder, const wchar_t* fileName, const wchar_t* fullPath, std::vector<Song*>* added,
                 std::vector<Song*>* newSongs, LibraryFilter* skipFilter, FileImporter* importer, void* context);
    bool addDirectory(const wchar_t* folder, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                      LibraryFilter* skipFilter, void* context);
    bool _addDirectory(const wchar_t* folder, std::vector<Song*>* added, std::vector<Song*>* newSongs,
                       LibraryFilter* skipFilter, void* context);
    void addTracks(std::vector<Song*>& newSongs);
    bool setFields(const wchar_t* path, Song* song, TagDecoder* decoder, void* context, bool fast);
    bool refresh(Song* song, std::vector<Song*>* toRemove, bool force, void* context);
    bool refresh(bool force, void* context);

    // ---- calibration and profiles ----
    void calibrate();
    Profile* getBorrowedProfile(double* values, int samples) const override;
    Profile* getAggregateProfile(std::vector<MusicData*>& items, int minimum) const;
    Profile* getAggregateProfile(std::vector<Song*>& items, int minimum) const override;
    std::vector<Artist*> nearestArtists(const ItemFilter* filter, int count, ProfileProviderDistance& distance) const;
    std::vector<Artist*> nearestArtists(const ItemFilter* filter, const Profile* profile, int count) const;
    std::vector<Album*> nearestAlbums(const ItemFilter* filter, int count, ProfileProviderDistance& distance) const;
    std::vector<Album*> nearestAlbums(const ItemFilter* filter, const Profile* profile, int count) const;

    // ---- lyrics, stored data, duplicates and housekeeping ----
    // Reads the lyrics of every song marked as having some again. False.
    bool updateLyrics();
    // Creates (on) or drops (off) the lyrics index.
    void setLyrics(bool on);
    // Writes the song's analysis, fingerprint and identifier into its file's
    // tags; true when there was nothing to do or the file now holds them.
    bool storeData(Song* song);
    // Appends the groups of songs whose fingerprints match, group after
    // group; marks their members with kSongHasDuplicate.
    void getDuplicates(std::vector<Song*>& out, void* context);
    // Appends the visible songs that could not be analysed, sorted.
    void getUnanalyzable(std::vector<Song*>& out, bool withoutDataOnly) const;
    // A name for a filter that no other filter has and that is not the
    // reserved name: the trimmed name (or the default), else with " 2",
    // " 3", ... appended. `self` is the filter being named, if any.
    std::wstring makeFilterUnique(std::wstring name, SongFilter* self, std::wstring defaultName,
                                  std::wstring reservedName) const;
    // The same for user playlists, without a reserved name.
    std::wstring makePlaylistUnique(std::wstring name, UserPlaylist* self, std::wstring defaultName) const;
    // Reads a user playlist's file again; true when it was read or needed no
    // reading (no file, or unsaved changes).
    bool refreshContents(UserPlaylist* playlist);
    // Appends the names of the filters that may become the parent of
    // `edited`: every other filter that does not depend on it.
    void getCandidateFilters(SongFilter* edited, std::vector<std::wstring>& names);
    // The mix filter of a filter text (see filterFromText); null for an empty
    // text or one that names nothing. The caller owns it.
    EngineFilter* createFilter(std::wstring text);
    // A new list of songs near the given ones, one mix per analysed song,
    // without the given songs and duplicates. A weight above 0 mixes by
    // profile (the songs' aggregate profile unless noAggregate); rejectA
    // above 0 keeps an artist out for a window of rejectA units of kind
    // rejectB (0 songs, 1 minutes, 2 megabytes).
    std::vector<Song*> morphPlaylist(std::vector<Song*>& songs, int weight, bool noAggregate, GenreFilter* filter,
                                     int rejectA, int rejectB, bool mixFlag, void* context);
    // Adds a playlist file as a user playlist: null when a playlist has the
    // file already, when create is false, the file is missing or cannot be
    // read.
    LibraryPlaylist* addPlaylist(const wchar_t* path, bool create, void* context);
    // Forgets every cached core genre when the look-up server's genre
    // version changes.
    void setCoreGenreVersion(int version);

    // ---- the engine's own custom fields and column layout ----
    void deleteCustomField(int id, void* value) override;
    void* readCustomField(DataInput& in, int id, CustomContext* context) override;
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const override;
    ColumnLayout* getColumnLayout() const override;
    void setColumnLayout(ColumnLayout* layout) override;

    // ---- the cache file (EngineCache.cpp) ----
    // Items after the version byte; throws a text on feeds or a failure.
    void writeExternal(DataOutput& out, int version) const;
    // The version byte and the items; false for a version outside 32 to 36
    // or when writing threw.
    bool writeOn(DataOutput& out, int version) const;
    bool save(const wchar_t* path) const;
    // Replaces the cache file by a complete new one (temporary file, then
    // rename); refuses unless forced when another program changed the file.
    bool flush(bool force, void* context);
    void readExternal(DataInput& in, int version, bool isArchive, void* context);
    // Submits the archive's processed songs that have fingerprints.
    void stuffArchive(void* context);
    // The texts of the cached-string table of the file this library was
    // read from; the songs point into them. Owned.
    std::vector<const wchar_t*> loadedTexts;
    // While a record is written: object positions by hash, filled by the
    // writer so that every reference is found without a search.
    struct WritePositions;
    mutable const WritePositions* writePositions = nullptr;

private:
    // Brings the song's lyrics data and the index in step with its text.
    void syncLyrics(Song* song, const std::wstring& text);
    void insertSong(Song* song);
    // Where an artist of the name is or would go in the artist list.
    std::vector<Artist*>::const_iterator artistPlace(const wchar_t* name) const;
    // Whether the artist has the name under artistSort: the same sort name
    // ignoring punctuation, or (artistSort != 0) exactly the same name.
    bool artistNamed(const Artist* artist, const wchar_t* name) const;
    // With refreshed, one of many removals: the artists whose album lists
    // were already checked in full.
    void removeSongParts(Song* song, std::map<const Genre*, int>* genreUse,
                         std::unordered_set<const Artist*>* refreshed, void* context);
    void dropGenre(Genre* genre, void* context);
    // Undoes a song whose adding failed part way (addFile): out of the lists,
    // its album, artists and genre, each removed when nothing else holds it.
    void discardNewSong(Song* song, std::vector<Song*>* newSongs, std::vector<Song*>* added, void* context);
    // Folders being walked by the current scan (device and inode pairs).
    std::vector<std::pair<unsigned long long, unsigned long long>> scanStack;

    // What createArtist and createAlbum found or made for a name, so that
    // adding many songs does not search the sorted lists for every song. A
    // remembered artist or album is used only after it is checked to have
    // that name still; removals and a change of the sort rules forget all.
    std::unordered_map<std::wstring, Artist*, NameHash, std::equal_to<>> foundArtists;
    std::unordered_map<std::wstring, Album*, NameHash, std::equal_to<>> foundAlbums;
    std::wstring foundAlbumKey;  // the key being looked up, kept for its buffer
    int32_t foundArtistsSort = 0;
    bool foundAlbumsByFolder = true;
    void forgetFoundNames();
};

// Removes the playlists that have a file (withFile) or that the cache file
// keeps (kinds 0 and 5); true when every removal succeeded.
bool removePlaylists(Engine* engine, bool withFile, void* context);

// Stores the song's data into the writer's file, or into targetPath when
// that is not empty.
bool storeData(Engine* engine, TagWriter* writer, Song* song, std::wstring targetPath);
// Stores the data of the songs marked kSongUnstored; mode 1 only processed
// songs, mode 2 also only songs of processed albums. The number stored.
int autoburn(Engine* engine, int mode, void* context);
// The same main artist and titles equal ignoring punctuation.
bool songsMatch(const Song* a, const Song* b);
// withFile: playlists with a file; saved: the others of kinds 0 and 5.
void countPlaylists(Engine* engine, int& withFile, int& saved);
// Order by main artist, album, title and folder (sort names, ignoring
// punctuation); the second form orders lists by their first songs.
bool SomeAlgorithm(const Song* a, const Song* b);
bool SomeAlgorithm2(const std::vector<Song*>& a, const std::vector<Song*>& b);

// ---- free helpers ----
int currentTime();
double getRandom();
bool isDirectory(const wchar_t* path);
void getDateString(wchar_t* buffer, int size, long time, bool longForm);
std::wstring expandPattern(IString& pattern, const wchar_t* text);
std::wstring expandDate(IString& pattern, long time);
std::wstring stripTrailingSlash(const wchar_t* path);
// The song custom field whose artist decides visibility for the artist list
// settings 14 to 17 (composer, conductor, orchestra, lyricist); 0 otherwise.
int roleFieldOf(int showInArtistList);

// Text of a tag value: trimmed, and the default when it is then empty.
std::wstring fix(const std::wstring& text, const wchar_t* defaultText, bool& usedDefault);
TagDecoder* getTagWriter(const wchar_t* path, bool fast);
bool tagWriterCanCreateNewFile(const wchar_t* path);
bool albumTagsDiffer(const wchar_t* lib, const wchar_t* tag);
bool genreTagsDiffer(const wchar_t* lib, const wchar_t* tag);
bool artistTagsDiffer(const Engine* engine, const wchar_t* lib, const wchar_t* tag);
bool contributorTagsDiffer(const Engine* engine, const wchar_t* lib, const wchar_t* tag);
bool nameTagsDiffer(const Song* song, const wchar_t* lib, const wchar_t* tag);

// ---- calibration statistics and profiles ----
extern const double coreAverage[35];
extern const double coreVariance[35];
extern const double defaultScale[35];

Profile* getBorrowedProfile(double* values, int samples, const double* averages, const double* deviations);
bool getRawProfile(short* out, std::vector<MusicData*>& items, int minimum);
Profile* getAggregateProfile(std::vector<MusicData*>& items, int minimum, const double* averages,
                             const double* deviations);
double distanceSquared(const MusicData* a, const MusicData* b);
int getSongGenre(Song* song, bool songOnly);
int getArtistGenre(Artist* artist);
void updateLocalSocialData(Engine* engine);

}  // namespace Veltracore
