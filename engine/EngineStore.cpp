// Writing the engine's analysis, fingerprint and identifier into the tags of
// the songs' files.
#include <memory>
#include <string>

#include "engine/Album.h"
#include "engine/Engine.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TagDecoder.h"
#include "foundation/log.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// Sets the flag for the duration of a save, whatever way the save ends.
class WritingMark {
public:
    explicit WritingMark(Song* s) : song(s) { song->flags |= kSongWriting; }
    ~WritingMark() { song->flags &= ~kSongWriting; }
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;

private:
    // Not owned; the song must outlive the mark, whose destructor still writes to its flags.
    Song* song;
};

void markModified(Engine* engine) {
    if (engine != nullptr) engine->setDirty(false);
}

// Writes the analysis and the extended analysis unless the file holds them.
bool storeAnalysis(Engine* engine, TagWriter* writer, Song* song) {
    bool changed = false;
    unsigned char* stored = nullptr;
    int storedLength = 0;
    bool separator = false;
    const bool present = writer->getAnalysis(stored, storedLength, separator);
    // An analysis found in the file proves the song is archived, even if nothing is written later.
    // The library is marked dirty only when the flag really changes.
    if (present && (song->flags & kSongArchived) == 0) {
        song->flags |= kSongArchived;
        markModified(engine);
    }
    int length = 0;
    // separator was filled in by getAnalysis above, so the text is built in the same form as the
    // stored one and the two can be compared byte by byte. This is why the file is read first.
    std::unique_ptr<unsigned char[]> text(song->getDataString(&length, separator));
    if (text != nullptr && !(present && matches(stored, storedLength, text.get(), length)))
        changed = writer->setAnalysis(text.release(), length);
    // The extended analysis is compared on its own, so it can be written even when the main
    // analysis is already up to date, and the other way round.
    const std::string extended = song->getExtAnalysis();
    if (extended != writer->getExtAnalysis() && writer->setExtAnalysis(extended)) changed = true;
    return changed;
}

bool storeFingerprint(TagWriter* writer, Song* song) {
    unsigned char* stored = nullptr;
    int storedLength = 0;
    bool separator = false;
    const bool present = writer->getFingerprint(stored, storedLength, separator);
    int length = 0;
    std::unique_ptr<unsigned char[]> text(song->getFPString(&length, separator));
    // release() gives up the buffer, so this function no longer frees it. Without a text or with
    // an equal one in the file, the unique_ptr frees it on return.
    if (text == nullptr || (present && matches(stored, storedLength, text.get(), length))) return false;
    return writer->setFingerprint(text.release(), length);
}

}  // namespace

// Collects the changes in the writer and saves them in one go. An empty targetPath saves to the
// song's own file, any other one to that path. True means that the file holds the data or there
// was nothing to write; false means a read-only song or a failed save.
bool storeData(Engine* engine, TagWriter* writer, Song* song, std::wstring targetPath) {
    if (isReadonly(song, 4)) return false;
    // Each part sets changed only when it differs from the file and the writer accepted it, so a
    // file that is up to date is not rewritten.
    bool changed = false;
    if (song->hasData() && storeAnalysis(engine, writer, song)) changed = true;
    if (song->fingerprint != nullptr && storeFingerprint(writer, song)) changed = true;
    if ((song->flags & kSongHasAUID) != 0) {
        const std::string id = song->getAUIDString();
        if (!auids_are_equal(writer->getExtAUID(), id) && writer->setExtAUID(id)) changed = true;
    }
    if (!changed) return true;

    // Set only around the actual save; the early returns above never raise the flag.
    const WritingMark writing(song);
    int result;
    try {
        result = targetPath.empty() ? writer->savePendingChanges(preserveTimestampOnModify)
                                    : writer->savePendingChanges(targetPath, preserveTimestampOnModify);
    } catch (...) {
        log(0, "Error in storeData::savePendingChanges");
        return false;
    }
    if (result != 0) return false;
    // Saving to another path says nothing about the song's own file, so only a save in place marks
    // the song as archived.
    if (targetPath.empty()) {
        song->flags |= kSongArchived;
        markModified(engine);
    }
    return true;
}

bool Engine::storeData(Song* song) {
    // A read-only song counts as success here, since there is nothing to attempt, and its unstored
    // mark stays. The function called below would report false for it.
    if (isReadonly(song, 4)) return true;
    const std::wstring path = song->getFull();
    try {
        std::unique_ptr<TagDecoder> decoder(getTagWriter(path.c_str(), false));
        // The cast gives null both when no decoder was found and when the decoder cannot write;
        // either way there is nothing to store.
        TagWriter* writer = dynamic_cast<TagWriter*>(decoder.get());
        if (writer == nullptr) return true;
        const bool stored = Veltracore::storeData(this, writer, song, std::wstring());
        // Cleared after every attempt, successful or not: the data stays in
        // the library, and a file that refuses it is not retried each pass.
        song->flags &= ~kSongUnstored;
        return stored;
    } catch (...) {
        if (logex) log(0, (L"Error archiving: " + path.substr(0, 1280)).c_str());
        return false;
    }
}

// Stores the songs still marked as unstored and returns how many calls succeeded. Modes 1 and 2
// take only processed songs, and mode 2 also waits for the whole album; with other modes neither
// condition applies.
int autoburn(Engine* engine, int mode, void* context) {
    int count = 0;
    // By position: the listener may look at the list while the walk runs.
    for (size_t i = 0; i < engine->songs.size(); ++i) {
        Song* song = engine->songs[i];
        if ((song->flags & kSongUnstored) == 0 || !song->hasData() || isReadonly(song, 4)) continue;
        if ((mode == 1 || mode == 2) && (song->flags & kSongProcessed) == 0) {
            // In modes 1 and 2 an unprocessed song loses its mark and is not considered again
            // until something sets the mark anew.
            song->flags &= ~kSongUnstored;
            continue;
        }
        // Here the mark stays, so the song is taken up by a later run once its album is processed.
        // Songs without an album do not wait.
        if (mode == 2 && song->album != nullptr && !song->album->isProcessed()) continue;
        if (engine->storeData(song)) ++count;
        // Asked only after an attempt to store, not for skipped songs; the count so far is still
        // returned.
        if (engine->listener != nullptr && engine->listener->isCanceled(context)) break;
    }
    return count;
}

}  // namespace Veltracore
