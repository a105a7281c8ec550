/*
 * Declares the abstract classes through which an engine talks to its host. Calls go out through
 * EngineListener, which can in turn lead back to a Client or a PlayerController. Adding a
 * playlist, searching for duplicates and storing songs each test the engine's listener for null
 * first, so they also run without one. The context pointer given to those operations is handed on
 * to the listener unchanged and is not looked into on the way. Notices return nothing, while bool
 * answers can end the loop that asked.
 */
#pragma once
// The callback interface through which a library reports changes of its
// contents, asks for decisions during long operations and reaches the host's
// optional client and player objects.
#include <string>

namespace Veltracore {

class Album;
class Artist;
class DJ;
class DeviceThunk;
class Engine;
class Genre;
class Song;
class SongFilter;
class UserPlaylist;

// The host's client. Only four of its operations have a use here; the others
// keep their positions.
class Client {
public:
    // Virtual, so that deleting a host object through this base runs the derived destructor.
    virtual ~Client();
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void reserved9() = 0;
    virtual void reserved10() = 0;
    virtual void reserved11() = 0;
    virtual void reserved12() = 0;
    // The trailing numbers count places after the destructor: twelve reserved entries come before
    // this one, which makes it 13. Adding, removing or moving an entry shifts all those behind it.
    virtual SongFilter* getProcessFilter() = 0;  // 13
    virtual void reserved14() = 0;
    virtual void reserved15() = 0;
    virtual std::wstring locatePlaylist(std::wstring missingPath) = 0;  // 16
    virtual int getSongIndex(Song* song) = 0;                           // 17
    virtual void reserved18() = 0;
    virtual void reserved19() = 0;
    virtual void reserved20() = 0;
    virtual bool getSetupFlag() = 0;  // 21
};

// The host's player; nothing in this product calls it.
class PlayerController {
public:
    virtual ~PlayerController();
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void reserved9() = 0;
    virtual void reserved10() = 0;
    virtual void reserved11() = 0;
    virtual void reserved12() = 0;
    virtual void reserved13() = 0;
    virtual void reserved14() = 0;
    virtual void reserved15() = 0;
    virtual void reserved16() = 0;
    virtual void reserved17() = 0;
};

// The operations without a body must be implemented by the host; getPlayer has a default, and
// getProcessFilter is not virtual because it is worked out from getClient.
class EngineListener {
public:
    virtual ~EngineListener();
    virtual void addGenre(Engine* engine, Genre* genre, void* context) = 0;
    virtual void removeGenre(Engine* engine, Genre* genre, void* context) = 0;
    virtual void removeSong(Engine* engine, Song* song, void* context) = 0;
    virtual void addArtist(Engine* engine, Artist* artist, void* context) = 0;
    virtual void removeArtist(Engine* engine, Artist* artist, void* context) = 0;
    virtual void addAlbum(Engine* engine, Album* album, void* context) = 0;
    virtual void removeAlbum(Engine* engine, Album* album, void* context) = 0;
    // Engine::addPlaylist calls this after the playlist has joined the engine's list, so a
    // listener that looks there already finds it.
    virtual void addPlaylist(Engine* engine, UserPlaylist* playlist, void* context) = 0;
    virtual void removePlaylist(Engine* engine, UserPlaylist* playlist, void* context) = 0;
    // path is a buffer of 1024 characters holding the missing full path.
    virtual bool findFile(Engine* engine, wchar_t* path, void* context) = 0;
    // The duplicate search calls this with added true after each song it has examined. Returning
    // false stops the search, but the groups found until then are still sorted and delivered.
    virtual bool scanFile(const Engine* engine, bool added, void* context) = 0;
    virtual int checkProgress(const Engine* engine, Song* song, int status, void* context) = 0;
    virtual void startTask(const Engine* engine, int a, int b, const wchar_t* text, int c, void* context) = 0;
    virtual void stopTask(const Engine* engine, int a, int b, const wchar_t* text, int c, bool d, void* context) = 0;
    virtual void stopAnalysisEarly(void* context) = 0;
    virtual void revalidateFilters(const Engine* engine) = 0;
    virtual void addDevice(DeviceThunk* device, void* context) = 0;
    virtual void removeDevice(DeviceThunk* device, void* context) = 0;
    virtual void addDJ(DJ* dj, void* context) = 0;
    virtual void removeDJ(DJ* dj, void* context) = 0;
    virtual bool updateDJ(DJ* dj, std::string text, void* context) = 0;
    virtual void showMessage(const wchar_t* text, void* context) const = 0;
    virtual void setMonitorBusy(void* context, bool busy) = 0;
    // autoburn asks this after each song it tried to store; true ends the walk, and songs not
    // reached keep their unstored mark for a later run.
    virtual bool isCanceled(void* context) = 0;
    virtual void updateProgressBar(double fraction, void* context) = 0;
    virtual void proxyChanged() = 0;
    // May return null; getProcessFilter checks for that before it uses the client.
    virtual Client* getClient() = 0;
    virtual PlayerController* getPlayer();

    // The client's process filter, null when there is no client.
    SongFilter* getProcessFilter();
};

}  // namespace Veltracore
