// Device kinds, their thunks and the thunks' files.
#include "engine/DeviceLibraries.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "audio/FileFormat.h"
#include "engine/Engine.h"
#include "engine/EngineCache.h"
#include "foundation/CocoaUtil.h"
#include "foundation/DataInput.h"
#include "foundation/connect2.h"
#include "foundation/log.h"
#include "foundation/paths.h"

namespace Veltracore {

std::vector<DeviceManager*> managers;
std::vector<DeviceThunk*> thunks;
std::wstring devicesFolder;
int ThunkCount = 0;

void VeltracoreMixer::addDevice(DeviceManager* manager) { managers.push_back(manager); }

DeviceManager::~DeviceManager() = default;

// close destroys the library and clears the pointer, so after it engine is null here; a thunk
// deleted without being closed has its library destroyed at this point.
DeviceThunk::~DeviceThunk() { destroyEngine(engine, nullptr); }

namespace {

DeviceManager* managerOf(int id) {
    for (DeviceManager* m : managers)
        if (m->deviceID() == id) return m;
    return nullptr;
}

std::wstring inFolder(const std::wstring& name, const wchar_t* suffix) {
    std::wstring path = devicesFolder + L"/" + name + suffix;
    if (path.size() >= 1024) path.resize(1023);
    return path;
}

}  // namespace

// ---- thunk operations ----

void DeviceThunk::flushEngine() {
    if (engine == nullptr) return;
    try {
        engine->flush(false, nullptr);
    } catch (...) {
        // A failed flush goes no further than the log, so close can still destroy the library and
        // clear the pointer after calling this.
        if (logex) log(0, "DeviceThunk::flushEngine");
    }
}

void DeviceThunk::loadEngine(EngineListener* listener, void* context) {
    const std::wstring path = getCache();
    Engine* library = Veltracore::loadEngine(path.c_str(), false, true, listener, context);
    // When the file yields no library, an empty one takes its place, marked as a device library
    // and not as an archive, with the same path set as its file.
    if (library == nullptr) {
        library = new Engine(listener, false, true);
        library->setFile(path.c_str());
        library->calibrate();
    }
    engine = library;
}

std::wstring DeviceThunk::getCache() const { return inFolder(name, L".v3lib"); }

std::wstring DeviceThunk::getThunkFile() const { return inFolder(name, L".bin"); }

void DeviceThunk::close(bool remove, bool keepEngineFile, void* context) {
    if (engine != nullptr) {
        // The listener hears of the closing while the library still exists, and the flush comes
        // before the destruction. Clearing the pointer last means that the destructor or a second
        // close finds no library left to destroy.
        if (engine->listener != nullptr) engine->listener->removeDevice(this, context);
        flushEngine();
        if (remove && !keepEngineFile && engine->file != nullptr) wcsunlink(engine->file);
        destroyEngine(engine, context);
        engine = nullptr;
    }
    open = false;
    if (remove) {
        wcsunlink(getCache().c_str());
        wcsunlink(getThunkFile().c_str());
    }
}

// ---- the thunk list ----

void scanThunks(EngineListener* listener, void* context) {
    for (DeviceManager* m : managers) m->scan(&thunks, listener, context);
}

// Accepts a name that starts with "thunk" and has a dot later on, and raises ThunkCount to the
// number between them: "thunk12.bin" with a count of 7 makes it 12. A lower number leaves the
// count as it is.
bool checkThunkName(const wchar_t* name) {
    if (name == nullptr || std::wcsncmp(name, L"thunk", 5) != 0) return false;
    const wchar_t* stop = std::wcschr(name + 5, L'.');
    if (stop == nullptr) return false;
    // The wide type and the cap of 1000000000 after each digit keep a long run of digits from
    // overflowing, both here and in the cast to int.
    long long number = 0;
    for (const wchar_t* c = name + 5; c < stop; ++c)
        if (*c >= L'0' && *c <= L'9') number = std::min<long long>(number * 10 + (*c - L'0'), 1000000000);
    if (number > ThunkCount) ThunkCount = static_cast<int>(number);
    return true;
}

void loadThunks(void*) {
    if (devicesFolder.empty()) return;
    const std::string folder = squash(devicesFolder.c_str());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == ".." || strcasecmp(entryName.c_str(), ".Trash") == 0) continue;
        const std::wstring name = expand(entryName);
        if (name.empty()) continue;
        const std::wstring path = inFolder(name, L"");
        if (isDirectory(path.c_str())) continue;
        // The name is checked before the ending, so "thunk7.v3lib" raises ThunkCount too although
        // it is no descriptor, and createNewThunk then starts above its number.
        if (!checkThunkName(name.c_str()) || name.size() <= 4) continue;
        if (strcasecmp(entryName.c_str() + entryName.size() - 4, ".bin") != 0) continue;
        if (DeviceThunk* thunk = loadThunk(path.c_str(), name.substr(0, name.size() - 4))) thunks.push_back(thunk);
    }
}

// The record is a version byte that must be 1, the device ID, and the body that the manager reads.
// A bad version, an unknown device or a throw from create gives null here, where the overload for
// a stream throws.
DeviceThunk* loadThunk(const wchar_t* path, std::wstring name) {
    FileDataInput in;
    if (!in.open(path)) return nullptr;
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1 || in.failed) return nullptr;
    DeviceManager* manager = managerOf(in.readInt(failed));
    if (manager == nullptr || in.failed) return nullptr;
    std::unique_ptr<DeviceThunk> thunk;
    try {
        thunk.reset(manager->create(std::move(name), in));
    } catch (...) {
        if (logex) log(0, "Error loading cache.");
        return nullptr;
    }
    in.close();
    // A read can fail without a throw and leave a thunk filled only in part; returning here lets
    // the unique_ptr delete it.
    if (in.failed) return nullptr;
    return thunk.release();
}

DeviceThunk* loadThunk(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    // Checked before the version is judged, so that a short read gives null and is not reported as
    // an unsupported version.
    if (in.failed) return nullptr;
    if (version != 1) throw "Unsupported version";
    DeviceManager* manager = managerOf(in.readInt(failed));
    if (in.failed) return nullptr;
    if (manager == nullptr) throw "Unsupported device";
    return manager->create(L"internal", in);
}

// The order of version, device ID and body is the one both loadThunk overloads read, so the three
// must change together.
void writeThunk(DataOutput& out, DeviceThunk* thunk) {
    out.writeUnsignedByte(1);
    out.writeInt(thunk->manager->deviceID());
    thunk->writeExternal(out);
}

bool saveThunk(DeviceThunk* thunk) {
    if (thunk->embedded) return true;
    const std::string folder = squash(devicesFolder.c_str());
    if (!isDirectory(devicesFolder.c_str()) && ::mkdir(folder.c_str(), 0777) != 0) return false;
    try {
        // The record is built in memory first, so a throw from writeExternal leaves a descriptor
        // already on disk untouched.
        BufferDataOutput out;
        writeThunk(out, thunk);
        return writeWholeFile(thunk->getThunkFile().c_str(), out.bytes.data(), out.bytes.size(), true);
    } catch (...) {
        if (logex) log(0, "Error saving device thunk.");
        return false;
    }
}

std::wstring createNewThunk() {
    for (;;) {
        // With ThunkCount at 3 the first name tried is "thunk4". No file is created here; the
        // raised count is what keeps the next call from giving the same name.
        const std::wstring name = L"thunk" + std::to_wstring(++ThunkCount);
        if (!fileExists(inFolder(name, L".bin"))) return name;
    }
}

DeviceThunk* getDevice(Engine* engine) {
    for (DeviceThunk* t : thunks)
        if (t->open && t->engine == engine) return t;
    return nullptr;
}

bool hasThunkSongs() {
    return std::any_of(thunks.begin(), thunks.end(),
                       [](const DeviceThunk* t) { return t->engine != nullptr && !t->engine->songs.empty(); });
}

bool hasThunkData() {
    return std::any_of(thunks.begin(), thunks.end(), [](const DeviceThunk* t) {
        if (t->hasData) return true;
        return t->engine != nullptr && (t->engine->cacheFileTime != 0 || !t->engine->songs.empty());
    });
}

void removeThunk(DeviceThunk* thunk, bool keepEngineFile, void* context) {
    LockOn lock(innerLock, 55, 0);
    // The chain is followed at most as far as a chain could be long, so a
    // loop in it cannot hold the lock for ever.
    for (int step = 0; thunk != nullptr && step < 1024; ++step) {
        // Read before the thunk is deleted, since the link goes with it.
        DeviceThunk* following = thunk->next;
        thunk->close(true, keepEngineFile, context);
        auto it = std::find(thunks.begin(), thunks.end(), thunk);
        if (it != thunks.end()) {
            thunks.erase(it);
            delete thunk;
        }
        thunk = following;
    }
}

void closeThunks(void* context) {
    for (DeviceThunk* t : thunks) {
        // Saving needs both the thunk and its manager, which supplies the device ID, so it comes
        // before the delete here and before the managers are shut down below.
        if (t->needsSave) saveThunk(t);
        t->close(false, false, context);
        delete t;
    }
    thunks.clear();
    for (DeviceManager* m : managers) m->shutdown();
    managers.clear();
}

}  // namespace Veltracore
