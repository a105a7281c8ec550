#pragma once
// Moving, copying and renaming the music files of a library while keeping
// each song's recorded location in step. No existing file is ever replaced,
// and a file is deleted only after a complete copy of it was checked.
#include <string>
#include <vector>

namespace Veltracore {

class AutoTagsTableRow;
class Engine;
class EngineListener;
class Song;

// Carries out planned moves or copies: each row's file path is the file's
// current full path, its new value the destination (relative destinations
// are taken from the file's current folder). Rows with an empty new value
// are skipped. A destination that already holds a file fails the row (in
// copy mode a destination of the source's size counts as already copied).
// Moved songs get their new location (and, when albums keep to folders, an
// album in their new folder); with `removeEmptyFolders` the folders a move
// leaves empty are removed up to the library root. `failed` receives the
// current paths of the rows that failed, `changed` the songs whose location
// changed (each once). True when every row succeeded; a cancellation ends
// the work with the result so far.
bool organizeFiles(Engine* engine, std::vector<AutoTagsTableRow*>& rows, bool copyOnly, bool removeEmptyFolders,
                   std::vector<std::wstring>& failed, std::vector<Song*>& changed, EngineListener* listener,
                   void* context);

// Renames the song's file after the pattern (expanded for file names): in
// its folder when the pattern has no "\", else to the path the pattern
// gives ("\" separates folders; a relative path starts at the song's
// folder). True when the file and the library were changed, or the file
// already has that name.
bool renameFile(Engine* engine, Song* song, std::string pattern);

// Copies a file without replacing an existing one (a destination of the
// source's size counts as copied). With a song and `storeAnalysis`, the
// song's analysis data not yet stored in its file is written into the copy.
bool copyFile(const wchar_t* source, const wchar_t* destination, EngineListener* listener, Song* song,
              bool storeAnalysis);

// Removes the folder when it is empty, then each parent that becomes empty,
// never `root` itself or a folder outside it (an empty root: no bound).
// True when at least one folder was removed.
bool removeEmptyDirs(std::wstring folder, std::wstring root = std::wstring());

}  // namespace Veltracore
