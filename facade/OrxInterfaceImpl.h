#pragma once
// The facade's implementation: it owns the library, hears every change of it
// as the library's listener, keeps the registry of handles and runs the
// processing hooks on the workers' threads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/EngineListener.h"
#include "facade/OrxInterface.h"
#include "facade/RunCount.h"
#include "mixing/RecipeBook.h"

namespace Veltracore {
class Engine;
}  // namespace Veltracore

class RemixConfigurationImpl;

class OrxInterfaceImpl : public OrxInterface, public Veltracore::EngineListener {
public:
    // Loads the library from the cache file, or starts a new one (see
    // FacadeCache.h); an empty path gives a library without a file.
    explicit OrxInterfaceImpl(const std::wstring& cachePath);
    ~OrxInterfaceImpl() override;
    OrxInterfaceImpl(const OrxInterfaceImpl&) = delete;
    OrxInterfaceImpl& operator=(const OrxInterfaceImpl&) = delete;

    // ---- OrxInterface ----
    void shutdown(bool final) override;
    bool add(const wchar_t* path) override;
    bool remove(const wchar_t* path) override;
    void sync(const std::vector<std::wstring>& paths) override;
    void stopSync(bool wait, bool final) override;
    void getGenres(std::vector<OrxGenre>& list) override;
    void getArtists(std::vector<OrxArtist>& list) override;
    void getAlbums(std::vector<OrxAlbum>& list) override;
    void getTracks(std::vector<OrxTrack>& list, bool onlyAnalysed) override;
    void getTracksByCustomField(std::vector<OrxTrack>& list, const wchar_t* name, const wchar_t* value) override;
    bool startProcessing(bool namesPass, bool storeTags) override;
    void stopProcessing(bool wait, bool final) override;
    void setProcessingDoneHook(OrxDoneHook hook) override { doneHook = std::move(hook); }
    void setProcessingCheckpointHook(OrxCheckpointHook hook) override { checkpointHook = std::move(hook); }
    void setProcessingTrackHook(OrxTrackHook hook) override { trackHook = std::move(hook); }
    bool isProcessing() override;
    void getStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck) override;
    void getExtStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck, int& stale) override;
    bool flush() override;
    int getCacheID() override;
    OrxArtist getArtist(const wchar_t* name) override;
    OrxAlbum getAlbum(const wchar_t* folder, const wchar_t* albumName) override;
    OrxTrack getTrack(const wchar_t* path) override;

    // ---- DJs ----
    void getDJs(std::vector<OrxDJ>& list) override;
    void setDJFolder(const wchar_t* folder) override;
    bool syncDJs(const wchar_t* account, const wchar_t* password) override;

    bool isSyncing() const;
    Veltracore::Song* getInternalSong(const wchar_t* path) const;
    Veltracore::Album* getInternalAlbum(const wchar_t* folder, const wchar_t* albumName) const;
    Veltracore::Engine* getEngine() const { return engine; }

    // ---- handle registry (the caller holds the engine lock) ----
    void add(OrxProxy* handle, uintptr_t address);
    void remove(OrxProxy* handle, uintptr_t address);
    // Empties every handle of the object and forgets them.
    void invalidate(const void* object);
    // Entries of one address (for checks).
    size_t handleCount(const void* object) const;

    // ---- tag archiving ----
    // Archiving runs that have not ended; the library stays until they have.
    std::shared_ptr<facade::RunCount> archiveRuns = std::make_shared<facade::RunCount>();

    // The live remix configurations, newest first; not owned.
    RemixConfigurationImpl* remixList = nullptr;
    RecipeBook djBook;
    std::wstring djFolder;

    // ---- EngineListener ----
    void addGenre(Veltracore::Engine*, Veltracore::Genre*, void*) override {}
    void removeGenre(Veltracore::Engine* engine, Veltracore::Genre* genre, void* context) override;
    void removeSong(Veltracore::Engine* engine, Veltracore::Song* song, void* context) override;
    void addArtist(Veltracore::Engine*, Veltracore::Artist*, void*) override {}
    void removeArtist(Veltracore::Engine* engine, Veltracore::Artist* artist, void* context) override;
    void addAlbum(Veltracore::Engine*, Veltracore::Album*, void*) override {}
    void removeAlbum(Veltracore::Engine* engine, Veltracore::Album* album, void* context) override;
    void addPlaylist(Veltracore::Engine*, Veltracore::UserPlaylist*, void*) override {}
    void removePlaylist(Veltracore::Engine*, Veltracore::UserPlaylist*, void*) override {}
    bool findFile(Veltracore::Engine*, wchar_t*, void*) override { return false; }
    bool scanFile(const Veltracore::Engine*, bool, void*) override { return true; }
    int checkProgress(const Veltracore::Engine* engine, Veltracore::Song* song, int code, void* context) override;
    void startTask(const Veltracore::Engine* engine, int thread, int type, const wchar_t* path, int seconds,
                   void* context) override;
    void stopTask(const Veltracore::Engine* engine, int thread, int type, const wchar_t* path, int seconds, bool ok,
                  void* context) override;
    void stopAnalysisEarly(void*) override {}
    void revalidateFilters(const Veltracore::Engine*) override {}
    void addDevice(Veltracore::DeviceThunk*, void*) override {}
    void removeDevice(Veltracore::DeviceThunk*, void*) override {}
    // DJ changes heard from the book are mirrored into the DJ folder's files.
    void addDJ(Veltracore::DJ* dj, void* context) override;
    void removeDJ(Veltracore::DJ* dj, void* context) override;
    bool updateDJ(Veltracore::DJ* dj, std::string text, void* context) override;
    void showMessage(const wchar_t*, void*) const override {}
    void setMonitorBusy(void*, bool) override {}
    bool isCanceled(void*) override { return false; }
    void updateProgressBar(double, void*) override {}
    void proxyChanged() override {}
    Veltracore::Client* getClient() override { return nullptr; }

private:
    void callTrackHook(int type, const wchar_t* path, bool finished);
    // Blocks until no worker runs, so the library can go.
    void waitForWorkersToEnd();

    std::multimap<uintptr_t, OrxProxy*> handles;
    Veltracore::Engine* engine = nullptr;
    OrxDoneHook doneHook;
    OrxCheckpointHook checkpointHook;
    OrxTrackHook trackHook;
};
