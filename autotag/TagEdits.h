#pragma once
// Working with proposed tag changes (rows and clusters of the library's
// AutoTagRows): name comparisons, grouping like rows into clusters, finding
// a row's song and writing the selected rows into the files' tags.
#include <string>
#include <vector>

#include "engine/AutoTagRows.h"

namespace Veltracore {

class Engine;
class EngineListener;
class Song;

// Tag field numbers of rows (the library's song-field numbers).
enum AutoTagField : int {
    kTagAlbum = 0,
    kTagArtist = 1,
    kTagTitle = 3,
    kTagTrack = 4,
    kTagYear = 5,
    kTagGenre = 8,
    kTagComposer = 14,
    kTagConductor = 15,
    kTagOrchestra = 16,
    kTagLyricist = 17,
};

// The song's current text of a tag field: names of its album, main artist,
// genre and role artists (empty when absent), its title, track and year
// printed "%d". `known` is false for other field numbers.
std::wstring getTagText(const Song* song, int field, bool& known);

// Both names without a leading "The", "A" or "An", compared ignoring
// punctuation (and case and accents) with the flag, else ignoring case.
bool autoFixSortNamesAreEqual(std::wstring a, std::wstring b, bool ignorePunctuation);

// Groups rows that are in no cluster and have the same field, old value and
// new value (compared exactly) into new clusters, appended to `clusters` in
// the order of their first rows (the caller owns them). A row that matches
// no other stays alone.
void clusterSuggestions(std::vector<AutoTagsTableRow*>& rows, std::vector<AutoTagsCluster*>& clusters);

// The song of a row, by its path; null for a cluster or an unknown path.
Song* getSong(Engine* engine, AutoTagEdits* edits);

// Writes the selected rows into their files' tags, one save per song, and
// marks the rows done whose file was saved. `failed` receives the paths of
// files that could not be saved, `changed` the songs whose files were saved
// (each once). A null listener means the engine's. False only when the work
// was ended by an unexpected error; check `failed` for files not saved.
bool applyEdits(Engine* engine, std::vector<AutoTagsTableRow*>& rows, std::vector<std::wstring>& failed,
                std::vector<Song*>& changed, EngineListener* listener, void* context);

}  // namespace Veltracore
