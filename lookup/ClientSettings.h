#pragma once
// Engine-wide client settings shared by the online code and the foundation:
// the engine's home folder.

// Stores a copy of the folder as the engine's home folder (replacing an
// earlier one); null clears it.
void setHomeDir(const wchar_t* folder);
// The stored folder, or null when none was stored. The pointer stays valid
// until the next setHomeDir.
const wchar_t* getHomeDir();
