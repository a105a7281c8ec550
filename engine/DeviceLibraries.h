#pragma once
// Device libraries: the music of an outside device kept as a library of its
// own. A device kind registers a manager that finds, creates and reads the
// descriptors (thunks) of its devices; each thunk owns the device's library
// and keeps two files in the devices folder: "<name>.bin" (the descriptor)
// and "<name>.v3lib" (the library's cache file).
#include <string>
#include <vector>

class DataInput;
class DataOutput;

namespace Veltracore {

class DeviceThunk;
class Engine;
class EngineListener;
class Song;
class UserPlaylist;

class DeviceManager {
public:
    virtual ~DeviceManager();
    // The number that names the kind in descriptors.
    virtual int deviceID() const = 0;
    // A new thunk read from the rest of a descriptor (null or a throw on
    // failure).
    virtual DeviceThunk* create(std::wstring name, DataInput& in) = 0;
    // Looks for devices of the kind and appends their thunks.
    virtual void scan(std::vector<DeviceThunk*>* list, EngineListener* listener, void* context) = 0;
    // Called when every thunk is closed.
    virtual void shutdown() = 0;
};

class DeviceThunk {
public:
    explicit DeviceThunk(DeviceManager* manager, std::wstring name) : manager(manager), name(std::move(name)) {}
    virtual ~DeviceThunk();
    DeviceThunk(const DeviceThunk&) = delete;
    DeviceThunk& operator=(const DeviceThunk&) = delete;

    // The kind's descriptor body.
    virtual void writeExternal(DataOutput& out) = 0;
    // Closes the device's library (flushed first); when removing, deletes
    // the library file (unless kept) and the descriptor.
    virtual void close(bool remove, bool keepEngineFile, void* context);
    // A device accepts no removals and moves no playlists unless its kind
    // says otherwise.
    virtual bool acceptsRemove(Song*) { return false; }
    virtual bool remove(Song*) { return false; }
    virtual bool acceptsRemove(UserPlaylist*) { return false; }
    virtual bool remove(UserPlaylist*) { return false; }
    virtual bool load(UserPlaylist*) { return false; }
    virtual bool save(UserPlaylist*) { return false; }
    // 1 and 2: audio that cannot be read from the device.
    virtual int audiotype() const { return 2; }

    void setEngine(Engine* library) { engine = library; }
    void flushEngine();
    // Reads the library from its file, or starts an empty one there.
    void loadEngine(EngineListener* listener, void* context);
    std::wstring getCache() const;      // "<devices folder>/<name>.v3lib"
    std::wstring getThunkFile() const;  // "<devices folder>/<name>.bin"

    DeviceManager* manager;
    Engine* engine = nullptr;  // owned
    std::wstring name;
    bool open = false;
    bool embedded = false;
    bool hasData = false;
    bool needsSave = false;
    DeviceThunk* next = nullptr;
};

// Registered kinds (not owned) and open thunks (owned).
extern std::vector<DeviceManager*> managers;
extern std::vector<DeviceThunk*> thunks;
// The devices folder; empty until the embedding application sets it.
extern std::wstring devicesFolder;
// The highest thunk number seen.
extern int ThunkCount;

void scanThunks(EngineListener* listener, void* context);
void loadThunks(void* context);
DeviceThunk* loadThunk(const wchar_t* path, std::wstring name);
// A thunk record inside a cache file; throws "Unsupported version" or
// "Unsupported device".
DeviceThunk* loadThunk(DataInput& in);
void writeThunk(DataOutput& out, DeviceThunk* thunk);
bool saveThunk(DeviceThunk* thunk);
bool checkThunkName(const wchar_t* name);
std::wstring createNewThunk();
DeviceThunk* getDevice(Engine* engine);
bool hasThunkSongs();
bool hasThunkData();
void removeThunk(DeviceThunk* thunk, bool keepEngineFile, void* context);
void closeThunks(void* context);

}  // namespace Veltracore
