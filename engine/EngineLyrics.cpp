// Keeping the lyrics index in step with the songs' files.
#include <memory>

#include "engine/Engine.h"
#include "engine/Lyrics.h"
#include "engine/Song.h"
#include "engine/SongLyrics.h"
#include "foundation/TagDecoder.h"

namespace Veltracore {

// Does nothing while lyrics are switched off. Empty text means the song has no lyrics now, so its
// entry leaves the index first and its custom field is cleared afterwards.
void Engine::syncLyrics(Song* song, const std::wstring& text) {
    if (lyricsIndex == nullptr) return;
    if (!text.empty()) {
        lyricsIndex->addSong(song, text);
    } else if (SongLyrics* lyrics = lyricsOf(song)) {
        lyrics->remove(song, *lyricsIndex);
        song->clearCustomField(kFieldLyrics);
    }
}

bool Engine::updateLyrics() {
    // Only songs already flagged as having lyrics have their files read. One whose file turns out
    // to hold none loses the flag here and is passed over next time.
    for (Song* song : songs) {
        if ((song->flags & kSongHasLyrics) == 0) continue;
        std::unique_ptr<TagDecoder> writer(getTagWriter(song->getFull().c_str(), true));
        if (writer == nullptr) continue;
        const std::wstring text = writer->getLyrics();
        if (text.empty())
            song->flags &= ~kSongHasLyrics;
        else
            song->flags |= kSongHasLyrics;
        syncLyrics(song, text);
    }
    return false;
}

void Engine::setLyrics(bool on) {
    if (on) {
        if (lyricsIndex != nullptr) return;
        lyricsIndex = new Lyrics();
    } else {
        if (lyricsIndex == nullptr) return;
        // Clears the field on every song, so none keeps a lyrics entry once the index is deleted.
        for (Song* song : songs) song->clearCustomField(kFieldLyrics);
        delete lyricsIndex;
        lyricsIndex = nullptr;
    }
    setDirty(false);
}

}  // namespace Veltracore
