#pragma once
// Named lists of songs that the user keeps, normally backed by a playlist
// file. Songs are held by path with the song found on demand, so a list
// survives songs that are not (yet) in the library; a short history of
// stored definitions gives undo and redo.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ColumnLayout.h"
#include "engine/CustomFieldContainer.h"
#include "engine/FieldProvider.h"
#include "engine/LibraryHooks.h"
#include "engine/ListGenerators.h"
#include "engine/Profile.h"
#include "expr/Operators.h"

namespace Veltracore {

class Engine;
class Song;

// One entry of a playlist: a full path and the song found for it.
struct SongReference {
    std::wstring path;
    Song* song = nullptr;
};

// The most definitions a playlist keeps.
extern int32_t maxPlaylistHistory;
// Description pattern of a playlist without a current definition.
extern IString iPlaylistPattern;

constexpr int kPlaylistUserFields = 200;
constexpr int kPlaylistColumnLayout = 201;
constexpr int kPlaylistCatalogueOptions = 202;  // owned KtlOptions; never saved

class UserPlaylist : public FieldProvider,
                     public CustomFieldContainer,
                     public ProfileProvider,
                     public ColumnLayoutContainer,
                     public LibraryPlaylist,
                     public PlaylistMembers {
public:
    UserPlaylist();
    ~UserPlaylist() override;
    UserPlaylist(const UserPlaylist&) = delete;
    UserPlaylist& operator=(const UserPlaylist&) = delete;

    // FieldProvider
    std::wstring getField(ModelHost* engine, std::string fieldName, bool& found) const override;
    int getProviderType() const override { return 5; }
    void* getProviderAssociation() const override { return const_cast<UserPlaylist*>(this); }

    // ColumnLayoutContainer
    ColumnLayout* getColumnLayout() const override;
    void setColumnLayout(ColumnLayout* layout) override;

    // CustomFieldContainer
    void deleteCustomField(int id, void* value) override;
    void* readCustomField(DataInput& in, int id, CustomContext* context) override;
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const override;

    // ProfileProvider
    const Profile* getProfile() const override { return profile.get(); }
    void* getProfileAssociation() const override { return const_cast<UserPlaylist*>(this); }
    int getProfileType() const override { return 5; }
    int getProfileCoreGenres() const override { return 0; }

    // LibraryPlaylist
    std::wstring getPlaylistFile() const override { return path; }
    int getPlaylistKind() const override { return kind; }
    long getFileTime() const override { return fileTime; }
    void setFileTime(long time) override { fileTime = static_cast<int32_t>(time); }
    // Reads the file's entries again as paths, without looking songs up.
    void refreshContents(Engine* engine, void* context) override;
    // The same; true also when a playlist without file or with unsaved
    // changes is left alone, false when an M3U file cannot be read.
    bool refreshEntries();
    void removePointer(const Song* song) override;
    void selfDestruct(void* context) override;
    UserPlaylist* asUserPlaylist() override { return this; }

    // PlaylistMembers
    std::wstring getPlaylistName() const override { return name; }
    bool isLoaded(bool check) const override;
    // Reads the playlist file into the song list; false without a path or
    // when the file cannot be read.
    bool load(Engine* engine) override;
    // Whether a reference already holds the song; no look-up is made.
    bool contains(const Song* song) const override;

    void setName(std::wstring text) { name = std::move(text); }
    void setFullPath(std::wstring fullPath, bool setNameToo);
    void setDirty(bool value) { dirty = value; }
    void setExtended(bool value, bool mark);
    void setRelative(bool value, bool mark);

    // ---- song list ----
    void add(Song* song);
    void add(std::wstring entryPath);
    void add(const SongReference& reference);
    void clear();
    void getSongs(std::vector<Song*>& out, Engine* engine);
    // The song of the entry, looked up in the engine when not yet known.
    Song* getSong(size_t index, Engine* engine);
    size_t size() const { return references.size(); }
    const SongReference& getReference(size_t index) const { return *references[index]; }
    void removeSong(const Song* song);
    void removeEngine(const Engine* engine);
    void unload();

    // ---- stored definitions ----
    void update(Playlist* definition);
    void update(const UserPlaylist& other);
    void update(const std::vector<Song*>& songs);
    bool undo();
    bool redo();
    bool hasUndo() const { return current > 0; }
    bool hasRedo() const { return current >= 0 && current + 1 < static_cast<int>(definitions.size()); }
    bool isMix() const;
    BySongs* getMix() const;
    void resolve(Engine* engine);
    void updateReferences(std::wstring oldName, std::wstring newName);
    bool removeReferencesTo(std::wstring filterName);
    std::wstring getDescription();

    void calibrate(Engine* engine);

    // ---- files and records ----
    // Writes the playlist file (replacing it safely); false when it cannot
    // be written.
    bool save(Engine* engine);
    std::wstring resolvePath(std::wstring entry, bool& wasRelative) const;
    void writeExternal(DataOutput& out, int version, Engine* engine) const;
    void readExternal(DataInput& in);

    std::wstring name;
    std::wstring path;
    int32_t fileTime = 0;
    int32_t created = 0;
    int32_t kind = 0;
    std::unique_ptr<Profile> profile;
    std::vector<std::unique_ptr<Playlist>> definitions;
    int32_t current = -1;
    bool dirty = false;
    bool loaded = false;
    bool extended = false;
    bool relative = false;
    bool spareFlag = false;

private:
    void setSong(SongReference& reference, Song* song);
    void rebuildFrom(const Playlist& definition);
    void clearDefinitions();

    std::vector<std::unique_ptr<SongReference>> references;
    // How many references hold each song: membership tests of large
    // playlists are hash look-ups.
    std::unordered_map<const Song*, int> holders;
};

// Appends the songs of the playlist named by its name or its file path;
// the number appended.
int getPlaylist(Engine* engine, std::wstring text, std::vector<Song*>& songs);

}  // namespace Veltracore
