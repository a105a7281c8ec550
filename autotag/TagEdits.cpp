/*
 * Groups proposed tag changes into clusters and writes selected ones into the files.
 * clusterSuggestions hashes the rows that have no cluster yet by field, old and new text, and
 * joins those that agree. applyEdits first gathers the selected rows per song, finding the songs
 * through getSong, then opens one tag writer per song, hands it the new values through writeField
 * and saves once. A file that cannot be saved goes into the failed list and the loop moves on to
 * the next song. Rows and songs are held as raw pointers, so they must stay alive during a call.
 */
#include "autotag/TagEdits.h"

#include <memory>
#include <unordered_map>

#include "audio/FileFormat.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TagDecoder.h"
#include "foundation/log.h"
#include "foundation/textutil.h"
#include "foundation/paths.h"

namespace Veltracore {

namespace {

// What makes rows alike for clustering, compared exactly.
struct RowKey {
    // The pointers refer to the row's own strings, which avoids copies; the row must not change or
    // go away while its key is in a map.
    int field;
    const std::wstring* oldValue;
    const std::wstring* newValue;
    bool operator==(const RowKey& o) const {
        return field == o.field && *oldValue == *o.oldValue && *newValue == *o.newValue;
    }
};

// Hashes the texts and not the pointers, because equal keys from different rows must get equal
// hashes. The seed is shifted into each step so that order counts: a change from A to B normally
// hashes differently from one from B to A.
struct RowKeyHash {
    size_t operator()(const RowKey& k) const {
        const std::hash<std::wstring> h;
        size_t seed = std::hash<int>()(k.field);
        seed ^= h(*k.oldValue) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= h(*k.newValue) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// Calls the writer operation of the row's field; false for fields that are
// never applied.
bool writeField(TagWriter* writer, int field, const std::wstring& value) {
    // The result feeds groupChanged in applyEdits: a single true is enough to have the file saved.
    switch (field) {
        case kTagAlbum:
            return writer->setAlbum(value);
        case kTagArtist:
            return writer->setArtist(value);
        case kTagTitle:
            return writer->setName(value);
        case kTagTrack:
            return writer->setTrack(value);
        case kTagYear:
            return writer->setYear(value);
        case kTagGenre:
            return writer->setGenre(value);
        case kTagComposer:
            return writer->setComposer(value);
        case kTagConductor:
            return writer->setConductor(value);
        case kTagOrchestra:
            return writer->setOrchestra(value);
        case kTagLyricist:
            return writer->setLyricist(value);
        default:
            return false;
    }
}

// The selected rows of one song.
struct Changes {
    // Identifies the group; the path is the one of the song's first selected row, and the rows
    // keep their list order, so two rows for one field are set in that order.
    Song* song;
    std::wstring path;
    std::vector<AutoTagsTableRow*> rows;
};

// applyEdits builds one group per song, so within one call no song comes twice; the search matters
// for songs the caller's list already held.
void addOnce(std::vector<Song*>& songs, Song* song) {
    for (Song* s : songs)
        if (s == song) return;
    songs.push_back(song);
}

// A std::wstring must not be built from a null pointer, so a missing name becomes an empty text.
std::wstring textOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

std::wstring roleName(const Song* song, int customField) {
    const Artist* artist = song->getRoleArtist(customField);
    return artist != nullptr ? textOf(artist->name) : std::wstring();
}

}  // namespace

// An absent album, artist or genre still counts as known and gives an empty text; only a field
// number outside the list clears the flag. Numbers are printed even when 0, so a song with track 0
// gives "0" and not an empty text.
std::wstring getTagText(const Song* song, int field, bool& known) {
    known = true;
    switch (field) {
        case kTagAlbum:
            return song->album != nullptr ? textOf(song->album->name) : std::wstring();
        case kTagArtist:
            return song->artist != nullptr ? textOf(song->artist->name) : std::wstring();
        case kTagTitle:
            return textOf(song->name);
        case kTagTrack:
            return std::to_wstring(song->track);
        case kTagYear:
            return std::to_wstring(song->year);
        case kTagGenre:
            return song->genre != nullptr ? textOf(song->genre->name) : std::wstring();
        case kTagComposer:
            return roleName(song, kFieldComposer);
        case kTagConductor:
            return roleName(song, kFieldConductor);
        case kTagOrchestra:
            return roleName(song, kFieldOrchestra);
        case kTagLyricist:
            return roleName(song, kFieldLyricist);
        default:
            known = false;
            return std::wstring();
    }
}

// Both sides are reduced before either comparison, so "The Wall" equals "wall" in both modes,
// while "Help!" equals "Help" only when punctuation is ignored.
bool autoFixSortNamesAreEqual(std::wstring a, std::wstring b, bool ignorePunctuation) {
    const wchar_t* x = getSortName(a.c_str());
    const wchar_t* y = getSortName(b.c_str());
    if (ignorePunctuation) return compareToIgnorePunctuation(x, y) == 0;
    return wcsicmp(x, y) == 0;
}

// Works in two passes because a cluster is only worth creating once a second like row is known.
// For rows alike as A, B, A the groups are {A, A} and {B}, and one cluster of two rows results.
void clusterSuggestions(std::vector<AutoTagsTableRow*>& rows, std::vector<AutoTagsCluster*>& clusters) {
    std::unordered_map<RowKey, size_t, RowKeyHash> groupOf;
    std::vector<std::vector<AutoTagsTableRow*>> groups;  // in the order of their first rows
    for (AutoTagsTableRow* row : rows) {
        // Rows clustered by an earlier call are left out, so calling again with more rows neither
        // moves them nor adds to their clusters.
        if (row == nullptr || row->cluster != nullptr) continue;
        const RowKey key{row->field, &row->oldValue, &row->newValue};
        // The current group count is the index a new group will get, so the group must be appended
        // right after a successful insert. For a known key emplace changes nothing and returns the
        // existing index.
        auto [it, added] = groupOf.emplace(key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(row);
    }
    for (auto& group : groups) {
        if (group.size() < 2) continue;
        auto* cluster = new AutoTagsCluster();
        for (AutoTagsTableRow* row : group) {
            cluster->rows.push_back(row);
            row->cluster = cluster;
        }
        clusters.push_back(cluster);
    }
}

Song* getSong(Engine* engine, AutoTagEdits* edits) {
    // The cluster test must come before the cast below, which is valid only for a row.
    if (engine == nullptr || edits == nullptr || edits->isCluster()) return nullptr;
    const std::wstring& path = static_cast<AutoTagsTableRow*>(edits)->filePath;
    const size_t cut = lastSeparator(path);
    // A path without a separator has no folder to look up. Otherwise "/music/a.mp3" is split into
    // "/music" and "a.mp3", with the separator in neither part.
    if (cut == std::wstring::npos) return nullptr;
    return engine->getSongByFile(path.substr(0, cut).c_str(), path.substr(cut + 1).c_str());
}

bool applyEdits(Engine* engine, std::vector<AutoTagsTableRow*>& rows, std::vector<std::wstring>& failed,
                std::vector<Song*>& changed, EngineListener* listener, void* context) {
    // With neither a listener nor an engine the work simply cannot be cancelled.
    if (listener == nullptr && engine != nullptr) listener = engine->listener;
    auto canceled = [&] { return listener != nullptr && listener->isCanceled(context); };
    try {
        // Clears marks of an earlier run, so that rows which are skipped or never reached do not
        // look applied.
        for (AutoTagsTableRow* row : rows) row->done = false;
        std::vector<Changes> groups;
        for (AutoTagsTableRow* row : rows) {
            if (!row->isSelected()) continue;
            Song* song = getSong(engine, row);
            // Such rows are passed over silently: they stay not done and their files are not
            // reported as failed.
            if (song == nullptr || (song->flags & kSongReadOnly) != 0) continue;
            Changes* group = nullptr;
            for (Changes& g : groups)
                if (g.song == song) group = &g;
            if (group == nullptr) {
                // push_back may move the groups, so the pointer is taken anew afterwards and is
                // not kept beyond this row.
                groups.push_back(Changes{song, row->filePath, {}});
                group = &groups.back();
            }
            group->rows.push_back(row);
        }
        for (Changes& group : groups) {
            // Cancelling is not an error: the call returns true, files saved so far stay saved,
            // and songs not reached appear in neither list.
            if (canceled()) return true;
            // The decoder lives for one round of the loop, so a file's writer is released before
            // the next file is opened.
            FormatDecoder decoder(getTagWriter(group.path.c_str(), false),
                                  DecoderRelease{getFormat(group.path.c_str())});
            if (!decoder) {
                // Nothing could be written: the file counts as not saved.
                failed.push_back(group.path);
                continue;
            }
            auto* writer = static_cast<TagWriter*>(decoder.get());
            bool groupChanged = false;
            for (AutoTagsTableRow* row : group.rows) {
                if (canceled()) break;
                if (writeField(writer, row->field, row->newValue)) groupChanged = true;
            }
            // When no setter reported a change the file is not saved, and it counts as neither
            // changed nor failed.
            if (!groupChanged) continue;
            // The flag is set just around the save. The inner try keeps an exception from skipping
            // the line that clears it, and lets the remaining songs be handled.
            group.song->flags |= kSongWriting;
            try {
                if (writer->savePendingChanges(preserveTimestampOnModify) != 0) {
                    failed.push_back(group.path);
                } else {
                    for (AutoTagsTableRow* row : group.rows) row->done = true;
                    addOnce(changed, group.song);
                }
            } catch (...) {
                logcrash(L"Error in applyEdits (TagWriter::savePendingChanges)");
                // Nothing tells whether the file was written: it is reported
                // as not saved.
                failed.push_back(group.path);
            }
            group.song->flags &= ~kSongWriting;
        }
    } catch (...) {
        // Reached by errors outside a save, such as a failed lookup; files saved before it remain
        // changed and stay listed.
        logcrash(L"applyEdits");
        return false;
    }
    return true;
}

}  // namespace Veltracore
