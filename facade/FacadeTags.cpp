// Tag archiving: writing the library's analysis into the songs' own files
// on a background thread, the switch for writing it after processing, the
// test whether a file carries it, and the track getters of archived data.
// Tracks whose tags the caller supplies enter the library here too.
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/FileFormat.h"
#include "audio/JobSettings.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "facade/OrxInterfaceImpl.h"
#include "facade/StaticDecoder.h"
#include "foundation/CocoaUtil.h"
#include "foundation/connect2.h"
#include "foundation/log.h"

using Veltracore::Song;

namespace {

// The status of the last archiving run. One run writes them; any thread
// reads them, possibly in the middle of an update of the four.
std::atomic<int> totalSongs{0};
std::atomic<int> archivedSongs{0};
std::atomic<int> songsToArchive{0};
std::atomic<bool> finishedArchiving{false};

class PoolScope {
public:
    PoolScope() : pool(startPool()) {}
    ~PoolScope() { stopPool(pool); }
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    void* pool;
};

void doArchiveTags(OrxInterfaceImpl* facade) {
    PoolScope pool;
    LockOn hold(innerLock, 1034, 0);
    Veltracore::Engine* engine = facade->getEngine();
    finishedArchiving = false;
    archivedSongs = 0;
    const int count = static_cast<int>(engine->songs.size());
    totalSongs = count;
    songsToArchive = count;
    try {
        // By position, checked at each step: the list is not ours.
        for (size_t i = 0; i < engine->songs.size(); ++i) {
            if (engine->storeData(engine->songs[i])) ++archivedSongs;
            --songsToArchive;
        }
    } catch (...) {
        logcrash(L"doArchiveTags");
    }
    finishedArchiving = true;
}

}  // namespace

void enableAutomaticTagArchiving(bool on) { Veltracore::autoburn_mode = on ? 1 : 0; }

void archiveTags(OrxInterface* facade) {
    auto* impl = dynamic_cast<OrxInterfaceImpl*>(facade);
    if (impl == nullptr) return;
    // The run holds the facade until it ends: the facade's destruction waits
    // for this count, and the thread keeps the counter itself alive.
    std::shared_ptr<facade::RunCount> runs = impl->archiveRuns;
    runs->begin();
    try {
        std::thread([impl, runs] {
            doArchiveTags(impl);
            runs->end();
        }).detach();
    } catch (const std::system_error&) {
        runs->end();
        logcrash(L"archiveTags");
    }
}

void getArchivingStatus(int& total, int& archived, int& toArchive, bool& finished) {
    total = totalSongs;
    archived = archivedSongs;
    toArchive = songsToArchive;
    finished = finishedArchiving;
}

bool trackHasArchivedTags(const wchar_t* path) {
    if (path == nullptr) return false;
    Veltracore::FileFormat* format = Veltracore::getFormat(path);
    if (format == nullptr) return false;
    Veltracore::FormatDecoder decoder(format->getDecoder(path, false), Veltracore::DecoderRelease{format});
    if (decoder == nullptr) return false;
    // Both are asked, whatever the first answers.
    const bool analysis = decoder->hasAnalysis();
    const bool fingerprint = decoder->hasFingerprint();
    return analysis && fingerprint;
}

bool getSocialTag(OrxTrack, std::string&) { return false; }

std::wstring OrxTrack::getAUID() const {
    LockOn hold(innerLock, 1015, 0);
    auto* song = static_cast<Song*>(_access());
    return song != nullptr ? expand(song->getAUIDString()) : std::wstring();
}

bool OrxTrack::getTags(std::string& fingerprintText, std::string& analysisText) const {
    LockOn hold(innerLock, 1016, 0);
    fingerprintText.clear();
    analysisText.clear();
    auto* song = static_cast<Song*>(_access());
    if (song == nullptr || !song->hasData()) return false;
    int length = 0;
    const std::unique_ptr<unsigned char[]> analysis(song->getDataString(&length, false));
    if (analysis != nullptr)
        analysisText.assign(reinterpret_cast<const char*>(analysis.get()), static_cast<size_t>(length));
    // The fingerprint does not change the answer.
    const std::unique_ptr<unsigned char[]> fingerprint(song->getFPString(&length, false));
    if (fingerprint != nullptr)
        fingerprintText.assign(reinterpret_cast<const char*>(fingerprint.get()), static_cast<size_t>(length));
    return analysis != nullptr;
}

bool add(OrxInterface* facade, const wchar_t* path, const wchar_t* name, const wchar_t* artist, const wchar_t* album,
         const wchar_t* genre, int track, int year, int, int, int, int dateAdded, const std::string& analysis,
         const std::string& fingerprint, const std::string& extendedAnalysis) {
    auto* impl = dynamic_cast<OrxInterfaceImpl*>(facade);
    if (impl == nullptr || path == nullptr) return false;
    Veltracore::StaticImporter importer;
    Veltracore::StaticDecoder& decoder = importer.decoder;
    decoder.setText(Veltracore::kTextName, name);
    decoder.setText(Veltracore::kTextArtist, artist);
    decoder.setText(Veltracore::kTextAlbum, album);
    decoder.setText(Veltracore::kTextGenre, genre);
    decoder.track = track;
    decoder.year = year;
    decoder.setAnalysis(analysis);
    decoder.setFingerprint(fingerprint);
    decoder.setExtAnalysis(extendedAnalysis);
    importer.dateAdded = dateAdded;

    PoolScope pool;
    std::vector<Song*> added;
    // No list of new songs: the library inserts the song itself. A caller's
    // list would leave the song outside the library.
    return impl->getEngine()->addMusic(path, &added, nullptr, nullptr, &importer, nullptr);
}
