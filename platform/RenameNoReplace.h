#pragma once
// Renaming a file or folder without ever replacing what the new name holds.

#include <string>

namespace platform {

// Renames `from` to `to` (UTF-8) unless `to` exists: 0, or the errno value
// (EEXIST when the target exists, EXDEV across file systems).
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
