/*
 * Writes song replies byte by byte in the layout of a chosen version, and gives each look-up test
 * a fresh server, engine and set of global settings. A test builds records, turns them into a
 * reply, queues it on the server, runs a look-up, and then reads back the requests and the log.
 * The transport settings, limits and log path are process-wide, so set-up assigns them and
 * tear-down puts back defaults or clears what would point into the fixture. Songs belong to the
 * fixture, while artists are entered in the engine's list.
 */
#include "tests/lookup/LookupFixture.h"

#include <unistd.h>

#include <climits>

#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "lookup/Feedback.h"
#include "lookup/Messages.h"
#include "lookup/RelatedArtists.h"
#include "lookup/Transport.h"

namespace lookuptest {

// The flag bits decide which blocks follow, and their order here is the order on the wire. Version
// 1 has no song id.
void writeDataRecord(DataOutput& out, const DataRecord& r) {
    out.writeUnsignedByte(static_cast<unsigned char>(r.version));
    if (r.version >= 2) out.writeInt(r.songID);
    out.writeInt(r.flags);
    if (r.flags & 2)
        for (int i = 0; i < 35; ++i) out.writeShort(r.value);
    // Older records end here, even with higher bits set: version 2 with flags 2|4 carries the 35
    // shorts but no identifier.
    if (r.version < 3) return;
    if (r.flags & 4)
        for (int i = 0; i < 16; ++i) out.writeUnsignedByte(r.id);
    if (r.flags & 8) {
        for (int i = 0; i < 280; ++i) out.writeShort(r.printValue);
        // Writes 4, 3, 2, 1, so a reader that swaps these bytes gives a visibly different result.
        for (int i = 0; i < 4; ++i) out.writeUnsignedByte(static_cast<unsigned char>(4 - i));
    }
    if (r.flags & 16) {
        out.writeUnsignedByte(static_cast<unsigned char>(r.subVersion));
        // Other sub-versions leave the artist id out, which moves the following three values
        // forward.
        if (r.subVersion == 2) out.writeInt(r.artistID);
        out.writeInt(r.coreGenres);
        out.writeInt(r.secondValue);
        out.writeInt(r.textCloudID);
    }
}

// The header grows with the version: from 4 on it carries the limit and a zero, and from 5 on
// another zero comes before them. The record count is taken from the list, so it always agrees
// with what follows.
std::vector<unsigned char> songReply(int version, int limit, const std::vector<DataRecord>& records) {
    BufferDataOutput out;
    out.writeUTF("music.cpp.server.SongResponse");
    out.writeUnsignedByte(static_cast<unsigned char>(version));
    if (version >= 5) out.writeInt(0);
    if (version >= 4) {
        out.writeInt(limit);
        out.writeInt(0);
    }
    out.writeLong(0);
    out.writeInt(static_cast<int>(records.size()));
    for (const DataRecord& r : records) writeDataRecord(out, r);
    return out.bytes;
}

standin::Answer replyWith(std::vector<unsigned char> bytes) {
    standin::Answer answer;
    answer.bytes = std::move(bytes);
    return answer;
}

std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void LookupTest::SetUp() {
    char cwd[PATH_MAX];
    savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    logPath = dir.file("engine.log");
    // Kept in a member because logFile points straight into its buffer for the whole test.
    logPathWide = expand(logPath);
    savedLogFile = logFile;
    logFile = logPathWide.data();
    logging = true;

    // The server must be running before its two ports are read below.
    ASSERT_TRUE(server.start(0, 0));
    setProxy(nullptr, 0);
    delete[] proxyHost;
    proxyHost = nullptr;
    proxyPort = 80;
    setProxyAuth(nullptr, nullptr);
    logConnection = false;
    lookup::host = "127.0.0.1";
    lookup::port = server.directPort();
    lookup::proxyPagePort = server.proxyPagePort();
    lookup::useServer = true;
    lookup::tryAutoProxy = false;  // tests of the switch turn it on
    lookup::proxyRollOver = false;
    lookup::lastAttempt = 0;
    // Replies can change these limits, so each test starts from known numbers.
    MaxIDLookups = 50;
    MaxFPLookups = 10;
    MaxNameLookups = 50;
    MaxArtistLookups = 20;
    MaxGenreLookups = 50;
    useTextCloudID = false;
    todo.clear();
    engine = std::make_unique<Engine>(&listener, false, false);
    initializeCore(&listener);
}

void LookupTest::TearDown() {
    for (LogData* record : logdata) delete record;
    logdata.clear();
    lookup::useServer = true;
    setProxy(nullptr, 0);
    // The client side lets go of its connection before the server goes away.
    disconnect();
    server.stop();
    // The listener dies with the fixture, so the pointer given in SetUp is taken back.
    initializeCore(nullptr);
    clusterPlaylistMaker = nullptr;
    lookup::host = kDefaultLookupHost;
    lookup::port = 10001;
    lookup::proxyPagePort = 80;
    lookup::tryAutoProxy = true;
    lookup::lastAttempt = 0;
    // Songs go before the engine, which gave them their file names and holds their artists.
    songs.clear();
    engine.reset();
    albums.clear();
    // Has to happen before the wide path is destroyed with the fixture.
    logFile = savedLogFile;
    ASSERT_EQ(0, chdir(savedCwd.c_str()));
}

// Finds by name first, and then the id argument is ignored: after artist(L"B", 2), a call for L"B"
// alone returns the artist with id 2.
Artist* LookupTest::artist(const wchar_t* name, int id) {
    for (Artist* a : engine->artists)
        if (a->name != nullptr && std::wstring(a->name) == name) return a;
    Artist* a = new Artist();
    a->setName(name);
    a->id = id;
    engine->artists.push_back(a);
    return a;
}

Song* LookupTest::song(const wchar_t* title, const wchar_t* artistName, int seconds, const wchar_t* file) {
    auto s = std::make_unique<Song>();
    s->setName(title);
    s->artist = artist(artistName);
    s->seconds = static_cast<int16_t>(seconds);
    s->fileName = engine->getCachedString(file);
    songs.push_back(std::move(s));
    // The pointer stays good while the vector grows, because the vector moves the owners and not
    // the songs.
    return songs.back().get();
}

std::string LookupTest::engineLog() const { return testsupport::readFile(logPath); }

std::vector<std::string> LookupTest::requests() const {
    std::vector<std::string> out;
    for (const standin::Received& r : server.received()) out.push_back(r.request.summary);
    return out;
}

std::string LookupTest::lastRequest() const {
    const auto all = requests();
    return all.empty() ? std::string() : all.back();
}

}  // namespace lookuptest
