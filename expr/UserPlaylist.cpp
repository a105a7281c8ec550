/*
 * Keeps a user playlist as a list of file paths, each tied to a library song once that song has
 * been looked up. A count of entries per song is kept in step with these ties, so membership can
 * be answered without walking the list. Beside the entries stands a history of the definitions
 * that produced them, through which undo and redo move by rebuilding the entries. The engine
 * opens, refreshes, saves and restores such playlists through hooks set during static
 * initialization. A restored record holds paths only, and its songs are found later, when an
 * engine is passed in.
 */
#include "expr/UserPlaylist.h"

#include <sys/stat.h>

#include <strings.h>

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/PlaylistFiles.h"
#include "foundation/CocoaUtil.h"
#include "lookup/Catalogue.h"
#include "lookup/RelatedArtists.h"
#include "foundation/FileUtil.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

namespace Veltracore {

// The number of definitions that update keeps for undo; the oldest go first.
int32_t maxPlaylistHistory = 10;
IString iPlaylistPattern(40128);

namespace {

// The library's song with the folder and file name of a full path; a path
// without '/' is not looked up.
Song* songAt(Engine* engine, const std::wstring& fullPath) {
    // "/music/a/b.mp3" is looked up as folder "/music/a" and file "b.mp3".
    const size_t cut = fullPath.rfind(L'/');
    if (engine == nullptr || cut == std::wstring::npos) return nullptr;
    return engine->getSongByFile(fullPath.substr(0, cut).c_str(), fullPath.substr(cut + 1).c_str());
}

// A new user playlist for a playlist file, its entries read; null when the
// file cannot be read.
LibraryPlaylist* playlistForFile(Engine*, const wchar_t* file) {
    auto p = std::make_unique<UserPlaylist>();
    p->created = currentTime();
    p->setFullPath(file, true);
    struct stat st;
    if (wcsstat(file, &st) == 0) p->fileTime = static_cast<int32_t>(st.st_mtime);
    // On failure the unique_ptr frees the half-built playlist; on success release hands it to the
    // caller.
    if (!p->refreshEntries()) return nullptr;
    return p.release();
}

// A playlist of related artists' songs, held in memory.
LibraryPlaylist* clusterPlaylist(Engine*, const std::wstring& name, long created, std::vector<Song*>& songs, void*) {
    auto p = std::make_unique<UserPlaylist>();
    p->setName(name);
    // There is no file behind this list, so it is marked as loaded; otherwise getPlaylist would
    // try to load it.
    p->loaded = true;
    p->created = static_cast<int32_t>(created);
    p->update(songs);
    return p.release();
}

// The cache file keeps user playlists through these.
void writePlaylistRecord(DataOutput& out, const LibraryPlaylist* playlist, Engine* engine) {
    // Another kind of playlist cannot be written in this format and stops the save, whereas
    // resolving merely skips it.
    const auto* userPlaylist = dynamic_cast<const UserPlaylist*>(playlist);
    if (userPlaylist == nullptr) throw "Unknown playlist";
    userPlaylist->writeExternal(out, 7, engine);
}
LibraryPlaylist* readPlaylistRecord(DataInput& in) {
    auto playlist = std::make_unique<UserPlaylist>();
    playlist->readExternal(in);
    return playlist.release();
}
void resolvePlaylistRecord(LibraryPlaylist* playlist, Engine* engine) {
    if (auto* userPlaylist = dynamic_cast<UserPlaylist*>(playlist)) userPlaylist->resolve(engine);
}

bool refreshUserPlaylist(UserPlaylist* playlist) { return playlist->refreshEntries(); }

// The constructor of the single static object below fills in the hooks. They are not usable by
// code that runs before this object is constructed.
struct RegisterPlaylistHooks {
    RegisterPlaylistHooks() {
        openPlaylistFile = playlistForFile;
        refreshPlaylistFile = refreshUserPlaylist;
        listRecordHooks.writePlaylist = writePlaylistRecord;
        listRecordHooks.readPlaylist = readPlaylistRecord;
        listRecordHooks.resolvePlaylist = resolvePlaylistRecord;
        clusterPlaylistMaker = clusterPlaylist;
    }
} registerPlaylistHooks;

}  // namespace

UserPlaylist::UserPlaylist() = default;

// The custom fields are released here because virtual calls still reach this class's
// deleteCustomField; from a base destructor they no longer would.
UserPlaylist::~UserPlaylist() { releaseCustomFields(); }

// The playlist must have been created with new, and the caller must not touch it afterwards.
void UserPlaylist::selfDestruct(void*) { delete this; }

// ---- fields ----

std::wstring UserPlaylist::getField(ModelHost*, std::string fieldName, bool& found) const {
    found = strcasecmp(fieldName.c_str(), "name") == 0 || strcasecmp(fieldName.c_str(), "n") == 0;
    return found ? name : std::wstring();
}

ColumnLayout* UserPlaylist::getColumnLayout() const {
    return static_cast<ColumnLayout*>(getCustomField(kPlaylistColumnLayout));
}

void UserPlaylist::setColumnLayout(ColumnLayout* layout) { setCustomField(kPlaylistColumnLayout, layout); }

// The values are untyped pointers, so the id alone tells which type to delete. A new field id
// needs a matching branch here and in the read, write and isCustomFieldSerialized methods.
void UserPlaylist::deleteCustomField(int id, void* value) {
    if (value == nullptr) return;
    if (id == kPlaylistUserFields)
        deleteMapField(value);
    else if (id == kPlaylistColumnLayout)
        delete static_cast<ColumnLayout*>(value);
    else if (id == kPlaylistCatalogueOptions)
        delete static_cast<KtlOptions*>(value);
    else
        baseDeleteCustomField(id, value);
}

void* UserPlaylist::readCustomField(DataInput& in, int id, CustomContext*) {
    if (id == kPlaylistUserFields) return readMapField(in);
    if (id == kPlaylistColumnLayout) {
        // The unique_ptr frees the layout if reading it throws.
        std::unique_ptr<ColumnLayout> layout(new ColumnLayout());
        layout->readExternal(in);
        return layout.release();
    }
    // These options are never written, so finding their id in a record means that the record
    // cannot be read.
    if (id == kPlaylistCatalogueOptions) throw "UserPlaylist::readCustomField";
    return baseReadCustomField(in, id);
}

bool UserPlaylist::isCustomFieldSerialized(int id, void* value, CustomContext*) const {
    // An empty map is left out of the record.
    if (id == kPlaylistUserFields) return value != nullptr && !static_cast<MapField*>(value)->empty();
    if (id == kPlaylistColumnLayout) return true;
    if (id == kPlaylistCatalogueOptions) return false;
    return baseIsCustomFieldSerialized(id);
}

void UserPlaylist::writeCustomField(DataOutput& out, int id, void* value, CustomContext*) const {
    if (id == kPlaylistUserFields)
        writeMapField(out, value);
    else if (id == kPlaylistColumnLayout)
        static_cast<ColumnLayout*>(value)->writeExternal(out);
    else if (id == kPlaylistCatalogueOptions)
        throw "UserPlaylist::writeCustomField";
    else
        baseWriteCustomField(out, id, value);
}

// ---- names and flags ----

void UserPlaylist::setFullPath(std::wstring fullPath, bool setNameToo) {
    path = std::move(fullPath);
    if (!setNameToo) return;
    // With "/lists/road.trip.m3u" the name becomes "road.trip": only the last extension is cut. A
    // file name without a dot is taken whole.
    const size_t cut = path.rfind(L'/');
    std::wstring fileName = cut == std::wstring::npos ? path : path.substr(cut + 1);
    const size_t dot = fileName.rfind(L'.');
    if (dot != std::wstring::npos) fileName.erase(dot);
    name = fileName;
}

void UserPlaylist::setExtended(bool value, bool mark) {
    if (extended == value) return;
    extended = value;
    // Passing false for mark changes the setting without making the playlist count as modified.
    if (mark && loaded) dirty = true;
}

void UserPlaylist::setRelative(bool value, bool mark) {
    if (relative == value) return;
    relative = value;
    if (mark && loaded) dirty = true;
}

bool UserPlaylist::isLoaded(bool check) const {
    // With check set, a loaded list whose file has a different modification time counts as not
    // loaded. Unsaved changes take precedence over the file, and a file that cannot be examined
    // leaves the answer at loaded.
    if (!check || !loaded || dirty || path.empty()) return loaded;
    struct stat st;
    if (wcsstat(path.c_str(), &st) != 0) return loaded;
    return static_cast<int32_t>(st.st_mtime) == fileTime;
}

// ---- song list ----

void UserPlaylist::setSong(SongReference& reference, Song* song) {
    // Ties are made and undone here to keep the counts in holders right. If two entries hold the
    // same song, its count is 2; releasing one leaves 1 and contains still answers true. At zero
    // the song must be erased, since contains only looks for its presence.
    if (reference.song == song) return;
    if (reference.song != nullptr) {
        auto it = holders.find(reference.song);
        if (it != holders.end() && --it->second <= 0) holders.erase(it);
    }
    reference.song = song;
    if (song != nullptr) ++holders[song];
}

void UserPlaylist::add(Song* song) {
    auto reference = std::make_unique<SongReference>();
    // The path is stored beside the pointer, so the entry can be written to a record and found
    // again after the pointer is dropped. The song must not be null.
    reference->path = song->getFull();
    setSong(*reference, song);
    references.push_back(std::move(reference));
}

void UserPlaylist::add(std::wstring entryPath) {
    // The entry has no song yet; getSong looks it up on first use.
    auto reference = std::make_unique<SongReference>();
    reference->path = std::move(entryPath);
    references.push_back(std::move(reference));
}

// Only the path is taken over, not the tie to a song.
void UserPlaylist::add(const SongReference& other) { add(other.path); }

void UserPlaylist::clear() {
    // Both must be emptied together, or contains would report songs that are no longer listed.
    // Neither the dirty flag nor the history changes here.
    references.clear();
    holders.clear();
}

Song* UserPlaylist::getSong(size_t index, Engine* engine) {
    // The index must be below the number of entries; it is not checked. A failed lookup is not
    // remembered, so the next call with an engine tries again. Without an engine only a song
    // already tied is returned.
    SongReference& reference = *references[index];
    if (engine != nullptr && reference.song == nullptr) setSong(reference, songAt(engine, reference.path));
    return reference.song;
}

void UserPlaylist::getSongs(std::vector<Song*>& out, Engine* engine) {
    // Entries without a song are left out, so positions can shift: of three entries with the
    // middle one not found, two songs come back.
    out.clear();
    for (size_t i = 0; i < references.size(); ++i)
        if (Song* s = getSong(i, engine)) out.push_back(s);
}

// Only entries already tied to a song count; a path that has not been looked up yet is not seen.
bool UserPlaylist::contains(const Song* song) const { return song != nullptr && holders.count(song) != 0; }

// The entries stay in the list with their paths and can be tied again later, so the playlist is
// not marked as changed.
void UserPlaylist::removePointer(const Song* song) {
    if (!contains(song)) return;
    for (auto& reference : references)
        if (reference->song == song) setSong(*reference, nullptr);
}

// Unlike removePointer, this drops the entries themselves. The definitions are told even when the
// list is not loaded, so that the history does not keep the song.
void UserPlaylist::removeSong(const Song* song) {
    if (loaded && contains(song)) {
        references.erase(std::remove_if(references.begin(), references.end(),
                                        [&](const std::unique_ptr<SongReference>& r) { return r->song == song; }),
                         references.end());
        // All of the song's entries are gone, so its whole count goes at once rather than entry by
        // entry.
        holders.erase(song);
        dirty = true;
    }
    for (auto& definition : definitions) definition->removeSong(song);
}

void UserPlaylist::removeEngine(const Engine* engine) {
    if (!loaded) return;
    const size_t before = references.size();
    references.erase(std::remove_if(references.begin(), references.end(),
                                    [&](const std::unique_ptr<SongReference>& r) {
                                        if (r->song == nullptr || r->song->getCustomField(kFieldOwningEngine) !=
                                                                      static_cast<const void*>(engine))
                                            return false;
                                        // The count must be lowered while the entry still exists,
                                        // because erase destroys it afterwards. Entries not yet
                                        // tied to a song belong to no known engine and stay.
                                        setSong(*r, nullptr);
                                        return true;
                                    }),
                     references.end());
    if (references.size() != before) dirty = true;
}

// The name, path and definitions survive; only the entries and their counts go.
void UserPlaylist::unload() {
    clear();
    loaded = false;
}

// ---- stored definitions ----

void UserPlaylist::rebuildFrom(const Playlist& definition) {
    // The songs already stored in the definition are used as they are, in their order; nothing is
    // selected anew.
    clear();
    for (Song* s : definition.songs)
        if (s != nullptr) add(s);
}

void UserPlaylist::clearDefinitions() {
    while (!definitions.empty()) definitions.pop_back();
    // An index of -1 means that no definition is in use.
    current = -1;
}

// Takes ownership of the definition, which must not be null.
void UserPlaylist::update(Playlist* definition) {
    std::unique_ptr<Playlist> owned(definition);
    dirty = true;
    rebuildFrom(*owned);
    // Definitions that were undone are dropped before the new one is appended. With four
    // definitions and current at 1, two are kept, the new one becomes the third and current ends
    // at 2.
    definitions.resize(static_cast<size_t>(current + 1));
    definitions.push_back(std::move(owned));
    // With a limit of 10, an eleventh definition pushes out the oldest and current stays at 9.
    while (!definitions.empty() && static_cast<int64_t>(definitions.size()) > maxPlaylistHistory)
        definitions.erase(definitions.begin());
    current = static_cast<int32_t>(definitions.size()) - 1;
}

void UserPlaylist::update(const UserPlaylist& other) {
    // Copies first: the other playlist may be this one.
    std::vector<std::wstring> paths;
    for (const auto& r : other.references) paths.push_back(r->path);
    // The new entries come from no definition, so the history goes and undo has nothing to return
    // to.
    clearDefinitions();
    dirty = true;
    clear();
    for (std::wstring& p : paths) add(std::move(p));
}

void UserPlaylist::update(const std::vector<Song*>& songs) {
    // The copy is needed in case the list belongs to one of the definitions, which are deleted
    // next.
    const std::vector<Song*> list(songs);
    clearDefinitions();
    dirty = true;
    clear();
    for (Song* s : list)
        if (s != nullptr) add(s);
}

bool UserPlaylist::undo() {
    // The first definition has no predecessor: entries that existed before it were not kept and
    // cannot be brought back.
    if (current < 1) return false;
    --current;
    dirty = true;
    rebuildFrom(*definitions[current]);
    return true;
}

bool UserPlaylist::redo() {
    // With three definitions and current at 1, one redo moves to 2; a second one finds no later
    // definition and answers false.
    if (current == -1 || current + 1 >= static_cast<int32_t>(definitions.size())) return false;
    ++current;
    dirty = true;
    rebuildFrom(*definitions[current]);
    return true;
}

bool UserPlaylist::isMix() const { return getMix() != nullptr; }

BySongs* UserPlaylist::getMix() const {
    if (current < 0 || current >= static_cast<int32_t>(definitions.size())) return nullptr;
    Playlist* p = definitions[current].get();
    // The type is checked before the static_cast, which does no check of its own.
    return p->getType() == kBySongs ? static_cast<BySongs*>(p) : nullptr;
}

void UserPlaylist::resolve(Engine* engine) {
    for (auto& d : definitions) d->resolve(engine);
}

void UserPlaylist::updateReferences(std::wstring oldName, std::wstring newName) {
    for (auto& d : definitions) d->updateReferences(oldName, newName);
}

bool UserPlaylist::removeReferencesTo(std::wstring filterName) {
    bool changed = false;
    // Each definition is asked, even after one has changed, so undo and redo cannot bring the
    // filter's name back.
    for (auto& d : definitions)
        if (d->removeReferencesTo(filterName)) changed = true;
    return changed;
}

std::wstring UserPlaylist::getDescription() {
    // The definition in use describes the list best; without one, the name serves, put into a
    // pattern when the kind is 0.
    if (current >= 0 && current < static_cast<int32_t>(definitions.size()))
        return definitions[current]->getDescription();
    if (kind != 0) return name;
    return expandPattern(iPlaylistPattern, name.c_str());
}

void UserPlaylist::calibrate(Engine* engine) {
    // The old profile goes first, so a list with too few songs ends up with none: five songs found
    // give no profile, six do.
    profile.reset();
    std::vector<Song*> songs;
    getSongs(songs, engine);
    if (songs.size() > 5 && engine != nullptr) profile.reset(engine->getAggregateProfile(songs, 6));
}

// ---- record ----

void UserPlaylist::writeExternal(DataOutput& out, int version, Engine* engine) const {
    // The order of the writes below is the record format and must match readExternal step by step.
    if (version != 7) throw "Unsupported version";
    out.writeUnsignedByte(7);
    // Of the history only the definition in use is stored, and only if it is a mix and an engine
    // is given. The other undo steps do not survive a save.
    BySongs* mix = engine != nullptr ? getMix() : nullptr;
    out.writeBoolean(mix != nullptr);
    if (mix != nullptr) mix->writeExternal(out, engine);
    out.writeLong(created);
    out.writeBoolean(spareFlag);
    out.writeBoolean(loaded);
    out.writeBoolean(extended);
    out.writeBoolean(relative);
    CustomContext context;
    context.version = 7;
    writeCustomFields(out, &context);
    FileUtil::writeUTF(out, name.c_str());
    FileUtil::writeUTF(out, path.c_str());
    out.writeLong(fileTime);
    out.writeInt(static_cast<int>(references.size()));
    for (const auto& r : references) FileUtil::writeUTF(out, r->path.c_str());
}

void UserPlaylist::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    // Older records lack the newer fields, so each group below is read only from the version that
    // introduced it; the rest keep their present values.
    if (version < 1 || version > 7) throw "Unsupported version (UserPlaylist)";
    if (version >= 7 && in.readBoolean(failed)) {
        // The mix is read completely before the history is cleared, so an exception in it leaves
        // the definitions untouched.
        std::unique_ptr<BySongs> mix(BySongs::readFrom(in));
        clearDefinitions();
        definitions.push_back(std::move(mix));
        current = 0;
    }
    if (version >= 6) created = static_cast<int32_t>(in.readLong(failed));
    if (version >= 5) spareFlag = in.readBoolean(failed);
    if (version >= 4) loaded = in.readBoolean(failed);
    if (version >= 3) {
        extended = in.readBoolean(failed);
        relative = in.readBoolean(failed);
    }
    if (version >= 2) {
        CustomContext context;
        context.version = version;
        readCustomFields(in, &context);
    }
    std::unique_ptr<wchar_t[]> text(FileUtil::readUTF(in, failed));
    name = text != nullptr ? text.get() : L"";
    text.reset(FileUtil::readUTF(in, failed));
    path = text != nullptr ? text.get() : L"";
    fileTime = static_cast<int32_t>(in.readLong(failed));
    // The count is checked against the data before use: 1000 entries need at least 2000 more
    // bytes. A count that fails is taken as 0, which leaves the playlist without entries.
    int32_t n = in.readInt(failed);
    // Each path takes at least its two count bytes.
    if (failed || n < 0 || !in.checkLength(static_cast<long long>(n) * 2, failed)) n = 0;
    clear();
    for (int32_t i = 0; i < n && !failed; ++i) {
        text.reset(FileUtil::readUTF(in, failed));
        if (text != nullptr) {
            add(std::wstring(text.get()));
            continue;
        }
        // An unreadable entry is logged and skipped; the loop then ends if the read has failed.
        log(0, "Missing file inside playlist.");
        if (!path.empty()) log(0, path.c_str());
    }
    // Records before version 6 hold no creation time, so the file's time stands in for it. This
    // must come after fileTime has been read.
    if (version < 6) created = fileTime;
}

// ---- looking up a playlist ----

int getPlaylist(Engine* engine, std::wstring text, std::vector<Song*>& songs) {
    // The first match wins. A name must match exactly, while a path may differ in upper and lower
    // case.
    for (LibraryPlaylist* entry : engine->playlists) {
        auto* p = dynamic_cast<UserPlaylist*>(entry);
        if (p == nullptr) continue;
        if (p->name != text && (p->path.empty() || wcsicmp(p->path.c_str(), text.c_str()) != 0)) continue;
        if (!p->loaded) p->load(engine);
        // A separate list is needed because getSongs empties its target, which would lose the
        // songs the caller already has.
        std::vector<Song*> found;
        p->getSongs(found, engine);
        songs.insert(songs.end(), found.begin(), found.end());
        return static_cast<int>(found.size());
    }
    // A text that names no file may be one the host's client can place.
    if (!fileExists(text)) {
        Client* client = engine->getClient();
        if (client == nullptr) return 0;
        text = client->locatePlaylist(text);
        if (text.empty() || !fileExists(text)) return 0;
    }
    std::vector<std::wstring> paths;
    // Such a file is only read for its paths; it does not become a playlist of the library.
    if (!loadPlaylist(text, paths)) return 0;
    int count = 0;
    for (const std::wstring& p : paths) {
        // Paths without a library song are passed over: five paths with three known songs append
        // three and return 3.
        if (Song* s = engine->getSong(p)) {
            songs.push_back(s);
            ++count;
        }
    }
    return count;
}

}  // namespace Veltracore
