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
#include "engine/SilentListener.h"
#include "engine/Song.h"
#include "foundation/DataInput.h"
#include "standins/lookupserver/StandInLookupServer.h"
#include "tests/support/TempDir.h"

namespace lookuptest {

using namespace Veltracore;

class RecordingListener : public SilentListener {
public:
    int proxyChanges = 0;
    std::vector<UserPlaylist*> playlistsAdded;

    void addPlaylist(Engine*, UserPlaylist* p, void*) override { playlistsAdded.push_back(p); }
    void proxyChanged() override { ++proxyChanges; }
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
