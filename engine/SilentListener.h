#pragma once
// A listener that ignores every report and gives the neutral answer to every
// question: no file is found, scans go on, nothing is cancelled and there is
// no client. Listeners that care about a few reports derive from it and
// override just those.
#include <string>

#include "engine/EngineListener.h"

namespace Veltracore {

class SilentListener : public EngineListener {
public:
    void addGenre(Engine*, Genre*, void*) override {}
    void removeGenre(Engine*, Genre*, void*) override {}
    void removeSong(Engine*, Song*, void*) override {}
    void addArtist(Engine*, Artist*, void*) override {}
    void removeArtist(Engine*, Artist*, void*) override {}
    void addAlbum(Engine*, Album*, void*) override {}
    void removeAlbum(Engine*, Album*, void*) override {}
    void addPlaylist(Engine*, UserPlaylist*, void*) override {}
    void removePlaylist(Engine*, UserPlaylist*, void*) override {}
    bool findFile(Engine*, wchar_t*, void*) override { return false; }
    bool scanFile(const Engine*, bool, void*) override { return true; }
    int checkProgress(const Engine*, Song*, int, void*) override { return 0; }
    void startTask(const Engine*, int, int, const wchar_t*, int, void*) override {}
    void stopTask(const Engine*, int, int, const wchar_t*, int, bool, void*) override {}
    void stopAnalysisEarly(void*) override {}
    void revalidateFilters(const Engine*) override {}
    void addDevice(DeviceThunk*, void*) override {}
    void removeDevice(DeviceThunk*, void*) override {}
    void addDJ(DJ*, void*) override {}
    void removeDJ(DJ*, void*) override {}
    bool updateDJ(DJ*, std::string, void*) override { return false; }
    void showMessage(const wchar_t*, void*) const override {}
    void setMonitorBusy(void*, bool) override {}
    bool isCanceled(void*) override { return false; }
    void updateProgressBar(double, void*) override {}
    void proxyChanged() override {}
    Client* getClient() override { return nullptr; }
};

}  // namespace Veltracore
