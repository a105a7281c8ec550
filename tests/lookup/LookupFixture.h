#pragma once
// Shared set-up of the look-up tests: a stand-in look-up server on the
// loopback with the transport pointed at it, a library with a recording
// listener, songs and artists made to measure, and builders of the replies
// the server sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Song.h"
#include "foundation/DataInput.h"
#include "standins/lookupserver/StandInLookupServer.h"
#include "tests/support/TempDir.h"

namespace lookuptest {

using namespace Veltracore;

class RecordingListener : public EngineListener {
public:
    int proxyChanges = 0;
    std::vector<UserPlaylist*> playlistsAdded;

    void addGenre(Engine*, Genre*, void*) override {}
    void removeGenre(Engine*, Genre*, void*) override {}
    void removeSong(Engine*, Song*, void*) override {}
    void addArtist(Engine*, Artist*, void*) override {}
    void removeArtist(Engine*, Artist*, void*) override {}
    void addAlbum(Engine*, Album*, void*) override {}
    void removeAlbum(Engine*, Album*, void*) override {}
    void addPlaylist(Engine*, UserPlaylist* p, void*) override { playlistsAdded.push_back(p); }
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
    void proxyChanged() override { ++proxyChanges; }
    Client* getClient() override { return nullptr; }
};

// One song data record of a song reply.
struct DataRecord {
    int version = 3;
    int songID = 0;
    int flags = 0;
    short value = 0;       // every analysis value (flags 2)
    unsigned char id = 0;  // every identifier byte (flags 4)
    short printValue = 0;  // every fingerprint value (flags 8)
    int subVersion = 2;    // flags 16
    int artistID = 0;
    int coreGenres = 0;
    int secondValue = 0;
    int textCloudID = 0;
};

void writeDataRecord(DataOutput& out, const DataRecord& r);
// A song reply in the batch form (the 64-bit value in every version).
std::vector<unsigned char> songReply(int version, int limit, const std::vector<DataRecord>& records);
standin::Answer replyWith(std::vector<unsigned char> bytes);
std::string text(const std::vector<unsigned char>& bytes);

// Resets the transport and the look-up settings, starts the stand-in and
// points the engine log at a private file. Tests run in the temporary folder
// (the connection log is written to the current folder).
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A song with a file name, an artist of the library and a duration.
    Song* song(const wchar_t* title, const wchar_t* artistName, int seconds = 200, const wchar_t* file = L"a.mp3");
    Artist* artist(const wchar_t* name, int id = 0);
    std::string engineLog() const;
    // The decoded summaries of the requests received so far.
    std::vector<std::string> requests() const;
    std::string lastRequest() const;

    testsupport::TempDir dir;
    standin::StandInLookupServer server;
    RecordingListener listener;
    std::unique_ptr<Engine> engine;
    std::vector<std::unique_ptr<Song>> songs;
    std::vector<std::unique_ptr<Album>> albums;

private:
    std::string logPath;
    wchar_t* savedLogFile = nullptr;
    std::string savedCwd;
    std::wstring logPathWide;
};

}  // namespace lookuptest
