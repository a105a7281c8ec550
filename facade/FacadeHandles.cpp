// Handles, the facade's registry of them, their getters and the library
// queries that hand them out. Every registry change and getter holds the
// engine lock with its own call-site id, shown in the lock trace.
#include <cwchar>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "facade/FacadeState.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "mixing/DJ.h"

using namespace facade;
using Veltracore::Album;
using Veltracore::Artist;
using Veltracore::Genre;
using Veltracore::Song;

namespace {

// Lets callers keep hold of library objects that may leave the library later. A handle stores a
// bare address and, unless empty, enters itself in the facade's registry under that address;
// copying, assigning and destroying a handle keep its entry in step. When the library drops an
// object, invalidate empties the handles found under its address, and a getter then answers with
// an empty value, zero, false or a negative status. Some getters build further handles while they
// hold the engine lock, so that lock must let the same thread take it again.
constexpr int kCustomUserValues = 200;

uintptr_t keyOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

// Constructing a std::wstring from a null pointer is undefined, so a null text becomes an empty
// one here.
std::wstring text(const wchar_t* value) { return value != nullptr ? value : L""; }

}  // namespace

// ---- OrxProxy ----

OrxProxy::OrxProxy(void* address) : object(address) {
    // Empty handles stay out of the registry and skip the lock. The destructor relies on the same
    // rule.
    if (address == nullptr) return;
    LockOn hold(innerLock, 1000, 0);
    if (OrxInterfaceImpl* facade = mmi.load()) facade->add(this, keyOf(address));
}

// The first read is made without the lock, just to let copies of empty handles go cheaply. The
// value that counts is read again under the lock.
OrxProxy::OrxProxy(const OrxProxy& other) : object(other.object.load()) {
    void* address = object.load();
    if (address == nullptr) return;
    LockOn hold(innerLock, 1001, 0);
    // The original may have been emptied while the lock was awaited.
    address = other.object.load();
    // If the original was emptied meanwhile, this overwrites the stale address from the
    // initializer with null, and the copy stays unregistered.
    object = address;
    if (address == nullptr) return;
    if (OrxInterfaceImpl* facade = mmi.load()) facade->add(this, keyOf(address));
}

// Leaving the old entry and entering the new one happen under one hold of the lock, so invalidate
// can't run between them and miss this handle.
OrxProxy& OrxProxy::operator=(const OrxProxy& other) {
    if (this == &other) return *this;
    LockOn hold(innerLock, 1003, 0);
    OrxInterfaceImpl* facade = mmi.load();
    // The entry is filed under the old address, so it must go before object is overwritten.
    if (void* old = object.load(); old != nullptr && facade != nullptr) facade->remove(this, keyOf(old));
    void* address = other.object.load();
    object = address;
    if (address != nullptr && facade != nullptr) facade->add(this, keyOf(address));
    return *this;
}

OrxProxy::~OrxProxy() {
    if (object.load() == nullptr) return;
    LockOn hold(innerLock, 1002, 0);
    // Read again under the lock: an invalidate that ran during the wait has already erased the
    // entry.
    void* address = object.load();
    if (OrxInterfaceImpl* facade = mmi.load(); facade != nullptr && address != nullptr)
        facade->remove(this, keyOf(address));
}

// Two different empty handles are unequal, while an empty handle still equals itself. Otherwise
// equality means the same library object, not equal names or paths.
bool OrxProxy::operator==(const OrxProxy& other) const {
    if (this == &other) return true;
    void* address = object.load();
    return address != nullptr && address == other.object.load();
}

// ---- registry ----

void OrxInterfaceImpl::add(OrxProxy* handle, uintptr_t address) { handles.emplace(address, handle); }

// Several handles can share one address, so the entry is picked by the handle's own pointer. One
// entry is erased and the loop left at once, because the erase ends the life of the iterator. A
// handle that isn't listed changes nothing.
void OrxInterfaceImpl::remove(OrxProxy* handle, uintptr_t address) {
    auto [first, last] = handles.equal_range(address);
    for (auto it = first; it != last; ++it) {
        if (it->second != handle) continue;
        handles.erase(it);
        return;
    }
}

// Empties the handles of an object that is leaving. The entries are erased in one go after the
// loop, so no iterator is dropped while it is in use, and the emptied handles later find nothing
// to deregister.
void OrxInterfaceImpl::invalidate(const void* object) {
    LockOn hold(innerLock, 1009, 0);
    auto [first, last] = handles.equal_range(keyOf(object));
    for (auto it = first; it != last; ++it) it->second->_invalidate();
    handles.erase(first, last);
}

size_t OrxInterfaceImpl::handleCount(const void* object) const {
    LockOn hold(innerLock, 1009, 0);
    return handles.count(keyOf(object));
}

// ---- getters ----

namespace {

// The cast is unchecked: T must be the type whose address the handle was built from, such as Song
// for OrxTrack. An emptied handle gives null, which callers must test.
template <typename T>
T* objectOf(const OrxProxy& handle) {
    return static_cast<T*>(handle._access());
}

}  // namespace

std::wstring OrxTrack::getFile() const {
    LockOn hold(innerLock, 1014, 0);
    Song* song = objectOf<Song>(*this);
    return song != nullptr ? song->getFull() : std::wstring();
}

std::wstring OrxTrack::getName() const {
    LockOn hold(innerLock, 1008, 0);
    Song* song = objectOf<Song>(*this);
    return song != nullptr ? text(song->name) : std::wstring();
}

int OrxTrack::getYear() const {
    LockOn hold(innerLock, 1008, 0);
    Song* song = objectOf<Song>(*this);
    return song != nullptr ? static_cast<int>(song->year) : 0;
}

// The new handle is registered before the lock is released, so a removal of the album that comes
// later still reaches it. A song without an album gives an empty handle.
OrxAlbum OrxTrack::getAlbum() const {
    LockOn hold(innerLock, 1012, 0);
    Song* song = objectOf<Song>(*this);
    return OrxAlbum(song != nullptr ? song->album : nullptr);
}

OrxArtist OrxTrack::getArtist() const {
    LockOn hold(innerLock, 1011, 0);
    Song* song = objectOf<Song>(*this);
    return OrxArtist(song != nullptr ? song->artist : nullptr);
}

OrxGenre OrxTrack::getGenre() const {
    LockOn hold(innerLock, 1010, 0);
    Song* song = objectOf<Song>(*this);
    return OrxGenre(song != nullptr ? song->genre : nullptr);
}

bool OrxTrack::isMixable() const {
    LockOn hold(innerLock, 1008, 0);
    Song* song = objectOf<Song>(*this);
    return song != nullptr && song->hasData();
}

// The dead flag matters just for a song without data: dead gives -2, otherwise -3. With data the
// answer is 1 once processed and 2 before that, even if the dead flag is set. An empty handle
// gives -4.
int OrxTrack::getStatus() const {
    LockOn hold(innerLock, 1013, 0);
    Song* song = objectOf<Song>(*this);
    if (song == nullptr) return -4;
    if (!song->hasData()) return (song->flags & Veltracore::kSongDead) ? -2 : -3;
    return (song->flags & Veltracore::kSongProcessed) ? 1 : 2;
}

std::wstring OrxTrack::getCustomField(const wchar_t* name) const {
    LockOn hold(innerLock, 1023, 0);
    Song* song = objectOf<Song>(*this);
    if (song == nullptr || name == nullptr) return std::wstring();
    return song->getMapField(kCustomUserValues, name);
}

// A null value is stored as empty text, while a null name stores nothing. Number and name together
// form the key, which getCustomField and getTracksByCustomField must use alike.
void OrxTrack::setCustomField(const wchar_t* name, const wchar_t* value) {
    LockOn hold(innerLock, 1022, 0);
    Song* song = objectOf<Song>(*this);
    if (song == nullptr || name == nullptr) return;
    song->setMapField(kCustomUserValues, name, text(value));
}

std::wstring OrxAlbum::getName() const {
    LockOn hold(innerLock, 1006, 0);
    Album* album = objectOf<Album>(*this);
    return album != nullptr ? text(album->name) : std::wstring();
}

// 1 means the album has a profile, -1 that it has none, and -4 that the handle is empty.
int OrxAlbum::getStatus() const {
    LockOn hold(innerLock, 1007, 0);
    Album* album = objectOf<Album>(*this);
    if (album == nullptr) return -4;
    return album->getProfile() != nullptr ? 1 : -1;
}

std::wstring OrxArtist::getName() const {
    LockOn hold(innerLock, 1004, 0);
    Artist* artist = objectOf<Artist>(*this);
    return artist != nullptr ? text(artist->name) : std::wstring();
}

int OrxArtist::getStatus() const {
    LockOn hold(innerLock, 1005, 0);
    Artist* artist = objectOf<Artist>(*this);
    if (artist == nullptr) return -4;
    return artist->getProfile() != nullptr ? 1 : -1;
}

std::wstring OrxGenre::getName() const {
    Genre* genre = objectOf<Genre>(*this);
    return genre != nullptr ? text(genre->name) : std::wstring();
}

std::wstring OrxDJ::getName() const {
    LockOn hold(innerLock, 1028, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->name : std::wstring();
}

std::wstring OrxDJ::getDescription() const {
    LockOn hold(innerLock, 1029, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->description : std::wstring();
}

std::wstring OrxDJ::getAvatar() const {
    LockOn hold(innerLock, 1030, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->avatar : std::wstring();
}

std::string OrxDJ::getXML() const {
    LockOn hold(innerLock, 1031, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->definition : std::string();
}

int OrxDJ::getStyle() const {
    LockOn hold(innerLock, 1032, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->style : 0;
}

int OrxDJ::getVariety() const {
    LockOn hold(innerLock, 1033, 0);
    auto* dj = objectOf<Veltracore::DJ>(*this);
    return dj != nullptr ? dj->variety : 0;
}

// ---- queries ----

void OrxInterfaceImpl::getGenres(std::vector<OrxGenre>& list) {
    // Results are appended and the list isn't cleared first. When the vector grows, its handles
    // change place: each new copy registers itself and the old one deregisters, so the registry
    // never points into freed storage.
    for (Genre* genre : engine->genres) list.emplace_back(genre);
}

void OrxInterfaceImpl::getArtists(std::vector<OrxArtist>& list) {
    for (Artist* artist : engine->artists) list.emplace_back(artist);
}

void OrxInterfaceImpl::getAlbums(std::vector<OrxAlbum>& list) {
    for (Album* album : engine->albums) list.emplace_back(album);
}

void OrxInterfaceImpl::getTracks(std::vector<OrxTrack>& list, bool onlyAnalysed) {
    for (Song* song : engine->songs)
        if (!onlyAnalysed || song->hasData()) list.emplace_back(song);
}

// A null value searches for empty text, and a null name is looked up as an empty name.
void OrxInterfaceImpl::getTracksByCustomField(std::vector<OrxTrack>& list, const wchar_t* name, const wchar_t* value) {
    const std::wstring wanted = text(value);
    for (Song* song : engine->songs)
        if (song->getMapField(kCustomUserValues, text(name)) == wanted) list.emplace_back(song);
}

OrxTrack OrxInterfaceImpl::getTrack(const wchar_t* path) {
    void* pool = startPool();
    OrxTrack track(getInternalSong(path));
    stopPool(pool);
    return track;
}

OrxArtist OrxInterfaceImpl::getArtist(const wchar_t* name) {
    void* pool = startPool();
    OrxArtist artist(name != nullptr ? engine->getArtist(name, nullptr) : nullptr);
    stopPool(pool);
    return artist;
}

// Albums of the same name are told apart by folder. Only the first song's folder is compared, so
// an album spread over two folders is found under that one alone. The name must match exactly, the
// folder in any case, and the first match wins.
Album* OrxInterfaceImpl::getInternalAlbum(const wchar_t* folder, const wchar_t* albumName) const {
    if (folder == nullptr || albumName == nullptr) return nullptr;
    for (Album* album : engine->albums) {
        // The test for an empty song list must come before front() below, which is undefined on an
        // empty list.
        if (album->name == nullptr || std::wcscmp(album->name, albumName) != 0 || album->songs.empty()) continue;
        const wchar_t* first = album->songs.front()->folder;
        if (first != nullptr && wcsicmp(first, folder) == 0) return album;
    }
    return nullptr;
}

OrxAlbum OrxInterfaceImpl::getAlbum(const wchar_t* folder, const wchar_t* albumName) {
    void* pool = startPool();
    OrxAlbum album(getInternalAlbum(folder, albumName));
    stopPool(pool);
    return album;
}
