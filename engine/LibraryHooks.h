#pragma once
// What the library asks of the objects that other areas of the engine own:
// the song filters and user playlists of the expression language, the mixes'
// genre filter and mood-energy calibration, and the cache-file reader that
// opens an archive library. The
// library holds and calls them only through these interfaces; the classes of
// those areas implement them.
#include <string>
#include <vector>

class DataInput;
class DataOutput;

namespace Veltracore {

class Album;
class Artist;
class Engine;
class EngineFilter;
class EngineListener;
class GenreFilter;
class Song;
class SongFilter;
class UserPlaylist;

// A song filter as the library uses it: the library filter that hides songs,
// the skip filter of adding music, the process filter and the user's filters.
class LibraryFilter {
public:
    virtual ~LibraryFilter();
    // The full test of a library song; true when the filter accepts it.
    virtual bool applyFilter(Engine* engine, Song* song) = 0;
    // The test of a file that is not yet in the library.
    virtual bool applyFilter(std::wstring path, long modified, long size) = 0;
    virtual int getConditionCount() const = 0;
    virtual std::wstring getFilterName() const = 0;
};

// A user playlist as the library uses it.
class LibraryPlaylist {
public:
    virtual ~LibraryPlaylist();
    // The playlist's file, empty when it has none.
    virtual std::wstring getPlaylistFile() const = 0;
    virtual std::wstring getPlaylistName() const { return std::wstring(); }
    // 0 and 5 are the kinds the cache file keeps.
    virtual int getPlaylistKind() const = 0;
    // Modification time of its file when it was last read.
    virtual long getFileTime() const = 0;
    virtual void setFileTime(long time) = 0;
    // Reads the playlist's songs from its file again.
    virtual void refreshContents(Engine* engine, void* context) = 0;
    // Forgets a song that leaves the library.
    virtual void removePointer(const Song* song) = 0;
    virtual void selfDestruct(void* context) = 0;
    // The playlist as the listener knows it.
    virtual UserPlaylist* asUserPlaylist() = 0;
};

// What the nearest-artist and nearest-album searches ask of the mixes' genre
// filter.
class ItemFilter {
public:
    virtual ~ItemFilter();
    virtual bool checkArtist(const Artist& artist) const = 0;
    virtual bool checkAlbum(const Album& album) const = 0;
};

// How the library applies the song filter that the client hands out as its
// process filter; set by the expression language. While it is null, such a
// filter counts as one without conditions.
extern LibraryFilter* (*libraryFilterOf)(SongFilter* filter);

// The mix filter that a filter text names: an expression after '?', the
// name of a filter of the library, or of one of its genres; null when the
// text is none of these. The caller owns the filter. Set by the mixes, which
// own the filter class; while it is null no filter is made.
extern EngineFilter* (*filterFromText)(Engine* engine, const std::wstring& text);

// Builds a new list of songs near the given ones (see Engine::morphPlaylist).
// Set by the mixes; while it is null the answer is empty.
extern std::vector<Song*> (*playlistMorpher)(Engine* engine, std::vector<Song*>& songs, int weight, bool noAggregate,
                                             GenreFilter* filter, int rejectA, int rejectB, bool mixFlag,
                                             void* context);

// Makes the user playlist of a playlist file and reads its entries; null
// when the file cannot be read. Set by the playlist layer; while it is null
// no playlist file is added.
extern LibraryPlaylist* (*openPlaylistFile)(Engine* engine, const wchar_t* path);

// Reads a user playlist's entries from its file again (see
// Engine::refreshContents). Set by the playlist layer; while it is null
// nothing is read and the answer is false.
extern bool (*refreshPlaylistFile)(UserPlaylist* playlist);

// Appends the names of the filters that may become the parent of `edited`
// (see Engine::getCandidateFilters). Set by the filter layer; while it is
// null nothing is appended.
extern void (*candidateFilterNames)(Engine* engine, SongFilter* edited, std::vector<std::wstring>& names);

// The records of song filters and user playlists in the cache file, set by
// the expression language. While they are null a library with filters or
// saved playlists cannot be written, and a file that holds some cannot be
// read.
struct ListRecordHooks {
    // The filter record (version 5) and a new filter read from its record.
    void (*writeFilter)(DataOutput& out, const LibraryFilter* filter) = nullptr;
    LibraryFilter* (*readFilter)(DataInput& in) = nullptr;
    void (*resolveFilter)(LibraryFilter* filter, Engine* engine) = nullptr;
    // The playlist record (version 7) and a new playlist read from its record.
    void (*writePlaylist)(DataOutput& out, const LibraryPlaylist* playlist, Engine* engine) = nullptr;
    LibraryPlaylist* (*readPlaylist)(DataInput& in) = nullptr;
    void (*resolvePlaylist)(LibraryPlaylist* playlist, Engine* engine) = nullptr;
};
extern ListRecordHooks listRecordHooks;

// Records the library's mood-energy corners at the end of a calibration while
// acousticPowerWords is on; set by the mixes, which own those corners.
extern void (*moodEnergyCalibrator)(const Engine* engine);

// Opens a library file (the cache-file reader); null when it cannot be read.
using EngineLoader = Engine* (*)(const wchar_t* path, bool isArchive, bool isDevice, EngineListener* listener,
                                 void* context);
// The loader of archive libraries; null until the cache-file reader sets it,
// and then no archive is opened.
extern EngineLoader archiveLoader;

}  // namespace Veltracore
