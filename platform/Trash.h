#pragma once
// Moving files to the user's trash, as the freedesktop.org trash
// standard lays it out.

#include <string>

namespace platform {

// Moves the file or folder at `path` (UTF-8; relative to the current folder
// when not absolute; an empty path, "/", "." and ".." are refused) into the trash: the home trash
// ($XDG_DATA_HOME/Trash) when the file lies on the same file system, else the top-folder trash
// ".Trash-<uid>" of its file system. Writes the matching ".trashinfo" entry
// first. On success sets `trashedAs` (when given) to the file's path in the
// trash and returns true; on failure nothing is moved and no entry is left.
bool moveToTrash(const std::string& path, std::string* trashedAs = nullptr);

}  // namespace platform
